#pragma once
// The pixels of a PVR version 3 texture container: the mip chain read into one buffer, face after
// face, with the largest levels dropped as the renderer's texture quality asks. No GL work here;
// the upload reads `levelData` level by level.

#include "assets/formats/FormatLimits.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vell {

enum PVRPixelFormat : int32_t {
    PVRFormatRGBA4444 = 0,
    PVRFormatRGBA5551 = 1,
    PVRFormatRGBA8888 = 2,
    PVRFormatRGB565 = 3,
    PVRFormatRGB888 = 4,
    PVRFormatL8 = 5,
    PVRFormatLA88 = 6,
    PVRFormatPVRTC2 = 7,
    PVRFormatPVRTC4 = 8,
    PVRFormatDXT1 = 9,
    PVRFormatDXT2 = 10,
    PVRFormatDXT3 = 11,
    PVRFormatDXT4 = 12,
    PVRFormatDXT5 = 13,
    PVRFormatInvalid = 14,
    PVRFormatNone = 15,
};

inline constexpr size_t kPVRHeaderBytes = 52;

// The format code of a header's 64-bit pixel format field: predefined DXT1/3/5, or channel names
// with their bit counts; PVRFormatInvalid for anything this platform cannot upload.
int32_t pvrFormatFromHeader(uint64_t pixelFormat);
// Bytes of one w x h level. S3TC levels are whole 4 x 4 blocks: ceil(w/4) x ceil(h/4) x 8 for
// DXT1, x 16 for DXT3 and DXT5. PVRTC and the other codes are fatal.
uint64_t pvrLevelSize(int32_t format, uint32_t width, uint32_t height);

// One kept mip level; offset is its start within one face's bytes.
struct PVRLevel {
    uint32_t width;
    uint32_t height;
    uint32_t offset;
    uint32_t size;
};

class PVRTextureData {
public:
    // Reads a container held in memory, dropping the skipLevels largest levels (the 1 x 1 level is
    // always kept). Throws Exception(InvalidData) for a header this platform cannot use (the
    // format is then PVRFormatInvalid and "Invalid PVR texture type (name)" is reported under
    // "PVRTextureAsset"), for sides outside 1 to 8192 or faces outside 1 to 6, and for a file too
    // short for its header, metadata or levels. A pixel buffer that cannot be allocated is
    // reported ("Couldn't allocate %dkB from pool") and throws as well.
    void read(const uint8_t* data, size_t size, uint32_t skipLevels, const char* name);

    int32_t format() const { return format_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t faces() const { return faces_; }
    uint32_t faceBytes() const { return faceBytes_; }
    uint32_t levelCount() const { return levelCount_; }
    const PVRLevel& level(uint32_t k) const { return levels_[k]; }
    bool hasPixels() const { return pixels_ != nullptr; }
    const uint8_t* pixels() const { return pixels_.get(); }
    // The bytes of kept level k of face j.
    const uint8_t* levelData(uint32_t face, uint32_t k) const {
        return pixels_.get() + size_t(face) * faceBytes_ + levels_[k].offset;
    }
    // Frees the pixel buffer (after the upload).
    void releasePixels() { pixels_.reset(); }

private:
    int32_t format_ = PVRFormatNone;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t faces_ = 0;
    uint32_t faceBytes_ = 0;
    PVRLevel levels_[kMaxTextureLevels] = {};
    uint32_t levelCount_ = 0;
    std::unique_ptr<uint8_t[]> pixels_;
};

}  // namespace vell
