/*
 * Converts a path's points into arrival times at constant speed, then looks positions up by time.
 * The constructor fills times_ once; positionAt() finds the interval holding t and blends its two
 * ends, reading the points from the live path on each call. The caller should therefore check
 * isPathAlive() first.
 */
#include "components/PathFollower.h"

#include "components/PathComponent.h"
#include "scene/Entity.h"

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

Vector3 blend(const Vector3& a, const Vector3& b, float t0, float t1, float t) {
    // Coinciding points share a time; returning b avoids dividing zero by zero.
    if (!(t1 != t0)) return b;
    const float f = (t - t0) / (t1 - t0);
    return a * (1.0f - f) + b * f;
}

}  // namespace

PathFollower::PathFollower(PathComponent* path, Entity* pathEntity, bool retainEntity, float speed)
    : path_(path), pathEntity_(pathEntity), retainsEntity_(retainEntity) {
    if (retainsEntity_) pathEntity_->retain();
    const uint32_t count = path->getPointCount();
    if (count == 0) return;
    times_.push_back(0.0f);
    // With the single time 0, positionAt() sees one point and stays there.
    if (!(speed > 0.0f) || !std::isfinite(speed)) return;
    float distance = 0.0f;
    for (uint32_t i = 1; i < count; ++i) {
        distance += vell::distance(path->getPoint(i - 1), path->getPoint(i));
        // Gaps of 3 and 4 at speed 2 give times 0, 1.5 and 3.5.
        times_.push_back(distance / speed);
    }
    totalTime_ = times_.back();
}

PathFollower::~PathFollower() {
    if (retainsEntity_) pathEntity_->release();
}

bool PathFollower::isPathAlive() const { return pathEntity_->isConstructed() && path_->isRegistered(); }

Vector3 PathFollower::positionAt(float t) const {
    const uint32_t n = std::min(path_->getPointCount(), static_cast<uint32_t>(times_.size()));
    const Vector3* p = path_->getPoints();
    if (n == 0) return Vector3{};
    if (n == 1) return p[0];
    if (n == 2) return blend(p[0], p[1], times_[0], times_[1], t);
    for (uint32_t i = 1; i < n; ++i)
        if (t < times_[i]) return blend(p[i - 1], p[i], times_[i - 1], times_[i], t);
    return p[n - 1];
}

}  // namespace vell
