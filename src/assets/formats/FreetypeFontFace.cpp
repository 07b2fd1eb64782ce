/*
 * Turns runs of code points into RGBA bitmaps with FreeType and measures single characters. Both
 * createTextBitmap forms end in renderText, which works in two passes: it lays the glyphs out in
 * layout_ and copies their images into pixels_, then measures the box around them and draws into a
 * bitmap of that size plus padding. The spans give sizes in the first pass and colours in the
 * second. Rendering leaves the face at the last size a span set, so setSize has to precede advance
 * and lineHeight when a particular size is wanted.
 */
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
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vell {

namespace {

const char* const kModule = "FreetypeFontFaceAsset";

// Text boxes start inverted at these bounds; they are also the ascent and descent reported when
// no glyph was laid out.
constexpr int64_t kBoxStart = 32000;
// Side of the bitmap made for a text with an empty box.
constexpr uint32_t kEmptyTextSide = 4;
// Glyph-image storage a face keeps between calls; a call that needed more gives it back.
constexpr size_t kKeptImageBytes = size_t(1) << 20;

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

// FT_Done_FreeType also frees the faces opened from the library. The released flag records this,
// so that a face destroyed later does not free its FT_Face a second time.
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
            // Registered only after a successful start, so there is a library to release when the
            // handler runs.
            std::atexit(releaseLibrary);
        }
    }
    return state.library;
}

// 26.6 fixed point to whole pixels, rounding down.
inline int64_t pixels(FT_Pos value) {
    // The shift floors negative values as well: 100 (1.56 pixels) gives 1 and -10 gives -1.
    return static_cast<int64_t>(value) >> 6;
}

uint8_t colourByte(float value) {
    if (!(value > 0.0f)) return 0;  // NaN too
    if (value > 1.0f) value = 1.0f;
    // Adding a half before the cut rounds to nearest, so 0.5 becomes 128; the minimum keeps 1.0,
    // which reaches 255.5, at 255.
    return static_cast<uint8_t>(std::min(255.0f, value * 255.0f + 0.5f));
}

// A glyph image: rows top first, pitch bytes apart.
struct GlyphImage {
    const uint8_t* rows;
    int64_t width, height, pitch;
};

// Draws a glyph image with its top-left pixel at (left, top) of the destination, clipped to it.
// Coverage reads a source pixel as 0 to 255; pixels of coverage 0 are left as they are.
template <class Coverage>
void drawCoverage(Bitmap& out, const GlyphImage& image, int64_t left, int64_t top, const uint8_t colour[4],
                  Coverage coverage) {
    // The clip is worked out in source coordinates. A 10-wide image at left -3 in a 20-wide bitmap
    // gives x0 = 3 and x1 = 10, so source columns 3 to 9 land in columns 0 to 6. An image wholly
    // outside gives an empty range.
    const int64_t x0 = std::max<int64_t>(0, -left);
    const int64_t x1 = std::min<int64_t>(image.width, int64_t(out.width()) - left);
    const int64_t y0 = std::max<int64_t>(0, -top);
    const int64_t y1 = std::min<int64_t>(image.height, int64_t(out.height()) - top);
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* source = image.rows + y * image.pitch;
        uint8_t* destination = out.row(static_cast<uint32_t>(top + y)) + (left + x0) * 4;
        // Whole pixels are read and written as words (in memory order r, g, b, a), without a
        // branch, so that the loop vectorises.
        for (int64_t x = x0; x < x1; ++x, destination += 4) {
            const uint32_t c = coverage(source, x);
            uint32_t pixel;
            std::memcpy(&pixel, destination, 4);
            // Coverage scales only the alpha; the colour bytes are stored unscaled. A drawn pixel
            // replaces what was there instead of blending with it, so where glyphs overlap the
            // later one wins.
            const uint8_t drawn[4] = {colour[0], colour[1], colour[2], static_cast<uint8_t>(colour[3] * c / 255)};
            uint32_t drawnPixel;
            std::memcpy(&drawnPixel, drawn, 4);
            pixel = c != 0 ? drawnPixel : pixel;
            std::memcpy(destination, &pixel, 4);
        }
    }
}

