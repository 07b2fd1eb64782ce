/*
 * Checks the static collision context, mostly by asking it and a plain loop over all triangles the
 * same questions. A test builds a mesh in code, adds it with a collider and a transform, calls
 * build, and only then queries; colliders added after build stay out until clear. The random tests
 * compare the nearest, any and all queries with the reference on the same transformed triangles.
 * The smaller scenes pin down what random segments seldom reach, such as range ends, facing,
 * visiting order, slivers and empty contexts. Results point back to the colliders, so each test
 * keeps these alive beside the context.
 */
#include "TestSupport.h"

#include "assets/formats/MeshData.h"
#include "assets/formats/MeshTools.h"
#include "core/math/Geometry.h"
#include "core/math/Matrix44.h"
#include "core/math/Transform.h"
#include "physics/StaticColliderMesh.h"
#include "physics/StaticOctreeCollisionContextImpl.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace vell {
namespace {

// A grid of cells × cells squares of size 1 from the origin, two counter-clockwise triangles a
// square (seen from +z), heights from height(x, y).
template <typename Height>
void makeGrid(MeshData& mesh, uint32_t cells, Height height) {
    // A row of n squares needs n + 1 vertices, stored row by row, so vertex (x, y) sits at y *
    // side + x. Four cells give 25 vertices and 96 indices.
    const uint32_t side = cells + 1;
    mesh.drawMode = DRAW_MODE_TRIANGLES;
    mesh.vertexData.allocate(VERTEX_POSITION_3D | VERTEX_NORMAL, side * side);
    float* p = mesh.vertexData.getAttribute(VERTEX_POSITION_3D);
    float* n = mesh.vertexData.getAttribute(VERTEX_NORMAL);
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            float* v = p + 3 * (y * side + x);
            v[0] = static_cast<float>(x);
            v[1] = static_cast<float>(y);
            v[2] = height(static_cast<float>(x), static_cast<float>(y));
            float* w = n + 3 * (y * side + x);
            // The normal channel points straight up even where the heights vary; the expected
            // normals are worked out from the corners instead.
            w[0] = 0.0f, w[1] = 0.0f, w[2] = 1.0f;
        }
    }
    mesh.indexData.allocate(cells * cells * 6);
    uint32_t* i = mesh.indexData.indices;
    for (uint32_t y = 0; y < cells; ++y) {
        for (uint32_t x = 0; x < cells; ++x) {
            // The corners are a at the lower left, b to its right, c above a and d opposite a;
            // both triangles share the edge from a to d. With two cells, square (1, 0) has a = 1,
            // b = 2, c = 4 and d = 5.
            const uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            *i++ = a, *i++ = b, *i++ = d;
            *i++ = a, *i++ = d, *i++ = c;
        }
    }
}

// For x from 0 to 64 the height stays between -0.6 and 3.8. Lifted by 1.5 in the random test, the
// surface lies within the z range its segments are drawn from.
float bumpy(float x, float y) { return 0.6f * std::sin(x * 0.7f) * std::cos(y * 0.45f) + 0.05f * x; }

// Every triangle of the mesh moved by the transform, for the brute-force reference.
struct Triangle {
    // Kept in index order, which decides the front side and the normal. The sliver test copies
    // this array as raw bytes into a vertex buffer, so it must remain nine packed floats.
    Vector3 p[3];
};
// Walks the mesh through the shared triangle iterator, so the reference sees the same index order,
// and applies the transform to each corner as it is collected.
std::vector<Triangle> triangles(const MeshData& mesh, const Matrix44& transform) {
    struct Collect : mesh_tools::TriangleIteratorUser {
        const float* positions;
        const Matrix44* m;
        std::vector<Triangle> out;
        void triangle(uint32_t a, uint32_t b, uint32_t c) override {
            Triangle t;
            const uint32_t k[3] = {a, b, c};
            for (int j = 0; j < 3; ++j) {
                const float* v = positions + 3 * k[j];
                t.p[j] = transformPoint(*m, Vector3{v[0], v[1], v[2]});
            }
            out.push_back(t);
        }
    } collect;
    // Both pointers must be set before the walk, since the callback reads them for every triangle.
    collect.positions = mesh.vertexData.getAttribute(VERTEX_POSITION_3D);
    collect.m = &transform;
    mesh_tools::iterateTriangles(mesh, collect);
    return collect.out;
}

