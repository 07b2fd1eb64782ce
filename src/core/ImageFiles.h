#pragma once
// Decoding and encoding image files through the platform's codecs (PNG on Linux).

#include <cstdint>
#include <memory>

namespace vell {

// Largest width or height the decoder accepts.
inline constexpr uint32_t kMaxImageDimension = 16384;

// Decodes an image into 8-bit RGBA with premultiplied alpha, width × 4 bytes a row, the top row
// first. False, with null pixels and zero sizes, when the file is missing or not a valid image.
bool loadImageFile(const char* path, std::unique_ptr<uint8_t[]>& pixels, uint32_t& width, uint32_t& height);

// Writes 8-bit pixels (width × channels bytes a row, top row first) as a PNG, atomically:
// 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA with straight (not premultiplied) alpha.
// False, reported, for another channel count or when the file cannot be written.
bool savePNGFile(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t channels, const char* path);

}  // namespace vell
