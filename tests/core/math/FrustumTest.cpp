/*
 * Checks frustum planes by asking whether random points count as inside, with GLM's projection of
 * the same points as the reference. GLM matrices are copied into the engine's type, the planes are
 * taken from them, and the clip coordinates of a point decide the expected answer. Points too
 * close to a face are skipped, since rounding could put them on either side, and a count of inside
 * points guards against a sample that hardly tests anything.
 */
#include "MathTestSupport.h"

#include "core/math/Frustum.h"
#include "core/math/Transform.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

using namespace vell;
using vell::test::near;

namespace {

// GLM indexes by column first and at() by row first, so the indices swap.
Matrix44 fromGlm(const glm::mat4& g) {
    Matrix44 m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) m.at(r, c) = g[c][r];
    return m;
}

struct Camera {
    glm::mat4 view = glm::lookAt(glm::vec3(3, -8, 4), glm::vec3(0, 0, 1), glm::vec3(0, 0, 1));
    glm::mat4 projection = glm::perspective(0.9f, 4.0f / 3.0f, 0.5f, 40.0f);
};

// Distance of clip coordinates from the nearest face of the clip volume, negative outside.
float clipMargin(const glm::vec4& c, bool zeroToOneDepth) {
    // Five faces are the same for both depth ranges; only the near one differs, at z = -w or at z
    // = 0. The clip point (0, 0, 0, 1) therefore has margin 1 in the first range and 0 in the
    // second.
    float m = std::min({c.w - c.x, c.w + c.x, c.w - c.y, c.w + c.y, c.w - c.z});
    return std::min(m, zeroToOneDepth ? c.z : c.w + c.z);
}

}  // namespace

TEST(Frustum, IdentityGivesTheClipCubeWithInwardUnitNormals) {
    const Frustum f = Frustum::fromMatrices(kMatrix44Identity, kMatrix44Identity);
    // The inner side of a plane is where normal·p + w is positive, so {1, 0, 0} with w = 1 stands
    // for x > -1.
    const Plane expected[] = {{{1, 0, 0}, 1}, {{-1, 0, 0}, 1}, {{0, 1, 0}, 1},
                              {{0, -1, 0}, 1}, {{0, 0, 1}, 1}, {{0, 0, -1}, 1}};
    for (uint32_t i = 0; i < kFrustumPlaneCount; ++i) {
        EXPECT_EQ(f.plane(i).normal, expected[i].normal) << i;
        EXPECT_EQ(f.plane(i).w, expected[i].w) << i;
    }
    const Frustum zeroToOne = Frustum::extractPlanes(kMatrix44Identity, true, false);
    EXPECT_EQ(zeroToOne.plane(FrustumNear).normal, (Vector3{0, 0, 1}));
    EXPECT_EQ(zeroToOne.plane(FrustumNear).w, 0.0f);
}

TEST(Frustum, ContainsExactlyWhatTheCameraSees) {
    const Camera camera;
    const glm::mat4 zeroToOneProjection = glm::perspectiveZO(0.9f, 4.0f / 3.0f, 0.5f, 40.0f);
    const Frustum f = Frustum::fromMatrices(fromGlm(camera.view), fromGlm(camera.projection));
    const Frustum raw = Frustum::extractPlanes(fromGlm(zeroToOneProjection * camera.view), true, false);
    for (uint32_t i = 0; i < kFrustumPlaneCount; ++i) EXPECT_NEAR(length(f.plane(i).normal), 1.0f, 1e-5f);
    test::RandomValues random(3);
    int inside = 0;
    for (int n = 0; n < 5000; ++n) {
        Vector3 p = random.vector(-30, 30);
        glm::vec4 clip = camera.projection * camera.view * glm::vec4(test::toGlm(p), 1);
        glm::vec4 clipZO = zeroToOneProjection * camera.view * glm::vec4(test::toGlm(p), 1);
        float margin = clipMargin(clip, false), marginZO = clipMargin(clipZO, true);
        if (std::fabs(margin) > 1e-3f) {
            EXPECT_EQ(f.contains(p), margin > 0) << n;
        }
        if (std::fabs(marginZO) > 1e-3f) {
            EXPECT_EQ(raw.contains(p), marginZO > 0) << n;
        }
        inside += margin > 0;
    }
    EXPECT_GT(inside, 100);
}

