#include "assets/formats/FreetypeFontFace.h"

#include "assets/formats/Bitmap.h"
#include "assets/formats/FormatLimits.h"
#include "assets/formats/TextSpan.h"
#include "core/DataStream.h"
#include "core/Exception.h"
#include "core/Log.h"
#include "core/Mutex.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vell {

namespace {

const char* const kModule = "FreetypeFontFaceAsset";

// Text boxes start inverted at these bounds; they are also the ascent and descent reported when
// no glyph was laid out.
constexpr int64_t kBoxStart = 32000;
// Side of the bitmap made for a text with an empty box.
constexpr uint32_t kEmptyTextSide = 4;

// The process's FreeType library and the lock that every FreeType call holds. Never destroyed,
// so that faces released during the process's exit still find the lock.
struct FreetypeState {
    Mutex mutex{MutexNormal};
    FT_Library library = nullptr;
    bool initialised = false;  // initialisation was tried (it is not retried after a failure)
    bool released = false;     // the library is gone, and every face with it
};

FreetypeState& freetype() {
    static FreetypeState* state = new FreetypeState();
    return *state;
}

void releaseLibrary() {
    FreetypeState& state = freetype();
    MutexLock lock(state.mutex);
    if (state.library != nullptr) FT_Done_FreeType(state.library);
    state.library = nullptr;
    state.released = true;
}

// Called with the lock held.
FT_Library library() {
    FreetypeState& state = freetype();
    if (!state.initialised) {
        state.initialised = true;
        if (FT_Init_FreeType(&state.library) != 0) {
            state.library = nullptr;
            log(kModule, LogError, "Freetype initialization failed");
        } else {
            std::atexit(releaseLibrary);
        }
    }
    return state.library;
}

// 26.6 fixed point to whole pixels, rounding down.
inline int64_t pixels(FT_Pos value) {
    return static_cast<int64_t>(value) >> 6;
}

uint8_t colourByte(float value) {
    if (!(value > 0.0f)) return 0;  // NaN too
    if (value > 1.0f) value = 1.0f;
    return static_cast<uint8_t>(std::min(255.0f, value * 255.0f + 0.5f));
}

// Draws one converted glyph image at (left, top) of the destination, clipped to it. Coverage
// reads a source pixel as 0 to 255; pixels of coverage 0 are left as they are.
template <class Coverage>
void drawCoverage(Bitmap& out, const FT_Bitmap& image, int64_t left, int64_t top, const uint8_t colour[4],
                  Coverage coverage) {
    const int64_t width = out.width();
    const int64_t height = out.height();
    const int64_t x0 = std::max<int64_t>(0, -left);
    const int64_t x1 = std::min<int64_t>(image.width, width - left);
    const int64_t y0 = std::max<int64_t>(0, -top);
    const int64_t y1 = std::min<int64_t>(image.rows, height - top);
    const int64_t pitch = image.pitch;
    for (int64_t y = y0; y < y1; ++y) {
        // A negative pitch stores the rows bottom first.
        const uint8_t* source = image.buffer + (pitch >= 0 ? y * pitch : (int64_t(image.rows) - 1 - y) * -pitch);
        uint8_t* destination = out.row(static_cast<uint32_t>(top + y)) + (left + x0) * 4;
        for (int64_t x = x0; x < x1; ++x, destination += 4) {
            const uint32_t c = coverage(source, x);
            if (c == 0) continue;
            destination[0] = colour[0];
            destination[1] = colour[1];
            destination[2] = colour[2];
            destination[3] = static_cast<uint8_t>(colour[3] * c / 255);
        }
    }
}

void drawImage(Bitmap& out, const FT_Bitmap& image, int64_t left, int64_t top, const uint8_t colour[4]) {
    switch (image.pixel_mode) {
    case FT_PIXEL_MODE_GRAY:
        drawCoverage(out, image, left, top, colour, [](const uint8_t* row, int64_t x) { return uint32_t(row[x]); });
        break;
    case FT_PIXEL_MODE_MONO:
        drawCoverage(out, image, left, top, colour,
                     [](const uint8_t* row, int64_t x) { return (row[x >> 3] & (0x80u >> (x & 7))) ? 255u : 0u; });
        break;
    case FT_PIXEL_MODE_GRAY2:
        drawCoverage(out, image, left, top, colour, [](const uint8_t* row, int64_t x) {
            return ((row[x >> 2] >> (6 - 2 * (x & 3))) & 3u) * 255u / 3u;
        });
        break;
    case FT_PIXEL_MODE_GRAY4:
        drawCoverage(out, image, left, top, colour, [](const uint8_t* row, int64_t x) {
            return ((row[x >> 1] >> (4 - 4 * (x & 1))) & 15u) * 255u / 15u;
        });
        break;
    default:
        break;  // LCD and colour images are never asked for
    }
}

void setOut(int32_t* out, int64_t value) {
    if (out != nullptr) *out = static_cast<int32_t>(value);
}

void makeEmptyBitmap(Bitmap& out) {
    out.create(kEmptyTextSide, kEmptyTextSide, PixelRGBA);
    out.fillZero();
}

}  // namespace

