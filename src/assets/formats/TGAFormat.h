#pragma once
// Uncompressed TGA files: grey, grey + alpha, RGB and RGBA, 8 bits a channel.

#include <cstddef>
#include <cstdint>

namespace vell {

class Bitmap;
class DataStream;
class MutableDataStream;

// Reads a TGA file held in memory into out (bottom row first whatever the file's row order).
// A file it cannot read is reported under "tga_utils" and leaves out untouched; returns whether
// out was filled.
bool readTGA(const uint8_t* data, size_t size, Bitmap& out);
bool readTGA(const DataStream& stream, Bitmap& out);

// Writes the bitmap as a TGA file (rows bottom to top) into stream, replacing what it held.
// A bitmap wider or taller than 65535 is reported and nothing is written; a bitmap of format none
// is fatal.
void writeToStream(MutableDataStream& stream, const Bitmap& bitmap);

}  // namespace vell
