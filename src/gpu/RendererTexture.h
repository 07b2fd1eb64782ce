#pragma once
// A texture object of the renderer: what materials bind. Owned by whoever created it.

#include "core/math/Vector2.h"

namespace vell {

class Bitmap;
struct TextureDescription;

class RendererTexture {
public:
    virtual ~RendererTexture() = default;
    // Width and height in texels.
    virtual const Vector2& getSize() const = 0;
    virtual const Vector2& getImageSize() const = 0;
    // Gives the texture the bitmap's pixels and the description's sampling in place (its image
    // was saved while the game runs): the object, and the device's texture behind it, stay, so
    // every material that binds it draws the new image. Copies the bitmap before it returns; the
    // upload runs at the next processPendingUploads. False, with nothing changed, for a texture
    // that is not made from a bitmap.
    virtual bool replaceImage(const Bitmap&, const TextureDescription&) { return false; }
};

}  // namespace vell
