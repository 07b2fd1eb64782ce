// The particle-system and particle-emitter components on a recording renderer: which emitter
// components a system takes, the emitter switches, inherited velocity, the pre-run, the render
// object entering and leaving the layers with the particles, deletion readiness, and the links
// between emitters and their components when either side goes first.

#include "DrawTestSupport.h"

#include "render/ParticleEmitter.h"
#include "render/ParticleManager.h"
#include "render/ParticleSystem.h"
#include "gpu/RendererShader.h"
#include "scene/EntityDestroyList.h"

#include <cmath>
#include <vector>

namespace vell::test {
namespace {

class ParticleTest : public DrawFixture {
protected:
    ParticleSystemComponent* system(Entity* e, const char* name = "particles") {
        material(e, "lit");
        return add<ParticleSystemComponent>(e, name);
    }
    // An emitter of rate particles a second (one a 16 ms step by default), stopping after burst
    // particles (0: never).
    ParticleEmitterComponent* emitter(Entity* e, bool emit, uint32_t burst = 1, float rate = 62.5f) {
        auto* c = add<ParticleEmitterComponent>(e);
        property(c, ParticleEmitterComponent::EmitProperty).boolValue = emit;
        property(c, ParticleEmitterComponent::IsOneShotProperty).boolValue = burst != 0;
        property(c, ParticleEmitterComponent::ParticlesToEmitProperty).uintValue = burst;
        property(c, ParticleEmitterComponent::ParticlesPerSecondProperty).floatValue = rate;
        return c;
    }
    Entity* child(Entity* parent, const char* name) {
        Entity* e = engine->getEntityContext()->createEntity(name);
        add(e, SpatialComponent::typeId());
        e->attachTo(parent);
        return e;
    }
    void life(ParticleSystemComponent* s, float seconds) {
        property(s, ParticleSystemComponent::MinLifeTimeProperty).floatValue = seconds;
        property(s, ParticleSystemComponent::MaxLifeTimeProperty).floatValue = seconds;
    }
    void construct(Entity* e) {
        e->construct();
        deliver();
    }
    void step() { ASSERT_TRUE(world->tick(world->getFixedStepMs())); }
    static std::vector<void*> usersOf(const ParticleSystem& s) {
        std::vector<void*> users;
        for (ParticleEmitter* e = s.firstEmitter(); e != nullptr; e = e->nextInSystem()) users.push_back(e->user());
        return users;
    }
    ParticleManager& manager() { return *world->getParticleManager(); }
};

TEST_F(ParticleTest, SystemTakesTheEmittersOfItsEntityAndOfChildrenWithoutSystem) {
    Entity* e = entity("fountain");
    ParticleSystemComponent* s = system(e);
    ParticleEmitterComponent* a = emitter(e, false);
    ParticleEmitterComponent* b = emitter(e, false);
    ParticleEmitterComponent* c = emitter(child(e, "plain"), false);
    Entity* own = child(e, "own");
    ParticleSystemComponent* ownSystem = system(own, "nested");
    ParticleEmitterComponent* d = emitter(own, false);
    construct(e);
    ASSERT_NE(nullptr, s->getParticleSystem());
    // Each emitter goes to the front of its system's chain.
    EXPECT_EQ((std::vector<void*>{c, b, a}), usersOf(*s->getParticleSystem()));
    ASSERT_NE(nullptr, ownSystem->getParticleSystem());
    EXPECT_EQ((std::vector<void*>{d}), usersOf(*ownSystem->getParticleSystem()));
    EXPECT_EQ(4u, manager().activeEmitterCount());
    e->detach();
    EXPECT_EQ(0u, manager().activeSystemCount());
    EXPECT_EQ(0u, manager().activeEmitterCount());
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
}

TEST_F(ParticleTest, EmittersStayOffUntilEnabled) {
    Entity* e = entity("switch");
    ParticleEmitterComponent* a = emitter(e, false);
    // Before any system takes it, the switches do nothing.
    a->enableEmitter();
    EXPECT_FALSE(a->isEmitting());
    ParticleSystemComponent* s = system(e);
    construct(e);
    ASSERT_NE(nullptr, a->getEmitter());
    EXPECT_FALSE(a->isEmitting());
    step();
    EXPECT_EQ(0u, a->getEmitter()->emittedCount());
    a->enableEmitter();
    EXPECT_TRUE(a->isEmitting());
    step();
    EXPECT_EQ(1u, s->getParticleSystem()->liveCount());
    a->disableEmitter();
    EXPECT_FALSE(a->isEmitting());
    e->detach();
}

TEST_F(ParticleTest, ConfigurationFromTheProperties) {
    Entity* e = entity("config");
    ParticleSystemComponent* s = system(e);
    property(s, ParticleSystemComponent::GravityProperty).vector3 = Vector3{0.0f, 0.0f, 1.0f};
    property(s, ParticleSystemComponent::StartAngleProperty).floatValue = 90.0f;
    property(s, ParticleSystemComponent::AngularVelocityVarProperty).floatValue = 180.0f;
    property(s, ParticleSystemComponent::MaxParticlesProperty).uintValue = 1u << 20;
    property(s, ParticleSystemComponent::InitRunTimeProperty).floatValue = NAN;
    construct(e);
    const ParticleSystemConfig& config = s->getParticleSystem()->config();
    EXPECT_EQ((Vector3{0.0f, 0.0f, -9.81f}), config.gravity);
    EXPECT_FLOAT_EQ(3.1415927f / 2.0f, config.startAngle);
    EXPECT_FLOAT_EQ(3.1415927f, config.angularVelocityVar);
    EXPECT_EQ(kMaxParticlesPerSystem, config.maxParticles);
    EXPECT_EQ(0.0f, config.initRunTime);
    e->detach();
}

TEST_F(ParticleTest, EmitterPassesOnPartOfTheEntityVelocity) {
    Entity* e = entity("runner");
    ParticleSystemComponent* s = system(e);
    ASSERT_EQ(16u, world->getFixedStepMs());
    // One particle a step, at zero start speed: its velocity is the inherited one.
    ParticleEmitterComponent* a = emitter(e, true, 0, 62.5f);
    property(a, ParticleEmitterComponent::MinStartSpeedProperty).floatValue = 0.0f;
    property(a, ParticleEmitterComponent::MaxStartSpeedProperty).floatValue = 0.0f;
    property(a, ParticleEmitterComponent::VelocityInheritanceProperty).floatValue = 0.5f;
    construct(e);
    for (int i = 1; i <= 3; ++i) {
        e->getSpatial()->resetLocalPosition(Vector3{0.16f * static_cast<float>(i), 0.0f, 0.0f});
        step();
    }
    const ParticleSystem& p = *s->getParticleSystem();
    ASSERT_GE(p.liveCount(), 2u);
    for (uint32_t i = 0; i < p.liveCount(); ++i) {
        EXPECT_NEAR(5.0f, p.live(i).velocity.x, 1e-3f);
        EXPECT_EQ(0.0f, p.live(i).velocity.y);
    }
    EXPECT_NEAR(0.48f, a->getLastPosition().x, 1e-6f);
    e->detach();
}

// "gravity" is in units of the world's fall: the system's acceleration term is the value times
// -9.81, and a particle moves by that term times its age squared. A positive z makes particles fall
// in the z-up world, a negative one makes them rise.
TEST_F(ParticleTest, GravityIsInUnitsOfTheWorldsFall) {
    for (float gravity : {1.0f, -6.0f}) {
        SCOPED_TRACE(gravity);
        Entity* e = entity("drop", Vector3{0.0f, 0.0f, 10.0f});
        ParticleSystemComponent* s = system(e);
        life(s, 100.0f);
        property(s, ParticleSystemComponent::GravityProperty).vector3 = Vector3{0.0f, 0.0f, gravity};
        ParticleEmitterComponent* a = emitter(e, true, 1);
        property(a, ParticleEmitterComponent::MinStartSpeedProperty).floatValue = 0.0f;
        property(a, ParticleEmitterComponent::MaxStartSpeedProperty).floatValue = 0.0f;
        construct(e);
        for (int i = 0; i < 20; ++i) step();
        const ParticleSystem& p = *s->getParticleSystem();
        ASSERT_EQ(1u, p.liveCount());
        const float age = p.live(0).age;
        ASSERT_GT(age, 0.25f);
        EXPECT_NEAR(10.0f - 9.81f * gravity * age * age, p.live(0).position.z, 1e-3f);
        EXPECT_EQ(gravity > 0.0f, p.live(0).position.z < 10.0f) << "falls when positive";
        e->detach();
    }
}

TEST_F(ParticleTest, InitRunTimeOfOneSecondPreRunsSixtyTwoSteps) {
    Entity* e = entity("warm");
    ParticleSystemComponent* s = system(e);
    life(s, 100.0f);
    property(s, ParticleSystemComponent::InitRunTimeProperty).floatValue = 1.0f;
    emitter(e, true, 1);
    construct(e);
    const ParticleSystem& p = *s->getParticleSystem();
    ASSERT_EQ(1u, p.liveCount());
    // Spawned in the first step and aged by the 61 after it.
    EXPECT_NEAR(61.0f * 0.016f, p.live(0).age, 1e-4f);
    e->detach();
}

TEST_F(ParticleTest, RenderObjectIsOnTheLayersWhileParticlesLive) {
    Entity* e = entity("spark");
    ParticleSystemComponent* s = system(e);
    life(s, 0.04f);
    emitter(e, true, 1);
    ParticleEmitterComponent* later = emitter(e, false, 1);
    construct(e);
    ASSERT_NE(nullptr, s->getRenderObject());
    EXPECT_FALSE(s->getRenderObject()->boxValid);
    EXPECT_EQ(0u, objectsOn(kWorldLayer));
    step();
    EXPECT_EQ(1u, s->getParticleSystem()->liveCount());
    EXPECT_EQ(0u, objectsOn(kWorldLayer)) << "a spawned particle enters the bounds a step later";
    step();
    EXPECT_EQ(1u, objectsOn(kWorldLayer));

    RenderableObject* object = s->getRenderObject();
    object->shader->bind();
    renderer->clearCalls();
    object->functions->drawFn(object);
    const std::vector<std::string> expected = {"setMaterialUniforms DrawLit", "setObjectMatrices DrawLit",
                                               "drawElements3D 2 6"};
    EXPECT_EQ(expected, renderer->calls());

    int steps = 0;
    while (s->getParticleSystem()->liveCount() > 0 && steps++ < 10) step();
    EXPECT_EQ(0u, s->getParticleSystem()->liveCount());
    step();
    EXPECT_EQ(0u, objectsOn(kWorldLayer)) << "the bounds of the last two steps are empty";
    later->enableEmitter();
    step();
    EXPECT_EQ(0u, objectsOn(kWorldLayer));
    step();
    EXPECT_EQ(1u, objectsOn(kWorldLayer)) << "back a step after spawning";
    e->detach();
}

TEST_F(ParticleTest, DeletionPolicies) {
    Entity* burst = entity("burst");
    ParticleSystemComponent* s = system(burst);
    life(s, 0.05f);
    emitter(burst, true, 2);
    Entity* plain = entity("plain");
    ParticleSystemComponent* t = system(plain);
    t->getMutableProperties().setEnum(ParticleSystemComponent::DeletionPolicyProperty, "with-entity");
    emitter(plain, true, 2);
    construct(burst);
    construct(plain);
    EXPECT_TRUE(plain->isReadyForDeletion());
    EXPECT_FALSE(burst->isReadyForDeletion());
    step();
    EXPECT_FALSE(burst->isReadyForDeletion()) << "the burst is out, its particles live";
    int steps = 0;
    while (!burst->isReadyForDeletion() && steps++ < 20) step();
    EXPECT_TRUE(burst->isReadyForDeletion());
    EXPECT_EQ(0u, s->getParticleSystem()->liveCount());
    burst->detach();
    plain->detach();
}

// A continuous emitter never runs out. Once its entity, or an ancestor, is marked for deletion it
// stops (an emitter that is off stays off), and the entity goes once the last particle has died.
TEST_F(ParticleTest, AMarkedEntityStopsItsContinuousEmittersAndGoesOnceTheParticlesDie) {
    for (bool underParent : {false, true}) {
        SCOPED_TRACE(underParent ? "the system on a child of the marked entity" : "the system on the marked entity");
        Entity* top = entity("smoke");
        Entity* host = underParent ? child(top, "chimney") : top;
        ParticleSystemComponent* s = system(host);
        life(s, 0.05f);
        ParticleEmitterComponent* stream = emitter(host, true, 0);
        emitter(host, false, 3);  // a burst nobody triggers
        construct(top);
        top->retain();
        for (int i = 0; i < 5; ++i) step();
        EXPECT_LT(0u, s->getParticleSystem()->liveCount());
        EXPECT_FALSE(top->isReadyForDeletion()) << "unmarked, the system never finishes";

        top->markForDeletion();
        step();
        EXPECT_TRUE(top->hasParent()) << "the particles still live";
        EXPECT_FALSE(stream->isEmitting());
        int steps = 0;
        while (top->hasParent() && steps++ < 20) step();
        EXPECT_FALSE(top->hasParent()) << "still on the destroy list after 20 steps";
        EXPECT_EQ(0u, manager().activeSystemCount());
        top->release();
    }
    EXPECT_EQ(0u, world->getDestroyList()->getCount());
}

// A paused system is not stepped: its particles never die and its bursts never run out, so a
// marked entity whose system is paused goes at the next tick.
TEST_F(ParticleTest, AMarkedEntityWithAPausedSystemGoes) {
    Entity* e = entity("frozen-smoke");
    ParticleSystemComponent* s = system(e);
    emitter(e, true, 0);
    emitter(e, true, 50);  // a burst under way
    construct(e);
    e->retain();
    for (int i = 0; i < 3; ++i) step();
    ASSERT_LT(0u, s->getParticleSystem()->liveCount());
    e->pause();
    e->markForDeletion();
    step();
    EXPECT_FALSE(e->hasParent()) << "still on the destroy list";
    EXPECT_EQ(0u, world->getDestroyList()->getCount());
    EXPECT_EQ(0u, manager().activeSystemCount());
    e->release();
}

TEST_F(ParticleTest, PausingTheEntityPausesTheSystem) {
    Entity* e = entity("frozen");
    ParticleSystemComponent* s = system(e);
    emitter(e, true, 0, 100.0f);
    construct(e);
    e->pause();
    EXPECT_TRUE(s->getParticleSystem()->isPaused());
    step();
    EXPECT_EQ(0u, s->getParticleSystem()->liveCount());
    e->resume();
    EXPECT_FALSE(s->getParticleSystem()->isPaused());
    step();
    EXPECT_LT(0u, s->getParticleSystem()->liveCount());
    e->detach();
}

// A child entity destroyed on its own while its parent's system lives on: the system's emitter
// stops calling into the deleted component (ASan sees any call).
TEST_F(ParticleTest, ChildEmitterDestroyedBeforeItsSystem) {
    Entity* e = entity("parent");
    ParticleSystemComponent* s = system(e);
    Entity* c = child(e, "nozzle");
    ParticleEmitterComponent* a = emitter(c, true, 0, 100.0f);
    construct(e);
    ParticleEmitter* record = a->getEmitter();
    ASSERT_NE(nullptr, record);
    step();
    c->detach();
    EXPECT_EQ(nullptr, record->user());
    EXPECT_FALSE(record->isEnabled());
    for (int i = 0; i < 3; ++i) step();
    EXPECT_EQ(1u, s->getParticleSystem()->activeEmitterCount()) << "the record stays with its system";

    // A component deleted without unregistering cuts the link too.
    Entity* other = child(e, "second");
    other->construct();
    ParticleEmitterComponent* b = emitter(other, true, 0, 100.0f);
    b->createEmitter(*s->getParticleSystem());
    ParticleEmitter* second = b->getEmitter();
    ASSERT_NE(nullptr, second);
    other->removeComponent(b);
    EXPECT_EQ(nullptr, second->user());
    step();
    e->detach();
}

// The system goes first: its emitter components forget the records, whichever system reuses them.
TEST_F(ParticleTest, SystemDestroyedBeforeItsEmitterComponents) {
    Entity* e = entity("host");
    ParticleSystemComponent* s = system(e);
    ParticleEmitterComponent* a = emitter(e, true, 0, 100.0f);
    construct(e);
    ASSERT_TRUE(a->isEmitting());
    e->removeComponent(s);
    EXPECT_EQ(nullptr, a->getEmitter());
    EXPECT_FALSE(a->isEmitting());

    Entity* next = entity("next");
    ParticleSystemComponent* t = system(next);
    ParticleEmitterComponent* b = emitter(next, false);
    construct(next);
    ASSERT_NE(nullptr, t->getParticleSystem());
    a->enableEmitter();
    EXPECT_FALSE(b->isEmitting()) << "the reused record is not reached through the old component";
    step();
    e->detach();
    next->detach();
}

TEST_F(ParticleTest, WithoutSystemTheEntityMayGo) {
    renderer->refusePrograms(true);
    Entity* e = entity("dud");
    ParticleSystemComponent* s = system(e);
    ParticleEmitterComponent* a = emitter(e, true);
    LogCapture logs;
    construct(e);
    // The style's failure is told once with its files, by the renderer; its drawables add nothing.
    EXPECT_EQ(0u, logs.size());
    EXPECT_TRUE(s->hasError());
    EXPECT_EQ(nullptr, s->getParticleSystem());
    EXPECT_EQ(nullptr, s->getRenderObject());
    EXPECT_FALSE(a->isEmitting());
    EXPECT_TRUE(e->isReadyForDeletion());
    e->detach();
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
}

TEST_F(ParticleTest, DeconstructingBeforeRegistrationFreesNothing) {
    Entity* e = entity("early");
    ParticleSystemComponent* s = system(e);
    emitter(e, true);
    e->construct();
    EXPECT_FALSE(s->isRegistered());
    e->detach();
    deliver();
    EXPECT_EQ(0u, manager().activeSystemCount());
}

}  // namespace
}  // namespace vell::test
