#pragma once
// How a texture is sampled: 2-D or cube, wrap modes, filtering, gamma level and whether its
// colours are premultiplied by alpha. Read from the "texture" object of a texture's description.

#include <cstdint>
#include <optional>

namespace vell {

class DataStream;

enum TextureType : int32_t { Texture2D = 0, TextureCube = 1, TextureTypeUnset = 2 };
enum TextureWrap : int32_t { WrapRepeat = 0, WrapClamp = 1, WrapUnset = 2 };
enum TextureFiltering : int32_t { FilterTrilinear = 0, FilterBilinear = 1, FilterNearest = 2, FilterUnset = 3 };

// The values found in a description's "texture" object; absent keys stay empty (null texts).
struct TextureDescriptionValues {
    const char* type = nullptr;       // "type"
    const char* wrapS = nullptr;      // "wrap-s"
    const char* wrapT = nullptr;      // "wrap-t"
    const char* wrapR = nullptr;      // "wrap-r"
    const char* filtering = nullptr;  // "filtering"
    std::optional<float> gammaLevel;  // "gamma-level"
    std::optional<bool> premultiplied;  // "premultiplied"
};

struct TextureDescription {
    int32_t type = TextureTypeUnset;
    int32_t wrapS = WrapUnset;
    int32_t wrapT = WrapUnset;
    int32_t wrapR = WrapUnset;
    int32_t filtering = FilterUnset;
    float gammaLevel = 1.0f;
    bool premultiplied = false;

    // The values every load starts from: 2-D, clamped, trilinear, gamma 1; premultiplied is kept.
    void setLoadDefaults();
    // Applies a description's values over the load defaults; texts outside a key's table give
    // that key's default. Comparisons are exact and case-sensitive.
    void apply(const TextureDescriptionValues& values);
};

// Loads a description: the load defaults, then the "texture" object of the JSON document in
// source (name serves in parse messages). No source, a document that does not parse, no
// "texture" object, and values of the wrong JSON kind all leave the defaults; it never fails.
void readTextureDescription(TextureDescription& description, const DataStream* source, const char* name);

// "cube" gives a cube map, any other text (or none) 2-D.
int32_t parseTextureType(const char* text);
// "repeat" repeats, any other text (or none) clamps.
int32_t parseTextureWrap(const char* text);
// "bilinear" and "nearest" as named, any other text (or none) trilinear.
int32_t parseTextureFiltering(const char* text);

}  // namespace vell
