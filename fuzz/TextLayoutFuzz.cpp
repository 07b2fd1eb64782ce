// Lays out arbitrary texts with arbitrary settings in DejaVu Sans: markup, wrapping, alignment,
// glow, sizes and resolutions from the bytes. Every layout must end with an image of the size
// its metrics give, within the bitmap bounds.

#include "FuzzSupport.h"

#include "assets/formats/FormatLimits.h"
#include "assets/formats/FreetypeFontFaceAsset.h"
#include "components/TextLayout.h"
#include "core/FileStream.h"
#include "core/Platform.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

using namespace vell;

namespace {

const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr size_t kSettingsBytes = 8;

// Loads the font on the first call and returns the same asset afterwards, so later inputs pay
// nothing for it.
FontFaceAsset* face() {
    static FontFaceAsset* font = [] {
        auto* asset = new FreetypeFontFaceAsset(nullptr, HashId("sans"));
        // This reference is never given back, which keeps the face for the whole run.
        asset->retain();
        auto data = readFileData(kFontPath);
        // Null data is tested before the move. A missing font ends the run, since otherwise
        // nothing would be laid out.
        if (data == nullptr || !asset->face().load(std::make_unique<FileStream>(std::move(data)))) {
            std::fprintf(stderr, "%s is needed (fonts-dejavu-core)\n", kFontPath);
            std::abort();
        }
        return asset;
    }();
    return font;
}

// Bytes up to 251 give half steps, 24 becoming 12.0; the top four give the extremes.
float pointsOf(uint8_t b) {
    switch (b) {
    case 255: return 1e30f;
    case 254: return std::numeric_limits<float>::quiet_NaN();
    case 253: return -5.0f;
    case 252: return 0.0f;
    default: return float(b) * 0.5f;
    }
}

float dotsPerInchOf(uint8_t b) {
    const float choices[] = {72.0f, 144.0f, 36.0f, 1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 1e6f, 216.0f};
    // The remainder must match the eight choices: 5 and 13 both give NaN.
    return choices[b % 8];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The comma expression installs the handler once, before the first layout.
    static const bool handler = (fuzz::installFatalHandler(), true);
    (void)handler;
    // The settings read bytes 0 to 7; exactly eight bytes give an empty text.
    if (size < kSettingsBytes) return 0;
    auto job = std::make_unique<TextLayoutJob>();
    job->fontFace = face();
    job->wrap = (data[0] & 1) != 0;
    job->alignment = (data[0] & 2) != 0 ? TextAlignCenter : TextAlignLeft;
    int16_t wrapWidth;
    // Copied because data + 1 need not be aligned for int16_t. Negative widths are let through.
    std::memcpy(&wrapWidth, data + 1, 2);
    job->wrapWidth = job->wrap ? wrapWidth : 0;
    job->fontHeight = pointsOf(data[3]);
    job->dotsPerInch = dotsPerInchOf(data[4]);
    // Without this bit the glow fields keep their defaults, and bit 8 has no effect.
    if ((data[0] & 4) != 0) {
        job->glowWidth = (data[0] & 8) != 0 ? 1e9f : float(data[5]) / 8.0f;
        job->glowHeight = float(data[6]) / 8.0f;
        job->glowIntensity = float(data[7]) / 32.0f;
    }
    const char* text = reinterpret_cast<const char*>(data + kSettingsBytes);
    const uint32_t length = static_cast<uint32_t>(size - kSettingsBytes);
    job->length = decodeUtf8CodePoints(text, length, job->text, kMaxLayoutCodePoints);
    job->text[job->length] = 0;
    // Markup may shorten the text during layout, so the length is kept for the check at the end.
    const uint32_t before = job->length;

    // No fatal path is allowed: the handler ends the run on any.
    layoutTextJob(*job);

    const Bitmap& image = job->resultImage;
    if (!image.hasPixels() || image.format() != PixelRGBA) std::abort();
    // Widened to 64 bits so that a metric of -1 cannot equal an unsigned 4294967295.
    if (int64_t(image.width()) != job->metrics.width || int64_t(image.height()) != job->metrics.height) {
        std::fprintf(stderr, "image %ux%u, metrics %dx%d\n", image.width(), image.height(), job->metrics.width,
                     job->metrics.height);
        std::abort();
    }
    if (image.width() > kMaxBitmapSide || image.height() > kMaxBitmapSide) std::abort();
    if (job->length > before || job->text[job->length] != 0) std::abort();
    return 0;
}
