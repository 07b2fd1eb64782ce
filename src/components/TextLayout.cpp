#include "components/TextLayout.h"

#include "assets/formats/FontFaceAsset.h"
#include "assets/formats/FormatLimits.h"
#include "core/Log.h"

#include <utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vell {

namespace {

const char* const kModule = "TextLayout";

// Side of the image of a text with nothing to show.
constexpr uint32_t kEmptyImageSide = 4;
constexpr uint32_t kNoBlank = UINT32_MAX;
constexpr uint32_t kReplacementCharacter = 0xFFFD;

void makeEmptyImage(Bitmap& image, TextMetrics& metrics) {
    image.create(kEmptyImageSide, kEmptyImageSide, PixelRGBA);
    image.fillZero();
    metrics.width = static_cast<int32_t>(kEmptyImageSide);
    metrics.height = static_cast<int32_t>(kEmptyImageSide);
}

bool isBlank(uint32_t c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// The value of a hexadecimal digit; only 0-9 and A-F count, anything else is 0.
uint32_t hexValue(uint32_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// A span's size in points with its em kept within kMaxTextEmPixels at the resolution; sizes that
// are not positive numbers become 0.
float clampSpanSize(float points, float dotsPerInch) {
    if (!(points > 0.0f)) return 0.0f;
    if (dotsPerInch > 0.0f && std::isfinite(dotsPerInch))
        points = std::min(points, kMaxTextEmPixels * 72.0f / dotsPerInch);
    return std::min(points, kMaxTextEmPixels);
}

// R of the glow: a non-negative radius taken up to the next whole pixel, bounded by the largest
// bitmap side (a border that large makes the image too large anyway).
int32_t glowRadius(float radius) {
    if (!(radius > 0.0f)) return 0;
    return static_cast<int32_t>(std::ceil(std::min(radius, float(kMaxBitmapSide))));
}

// The markup scanner over one text: state of the current style and the spans recorded so far.
class MarkupReader {
public:
    MarkupReader(const uint32_t* text, uint32_t length, const float colour[4], float fontHeight, float dotsPerInch)
        : text_(text), length_(length), fontHeight_(fontHeight), dotsPerInch_(dotsPerInch), size_(fontHeight) {
        std::memcpy(colour_, colour, sizeof(colour_));
    }

    // Reads a markup whose "((" starts at position; true (position after its ")") when it is
    // valid. Commands read before it turned out invalid keep their effect.
    bool read(uint32_t& position) {
        uint32_t p = position + 2;
        for (;;) {
            if (p >= length_) return false;
            const uint32_t c = text_[p++];
            if (c == ')') {
                pending_ = true;
                position = p;
                return true;
            }
            if (c == 'c') {
                if (!readColour(p)) return false;
            } else if (c == 's') {
                if (!readSize(p)) return false;
            } else {
                return false;
            }
        }
    }

    bool pending() const { return pending_; }
    void clearPending() { pending_ = false; }
    const float* colour() const { return colour_; }
    float size() const { return clampSpanSize(size_, dotsPerInch_); }

private:
    bool readColour(uint32_t& p) {
        uint32_t components[4] = {0, 0, 0, 255};
        uint32_t pairs = 0;
        for (;;) {
            if (p >= length_) return false;
            if (text_[p] == ')') {
                ++p;
                break;
            }
            if (pairs == 4 || p + 1 >= length_) return false;
            components[pairs++] = hexValue(text_[p]) * 16 + hexValue(text_[p + 1]);
            p += 2;
        }
        for (int i = 0; i < 4; ++i) colour_[i] = float(components[i]) / 255.0f;
        return true;
    }

    bool readSize(uint32_t& p) {
        uint64_t value = 0;
        uint32_t digits = 0;
        while (digits < 16) {
            if (p >= length_) return false;
            const uint32_t c = text_[p];
            if (c >= '0' && c <= '9') {
                // 16 digits fit; the percentage saturates at its bound all the same.
                value = std::min<uint64_t>(value * 10 + (c - '0'), kMaxTextSizePercent);
                ++digits;
                ++p;
                continue;
            }
            if (c != ')' || digits == 0) return false;
            ++p;
            break;
        }
        // A sixteenth digit ends the command without its ")".
        size_ = float(value) * fontHeight_ / 100.0f;
        return true;
    }

    const uint32_t* text_;
    uint32_t length_;
    float fontHeight_;
    float dotsPerInch_;
    float colour_[4];
    float size_;
    bool pending_ = false;
};

// The last span whose start is at most index.
const TextSpan* spanAt(const TextSpan* spans, uint32_t index) {
    const TextSpan* found = spans;
    for (const TextSpan* span = spans; span->start <= index; ++span) {
        found = span;
        if (span->last) break;
    }
    return found;
}

}  // namespace

uint32_t parseTextMarkup(uint32_t* text, uint32_t length, const float colour[4], float fontHeight, float dotsPerInch,
                         TextSpan* spans) {
    length = std::min(length, kMaxLayoutCodePoints);
    MarkupReader reader(text, length, colour, fontHeight, dotsPerInch);
    spans[0] = TextSpan{{colour[0], colour[1], colour[2], colour[3]}, reader.size(), 0, true};
    uint32_t spanCount = 1;
    uint32_t out = 0;
    uint32_t position = 0;
    while (position < length) {
        if (text[position] == '(' && position + 1 < length && text[position + 1] == '(' && reader.read(position))
            continue;
        if (reader.pending()) {
            reader.clearPending();
            const float* c = reader.colour();
            const TextSpan span{{c[0], c[1], c[2], c[3]}, reader.size(), out, false};
            if (out == 0) {
                spans[0] = span;
            } else if (spanCount < kMaxTextStyleSpans) {
                spans[spanCount++] = span;
            }
        }
        // The output never overtakes the scan, so the text is rewritten in place.
        text[out++] = text[position++];
    }
    text[out] = 0;
    for (uint32_t i = 0; i < spanCount; ++i) spans[i].last = i + 1 == spanCount;
    return out;
}

void renderCodePoints(FontFaceAsset& face, const uint32_t* codePoints, uint32_t count, const TextSpan* spans,
                      float dotsPerInch, int32_t borderX, int32_t borderY, TextMetrics& metrics, Bitmap& image) {
    face.createTextBitmap(codePoints, count, spans, 0, dotsPerInch, borderX, borderY, &metrics.width, &metrics.height,
                          &metrics.ascent, image);
    metrics.descent = 0;
}

namespace {

// A line of a wrapped text: its code points [start, end), where the next one starts and its width
// by the glyphs' advances.
struct TextLine {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t next = 0;
    int64_t width = 0;
};

// Breaks count code points into lines no wider than wrapWidth pixels (a line feed always breaks, a
// line takes at least one code point) at the spans' sizes, at most kMaxTextLines of them. Returns
// the lines made; finished is false when text was left over. The face is left at the last size set.
uint32_t breakLines(FontFaceAsset& face, const uint32_t* codePoints, uint32_t count, const TextSpan* spans,
                    float dotsPerInch, int32_t wrapWidth, TextLine* lines, bool& finished) {
    uint32_t lineCount = 0;
    finished = false;
    // One span cursor for the whole text: it never moves back, also when a break returns to an
    // earlier blank.
    const TextSpan* cursor = spans;
    bool cursorDone = false;
    uint32_t start = 0;
    while (lineCount < kMaxTextLines) {
        int64_t width = 0;
        int64_t blankWidth = 0;  // of the line up to its last blank
        uint32_t previous = 0;
        uint32_t lastBlank = kNoBlank;
        TextLine& line = lines[lineCount];
        line = TextLine{start, count, count, 0};
        bool last = false;
        for (uint32_t i = start;; ++i) {
            if (i == count) {
                last = true;
                line.width = width;
                break;
            }
            if (!cursorDone && i >= cursor->start) {
                face.setSize(cursor->size, dotsPerInch);
                previous = 0;
                if (cursor->last)
                    cursorDone = true;
                else
                    ++cursor;
            }
            const uint32_t c = codePoints[i];
            if (isBlank(c) && i > start) {
                lastBlank = i;
                blankWidth = width;
            }
            if (c == '\n') {
                line.end = i;
                line.next = i + 1;
                line.width = width;
                break;
            }
            const int64_t before = width;
            width += face.advance(previous, c);
            if (width < wrapWidth) {
                previous = c;
                continue;
            }
            // The next line starts at the break: its blank is drawn at the start of that line.
            // A line always takes its first code point, however wide, so that the layout advances.
            if (lastBlank != kNoBlank) {
                line.end = lastBlank;
                line.width = blankWidth;
            } else if (i > start) {
                line.end = i;
                line.width = before;
            } else {
                line.end = start + 1;
                line.width = width;
            }
            line.next = line.end;
            last = line.next == count;
            break;
        }
        ++lineCount;
        if (last) {
            finished = true;
            break;
        }
        start = line.next;
    }
    return lineCount;
}

}  // namespace

namespace {

// Renders the lines breakLines made and composes them with the borders into the image.
void composeLines(FontFaceAsset& face, const uint32_t* codePoints, const TextSpan* spans, float dotsPerInch,
                  const TextLine* breaks, uint32_t lineCount, bool finished, int32_t alignment, int32_t borderX,
                  int32_t borderY, TextMetrics& metrics, Bitmap& image) {
    if (!finished) log(kModule, LogWarning, "Text has more than %u lines; the rest is dropped", kMaxTextLines);
    Bitmap lines[kMaxTextLines];
    int32_t widths[kMaxTextLines] = {};
    for (uint32_t k = 0; k < lineCount; ++k) {
        const TextLine& line = breaks[k];
        int32_t ascent = 0;
        face.createTextBitmap(codePoints + line.start, line.end - line.start, spanAt(spans, line.start), line.start,
                              dotsPerInch, 0, 0, &widths[k], nullptr, &ascent, lines[k]);
        if (k == 0) metrics.ascent = ascent;
    }
    // At the size the last line left the face at.
    const int64_t lineHeight = face.lineHeight();

    int64_t maxWidth = 0;
    for (uint32_t k = 0; k < lineCount; ++k) maxWidth = std::max<int64_t>(maxWidth, widths[k]);
    const int64_t width = maxWidth + 2 * int64_t(borderX);
    const int64_t height = int64_t(lineCount) * lineHeight + 2 * int64_t(borderY);
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
        uint64_t(width) * uint64_t(height) * 4 > kMaxBitmapBytes) {
        log(kModule, LogWarning, "Text image of %lld x %lld pixels is too large; it is left empty",
            static_cast<long long>(width), static_cast<long long>(height));
        makeEmptyImage(image, metrics);
        return;
    }
    image.create(uint32_t(width), uint32_t(height), PixelRGBA);
    image.fillZero();
    for (uint32_t k = 0; k < lineCount; ++k) {
        int64_t x = borderX;
        if (alignment == TextAlignCenter) x += (maxWidth - widths[k]) / 2;
        const int64_t y = borderY + int64_t(k) * lineHeight;
        addBitmap(image, lines[k], int32_t(x), int32_t(y), false, false);
        lines[k].clear();
    }
    metrics.width = int32_t(width);
    metrics.height = int32_t(height);
}

}  // namespace

void layoutWrappedText(FontFaceAsset& face, const uint32_t* codePoints, uint32_t count, const TextSpan* spans,
                       float dotsPerInch, int32_t wrapWidth, int32_t alignment, int32_t borderX, int32_t borderY,
                       TextMetrics& metrics, Bitmap& image) {
    metrics.descent = 0;
    if (codePoints == nullptr || count == 0) {
        metrics.ascent = 0;
        makeEmptyImage(image, metrics);
        return;
    }
    TextLine breaks[kMaxTextLines];
    bool finished = false;
    const uint32_t lineCount = breakLines(face, codePoints, count, spans, dotsPerInch, wrapWidth, breaks, finished);
    composeLines(face, codePoints, spans, dotsPerInch, breaks, lineCount, finished, alignment, borderX, borderY,
                 metrics, image);
}

void finishTextMetrics(TextMetrics& metrics) {
    metrics.uvOffset[0] = 0.0f;
    metrics.uvOffset[1] = 1.0f;
    metrics.uvScale[0] = 1.0f;
    metrics.uvScale[1] = -1.0f;
}

void measureText(FontFaceAsset& face, const uint32_t* codePoints, uint32_t count, const TextSpan* spans,
                 float dotsPerInch, int32_t& width, int32_t& lineHeight) {
    int64_t sum = 0;
    uint32_t previous = 0;
    const TextSpan* cursor = spans;
    bool cursorDone = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!cursorDone && i >= cursor->start) {
            face.setSize(cursor->size, dotsPerInch);
            previous = 0;
            if (cursor->last)
                cursorDone = true;
            else
                ++cursor;
        }
        sum += face.advance(previous, codePoints[i]);
        previous = codePoints[i];
    }
    width = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
    lineHeight = face.lineHeight();
}

