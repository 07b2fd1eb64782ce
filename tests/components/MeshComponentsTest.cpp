// The mesh-data components and the static mesh on a recording renderer: preloaded and ordered
// meshes, cancelled orders, the static mesh's render object, its bounds following the render
// transform, its draw sequence, the mesh chosen by id, and its registration failures.

#include "DrawTestSupport.h"

#include "assets/Asset.h"
#include "assets/formats/MeshAsset.h"
#include "assets/formats/MeshData.h"

namespace vell::test {
namespace {

// Takes mesh-data components, and the static meshes that draw them, through an entity's life on
// the fixture's world. Each test adds components and sets their properties first; construct() then
// registers them, deliver() completes outstanding orders, and the results are read back as a mesh,
// a render object or a log line. Drawable tests call deliver() before looking at the render
// object. Two counters separate two states: getFreeRenderableCount() against freeRecords shows
// whether a render record is held, while objectsOn(kWorldLayer) shows whether the object is on the
// layer, so a hidden mesh can have the first without the second.
class MeshTest : public DrawFixture {
protected:
    // Listeners keep its address as their user pointer, so it must outlive the components they are
    // attached to; as a fixture member it outlasts the test body.
    std::vector<std::string> journal;
    // Records each "ComponentDataLoaded" of a component into the journal.
    void listen(Component* c) {
        // The lambda captures nothing and reaches the journal through user. It stores whatever
        // name arrives, unfiltered, so comparing the whole journal also catches a repeated or
        // unexpected event.
        c->addListener(&journal, [](void* user, uint32_t, const char* name) {
            static_cast<std::vector<std::string>*>(user)->push_back(name);
        });
    }
};

TEST_F(MeshTest, PreloadIsReadyWithOneAnnouncement) {
    Entity* e = entity("rock");
    MeshAssetComponent* m = mesh(e, "box", true);
    // Has to come before construct(), because a preloaded mesh announces itself during that call,
    // without any deliver().
    listen(m);
    e->construct();
    EXPECT_TRUE(m->isReady());
    EXPECT_TRUE(e->isReady());
    EXPECT_EQ((std::vector<std::string>{"ComponentDataLoaded"}), journal);
    ASSERT_NE(nullptr, m->getMesh());
    EXPECT_EQ(0x006u, m->getMesh()->vertexChannels()) << "ctmconv's UV map is not read";
    EXPECT_STREQ("box", m->getMeshName());
    EXPECT_NE(nullptr, m->getRendererMesh());
    EXPECT_TRUE(m->getMeshAsset()->isUsed());
    EXPECT_EQ((Vector3{-1.0f, -2.0f, -3.0f}), m->getBoundingBox()->min);
    EXPECT_EQ((Vector3{1.0f, 2.0f, 3.0f}), m->getBoundingBox()->max);
    e->detach();
}

TEST_F(MeshTest, AsyncWaitsThenDeliversAndCachedArrivesInsideTheOrder) {
    Entity* first = entity("first");
    MeshAssetComponent* a = mesh(first, "box", false);
    // Without preload, construct() only places the order, and the unready mesh component keeps the
    // whole entity unready until deliver().
    first->construct();
    EXPECT_FALSE(a->isReady());
    EXPECT_EQ(nullptr, a->getMesh());
    EXPECT_EQ(nullptr, a->getMeshName());
    EXPECT_EQ(nullptr, a->getRendererMesh());
    EXPECT_FALSE(first->isReady());
    deliver();
    EXPECT_TRUE(a->isReady());
    EXPECT_TRUE(first->isReady());

    Entity* second = entity("second");
    // The first entity must still be attached here: it keeps the mesh alive, which is why this
    // order completes within construct() and both components end up with the same asset.
    MeshAssetComponent* b = mesh(second, "box", false);
    second->construct();
    EXPECT_TRUE(b->isReady()) << "a live mesh is delivered inside orderAsset";
    EXPECT_TRUE(second->isReady());
    EXPECT_EQ(a->getMeshAsset(), b->getMeshAsset());
    first->detach();
    second->detach();
}

TEST_F(MeshTest, UnregisteringCancelsThePendingOrder) {
    Entity* e = entity("gone");
    // The test's own reference keeps the entity valid through deconstruct() and detach();
    // release() at the end gives it back.
    e->retain();
    MeshAssetComponent* m = mesh(e, "box", false);
    e->construct();
    // Falls between order and delivery on purpose: deliver() would otherwise make the component
    // ready, as it does for an entity that stays constructed.
    e->deconstruct();
    deliver();
    EXPECT_FALSE(m->isReady()) << "the delivery was dropped";
    e->detach();
    e->release();
}

TEST_F(MeshTest, UnknownLoadBehaviourStaysAsync) {
    Entity* e = bareEntity("odd");
    MeshAssetComponent* m = mesh(e, "box", false);
    // A name the enum doesn't know leaves the earlier value in place. The entity is never
    // constructed, so only the property is exercised.
    m->getMutableProperties().setEnum(MeshAssetComponent::LoadBehaviourProperty, "eager");
    EXPECT_EQ(static_cast<uint32_t>(MeshLoadAsync), m->getProperties().value(MeshAssetComponent::LoadBehaviourProperty).uintValue);
    e->detach();
}

TEST_F(MeshTest, MissingPreloadedMeshLeavesTheDrawableOff) {
    Entity* e = entity("hollow");
    material(e, "lit");
    MeshAssetComponent* m = mesh(e, "nothing", true);
    auto* s = add<StaticMeshComponent>(e, "drawn");
    LogCapture logs;
    e->construct();
    deliver();
    // A failed preload does not hold the entity back: it becomes ready while its mesh component
    // stays unready.
    EXPECT_TRUE(e->isReady());
    EXPECT_FALSE(m->isReady());
    EXPECT_TRUE(logs.contains("Component", "Entity: 'hollow' Component: 'drawn': Mesh asset missing"));
    EXPECT_EQ(nullptr, s->getRenderObject());
    EXPECT_EQ(0u, objectsOn(kWorldLayer));
    e->detach();
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
}

TEST_F(MeshTest, StaticMeshFillsItsRenderObjectAndDraws) {
    Entity* e = entity("crate", {10.0f, 0.0f, 0.0f});
    MaterialComponent* mat = material(e, "lit", "checker");
    mesh(e, "box", true);
    auto* s = add<StaticMeshComponent>(e);
    property(s, RenderableComponent::ZOrderProperty).intValue = 3;
    e->construct();
    deliver();
    ASSERT_TRUE(e->isReady());
    RenderableObject* object = s->getRenderObject();
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(freeRecords - 1, world->getFreeRenderableCount());
    EXPECT_EQ(3, object->sortKey);
    EXPECT_EQ(mat->getRendererShader(), object->shader);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mat->getRendererMaterial()), object->materialKey);
    EXPECT_EQ(VisibilityFrustum, object->visibilityMode);
    // The mesh's own box moved by the entity's position: x runs from -1 + 10 = 9 to 1 + 10 = 11, y
    // and z are unchanged.
    EXPECT_EQ((Vector3{9.0f, -2.0f, -3.0f}), object->boundingBox().min);
    EXPECT_EQ((Vector3{11.0f, 2.0f, 3.0f}), object->boundingBox().max);
    EXPECT_EQ(1u, objectsOn(kWorldLayer));

