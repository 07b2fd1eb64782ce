#include "physics/StaticOctreeCollisionContextImpl.h"

#include "assets/formats/MeshData.h"
#include "assets/formats/MeshTools.h"
#include "core/Log.h"
#include "core/TreeBroadphase.h"
#include "core/math/Geometry.h"
#include "core/math/Matrix44.h"
#include "core/math/Ray.h"
#include "core/math/Transform.h"
#include "physics/ColliderObject.h"
#include "physics/PhysicsLimits.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vell {

namespace {

const char* const kModule = "CollisionContext";

BoundingBox emptyBounds() {
    BoundingBox box;
    box.valid = false;
    box.min = Vector3{FLT_MAX, FLT_MAX, FLT_MAX};
    box.max = Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    return box;
}

void finishBounds(BoundingBox& box) {
    box.centre = (box.min + box.max) * 0.5f;
    box.halfExtents = box.centre - box.min;
    box.valid = true;
}

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The root box of a tree over bounds: a cube around them, a little larger so that objects on the
// bounds' upper faces still fit in it. A flat box as the root would never split (every axis must
// be at least twice the minimum node size). False when the cube cannot be formed in floats.
bool rootCube(const BoundingBox& bounds, float minNodeSize, BoundingBox& root) {
    const Vector3 centre = (bounds.min + bounds.max) * 0.5f;
    const Vector3 half = (bounds.max - bounds.min) * 0.5f;
    const float side = std::max({half.x, half.y, half.z}) * 1.001f + minNodeSize;
    if (!std::isfinite(side) || !isFinite(centre)) return false;
    const Vector3 extent{side, side, side};
    root = BoundingBox::fromMinMax(centre - extent, centre + extent);
    return isFinite(root.min) && isFinite(root.max);
}

struct MyTriangle {
    Vector3 p[3];
    BoundingBox box;
};

struct MyCollider {
    std::vector<MyTriangle> triangles;
    BoundingBox bounds = emptyBounds();
    std::unique_ptr<TreeBroadphase<const MyTriangle*>> tree;  // null: visit the triangles in order
    ColliderObject* collider = nullptr;
};

struct CollisionQuery {
    Vector3 origin;
    Vector3 direction;
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    bool frontFacesOnly = false;
    bool stopAtFirstHit = false;
    Vector3 nearestNormal;
    bool hitFound = false;
    float nearestFraction = 1.0f;
    std::vector<CollisionContext::IntersectionResult>* hits = nullptr;  // intersectAll only
};

class MyTriangleIntersectionHandler : public TreeBroadphaseIntersectionUser<const MyTriangle*> {
public:
    MyTriangleIntersectionHandler(CollisionQuery& query, const MyCollider& collider)
        : query_(query), collider_(collider) {}

    bool objectIntersected(const MyTriangle* triangle, const Ray& ray) override {
        if (!triangle->box.intersectsRay(ray)) return true;
        const Vector3& p0 = triangle->p[0];
        const Vector3& p1 = triangle->p[1];
        const Vector3& p2 = triangle->p[2];
        const RayTriangleHit hit = query_.frontFacesOnly
                                       ? rayTriangleIntersectCulled(query_.origin, query_.direction, p0, p1, p2)
                                       : rayTriangleIntersect(query_.origin, query_.direction, p0, p1, p2);
        if (!hit.hit || !(hit.t >= query_.minDistance) || !(hit.t <= query_.maxDistance)) return true;
        query_.hitFound = true;
        const float fraction = hit.t / query_.maxDistance;
        const Vector3 normal = calculateTriangleNormal(p0, p1, p2);
        if (fraction <= query_.nearestFraction) {
            query_.nearestFraction = fraction;
            query_.nearestNormal = normal;
        }
        if (query_.stopAtFirstHit) return false;
        if (query_.hits != nullptr) query_.hits->push_back({fraction, normal, collider_.collider});
        return true;
    }

private:
    CollisionQuery& query_;
    const MyCollider& collider_;
};

class MyColliderIntersectionHandler : public TreeBroadphaseIntersectionUser<const MyCollider*> {
public:
    explicit MyColliderIntersectionHandler(CollisionQuery& query) : query_(query) {}

