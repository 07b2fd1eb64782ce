// The image component over the recording renderer: where its rectangle lies for the placement
// settings, when it counts as visible, how it blends between fixed steps, its nine-slice grid,
// and that drawing allocates nothing.

#include "AllocationCounter.h"
#include "ScreenTestSupport.h"

#include "assets/formats/MeshData.h"
#include "core/math/Matrix33.h"
#include "gpu/RendererShader.h"

#include <cmath>
#include <functional>

namespace vell::test {
namespace {

// Builds image entities over a renderer that records its calls and checks the geometry, visibility
// and draw calls that come out. The usual path is useViewport, then image(), which sets
// properties, constructs the entity and delivers its resources, and then a query, a tick or a draw
// run by hand. The order matters: a non-animated image takes most of its settings at registration,
// so whatever a test writes later may have no effect on the rectangle. Tests change properties
// directly through vec() and flag(), and each test detaches the entities it made.
class ImageComponentTest : public ScreenFixture {
protected:
    // An entity with material "lit" and an image on "hud" set up by configure, constructed.
    ImageComponent* image(const std::function<void(ImageComponent*)>& configure = {}) {
        Entity* e = entity("image");
        material(e, "lit");
        auto* i = add<ImageComponent>(e);
        setLayers(i, {"hud"});
        // Configuring comes before construct() because registration captures values such as the
        // scale; set afterwards they would not reach a non-animated image.
        if (configure) configure(i);
        EXPECT_TRUE(e->construct());
        deliver();
        // An EXPECT, not an ASSERT: the fatal form returns without a value and does not compile in
        // a function that returns a pointer. A caller therefore goes on even when this check has
        // failed.
        EXPECT_TRUE(i->hasRenderObject());
        return i;
    }
    Vector2& vec(ImageComponent* i, uint32_t index) { return property(i, index).vector2; }
    bool& flag(ImageComponent* i, uint32_t index) { return property(i, index).boolValue; }
    // Calls the registered tick callback directly, so a test picks the kind and the blend fraction
    // itself instead of going through the world's clock. A failed ASSERT leaves just this helper,
    // not the calling test.
    static void runTick(ImageComponent* i, uint32_t kind, float alpha) {
        TickEntry* entry = i->getTickRegistration(kind);
        ASSERT_NE(nullptr, entry);
        TickEvent event{kind, kind == TickFixedTick ? 16u : 0u, 0.0f, alpha};
        entry->callback(entry->userData, &event);
    }
    // Draws the image's render object as the render manager would.
    void draw(ImageComponent* i) {
        RenderableObject* object = i->getRenderObject();
        object->shader->bind();
        object->functions->drawFn(object);
    }
};

// One row of the placement table. Centre and half are in screen units running from -1 to 1 on both
// axes, so a half of {1, 1} spans the viewport, and a negative half means that axis is mirrored.
struct RectCase {
    const char* name;
    float width, height, density;
    int32_t scaleMode;
    std::function<void(ImageComponent*, PropertyContainer&)> configure;
    Vector2 centre, half;
};

// Half sizes follow from the viewport being 2 units across: 100 pixels of 1000 are 0.2 units, a
// half of 0.1, and 50 of 500 rows give 0.1 as well.
TEST_F(ImageComponentTest, TheRectangleFollowsThePlacementSettings) {
    auto set = [](uint32_t index, Vector2 value) {
        // Captures by copy because the returned function runs long after set() has returned, when
        // its parameters are gone.
        return [=](ImageComponent*, PropertyContainer& p) { p.mutableValue(index).vector2 = value; };
    };
    using P = ImageComponent;
    const RectCase cases[] = {
        {"defaults cover the viewport", 1000, 500, 1, 1, {}, {0, 0}, {1, 1}},
        {"anchored lower-left quarter", 1000, 500, 1, 1,
         [](ImageComponent*, PropertyContainer& p) {
             // Anchor -1 puts the image's own lower-left corner on the position. With the position
             // at -1 and a half of 0.5 the centre lies at -1 + 0.5 = -0.5.
             p.mutableValue(P::AnchorProperty).vector2 = {-1, -1};
             p.mutableValue(P::OverridePositionProperty).boolValue = true;
             p.mutableValue(P::PositionProperty).vector2 = {-1, -1};
             p.mutableValue(P::ImageRelativeSizeProperty).vector2 = {0.5f, 0.5f};
         },
         {-0.5f, -0.5f}, {0.5f, 0.5f}},
        {"pixel size, k = 1", 1000, 500, 1, 1, set(P::ImagePixelSizeProperty, {100, 50}), {0, 0}, {0.1f, 0.1f}},
        // 25 rows high: the corner at row 237.5 goes up to 238.
        {"pixel size, k = 0.5", 1000, 500, 1, 0, set(P::ImagePixelSizeProperty, {100, 50}), {0, 0.002f},
         {0.05f, 0.05f}},
        {"relative sizes per axis", 1000, 500, 1, 1, set(P::ImageRelativeSizeProperty, {0.5f, 0.5f}), {0, 0},
         {0.5f, 0.5f}},
        {"position in pixels", 1000, 500, 1, 1,
         [](ImageComponent*, PropertyContainer& p) {
             // Pixels count from the middle of the screen: 250 of the 500 pixels to the right edge
             // is 0.5. The 100-pixel square has unequal halves, 0.1 and 0.2, because the viewport
             // is twice as wide as high.
             p.mutableValue(P::OverridePositionProperty).boolValue = true;
             p.mutableValue(P::PositionInPixelsProperty).boolValue = true;
             p.mutableValue(P::PositionProperty).vector2 = {250, 0};
             p.mutableValue(P::ImagePixelSizeProperty).vector2 = {100, 100};
         },
         {0.5f, 0}, {0.1f, 0.2f}},
        // 512 device pixels across: the corner at 206.5 pixels goes up to 207, a size of 100.5
        // pixels up to 101.
        {"a half-pixel corner snaps up", 512, 256, 1, 1,
         [](ImageComponent*, PropertyContainer& p) {
             // 1/512 of a unit is half of a half-pixel step: one pixel is 1/256, so the centre
             // starts at 256.5 and the corner at 206.5. Snapped to 207 with the width still 100,
             // the centre is pixel 257, which is 1/256.
             p.mutableValue(P::OverridePositionProperty).boolValue = true;
             p.mutableValue(P::PositionProperty).vector2 = {1.0f / 512.0f, 0};
             p.mutableValue(P::ImagePixelSizeProperty).vector2 = {100, 64};
         },
         {1.0f / 256.0f, 0}, {100.0f / 512.0f, 0.25f}},
        // The corner at 205.75 pixels goes to 206, the size of 100.5 pixels up to 101.
        {"a half-pixel size snaps up", 512, 256, 1, 1, set(P::ImagePixelSizeProperty, {100.5f, 64}),
         {1.0f / 512.0f, 0}, {101.0f / 512.0f, 0.25f}},
        // With 1024 device pixels across both fall on the grid's halves and whole pixels.
        {"density 2 snaps to finer pixels", 512, 256, 2, 1, set(P::ImagePixelSizeProperty, {100.5f, 64}),
         {1.0f / 1024.0f, 0}, {100.5f / 512.0f, 0.25f}},
        {"mirrored about the centre anchor", 1000, 500, 1, 1,
         [](ImageComponent*, PropertyContainer& p) {
             // Mirroring negates the half width and leaves the centre alone here, because a
             // centred anchor adds no shift that depends on the width.
             p.mutableValue(P::ImagePixelSizeProperty).vector2 = {100, 50};
             p.mutableValue(P::MirrorXProperty).boolValue = true;
         },
         {0, 0}, {-0.1f, 0.1f}},
        {"mirrored from the left anchor", 1000, 500, 1, 1,
         [](ImageComponent*, PropertyContainer& p) {
             // The anchor shift uses the negated half width, so the image flips over its anchor
             // point: x goes from 0 to -0.1, while y, not mirrored, goes up to 0.1.
             p.mutableValue(P::ImagePixelSizeProperty).vector2 = {100, 50};
             p.mutableValue(P::AnchorProperty).vector2 = {-1, -1};
             p.mutableValue(P::MirrorXProperty).boolValue = true;
         },
         {-0.1f, 0.1f}, {-0.1f, 0.1f}},
        {"offset and scale", 1000, 500, 1, 1,
         [](ImageComponent*, PropertyContainer& p) {
             // The scale multiplies the size, 0.2 · 2 = 0.4 and 0.2 · 0.5 = 0.1, while the offset
             // is added to the centre as it stands, unaffected by the scale.
             p.mutableValue(P::ImageRelativeSizeProperty).vector2 = {0.2f, 0.2f};
             p.mutableValue(P::ImageScaleProperty).vector2 = {2, 0.5f};
             p.mutableValue(P::OffsetProperty).vector2 = {0.5f, -0.5f};
         },
         {0.5f, -0.5f}, {0.4f, 0.1f}},
        {"a zero-sized viewport gives the zero rectangle", 0, 0, 1, 1, {}, {0, 0}, {0, 0}},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        useViewport(c.width, c.height, c.density, c.scaleMode);
        ImageComponent* i = image([&](ImageComponent* i) {
            if (c.configure) c.configure(i, i->getMutableProperties());
        });
        // Starting from 9 shows that both outputs are really written. Starting from zero, the row
        // with the empty viewport would pass even if the call returned without touching them.
        Vector2 centre{9, 9}, half{9, 9};
        i->calculateRelativeScreenPositionAndSize(centre, half);
        EXPECT_NEAR(c.centre.x, centre.x, 1e-5f);
        EXPECT_NEAR(c.centre.y, centre.y, 1e-5f);
        EXPECT_NEAR(c.half.x, half.x, 1e-5f);
        EXPECT_NEAR(c.half.y, half.y, 1e-5f);
        // Takes the image out of the world before the next row changes the viewport and builds
        // another.
        i->getEntity()->detach();
    }
}

TEST_F(ImageComponentTest, TheEntityPlacesTheImageAndNoSpatialMeansTheCentre) {
    useViewport(1000, 500);
    // The position override is not set, so x and y come from the entity. The depth of 3 has no
    // part in the centre.
    Entity* e = entity("moved", Vector3{0.5f, -0.3f, 3.0f});
    material(e, "lit");
    auto* placed = add<ImageComponent>(e);
    property(placed, ImageComponent::ImageRelativeSizeProperty).vector2 = Vector2{0.1f, 0.1f};
    ASSERT_TRUE(e->construct());
    deliver();
    ASSERT_TRUE(world->tick(16));
    Vector2 centre, half;
    placed->calculateRelativeScreenPositionAndSize(centre, half);
    EXPECT_NEAR(0.5f, centre.x, 1e-5f);
    EXPECT_NEAR(-0.3f, centre.y, 1e-5f);

    Entity* bare = bareEntity("bare");
    material(bare, "lit");
    auto* centred = add<ImageComponent>(bare);
    property(centred, ImageComponent::ImageRelativeSizeProperty).vector2 = Vector2{0.1f, 0.1f};
    ASSERT_TRUE(bare->construct());
    deliver();
    ASSERT_TRUE(centred->hasRenderObject());
    // centre still holds 0.5 and -0.3 from the first image, so zeros here prove that the call
    // wrote the fallback.
    centred->calculateRelativeScreenPositionAndSize(centre, half);
    EXPECT_NEAR(0.0f, centre.x, 1e-6f);
    EXPECT_NEAR(0.0f, centre.y, 1e-6f);
    e->detach();
    bare->detach();
}

TEST_F(ImageComponentTest, OnlyPositionAndAnchorFollowTheirPropertiesWithoutAnimation) {
    useViewport(1000, 500);
    ImageComponent* i = image([&](ImageComponent* i) {
        flag(i, ImageComponent::OverridePositionProperty) = true;
        vec(i, ImageComponent::ImageRelativeSizeProperty) = {0.2f, 0.2f};
    });
    Vector2 centre, half;
    // Were the new scale read live, the half width would become 0.2 · 3 = 0.6 instead of staying
    // at 0.2.
    vec(i, ImageComponent::ImageScaleProperty) = {3, 3};
    vec(i, ImageComponent::PositionProperty) = {0.5f, 0.2f};
    i->calculateRelativeScreenPositionAndSize(centre, half);
    EXPECT_NEAR(0.2f, half.x, 1e-5f) << "the scale of the registration stays";
    EXPECT_NEAR(0.5f, centre.x, 1e-5f);
    // Anchor 1 puts the upper-right corner on the position, so the centre moves back by one half
    // size: 0.5 - 0.2 = 0.3 and 0.2 - 0.2 = 0.
    vec(i, ImageComponent::AnchorProperty) = {1, 1};
    i->calculateRelativeScreenPositionAndSize(centre, half);
    EXPECT_NEAR(0.3f, centre.x, 1e-5f);
    EXPECT_NEAR(0.0f, centre.y, 1e-5f);
    i->getEntity()->detach();
}

TEST_F(ImageComponentTest, AnimatedValuesBlendBetweenFixedSteps) {
    useViewport(1000, 500);
    ImageComponent* i = image([&](ImageComponent* i) {
        flag(i, ImageComponent::AnimatedProperty) = true;
        flag(i, ImageComponent::OverridePositionProperty) = true;
        vec(i, ImageComponent::ImageRelativeSizeProperty) = {0.1f, 0.1f};
        vec(i, ImageComponent::PositionProperty) = {0.2f, 0.0f};
    });
    // A step captures 0.2, then a script moves the image to 0.6: at a quarter of the way the
    // drawn position is 0.75 · 0.2 + 0.25 · 0.6.
    runTick(i, TickFixedTick, 0.0f);
    vec(i, ImageComponent::PositionProperty) = {0.6f, 0.0f};
    // The scale also changes after the capture, from 1 to 3, so a quarter of the way it is 1.5.
    vec(i, ImageComponent::ImageScaleProperty) = {3.0f, 1.0f};
    runTick(i, TickPreRender, 0.25f);
    Vector2 centre, half;
    i->calculateRelativeScreenPositionAndSize(centre, half);
    EXPECT_NEAR(0.3f, centre.x, 0.002f);  // within a device pixel
    EXPECT_NEAR(0.15f, half.x, 0.002f);   // 0.1 · (0.75 + 0.25 · 3)
    // At alpha 1 the captured value has no weight left, and the image sits at its current position
    // without another fixed step.
    runTick(i, TickPreRender, 1.0f);
    i->calculateRelativeScreenPositionAndSize(centre, half);
    EXPECT_NEAR(0.6f, centre.x, 0.002f);
    i->getEntity()->detach();
}

TEST_F(ImageComponentTest, VisibilityReachesOneSizeBeyondTheRightAndTopEdges) {
    useViewport(1000, 500);
    struct Case {
        Vector2 lowerLeft;
        bool visible;
    };
    // Images of 0.4 × 0.4 by their lower-left corner.
    const Case cases[] = {
        {{-0.2f, -0.2f}, true},  {{-1.7f, 0.0f}, false}, {{0.0f, -1.7f}, false}, {{-1.3f, 0.0f}, true},
        {{1.2f, 0.0f}, true},    {{0.0f, 1.2f}, true},   {{1.5f, 0.0f}, false},  {{0.0f, 1.5f}, false},
    };
    ImageComponent* i = image([&](ImageComponent* i) {
        flag(i, ImageComponent::OverridePositionProperty) = true;
        // With this anchor the position is the lower-left corner that the cases list.
        vec(i, ImageComponent::AnchorProperty) = {-1, -1};
        vec(i, ImageComponent::ImageRelativeSizeProperty) = {0.2f, 0.2f};
    });
    RenderableObject* object = i->getRenderObject();
    for (const Case& c : cases) {
        vec(i, ImageComponent::PositionProperty) = c.lowerLeft;
        // Position is followed without animation, so the same render object answers for each case
        // with no tick or rebuild between them.
        EXPECT_EQ(c.visible, object->isVisible(renderer->getViewport())) << c.lowerLeft.x << "," << c.lowerLeft.y;
    }
    i->getEntity()->detach();
}

TEST_F(ImageComponentTest, NineSliceCornersKeepTheirBorderAtAnySize) {
    useViewport(640, 480);
    for (float size : {0.5f, 1.0f}) {
        SCOPED_TRACE(size);
        ImageComponent* i = image([&](ImageComponent* i) {
            flag(i, ImageComponent::StretchScalingProperty) = true;
            vec(i, ImageComponent::ImageBorderProperty) = {0.1f, 0.1f};
            vec(i, ImageComponent::ImageRelativeSizeProperty) = {size, size};
        });
        const MeshData* mesh = i->getNineSliceMesh();
        ASSERT_NE(nullptr, mesh);
        // Four columns by four rows of vertices bound nine cells; at two triangles of three
        // indices each that makes 9 · 6 = 54 indices.
        ASSERT_EQ(16u, mesh->vertexData.count);
        ASSERT_EQ(54u, mesh->indexData.count);
        renderer->clearCalls();
        draw(i);
        EXPECT_EQ(1u, count("drawElements2D 2 54"));
        // Vertices run row by row from the bottom left, two floats each. Vertex 4 therefore starts
        // the second row, and 14 and 15 end the top one.
        const float* p = mesh->vertexData.getAttribute(VERTEX_POSITION_2D);
        const float* uv = mesh->vertexData.getAttribute(VERTEX_UV0);
        // 0.1 is 32 of 640 and 24 of 480 device pixels: exactly 0.1 after snapping.
        EXPECT_NEAR(0.1f, p[2] - p[0], 1e-6f);         // bottom-left cell, width
        EXPECT_NEAR(0.1f, p[2 * 4 + 1] - p[1], 1e-6f); // its height
        EXPECT_NEAR(0.1f, p[2 * 15] - p[2 * 14], 1e-6f);  // top-right cell
        EXPECT_NEAR(2.0f * size, p[2 * 15] - p[0], 1e-5f);
        // The texture is cut at a third whatever the border's size on screen: the border property
        // sets positions, not texture coordinates.
        EXPECT_NEAR(1.0f / 3.0f, uv[2], 1e-6f);
        EXPECT_NEAR(1.0f / 3.0f, uv[2 * 4 + 1], 1e-6f);
        // The bottom-left cell as two counter-clockwise triangles that share the diagonal from
        // vertex 1 to vertex 4.
        EXPECT_EQ((std::vector<uint32_t>{0, 1, 4, 4, 1, 5}),
                  std::vector<uint32_t>(mesh->indexData.indices, mesh->indexData.indices + 6));
        i->getEntity()->detach();
    }
}

TEST_F(ImageComponentTest, DrawingBindsTheMaterialAndAllocatesNothing) {
    useViewport(1000, 500);
    for (bool stretched : {false, true}) {
        SCOPED_TRACE(stretched);
        ImageComponent* i = image([&](ImageComponent* i) { flag(i, ImageComponent::StretchScalingProperty) = stretched; });
        renderer->clearCalls();
        // This first draw stays outside the measured stretch, so that work done once does not
        // count against the later draws.
        draw(i);  // looks the uniforms up
        // Without a texture set too, the key is the renderer material, which the stage binds.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(i->getMaterialComponent()->getRendererMaterial()),
                  i->getRenderObject()->materialKey);
        EXPECT_EQ(0u, count("material bind")) << "the stage binds the material, not the draw";
        EXPECT_EQ(0u, count("material unbind"));
        // A plain image is one textured quad of four vertices. The stretched one goes through the
        // indexed nine-slice mesh, so this call must be absent.
        EXPECT_EQ(stretched ? 0u : 1u, count("drawArrays2DTextured 4 4"));
        // Recording is off while counting, since noting down calls could itself allocate and hide
        // what the draw does.
        renderer->setRecording(false);
        const uint64_t before = allocationCount();
        for (int n = 0; n < 10; ++n) draw(i);
        // The difference is taken before recording is switched on again, which keeps that call out
        // of the count.
        const uint64_t allocations = allocationCount() - before;
        renderer->setRecording(true);
        EXPECT_EQ(0u, allocations);
        i->getEntity()->detach();
    }
}

TEST_F(ImageComponentTest, ZOrderSetsOnlyTheSortKey) {
    Entity* e = entity("ordered");
    material(e, "lit");
    auto* i = add<ImageComponent>(e);
    // A value set this early is not kept for later: the sort key is still 0 once the render object
    // exists.
    i->setZOrder(7);  // no render object yet: nothing
    ASSERT_TRUE(e->construct());
    deliver();
    ASSERT_TRUE(i->hasRenderObject());
    EXPECT_EQ(0, i->getRenderObject()->sortKey);
    i->setZOrder(-3);
    EXPECT_EQ(-3, i->getRenderObject()->sortKey);
    // The setter writes the render object's key and leaves the z-order property as it was, so the
    // two can differ.
    EXPECT_EQ(0, i->getZOrder());
    e->detach();
    // Detaching must hand the renderable record back; a lower count would mean that the image kept
    // it.
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
}

}  // namespace
}  // namespace vell::test
