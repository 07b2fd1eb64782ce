// Feeds arbitrary documents to the position/rotation/scale animation reader and the Bezier track
// reader. Whatever reads is sampled forwards, backwards and at 0, NaN and ±infinity: sampling must
// end, keep its cursor inside the track, and sample times that are not finite as the first key.
// No fatal error is allowed: values of the wrong kind are refused by the readers.

#include "FuzzSupport.h"

#include "assets/formats/BezierTrack.h"
#include "assets/formats/PRSAnimationAsset.h"
#include "core/DataTree.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

using namespace vell;

namespace {

bool same(const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(const Quaternion& a, const Quaternion& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <class T>
void sampleTrack(const AnimationTrack<T, T>& track, const T& fallback) {
    const float inf = std::numeric_limits<float>::infinity();
    const float times[] = {0.0f, -1.0f, 0.5f, 1.0f, 2.5f, 10.0f, 1e6f, 3.0f, 0.25f, -1e30f, 1e30f};
    TrackCursor<T> cursor;
    track.bind(cursor);
    for (float t : times) {
        track.sample(cursor, fallback, t);
        if (track.size() > 1 && cursor.key >= track.size() - 1) std::abort();
    }
    if (track.empty()) return;
    TrackCursor<T> first;
    track.bind(first);
    track.sample(first, fallback, -inf);
    for (float t : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        track.sample(cursor, fallback, t);
        if (!same(cursor.value, first.value)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = false;
    if (!installed) {
        fuzz::installFatalHandler();
        setLogLevels(0);
        installed = true;
    }
    std::unique_ptr<DataTree> tree(
        DataTree::createFromText(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), "fuzz"));
    if (tree == nullptr) return 0;

    Animation<PRSChannel> animation;
    if (importPRSAnimationDocument(*tree, animation)) {
        if (!std::isfinite(animation.rate) || !std::isfinite(animation.duration)) std::abort();
        for (const auto& channel : animation.channels) {
            sampleTrack(channel->position, Vector3{0, 0, 0});
            sampleTrack(channel->rotation, kQuaternionIdentity);
            sampleTrack(channel->scale, Vector3{1, 1, 1});
        }
    }

    BezierTrack bezier;
    if (bezier.importBezierTrack(*tree, tree->root())) {
        const auto& keys = bezier.keys();
        for (size_t i = 1; i < keys.size(); ++i) {
            if (keys[i].time < keys[i - 1].time) std::abort();
            if (!(evaluateBezierSegment(keys[i - 1].value, keys[i].value, 0.0f) == keys[i - 1].value.point))
                std::abort();
            evaluateBezierSegment(keys[i - 1].value, keys[i].value, 0.5f);
        }
    }
    return 0;
}
