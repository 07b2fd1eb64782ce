/*
 * Unpacks a PVR container held in memory into one compact pixel buffer. read() checks the header,
 * turns its pixel format into a format code, then walks the mip chain to find where each level
 * lies in the file and in the buffer. The file groups the faces within each level while the buffer
 * groups the levels within each face, so the final copy reorders them. The object is reset first
 * and its counts are set last, so a failed read leaves zero faces and zero levels.
 */
#include "assets/formats/PVRTextureData.h"

#include "core/Exception.h"
#include "core/Log.h"

#include <cstring>
#include <new>
#include <string>

namespace vell {

namespace {

const char* const kModule = "PVRTextureAsset";

// Predefined formats of the container that this platform uploads.
constexpr uint32_t kContainerDXT1 = 7;
constexpr uint32_t kContainerDXT3 = 9;
constexpr uint32_t kContainerDXT5 = 11;

// Joins the bytes by shifts, so little-endian fields read the same on any host and at any
// alignment.
uint32_t readUInt32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t readUInt64(const uint8_t* p) {
    return uint64_t(readUInt32(p)) | uint64_t(readUInt32(p + 4)) << 32;
}

// Rounds both sides up to whole blocks: 5 x 3 texels give 2 x 1 = 2 blocks, and 1 x 1 still takes
// one.
uint64_t blocks(uint32_t width, uint32_t height) {
    return uint64_t((width + 3) / 4) * ((height + 3) / 4);
}

}  // namespace

int32_t pvrFormatFromHeader(uint64_t pixelFormat) {
    uint32_t low = uint32_t(pixelFormat), high = uint32_t(pixelFormat >> 32);
    // A high half of 0 means that the low half is a predefined format number, not channel names.
    if (high == 0) {
        switch (low) {
            case kContainerDXT1: return PVRFormatDXT1;
            case kContainerDXT3: return PVRFormatDXT3;
            case kContainerDXT5: return PVRFormatDXT5;
            default: return PVRFormatInvalid;
        }
    }
    // Channel names in the low bytes and their bit counts in the high bytes, first channel lowest;
    // unused channels are 0.
    struct Layout {
        const char* channels;
        uint8_t bits[4];
        int32_t format;
    };
    // For example, "rgb" with 5, 6 and 5 bits matches a low half of 0x00626772 and a high half of
    // 0x00050605.
    static const Layout kLayouts[] = {
        {"rgba", {8, 8, 8, 8}, PVRFormatRGBA8888}, {"rgba", {5, 5, 5, 1}, PVRFormatRGBA5551},
        {"rgb", {8, 8, 8, 0}, PVRFormatRGB888},    {"rgb", {5, 6, 5, 0}, PVRFormatRGB565},
        {"i", {8, 0, 0, 0}, PVRFormatL8},          {"l", {8, 0, 0, 0}, PVRFormatL8},
        {"ia", {8, 8, 0, 0}, PVRFormatLA88},       {"la", {8, 8, 0, 0}, PVRFormatLA88},
    };
    for (const Layout& layout : kLayouts) {
        bool match = true;
        for (int c = 0; c < 4 && match; ++c) {
            uint8_t name = uint8_t(low >> (8 * c)), bits = uint8_t(high >> (8 * c));
            // Past the end of the name the wanted byte is 0, so "rgb" does not match a header that
            // says "rgba".
            uint8_t wantedName = c < int(std::strlen(layout.channels)) ? uint8_t(layout.channels[c]) : 0;
            match = name == wantedName && bits == layout.bits[c];
        }
        if (match) return layout.format;
    }
    return PVRFormatInvalid;
}

uint64_t pvrLevelSize(int32_t format, uint32_t width, uint32_t height) {
    uint64_t texels = uint64_t(width) * height;
    switch (format) {
        case PVRFormatRGBA4444:
        case PVRFormatRGBA5551:
        case PVRFormatRGB565:
        case PVRFormatLA88: return 2 * texels;
        case PVRFormatRGBA8888: return 4 * texels;
        case PVRFormatRGB888: return 3 * texels;
        case PVRFormatL8: return texels;
        case PVRFormatDXT1: return blocks(width, height) * 8;
        case PVRFormatDXT3:
        case PVRFormatDXT5: return blocks(width, height) * 16;
        case PVRFormatPVRTC2:
        case PVRFormatPVRTC4: fatal(kModule, "PVRTC not supported on this platform");
        default: fatal(kModule, "No level size for PVR format %d", int(format));
    }
}

void PVRTextureData::read(const uint8_t* data, size_t size, uint32_t skipLevels, const char* name) {
    *this = PVRTextureData();
    if (size < kPVRHeaderBytes) throw Exception(InvalidData, "PVR file shorter than its header");
    int32_t format = pvrFormatFromHeader(readUInt64(data + 8));
    if (format == PVRFormatInvalid) {
        format_ = PVRFormatInvalid;
        std::string message = std::string("Invalid PVR texture type (") + (name ? name : "") + ")";
        log(kModule, LogError, "%s", message.c_str());
        throw Exception(InvalidData, message);
    }
    uint32_t height = readUInt32(data + 24), width = readUInt32(data + 28);
    uint32_t faces = readUInt32(data + 40);
    // The metadata length is added in 64 bits, so a value near the 32-bit limit cannot wrap to a
    // small offset.
    uint64_t dataStart = kPVRHeaderBytes + uint64_t(readUInt32(data + 48));
    // Has to come before the walk: a side of 0 would never reach 1 x 1, and the upper limit bounds
    // how many levels the walk stores.
    if (width < 1 || height < 1 || width > kMaxTextureSide || height > kMaxTextureSide)
        throw Exception(InvalidData, "PVR texture size out of range");
    if (faces < 1 || faces > kMaxTextureFaces) throw Exception(InvalidData, "PVR face count out of range");

    // Walk the whole chain down to 1 x 1, keeping the levels after the skipped ones.
    uint64_t fileOffsets[kMaxTextureLevels];
    uint64_t fileOffset = 0, faceBytes = 0;
    uint32_t kept = 0, w = width, h = height, skip = skipLevels;
    // A 4 x 2 L8 texture with one face and skipLevels 1: the 4 x 2 level is passed over, 2 x 1 is
    // kept at buffer offset 0 and file offset 8, and 1 x 1 at buffer offset 2 and file offset 10.
    // fileOffset grows with every level, faceBytes with the kept ones.
    for (;;) {
        uint64_t levelSize = pvrLevelSize(format, w, h);
        bool last = w == 1 && h == 1;
        if (last || skip == 0) {
            levels_[kept] = {w, h, uint32_t(faceBytes), uint32_t(levelSize)};
            fileOffsets[kept] = fileOffset;
            faceBytes += levelSize;
            ++kept;
        } else {
            --skip;
        }
        fileOffset += levelSize * faces;
        if (last) break;
        if (w > 1) w /= 2;
        if (h > 1) h /= 2;
    }
    // Counts the skipped levels too, and comes before the copy so that each memcpy stays within
    // data.
    if (dataStart + fileOffset > size) throw Exception(InvalidData, "PVR file shorter than its levels");

    uint64_t bytes = faces * faceBytes;
    pixels_.reset(new (std::nothrow) uint8_t[size_t(bytes)]);
    if (!pixels_) {
        log(kModule, LogError, "Couldn't allocate %dkB from pool", int((bytes + 1023) / 1024));
        throw Exception(InvalidData, "PVR pixel buffer not allocated");
    }
    // Face 1 of level k is read one level size past fileOffsets[k] and written at faceBytes plus
    // the level's offset.
    for (uint32_t j = 0; j < faces; ++j)
        for (uint32_t k = 0; k < kept; ++k)
            std::memcpy(pixels_.get() + j * faceBytes + levels_[k].offset,
                        data + dataStart + fileOffsets[k] + uint64_t(j) * levels_[k].size, levels_[k].size);

    format_ = format;
    width_ = width;
    height_ = height;
    faces_ = faces;
    faceBytes_ = uint32_t(faceBytes);
    levelCount_ = kept;
}

}  // namespace vell