void drawImage(Bitmap& out, const GlyphImage& image, uint8_t pixelMode, int64_t left, int64_t top,
               const uint8_t colour[4]) {
    // Each mode passes its own reader to the template, which keeps the choice of mode out of the
    // pixel loop. The packed modes hold the leftmost pixel in the highest bits: in GRAY2, x = 5
    // reads byte 1 shifted right by 4, and a value of 2 becomes 170.
    switch (pixelMode) {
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

// Refuses a text box (and so a bitmap) beyond the bitmap limits before anything is made for it.
void checkTextSize(int64_t width, int64_t height, int32_t padX, int32_t padY) {
    // The sums are 64-bit so that large boxes and paddings cannot wrap past the limits. A box of
    // 16384 x 4096 is exactly 256 MB and passes; one more row is refused.
    const int64_t paddedWidth = width + 2 * int64_t(padX);
    const int64_t paddedHeight = height + 2 * int64_t(padY);
    if (paddedWidth > kMaxBitmapSide || paddedHeight > kMaxBitmapSide ||
        uint64_t(paddedWidth) * uint64_t(paddedHeight) * 4 > kMaxBitmapBytes)
        throw Exception(OutOfRange, "text bitmap too large");
}

void setOut(int32_t* out, int64_t value) {
    // A caller may pass null for a result it does not want, as the createTextBitmap form without a
    // descent does.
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
    // FreeType reads a memory face straight from the caller's bytes without copying them, so the
    // file has to outlive the face and goes last.
    file_.reset();
}

bool FreetypeFontFace::load(std::unique_ptr<DataStream> file) {
    if (file == nullptr) return false;
    FreetypeState& state = freetype();
    FT_Error error = 0;
    {
        MutexLock lock(state.mutex);
        // The old face goes before file_ is replaced, because it still reads from the old bytes.
        // It is lost even if the new file fails to open; to keep it, load into a second object and
        // swap on success.
        if (face_ != nullptr && !state.released) FT_Done_Face(face_);
        face_ = nullptr;
        file_ = std::move(file);
        FT_Library lib = library();
        if (lib != nullptr)
            error = FT_New_Memory_Face(lib, file_->data(), static_cast<FT_Long>(file_->size()), 0, &face_);
        if (error != 0) face_ = nullptr;
    }
    // -1 stands for a failure without a FreeType error code, namely that there was no library to
    // open the face with.
    loadError_ = face_ == nullptr ? (error != 0 ? error : -1) : 0;
    return face_ != nullptr;
}

void FreetypeFontFace::swap(FreetypeFontFace& other) {
    // One lock covers both objects, since the mutex belongs to the process and not to a face.
    // File, face and error move together so that each face stays with the bytes it reads; the
    // glyph buffers are only scratch space and stay behind.
    MutexLock lock(freetype().mutex);
    std::swap(file_, other.file_);
    std::swap(face_, other.face_);
    std::swap(loadError_, other.loadError_);
}

bool FreetypeFontFace::usable() const {
    // Callers hold the lock. A non-null face_ is not enough, because the pointer dangles once the
    // library has been released.
    return face_ != nullptr && !freetype().released;
}

bool FreetypeFontFace::setCharSize(float points, int64_t resolution) {
    // FreeType takes 26.6 sizes and resolutions as FT_UInt; larger values would not convert.
    const float height = points * 64.0f;
    if (!std::isfinite(height) || std::fabs(height) > float(1 << 30) || resolution < 0 || resolution > 0xFFFF)
        return false;
    // A width of 0 tells FreeType to use the height for both. 12 points become 768 in 26.6 units.
    // The callers' dpi of -1, their mark for an unusable resolution, has already been turned away
    // by the range check.
    return FT_Set_Char_Size(face_, 0, std::lround(height), static_cast<FT_UInt>(resolution),
                            static_cast<FT_UInt>(resolution)) == 0;
}

void FreetypeFontFace::layoutGlyph(uint32_t codePoint, uint32_t character, uint32_t& previousIndex, int64_t& penX) {
    // A code point the font lacks gives index 0, the font's missing-glyph image, which is laid out
    // like another glyph but takes no part in kerning.
    const FT_UInt index = FT_Get_Char_Index(face_, codePoint);
    if (FT_HAS_KERNING(face_) && previousIndex != 0 && index != 0) {
        FT_Vector kerning;
        if (FT_Get_Kerning(face_, previousIndex, index, FT_KERNING_DEFAULT, &kerning) == 0) penX += pixels(kerning.x);
    }
    // A glyph that fails to load is left out without ending the text: the pen gets no advance and
    // previousIndex still names the glyph before it, so the next one kerns against that.
    if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0) return;
    const FT_GlyphSlot slot = face_->glyph;
    LaidGlyph glyph{};
    glyph.x = penX;
    glyph.character = character;
    penX += pixels(slot->advance.x);
    previousIndex = index;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox cbox;
        FT_Outline_Get_CBox(&slot->outline, &cbox);
        // Minimums round down and maximums round up so that the box covers each pixel the outline
        // touches: xMin -10 gives -1, and xMax 130, just over 2 pixels, gives 3.
        glyph.boxXMin = int32_t(cbox.xMin >> 6);
        glyph.boxYMin = int32_t(cbox.yMin >> 6);
        glyph.boxXMax = int32_t((cbox.xMax + 63) >> 6);
        glyph.boxYMax = int32_t((cbox.yMax + 63) >> 6);
    } else if (slot->format == FT_GLYPH_FORMAT_BITMAP) {
        glyph.boxXMin = slot->bitmap_left;
        glyph.boxYMax = slot->bitmap_top;
        glyph.boxXMax = slot->bitmap_left + int32_t(slot->bitmap.width);
        glyph.boxYMin = slot->bitmap_top - int32_t(slot->bitmap.rows);
    } else {
        return;  // no image to keep
    }
    // A glyph bigger than any text bitmap may be is refused before FreeType renders it.
    checkTextSize(int64_t(glyph.boxXMax) - glyph.boxXMin, int64_t(glyph.boxYMax) - glyph.boxYMin, 0, 0);
    // The image is copied now because the next FT_Load_Glyph overwrites the slot. A glyph that
    // fails to render still joins the layout, so it counts towards the measured box but is not
    // drawn.
    glyph.rendered = keepGlyphImage(glyph);
    layout_.push_back(glyph);
}