    bool objectIntersected(const MyCollider* collider, const Ray& ray) override {
        if (!collider->bounds.intersectsRay(ray)) return true;
        if (collider->bounds.distanceToPoint(query_.origin) > query_.maxDistance) return true;
        MyTriangleIntersectionHandler triangles(query_, *collider);
        if (collider->tree != nullptr) {
            collider->tree->queryRay(ray, query_.maxDistance, triangles);
        } else {
            for (const MyTriangle& triangle : collider->triangles)
                if (!triangles.objectIntersected(&triangle, ray)) break;
        }
        return !(query_.stopAtFirstHit && query_.hitFound);
    }

private:
    CollisionQuery& query_;
};

// Copies a mesh's triangles, moved by the transform, into a collider.
class ColliderMeshCreator : public mesh_tools::TriangleIteratorUser {
public:
    ColliderMeshCreator(MyCollider& collider, const Matrix44& transform, const float* positions)
        : collider_(collider), transform_(transform), positions_(positions) {}

    void triangle(uint32_t a, uint32_t b, uint32_t c) override {
        MyTriangle t;
        const uint32_t corners[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            const float* p = positions_ + 3 * static_cast<size_t>(corners[k]);
            t.p[k] = transformPoint(transform_, Vector3{p[0], p[1], p[2]});
            // A corner that is not finite can be crossed nowhere; such triangles are left out.
            if (!isFinite(t.p[k])) {
                ++skipped;
                return;
            }
        }
        t.box = BoundingBox::fromMinMax(componentMin(componentMin(t.p[0], t.p[1]), t.p[2]),
                                        componentMax(componentMax(t.p[0], t.p[1]), t.p[2]));
        collider_.triangles.push_back(t);
        collider_.bounds.min = componentMin(collider_.bounds.min, t.box.min);
        collider_.bounds.max = componentMax(collider_.bounds.max, t.box.max);
        collider_.bounds.valid = false;
    }

    uint32_t skipped = 0;

private:
    MyCollider& collider_;
    const Matrix44& transform_;
    const float* positions_;
};

}  // namespace

struct StaticOctreeCollisionContextImpl::Impl {
    // Records are reached through pointers held by the trees: nothing is added after build.
    std::vector<std::unique_ptr<MyCollider>> colliders;
    BoundingBox bounds = emptyBounds();
    std::unique_ptr<TreeBroadphase<const MyCollider*>> tree;
    bool built = false;

    void run(CollisionQuery& query, const Vector3& from, const Vector3& to, float minFraction) const {
        const Vector3 delta = to - from;
        const float length = vell::length(delta);
        // A zero-length (or non-finite) segment crosses nothing.
        if (!(length > 0.0f) || !std::isfinite(length) || !isFinite(from)) return;
        query.origin = from;
        query.direction = delta / length;
        query.minDistance = minFraction * length;
        query.maxDistance = length;
        if (!built || colliders.empty()) return;
        const Ray ray(from, query.direction);
        MyColliderIntersectionHandler handler(query);
        if (tree != nullptr) {
            tree->queryRay(ray, length, handler);
        } else {
            for (const auto& collider : colliders)
                if (!handler.objectIntersected(collider.get(), ray)) break;
        }
    }
};

std::unique_ptr<CollisionContext> CollisionContext::create(uint32_t flags) {
    if ((flags & 1u) != 0 || (flags & 2u) == 0) return std::make_unique<StaticOctreeCollisionContextImpl>();
    return nullptr;
}

StaticOctreeCollisionContextImpl::StaticOctreeCollisionContextImpl() : impl_(std::make_unique<Impl>()) {}

StaticOctreeCollisionContextImpl::~StaticOctreeCollisionContextImpl() = default;

void StaticOctreeCollisionContextImpl::clear() {
    impl_->tree.reset();
    impl_->colliders.clear();
    impl_->bounds = emptyBounds();
    impl_->built = false;
}

