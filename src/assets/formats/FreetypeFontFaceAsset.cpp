/*
 * Opens the asset's ".ttf" source, hands the stream to one FreetypeFontFace and forwards the text
 * calls to it unchanged. Loading fills that face; a reload loads a second asset for the same key
 * and trades faces with it, so pointers to this asset stay valid and draw with the new font. The
 * size given to setSize stays in the face and governs later advance and lineHeight calls.
 */
#include "assets/formats/FreetypeFontFaceAsset.h"

#include "assets/AssetStorage.h"
#include "assets/Collective.h"
#include "core/FileStream.h"
#include "core/HashId.h"

#include <string>

namespace vell {

namespace {

// The type id is also what reload asks the storage for; the format id only answers formatType.
const NamedId kFontFaceType("FontFace");
const NamedId kFreetypeFontFaceFormat("FreetypeFontFace");

}  // namespace

uint32_t FontFaceAsset::assetType() const {
    return kFontFaceType;
}

uint32_t FreetypeFontFaceAsset::formatType() const {
    return kFreetypeFontFaceFormat;
}

bool FreetypeFontFaceAsset::load() {
    std::unique_ptr<FileStream> stream = openStream(AssetFileBinary, ".ttf");
    if (stream == nullptr) return false;
    // The face takes the stream over, since it goes on reading the font's bytes from it after this
    // call.
    if (face_.load(std::move(stream))) return true;
    return failLoad("FreeType cannot open the face (error " + std::to_string(face_.loadError()) + ")");
}

// On either failure the present face stays in use. After a success the size set earlier has left
// with the old face, so setSize must come before the next measurement.
bool FreetypeFontFaceAsset::reload(std::string& failure) {
    Asset* made = collective()->storage()->createUnstored(kFontFaceType, key(), failure);
    if (made == nullptr) return false;
    // The storage is asked for a font face of any format, so the result may be of another class,
    // with no FreeType face to trade. It is still released here.
    auto* fresh = dynamic_cast<FreetypeFontFaceAsset*>(made);
    if (fresh == nullptr) {
        failure = "it is not a TrueType font";
        made->release();
        return false;
    }
    // The fresh asset leaves with the old face.
    face_.swap(fresh->face_);
    made->release();
    return true;
}

void FreetypeFontFaceAsset::createTextBitmap(const uint32_t* text, const TextSpan* spans, uint32_t startIndex,
                                             float resolution, int32_t padX, int32_t padY, int32_t* outWidth,
                                             int32_t* outHeight, int32_t* outAscent, int32_t* outDescent,
                                             Bitmap& out) {
    face_.createTextBitmap(text, spans, startIndex, resolution, padX, padY, outWidth, outHeight, outAscent,
                           outDescent, out);
}

void FreetypeFontFaceAsset::createTextBitmap(const uint32_t* codePoints, uint32_t count, const TextSpan* spans,
                                             uint32_t startIndex, float resolution, int32_t padX, int32_t padY,
                                             int32_t* outWidth, int32_t* outHeight, int32_t* outAscent,
                                             Bitmap& out) {
    face_.createTextBitmap(codePoints, count, spans, startIndex, resolution, padX, padY, outWidth, outHeight,
                           outAscent, out);
}

void FreetypeFontFaceAsset::setSize(float points, float resolution) {
    face_.setSize(points, resolution);
}

int32_t FreetypeFontFaceAsset::advance(uint32_t previous, uint32_t character) {
    return face_.advance(previous, character);
}

int32_t FreetypeFontFaceAsset::lineHeight() {
    return face_.lineHeight();
}

bool FreetypeFontFaceAsset::hasGlyph(uint32_t codePoint) {
    return face_.hasGlyph(codePoint);
}

}  // namespace vell