    // Drops the calls recorded during construction and delivery, so the exact comparison below
    // sees one draw sequence only.
    renderer->clearCalls();
    object->functions->bindMaterialFn(object);
    object->functions->drawFn(object);
    object->functions->unbindMaterialFn(object);
    const std::vector<std::string> expected = {"material bind", "setMaterialUniforms DrawLit",
                                               "setObjectMatrices DrawLit", "drawMesh 0", "material unbind"};
    EXPECT_EQ(expected, renderer->calls());
    e->detach();
    EXPECT_EQ(0u, objectsOn(kWorldLayer));
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
}

TEST_F(MeshTest, BoundsFollowTheRenderTransformVisibleOrNot) {
    Entity* e = entity("mover");
    material(e, "lit");
    mesh(e, "box", true);
    auto* s = add<StaticMeshComponent>(e);
    e->construct();
    deliver();
    ASSERT_NE(nullptr, s->getRenderObject());
    change(s, RenderableComponent::VisibleProperty, [](PropertyValue& v) { v.boolValue = false; });
    // Hidden: the box stays current, and no manager hears of it (the layer holds nothing).
    e->getSpatial()->resetLocalPosition(Vector3{0.0f, 5.0f, 0.0f});
    // The bounds are refreshed in the tick, not by the position change: min y becomes -2 + 5 = 3
    // even while hidden.
    ASSERT_TRUE(world->tick(16));
    EXPECT_EQ((Vector3{-1.0f, 3.0f, -3.0f}), s->getRenderObject()->boundingBox().min);
    EXPECT_EQ(0u, objectsOn(kWorldLayer));
    change(s, RenderableComponent::VisibleProperty, [](PropertyValue& v) { v.boolValue = true; });
    // Replaces the local position rather than adding to it, so the earlier y offset of 5 is gone.
    // After the tick min y is back at -2 and min z is -3 + 7 = 4.
    e->getSpatial()->resetLocalPosition(Vector3{0.0f, 0.0f, 7.0f});
    EXPECT_EQ((Vector3{-1.0f, 3.0f, -3.0f}), s->getRenderObject()->boundingBox().min) << "until the next render-transform update";
    ASSERT_TRUE(world->tick(16));
    EXPECT_EQ((Vector3{-1.0f, -2.0f, 4.0f}), s->getRenderObject()->boundingBox().min);
    EXPECT_EQ(1u, objectsOn(kWorldLayer));
    e->detach();
}

