/*
 * Fills a text table from the asset's text source, in place on load and through a second table on
 * reload.
 */
#include "assets/formats/TextAsset.h"

#include "core/FileStream.h"
#include "core/HashId.h"

namespace vell {

namespace {

const NamedId kTextType("Text");

}  // namespace

uint32_t TextAsset::assetType() const {
    return kTextType;
}

uint32_t TextAsset::formatType() const {
    return kTextType;
}

bool TextAsset::load() {
    std::unique_ptr<FileStream> stream = openStream(AssetFileText, nullptr);
    if (stream == nullptr) return false;
    // Texts are picked for the desktop build the engine runs as here.
    return table_.load(*stream, sourceFile(AssetFileText).c_str(), kTextPlatformDesktop) || failLoadReported();
}

bool TextAsset::reload() {
    std::unique_ptr<FileStream> stream = openStream(AssetFileText, nullptr);
    if (stream == nullptr) return false;
    // Parsing appends to the table it is given, so reading into table_ would put the new entries
    // behind the old, and findText would go on returning the old ones.
    TextTable fresh;
    if (!fresh.load(*stream, sourceFile(AssetFileText).c_str(), kTextPlatformDesktop)) return false;
    table_.swap(fresh);
    return true;
}

}  // namespace vell
