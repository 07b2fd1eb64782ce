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

// The root box of a tree over bounds: a cube from just below the bounds' lower corner, as wide as
// their longest side and a little more, so that objects on the bounds' upper faces still fit in
// it. A flat box as the root would never split (every axis must be at least twice the minimum
// node size); and from the lower corner the cube's first halving planes do not cut through a
// thin mesh. False when the cube cannot be formed in floats.
bool rootCube(const BoundingBox& bounds, float minNodeSize, BoundingBox& root) {
    const Vector3 size = bounds.max - bounds.min;
    const float side = std::max({size.x, size.y, size.z}) * 1.001f + 2.0f * minNodeSize;
    const Vector3 low = bounds.min - Vector3{minNodeSize, minNodeSize, minNodeSize} * 0.5f;
    if (!std::isfinite(side) || !isFinite(low)) return false;
    root = BoundingBox::fromMinMax(low, low + Vector3{side, side, side});
    return isFinite(root.min) && isFinite(root.max);
}

// Pruning boxes and distances are widened by this share of the coordinates' size, so that a
// crossing the exact test accepts on a box's face, or at the segment's very end, is never pruned
// by rounding in the box tests.
constexpr float kPruningSlack = 1e-5f;

struct MyTriangle {
    Vector3 p[3];
    BoundingBox box;  // the corners' box, widened by the pruning slack
    Vector3 min() const { return componentMin(componentMin(p[0], p[1]), p[2]); }
    Vector3 max() const { return componentMax(componentMax(p[0], p[1]), p[2]); }
};

// The float crossing test places a crossing about FLT_EPSILON · edge³ / (2 · area) off: on a thin
// sliver it accepts points well outside the corners' box (a segment starting just past a sliver's
// tip can count a crossing at t = 0). Such triangles' boxes grow by that error, at most by their
// longest edge; on a well-shaped triangle it is below the pruning slack.
float thinTriangleSlack(const MyTriangle& t) {
    const Vector3 e[3] = {t.p[1] - t.p[0], t.p[2] - t.p[1], t.p[0] - t.p[2]};
    const float edge = std::sqrt(std::max({dot(e[0], e[0]), dot(e[1], e[1]), dot(e[2], e[2])}));
    if (!std::isfinite(edge)) return 0.0f;
    const float error = 16.0f * FLT_EPSILON * edge * edge * edge / length(cross(e[0], e[2]));
    return error < edge ? error : edge;  // a flat triangle's error is infinite or NaN
}

struct MyCollider {
    std::vector<MyTriangle> triangles;
    BoundingBox bounds = emptyBounds();  // of the corners
    BoundingBox searchBounds;            // of the widened triangle boxes; set by build
    std::unique_ptr<TreeBroadphase<const MyTriangle*>> tree;  // null: visit the triangles in order
    ColliderObject* collider = nullptr;
};

struct CollisionQuery {
    Vector3 origin;
    Vector3 direction;
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    float searchDistance = 0.0f;  // maxDistance with the pruning slack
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
        if (!collider->searchBounds.intersectsRay(ray)) return true;
        if (collider->searchBounds.distanceToPoint(query_.origin) > query_.searchDistance) return true;
        MyTriangleIntersectionHandler triangles(query_, *collider);
        if (collider->tree != nullptr) {
            collider->tree->queryRay(ray, query_.searchDistance, triangles);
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
        const Vector3 lo = t.min(), hi = t.max();
        const float size = std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(lo.z), std::fabs(hi.x),
                                     std::fabs(hi.y), std::fabs(hi.z)});
        const float slack = kPruningSlack * (1.0f + size) + thinTriangleSlack(t);
        t.box = BoundingBox::fromMinMax(lo - Vector3{slack, slack, slack}, hi + Vector3{slack, slack, slack});
        collider_.triangles.push_back(t);
        collider_.bounds.min = componentMin(collider_.bounds.min, lo);
        collider_.bounds.max = componentMax(collider_.bounds.max, hi);
        collider_.bounds.valid = false;
    }

    uint32_t skipped = 0;

private:
    MyCollider& collider_;
    const Matrix44& transform_;
    const float* positions_;
};

// The tree splits on demand while the nodes it adds are at least the minimum size, from a fixed
// pool of nodes: over a large detailed mesh the first triangles added would use the whole pool
// and leave the rest in huge nodes. The minimum grows with the mesh's area so that about
// kTriangleTreeLeafTarget leaves of a surface cover it.
float triangleTreeMinNodeSize(const std::vector<MyTriangle>& triangles) {
    double area = 0.0;
    for (const MyTriangle& t : triangles) area += 0.5 * static_cast<double>(length(cross(t.p[1] - t.p[0], t.p[2] - t.p[0])));
    const double leafEdge = std::sqrt(area / kTriangleTreeLeafTarget);
    if (!std::isfinite(leafEdge)) return kTriangleTreeMinNodeSize;
    return std::max(kTriangleTreeMinNodeSize, static_cast<float>(0.5 * leafEdge));
}