struct Reference {
    // Negative means no hit, the same convention as the context's fraction. The normal is only
    // meaningful when this is not negative.
    float nearest = -1.0f;
    Vector3 normal;
    int atNearest = 0;  // triangles within 1e-5 of the nearest fraction
    // Every accepted triangle, not just the nearest, to compare with the size of the list from
    // intersectAll.
    int count = 0;
};
// Measures hits as distances along a unit direction and turns them into fractions of the segment:
// a hit 1 along a segment of 4 becomes 0.25.
Reference bruteForce(const std::vector<Triangle>& all, const Vector3& from, const Vector3& to, float minFraction,
                     bool frontOnly = false) {
    Reference r;
    const float L = length(to - from);
    // A zero length would divide by zero below, so such a segment hits nothing. Written this way
    // the test also catches a length that is not a number.
    if (!(L > 0.0f)) return r;
    const Vector3 d = (to - from) / L;
    std::vector<float> fractions;
    for (const Triangle& t : all) {
        const RayTriangleHit h = frontOnly ? rayTriangleIntersectCulled(from, d, t.p[0], t.p[1], t.p[2])
                                           : rayTriangleIntersect(from, d, t.p[0], t.p[1], t.p[2]);
        // Both ends are inclusive: a hit exactly at the minimum distance or exactly at the
        // segment's end counts.
        if (!h.hit || h.t < minFraction * L || h.t > L) continue;
        const float f = h.t / L;
        fractions.push_back(f);
        ++r.count;
        // Among equal fractions the last triangle supplies the normal, so with ties the normal
        // depends on the order.
        if (r.nearest < 0.0f || f <= r.nearest) {
            r.nearest = f;
            r.normal = calculateTriangleNormal(t.p[0], t.p[1], t.p[2]);
        }
    }
    // Needs its own pass, because the nearest fraction is final only after all triangles have been
    // seen.
    for (float f : fractions)
        if (std::fabs(f - r.nearest) <= 1e-5f) ++r.atNearest;
    return r;
}

Matrix44 translation(const Vector3& t) {
    Matrix44 m = kMatrix44Identity;
    // The matrix keeps its translation in elements 12 to 14.
    m.m[12] = t.x, m.m[13] = t.y, m.m[14] = t.z;
    return m;
}

TEST(StaticCollisionTest, RandomSegmentsOnABumpyGridEqualBruteForce) {
    MeshData grid;
    makeGrid(grid, 64, bumpy);
    // Turned and moved, so the stored corners are the transformed ones.
    Matrix44 transform = rotationMatrixAboutAxis(2, 0.3f);
    transform.m[12] = -20.0f, transform.m[13] = 5.0f, transform.m[14] = 1.5f;
    // The collider gets the bounds of the untransformed mesh; the transform is handed over
    // separately when it is added.
    StaticColliderMesh collider(grid.vertexData.computeBounds());
    StaticOctreeCollisionContextImpl context;
    context.addCollider(&collider, grid, transform);
    context.build();
    const std::vector<Triangle> all = triangles(grid, transform);

    // The fixed seed repeats the same segments on each run, so the segment number in a failure
    // message can be found again.
    std::mt19937 rng(19);
    std::uniform_real_distribution<float> xy(-40.0f, 60.0f), z(-3.0f, 6.0f), minF(0.0f, 0.3f);
    int hits = 0;
    for (int i = 0; i < 10000; ++i) {
        // Values in braces are evaluated from left to right, so the order of the random draws is
        // fixed; arguments in a plain call would not promise that.
        const Vector3 from{xy(rng), xy(rng), z(rng)};
        // Half the segments are vertical drops, the others go anywhere.
        const Vector3 to = i % 2 == 0 ? Vector3{from.x, from.y, z(rng)} : Vector3{xy(rng), xy(rng), z(rng)};
        // Every third segment gets a minimum fraction. As 2 and 3 share no factor, both vertical
        // and free segments receive one.
        const float m = i % 3 == 0 ? minF(rng) : 0.0f;
        const Reference expected = bruteForce(all, from, to, m);
        const CollisionContext::NearestHit nearest = context.intersectNearest(from, to, m);
        // Hit or miss is settled first, so that the fractions are compared only when both sides
        // found something.
        ASSERT_EQ(expected.nearest < 0.0f, nearest.fraction < 0.0f) << "segment " << i;
        ASSERT_EQ(expected.count > 0, context.intersectAny(from, to, m)) << "segment " << i;
        std::vector<CollisionContext::IntersectionResult> results;
        context.intersectAll(from, to, results, m);
        ASSERT_EQ(static_cast<size_t>(expected.count), results.size()) << "segment " << i;
        if (expected.nearest < 0.0f) {
            EXPECT_EQ(0.0f, length(nearest.normal));
            continue;
        }
        ++hits;
        ASSERT_NEAR(expected.nearest, nearest.fraction, 1e-5f) << "segment " << i;
        // On a shared edge several triangles lie at the same distance and either normal is right,
        // so the normal is checked only when one triangle is nearest.
        if (expected.atNearest == 1) {
            EXPECT_NEAR(expected.normal.x, nearest.normal.x, 1e-5f) << "segment " << i;
            EXPECT_NEAR(expected.normal.y, nearest.normal.y, 1e-5f) << "segment " << i;
            EXPECT_NEAR(expected.normal.z, nearest.normal.z, 1e-5f) << "segment " << i;
        }
        for (const auto& r : results) EXPECT_EQ(&collider, r.collider);
    }
    // The segments must have met the grid often enough to mean something.
    EXPECT_GT(hits, 1000);
}

