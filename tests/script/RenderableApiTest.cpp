// The RenderableComponent script class: show and hide reach a drawable whose twin is of class
// Component (as static meshes are) and move its render object on and off the layers at once;
// other components are refused.

#include "ScriptSceneSupport.h"

#include "components/RenderableComponent.h"

#include <gmock/gmock.h>

namespace vell::test {
namespace {

// A drawable that always has a render object and counts its layer changes.
class CountingDrawable : public RenderableComponent {
public:
    CountingDrawable(Entity* entity, uint32_t id, const char* name) : RenderableComponent(entity, id, name) {}
    static uint32_t typeId() { return hashName("counting-drawable"); }
    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "counting-drawable"; }
    // Registration is marked before the layer state is worked out. With a render object present
    // and the drawable visible, this gives the single add that the tests start counting from.
    void onRegister() override {
        setRegistered();
        updateLayerPresence();
    }
    void onUnregister() override { releaseMaterialAndLayers(); }
    bool hasRenderObject() const override { return true; }
    // Both overrides just count, so adds and removes measure how often the base class really moves
    // the drawable on or off the layers, not how often a script asks for it.
    void addToLayers() override { ++adds; }
    void removeFromLayers() override { ++removes; }
    static Component* create(Entity* entity, uint32_t id, const char* name) {
        return new CountingDrawable(entity, id, name);
    }

    int adds = 0;
    int removes = 0;
};

// Adds one drawable type to the running engine and builds an entity with two twins: "d" for the
// drawable and "s" for a spatial component, which serves as the wrong kind of argument.
class RenderableApiTest : public ScriptSceneFixture {
protected:
    RenderableApiTest() {
        ComponentManager* components = engine->getComponentManager();
        // The base fixture has already closed registration, so it is reopened for the new type.
        // The constants are published after finishRegistration, when the type table is complete
        // again, and the scene comes last because its text names the new type.
        components->reopenRegistration();
        // The fixture's "renderable" type gives the drawable its "visible" flag at index 0.
        components->beginType("CountingDrawable", static_cast<int32_t>(CountingDrawable::typeId()),
                              static_cast<int32_t>(RenderableComponent::typeId()));
        components->setFactory(&CountingDrawable::create);
        components->endType(static_cast<int32_t>(CountingDrawable::typeId()));
        components->finishRegistration();
        publishComponentConstants(*scripts, *components);
        // Ties the script class name to the C++ type id. CountingDrawable is registered with
        // RenderableComponent as its parent type, so its instances can pass as the class's
        // argument.
        scripts->setComponentType("RenderableComponent", RenderableComponent::typeId());

        entity = addScene(R"({"entity": {"id": "box", "component": {"type": "spatial"},
            "component": {"type": "counting-drawable"}}})");
        drawable = static_cast<CountingDrawable*>(entity->getComponentInheritedFrom(CountingDrawable::typeId()));
        if (drawable == nullptr) ADD_FAILURE() << logText();
        // The twins are made by hand and put into globals, so that the one-line scripts of the
        // tests can name the components directly.
        EXPECT_TRUE(drawable->createScriptObject());
        setGlobal("d", drawable->getScriptObject());
        Component* spatial = entity->getComponentInheritedFrom(SpatialComponent::typeId());
        EXPECT_TRUE(spatial->createScriptObject());
        setGlobal("s", spatial->getScriptObject());
    }

    Entity* entity = nullptr;
    CountingDrawable* drawable = nullptr;
};

TEST_F(RenderableApiTest, HideAndShowMoveTheRenderObjectAtOnce) {
    ASSERT_TRUE(drawable->isOnLayers());
    EXPECT_EQ(drawable->adds, 1);

    // The function is called through the class with the twin as a plain argument, because the
    // twin's own class is Component. No world tick follows, so the checks below see the effect of
    // the call itself.
    EXPECT_TRUE(run("RenderableComponent.hide(d)"));
    EXPECT_FALSE(drawable->isVisible());
    EXPECT_FALSE(drawable->isOnLayers());
    EXPECT_EQ(drawable->removes, 1);

    // The first show takes adds from 1 to 2. The second finds the drawable visible and must not
    // reach addToLayers, or the count would be 3.
    EXPECT_TRUE(run("RenderableComponent.show(d); RenderableComponent.show(d)"));
    EXPECT_TRUE(drawable->isVisible());
    EXPECT_TRUE(drawable->isOnLayers());
    EXPECT_EQ(drawable->adds, 2);  // a second show changes nothing
}

TEST_F(RenderableApiTest, OtherComponentsAndWrongCountsAreScriptErrors) {
    EXPECT_FALSE(run("RenderableComponent.hide(s)"));
    EXPECT_THAT(lastError(), testing::HasSubstr("Expected RenderableComponent as arg 1"));
    EXPECT_TRUE(entity->getComponentInheritedFrom(SpatialComponent::typeId()) != nullptr);

    // The count covers everything passed, the component included: d and 1 make two, and the empty
    // call below makes none.
    EXPECT_FALSE(run("RenderableComponent.show(d, 1)"));
    EXPECT_THAT(lastError(), testing::HasSubstr("Got 2 arguments expected 1"));
    EXPECT_FALSE(run("RenderableComponent.show()"));
    EXPECT_THAT(lastError(), testing::HasSubstr("Got 0 arguments expected 1"));
    // The refused calls left the drawable where registration had put it.
    EXPECT_TRUE(drawable->isOnLayers());
}

}  // namespace
}  // namespace vell::test