// An octree files each triangle in the smallest node that wholly holds it, so the triangles that
// cross a node's halving planes stay in that node and every ray through the node tests them: a
// strip as long as the node is wide at every level. Large colliders are therefore cut into tiles
// of about kMaxTileTriangles triangles (by their centres, on a grid over the two longest axes of
// the collider's bounds), each a record with a tree of its own that answers for the same collider.
// The tiles of a collider follow each other in the place of the collider.
std::vector<std::unique_ptr<MyCollider>> splitIntoTiles(std::vector<std::unique_ptr<MyCollider>> colliders) {
    std::vector<std::unique_ptr<MyCollider>> out;
    for (auto& collider : colliders) {
        const size_t count = collider->triangles.size();
        if (count <= kMaxTileTriangles) {
            out.push_back(std::move(collider));
            continue;
        }
        const Vector3 size = collider->bounds.max - collider->bounds.min;
        int axes[3] = {0, 1, 2};
        std::sort(axes, axes + 3, [&](int a, int b) { return size[a] > size[b]; });
        const int u = axes[0], v = axes[1];
        const auto tilesPerAxis = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(count) / kMaxTileTriangles)));
        const float cellU = size[u] / static_cast<float>(tilesPerAxis);
        const float cellV = size[v] / static_cast<float>(tilesPerAxis);
        std::vector<std::unique_ptr<MyCollider>> tiles(static_cast<size_t>(tilesPerAxis) * tilesPerAxis);
        for (const MyTriangle& t : collider->triangles) {
            const Vector3 centre = (t.p[0] + t.p[1] + t.p[2]) / 3.0f;
            const auto cell = [&](int axis, float width) {
                const float f = width > 0.0f ? (centre[axis] - collider->bounds.min[axis]) / width : 0.0f;
                return std::min(tilesPerAxis - 1, static_cast<uint32_t>(std::max(0.0f, f)));
            };
            std::unique_ptr<MyCollider>& tile = tiles[cell(v, cellV) * tilesPerAxis + cell(u, cellU)];
            if (tile == nullptr) {
                tile = std::make_unique<MyCollider>();
                tile->collider = collider->collider;
            }
            tile->triangles.push_back(t);
            tile->bounds.min = componentMin(tile->bounds.min, t.min());
            tile->bounds.max = componentMax(tile->bounds.max, t.max());
        }
        for (auto& tile : tiles)
            if (tile != nullptr) out.push_back(std::move(tile));
    }
    return out;
}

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
        query.searchDistance = length * (1.0f + kPruningSlack) + kPruningSlack;
        if (!built || colliders.empty()) return;
        const Ray ray(from, query.direction);
        MyColliderIntersectionHandler handler(query);
        if (tree != nullptr) {
            tree->queryRay(ray, query.searchDistance, handler);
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
    d.colliders = splitIntoTiles(std::move(d.colliders));
    for (auto& collider : d.colliders) {
        finishBounds(collider->bounds);
        BoundingBox search = emptyBounds();
        for (const MyTriangle& triangle : collider->triangles) {
            search.min = componentMin(search.min, triangle.box.min);
            search.max = componentMax(search.max, triangle.box.max);
        }
        collider->searchBounds = BoundingBox::fromMinMax(search.min, search.max);
        BoundingBox root;
        const float minNodeSize = triangleTreeMinNodeSize(collider->triangles);
        if (!collider->triangles.empty() && rootCube(collider->searchBounds, minNodeSize, root)) {
            collider->tree = std::make_unique<TreeBroadphase<const MyTriangle*>>(root, minNodeSize);
            for (const MyTriangle& triangle : collider->triangles) collider->tree->add(&triangle, triangle.box);
        }
        if (collider->triangles.empty()) continue;  // inverted bounds: never hit, nothing to merge
        d.bounds.min = componentMin(d.bounds.min, collider->bounds.min);
        d.bounds.max = componentMax(d.bounds.max, collider->bounds.max);
    }
    // Without a single triangle the bounds stay empty.
    if (d.bounds.min.x > d.bounds.max.x) return;
    finishBounds(d.bounds);
    BoundingBox search = emptyBounds();
    for (const auto& collider : d.colliders) {
        if (collider->triangles.empty()) continue;
        search.min = componentMin(search.min, collider->searchBounds.min);
        search.max = componentMax(search.max, collider->searchBounds.max);
    }
    BoundingBox root;
    if (rootCube(search, kColliderTreeMinNodeSize, root)) {
        d.tree = std::make_unique<TreeBroadphase<const MyCollider*>>(root, kColliderTreeMinNodeSize);
        for (const auto& collider : d.colliders)
            if (!collider->triangles.empty()) d.tree->add(collider.get(), collider->searchBounds);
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