bool FreetypeFontFace::keepGlyphImage(LaidGlyph& glyph) {
    const FT_GlyphSlot slot = face_->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bitmap = slot->bitmap;
    const size_t pitch = size_t(std::abs(bitmap.pitch));
    const size_t bytes = pitch * bitmap.rows;
    // Bounds the images of the whole text together, where checkTextSize in layoutGlyph bounds one
    // glyph at a time.
    if (pixels_.size() + bytes > kMaxBitmapBytes) throw Exception(OutOfRange, "text bitmap too large");
    glyph.pixelMode = bitmap.pixel_mode;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = bitmap.width;
    glyph.rows = bitmap.rows;
    glyph.pitch = uint32_t(pitch);
    // An offset is kept and not a pointer, since resize may move the storage when later glyphs are
    // added.
    glyph.offset = pixels_.size();
    pixels_.resize(pixels_.size() + bytes);
    uint8_t* destination = pixels_.data() + glyph.offset;
    for (uint32_t y = 0; y < bitmap.rows; ++y, destination += pitch) {
        // A negative pitch stores the rows bottom first.
        const uint8_t* source = bitmap.buffer + (bitmap.pitch >= 0 ? y : bitmap.rows - 1 - y) * pitch;
        std::copy(source, source + pitch, destination);
    }
    return true;
}