FreetypeFontFace::FreetypeFontFace() = default;

FreetypeFontFace::~FreetypeFontFace() {
    FreetypeState& state = freetype();
    {
        MutexLock lock(state.mutex);
        if (face_ != nullptr && !state.released) FT_Done_Face(face_);
        face_ = nullptr;
    }
    file_.reset();
}

bool FreetypeFontFace::load(std::unique_ptr<DataStream> file) {
    if (file == nullptr) return false;
    FreetypeState& state = freetype();
    FT_Error error = 0;
    {
        MutexLock lock(state.mutex);
        if (face_ != nullptr && !state.released) FT_Done_Face(face_);
        face_ = nullptr;
        file_ = std::move(file);
        FT_Library lib = library();
        if (lib != nullptr)
            error = FT_New_Memory_Face(lib, file_->data(), static_cast<FT_Long>(file_->size()), 0, &face_);
        if (error != 0) face_ = nullptr;
    }
    if (face_ == nullptr) {
        log(kModule, LogError, "Freetype error");
        return false;
    }
    return true;
}

bool FreetypeFontFace::setCharSize(float points, int64_t resolution) {
    // FreeType takes 26.6 sizes and resolutions as FT_UInt; larger values would not convert.
    const float height = points * 64.0f;
    if (!std::isfinite(height) || std::fabs(height) > float(1 << 30) || resolution < 0 || resolution > 0xFFFF)
        return false;
    return FT_Set_Char_Size(face_, 0, std::lround(height), static_cast<FT_UInt>(resolution),
                            static_cast<FT_UInt>(resolution)) == 0;
}

void FreetypeFontFace::layoutGlyph(uint32_t codePoint, uint32_t character, uint32_t& previousIndex, int64_t& penX) {
    const FT_UInt index = FT_Get_Char_Index(face_, codePoint);
    if (FT_HAS_KERNING(face_) && previousIndex != 0 && index != 0) {
        FT_Vector kerning;
        if (FT_Get_Kerning(face_, previousIndex, index, FT_KERNING_DEFAULT, &kerning) == 0) penX += pixels(kerning.x);
    }
    if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0) return;
    const int64_t x = penX;
    penX += pixels(face_->glyph->advance.x);
    previousIndex = index;
    FT_Glyph image = nullptr;
    if (FT_Get_Glyph(face_->glyph, &image) != 0) return;
    layout_.push_back(LaidGlyph{image, x, character});
}

