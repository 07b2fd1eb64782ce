#pragma once
// Raw GL steps shared by the GPU texture and mesh classes.

#include <cstdint>

namespace vell {

struct IndexData;

// The GL format of a bitmap pixel format, used as internal format and format alike: grey
// LUMINANCE, grey-alpha LUMINANCE_ALPHA, RGB, RGBA; any other format is fatal.
uint32_t glPixelFormat(int32_t pixelFormat);
// Generates an element-array buffer, binds it and fills it with the indices (static draw); the
// buffer stays bound.
uint32_t createIndexBuffer(const IndexData& indices);
// The same with byte-size storage and no data.
uint32_t createIndexBuffer(uint32_t byteSize);
// Replaces count × 4 bytes of the bound element-array buffer at the byte offset.
void updateIndexBuffer(const IndexData& indices, uint32_t byteOffset);
// Binds element-array buffer 0.
void unbindIndexBuffer();

}  // namespace vell
