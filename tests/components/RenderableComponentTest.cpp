// The drawables' shared base, through static meshes: the layer mask from layer names (default
// layer, two layers, unknown names), "visible" adding and removing the render object at once,
// the material chosen by id or by type, and the three lookup failures.

#include "DrawTestSupport.h"

#include <cstdio>

namespace vell::test {
namespace {

// Builds small entities with static meshes and checks what each mesh registers in the world. The
// tests set layers and material ids first, then construct the entity and deliver the waiting
// assets, and after that read the mask, the object counts per layer, the chosen material or the
// log. They finish an entity with detach, because the layer counts and the free render records
// belong to the world and a leftover object would spoil the next scene's numbers.
class RenderableTest : public DrawFixture {
protected:
    // An entity with material "lit", the preloaded box and a static mesh, not yet constructed.
    StaticMeshComponent* drawable(const char* name, std::initializer_list<const char*> layers = {}) {
        Entity* e = entity(name);
        material(e, "lit");
        mesh(e, "box", true);
        auto* s = add<StaticMeshComponent>(e);
        // An empty list names no layer at all; the first case of the mask test relies on this to
        // get the default layer.
        setLayers(s, layers);
        return s;
    }
    // Constructs the entity and delivers the draw style.
    void construct(Component* c) {
        c->getEntity()->construct();
        deliver();
    }
};

TEST_F(RenderableTest, LayerNamesGiveTheMask) {
    struct Case {
        // The list does not own its names. Its backing array is created in the initialisation of
        // cases and lives as long as cases does, so the loop below may still read it.
        std::initializer_list<const char*> names;
        uint32_t mask;
        size_t world, sky, hud;
    };
    // A name given twice sets its bit once, so "hud", "hud" counts one object, not two. An unknown
    // name adds no bit and does not bring back the default layer: "nowhere" alone leaves mask 0
    // and an object on no layer.
    const Case cases[] = {
        {{}, 1u << kWorldLayer, 1, 0, 0},  // the default layer
        {{"sky", "hud"}, (1u << kSkyLayer) | (1u << kHudLayer), 0, 1, 1},
        {{"hud", "hud"}, 1u << kHudLayer, 0, 0, 1},
        {{"nowhere"}, 0u, 0, 0, 0},
    };
    for (const Case& c : cases) {
        StaticMeshComponent* s = drawable("thing", c.names);
        construct(s);
        SCOPED_TRACE(testing::Message() << "mask " << c.mask);
        ASSERT_TRUE(s->getEntity()->isReady());
        EXPECT_EQ(c.mask, s->getLayerMask());
        EXPECT_EQ(c.mask != 0, s->hasLayers());
        EXPECT_NE(nullptr, s->getRenderObject()) << "a drawable without layers still registers";
        EXPECT_EQ(c.world, objectsOn(kWorldLayer));
        EXPECT_EQ(c.sky, objectsOn(kSkyLayer));
        EXPECT_EQ(c.hud, objectsOn(kHudLayer));
        s->getEntity()->detach();
        EXPECT_EQ(0u, objectsOn(kWorldLayer) + objectsOn(kSkyLayer) + objectsOn(kHudLayer));
        // The record has to come back in every round, also for mask 0, where the object was
        // registered without being on a layer.
        EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
    }
}

TEST_F(RenderableTest, VisibleAddsAndRemovesAtOnce) {
    StaticMeshComponent* s = drawable("thing", {"world", "hud"});
    // Set before registration: honoured by it.
    change(s, RenderableComponent::VisibleProperty, [](PropertyValue& v) { v.boolValue = false; });
    construct(s);
    EXPECT_FALSE(s->isOnLayers());
    EXPECT_EQ(0u, objectsOn(kWorldLayer) + objectsOn(kHudLayer));
    change(s, RenderableComponent::VisibleProperty, [](PropertyValue& v) { v.boolValue = true; });
    EXPECT_TRUE(s->isOnLayers());
    EXPECT_EQ(1u, objectsOn(kWorldLayer));
    EXPECT_EQ(1u, objectsOn(kHudLayer));
    // Nothing has changed since the object was added, so this extra call must leave the counts at
    // one.
    s->updateLayerPresence();
    EXPECT_EQ(1u, objectsOn(kWorldLayer)) << "added once";
    change(s, RenderableComponent::VisibleProperty, [](PropertyValue& v) { v.boolValue = false; });
    EXPECT_EQ(0u, objectsOn(kWorldLayer) + objectsOn(kHudLayer));
    // Hiding an object that is already off its layers must be harmless.
    change(s, RenderableComponent::VisibleProperty, [](PropertyValue& v) { v.boolValue = false; });
    EXPECT_FALSE(s->isOnLayers());
    s->getEntity()->detach();
}

TEST_F(RenderableTest, MaterialByIdOrFirstOfItsType) {
    Entity* e = entity("pair");
    MaterialComponent* first = material(e, "lit", nullptr, "first");
    MaterialComponent* second = material(e, "lit", "checker", "second");
    mesh(e, "box", true);
    // This mesh names no material and so takes the first one added to the entity. The other asks
    // for "second", which a lookup by type alone would not return, so the two paths cannot be
    // confused.
    auto* byType = add<StaticMeshComponent>(e, "by-type");
    auto* byId = add<StaticMeshComponent>(e, "by-id");
    property(byId, RenderableComponent::MaterialProperty).hashId() = HashId("second");
    e->construct();
    deliver();
    deliver();
    ASSERT_TRUE(e->isReady());
    EXPECT_EQ(first, byType->getMaterialComponent());
    EXPECT_EQ(second, byId->getMaterialComponent());
    // The key is the renderer material, with a texture set or without.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first->getRendererMaterial()), byType->getRenderObject()->materialKey);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second->getRendererMaterial()), byId->getRenderObject()->materialKey);
    EXPECT_NE(byType->getRenderObject()->materialKey, byId->getRenderObject()->materialKey);
    e->detach();
}

TEST_F(RenderableTest, FailedLookupsReportTheirMessage) {
    // The type is named by its text, the instance (no registered name) by its hash.
    char missingType[128], missingId[128], cast[128];
    std::snprintf(missingType, sizeof(missingType), "Component type 'material' requested for entity 'thing'");
    // The hash is printed as a signed 32-bit number, so a hash of 2147483648 or more appears with
    // a minus sign.
    std::snprintf(missingId, sizeof(missingId), "Component type 'material' id '%d' requested for entity 'thing'",
                  static_cast<int32_t>(hashName("nothing")));
    std::snprintf(cast, sizeof(cast), "Cannot cast component 'box' to type 'material'");
    struct Case {
        bool withMaterial;
        const char* materialId;
        const char* message;
    };
    // The cases fail at successive stages: no material on the entity, a material present but no
    // component with the id, and a component with the id that is the mesh, not a material.
    const Case cases[] = {
        {false, nullptr, missingType},
        {true, "nothing", missingId},
        {true, "box", cast},
    };
    for (const Case& c : cases) {
        Entity* e = entity("thing");
        if (c.withMaterial) material(e, "lit");
        // The mesh gets the id "box" so that the last case finds a component under that id and
        // fails on its type.
        mesh(e, "box", true, "box");
        auto* s = add<StaticMeshComponent>(e, "drawn");
        if (c.materialId != nullptr) property(s, RenderableComponent::MaterialProperty).hashId() = HashId(c.materialId);
        // The capture has to exist before construction and delivery, during which the lookup error
        // is logged.
        LogCapture logs;
        e->construct();
        deliver();
        EXPECT_TRUE(logs.contains("Component", std::string("Entity: 'thing' Component: 'drawn': ") + c.message))
            << c.message;
        EXPECT_TRUE(s->hasError());
        EXPECT_EQ(nullptr, s->getRenderObject());
        EXPECT_EQ(nullptr, s->getMaterialComponent());
        EXPECT_EQ(0u, objectsOn(kWorldLayer));
        e->detach();
        // A drawable that failed its lookup must not keep a render record.
        EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
    }
}

}  // namespace
}  // namespace vell::test
