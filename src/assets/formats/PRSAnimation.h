#pragma once
// Position/rotation/scale animations: named channels of up to three keyed tracks, read from the
// "animation" object of a JSON document.

#include "assets/formats/AnimationTrack.h"
#include "core/HashId.h"

#include <memory>
#include <vector>

namespace vell {

class DataTree;
struct DataNode;

class PRSChannel {
public:
    explicit PRSChannel(const HashId& name) : name(name) {}

    // Reads "position_track", "rotation_track" and "scale_track", in that order; a missing track
    // object leaves that track empty. False at the first track that fails.
    bool importTracks(DataTree& tree, DataNode* node);
    // Writes the non-empty tracks under the node.
    void exportTracks(DataTree& tree, DataNode* node) const;

    HashId name;
    Vector3Track position;
    QuaternionTrack rotation;
    Vector3Track scale;
};

template <class Channel>
class Animation {
public:
    Animation() = default;
    virtual ~Animation() = default;

    // Reads "duration", "rate" and every "channel" of an "animation" node, appending the
    // channels. False, after its message, when an attribute is missing or not a finite number, or
    // when a channel fails.
    bool importAnimation(DataTree& tree, DataNode* node);

    std::vector<std::shared_ptr<Channel>> channels;  // file order
    float duration = 0.0f;
    float rate = 0.0f;  // key-time units per second
};

}  // namespace vell
