#pragma once
// A texture object of the renderer: what materials bind. Owned by whoever created it.

#include "core/math/Vector2.h"

namespace vell {

class RendererTexture {
public:
    virtual ~RendererTexture() = default;
    // Width and height in texels.
    virtual const Vector2& getSize() const = 0;
    virtual const Vector2& getImageSize() const = 0;
};

}  // namespace vell
