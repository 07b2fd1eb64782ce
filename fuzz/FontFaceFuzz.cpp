// Feeds arbitrary font files to the font face: it must open or refuse them, and an open face
// must measure and render a short text in two sizes into a bitmap of the size it reports.

#include "FuzzSupport.h"

#include "assets/formats/Bitmap.h"
#include "assets/formats/FreetypeFontFace.h"
#include "assets/formats/TextSpan.h"
#include "core/DataStream.h"
#include "core/Exception.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace vell;

namespace {

// The bitmap has the size reported; a text whose box has no width or no height reports its box
// and padding all the same and gives the small empty bitmap.
void checkBitmap(const Bitmap& bitmap, int32_t width, int32_t height, int32_t padX, int32_t padY) {
    if (!bitmap.hasPixels() || bitmap.format() != PixelRGBA) std::abort();
    const bool sized = static_cast<int64_t>(bitmap.width()) == width && static_cast<int64_t>(bitmap.height()) == height;
    const bool empty = (width == 2 * padX || height == 2 * padY) && bitmap.width() == 4 && bitmap.height() == 4;
    if (!sized && !empty) {
        std::fprintf(stderr, "bitmap %ux%u, reported %dx%d\n", bitmap.width(), bitmap.height(), width, height);
        std::abort();
    }
    // The first and last bytes are readable.
    if (bitmap.pixels()[0] + bitmap.pixelsEnd()[-1] > 510) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool handler = (fuzz::installFatalHandler(), true);
    (void)handler;
    if (size > (4u << 20)) return 0;
    FreetypeFontFace face;
    if (!face.load(std::make_unique<StaticDataStream>(data, static_cast<uint32_t>(size)))) {
        if (face.isLoaded()) std::abort();
        return 0;
    }
    try {
        const uint32_t text[] = {'A', 'V', 'g', ' ', 0xE9, 'W', '.', 0x4E2D, 0};
        const TextSpan spans[] = {{{1.0f, 0.5f, 0.0f, 1.0f}, 10.0f, 0, false}, {{0.0f, 1.0f, 1.0f, 0.5f}, 16.0f, 3, true}};
        int32_t width = 0, height = 0, ascent = 0, descent = 0;
        Bitmap out;
        face.createTextBitmap(text, spans, 0, 72.0f, 1, 2, &width, &height, &ascent, &descent, out);
        checkBitmap(out, width, height, 1, 2);
        Bitmap line;
        face.createTextBitmap(text + 2, 3, spans + 1, 2, 96.0f, 0, 0, &width, &height, &ascent, line);
        checkBitmap(line, width, height, 0, 0);
        face.setSize(16.0f, 72.0f);
        face.lineHeight();
        face.advance('A', 'V');
        face.advance(0, 0x4E2D);
    } catch (const Exception&) {
    }
    return 0;
}