FreetypeFontFace::TextBox FreetypeFontFace::measureGlyphs() const {
    TextBox box{kBoxStart, kBoxStart, -kBoxStart, -kBoxStart, -kBoxStart, kBoxStart};
    for (const LaidGlyph& glyph : layout_) {
        FT_BBox cbox;
        FT_Glyph_Get_CBox(glyph.image, FT_GLYPH_BBOX_PIXELS, &cbox);
        box.xMin = std::min<int64_t>(box.xMin, cbox.xMin + glyph.x);
        box.xMax = std::max<int64_t>(box.xMax, cbox.xMax + glyph.x);
        box.yMin = std::min<int64_t>(box.yMin, cbox.yMin);
        box.yMax = std::max<int64_t>(box.yMax, cbox.yMax);
        box.ascent = std::max<int64_t>(box.ascent, cbox.yMax);
        box.descent = std::min<int64_t>(box.descent, cbox.yMin);
    }
    if (layout_.empty()) box.xMin = box.yMin = box.xMax = box.yMax = 0;
    return box;
}

void FreetypeFontFace::renderGlyphs(const TextBox& box, const TextSpan* span, int32_t padX, int32_t padY,
                                    Bitmap& out) const {
    const int64_t width = box.xMax - box.xMin;
    const int64_t height = box.yMax - box.yMin;
    if (width == 0 || height == 0) {
        makeEmptyBitmap(out);
        return;
    }
    const int64_t paddedWidth = width + 2 * int64_t(padX);
    const int64_t paddedHeight = height + 2 * int64_t(padY);
    if (paddedWidth > kMaxBitmapSide || paddedHeight > kMaxBitmapSide ||
        uint64_t(paddedWidth) * uint64_t(paddedHeight) * 4 > kMaxBitmapBytes)
        throw Exception(OutOfRange, "text bitmap too large");
    out.create(static_cast<uint32_t>(paddedWidth), static_cast<uint32_t>(paddedHeight), PixelRGBA);
    out.fillZero();

    const TextSpan* lastApplied = nullptr;
    uint8_t colour[4] = {0, 0, 0, 0};
    for (const LaidGlyph& glyph : layout_) {
        FT_Glyph image = glyph.image;
        if (FT_Glyph_To_Bitmap(&image, FT_RENDER_MODE_NORMAL, nullptr, 0) != 0) continue;
        if (span != nullptr && glyph.character >= span->start && span != lastApplied) {
            for (int i = 0; i < 4; ++i) colour[i] = colourByte(span->colour[i]);
            lastApplied = span;
            if (!span->last) ++span;
        }
        const FT_BitmapGlyph bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(image);
        drawImage(out, bitmapGlyph->bitmap, glyph.x + bitmapGlyph->left - box.xMin + padX,
                  box.yMax - bitmapGlyph->top + padY, colour);
        // A glyph that was a bitmap already comes back as itself; the layout frees it.
        if (image != glyph.image) FT_Done_Glyph(image);
    }
}

void FreetypeFontFace::releaseGlyphs() {
    for (const LaidGlyph& glyph : layout_) FT_Done_Glyph(glyph.image);
    layout_.clear();
}