TEST(StaticCollisionTest, FrontFacesAreCountedOnlyFromTheirFront) {
    MeshData grid;
    makeGrid(grid, 4, [](float, float) { return 0.0f; });
    StaticColliderMesh collider(grid.vertexData.computeBounds());
    StaticOctreeCollisionContextImpl context;
    context.addCollider(&collider, grid, kMatrix44Identity);
    context.build();
    // The segment runs 8 units through the plane z = 0, so the crossing is at 4 / 8 = 0.5 from
    // either side.
    const Vector3 above{1.3f, 2.6f, 4.0f}, below{1.3f, 2.6f, -4.0f};
    struct Case {
        Vector3 from, to;
        float frontFraction;  // -1: missed by the front-face query
    } cases[] = {{above, below, 0.5f}, {below, above, -1.0f}};
    for (const Case& c : cases) {
        // The plain query ignores facing and must hit in both directions.
        EXPECT_FLOAT_EQ(0.5f, context.intersectNearest(c.from, c.to, 0.0f).fraction);
        // The triangles wind counter-clockwise seen from +z, so only the segment coming from above
        // meets their front.
        const CollisionContext::NearestHit front = context.intersectNearestFrontFace(c.from, c.to, 0.0f);
        EXPECT_FLOAT_EQ(c.frontFraction, front.fraction);
        if (c.frontFraction > 0.0f) {
            EXPECT_FLOAT_EQ(1.0f, front.normal.z);
        }
    }
}

TEST(StaticCollisionTest, TheEmptyContextHitsNothingAndKeepsTheEmptyBox) {
    StaticOctreeCollisionContextImpl context;
    context.build();
    const BoundingBox& b = context.getBounds();
    EXPECT_FALSE(b.valid);
    // The box stays inside out, with its minimum above its maximum, so any first point would set
    // both.
    EXPECT_EQ(FLT_MAX, b.min.x);
    EXPECT_EQ(FLT_MAX, b.min.y);
    EXPECT_EQ(FLT_MAX, b.min.z);
    EXPECT_EQ(-FLT_MAX, b.max.x);
    EXPECT_EQ(-FLT_MAX, b.max.y);
    EXPECT_EQ(-FLT_MAX, b.max.z);
    const CollisionContext::NearestHit hit = context.intersectNearest({0, 0, 1}, {0, 0, -1}, 0.0f);
    EXPECT_EQ(-1.0f, hit.fraction);
    EXPECT_EQ(0.0f, length(hit.normal));
    EXPECT_FALSE(context.intersectAny({0, 0, 1}, {0, 0, -1}, 0.0f));
}

TEST(StaticCollisionTest, ColliderBoundsAnswerLikeTheirTwelveTriangles) {
    const BoundingBox box = BoundingBox::fromMinMax({-1, -2, -0.5f}, {1, 2, 0.5f});
    StaticColliderMesh collider(box);
    const Matrix44 transform = translation({3, 0, 0}) * rotationMatrixAboutAxis(1, 0.4f);
    StaticOctreeCollisionContextImpl context;
    context.addColliderBounds(&collider, transform);
    context.build();
    MeshData boxMesh;
    createBoxMesh(boxMesh, box);
    const std::vector<Triangle> all = triangles(boxMesh, transform);
    // Checks the reference itself: six faces of two triangles each.
    ASSERT_EQ(12u, all.size());
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-5.0f, 8.0f);
    for (int i = 0; i < 2000; ++i) {
        const Vector3 from{u(rng), u(rng), u(rng)}, to{u(rng), u(rng), u(rng)};
        const Reference expected = bruteForce(all, from, to, 0.0f);
        std::vector<CollisionContext::IntersectionResult> results;
        context.intersectAll(from, to, results, 0.0f);
        ASSERT_EQ(static_cast<size_t>(expected.count), results.size());
        // A miss is -1 on both sides, so this one comparison covers misses as well as hits.
        ASSERT_NEAR(expected.nearest, context.intersectNearest(from, to, 0.0f).fraction, 1e-5f);
    }
}

