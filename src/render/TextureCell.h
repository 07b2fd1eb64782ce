#pragma once
// Cells of a texture sheet: frames laid out row by row, each frameSize in texture coordinates.
// Shared by billboards and particles.

#include "core/math/Vector2.h"

#include <cstdint>

namespace vell {

struct TextureCell {
    Vector2 offset;
    Vector2 scale{1.0f, 1.0f};
};

// The cell of a frame: perRow = max(1, floor(1 / frameSize.x)) for a finite frameSize.x > 0, so
// a cell wider than the texture still gives one a row; any other width gives the whole texture.
TextureCell textureCell(uint32_t frame, const Vector2& frameSize);

// A frame number from a float product (rate × age): negative and non-finite products count as 0,
// large ones wrap modulo 2^32.
uint32_t frameFromProduct(float product);

}  // namespace vell