void FreetypeFontFace::renderText(const uint32_t* codePoints, uint32_t count, const TextSpan* spans,
                                  uint32_t startIndex, float resolution, int32_t padX, int32_t padY,
                                  int32_t* outWidth, int32_t* outHeight, int32_t* outAscent, int32_t* outDescent,
                                  Bitmap& out) {
    padX = std::clamp<int32_t>(padX, 0, kMaxBitmapSide);
    padY = std::clamp<int32_t>(padY, 0, kMaxBitmapSide);
    // Spans take the resolution cut to whole dots; one out of FreeType's range refuses every size.
    const int64_t dpi = std::isfinite(resolution) && std::fabs(resolution) < 1e9f ? int64_t(resolution) : -1;
    MutexLock lock(freetype().mutex);
    try {
        if (face_ != nullptr) {
            layout_.reserve(count);
            const TextSpan* span = spans;
            const TextSpan* lastApplied = nullptr;
            uint32_t previousIndex = 0;
            int64_t penX = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t character = startIndex + i;
                if (span != nullptr && character >= span->start && span != lastApplied) {
                    if (!setCharSize(span->size, dpi)) break;
                    lastApplied = span;
                    if (!span->last) ++span;
                }
                layoutGlyph(codePoints[i], character, previousIndex, penX);
            }
        }
        const TextBox box = measureGlyphs();
        setOut(outWidth, box.xMax - box.xMin);
        setOut(outHeight, box.yMax - box.yMin);
        setOut(outAscent, box.ascent);
        setOut(outDescent, box.descent);
        renderGlyphs(box, spans, padX, padY, out);
        setOut(outWidth, box.xMax - box.xMin + 2 * padX);
        setOut(outHeight, box.yMax - box.yMin + 2 * padY);
    } catch (...) {
        log(kModule, LogError, "createTextBitmap failed");
        // Leave a result that agrees with itself: what an empty text gives.
        setOut(outWidth, 2 * padX);
        setOut(outHeight, 2 * padY);
        setOut(outAscent, -kBoxStart);
        setOut(outDescent, kBoxStart);
        try {
            makeEmptyBitmap(out);
        } catch (...) {
            out.clear();
        }
    }
    releaseGlyphs();
}

void FreetypeFontFace::createTextBitmap(const uint32_t* text, const TextSpan* spans, uint32_t startIndex,
                                        float resolution, int32_t padX, int32_t padY, int32_t* outWidth,
                                        int32_t* outHeight, int32_t* outAscent, int32_t* outDescent, Bitmap& out) {
    uint32_t count = 0;
    if (text != nullptr)
        while (text[count] != 0) ++count;
    renderText(text, count, spans, startIndex, resolution, padX, padY, outWidth, outHeight, outAscent, outDescent,
               out);
}

void FreetypeFontFace::createTextBitmap(const uint32_t* codePoints, uint32_t count, const TextSpan* spans,
                                        uint32_t startIndex, float resolution, int32_t padX, int32_t padY,
                                        int32_t* outWidth, int32_t* outHeight, int32_t* outAscent, Bitmap& out) {
    if (codePoints == nullptr) count = 0;
    renderText(codePoints, count, spans, startIndex, resolution, padX, padY, outWidth, outHeight, outAscent, nullptr,
               out);
}

void FreetypeFontFace::setSize(float points, float resolution) {
    MutexLock lock(freetype().mutex);
    if (face_ == nullptr) return;
    const int64_t dpi = std::isfinite(resolution) && std::fabs(resolution) < 1e9f ? std::llround(resolution) : -1;
    setCharSize(points, dpi);
}

int32_t FreetypeFontFace::advance(uint32_t previous, uint32_t character) {
    MutexLock lock(freetype().mutex);
    if (face_ == nullptr) return 0;
    const FT_UInt index = FT_Get_Char_Index(face_, character);
    int64_t result = 0;
    if (previous != 0) {
        const FT_UInt previousIndex = FT_Get_Char_Index(face_, previous);
        FT_Vector kerning;
        if (FT_HAS_KERNING(face_) && index != 0 &&
            FT_Get_Kerning(face_, previousIndex, index, FT_KERNING_DEFAULT, &kerning) == 0)
            result = pixels(kerning.x);
    }
    if (FT_Load_Glyph(face_, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_AUTOHINT) != 0) {
        log("Freetype", LogError, "FT_Load_Glyph error: %d", static_cast<int>(character));
        return static_cast<int32_t>(result);
    }
    return static_cast<int32_t>(result + pixels(face_->glyph->advance.x));
}

int32_t FreetypeFontFace::lineHeight() {
    MutexLock lock(freetype().mutex);
    if (face_ == nullptr || face_->size == nullptr) return 0;
    return static_cast<int32_t>(pixels(face_->size->metrics.height));
}

}  // namespace vell
