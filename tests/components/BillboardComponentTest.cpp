// The billboard component on a recording renderer: the quad it hands the world's batcher (texture
// cells, offset along the view ray, lines), its local box, the blend of an animated billboard,
// shared and unshared batch materials, and its registration failures.

#include "DrawTestSupport.h"

#include "render/BillboardBatcher.h"
#include "render/Viewport.h"

#include <cmath>

namespace vell::test {
namespace {

class BillboardTest : public DrawFixture {
protected:
    // Leaves the entity unconstructed, so a test can set properties before registration. A texture
    // set needs an alias with it; without a set neither is needed. The component's name "quad"
    // appears in the log messages compared below.
    BillboardComponent* makeBillboard(const char* name, const Vector3& position = {}, const char* set = nullptr,
                                      const char* alias = nullptr) {
        Entity* e = entity(name, position);
        MaterialComponent* m = material(e, "lit", set);
        if (alias != nullptr) property(m, MaterialComponent::AliasProperty).hashId() = HashId(alias);
        return add<BillboardComponent>(e, "quad");
    }
    // Registration waits for the material, which arrives with deliver(). Constructing alone leaves
    // the component unregistered.
    void construct(Component* c) {
        c->getEntity()->construct();
        deliver();
    }
    // Puts the camera on the renderer, where describe() below takes its eye position from. Up is
    // z, so a view straight along z would leave the camera without a defined roll.
    void look(const Vector3& eye, const Vector3& target) {
        Viewport viewport;
        viewport.reset();
        viewport.initSimple(Vector2{640.0f, 480.0f});
        viewport.perspective(1.0f, 0.1f, 1000.0f);
        viewport.setLookAt(eye, target, Vector3{0.0f, 0.0f, 1.0f});
        renderer->setViewport(viewport);
    }
    // Expects something to draw; a test that expects nothing calls the component's own describe().
    BillboardDesc describe(BillboardComponent* b) {
        BillboardDesc desc;
        EXPECT_TRUE(b->describe(renderer->getViewport().eyePosition, desc));
        return desc;
    }
};

// The number of cells in a row comes from the frame width, and the frame number is split into
// column and row by it. A frame count of 0 or 1, or a width that cannot divide the texture, falls
// back to offset 0 and scale 1.
TEST_F(BillboardTest, TextureCellsOfTheSheet) {
    struct Case {
        const char* name;
        uint32_t frameCount;
        uint32_t frame;
        Vector2 frameSize;
        Vector2 offset;
        Vector2 scale;
    };
    // Frame 5 at width 0.25 has 4 cells a row: column 1, row 1, offset (0.25, 0.5). Frame 9 at
    // width 0.5 has 2 a row: column 1, row 4, and 4 × 0.25 = 1.0, past the sheet because neither
    // count nor height limits it. Width 2 still counts as one cell a row, so frame 3 lands in row
    // 3.
    const Case cases[] = {
        {"four cells a row", 8, 5, {0.25f, 0.5f}, {0.25f, 0.5f}, {0.25f, 0.5f}},
        {"frame count 1 shows the whole texture", 1, 7, {0.25f, 0.5f}, {0.0f, 0.0f}, {1.0f, 1.0f}},
        {"frame count 0 shows the whole texture", 0, 3, {0.25f, 0.5f}, {0.0f, 0.0f}, {1.0f, 1.0f}},
        {"frame not limited by the count", 2, 9, {0.5f, 0.25f}, {0.5f, 1.0f}, {0.5f, 0.25f}},
        {"a cell wider than the texture gives one a row", 4, 3, {2.0f, 1.0f}, {0.0f, 3.0f}, {2.0f, 1.0f}},
        {"zero width shows the whole texture", 4, 3, {0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}},
        {"negative width shows the whole texture", 4, 3, {-0.5f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}},
        {"infinite width shows the whole texture", 4, 3, {INFINITY, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}},
    };
    BillboardComponent* b = makeBillboard("sheet");
    construct(b);
    look({0.0f, -10.0f, 0.0f}, {});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Written after construct() and without a change notice, so this also needs describe() to
        // read the properties at each call.
        property(b, BillboardComponent::FrameCountProperty).uintValue = k.frameCount;
        property(b, BillboardComponent::FrameProperty).uintValue = k.frame;
        property(b, BillboardComponent::FrameSizeProperty).vector2 = k.frameSize;
        const BillboardDesc desc = describe(b);
        EXPECT_EQ(k.offset, desc.uvOffset);
        EXPECT_EQ(k.scale, desc.uvScale);
    }
    b->getEntity()->detach();
}

TEST_F(BillboardTest, OffsetMovesTheQuadAlongTheViewRay) {
    BillboardComponent* b = makeBillboard("far", {0.0f, 10.0f, 0.0f});
    // A positive offset moves the quad away from the eye: from distance 10 to 11.
    property(b, BillboardComponent::BillboardOffsetProperty).floatValue = 1.0f;
    construct(b);
    ASSERT_TRUE(world->tick(world->getFixedStepMs()));
    look({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    EXPECT_FLOAT_EQ(11.0f, length(describe(b).position));
    // At the eye there is no ray to shift along: the quad stays at the entity.
    look({0.0f, 10.0f, 0.0f}, {0.0f, 11.0f, 0.0f});
    EXPECT_EQ((Vector3{0.0f, 10.0f, 0.0f}), describe(b).position);
    b->getEntity()->detach();
}

TEST_F(BillboardTest, LineBillboardStretchesAlongItsLine) {
    // Both directions of the line must give the same box and height; the sign shows in the
    // direction alone.
    for (float z : {2.0f, -2.0f}) {
        SCOPED_TRACE(z);
        BillboardComponent* b = makeBillboard("beam");
        property(b, BillboardComponent::AsLineProperty).boolValue = true;
        property(b, BillboardComponent::LineDeltaProperty).vector3 = Vector3{0.0f, 0.0f, z};
        // The y scale of 5 must have no effect: as a line, the quad takes its height from the
        // line's length, here 2.
        property(b, BillboardComponent::BillboardScaleProperty).vector2 = Vector2{0.1f, 5.0f};
        b->getMutableProperties().setEnum(BillboardComponent::StyleProperty, "cylindrical-free");
        construct(b);
        EXPECT_EQ(static_cast<uint32_t>(BillboardStyleCylindricalFree), b->getStyle());
        // The line is centred on the entity, from -1 to 1 along z, and the box grows by the x
        // scale of 0.1 on each side: 1 + 0.1 = 1.1.
        EXPECT_EQ((Vector3{-0.1f, -0.1f, -1.1f}), b->getLocalBox().min);
        EXPECT_EQ((Vector3{0.1f, 0.1f, 1.1f}), b->getLocalBox().max);
        ASSERT_TRUE(world->tick(world->getFixedStepMs()));
        look({0.0f, -10.0f, 0.0f}, {});
        const BillboardDesc desc = describe(b);
        EXPECT_FLOAT_EQ(0.1f, desc.width);
        EXPECT_FLOAT_EQ(2.0f, desc.height);
        // For a line of length 2, half the line and its unit direction are the same vector, (0, 0,
        // 1) or (0, 0, -1).
        EXPECT_EQ((Vector3{0.0f, 0.0f, z / 2.0f}), desc.direction);
        EXPECT_EQ((Vector3{}), desc.position);
        // A zero line has no direction: nothing is drawn.
        b->resetLine(Vector3{});
        BillboardDesc none;
        EXPECT_FALSE(b->describe(renderer->getViewport().eyePosition, none));
        b->getEntity()->detach();
    }
}

TEST_F(BillboardTest, StillBillboardKeepsItsSizeWhileResetLineActsAtOnce) {
    BillboardComponent* b = makeBillboard("still");
    property(b, BillboardComponent::AsLineProperty).boolValue = true;
    b->getMutableProperties().setEnum(BillboardComponent::StyleProperty, "cylindrical-free");
    construct(b);
    // The billboard is not animated, so even an announced change of scale leaves the size it was
    // registered with.
    change(b, BillboardComponent::BillboardScaleProperty, [](PropertyValue& v) { v.vector2 = Vector2{3.0f, 3.0f}; });
    b->setLine(Vector3{0.0f, 0.0f, 4.0f});
    // One whole step and half of the next: enough for a blend to show if there were one.
    ASSERT_TRUE(world->tick(world->getFixedStepMs() + world->getFixedStepMs() / 2));
    look({0.0f, -10.0f, 0.0f}, {});
    EXPECT_EQ((Vector2{1.0f, 1.0f}), b->getScale());
    EXPECT_EQ((Vector3{}), b->getLine()) << "setLine shows only on an animated billboard";
    b->resetLine(Vector3{0.0f, 0.0f, 3.0f});
    EXPECT_EQ((Vector3{0.0f, 0.0f, 3.0f}), b->getLine());
    // resetLine also writes the property, so the component and its properties agree afterwards.
    EXPECT_EQ((Vector3{0.0f, 0.0f, 3.0f}), b->getProperties().value(BillboardComponent::LineDeltaProperty).vector3);
    EXPECT_FLOAT_EQ(3.0f, describe(b).height);
    b->getEntity()->detach();
}

TEST_F(BillboardTest, AnimatedBillboardBlendsOverOneStep) {
    BillboardComponent* b = makeBillboard("pulse");
    property(b, BillboardComponent::AnimatedProperty).boolValue = true;
    construct(b);
    // A first full step settles the starting values, so the changes below blend from scale (1, 1)
    // and a zero line.
    ASSERT_TRUE(world->tick(world->getFixedStepMs()));
    change(b, BillboardComponent::BillboardScaleProperty, [](PropertyValue& v) { v.vector2 = Vector2{3.0f, 5.0f}; });
    b->setLine(Vector3{4.0f, 0.0f, 0.0f});
    // The quarter step must be a whole number of milliseconds, or the exact comparisons below
    // would miss.
    ASSERT_EQ(0u, world->getFixedStepMs() % 4);
    ASSERT_TRUE(world->tick(world->getFixedStepMs() / 4));
    // A quarter of the way from (1, 1) to (3, 5): 1 + 0.25 × 2 = 1.5 and 1 + 0.25 × 4 = 2. The
    // line goes from 0 to 4 and stands at 1.
    EXPECT_EQ((Vector2{1.5f, 2.0f}), b->getScale());
    EXPECT_EQ((Vector3{1.0f, 0.0f, 0.0f}), b->getLine());
    EXPECT_FLOAT_EQ(1.0f, b->getLocalBox().max.x) << "the box follows the blended size";
    // resetLine skips the blend.
    b->resetLine(Vector3{0.0f, 8.0f, 0.0f});
    // No time passes, so a line that was still blending could not have reached its new value.
    ASSERT_TRUE(world->tick(0));
    EXPECT_EQ((Vector3{0.0f, 8.0f, 0.0f}), b->getLine());
    ASSERT_TRUE(world->tick(world->getFixedStepMs()));
    EXPECT_EQ((Vector2{3.0f, 5.0f}), b->getScale());
    b->getEntity()->detach();
}

TEST_F(BillboardTest, MaterialsWithOneAliasShareABucket) {
    BillboardComponent* a = makeBillboard("a", {0.0f, 5.0f, 0.0f}, "checker", "glow");
    BillboardComponent* b = makeBillboard("b", {1.0f, 5.0f, 0.0f}, "checker", "glow");
    // Has neither texture set nor alias, and so gets a batch material of its own.
    BillboardComponent* c = makeBillboard("c", {2.0f, 5.0f, 0.0f});
    construct(a);
    construct(b);
    construct(c);
    BillboardBatcher& batcher = *world->getBillboardBatcher();
    ASSERT_NE(nullptr, a->getBatchMaterial());
    EXPECT_EQ(a->getBatchMaterial(), b->getBatchMaterial());
    // One reference for each registered billboard that uses the shared material.
    EXPECT_EQ(2, a->getBatchMaterial()->refCount);
    EXPECT_EQ(1u, batcher.sharedMaterialCount());
    ASSERT_NE(nullptr, c->getBatchMaterial());
    EXPECT_NE(a->getBatchMaterial(), c->getBatchMaterial());
    EXPECT_EQ(0u, c->getBatchMaterial()->alias.hash) << "no texture set: unshared";
    // Sharing a material does not merge the billboards: each keeps its own object on the layer.
    EXPECT_EQ(3u, objectsOn(kWorldLayer));

    ASSERT_TRUE(world->tick(world->getFixedStepMs()));
    look({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    // Calls the draw functions by hand in place of the renderer's pass. Each puts its quad into
    // the bucket of its material: two quads for a and b, one for c.
    for (BillboardComponent* x : {a, b, c}) x->getRenderObject()->functions->drawFn(x->getRenderObject());
    uint32_t buckets = 0, quads = 0;
    for (const BillboardBucket& bucket : batcher.bucketsOf(kWorldLayer)) {
        ++buckets;
        quads += bucket.count;
        if (bucket.material == a->getBatchMaterial()) {
            EXPECT_EQ(2u, bucket.count);
        }
    }
    EXPECT_EQ(2u, buckets);
    EXPECT_EQ(3u, quads);
    // Comes after the counting, since the buckets belong to the viewport being drawn.
    batcher.endViewport();

    a->getEntity()->detach();
    // b still holds the material; the last holder to leave removes it from the batcher.
    EXPECT_EQ(1u, batcher.sharedMaterialCount());
    b->getEntity()->detach();
    EXPECT_EQ(0u, batcher.sharedMaterialCount());
    c->getEntity()->detach();
    // Each detached billboard has given its record back to the world.
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
}

TEST_F(BillboardTest, RegistrationFailuresLeaveNothingDrawn) {
    {
        // Unregistered without ever registering: the material never arrived.
        BillboardComponent* b = makeBillboard("early");
        // Without deliver() the material stays away, so detaching must cope with a component that
        // holds no record yet.
        b->getEntity()->construct();
        EXPECT_FALSE(b->isRegistered());
        b->getEntity()->detach();
        // The late material must find nothing left to register.
        deliver();
    }
    {
        // A texture set without an alias: the batcher shares textured materials by alias, so
        // registration is refused and no render object is left.
        BillboardComponent* b = makeBillboard("nameless", {}, "checker");
        LogCapture logs;
        construct(b);
        EXPECT_TRUE(logs.contains(
            "Component",
            "Entity: 'nameless' Component: 'quad': Batchable billboard requires valid 'alias' property for MaterialComponent"));
        EXPECT_TRUE(b->hasError());
        EXPECT_EQ(nullptr, b->getRenderObject());
        b->getEntity()->detach();
    }
    {
        BillboardComponent* b = makeBillboard("nowhere");
        // The world knows no layer of this name, which leaves the mask empty.
        setLayers(b, {"nonexistent"});
        LogCapture logs;
        construct(b);
        EXPECT_TRUE(logs.contains("Component", "Entity: 'nowhere' Component: 'quad': Not active on any layer"));
        EXPECT_TRUE(b->hasError());
        b->getEntity()->detach();
    }
    // Checked after all three cases, so a record or shared material leaked by one of them shows
    // here.
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
    EXPECT_EQ(0u, world->getBillboardBatcher()->sharedMaterialCount());
}

TEST_F(BillboardTest, LayerIsTheLowestOfTheMask) {
    BillboardComponent* b = makeBillboard("both");
    // Sky is named second yet chosen, so the order of the names does not count.
    setLayers(b, {"hud", "sky"});
    construct(b);
    EXPECT_EQ(kSkyLayer, b->getLayer());
    EXPECT_EQ(static_cast<uint32_t>(kBillboardDepthTest), b->getFlags());
    b->getEntity()->detach();
}

}  // namespace
}  // namespace vell::test
