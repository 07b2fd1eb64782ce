#include "assets/formats/BitmapAsset.h"

#include "assets/formats/JP2Reader.h"
#include "assets/formats/PNGLoader.h"
#include "assets/formats/TGAFormat.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/FileStream.h"
#include "core/HashId.h"

namespace vell {

namespace {

const NamedId kBitmapType("Bitmap");
const NamedId kPNGBitmapFormat("PNGBitmap");
const NamedId kJP2BitmapFormat("JP2Bitmap");
const NamedId kTGABitmapFormat("TGABitmap");

// The asset's first existing binary source when its path has the format's ending (exact case).
bool findSource(const Asset& asset, const char* ending, FilePath& path) {
    return asset.findFilePath(AssetFileBinary, nullptr, path) && path.endsWith(ending);
}

// The whole source file when it has the format's ending.
std::unique_ptr<FileStream> openSource(const Asset& asset, const char* ending) {
    FilePath path;
    if (!findSource(asset, ending, path)) return nullptr;
    return asset.openStream(AssetFileBinary, nullptr);
}

}  // namespace

uint32_t BitmapAsset::assetType() const {
    return kBitmapType;
}

uint32_t PNGBitmapAsset::formatType() const {
    return kPNGBitmapFormat;
}

bool PNGBitmapAsset::load() {
    std::unique_ptr<FileStream> stream = openSource(*this, "png");
    if (stream == nullptr) return false;
    readPNG(stream->data(), stream->size(), bitmap_);
    return true;
}

uint32_t JP2BitmapAsset::formatType() const {
    return kJP2BitmapFormat;
}

bool JP2BitmapAsset::load() {
    FilePath path;
    if (!findSource(*this, "jp2", path)) return false;
    // OpenJPEG reads the file itself; the reports name the path it was given.
    FilePath resolved = environment()->resolveConfiguredPath(path);
    return loadJP2File(resolved.c_str(), bitmap_);
}

uint32_t TGABitmapAsset::formatType() const {
    return kTGABitmapFormat;
}

bool TGABitmapAsset::load() {
    std::unique_ptr<FileStream> stream = openSource(*this, "tga");
    if (stream == nullptr) return false;
    return readTGA(*stream, bitmap_);
}

}  // namespace vell
