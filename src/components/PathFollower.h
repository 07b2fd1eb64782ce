#pragma once
// What a path animation keeps about the path it follows: the times at which each point is
// reached at its speed, and the play state. The path is another entity's component: the follower
// holds that entity while bound and lets go once it is no longer constructed.

#include "core/math/Vector3.h"

#include <cstdint>
#include <vector>

namespace vell {

class Entity;
class PathComponent;

class PathFollower {
public:
    // Times for the path's current points at speed (distance per second); a speed that is not a
    // positive finite number keeps the follower at the first point.
    PathFollower(PathComponent* path, Entity* pathEntity, bool retainEntity, float speed);
    ~PathFollower();
    PathFollower(const PathFollower&) = delete;
    PathFollower& operator=(const PathFollower&) = delete;

    // Whether the followed path still exists: its entity constructed and its component registered.
    bool isPathAlive() const;
    // The position at t seconds. Reads at most as many points as it has times, so a path rebuilt
    // with more points since keeps these times. An interval of zero time gives its end point.
    Vector3 positionAt(float t) const;

    PathComponent* getPath() const { return path_; }
    const std::vector<float>& getTimes() const { return times_; }
    float getTotalTime() const { return totalTime_; }

    float time = 0.0f;  // seconds on the path
    bool playing = false;

private:
    PathComponent* path_;
    Entity* pathEntity_;
    bool retainsEntity_;
    std::vector<float> times_;  // seconds, one per point
    float totalTime_ = 0.0f;
};

}  // namespace vell
