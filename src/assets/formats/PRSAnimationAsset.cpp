/*
 * Turns a JSON text source into a position, rotation and scale animation. Loading parses the text
 * into a data tree and passes the tree to the document importer, which fills the asset's animation
 * from the root's "animation" object. After a successful import, a second pass over the channels
 * warns about tracks whose written form yields no keys; it changes nothing in the result. The
 * creator builds an asset, loads it and gives it out when the load succeeded.
 */
#include "assets/formats/PRSAnimationAsset.h"

#include "assets/formats/AssetCreators.h"
#include "core/DataTree.h"
#include "core/FileStream.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/ReportOnce.h"

#include <memory>
#include <string>

namespace vell {

namespace {

const NamedId kPRSAnimationType("PRSAnimation");
const char* const kModule = "PRSAnimationAsset";
const char* const kTrackNames[] = {"position_track", "rotation_track", "scale_track"};

// Names each track of the channel that was written but read no keys: one that is no object (a JSON
// array, a text) or an object without any "key" object in it.
// The channel is the file's number-th (from 1), which keys the place: names may repeat or be empty.
void reportUnreadTracks(DataTree& tree, DataNode* channel, uint32_t number, const char* file) {
    // Static, so what has been reported is remembered across channels and across loads.
    static ReportOnce reported;
    DataNode* nameNode = tree.findAttribute(channel, "name");
    const char* name = nameNode != nullptr ? tree.getString(nameNode) : "";
    for (const char* track : kTrackNames) {
        const char* form = nullptr;
        if (DataNode* object = tree.findObject(channel, track)) {
            // An empty object passes without a report, while {"time": 0} is reported because it
            // holds something but no "key" object.
            if (tree.findObject(object, "key") == nullptr &&
                (tree.firstObject(object) != nullptr || tree.firstAttribute(object) != nullptr))
                form = "an object without any \"key\" object";
        } else if (tree.findArray(channel, track) != nullptr) {
            form = "a JSON array";
        } else if (tree.findAttribute(channel, track) != nullptr) {
            form = "no object";
        }
        // The form test comes first, so a track that reads well is not entered among the reported
        // places.
        if (form == nullptr || !reported.first(ReportPlace(kModule).file(file).item(std::to_string(number).c_str()).item(track))) continue;
        log(kModule, LogWarning,
            "%s: channel '%s': \"%s\" is %s, so the track has no keys; a track is an object of repeated "
            "\"key\" objects: {\"key\": {\"time\": 0, \"value\": \"0,0,0\"}, \"key\": {...}}",
            file, name, track, form);
    }
}

}  // namespace

bool importPRSAnimationDocument(DataTree& tree, Animation<PRSChannel>& animation, const char* file) {
    DataNode* node = tree.findObject(tree.root(), "animation");
    if (node == nullptr) {
        log(kModule, LogError, "'animation' node is missing from the root");
        return false;
    }
    if (!animation.importAnimation(tree, node)) return false;
    uint32_t number = 0;
    // A null file skips the reports, not the import.
    if (file != nullptr)
        for (DataNode* c = tree.findObject(node, "channel"); c != nullptr; c = tree.nextObjectNamed(c, "channel"))
            reportUnreadTracks(tree, c, ++number, file);
    return true;
}

uint32_t PRSAnimationAsset::assetType() const { return kPRSAnimationType; }

uint32_t PRSAnimationAsset::formatType() const { return kPRSAnimationType; }

bool PRSAnimationAsset::load() {
    std::unique_ptr<DataTree> tree;
    {
        // The stream is destroyed at the end of this scope, once the tree is built and before the
        // import runs.
        std::unique_ptr<FileStream> stream = openStream(AssetFileText, nullptr);
        if (stream == nullptr) return false;
        tree.reset(DataTree::createFromFile(*stream, sourceFile(AssetFileText).c_str()));
    }
    if (tree == nullptr) return failLoadReported();
    return importPRSAnimationDocument(*tree, animation_, sourceFile(AssetFileText).c_str());
}

uint32_t PRSAnimationAssetCreator::assetType() const { return kPRSAnimationType; }

Asset* PRSAnimationAssetCreator::create(Collective* collective, const HashId& key) {
    auto asset = std::make_unique<PRSAnimationAsset>(collective, key);
    // On failure the unique_ptr deletes the asset; on success release() hands it to the caller,
    // who then owns the raw pointer.
    if (!asset->load()) return nullptr;
    return asset.release();
}

void PRSAnimationAssetCreator::registerAssetCreator(CoreContext* context) {
    vell::registerAssetCreator(context, std::make_shared<PRSAnimationAssetCreator>());
}

}  // namespace vell
