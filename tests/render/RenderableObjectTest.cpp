#include "render/RenderableObject.h"

#include "render/Viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vell {
namespace {

TEST(RenderableObjectTest, ResetClearsAllButTheOwner) {
    int owner = 0;
    RenderableObject o;
    o.owner = &owner;
    o.sortKey = 4;
    o.materialKey = 9;
    o.visibilityMode = VisibilityCustom;
    o.setBox(BoundingBox::fromMinMax({0, 0, 0}, {1, 1, 1}));
    static constexpr RenderableFunctions kDraws{[](RenderableObject*) {}};
    o.functions = &kDraws;
    o.reset();
    EXPECT_EQ(&owner, o.owner);
    EXPECT_EQ(0, o.sortKey);
    EXPECT_EQ(0u, o.materialKey);
    EXPECT_EQ(nullptr, o.shader);
    EXPECT_EQ(VisibilityAlways, o.visibilityMode);
    EXPECT_FALSE(o.boxValid);
    EXPECT_FALSE(o.boundingBox().valid);
    EXPECT_EQ(kVector3Zero, o.boundingBox().max);
    EXPECT_EQ(&kNoRenderableFunctions, o.functions);
}

// The record keeps a box's centre and half-extents; its corners come back within a rounding at
// the box's size, inside-out boxes (as a particle system's may be) included.
TEST(RenderableObjectTest, BoxReadsBackAsSet) {
    struct Case {
        const char* name;
        Vector3 min, max;
    };
    const Case cases[] = {
        {"unit", {0, 0, 0}, {1, 1, 1}},
        {"negative", {-7.5f, -3, -1e-3f}, {-2, 4.25f, 0}},
        {"small and far", {10000.1f, -20000.3f, 5e5f}, {10000.2f, -20000.2f, 5e5f + 0.5f}},
        {"large and lopsided", {0.1f, -1e6f, 3}, {1e6f, -0.3f, 3.001f}},
        {"point", {2, 2, 2}, {2, 2, 2}},
        {"inside out", {1, 1, 1}, {-1, 0, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoundingBox set = BoundingBox::fromMinMax(c.min, c.max);
        RenderableObject o;
        o.setBox(set);
        const BoundingBox back = o.boundingBox();
        EXPECT_TRUE(o.boxValid);
        EXPECT_TRUE(back.valid);
        EXPECT_EQ(set.centre, back.centre);
        EXPECT_EQ(set.halfExtents, back.halfExtents);
        for (int a = 0; a < 3; ++a) {
            const float tolerance = 2.0f * FLT_EPSILON * std::max(std::fabs(c.min[a]), std::fabs(c.max[a]));
            EXPECT_NEAR(c.min[a], back.min[a], tolerance) << "axis " << a;
            EXPECT_NEAR(c.max[a], back.max[a], tolerance) << "axis " << a;
        }
    }
}

// Both forms of the frustum test (the record's own and the managers' FrustumBoxTest) agree on
// each case: an invalid box is never seen, wherever its fields put it, and neither is a box
// thinner than the smallest drawn extent on every axis.
TEST(RenderableObjectTest, FrustumTestsAgreeOnValidityAndDegenerateBoxes) {
    Viewport view;
    view.init({800, 600}, 1, 1.0f);
    view.perspective(1.0f, 0.1f, 100.0f);
    view.setLookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    const FrustumBoxTest test(view.frustum);
    const float thin = 0.4e-5f;
    struct Case {
        const char* name;
        Vector3 min, max;
        bool valid;
        bool visible;
    };
    const Case cases[] = {
        {"ahead", {-1, 9, -1}, {1, 11, 1}, true, true},
        {"behind", {-1, -11, -1}, {1, -9, 1}, true, false},
        {"ahead, marked invalid", {-1, 9, -1}, {1, 11, 1}, false, false},
        {"ahead, a point", {0, 10, 0}, {0, 10, 0}, true, false},
        {"ahead, thin on every axis", {0, 10, 0}, {thin, 10 + thin, thin}, true, false},
        {"ahead, thin on two axes", {0, 10, 0}, {thin, 10 + thin, 1e-3f}, true, true},
        {"reaching in from the side", {-100, 9, -1}, {-1, 11, 1}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundingBox box = BoundingBox::fromMinMax(c.min, c.max);
        box.valid = c.valid;
        RenderableObject o;
        o.visibilityMode = VisibilityFrustum;
        o.setBox(box);
        EXPECT_EQ(c.valid, o.boxValid);
        EXPECT_EQ(c.valid, o.boundingBox().valid);
        EXPECT_EQ(c.visible, o.isVisible(view));
        EXPECT_EQ(c.visible, test.isVisible(o, view));
    }
}

}  // namespace
}  // namespace vell
