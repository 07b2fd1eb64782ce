#pragma once
// The font face asset of format "FreetypeFontFace": a TrueType source file (".ttf") opened
// through FreeType.

#include "assets/formats/FontFaceAsset.h"
#include "assets/formats/FreetypeFontFace.h"

namespace vell {

class FreetypeFontFaceAsset : public FontFaceAsset {
public:
    using FontFaceAsset::FontFaceAsset;

    // The hash of "FreetypeFontFace".
    uint32_t formatType() const override;
    // Opens the binary ".ttf" source; false when there is none or FreeType cannot open it.
    bool load() override;

    void createTextBitmap(const uint32_t* text, const TextSpan* spans, uint32_t startIndex, float resolution,
                          int32_t padX, int32_t padY, int32_t* outWidth, int32_t* outHeight, int32_t* outAscent,
                          int32_t* outDescent, Bitmap& out) override;
    void createTextBitmap(const uint32_t* codePoints, uint32_t count, const TextSpan* spans, uint32_t startIndex,
                          float resolution, int32_t padX, int32_t padY, int32_t* outWidth, int32_t* outHeight,
                          int32_t* outAscent, Bitmap& out) override;
    void setSize(float points, float resolution) override;
    int32_t advance(uint32_t previous, uint32_t character) override;
    int32_t lineHeight() override;
    bool hasGlyph(uint32_t codePoint) override;
    bool reload(std::string& failure) override;

    FreetypeFontFace& face() { return face_; }

private:
    FreetypeFontFace face_;
};

}  // namespace vell
