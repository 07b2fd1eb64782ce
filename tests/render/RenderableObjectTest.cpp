#include "render/RenderableObject.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

TEST(RenderableObjectTest, ResetClearsAllButTheOwner) {
    int owner = 0;
    RenderableObject o;
    o.owner = &owner;
    o.sortKey = 4;
    o.materialKey = 9;
    o.visibilityMode = VisibilityCustom;
    o.box = BoundingBox::fromMinMax({0, 0, 0}, {1, 1, 1});
    static constexpr RenderableFunctions kDraws{[](RenderableObject*) {}};
    o.functions = &kDraws;
    o.reset();
    EXPECT_EQ(&owner, o.owner);
    EXPECT_EQ(0, o.sortKey);
    EXPECT_EQ(0u, o.materialKey);
    EXPECT_EQ(nullptr, o.shader);
    EXPECT_EQ(static_cast<uint32_t>(VisibilityAlways), o.visibilityMode);
    EXPECT_FALSE(o.box.valid);
    EXPECT_EQ(kVector3Zero, o.box.max);
    EXPECT_EQ(&kNoRenderableFunctions, o.functions);
}

}  // namespace
}  // namespace vell