void StaticOctreeCollisionContextImpl::addCollider(ColliderObject* collider, const MeshData& mesh,
                                                   const Matrix44& transform) {
    if (collider->isDynamic()) return;
    if (impl_->built) {
        log(kModule, LogError, "Collider added after build is left out; clear the context first");
        return;
    }
    const float* positions = mesh.vertexData.getAttribute(VERTEX_POSITION_3D);
    if (positions == nullptr) {
        log(kModule, LogError, "Collider mesh without 3-D positions is left out");
        return;
    }
    impl_->colliders.push_back(std::make_unique<MyCollider>());
    MyCollider& record = *impl_->colliders.back();
    record.collider = collider;
    ColliderMeshCreator creator(record, transform, positions);
    mesh_tools::iterateTriangles(mesh, creator);
    if (creator.skipped != 0)
        log(kModule, LogWarning, "%u collider triangles with corners that are not finite left out", creator.skipped);
}

void StaticOctreeCollisionContextImpl::addColliderBounds(ColliderObject* collider, const Matrix44& transform) {
    if (collider->isDynamic()) return;
    MeshData box;
    createBoxMesh(box, collider->getBoundingBox());
    addCollider(collider, box, transform);
    box.clear();
}

void StaticOctreeCollisionContextImpl::updateCollider(ColliderObject* collider) {
    if (!collider->isDynamic()) fatal(kModule, "A static collider cannot be updated");
}

void StaticOctreeCollisionContextImpl::build() {
    Impl& d = *impl_;
    if (d.built) {
        log(kModule, LogError, "Collision context built twice; clear it first");
        return;
    }
    d.built = true;
    if (d.colliders.empty()) return;
    for (auto& collider : d.colliders) {
        finishBounds(collider->bounds);
        BoundingBox root;
        if (!collider->triangles.empty() && rootCube(collider->bounds, kTriangleTreeMinNodeSize, root)) {
            collider->tree = std::make_unique<TreeBroadphase<const MyTriangle*>>(root, kTriangleTreeMinNodeSize);
            for (const MyTriangle& triangle : collider->triangles) collider->tree->add(&triangle, triangle.box);
        }
        if (collider->triangles.empty()) continue;  // inverted bounds: never hit, nothing to merge
        d.bounds.min = componentMin(d.bounds.min, collider->bounds.min);
        d.bounds.max = componentMax(d.bounds.max, collider->bounds.max);
    }
    // Without a single triangle the bounds stay empty.
    if (d.bounds.min.x > d.bounds.max.x) return;
    finishBounds(d.bounds);
    BoundingBox root;
    if (rootCube(d.bounds, kColliderTreeMinNodeSize, root)) {
        d.tree = std::make_unique<TreeBroadphase<const MyCollider*>>(root, kColliderTreeMinNodeSize);
        for (const auto& collider : d.colliders) d.tree->add(collider.get(), collider->bounds);
    }
}

bool StaticOctreeCollisionContextImpl::intersectAny(const Vector3& from, const Vector3& to, float minFraction) const {
    CollisionQuery query;
    query.stopAtFirstHit = true;
    impl_->run(query, from, to, minFraction);
    return query.hitFound;
}

void StaticOctreeCollisionContextImpl::intersectAll(const Vector3& from, const Vector3& to,
                                                    std::vector<IntersectionResult>& results, float minFraction) const {
    CollisionQuery query;
    query.hits = &results;
    impl_->run(query, from, to, minFraction);
}

CollisionContext::NearestHit StaticOctreeCollisionContextImpl::intersectNearest(const Vector3& from, const Vector3& to,
                                                                                float minFraction) const {
    CollisionQuery query;
    impl_->run(query, from, to, minFraction);
    NearestHit hit;
    if (query.hitFound) hit = {query.nearestFraction, query.nearestNormal};
    return hit;
}

CollisionContext::NearestHit StaticOctreeCollisionContextImpl::intersectNearestFrontFace(const Vector3& from,
                                                                                         const Vector3& to,
                                                                                         float minFraction) const {
    CollisionQuery query;
    query.frontFacesOnly = true;
    impl_->run(query, from, to, minFraction);
    NearestHit hit;
    if (query.hitFound) hit = {query.nearestFraction, query.nearestNormal};
    return hit;
}

const BoundingBox& StaticOctreeCollisionContextImpl::getBounds() const { return impl_->bounds; }

}  // namespace vell