FreetypeFontFace::TextBox FreetypeFontFace::measureGlyphs() const {
    TextBox box{kBoxStart, kBoxStart, -kBoxStart, -kBoxStart, -kBoxStart, kBoxStart};
    for (const LaidGlyph& glyph : layout_) {
        // Glyph boxes are relative to the pen, so x is added horizontally only. Boxes 0 to 5 at x
        // = 0 and 1 to 6 at x = 7 give 0 to 13. A space has an empty box at its pen position, so a
        // trailing one widens the text to where it starts but not by its advance.
        box.xMin = std::min<int64_t>(box.xMin, glyph.boxXMin + glyph.x);
        box.xMax = std::max<int64_t>(box.xMax, glyph.boxXMax + glyph.x);
        box.yMin = std::min<int64_t>(box.yMin, glyph.boxYMin);
        box.yMax = std::max<int64_t>(box.yMax, glyph.boxYMax);
        box.ascent = std::max<int64_t>(box.ascent, glyph.boxYMax);
        box.descent = std::min<int64_t>(box.descent, glyph.boxYMin);
    }
    // Only the box is zeroed, so that the width and height come out as 0 and not negative; ascent
    // and descent keep their starting values.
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
    checkTextSize(width, height, padX, padY);
    out.create(static_cast<uint32_t>(width + 2 * padX), static_cast<uint32_t>(height + 2 * padY), PixelRGBA);
    out.fillZero();

    const TextSpan* lastApplied = nullptr;
    // Glyphs ahead of the first span, or without spans, are drawn with alpha 0 and stay invisible.
    uint8_t colour[4] = {0, 0, 0, 0};
    for (const LaidGlyph& glyph : layout_) {
        if (!glyph.rendered) continue;
        if (span != nullptr && glyph.character >= span->start && span != lastApplied) {
            for (int i = 0; i < 4; ++i) colour[i] = colourByte(span->colour[i]);
            lastApplied = span;
            if (!span->last) ++span;
        }
        const GlyphImage image{pixels_.data() + glyph.offset, glyph.width, glyph.rows, glyph.pitch};
        // Glyph heights count upwards from the baseline and bitmap rows downwards, so top is
        // subtracted from yMax: with yMax 10, top 7 and padY 2 the image starts at row 5.
        // Subtracting xMin puts the leftmost box edge at padX.
        drawImage(out, image, glyph.pixelMode, glyph.x + glyph.left - box.xMin + padX, box.yMax - glyph.top + padY,
                  colour);
    }
}

void FreetypeFontFace::releaseGlyphs() {
    layout_.clear();
    pixels_.clear();
    // clear keeps the capacity for the next call; swapping with an empty vector is what frees it.
    if (pixels_.capacity() > kKeptImageBytes) std::vector<uint8_t>().swap(pixels_);
}

