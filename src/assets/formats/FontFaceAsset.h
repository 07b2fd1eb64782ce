#pragma once
// The asset of type "FontFace": turns a run of code points into an RGBA bitmap and answers the
// measurements a text layout needs. The text components split a text into lines with advance and
// lineHeight, render each line with createTextBitmap and compose the lines.

#include "assets/Asset.h"

#include <cstdint>
#include <string>

namespace vell {

class Bitmap;
struct TextSpan;

class FontFaceAsset : public Asset {
public:
    using Asset::Asset;

    // The hash of "FontFace".
    uint32_t assetType() const override;

    // See FreetypeFontFace for the meaning of the arguments and results.
    virtual void createTextBitmap(const uint32_t* text, const TextSpan* spans, uint32_t startIndex, float resolution,
                                  int32_t padX, int32_t padY, int32_t* outWidth, int32_t* outHeight,
                                  int32_t* outAscent, int32_t* outDescent, Bitmap& out) = 0;
    virtual void createTextBitmap(const uint32_t* codePoints, uint32_t count, const TextSpan* spans,
                                  uint32_t startIndex, float resolution, int32_t padX, int32_t padY,
                                  int32_t* outWidth, int32_t* outHeight, int32_t* outAscent, Bitmap& out) = 0;
    virtual void setSize(float points, float resolution) = 0;
    virtual int32_t advance(uint32_t previous, uint32_t character) = 0;
    virtual int32_t lineHeight() = 0;
    virtual bool hasGlyph(uint32_t codePoint) = 0;

    // Reads the font's file again (it was saved while the game runs), in place: every user keeps
    // this asset and lays out with the new face from its next layout. False, with why in failure
    // (empty when the reader named it), when the file does not open as a font: the face in use
    // stays. Frame thread, while no layout runs.
    virtual bool reload(std::string& failure) = 0;
};

}  // namespace vell