TEST_F(MeshTest, MeshPropertyNamesTheMeshComponent) {
    // The second mesh is the first one's asset again, told apart by the component drawn.
    Entity* e = entity("pair");
    material(e, "lit");
    MeshAssetComponent* first = mesh(e, "box", true, "first");
    MeshAssetComponent* second = mesh(e, "box", true, "second");
    // Names no mesh, so it gets the entity's first mesh component, whereas "b" selects the second
    // by id.
    auto* a = add<StaticMeshComponent>(e, "a");
    auto* b = add<StaticMeshComponent>(e, "b");
    property(b, StaticMeshComponent::MeshProperty).hashId() = HashId("second");
    auto* c = add<StaticMeshComponent>(e, "c");
    // "a" is an existing component of this entity but a static mesh, so the lookup succeeds and
    // the cast to mesh data fails, leaving only "c" without a render object.
    property(c, StaticMeshComponent::MeshProperty).hashId() = HashId("a");
    LogCapture logs;
    e->construct();
    deliver();
    EXPECT_EQ(first, a->getMeshComponent());
    EXPECT_EQ(second, b->getMeshComponent());
    EXPECT_EQ(a->getMaterialComponent(), b->getMaterialComponent());
    EXPECT_EQ(nullptr, c->getRenderObject());
    EXPECT_TRUE(
        logs.contains("Component", "Entity: 'pair' Component: 'c': Cannot cast component 'a' to type 'mesh-data'"));
    EXPECT_EQ(2u, objectsOn(kWorldLayer)) << "the entity's other drawables work";
    e->detach();
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
}

TEST_F(MeshTest, WithoutSpatialNoRenderObject) {
    // Unlike entity(), bareEntity() brings no spatial component; material and mesh are both
    // present, so that is the one thing the drawable lacks.
    Entity* e = bareEntity("flat");
    material(e, "lit");
    mesh(e, "box", true);
    auto* s = add<StaticMeshComponent>(e, "drawn");
    LogCapture logs;
    e->construct();
    deliver();
    EXPECT_TRUE(logs.contains("Component", "Entity: 'flat' Component: 'drawn': SpatialComponent missing"));
    EXPECT_EQ(nullptr, s->getRenderObject());
    e->detach();
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
}

}  // namespace
}  // namespace vell::test
