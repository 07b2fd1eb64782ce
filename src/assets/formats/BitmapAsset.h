#pragma once
// Assets of type "Bitmap": one decoded image, 8 bits a channel, row 0 at the bottom. Each file
// format is a subclass whose load accepts only the source file of its own ending, so the
// configured order of folders and extensions decides which format is read.

#include "assets/Asset.h"
#include "assets/formats/Bitmap.h"

namespace vell {

class BitmapAsset : public Asset {
public:
    using Asset::Asset;

    // The hash of "Bitmap".
    uint32_t assetType() const override;
    // The decoded image; valid while the asset lives.
    const Bitmap& bitmap() const { return bitmap_; }

protected:
    Bitmap bitmap_;
};

// A PNG source ("png" ending), decoded through libpng.
class PNGBitmapAsset : public BitmapAsset {
public:
    using BitmapAsset::BitmapAsset;
    // The hash of "PNGBitmap".
    uint32_t formatType() const override;
    // False when the first binary source does not end with "png" or cannot be read; a file that
    // does not decode throws Exception(InvalidData), and the storage asks the next format.
    bool load() override;
};

// A JPEG 2000 source ("jp2" ending, JP2 files only), decoded through OpenJPEG into RGBA.
class JP2BitmapAsset : public BitmapAsset {
public:
    using BitmapAsset::BitmapAsset;
    // The hash of "JP2Bitmap".
    uint32_t formatType() const override;
    // False when the source does not end with "jp2" or does not decode (reported under
    // "JP2BitmapAsset" with the resolved path).
    bool load() override;
};

// An uncompressed TGA source ("tga" ending), read by the engine's own reader.
class TGABitmapAsset : public BitmapAsset {
public:
    using BitmapAsset::BitmapAsset;
    // The hash of "TGABitmap".
    uint32_t formatType() const override;
    // False when the source does not end with "tga", cannot be read, or is refused by the
    // reader (reported under "tga_utils"): an asset never holds an empty image.
    bool load() override;
};

}  // namespace vell
