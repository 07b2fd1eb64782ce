// Feeds arbitrary bytes to the PNG readers: they must decode or throw the engine's exception.

#include "assets/formats/Bitmap.h"
#include "assets/formats/PNGLoader.h"
#include "core/Exception.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        vell::Bitmap out;
        vell::readPNG(data, size, out);
        vell::PNGLoader loader(data, size);
        vell::Bitmap viaLoader;
        vell::Bitmap::fromLoader(loader, viaLoader, true);
    } catch (const vell::Exception&) {
    }
    return 0;
}
