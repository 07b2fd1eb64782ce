#pragma once
// The named texture channels a material binds textures to, and the names that denote render
// targets instead of texture assets.

#include <cstdint>

namespace vell {

enum TextureChannel : int32_t {
    ChannelDecal0 = 0,
    ChannelDecal1 = 1,
    ChannelAlbedo = 2,
    ChannelAlpha = 3,
    ChannelReflection = 4,
    ChannelOcclusion = 5,
    ChannelLightmap = 6,
    ChannelNormal = 7,
    ChannelHeight = 8,
    ChannelSpec = 9,
    ChannelEmission = 10,
    ChannelGeneric0 = 11,
    ChannelGeneric1 = 12,
    ChannelLLUT = 13,
    ChannelShadow0 = 14,
    ChannelNone = 15,  // no channel: a failed lookup, or unset
};

inline constexpr int32_t kTextureChannelCount = 15;
// Render targets that a name can denote ("@rt0" to "@rt7" are targets 1 to 8; 0 is the screen).
inline constexpr int32_t kNamedRenderTargetCount = 8;
// renderTargetIndex's answer for a name that denotes no render target.
inline constexpr int32_t kNoRenderTarget = kNamedRenderTargetCount + 1;

// The channel of a name ("#1234" stands for the hash 1234), ChannelNone when none. Exact case.
int32_t getTextureChannelByName(const char* name);
// The channel whose name hashes to hash, ChannelNone when none.
int32_t getTextureChannelByHash(uint32_t hash);
// The name of a channel below kTextureChannelCount, "albedo"; null for any other.
const char* textureChannelName(int32_t channel);
// True when the name begins with "@".
bool isRenderTargetName(const char* name);
// 1 to 8 for "@rt0" to "@rt7", kNoRenderTarget for any other name.
int32_t renderTargetIndex(const char* name);

}  // namespace vell
