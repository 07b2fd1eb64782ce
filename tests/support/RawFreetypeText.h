#pragma once
// Text rendered with FreeType alone, in a library of its own, for tests and benchmarks to hold
// the engine's text against: each character's hinted glyph (FT_LOAD_DEFAULT, normal rendering)
// at a pen moved by the face's kerning, the text box the union of the glyphs' outline control
// boxes, coverage drawn in each character's colour. Images are RGBA, top row first.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vell::test {

struct RawRgba {
    uint8_t r, g, b, a;
};

struct RawImage {
    int width = 0, height = 0;
    int ascent = 0;  // highest glyph top above the baseline
    std::vector<uint8_t> pixels;  // width x height x 4, top row first

    uint8_t* at(int x, int y) { return &pixels[(size_t(y) * width + x) * 4]; }
};

class RawFreetypeText {
public:
    explicit RawFreetypeText(const char* path) {
        if (FT_Init_FreeType(&library_) != 0 || FT_New_Face(library_, path, 0, &face_) != 0) std::abort();
    }
    ~RawFreetypeText() {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    RawFreetypeText(const RawFreetypeText&) = delete;
    RawFreetypeText& operator=(const RawFreetypeText&) = delete;

    void setSize(float points, int dpi) { FT_Set_Char_Size(face_, 0, std::lround(points * 64), dpi, dpi); }
    // The unhinted advance of c after previous (0: none), kerning included, in whole pixels.
    int advance(char32_t previous, char32_t c) {
        const FT_UInt index = FT_Get_Char_Index(face_, c);
        long result = 0;
        FT_Vector kerning{0, 0};
        if (previous != 0 && index != 0 &&
            FT_Get_Kerning(face_, FT_Get_Char_Index(face_, previous), index, FT_KERNING_DEFAULT, &kerning) == 0)
            result = kerning.x >> 6;
        FT_Load_Glyph(face_, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_AUTOHINT);
        return int(result + (face_->glyph->advance.x >> 6));
    }
    int width(const std::u32string& text) {
        int sum = 0;
        char32_t previous = 0;
        for (char32_t c : text) {
            sum += advance(previous, c);
            previous = c;
        }
        return sum;
    }
    int lineHeight() const { return int(face_->size->metrics.height >> 6); }

    // One line at the current size, each character in its colour, padded on each side. A text
    // whose box is empty gives a 0 x 0 box (before the padding).
    RawImage render(const std::u32string& text, const std::vector<RawRgba>& colours, int padX = 0, int padY = 0) {
        struct Glyph {
            long x;
            FT_BBox box;
            int left, top, width, rows;
            std::vector<uint8_t> coverage;
            RawRgba colour;
        };
        std::vector<Glyph> glyphs;
        long pen = 0;
        FT_UInt previous = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const FT_UInt index = FT_Get_Char_Index(face_, text[i]);
            FT_Vector kerning{0, 0};
            if (FT_HAS_KERNING(face_) && previous != 0 && index != 0)
                FT_Get_Kerning(face_, previous, index, FT_KERNING_DEFAULT, &kerning);
            pen += kerning.x >> 6;
            if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0) continue;
            FT_GlyphSlot slot = face_->glyph;
            Glyph g{pen, {}, 0, 0, 0, 0, {}, colours[std::min(i, colours.size() - 1)]};
            FT_Outline_Get_CBox(&slot->outline, &g.box);
            g.box = FT_BBox{g.box.xMin >> 6, g.box.yMin >> 6, (g.box.xMax + 63) >> 6, (g.box.yMax + 63) >> 6};
            pen += slot->advance.x >> 6;
            previous = index;
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
            const FT_Bitmap& b = slot->bitmap;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = int(b.width);
            g.rows = int(b.rows);
            for (int y = 0; y < g.rows; ++y)
                g.coverage.insert(g.coverage.end(), b.buffer + y * b.pitch, b.buffer + y * b.pitch + g.width);
            glyphs.push_back(std::move(g));
        }
        long xMin = 32000, yMin = 32000, xMax = -32000, yMax = -32000;
        for (const Glyph& g : glyphs) {
            xMin = std::min(xMin, g.x + g.box.xMin);
            xMax = std::max(xMax, g.x + g.box.xMax);
            yMin = std::min(yMin, long(g.box.yMin));
            yMax = std::max(yMax, long(g.box.yMax));
        }
        if (glyphs.empty()) xMin = xMax = yMin = yMax = 0;
        RawImage image;
        image.width = int(xMax - xMin) + 2 * padX;
        image.height = int(yMax - yMin) + 2 * padY;
        image.ascent = glyphs.empty() ? -32000 : int(yMax);
        image.pixels.assign(size_t(image.width) * image.height * 4, 0);
        for (const Glyph& g : glyphs)
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.width; ++x) {
                    const uint8_t c = g.coverage[size_t(y) * g.width + x];
                    const long px = g.x + g.left - xMin + x + padX, py = yMax - g.top + y + padY;
                    if (c == 0 || px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
                    uint8_t* p = image.at(int(px), int(py));
                    p[0] = g.colour.r;
                    p[1] = g.colour.g;
                    p[2] = g.colour.b;
                    p[3] = uint8_t(g.colour.a * c / 255);
                }
        return image;
    }

    FT_Face face() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace vell::test