uint32_t decodeUtf8CodePoints(const char* text, uint32_t length, uint32_t* out, uint32_t capacity) {
    if (text == nullptr) return 0;
    const char* it = text;
    const char* const end = text + length;
    uint32_t count = 0;
    while (it != end && count < capacity) {
        uint32_t codePoint = 0;
        switch (utf8::internal::validate_next(it, end, codePoint)) {
        case utf8::internal::UTF8_OK:
            out[count++] = codePoint;
            break;
        case utf8::internal::NOT_ENOUGH_ROOM:
            out[count++] = kReplacementCharacter;
            it = end;
            break;
        case utf8::internal::INVALID_LEAD:
            out[count++] = kReplacementCharacter;
            ++it;
            break;
        default:
            // One replacement for the whole broken sequence.
            out[count++] = kReplacementCharacter;
            ++it;
            while (it != end && utf8::internal::is_trail(*it)) ++it;
            break;
        }
    }
    return count;
}

void renderUtf8Text(FontFaceAsset& face, const char* text, const TextSpan* spans, float dotsPerInch, int32_t borderX,
                    int32_t borderY, TextMetrics& metrics, Bitmap& image) {
    uint32_t codePoints[kLayoutTextSize];
    const uint32_t length = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
    const uint32_t count = decodeUtf8CodePoints(text, length, codePoints, kMaxLayoutCodePoints);
    codePoints[count] = 0;
    renderCodePoints(face, codePoints, count, spans, dotsPerInch, borderX, borderY, metrics, image);
}

