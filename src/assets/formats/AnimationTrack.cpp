/*
 * Reads animation keys from a data tree into a track and writes them back, with the value format
 * left to a function the caller passes in. Importing checks each key's time and value, appends it
 * and finally sorts by time, the order in which sampling searches for its interval. The readers
 * refuse values that would spoil a blend, so sampling need not test for them.
 */
#include "assets/formats/AnimationTrack.h"

#include "assets/formats/BezierTrack.h"
#include "core/DataTree.h"
#include "core/Log.h"
#include "core/TextForms.h"

#include <algorithm>

namespace vell {

namespace {

const char* const kModule = "AnimationTrack";

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

template <class T, class U>
bool AnimationTrack<T, U>::importKeys(DataTree& tree, DataNode* trackNode, ImportKeyData importKeyData) {
    for (DataNode* key = tree.findObject(trackNode, "key"); key != nullptr; key = tree.nextObjectNamed(key, "key")) {
        DataNode* timeNode = tree.findAttribute(key, "time");
        if (timeNode == nullptr) {
            log(kModule, LogError, "Key is missing time-attribute");
            return false;
        }
        // The getter would stop the process on a value of another kind: check first.
        float time = 0.0f;
        if (tree.isConvertible(timeNode, DataKindFloat)) tree.getFloat(timeNode, time);
        // The kind is tested again because time stays 0 when the getter was skipped, and 0 would
        // pass as finite. A NaN must not get through either: it breaks the strict ordering
        // std::sort requires.
        if (!tree.isConvertible(timeNode, DataKindFloat) || !std::isfinite(time)) {
            log(kModule, LogError, "Key time is not a finite number");
            return false;
        }
        AnimationKey<T> k;
        k.time = time;
        if (!importKeyData(tree, key, k.value)) {
            log(kModule, LogError, "importKeyData failed");
            return false;
        }
        keys_.push_back(k);
    }
    // Reached only when every key was read; after a failure the earlier keys stay appended and
    // unsorted.
    sortKeys();
    return true;
}

template <class T, class U>
void AnimationTrack<T, U>::exportKeys(DataTree& tree, DataNode* trackNode, ExportKeyData exportKeyData) const {
    // Keys go out in their stored order, so changes made through mutableKeys need sortKeys first
    // if the output is to be sorted.
    for (const AnimationKey<T>& k : keys_) {
        DataNode* key = tree.addObject(trackNode, "key");
        tree.setFloat(key, "time", k.time);
        exportKeyData(tree, key, k.value);
    }
}

template <class T, class U>
void AnimationTrack<T, U>::sortKeys() {
    std::sort(keys_.begin(), keys_.end(),
              [](const AnimationKey<T>& a, const AnimationKey<T>& b) { return a.time < b.time; });
}

bool importVector3KeyData(DataTree& tree, DataNode* keyNode, Vector3& value) {
    DataNode* node = tree.findAttribute(keyNode, "value");
    // Parsed once, from the text: the tree's kind check would parse it as well.
    if (node == nullptr || !tree.isConvertible(node, DataKindString)) return false;
    return tryParseVec3(tree.getString(node), value) && isFinite(value);
}

bool importQuaternionKeyData(DataTree& tree, DataNode* keyNode, Quaternion& value) {
    DataNode* node = tree.findAttribute(keyNode, "value");
    if (node == nullptr || !tree.isConvertible(node, DataKindString)) return false;
    if (!tryParseQuat(tree.getString(node), value)) return false;
    // A rotation that cannot be normalised would sample as NaN.
    const float squared = dot(value, value);
    return std::isfinite(squared) && squared > 0.0f;
}

void exportVector3KeyData(DataTree& tree, DataNode* keyNode, const Vector3& value) {
    tree.setVec3(keyNode, "value", value);
}

void exportQuaternionKeyData(DataTree& tree, DataNode* keyNode, const Quaternion& value) {
    tree.setQuat(keyNode, "value", value);
}

// These bodies are visible only in this file, so other files link against the instances listed
// here. A further value type needs its own three lines; sample needs none, being defined in the
// header.
template bool AnimationTrack<Vector3, Vector3>::importKeys(DataTree&, DataNode*, ImportKeyData);
template void AnimationTrack<Vector3, Vector3>::exportKeys(DataTree&, DataNode*, ExportKeyData) const;
template void AnimationTrack<Vector3, Vector3>::sortKeys();
template bool AnimationTrack<Quaternion, Quaternion>::importKeys(DataTree&, DataNode*, ImportKeyData);
template void AnimationTrack<Quaternion, Quaternion>::exportKeys(DataTree&, DataNode*, ExportKeyData) const;
template void AnimationTrack<Quaternion, Quaternion>::sortKeys();
template bool AnimationTrack<Bez3Point, Bez3Point>::importKeys(DataTree&, DataNode*, ImportKeyData);
template void AnimationTrack<Bez3Point, Bez3Point>::exportKeys(DataTree&, DataNode*, ExportKeyData) const;
template void AnimationTrack<Bez3Point, Bez3Point>::sortKeys();

}  // namespace vell
