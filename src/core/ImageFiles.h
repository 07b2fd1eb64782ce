#pragma once
// Decoding and encoding image files through the platform's codecs (PNG on Linux).

#include <cstdint>
#include <memory>

namespace vell {

// Largest width or height the decoder accepts.
inline constexpr uint32_t kMaxImageDimension = 16384;
// Most bytes of unpacked image data a file may declare per byte it holds (deflate packs at most
// about 1032 to 1): a file that declares more cannot hold its image and is refused before the
// image's memory is taken.
inline constexpr uint64_t kMaxImageDeflateRatio = 1040;
// Largest chunk (text, colour profile, ...) the decoder reads into memory.
inline constexpr uint32_t kMaxImageChunkBytes = 8u << 20;

// Decodes an image into 8-bit RGBA with premultiplied alpha, width × 4 bytes a row, the top row
// first. False, with null pixels and zero sizes, when the file is missing or not a valid image.
bool loadImageFile(const char* path, std::unique_ptr<uint8_t[]>& pixels, uint32_t& width, uint32_t& height);

// Writes 8-bit pixels (width × channels bytes a row, top row first) as a PNG, atomically:
// 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA with straight (not premultiplied) alpha.
// False, reported, for another channel count or when the file cannot be written.
bool savePNGFile(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t channels, const char* path);

}  // namespace vell
