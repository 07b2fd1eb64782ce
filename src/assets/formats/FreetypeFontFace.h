#pragma once
// A TrueType (or CFF) face opened from a font file's bytes through FreeType. It renders a run of
// code points into an RGBA bitmap and answers the measurements a text layout needs. The font
// face asset wraps one.
//
// Every FreeType call of every face runs under one process-wide lock, so faces may be used from
// any thread; calls of different faces take turns. The character size belongs to the face and
// persists between calls.

#include <cstdint>
#include <memory>
#include <vector>

struct FT_FaceRec_;

namespace vell {

class Bitmap;
class DataStream;
struct TextSpan;

class FreetypeFontFace {
public:
    FreetypeFontFace();
    ~FreetypeFontFace();
    FreetypeFontFace(const FreetypeFontFace&) = delete;
    FreetypeFontFace& operator=(const FreetypeFontFace&) = delete;

    // Opens face 0 of the font file, whose bytes the face reads in place and so keeps. False
    // (after "Freetype error") when there is no stream or FreeType cannot open it.
    bool load(std::unique_ptr<DataStream> file);
    // Why the last load failed: FreeType's error code (-1: no library); 0 after a good load.
    int32_t loadError() const { return loadError_; }
    bool isLoaded() const { return face_ != nullptr; }
    // Trades the opened files with another face (a font saved while the game runs takes the
    // place of the one in use), under the FreeType lock. The character sizes go with their faces.
    void swap(FreetypeFontFace& other);

    // Renders text (code points up to a 0) into out as RGBA, its first row in memory the top
    // row of the text box widened by padX / padY pixels on each side; the baseline lies
    // padY + ascent rows below the top. startIndex is the number of the first character within
    // the whole text, so that one span array can serve a text rendered line by line: spans must
    // begin with the one that applies at startIndex. resolution is in dots per inch (a 72-point
    // span makes the em that many pixels). Width and height come out padded; ascent and descent
    // are the highest glyph top and lowest glyph bottom relative to the baseline (-32000 and
    // 32000 when no glyph was laid out). A text with an empty box gives a 4 x 4 bitmap of zeros.
    // Any out pointer may be null.
    void createTextBitmap(const uint32_t* text, const TextSpan* spans, uint32_t startIndex, float resolution,
                          int32_t padX, int32_t padY, int32_t* outWidth, int32_t* outHeight, int32_t* outAscent,
                          int32_t* outDescent, Bitmap& out);
    // The same over count code points, without the descent.
    void createTextBitmap(const uint32_t* codePoints, uint32_t count, const TextSpan* spans, uint32_t startIndex,
                          float resolution, int32_t padX, int32_t padY, int32_t* outWidth, int32_t* outHeight,
                          int32_t* outAscent, Bitmap& out);

    // Sets the character size in points at a resolution in dots per inch.
    void setSize(float points, float resolution);
    // Pixels the pen moves for character after previous (0: none), kerning included; unhinted.
    int32_t advance(uint32_t previous, uint32_t character);
    // The line height of the current size in pixels.
    int32_t lineHeight();
    // Whether the font has a glyph of its own for the code point (else its missing-glyph mark is drawn).
    bool hasGlyph(uint32_t codePoint);

private:
    // One laid-out glyph: its pen position, control box and rendered image. The image's rows lie
    // top first in pixels_ from offset on.
    struct LaidGlyph {
        int64_t x;           // pen position in whole pixels; y is always 0
        uint32_t character;  // character number within the whole text
        int32_t boxXMin, boxYMin, boxXMax, boxYMax;  // control box in whole pixels, relative to the pen
        bool rendered;       // false when FreeType could not render it: measured, not drawn
        uint8_t pixelMode;
        int32_t left, top;   // image's top-left pixel relative to the pen
        uint32_t width, rows, pitch;
        size_t offset;
    };
    struct TextBox {
        int64_t xMin, yMin, xMax, yMax;
        int64_t ascent, descent;
    };

    void renderText(const uint32_t* codePoints, uint32_t count, const TextSpan* spans, uint32_t startIndex,
                    float resolution, int32_t padX, int32_t padY, int32_t* outWidth, int32_t* outHeight,
                    int32_t* outAscent, int32_t* outDescent, Bitmap& out);
    // A face that loaded and whose library still lives (it goes at the process's exit). Called
    // with the FreeType lock held.
    bool usable() const;
    // Character height in points at an integral resolution; false when FreeType (or the range of
    // its 26.6 sizes) refuses it.
    bool setCharSize(float points, int64_t resolution);
    void layoutGlyph(uint32_t codePoint, uint32_t character, uint32_t& previousIndex, int64_t& penX);
    TextBox measureGlyphs() const;
    void renderGlyphs(const TextBox& box, const TextSpan* spans, int32_t padX, int32_t padY, Bitmap& out) const;
    void releaseGlyphs();
    // Renders the loaded glyph into the layout's images; false when FreeType cannot.
    bool keepGlyphImage(LaidGlyph& glyph);

    std::unique_ptr<DataStream> file_;
    FT_FaceRec_* face_ = nullptr;
    int32_t loadError_ = 0;  // FreeType's error from the last load; 0 after a good one
    // The glyphs of the call in progress and their images, kept to reuse the storage; guarded by
    // the FreeType lock.
    std::vector<LaidGlyph> layout_;
    std::vector<uint8_t> pixels_;
};

}  // namespace vell
