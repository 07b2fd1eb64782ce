// Feeds arbitrary bytes to the JPEG 2000 reader: it must decode or throw the engine's exception.

#include "assets/formats/Bitmap.h"
#include "assets/formats/JP2Reader.h"
#include "core/Exception.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        vell::Bitmap out;
        vell::readJP2(data, size, out);
    } catch (const vell::Exception&) {
    }
    return 0;
}