void FreetypeFontFace::renderText(const uint32_t* codePoints, uint32_t count, const TextSpan* spans,
                                  uint32_t startIndex, float resolution, int32_t padX, int32_t padY,
                                  int32_t* outWidth, int32_t* outHeight, int32_t* outAscent, int32_t* outDescent,
                                  Bitmap& out) {
    // Negative padding becomes 0, and the upper bound keeps 2 * padX and 2 * padY well within 32
    // bits.
    padX = std::clamp<int32_t>(padX, 0, kMaxBitmapSide);
    padY = std::clamp<int32_t>(padY, 0, kMaxBitmapSide);
    // Spans take the resolution cut to whole dots; one out of FreeType's range refuses every size.
    const int64_t dpi = std::isfinite(resolution) && std::fabs(resolution) < 1e9f ? int64_t(resolution) : -1;
    MutexLock lock(freetype().mutex);
    try {
        if (usable()) {
            // Only the reservation is capped; a longer text still grows the vector.
            layout_.reserve(std::min(count, kMaxTextCodePoints));
            const TextSpan* span = spans;
            const TextSpan* lastApplied = nullptr;
            uint32_t previousIndex = 0;
            int64_t penX = 0;
            for (uint32_t i = 0; i < count; ++i) {
                // Characters are numbered from startIndex, so one line of a longer text can use
                // the spans of the whole text.
                const uint32_t character = startIndex + i;
                // A span applies from its start until the next one takes over. With starts 0 and
                // 5, character 0 applies the first and moves the pointer on, and character 5
                // applies the second. The pointer stays on the span marked last, and lastApplied
                // stops that one from being applied again for each later character.
                if (span != nullptr && character >= span->start && span != lastApplied) {
                    // A refused size ends the layout here; the glyphs laid out so far are still
                    // measured and drawn.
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
        // Padding is added only after drawing, because renderGlyphs adds it to the box itself.
        // Ascent and descent are reported without it.
        setOut(outWidth, box.xMax - box.xMin + 2 * padX);
        setOut(outHeight, box.yMax - box.yMin + 2 * padY);
    } catch (const FatalUnwind&) {
        throw;
    } catch (...) {
        log(kModule, LogError, "createTextBitmap failed");
        // Leave a result that agrees with itself: what an empty text gives.
        setOut(outWidth, 2 * padX);
        setOut(outHeight, 2 * padY);
        setOut(outAscent, -kBoxStart);
        setOut(outDescent, kBoxStart);
        try {
            // Even this small bitmap may fail to allocate, in which case out is left cleared and
            // no exception leaves the function.
            makeEmptyBitmap(out);
        } catch (const FatalUnwind&) {
            throw;
        } catch (...) {
            out.clear();
        }
    }
    // Done with the lock still held, because concurrent calls on one face share these buffers.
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
    // A null pointer counts as an empty text, whatever count says.
    if (codePoints == nullptr) count = 0;
    renderText(codePoints, count, spans, startIndex, resolution, padX, padY, outWidth, outHeight, outAscent, nullptr,
               out);
}

void FreetypeFontFace::setSize(float points, float resolution) {
    MutexLock lock(freetype().mutex);
    if (!usable()) return;
    // Rounds to the nearest dot, where renderText cuts: 96.7 gives 97 here and 96 there. The
    // magnitude test keeps the conversion to an integer defined.
    const int64_t dpi = std::isfinite(resolution) && std::fabs(resolution) < 1e9f ? std::llround(resolution) : -1;
    setCharSize(points, dpi);
}

int32_t FreetypeFontFace::advance(uint32_t previous, uint32_t character) {
    MutexLock lock(freetype().mutex);
    if (!usable()) return 0;
    const FT_UInt index = FT_Get_Char_Index(face_, character);
    int64_t result = 0;
    // A previous of 0 means that the character starts a line, so no kerning applies.
    if (previous != 0) {
        const FT_UInt previousIndex = FT_Get_Char_Index(face_, previous);
        FT_Vector kerning;
        if (FT_HAS_KERNING(face_) && index != 0 &&
            FT_Get_Kerning(face_, previousIndex, index, FT_KERNING_DEFAULT, &kerning) == 0)
            result = pixels(kerning.x);
    }
    // Loaded without hinting, while layoutGlyph uses the default flags, so summed advances can
    // differ from the width of the drawn text.
    if (FT_Load_Glyph(face_, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_AUTOHINT) != 0) {
        log("Freetype", LogError, "FT_Load_Glyph error: %d", static_cast<int>(character));
        return static_cast<int32_t>(result);
    }
    return static_cast<int32_t>(result + pixels(face_->glyph->advance.x));
}

int32_t FreetypeFontFace::lineHeight() {
    MutexLock lock(freetype().mutex);
    if (!usable() || face_->size == nullptr) return 0;
    // The height is in 26.6 pixels at the current size and rounds down: 1200, or 18.75 pixels,
    // gives 18.
    return static_cast<int32_t>(pixels(face_->size->metrics.height));
}

bool FreetypeFontFace::hasGlyph(uint32_t codePoint) {
    MutexLock lock(freetype().mutex);
    return usable() && FT_Get_Char_Index(face_, codePoint) != 0;
}

}  // namespace vell
