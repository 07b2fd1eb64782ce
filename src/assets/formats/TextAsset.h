#pragma once
// The asset of type and format "Text": a table of localised texts read from its JSON source,
// decoded once at load so that texts go straight to a font face.

#include "assets/Asset.h"
#include "assets/formats/TextTable.h"

namespace vell {

class DataTree;

class TextAsset : public Asset {
public:
    using Asset::Asset;

    // Both the hash of "Text".
    uint32_t assetType() const override;
    uint32_t formatType() const override;
    // Reads the text source (any extension). False when there is none or it is not a JSON
    // document (after "JSON parse error in" and the asset's name).
    bool load() override;

    // Reads the source again (a live reload, frame thread); the new entries replace the old only
    // when the whole file reads, else the failure is reported and the table stays as it was.
    bool reload();

    // The text of the first entry with id's hash; null when there is none.
    const LocalizedText* findText(const HashId& id) const { return table_.findText(id); }
    // Reads a tree's entries as load does, with the desktop text variants.
    void parseTexts(DataTree& tree) { table_.parseTexts(tree, kTextPlatformDesktop); }
    const TextTable& table() const { return table_; }

private:
    TextTable table_;
};

}  // namespace vell
