#pragma once
// The text layout: turns a text with inline style markup into an RGBA image and its metrics,
// on one line or wrapped at a width into lines aligned left or centred, with an optional glow.
// The font face does the glyph work; the layout decides what goes on which line and where.
//
// Markup: "((" then commands then ")". "c" and up to four pairs of hex digits (red, green, blue,
// alpha; missing ones 0, 0, 0, 255) then ")" sets the colour; "s" and 1 to 16 decimal digits then
// ")" sets the size in percent of the base size. Anything else is drawn as written.
//
// Every function runs on whichever thread calls it and touches only its arguments and the font
// face, whose operations take turns on the font library's lock.

#include "assets/formats/Bitmap.h"
#include "assets/formats/TextSpan.h"
#include "components/TextLimits.h"

#include <cstdint>

namespace vell {

class FontFaceAsset;

// What the text material sizes and maps its quad with. The image is stored top row first; the
// UV offset (0, 1) and scale (1, -1) flip it when drawn.
struct TextMetrics {
    int32_t width = 0;   // image width in pixels
    int32_t height = 0;  // image height in pixels
    int32_t ascent = 0;  // highest glyph top above the baseline (of the first line when wrapped)
    int32_t descent = 0; // always 0 as laid out here
    float uvOffset[2] = {0.0f, 0.0f};
    float uvScale[2] = {0.0f, 0.0f};
};

enum TextAlignment : int32_t {
    TextAlignLeft = 0,
    TextAlignCenter = 1,
};

// One layout: the text and its settings in, the metrics and image out. It lives in a task's data
// buffer; the text data component fills it on the frame thread and takes the results back there.
struct TextLayoutJob {
    void* component = nullptr;           // the text data component (read only by its completion)
    TextMetrics metrics;                 // out
    FontFaceAsset* fontFace = nullptr;   // the job holds one reference
    int32_t wrapWidth = 0;               // maximum line width in pixels
    bool wrap = false;                   // lay out in wrapped lines
    float fontHeight = 16.0f;            // base size in points
    float dotsPerInch = 72.0f;           // 72 x pixel density
    uint32_t length = 0;                 // code points in text
    uint32_t text[kLayoutTextSize] = {}; // 0-terminated
    int32_t alignment = TextAlignLeft;
    float glowWidth = 0.0f;              // horizontal glow radius in pixels
    float glowHeight = 0.0f;             // vertical glow radius in pixels
    float glowIntensity = 0.0f;
    Bitmap resultImage;                  // out
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t missingGlyphs[kMaxNotedMissingGlyphs] = {};  // out: characters the font has no glyph for
    uint32_t missingGlyphCount = 0;                       // out
    // out: TextCutPicture when the picture was laid out at a lower resolution than asked (then
    // dotsPerInch, the glow radii and wrapWidth are those it was laid out at), and the picture's
    // size in pixels and the resolution asked for.
    uint32_t cut = 0;
    int64_t askedWidth = 0;
    int64_t askedHeight = 0;
    float askedDotsPerInch = 0.0f;
};

// What boundTextJob cut to its bound.
enum TextJobCut : uint32_t {
    TextCutFontHeight = 1,
    TextCutDotsPerInch = 2,
    TextCutGlowWidth = 4,
    TextCutGlowHeight = 8,
    TextCutPicture = 16,  // the picture's pixels: only layoutTextJob cuts them
};
// Takes the job's font height, resolution and glow radii past their bounds (kMaxTextFontHeight,
// kMaxTextDotsPerInch, kMaxTextGlowPoints at the resolution) as the bounds; returns the
// TextJobCut bits of what it cut. layoutTextJob does it first; the text data component does it
// before, to name what it cut.
uint32_t boundTextJob(TextLayoutJob& job);

// The whole layout of a job: markup, lines, glow and metrics. Writes only the job's text (which
// becomes the text without markup), metrics, result image, missing glyphs and cut. A picture of
// more than kMaxTextPicturePixels (kMaxTextGlowPicturePixels with a glow; measured by the glyphs'
// advances and the line height, glow borders included) is laid out at the resolution that makes
// it fit: the job's dotsPerInch, glow radii and wrap width are scaled alike, so the lines break
// where they did and the picture, drawn at the resolution it was laid out at, keeps its size.
void layoutTextJob(TextLayoutJob& job);

// Reads the markup out of text (length code points, at most kMaxLayoutCodePoints): text becomes
// the processed text, 0-terminated, and spans (room for kMaxTextStyleSpans) the style runs, the
// last one marked. Returns the processed length.
uint32_t parseTextMarkup(uint32_t* text, uint32_t length, const float colour[4], float fontHeight, float dotsPerInch,
                         TextSpan* spans);

// Lays count code points out in lines no wider than wrapWidth pixels (a line feed always breaks,
// a line takes at least one code point), renders each and composes them with the borders.
void layoutWrappedText(FontFaceAsset& face, const uint32_t* codePoints, uint32_t count, const TextSpan* spans,
                       float dotsPerInch, int32_t wrapWidth, int32_t alignment, int32_t borderX, int32_t borderY,
                       TextMetrics& metrics, Bitmap& image);
// Renders count code points as one line with the borders; width and height include them.
void renderCodePoints(FontFaceAsset& face, const uint32_t* codePoints, uint32_t count, const TextSpan* spans,
                      float dotsPerInch, int32_t borderX, int32_t borderY, TextMetrics& metrics, Bitmap& image);
// The UV offset (0, 1) and scale (1, -1).
void finishTextMetrics(TextMetrics& metrics);
// The advances of count code points summed (kerning restarts at every span) and the line height
// at the last span's size.
void measureText(FontFaceAsset& face, const uint32_t* codePoints, uint32_t count, const TextSpan* spans,
                 float dotsPerInch, int32_t& width, int32_t& lineHeight);
// renderCodePoints of a UTF-8 text, decoded as decodeUtf8CodePoints does (at most kMaxLayoutCodePoints).
void renderUtf8Text(FontFaceAsset& face, const char* text, const TextSpan* spans, float dotsPerInch, int32_t borderX,
                    int32_t borderY, TextMetrics& metrics, Bitmap& image);

// Decodes length bytes of UTF-8 into at most capacity code points; each invalid sequence becomes
// one U+FFFD, ASCII stays as it is. Returns the number written (no terminating 0 is added).
uint32_t decodeUtf8CodePoints(const char* text, uint32_t length, uint32_t* out, uint32_t capacity);

}  // namespace vell
