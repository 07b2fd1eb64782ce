#pragma once
// JPEG 2000 decoding (JP2 files, not bare codestreams) through OpenJPEG into RGBA bitmaps, bottom
// row first. One or two components give grey (with alpha), three or more colour, and a second or
// fourth component is alpha. Images whose components differ in size (subsampled chroma) or whose
// precision lies outside 1 to 31 bits are refused.

#include <cstddef>
#include <cstdint>

namespace vell {

class Bitmap;

// Decodes a JP2 file held in memory into out. Throws Exception(InvalidData) when the file cannot
// be decoded or is refused; out is untouched then.
void readJP2(const uint8_t* data, size_t size, Bitmap& out);

// Decodes the JP2 file at path into out, letting OpenJPEG read the file. Failures are reported
// under "JP2BitmapAsset" with the path and give false; out is untouched then.
bool loadJP2File(const char* path, Bitmap& out);

}  // namespace vell
