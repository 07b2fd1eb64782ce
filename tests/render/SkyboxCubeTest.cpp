// The skybox cube's vertex table, its winding and its box.

#include "core/math/BoundingBox.h"
#include "render/SkyboxCube.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

Vector3 vertex(const SkyboxCube& cube, uint32_t i) {
    return {cube.positions[3 * i], cube.positions[3 * i + 1], cube.positions[3 * i + 2]};
}

TEST(SkyboxCubeTest, TableStartsAndEndsAtTheListedCorners) {
    SkyboxCube cube;
    buildSkyboxCube(cube, 1.0f);
    const struct {
        uint32_t index;
        Vector3 position;
    } cases[] = {{0, {-1, -1, -1}}, {1, {-1, 1, -1}}, {2, {-1, 1, 1}}, {6, {1, -1, -1}}, {35, {1, -1, 1}}};
    for (const auto& c : cases) EXPECT_EQ(vertex(cube, c.index), c.position) << "vertex " << c.index;
}

TEST(SkyboxCubeTest, EveryTriangleFacesTheCentreTwoPerFace) {
    const float s = 2.5f;
    SkyboxCube cube;
    buildSkyboxCube(cube, s);
    for (uint32_t t = 0; t < kSkyboxCubeVertices / 3; ++t) {
        const Vector3 a = vertex(cube, 3 * t), b = vertex(cube, 3 * t + 1), c = vertex(cube, 3 * t + 2);
        for (const Vector3& p : {a, b, c})
            for (float x : {p.x, p.y, p.z}) EXPECT_TRUE(x == s || x == -s) << "triangle " << t;
        // Counter-clockwise seen from the centre: the normal (b − a) × (c − a) points at it.
        const Vector3 n = cross(b - a, c - a);
        EXPECT_LT(dot(n, a), 0.0f) << "triangle " << t;
        // Triangles 2f and 2f + 1 lie on face f: axis f / 2, side f % 2.
        const uint32_t face = t / 2, axis = face / 2;
        const float side = face % 2 == 0 ? -s : s;
        for (const Vector3& p : {a, b, c}) EXPECT_EQ((&p.x)[axis], side) << "triangle " << t;
    }
}

TEST(SkyboxCubeTest, BoundsSpanTheCube) {
    BoundingBox box;
    skyboxCubeBounds(box, 3.0f);
    EXPECT_TRUE(box.valid);
    EXPECT_EQ(box.min, (Vector3{-3, -3, -3}));
    EXPECT_EQ(box.max, (Vector3{3, 3, 3}));
    EXPECT_EQ(box.centre, (Vector3{0, 0, 0}));
    EXPECT_EQ(box.halfExtents, (Vector3{3, 3, 3}));
}

}  // namespace
}  // namespace vell
