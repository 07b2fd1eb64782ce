/*
 * Reads and writes keyframe animations as nodes of a data tree. The import takes the two timing
 * attributes first, then builds one channel per "channel" object and lets it load its own tracks.
 * The first failure stops the import with false, and whatever was stored before it stays in the
 * animation, so a caller should discard the object then.
 */
#include "assets/formats/PRSAnimation.h"

#include "core/DataTree.h"
#include "core/Log.h"

#include <cmath>

namespace vell {

namespace {

// A finite number into out; false when the attribute is of another kind or out of float range.
bool readFiniteFloat(DataTree& tree, DataNode* node, float& out) {
    // The kind is checked before the read. The finite test comes after it, so out may already be
    // overwritten when this returns false.
    if (!tree.isConvertible(node, DataKindFloat)) return false;
    tree.getFloat(node, out);
    return std::isfinite(out);
}

}  // namespace

bool PRSChannel::importTracks(DataTree& tree, DataNode* node) {
    if (DataNode* track = tree.findObject(node, "position_track"))
        if (!position.importKeys(tree, track, &importVector3KeyData)) return false;
    if (DataNode* track = tree.findObject(node, "rotation_track"))
        if (!rotation.importKeys(tree, track, &importQuaternionKeyData)) return false;
    if (DataNode* track = tree.findObject(node, "scale_track"))
        if (!scale.importKeys(tree, track, &importVector3KeyData)) return false;
    return true;
}

void PRSChannel::exportTracks(DataTree& tree, DataNode* node) const {
    // An empty track writes no object at all, which importTracks reads back as an empty track.
    if (!position.empty()) position.exportKeys(tree, tree.addObject(node, "position_track"), &exportVector3KeyData);
    if (!rotation.empty())
        rotation.exportKeys(tree, tree.addObject(node, "rotation_track"), &exportQuaternionKeyData);
    if (!scale.empty()) scale.exportKeys(tree, tree.addObject(node, "scale_track"), &exportVector3KeyData);
}

// Channel must be constructible from a HashId and offer importTracks(tree, node).
template <class Channel>
bool Animation<Channel>::importAnimation(DataTree& tree, DataNode* node) {
    const char* const module = "Animation";
    DataNode* durationNode = tree.findAttribute(node, "duration");
    DataNode* rateNode = tree.findAttribute(node, "rate");
    // Both attributes are looked up and reported before returning, so a node lacking both logs two
    // messages.
    if (durationNode == nullptr) log(module, LogError, "'duration' attribute is missing");
    if (rateNode == nullptr) log(module, LogError, "'rate' attribute is missing");
    if (durationNode == nullptr || rateNode == nullptr) return false;
    if (!readFiniteFloat(tree, durationNode, duration)) {
        log(module, LogError, "'duration' attribute is not a finite number");
        return false;
    }
    if (!readFiniteFloat(tree, rateNode, rate)) {
        log(module, LogError, "'rate' attribute is not a finite number");
        return false;
    }
    for (DataNode* c = tree.findObject(node, "channel"); c != nullptr; c = tree.nextObjectNamed(c, "channel")) {
        DataNode* nameNode = tree.findAttribute(c, "name");
        if (nameNode == nullptr) {
            log(module, LogError, "Channel is missing 'name' attribute");
            return false;
        }
        if (!tree.isConvertible(nameNode, DataKindString)) {
            log(module, LogError, "Channel 'name' attribute is not a string");
            return false;
        }
        auto channel = std::make_shared<Channel>(HashId(tree.getString(nameNode)));
        // A channel joins the list only once its tracks have loaded. No message is logged here for
        // a failed track.
        if (!channel->importTracks(tree, c)) return false;
        channels.push_back(std::move(channel));
    }
    return true;
}

// The member template is defined in this source file, so each channel type used elsewhere needs
// its own instantiation here to link.
template class Animation<PRSChannel>;

}  // namespace vell
