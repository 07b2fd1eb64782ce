/*
 * Translates between names and the numbers of texture channels and render targets. Names are
 * hashed and compared with two tables built at start, in which an entry's position gives its
 * number, so reordering a table changes what the names mean.
 */
#include "assets/formats/TextureChannel.h"

#include "core/Hash.h"
#include "core/HashId.h"

namespace vell {

namespace {

// Filled once at start and never changed; in channel id order.
const NamedId kChannelNames[kTextureChannelCount] = {
    NamedId("decal0"),   NamedId("decal1"),   NamedId("albedo"),     NamedId("alpha"),    NamedId("reflection"),
    NamedId("occlusion"), NamedId("lightmap"), NamedId("normal"),    NamedId("height"),   NamedId("spec"),
    NamedId("emission"), NamedId("generic0"), NamedId("generic1"),   NamedId("llut"),     NamedId("shadow0"),
};

const NamedId kRenderTargetNames[kNamedRenderTargetCount] = {
    NamedId("@rt0"), NamedId("@rt1"), NamedId("@rt2"), NamedId("@rt3"),
    NamedId("@rt4"), NamedId("@rt5"), NamedId("@rt6"), NamedId("@rt7"),
};

}  // namespace

int32_t getTextureChannelByName(const char* name) {
    return getTextureChannelByHash(HashId(name).hash);
}

int32_t getTextureChannelByHash(uint32_t hash) {
    for (int32_t id = 0; id < kTextureChannelCount; ++id)
        if (kChannelNames[id].id == hash) return id;
    return ChannelNone;
}

const char* textureChannelName(int32_t channel) {
    // The range check also turns away ChannelNone, which is 15 and lies one past the table.
    return channel >= 0 && channel < kTextureChannelCount ? kChannelNames[channel].name.text : nullptr;
}

bool isRenderTargetName(const char* name) {
    // Looks at the first character only: "@rt9" passes here, yet renderTargetIndex answers
    // kNoRenderTarget for it.
    return name && name[0] == '@';
}

int32_t renderTargetIndex(const char* name) {
    uint32_t hash = hashName(name ? name : "");
    for (int32_t i = 0; i < kNamedRenderTargetCount; ++i)
        if (kRenderTargetNames[i].id == hash) return i + 1;
    return kNoRenderTarget;
}

}  // namespace vell
