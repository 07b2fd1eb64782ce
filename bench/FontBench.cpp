// Rendering one 100-character line of text with DejaVu Sans at 16 points, measured against a raw
// FreeType loop that loads and renders every glyph of the same line (with kerning) into the
// library's glyph slot.

#include "assets/formats/Bitmap.h"
#include "assets/formats/FreetypeFontFace.h"
#include "assets/formats/TextSpan.h"
#include "core/FileStream.h"
#include "core/Platform.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kPoints = 16.0f;
// At 72 dots per inch one point equals one pixel, so 16 points gives a 16-pixel em in both
// benchmarks.
constexpr float kResolution = 72.0f;

// Built once on the first call and then shared, so both benchmarks process identical text and
// later calls cost no allocation.
const std::u32string& line() {
    static const std::u32string text = [] {
        const std::u32string words = U"The quick brown fox jumps over the lazy dog; AVATAR WAVE Tokyo, 1234567890! ";
        // The phrase has 76 characters, so two passes give 152 and the resize cuts that to exactly
        // 100.
        std::u32string t;
        while (t.size() < 100) t += words;
        t.resize(100);
        return t;
    }();
    return text;
}

void BM_TextLineRender(benchmark::State& state) {
    auto data = vell::readFileData(kFontPath);
    if (data == nullptr) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    vell::FreetypeFontFace face;
    if (!face.load(std::make_unique<vell::FileStream>(std::move(data)))) std::abort();
    const vell::TextSpan spans[] = {{{1.0f, 1.0f, 1.0f, 1.0f}, kPoints, 0, true}};
    // The static string outlives the loop, so this pointer stays valid, and c_str() guarantees a
    // zero after the last character.
    const uint32_t* text = reinterpret_cast<const uint32_t*>(line().c_str());
    for (auto _ : state) {
        // Declared inside the loop, so constructing and destroying the bitmap counts towards every
        // iteration's time.
        vell::Bitmap bitmap;
        int32_t width = 0, height = 0, ascent = 0, descent = 0;
        face.createTextBitmap(text, spans, 0, kResolution, 0, 0, &width, &height, &ascent, &descent, bitmap);
        benchmark::DoNotOptimize(bitmap.pixels());
    }
    // The 100 must match the length set in line(), or the items-per-second figure is wrong.
    state.SetItemsProcessed(int64_t(state.iterations()) * 100);
}
BENCHMARK(BM_TextLineRender)->Unit(benchmark::kMicrosecond);

void BM_TextLineRawFreetypeBaseline(benchmark::State& state) {
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0) std::abort();
    if (FT_New_Face(library, kFontPath, 0, &face) != 0) {
        FT_Done_FreeType(library);
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    const std::u32string& text = line();
    for (auto _ : state) {
        // Sizes are in 1/64 point: 16 * 64 = 1024. A zero width means the same as the height.
        FT_Set_Char_Size(face, 0, FT_F26Dot6(kPoints * 64), FT_UInt(kResolution), FT_UInt(kResolution));
        FT_UInt previous = 0;
        long pen = 0;
        for (char32_t c : text) {
            const FT_UInt index = FT_Get_Char_Index(face, c);
            FT_Vector kerning{0, 0};
            // Index 0 is the missing glyph, and also marks the start of the line, so neither takes
            // part in kerning.
            if (previous != 0 && index != 0) FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kerning);
            if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
            if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
            // Both values are in 1/64 pixel, so the shift yields whole pixels: (-64 + 640) >> 6 =
            // 9.
            pen += (kerning.x + face->glyph->advance.x) >> 6;
            previous = index;
        }
        benchmark::DoNotOptimize(pen);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100);
    // The face goes first because FT_Done_FreeType also destroys any faces the library still owns.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_TextLineRawFreetypeBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
