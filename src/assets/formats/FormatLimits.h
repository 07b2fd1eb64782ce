#pragma once
// Bounds the image and texture readers put on sizes taken from file headers, so that a corrupt or
// hostile header is refused before anything is allocated for it.

#include <cstdint>

namespace vell {

// Widest and tallest bitmap a reader accepts.
inline constexpr uint32_t kMaxBitmapSide = 16384;
// Most pixel bytes a reader allocates for one bitmap (8192 x 8192 RGBA).
inline constexpr uint64_t kMaxBitmapBytes = uint64_t(256) << 20;
// deflate never packs more than about 1032 bytes into one; a PNG whose stream is smaller than its
// image divided by this cannot hold the image.
inline constexpr uint64_t kMaxDeflateRatio = 1040;
// Largest PNG chunk (or decompressed text or profile) libpng may allocate for; chunk lengths come
// from the file, and the pixel data never needs one this large.
inline constexpr uint32_t kMaxPNGChunkBytes = 8u << 20;

// Mip levels a PVR texture keeps (a full chain from 8192 down to 1).
inline constexpr uint32_t kMaxTextureLevels = 14;
// Widest and tallest PVR texture accepted.
inline constexpr uint32_t kMaxTextureSide = 8192;
// Faces of a PVR texture: 1, or 6 for a cube map.
inline constexpr uint32_t kMaxTextureFaces = 6;
// Textures of one texture set.
inline constexpr uint32_t kMaxTextureSetEntries = 8;

}  // namespace vell

namespace vell {

// Entries of one text table; entries past it are ignored.
inline constexpr uint32_t kMaxTextEntries = 256;
// Code-point slots of one localised text, the terminating 0 included.
inline constexpr uint32_t kMaxTextCodePoints = 4096;
// Notes a text table keeps about members it could not read as entries; the rest are counted.
inline constexpr uint32_t kMaxTextTableNotes = 4;

}  // namespace vell
