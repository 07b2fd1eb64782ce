/*
 * Turns the "texture" object of a parsed document into sampling settings. The reader first resets
 * the description, then gathers what it finds into a set of optional values and applies that set
 * in one step. The parsers match exact words and otherwise return a default, so an unknown word
 * does not fail a load.
 */
#include "gpu/TextureDescription.h"

#include "core/DataTree.h"

#include <cstring>
#include <memory>

namespace vell {

namespace {

// A null text matches no word, so an absent key ends up with the same default as an unknown one.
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

void readTextureDescription(TextureDescription& description, const DataStream* source, const char* name) {
    description.setLoadDefaults();
    // The defaults are already in place, so each early return leaves a usable description.
    if (!source) return;
    std::unique_ptr<DataTree> tree(DataTree::createFromFile(*source, name));
    if (!tree) return;
    DataNode* texture = tree->findObject(tree->root(), "texture");
    if (!texture) return;

    // A value of the wrong kind counts as absent rather than stopping the engine.
    auto text = [&](const char* key) -> const char* {
        DataNode* node = tree->findAttribute(texture, key);
        return node && tree->isConvertible(node, DataKindString) ? tree->getString(node) : nullptr;
    };
    TextureDescriptionValues values;
    values.type = text("type");
    values.wrapS = text("wrap-s");
    values.wrapT = text("wrap-t");
    values.wrapR = text("wrap-r");
    values.filtering = text("filtering");
    if (DataNode* node = tree->findAttribute(texture, "gamma-level"); node && tree->isConvertible(node, DataKindFloat)) {
        float gamma = 1.0f;
        tree->getFloat(node, gamma);
        values.gammaLevel = gamma;
    }
    if (DataNode* node = tree->findAttribute(texture, "premultiplied"); node && tree->isConvertible(node, DataKindBool)) {
        bool premultiplied = false;
        tree->getBool(node, premultiplied);
        values.premultiplied = premultiplied;
    }
    // Applied while the tree is still alive, because the texts were obtained from it.
    description.apply(values);
}

void TextureDescription::setLoadDefaults() {
    type = Texture2D;
    wrapS = wrapT = wrapR = WrapClamp;
    filtering = FilterTrilinear;
    gammaLevel = 1.0f;
}

// Type, wraps and filtering are overwritten even by null texts: with only wrapS given, as
// "repeat", the result is 2-D, wrapS repeating, wrapT and wrapR clamped, trilinear. Gamma and
// premultiplied change only when present, so their earlier values survive.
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
