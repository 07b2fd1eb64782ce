// The script classes ParticleEmitterComponent, ChainComponent and BillboardComponent: the
// emitter's switches with and without an emitter record, the chain's route before registration,
// and the argument and class checks of every function.

#include "ScriptSceneSupport.h"

#include "components/BillboardComponent.h"
#include "components/ChainComponent.h"
#include "components/ParticleEmitterComponent.h"
#include "render/ParticleManager.h"
#include "render/ParticleSystem.h"

#include <gmock/gmock.h>

namespace vell::test {
namespace {

// Builds an entity with a particle emitter, a chain and a billboard, publishes their script
// objects as the globals e, c and b, and drives them from script code. The constructor prepares
// the types, entity and globals in that order, and each test then runs snippets and checks the
// result through script values, the C++ component pointers or the last error. The emitter test
// also creates a particle system, which the destructor destroys after detaching the entity.
class DrawableComponentApiTest : public ScriptSceneFixture {
protected:
    DrawableComponentApiTest() {
        ComponentManager* components = engine->getComponentManager();
        // The three types have to be registered before the scene is added, because its JSON names
        // them by type.
        components->reopenRegistration();
        ParticleEmitterComponent::registerType(*components);
        // Over the fixture's stand-in "renderable"; the chain is never constructed here.
        ChainComponent::registerType(*components);
        BillboardComponent::registerType(*components);
        components->finishRegistration();
        publishComponentConstants(*scripts, *components);

        entity = addScene(R"({"entity": {"id": "fx", "component": {"type": "spatial"},
            "component": {"type": "particle-emitter"}, "component": {"type": "chain"},
            "component": {"type": "billboard"}}})",
                          false);
        // A fatal assertion cannot be used in a constructor, so the failure is recorded and the
        // pointers stay null. The tests that read the component pointers stop at their own
        // ASSERT_NE.
        if (entity == nullptr) {
            ADD_FAILURE() << logText();
            return;
        }
        emitter = static_cast<ParticleEmitterComponent*>(entity->getComponentByType(ParticleEmitterComponent::typeId()));
        chain = static_cast<ChainComponent*>(entity->getComponentByType(ChainComponent::typeId()));
        billboard = static_cast<BillboardComponent*>(entity->getComponentByType(BillboardComponent::typeId()));
        // The casts give the list one element type. The script objects must exist before they are
        // fetched for the globals below.
        for (Component* c : {static_cast<Component*>(emitter), static_cast<Component*>(chain),
                             static_cast<Component*>(billboard)})
            EXPECT_TRUE(c->createScriptObject());
        setGlobal("e", emitter->getScriptObject());
        setGlobal("c", chain->getScriptObject());
        setGlobal("b", billboard->getScriptObject());
    }
    // The entity goes first, while the system its emitter was created in still exists. Both checks
    // matter: the scene may have failed to load, and only one test creates a system.
    ~DrawableComponentApiTest() override {
        if (entity != nullptr) entity->detach();
        if (system != nullptr) world->getParticleManager()->destroySystem(system);
    }

    Entity* entity = nullptr;
    ParticleEmitterComponent* emitter = nullptr;
    ChainComponent* chain = nullptr;
    BillboardComponent* billboard = nullptr;
    ParticleSystem* system = nullptr;
};

TEST_F(DrawableComponentApiTest, EmitterSwitchesReachTheRecordOnceASystemTookIt) {
    ASSERT_NE(nullptr, emitter);
    EXPECT_EQ("false", eval("e:isEmitting()"));
    // Enabling without a record raises no error and is not remembered: after createEmitter the
    // emitter still reports false until it is enabled again.
    EXPECT_TRUE(run("e:enableEmitter()"));
    EXPECT_EQ("false", eval("e:isEmitting()")) << "no system has taken it yet";

    ParticleSystemConfig config;
    config.maxParticles = 4;
    // Kept in the fixture's member, so the destructor destroys the system even when a later check
    // fails.
    system = world->getParticleManager()->createSystem(config, nullptr, nullptr);
    ASSERT_NE(nullptr, system);
    emitter->createEmitter(*system);
    EXPECT_EQ("false", eval("e:isEmitting()"));
    EXPECT_TRUE(run("e:enableEmitter()"));
    EXPECT_EQ("true", eval("e:isEmitting()"));
    EXPECT_TRUE(run("e:reset()"));
    EXPECT_EQ("true", eval("e:isEmitting()")) << "reset changes nothing";
    EXPECT_TRUE(run("e:disableEmitter()"));
    EXPECT_EQ("false", eval("e:isEmitting()"));
}

TEST_F(DrawableComponentApiTest, ChainRouteBeforeRegistration) {
    ASSERT_NE(nullptr, chain);
    // The point (9, 9, 9) is there to be cleared. Had resetRoute left it, the route would hold
    // four points and index 1 would be (1, 2, 3) instead of (4, 5, 6).
    EXPECT_TRUE(run("c:addRoutePoint(Vec3(9, 9, 9)); c:resetRoute()"
                    "c:addRoutePoint(Vec3(1, 2, 3)); c:addRoutePoint(Vec3(4, 5, 6)); c:addRoutePoint(Vec3(7, 8, 9))"));
    ASSERT_EQ(3u, chain->getRoute().size());
    EXPECT_EQ((Vector3{4.0f, 5.0f, 6.0f}), chain->getRoute()[1]);
    EXPECT_TRUE(run("c:reset()"));
    EXPECT_EQ(3u, chain->getRoute().size()) << "without ribbon state reset does nothing";
    // Called through the base class's table with the chain as self, so the base function has to
    // accept a derived component.
    EXPECT_TRUE(run("RenderableComponent.hide(c)"));
    EXPECT_FALSE(chain->isVisible()) << "show and hide come from the base class";
}

TEST_F(DrawableComponentApiTest, ArgumentCountsAndClassesAreChecked) {
    // A colon call passes the object as argument 1, so e:isEmitting(1) counts 2 arguments, while
    // the dot call with empty parentheses counts 0. The last three rows pass the right number of
    // arguments, leaving the class of argument 1 as the reason for the error.
    const struct {
        const char* code;
        const char* error;
    } cases[] = {
        {"e:isEmitting(1)", "Got 2 arguments expected 1"},
        {"ParticleEmitterComponent.enableEmitter()", "Got 0 arguments expected 1"},
        {"e:reset(1)", "Got 2 arguments expected 1"},
        {"c:addRoutePoint()", "Got 1 arguments expected 2"},
        {"c:resetRoute(Vec3(0, 0, 0))", "Got 2 arguments expected 1"},
        {"b:setLine()", "Got 1 arguments expected 2"},
        {"b:resetLine(Vec3(0, 0, 0), 1)", "Got 3 arguments expected 2"},
        {"ChainComponent.reset(b)", "Expected ChainComponent as arg 1, got BillboardComponent"},
        {"BillboardComponent.setLine(c, Vec3(0, 0, 1))", "Expected BillboardComponent as arg 1, got ChainComponent"},
        {"ParticleEmitterComponent.isEmitting(c)", "Expected ParticleEmitterComponent as arg 1, got ChainComponent"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        EXPECT_FALSE(run(k.code));
        EXPECT_THAT(lastError(), testing::HasSubstr(k.error));
    }
}

}  // namespace
}  // namespace vell::test
