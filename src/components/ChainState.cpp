#include "components/ChainState.h"

#include "assets/formats/MeshData.h"
#include "core/math/Transform.h"
#include "render/Viewport.h"
#include "gpu/RenderLimits.h"
#include "gpu/Renderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vell {

namespace {

// Tangent length of the smoothing spline.
constexpr float kSmoothTangentLength = 0.25f;
// The smoothed ribbon needs a step and a length above this.
constexpr float kMinSmoothLength = 0.01f;

// The unit vector of v, or zero when v has no finite, non-zero length.
Vector3 unitOrZero(const Vector3& v) {
    const float l = length(v);
    if (!(l > 0.0f) || !std::isfinite(l)) return kVector3Zero;
    return v / l;
}

bool isZero(const Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// A unit vector at right angles to the unit vector t (any unit vector for zero t).
Vector3 anyPerpendicular(const Vector3& t) {
    const Vector3 axis = std::fabs(t.x) < 0.9f ? kVector3UnitX : kVector3UnitY;
    const Vector3 p = unitOrZero(cross(t, axis));
    return isZero(p) ? kVector3UnitY : p;
}

// Replaces zero entries by the nearest earlier non-zero one (the first non-zero one for leading
// zeros); all zero gives fallback everywhere.
void fillFromNeighbours(Vector3* v, uint32_t count, const Vector3& fallback) {
    uint32_t first = 0;
    while (first < count && isZero(v[first])) ++first;
    const Vector3 lead = first < count ? v[first] : fallback;
    for (uint32_t i = 0; i < first && i < count; ++i) v[i] = lead;
    for (uint32_t i = first + 1; i < count; ++i)
        if (isZero(v[i])) v[i] = v[i - 1];
}

}  // namespace

ChainState::ChainState() { reset(); }

void ChainState::reset() {
    spline_.clear();
    currentCount_ = 0;
    previousCount_ = 0;
}

void ChainState::takeSnapshot(const Vector3* points, uint32_t count) {
    count = std::min(count, kMaxChainPoints);
    BoundingBox box;
    if (count > 0) {
        Vector3 lo = points[0], hi = points[0];
        for (uint32_t i = 1; i < count; ++i) {
            lo = Vector3{std::min(lo.x, points[i].x), std::min(lo.y, points[i].y), std::min(lo.z, points[i].z)};
            hi = Vector3{std::max(hi.x, points[i].x), std::max(hi.y, points[i].y), std::max(hi.z, points[i].z)};
        }
        const Vector3 grow{width, width, width};
        box = BoundingBox::fromMinMax(lo - grow, hi + grow);
    }
    objectBox_ = box.valid && previousBox_.valid ? BoundingBox::merged(previousBox_, box) : box;
    previousBox_ = box;

    if (currentCount_ != 0) {
        std::copy(current_, current_ + currentCount_, previous_);
        previousCount_ = currentCount_;
    } else {
        std::copy(points, points + count, previous_);
        previousCount_ = count;
    }
    std::copy(points, points + count, current_);
    currentCount_ = count;
}

uint32_t ChainState::buildVertices(const Viewport& viewport, bool unsmoothed, bool planar, float alpha, float* out) {
    const Vector3 up = viewport.viewRotation * kVector3UnitZ;
    if (currentCount_ < 2 || previousCount_ < 2) return 0;
    const uint32_t n = std::min(currentCount_, previousCount_);

    Vector3 blended[kMaxChainPoints];
    for (uint32_t i = 0; i < n; ++i) blended[i] = previous_[i] * (1.0f - alpha) + current_[i] * alpha;

    const Vector3* q = blended;
    uint32_t m = n;
    std::vector<Vector3> resampled;
    if (n != 2 && !unsmoothed) {
        spline_.build(blended, n, kSmoothTangentLength);
        m = 0;
        if (stepLength > kMinSmoothLength && spline_.length() > kMinSmoothLength) {
            resampled.resize(spline_.resampleCount(stepLength));
            const ResampleResult result = spline_.resample(resampled.data(), static_cast<uint32_t>(resampled.size()),
                                                           stepLength);
            // The ribbon has room for kMaxChainPoints points; a longer resampling is cut there.
            m = result.ok ? std::min(result.count, kMaxChainPoints) : 0;
        }
        q = resampled.data();
    }
    if (m < 2) return 0;

    float total = 0.0f;
    for (uint32_t k = 1; k < m; ++k) total += distance(q[k], q[k - 1]);

    Vector3 eye[kMaxChainPoints];
    for (uint32_t k = 0; k < m; ++k) eye[k] = transformPoint(viewport.view, q[k]);

    // Tangents in the view frame; a zero one (two points at one place) takes a neighbour's.
    Vector3 tangents[kMaxChainPoints];
    for (uint32_t k = 0; k < m; ++k) {
        const Vector3 d = k == 0 ? eye[1] - eye[0] : k == m - 1 ? eye[k] - eye[k - 1] : eye[k + 1] - eye[k - 1];
        tangents[k] = unitOrZero(d);
    }
    fillFromNeighbours(tangents, m, kVector3UnitY);

    // Side vectors; a zero one (a segment seen end-on, a vertical planar one, a point at the eye)
    // takes a neighbour's, and a ribbon with none at all turns sideways to its tangent.
    Vector3 sides[kMaxChainPoints];
    float viewDots[kMaxChainPoints];
    for (uint32_t k = 0; k < m; ++k) {
        if (planar) {
            sides[k] = unitOrZero(cross(tangents[k], up));
            viewDots[k] = 0.0f;
        } else {
            const Vector3 v = unitOrZero(k == 0 ? eye[1] : eye[k]);
            sides[k] = unitOrZero(cross(v, tangents[k]));
            viewDots[k] = dot(v, tangents[k]);
        }
    }
    fillFromNeighbours(sides, m, anyPerpendicular(tangents[0]));

    float s = 0.0f;
    for (uint32_t k = 0; k < m; ++k) {
        if (k > 0) s += distance(q[k], q[k - 1]);
        float f = 1.0f;
        // A fade distance of 0 or less means no fade.
        if (fade && fadeDistance > 0.0f)
            f = std::max(0.0f, std::min({1.0f, s / fadeDistance, (total - s) / fadeDistance}));
        const float b = planar ? f : f * (1.0f + viewDots[k] * viewDots[k]);
        const float v = static_cast<float>(k) * textureRepeat;
        const Vector3 offset = sides[k] * width;
        const Vector3 ends[2] = {eye[k] + offset, eye[k] - offset};
        for (uint32_t side = 0; side < 2; ++side) {
            float* vertex = out + (2 * k + side) * kVertexFloats;
            vertex[0] = ends[side].x;
            vertex[1] = ends[side].y;
            vertex[2] = ends[side].z;
            vertex[3] = static_cast<float>(side);
            vertex[4] = v;
            vertex[5] = vertex[6] = vertex[7] = vertex[8] = b;
        }
    }
    return 2 * m;
}

void ChainState::draw(Renderer& renderer, bool unsmoothed, bool planar, float alpha) {
    float vertices[2 * kMaxChainPoints * kVertexFloats];
    const uint32_t count = buildVertices(renderer.getViewport(), unsmoothed, planar, alpha, vertices);
    if (count == 0) return;
    renderer.disableState(RenderStateCullFace);
    renderer.drawInterleavedPTC(DRAW_MODE_TRIANGLE_STRIP, vertices, static_cast<int32_t>(kVertexFloats * sizeof(float)),
                                static_cast<int32_t>(count));
    renderer.enableState(RenderStateCullFace);
}

}  // namespace vell
