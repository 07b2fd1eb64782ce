/*
 * Turns the words of a texture description into enum values. A word must match exactly, and a null
 * or unknown one gives the same 2D, clamp or trilinear setting as the load defaults.
 */
#include "assets/formats/TextureDescription.h"

#include <cstring>

namespace vell {

namespace {

bool is(const char* text, const char* word) {
    return text && std::strcmp(text, word) == 0;
}

}  // namespace

int32_t parseTextureType(const char* text) {
    return is(text, "cube") ? TextureCube : Texture2D;
}

int32_t parseTextureWrap(const char* text) {
    return is(text, "repeat") ? WrapRepeat : WrapClamp;
}

int32_t parseTextureFiltering(const char* text) {
    if (is(text, "bilinear")) return FilterBilinear;
    if (is(text, "nearest")) return FilterNearest;
    return FilterTrilinear;
}

void TextureDescription::setLoadDefaults() {
    type = Texture2D;
    wrapS = wrapT = wrapR = WrapClamp;
    filtering = FilterTrilinear;
    gammaLevel = 1.0f;
}

// The type, wraps and filtering are overwritten even when their words are absent, which puts them
// back to the defaults. The gamma level and premultiplied flag change only when a value is given,
// so earlier settings survive.
void TextureDescription::apply(const TextureDescriptionValues& values) {
    type = parseTextureType(values.type);
    wrapS = parseTextureWrap(values.wrapS);
    wrapT = parseTextureWrap(values.wrapT);
    wrapR = parseTextureWrap(values.wrapR);
    filtering = parseTextureFiltering(values.filtering);
    if (values.gammaLevel) gammaLevel = *values.gammaLevel;
    if (values.premultiplied) premultiplied = *values.premultiplied;
}

}  // namespace vell