namespace {

// The job's distinct characters (line breaks and other control characters aside) that its font
// has no glyph for, the first few.
void noteMissingGlyphs(TextLayoutJob& job) {
    for (uint32_t i = 0; i < job.length && job.missingGlyphCount < kMaxNotedMissingGlyphs; ++i) {
        const uint32_t c = job.text[i];
        if (c < 0x20 || c == 0x7F) continue;
        const uint32_t* first = job.missingGlyphs;
        const uint32_t* end = first + job.missingGlyphCount;
        if (std::find(first, end, c) != end || job.fontFace->hasGlyph(c)) continue;
        job.missingGlyphs[job.missingGlyphCount++] = c;
    }
}

// The job's picture as laid out now: its size in pixels, glow borders included, by the glyphs'
// advances and the line height (the glyphs' own boxes differ from them by a few pixels), and for
// a wrapped text its lines, which the layout then takes as they are.
struct PictureMeasure {
    int64_t width = 0;
    int64_t height = 0;
    TextLine lines[kMaxTextLines];
    uint32_t lineCount = 0;
    bool finished = false;
};

void measurePicture(TextLayoutJob& job, const TextSpan* spans, bool glow, PictureMeasure& measure) {
    FontFaceAsset& face = *job.fontFace;
    int64_t textWidth = 0;
    int64_t textHeight = 0;
    measure.lineCount = 0;
    if (job.length == 0) {
        textWidth = textHeight = kEmptyImageSide;
    } else if (job.wrap) {
        measure.lineCount = breakLines(face, job.text, job.length, spans, job.dotsPerInch, job.wrapWidth,
                                       measure.lines, measure.finished);
        for (uint32_t k = 0; k < measure.lineCount; ++k) textWidth = std::max(textWidth, measure.lines[k].width);
        textHeight = int64_t(measure.lineCount) * face.lineHeight();
    } else {
        int32_t lineWidth = 0;
        int32_t lineHeight = 0;
        measureText(face, job.text, job.length, spans, job.dotsPerInch, lineWidth, lineHeight);
        textWidth = lineWidth;
        textHeight = lineHeight;
    }
    measure.width = std::max<int64_t>(textWidth, 0) + 2 * (glow ? glowRadius(job.glowWidth) + 1 : 1);
    measure.height = std::max<int64_t>(textHeight, 0) + 2 * (glow ? glowRadius(job.glowHeight) + 1 : 1);
}

// Lays a picture of more than its bound (kMaxTextPicturePixels, kMaxTextGlowPicturePixels with a
// glow) out at the resolution that makes it fit: the resolution, the glow radii and the wrap width
// are scaled alike (and measured again, as advances and line heights round to whole pixels). The
// measure is left that of the resolution taken.
void boundPicture(TextLayoutJob& job, const TextSpan* spans, bool glow, PictureMeasure& measure) {
    const uint64_t bound = glow ? kMaxTextGlowPicturePixels : kMaxTextPicturePixels;
    measurePicture(job, spans, glow, measure);
    const auto pixels = [&measure] { return uint64_t(measure.width) * uint64_t(measure.height); };
    if (pixels() <= bound) return;
    job.cut |= TextCutPicture;
    job.askedWidth = measure.width;
    job.askedHeight = measure.height;
    job.askedDotsPerInch = job.dotsPerInch;
    for (uint32_t attempt = 0; attempt < 4 && pixels() > bound; ++attempt) {
        const double scale = std::sqrt(double(bound) / double(pixels())) * 0.99;
        job.dotsPerInch = float(job.dotsPerInch * scale);
        job.glowWidth = float(job.glowWidth * scale);
        job.glowHeight = float(job.glowHeight * scale);
        job.wrapWidth = std::max(1, int32_t(double(job.wrapWidth) * scale));
        measurePicture(job, spans, glow, measure);
    }
}

}  // namespace

