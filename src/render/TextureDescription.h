#pragma once
// How a texture is sampled; copied into every texture that is given one.

#include <cstdint>

namespace vell {

enum TextureType : uint32_t {
    TextureType2D = 0,
    TextureTypeCube = 1,
};

enum TextureWrap : uint32_t {
    TextureWrapRepeat = 0,
    TextureWrapClamp = 1,
};

enum TextureFiltering : uint32_t {
    TextureFilteringTrilinear = 0,  // with mipmaps
    TextureFilteringBilinear = 1,
    TextureFilteringNearest = 2,
};

struct TextureDescription {
    uint32_t type = TextureType2D;
    uint32_t wrapS = TextureWrapRepeat;
    uint32_t wrapT = TextureWrapRepeat;
    uint32_t wrapR = TextureWrapRepeat;
    uint32_t filtering = TextureFilteringTrilinear;
    float gammaLevel = 1.0f;     // not used by the renderer
    uint32_t premultiplied = 0;  // boolean; the texture asset premultiplies before handing pixels over
};

}  // namespace vell