TEST(StaticCollisionTest, TheAcceptedDistanceRangeIsClosedAtBothEnds) {
    MeshData grid;
    makeGrid(grid, 2, [](float, float) { return 0.0f; });
    StaticColliderMesh collider(grid.vertexData.computeBounds());
    StaticOctreeCollisionContextImpl context;
    context.addCollider(&collider, grid, kMatrix44Identity);
    context.build();
    // The grid lies at z = 0; the segments are 4 long.
    struct Case {
        Vector3 from, to;
        // At z = 1 the plane is 1 away. On a segment of 4, 0.25 asks for at least 1 and accepts
        // it, while 0.3 asks for 1.2 and rejects it.
        float minFraction;
        bool hit;
    } cases[] = {
        {{0.5f, 0.7f, 4.0f}, {0.5f, 0.7f, 0.0f}, 0.0f, true},    // ends on the surface
        {{0.5f, 0.7f, 4.0f}, {0.5f, 0.7f, 0.5f}, 0.0f, false},   // ends before it
        {{0.5f, 0.7f, 1.0f}, {0.5f, 0.7f, -3.0f}, 0.25f, true},  // exactly at minFraction × L
        {{0.5f, 0.7f, 1.0f}, {0.5f, 0.7f, -3.0f}, 0.3f, false},  // nearer than minFraction × L
        {{0.5f, 0.7f, 1.0f}, {0.5f, 0.7f, 1.0f}, 0.0f, false},   // zero length
        {{0.5f, 0.7f, 0.0f}, {0.5f, 0.7f, 0.0f}, 0.0f, false},   // zero length on the surface
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.hit, context.intersectAny(c.from, c.to, c.minFraction)) << c.from.z << " " << c.to.z;
        EXPECT_EQ(c.hit, context.intersectNearest(c.from, c.to, c.minFraction).fraction >= 0.0f);
    }
}

// A sliver 500 long and a few hundredths wide along the diagonal; the segment starts on the line
// of its long edge, 1/64 per axis past its tip. The float crossing test counts that start (t = 0),
// well outside the corners' box: the pruning must not drop what the test counts.
TEST(StaticCollisionTest, ASliverCountsWhereTheCrossingTestDoes) {
    // All coordinates are multiples of 1/64 and so exact in float; rounding in these literals
    // cannot shift the case.
    const std::vector<Triangle> sliver = {{{{-289.140625f, -289.140625f, -289.140625f},
                                            {-0.015625f, -0.03125f, -0.015625f},
                                            {-0.015625f, -0.015625f, -0.015625f}}}};
    MeshData mesh;
    mesh.drawMode = DRAW_MODE_TRIANGLES;
    mesh.vertexData.allocate(VERTEX_POSITION_3D, 3);
    // Position is the only channel here, so the buffer is just the nine corner floats and can be
    // filled from its start.
    std::memcpy(mesh.vertexData.data, sliver[0].p, sizeof sliver[0].p);
    mesh.indexData.allocate(3);
    for (uint32_t i = 0; i < 3; ++i) mesh.indexData.indices[i] = i;
    StaticColliderMesh collider(mesh.vertexData.computeBounds());
    StaticOctreeCollisionContextImpl context;
    context.addCollider(&collider, mesh, kMatrix44Identity);
    context.build();
    const Vector3 from{0.0f, 0.0f, 0.0f}, to{1.0f, 1.0f, 180.0f};
    const Reference expected = bruteForce(sliver, from, to, 0.0f);
    // Without this hit in the reference, the checks below would no longer cover the case.
    ASSERT_EQ(1, expected.count);  // the case this guards: the test counts the start
    std::vector<CollisionContext::IntersectionResult> results;
    context.intersectAll(from, to, results, 0.0f);
    EXPECT_EQ(1u, results.size());
    EXPECT_TRUE(context.intersectAny(from, to, 0.0f));
    // Compared exactly, because the hit is at the very start; a miss would give -1.
    EXPECT_EQ(0.0f, context.intersectNearest(from, to, 0.0f).fraction);
}

