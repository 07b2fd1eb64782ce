#pragma once
// Segment queries against static triangle geometry, without the physics world: does a segment
// touch anything, which triangles does it cross, where is the nearest crossing and its normal.
//
// Calling order: addCollider / addColliderBounds for every collider, build once, then any number
// of queries; clear starts again. A context is used by one thread at a time.

#include "core/math/Vector3.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vell {

class ColliderObject;
struct BoundingBox;
struct Matrix44;
struct MeshData;

class CollisionContext {
public:
    // One triangle crossed by a segment.
    struct IntersectionResult {
        float fraction = 0.0f;  // distance from the start over the segment's length
        Vector3 normal;         // unit normal of the triangle
        ColliderObject* collider = nullptr;
    };
    // The nearest crossing: fraction -1 and the zero normal when nothing was hit.
    struct NearestHit {
        float fraction = -1.0f;
        Vector3 normal;
    };

    // Bit 0 set, or neither bit 0 nor bit 1: a static octree context; bit 1 alone: null.
    static std::unique_ptr<CollisionContext> create(uint32_t flags);

    virtual ~CollisionContext() = default;
    // Forgets every collider and tree; colliders may be added again.
    virtual void clear() = 0;
    // Adds the triangles of a triangle-list mesh, moved by transform, as one collider (left out
    // when dynamic). The mesh need not outlive the call; the collider must outlive the context.
    virtual void addCollider(ColliderObject* collider, const MeshData& mesh, const Matrix44& transform) = 0;
    // Adds the collider's bounding box as a closed box of 12 triangles.
    virtual void addColliderBounds(ColliderObject* collider, const Matrix44& transform) = 0;
    virtual void update() = 0;
    // Only dynamic colliders can be updated; a static one is a broken invariant.
    virtual void updateCollider(ColliderObject* collider) = 0;
    virtual void build() = 0;

    // Queries over the segment from → to; hits nearer than minFraction × its length, or beyond
    // its end, do not count. A zero-length segment hits nothing.
    virtual bool intersectAny(const Vector3& from, const Vector3& to, float minFraction) const = 0;
    // Appends one result per triangle crossed (either side), in walk order.
    virtual void intersectAll(const Vector3& from, const Vector3& to, std::vector<IntersectionResult>& results,
                              float minFraction) const = 0;
    // The nearest triangle crossed from either side; on equal fractions the later visited wins.
    virtual NearestHit intersectNearest(const Vector3& from, const Vector3& to, float minFraction) const = 0;
    // As intersectNearest, counting only triangles whose corners run counter-clockwise seen from
    // the segment's start.
    virtual NearestHit intersectNearestFrontFace(const Vector3& from, const Vector3& to, float minFraction) const = 0;
    // The union of the colliders' bounds; final after build.
    virtual const BoundingBox& getBounds() const = 0;
};

}  // namespace vell
