#pragma once
// Keyed animation tracks: keys sorted by time, read from and written to a data tree, and sampled
// through a cursor that each user keeps, so that many users share one track without writing to it.

#include "core/math/Quaternion.h"
#include "core/math/Rotation.h"
#include "core/math/Vector3.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace vell {

class DataTree;
struct DataNode;

template <class T>
struct AnimationKey {
    T value;
    float time = 0.0f;  // key-time units
};

// What a user of a track keeps between samples: the key at which the last interpolation started
// and the last sampled value.
template <class T>
struct TrackCursor {
    static constexpr uint32_t kNoKey = 0xFFFFFFFFu;
    uint32_t key = kNoKey;  // index into the track's keys
    T value{};
};

// The blend of two key values at f in [0, 1]: component-wise for vectors, a normalised blend
// along the shorter arc for rotations.
inline Vector3 interpolateKeyValue(const Vector3& a, const Vector3& b, float f) { return a * (1.0f - f) + b * f; }
inline Quaternion interpolateKeyValue(const Quaternion& a, const Quaternion& b, float f) {
    return quaternionNlerp(a, b, f);
}

// The second type parameter is the value type again in every instance.
template <class T, class U = T>
class AnimationTrack {
public:
    // Reads one key's value from a "key" node; false when it has none or it is not valid.
    using ImportKeyData = bool (*)(DataTree& tree, DataNode* keyNode, T& value);
    using ExportKeyData = void (*)(DataTree& tree, DataNode* keyNode, const T& value);

    AnimationTrack() = default;
    virtual ~AnimationTrack() = default;

    // Appends every "key" of the track node, then sorts the keys by time. False, after its
    // message, at the first key without a finite "time" or whose value does not read.
    bool importKeys(DataTree& tree, DataNode* trackNode, ImportKeyData importKeyData);
    // Adds one "key" object per key, in order, with "time" and what exportKeyData writes.
    void exportKeys(DataTree& tree, DataNode* trackNode, ExportKeyData exportKeyData) const;

    // Points the cursor at the first key (none for an empty track); before the first sample.
    void bind(TrackCursor<T>& cursor) const {
        cursor.key = keys_.empty() ? TrackCursor<T>::kNoKey : 0;
    }
    // The value at key time t into cursor.value; an empty track gives fallback. A time that is not
    // finite samples as one before the first key. Allocates nothing; a time a little after the
    // last one is found at the cursor or the next key.
    void sample(TrackCursor<T>& cursor, const T& fallback, float t) const;

    const std::vector<AnimationKey<T>>& keys() const { return keys_; }
    std::vector<AnimationKey<T>>& mutableKeys() { return keys_; }
    bool empty() const { return keys_.empty(); }
    uint32_t size() const { return static_cast<uint32_t>(keys_.size()); }
    // Sorts by ascending time (the order of equal times is not defined).
    void sortKeys();

protected:
    std::vector<AnimationKey<T>> keys_;
};

template <class T, class U>
void AnimationTrack<T, U>::sample(TrackCursor<T>& cursor, const T& fallback, float t) const {
    const uint32_t n = static_cast<uint32_t>(keys_.size());
    if (n == 0) {
        cursor.value = fallback;
        return;
    }
    const AnimationKey<T>* k = keys_.data();
    if (n == 1) {
        cursor.value = interpolateKeyValue(k[0].value, k[0].value, 0.0f);
        return;
    }
    if (!std::isfinite(t) || t <= k[0].time) {
        cursor.key = 0;
        cursor.value = interpolateKeyValue(k[0].value, k[0].value, 0.0f);
        return;
    }
    if (t >= k[n - 1].time) {
        cursor.key = n - 2;
        cursor.value = interpolateKeyValue(k[n - 1].value, k[n - 1].value, 0.0f);
        return;
    }
    // k0.time < t < k(n-1).time, so some interval holds t: the search ends within n moves.
    uint32_t i = cursor.key < n - 1 ? cursor.key : 0;
    while (!(k[i].time <= t && t < k[i + 1].time)) {
        ++i;
        if (i >= n - 1) i = 0;
    }
    cursor.key = i;
    const float f = (t - k[i].time) / (k[i + 1].time - k[i].time);
    cursor.value = interpolateKeyValue(k[i].value, k[i + 1].value, f);
}

using Vector3Track = AnimationTrack<Vector3, Vector3>;
using QuaternionTrack = AnimationTrack<Quaternion, Quaternion>;

// The key readers and writers of position, scale and rotation tracks: "value" as a vector text,
// or as a quaternion text (four numbers, or "@" with an axis and an angle in degrees). Values that
// are not finite, and rotations of length 0, are refused.
bool importVector3KeyData(DataTree& tree, DataNode* keyNode, Vector3& value);
bool importQuaternionKeyData(DataTree& tree, DataNode* keyNode, Quaternion& value);
void exportVector3KeyData(DataTree& tree, DataNode* keyNode, const Vector3& value);
void exportQuaternionKeyData(DataTree& tree, DataNode* keyNode, const Quaternion& value);

}  // namespace vell
