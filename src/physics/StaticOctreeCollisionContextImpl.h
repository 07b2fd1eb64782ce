#pragma once
// The collision context over two levels of octrees: one over the colliders and, per collider,
// one over its triangles, copied into world space when added.

#include "physics/CollisionContext.h"

#include <memory>

namespace vell {

class StaticOctreeCollisionContextImpl : public CollisionContext {
public:
    StaticOctreeCollisionContextImpl();
    ~StaticOctreeCollisionContextImpl() override;

    void clear() override;
    // A mesh without 3-D positions, or a collider added after build, is reported and left out.
    void addCollider(ColliderObject* collider, const MeshData& mesh, const Matrix44& transform) override;
    void addColliderBounds(ColliderObject* collider, const Matrix44& transform) override;
    void update() override {}
    void updateCollider(ColliderObject* collider) override;
    // A second build without clear is reported and ignored.
    void build() override;

    bool intersectAny(const Vector3& from, const Vector3& to, float minFraction) const override;
    void intersectAll(const Vector3& from, const Vector3& to, std::vector<IntersectionResult>& results,
                      float minFraction) const override;
    NearestHit intersectNearest(const Vector3& from, const Vector3& to, float minFraction) const override;
    NearestHit intersectNearestFrontFace(const Vector3& from, const Vector3& to, float minFraction) const override;
    const BoundingBox& getBounds() const override;

    StaticOctreeCollisionContextImpl(const StaticOctreeCollisionContextImpl&) = delete;
    StaticOctreeCollisionContextImpl& operator=(const StaticOctreeCollisionContextImpl&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vell