uint32_t boundTextJob(TextLayoutJob& job) {
    uint32_t cut = 0;
    if (job.fontHeight > kMaxTextFontHeight) {
        job.fontHeight = kMaxTextFontHeight;
        cut |= TextCutFontHeight;
    }
    if (job.dotsPerInch > kMaxTextDotsPerInch) {
        // The glow's pixels are at the resolution: they shrink with it.
        const float scale = kMaxTextDotsPerInch / job.dotsPerInch;
        job.glowWidth *= scale;
        job.glowHeight *= scale;
        job.dotsPerInch = kMaxTextDotsPerInch;
        cut |= TextCutDotsPerInch;
    }
    // A resolution that is no positive number lays out nothing, whatever the glow.
    const float glowPixels =
        job.dotsPerInch > 0.0f ? kMaxTextGlowPoints * job.dotsPerInch / 72.0f : kMaxTextGlowPoints;
    if (job.glowWidth > glowPixels) {
        job.glowWidth = glowPixels;
        cut |= TextCutGlowWidth;
    }
    if (job.glowHeight > glowPixels) {
        job.glowHeight = glowPixels;
        cut |= TextCutGlowHeight;
    }
    return cut;
}

void layoutTextJob(TextLayoutJob& job) {
    boundTextJob(job);
    TextSpan spans[kMaxTextStyleSpans];
    job.length = parseTextMarkup(job.text, job.length, job.colour, job.fontHeight, job.dotsPerInch, spans);
    job.metrics = TextMetrics{};

    const bool glow = job.glowWidth > 0.0f || job.glowHeight > 0.0f;
    job.missingGlyphCount = 0;
    job.cut = 0;
    PictureMeasure measure;
    if (job.fontFace != nullptr) {
        noteMissingGlyphs(job);
        boundPicture(job, spans, glow, measure);
    }
    const int32_t radiusX = glowRadius(job.glowWidth);
    const int32_t radiusY = glowRadius(job.glowHeight);
    const int32_t borderX = glow ? radiusX + 1 : 1;
    const int32_t borderY = glow ? radiusY + 1 : 1;

    if (job.fontFace == nullptr) {
        makeEmptyImage(job.resultImage, job.metrics);
    } else if (job.wrap && job.length != 0) {
        // The lines the measure broke, at the resolution taken.
        composeLines(*job.fontFace, job.text, spans, job.dotsPerInch, measure.lines, measure.lineCount,
                     measure.finished, job.alignment, borderX, borderY, job.metrics, job.resultImage);
    } else if (job.wrap) {
        layoutWrappedText(*job.fontFace, job.text, job.length, spans, job.dotsPerInch, job.wrapWidth, job.alignment,
                          borderX, borderY, job.metrics, job.resultImage);
    } else {
        renderCodePoints(*job.fontFace, job.text, job.length, spans, job.dotsPerInch, borderX, borderY, job.metrics,
                         job.resultImage);
    }
    if (!job.resultImage.hasPixels()) makeEmptyImage(job.resultImage, job.metrics);
    // The metrics describe the image made, also when that is the small empty one.
    job.metrics.width = static_cast<int32_t>(job.resultImage.width());
    job.metrics.height = static_cast<int32_t>(job.resultImage.height());

    if (glow) {
        const Bitmap& text = job.resultImage;
        Bitmap blurred;
        blurred.createLike(text);
        blurBitmapHorizontal(blurred, text, uint32_t(radiusX), job.glowIntensity);
        Bitmap result;
        result.createLike(text);
        blurBitmapVertical(result, blurred, uint32_t(radiusY), job.glowIntensity);
        blendBitmap(result, text);
        job.resultImage = std::move(result);
    }
    finishTextMetrics(job.metrics);
}

}  // namespace vell