TEST(Frustum, ScreenRectangleBoundsThePointsDrawnInsideIt) {
    const Camera camera;
    const glm::vec4 viewport(20, 10, 800, 600);
    const Vector2 origin{20, 10}, size{800, 600};
    const Vector2 a{150, 120}, b{430, 500};
    // The corners may come in any order.
    for (const auto& corners : {std::pair{a, b}, std::pair{b, a}, std::pair{Vector2{a.x, b.y}, Vector2{b.x, a.y}}}) {
        const Frustum f = Frustum::fromScreenRect(corners.first, corners.second, origin, size, fromGlm(camera.view),
                                                  fromGlm(camera.projection));
        test::RandomValues random(6);
        int inside = 0;
        for (int n = 0; n < 5000; ++n) {
            Vector3 p = random.vector(-20, 20);
            glm::vec4 clip = camera.projection * camera.view * glm::vec4(test::toGlm(p), 1);
            if (std::fabs(clipMargin(clip, false)) < 1e-3f) continue;
            glm::vec3 window = glm::project(test::toGlm(p), camera.view, camera.projection, viewport);
            const float edge = std::min({window.x - a.x, b.x - window.x, window.y - a.y, b.y - window.y});
            if (std::fabs(edge) < 0.01f) continue;
            // The window position alone is not enough: after the divide by w, points behind the
            // camera can land in the rectangle too.
            const bool expected = clipMargin(clip, false) > 0 && edge > 0;
            EXPECT_EQ(f.contains(p), expected) << n;
            inside += expected;
        }
        EXPECT_GT(inside, 20);
    }
    // A click without a drag selects nothing.
    const Frustum empty = Frustum::fromScreenRect(a, {a.x, b.y}, origin, size, fromGlm(camera.view),
                                                  fromGlm(camera.projection));
    // This point lies on the line that the rectangle has collapsed to, between y = 120 and y =
    // 500, so it is the likeliest one to be let in by mistake.
    const glm::vec3 centre = glm::unProject(glm::vec3(a.x, 300, 0.5f), camera.view, camera.projection, viewport);
    EXPECT_FALSE(empty.contains({centre.x, centre.y, centre.z}));
    EXPECT_FALSE(empty.contains({0, 0, 1}));
}

TEST(Frustum, PickMatrixMapsTheRegionOntoTheClipSquare) {
    // The scales are 800 / 100 = 8 and 600 / 50 = 12. Centring pixel (300, 200) takes offsets of 2
    // and 4, so the left edge gives 8 * -0.375 + 2 = -1 and the top 12 * -0.25 + 4 = 1.
    const Matrix44 m = pickMatrix(300, 200, 100, 50, 0, 0, 800, 600);
    EXPECT_EQ(m.m[0], 8.0f);
    EXPECT_EQ(m.m[5], 12.0f);
    // The region's left edge (x = 250 px, clip -0.375) goes to -1, its top (y = 225 px) to +1.
    EXPECT_FLOAT_EQ((m * Vector4{-0.375f, 0, 0, 1}).x, -1.0f);
    EXPECT_FLOAT_EQ((m * Vector4{0, -0.25f, 0, 1}).y, 1.0f);
}

TEST(Frustum, TransformMovesThePlanesWithTheMatrix) {
    const Frustum cube = Frustum::fromMatrices(kMatrix44Identity, kMatrix44Identity);
    // The cube now spans x from 4 to 6, which leaves its old centre outside.
    const Frustum moved = cube.transform(transformMatrixFromTRS({5, 0, 0}, kQuaternionIdentity, {1, 1, 1}));
    EXPECT_TRUE(moved.contains({5, 0, 0}));
    EXPECT_TRUE(moved.contains({5.9f, 0.9f, -0.9f}));
    EXPECT_FALSE(moved.contains({-5, 0, 0}));
    EXPECT_FALSE(moved.contains({0, 0, 0}));

    const Camera camera;
    const Frustum f = Frustum::fromMatrices(fromGlm(camera.view), fromGlm(camera.projection));
    test::RandomValues random(12);
    for (int n = 0; n < 20; ++n) {
        // The scale differs from axis to axis, so a plane's normal cannot simply be moved like a
        // direction.
        Matrix44 m = transformMatrixFromTRS(random.vector(-10, 10), random.rotation(), random.vector(0.3f, 3));
        Frustum g = f.transform(m);
        for (int k = 0; k < 100; ++k) {
            Vector3 p = random.vector(-30, 30);
            float margin = 1e9f;
            // A point near any of the planes is skipped, even where the plane runs on past the
            // frustum's face: rounding in the transform could change its side.
            for (uint32_t i = 0; i < kFrustumPlaneCount; ++i) margin = std::min(margin, std::fabs(f.plane(i).evaluate(p)));
            if (margin < 1e-2f) continue;
            EXPECT_EQ(g.contains(transformPoint(m, p)), f.contains(p));
        }
    }
}
