// Feeds arbitrary bytes to the TGA reader: it must read the file or refuse it, and what it reads
// must survive a write and a second read.

#include "assets/formats/Bitmap.h"
#include "assets/formats/TGAFormat.h"
#include "core/DataStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vell::Bitmap out;
    if (!vell::readTGA(data, size, out)) return 0;
    vell::MutableDataStream stream;
    vell::writeToStream(stream, out);
    vell::Bitmap back;
    if (!vell::readTGA(stream, back) || back.byteSize() != out.byteSize() ||
        std::memcmp(back.pixels(), out.pixels(), out.byteSize()) != 0)
        std::abort();
    return 0;
}
