#pragma once
// Premultiplication of bitmap colours by alpha before a bitmap texture is uploaded.

namespace vell {

class Bitmap;
struct TextureDescription;

// out becomes an RGBA copy of the RGBA source with each colour byte c replaced by c * a / 255
// (truncated) and alpha unchanged.
void premultiplyAlpha(Bitmap& out, const Bitmap& source);

// The pixels a bitmap texture hands to the renderer: a premultiplied copy in temporary when the
// description asks for it and the bitmap is RGBA, else the bitmap itself.
const Bitmap& bitmapForUpload(const Bitmap& bitmap, const TextureDescription& description, Bitmap& temporary);

}  // namespace vell