TEST(StaticCollisionTest, IntersectAllAppendsStackedTrianglesInWalkOrder) {
    MeshData lower, upper;
    makeGrid(lower, 1, [](float, float) { return 0.0f; });
    makeGrid(upper, 1, [](float, float) { return 2.0f; });
    StaticColliderMesh a(lower.vertexData.computeBounds()), b(upper.vertexData.computeBounds());
    StaticOctreeCollisionContextImpl context;
    context.addCollider(&a, lower, kMatrix44Identity);
    context.addCollider(&b, upper, kMatrix44Identity);
    context.build();
    // Starts with one default entry, to show that the query appends and does not clear the vector.
    std::vector<CollisionContext::IntersectionResult> results(1);
    // The point lies off the diagonal, so one triangle of each grid is crossed. From z = 4 the
    // upper grid is 2 away and the lower 4, on a segment of 8.
    context.intersectAll({0.3f, 0.6f, 4.0f}, {0.3f, 0.6f, -4.0f}, results, 0.0f);
    ASSERT_EQ(3u, results.size());
    EXPECT_EQ(nullptr, results[0].collider);  // what the vector held stays
    // Colliders are visited in the order added.
    EXPECT_EQ(&a, results[1].collider);
    // The farther hit comes first: the list follows the order of the colliders, not the distance.
    EXPECT_FLOAT_EQ(0.5f, results[1].fraction);
    EXPECT_EQ(&b, results[2].collider);
    EXPECT_FLOAT_EQ(0.25f, results[2].fraction);
}

// A collider whose mesh carries other channels before its positions: the corners come from the
// 3-D position channel, not from the start of the buffer.
TEST(StaticCollisionTest, CornersComeFromThePositionChannel) {
    MeshData mesh;
    mesh.drawMode = DRAW_MODE_TRIANGLES;
    mesh.vertexData.allocate(VERTEX_POSITION_2D | VERTEX_POSITION_3D, 3);
    // Reading corners from the start of the buffer would pick up these nines, and the bounds below
    // would no longer end at 2.
    const float flat[] = {9, 9, 9, 9, 9, 9};
    const float corners[] = {0, 0, 0, 2, 0, 0, 0, 2, 0};
    std::copy(flat, flat + 6, mesh.vertexData.getAttribute(VERTEX_POSITION_2D));
    std::copy(corners, corners + 9, mesh.vertexData.getAttribute(VERTEX_POSITION_3D));
    StaticColliderMesh collider(mesh.vertexData.computeBounds());
    StaticOctreeCollisionContextImpl context;
    context.addCollider(&collider, mesh, kMatrix44Identity);
    context.build();
    EXPECT_FLOAT_EQ(0.5f, context.intersectNearest({0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, 0.0f).fraction);
    EXPECT_FLOAT_EQ(2.0f, context.getBounds().max.x);
}

class DynamicCollider : public ColliderObject {
public:
    const BoundingBox& getBoundingBox() const override { return box; }
    bool isDynamic() const override { return true; }
    void* getUserPointer() const override { return nullptr; }
    // The tested segment passes through this box, so a miss cannot be put down to its position.
    BoundingBox box = BoundingBox::fromMinMax({-1, -1, -1}, {1, 1, 1});
};

TEST(StaticCollisionTest, DynamicAndLateCollidersAreLeftOut) {
    DynamicCollider dynamic;
    MeshData grid;
    makeGrid(grid, 2, [](float, float) { return 0.0f; });
    StaticColliderMesh collider(grid.vertexData.computeBounds());
    StaticOctreeCollisionContextImpl context;
    // All three calls accept a dynamic collider without an error and without effect.
    context.addCollider(&dynamic, grid, kMatrix44Identity);
    context.addColliderBounds(&dynamic, kMatrix44Identity);
    context.updateCollider(&dynamic);
    context.build();
    EXPECT_FALSE(context.intersectAny({0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, 0.0f));
    // Capturing starts here, so the single message belongs to the late addition.
    test::LogCapture logs;
    context.addCollider(&collider, grid, kMatrix44Identity);
    EXPECT_EQ(1u, logs.size());
    EXPECT_FALSE(context.intersectAny({0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, 0.0f));
    // A static collider cannot be updated: the call is fatal, which the test support turns into an
    // exception.
    EXPECT_THROW(context.updateCollider(&collider), test::FatalError);
    // Clearing reopens the context, and the same collider is then accepted and found after a new
    // build.
    context.clear();
    context.addCollider(&collider, grid, kMatrix44Identity);
    context.build();
    EXPECT_TRUE(context.intersectAny({0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, 0.0f));
}

TEST(StaticCollisionTest, CreateFollowsItsFlags) {
    EXPECT_NE(nullptr, CollisionContext::create(0));
    EXPECT_NE(nullptr, CollisionContext::create(1));
    EXPECT_NE(nullptr, CollisionContext::create(3));
    // Bit 1 alone gives no context, while 3, which sets bit 0 as well, does.
    EXPECT_EQ(nullptr, CollisionContext::create(2));
}

}  // namespace
}  // namespace vell
