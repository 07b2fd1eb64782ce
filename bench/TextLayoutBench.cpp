// Laying out a 2,000-character paragraph (DejaVu Sans, 16 points, wrapped at 400 pixels, three
// colour spans) into its image, measured against raw FreeType loading, rendering and blitting
// the same glyphs on the same line breaks into an image of the same size.

#include "RawFreetypeText.h"

#include "assets/formats/FreetypeFontFaceAsset.h"
#include "components/TextLayout.h"
#include "core/FileStream.h"
#include "core/Platform.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kPoints = 16.0f;
constexpr int kResolution = 72;
constexpr int32_t kWrapWidth = 400;

// The paragraph with its markup, and where the three colour spans begin in the text without it.
const std::u32string& paragraph() {
    static const std::u32string text = [] {
        const std::u32string words = U"The quick brown fox jumps over the lazy dog; AVATAR WAVE Tokyo, 1234567890! ";
        std::u32string body;
        while (body.size() < 2000) body += words;
        body.resize(2000);
        return U"((cFFFFFF))" + body.substr(0, 700) + U"((cFF8000))" + body.substr(700, 700) + U"((c40C0FF))" +
               body.substr(1400);
    }();
    return text;
}

std::u32string plainParagraph() {
    std::u32string plain;
    const std::u32string& text = paragraph();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(' && i + 1 < text.size() && text[i + 1] == '(') {
            i = text.find(U"))", i) + 1;
            continue;
        }
        plain += text[i];
    }
    return plain;
}

void BM_TextParagraphLayout(benchmark::State& state) {
    auto data = vell::readFileData(kFontPath);
    if (data == nullptr) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    auto* face = new vell::FreetypeFontFaceAsset(nullptr, vell::HashId("sans"));
    face->retain();
    face->face().load(std::make_unique<vell::FileStream>(std::move(data)));
    auto job = std::make_unique<vell::TextLayoutJob>();
    const std::u32string& text = paragraph();
    for (auto _ : state) {
        job->fontFace = face;
        job->wrap = true;
        job->wrapWidth = kWrapWidth;
        job->fontHeight = kPoints;
        job->dotsPerInch = float(kResolution);
        job->length = uint32_t(text.size());
        std::copy(text.begin(), text.end(), job->text);
        vell::layoutTextJob(*job);
        benchmark::DoNotOptimize(job->resultImage.pixels());
        job->resultImage.clear();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
    face->release();
}
BENCHMARK(BM_TextParagraphLayout)->Unit(benchmark::kMicrosecond);

// The line breaks of the layout (break at the last blank once the width reaches the wrap width;
// the blank starts the next line), found once before the timing.
std::vector<std::pair<size_t, size_t>> lineBreaks(vell::test::RawFreetypeText& raw, const std::u32string& text) {
    std::vector<std::pair<size_t, size_t>> lines;
    size_t start = 0;
    while (start < text.size()) {
        int width = 0;
        char32_t previous = 0;
        size_t lastBlank = 0, end = text.size();
        for (size_t i = start; i < text.size(); ++i) {
            if (text[i] == ' ' && i > start) lastBlank = i;
            width += raw.advance(previous, text[i]);
            previous = text[i];
            if (width >= kWrapWidth) {
                end = lastBlank > start ? lastBlank : std::max(i, start + 1);
                break;
            }
        }
        lines.emplace_back(start, end);
        start = end;
    }
    return lines;
}

void BM_TextParagraphRawFreetypeBaseline(benchmark::State& state) {
    vell::test::RawFreetypeText raw(kFontPath);
    raw.setSize(kPoints, kResolution);
    const std::u32string text = plainParagraph();
    const auto lines = lineBreaks(raw, text);
    const int lineHeight = raw.lineHeight();
    const int width = kWrapWidth + 2, height = int(lines.size()) * lineHeight + 2;
    const uint8_t colours[3][4] = {{255, 255, 255, 255}, {255, 128, 0, 255}, {64, 192, 255, 255}};
    FT_Face face = raw.face();
    const int ascender = int(face->size->metrics.ascender >> 6);
    for (auto _ : state) {
        std::vector<uint8_t> image(size_t(width) * height * 4, 0);
        for (size_t k = 0; k < lines.size(); ++k) {
            FT_Set_Char_Size(face, 0, FT_F26Dot6(kPoints * 64), kResolution, kResolution);
            long pen = 1;
            FT_UInt previous = 0;
            const int baseline = 1 + int(k) * lineHeight + ascender;
            for (size_t i = lines[k].first; i < lines[k].second; ++i) {
                const FT_UInt index = FT_Get_Char_Index(face, text[i]);
                FT_Vector kerning{0, 0};
                if (previous != 0 && index != 0) FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kerning);
                pen += kerning.x >> 6;
                if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
                if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
                const FT_Bitmap& b = face->glyph->bitmap;
                const uint8_t* colour = colours[std::min<size_t>(i / 700, 2)];
                for (unsigned y = 0; y < b.rows; ++y) {
                    const long py = baseline - face->glyph->bitmap_top + long(y);
                    if (py < 0 || py >= height) continue;
                    for (unsigned x = 0; x < b.width; ++x) {
                        const long px = pen + face->glyph->bitmap_left + long(x);
                        const uint8_t c = b.buffer[y * b.pitch + x];
                        if (c == 0 || px < 0 || px >= width) continue;
                        uint8_t* p = &image[(size_t(py) * width + size_t(px)) * 4];
                        p[0] = colour[0];
                        p[1] = colour[1];
                        p[2] = colour[2];
                        p[3] = uint8_t(colour[3] * c / 255);
                    }
                }
                pen += face->glyph->advance.x >> 6;
                previous = index;
            }
        }
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}
BENCHMARK(BM_TextParagraphRawFreetypeBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

// The largest label within every bound of a label's settings: 18 lines of 20 "W" at 128 points
// and 216 dots per inch, wrapped at 7,900 pixels, with a glow of 48 pixels across and 31.9 down.
// Its picture would be about 7,700 x 8,100 pixels; the layout makes it at the resolution that
// fits the largest screen's pixels, so its cost is that of the largest picture a label makes.
void BM_TextAbsurdGlowLabel(benchmark::State& state) {
    auto data = vell::readFileData(kFontPath);
    if (data == nullptr) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    auto* face = new vell::FreetypeFontFaceAsset(nullptr, vell::HashId("sans"));
    face->retain();
    face->face().load(std::make_unique<vell::FileStream>(std::move(data)));
    auto job = std::make_unique<vell::TextLayoutJob>();
    std::u32string text;
    for (int line = 0; line < 18; ++line) {
        if (line != 0) text += U'\n';
        text.append(20, U'W');
    }
    for (auto _ : state) {
        job->fontFace = face;
        job->fontHeight = 128.0f;
        job->dotsPerInch = 216.0f;
        job->wrap = true;
        job->wrapWidth = 7900;
        job->glowWidth = 48.0f;
        job->glowHeight = 31.9f;
        job->glowIntensity = 1.0f;
        job->length = uint32_t(text.size());
        std::copy(text.begin(), text.end(), job->text);
        vell::layoutTextJob(*job);
        benchmark::DoNotOptimize(job->resultImage.pixels());
        state.counters["pixels"] = double(job->resultImage.width()) * double(job->resultImage.height());
        job->resultImage.clear();
    }
    face->release();
}
BENCHMARK(BM_TextAbsurdGlowLabel)->Unit(benchmark::kMillisecond);
