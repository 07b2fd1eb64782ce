/*
 * Drives a World through ticks, list changes, pool use, rendering and teardown, and checks what
 * can be seen from outside. The fixture builds a world around a recording renderer, and tests that
 * need a fake physics world or script context drop that world and make another. A tick turns
 * elapsed milliseconds into fixed steps, and callbacks on the update dispatcher write down what
 * ran, in counters, vectors or one shared journal string, so that order can be compared as text.
 * Entities come from the engine fixture's pool, whose free count shows whether teardown returned
 * them. The world must be dropped before it is made again, because the fixture holds just one
 * pointer to it.
 */
#include "../core/math/MathTestSupport.h"
#include "AllocationCounter.h"
#include "RecordingRenderer.h"
#include "WorldTestSupport.h"

#include "core/math/Rotation.h"
#include "core/math/Transform.h"
#include "core/math/Vector2.h"
#include "physics/PhysicsRayTestRequest.h"
#include "physics/PhysicsWorld.h"
#include "render/RenderableObject.h"
#include "render/SimpleRenderManager.h"
#include "scene/EntityUtils.h"
#include "scene/LayerSystem.h"
#include "scene/SpatialComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vell {
namespace {

using test::RecordingRenderer;

// Steps and transform passes, counted, and recorded into one journal with the tick callbacks when
// there is a journal.
class FakePhysicsWorld : public PhysicsWorld {
public:
    // No engine context exists in these tests; the base only keeps the reference.
    explicit FakePhysicsWorld(std::string* journal)
        : PhysicsWorld(*reinterpret_cast<VellContext*>(this)), journal_(journal) {}
    void releaseSharedData() override {}
    // The count goes up with or without a journal. Passing a null journal also keeps string growth
    // out of the count when a test measures allocations.
    void step(uint64_t milliseconds) override {
        ++steps;
        if (journal_ != nullptr) *journal_ += "step" + std::to_string(milliseconds) + ";";
    }
    void addTicker(PhysicsTicker*) override {}
    void removeTicker(PhysicsTicker*) override {}
    void debugDraw(Renderer&, const Viewport&) override {}
    // Reports no hit, so a queued ray test runs to its callback without any collision shapes in
    // the world.
    bool rayTestNearest(const Vector3&, const Vector3&, const int16_t*, PhysicsRayTestHit*) override { return false; }
    void rayTestAll(const Vector3&, const Vector3&, const int16_t*, PhysicsRayTestHit*, int32_t&) override {}
    // Written to the same journal as the steps, which is how a test sees that a transform pass
    // comes before each step and once more after the last.
    void runPendingUpdates() override {
        if (journal_ != nullptr) *journal_ += "transforms;";
    }

    uint32_t steps = 0;

private:
    // Borrowed and may be null; the string must outlive the ticks that append to it.
    std::string* journal_;
};

// What the tick callbacks of one world saw.
struct TickLog {
    // One entry per tick, so the length shows how often the phase ran and the value shows the
    // frame time it was given.
    std::vector<uint32_t> preTick, postTick;
    uint32_t fixedTicks = 0;
    // The alpha handed to each pre-render callback: the share of a fixed step still left in the
    // accumulator.
    std::vector<float> preRender;
    World* world = nullptr;
    uint32_t failAtStep = 0;  // the fixed step whose callback stops the world, 0 for none
    std::string* journal = nullptr;
};

// Gives each test a ready world without physics or scripts. The destructor body drops the world
// while the renderer member is still alive, which matters because the world's viewport callbacks
// point at that renderer.
class WorldTest : public test::EngineFixture {
protected:
    WorldTest() { makeWorld(nullptr, nullptr); }
    ~WorldTest() override { dropWorld(); }

    // Overwrites the world pointer without freeing what it held, so call dropWorld first when a
    // world exists. Either argument may be null, which leaves that subsystem out.
    void makeWorld(PhysicsWorld* physics, ScriptContext* scripts) {
        world = World::create();
        WorldSetup setup;
        setup.services = &services;
        setup.physics = physics;
        setup.scripts = scripts;
        setup.renderManagers = &createRenderManager;
        setup.cameraOf = &test::TestCamera::cameraOf;
        // The viewport hooks get the recording renderer as their user pointer, so their entries
        // land in the same call list as the draw calls and their relative order can be compared.
        setup.viewportCallbacks.user = &renderer;
        setup.viewportCallbacks.beforeViewport = [](void* user, Renderer&) {
            static_cast<RecordingRenderer*>(user)->record("beforeViewport");
        };
        setup.viewportCallbacks.afterViewport = [](void* user, Renderer&) {
            static_cast<RecordingRenderer*>(user)->record("afterViewport");
        };
        EXPECT_TRUE(world->init(setup));
    }
    // May be called twice: the pointer is cleared after the free, so the destructor's call does
    // nothing when a test has already dropped its world.
    void dropWorld() {
        if (world == nullptr) return;
        world->shutdown();
        World::free(world);
        world = nullptr;
    }

    // Registers the log's address with the dispatcher of the current world. The log must therefore
    // live through the later ticks, and a world made afterwards needs its own call.
    void listen(TickLog& log) {
        log.world = world;
        UpdateDispatcher* d = world->getUpdateDispatcher();
        d->add(0, TickPreTick, &log, [](void* u, const TickEvent* e) {
            static_cast<TickLog*>(u)->preTick.push_back(e->milliseconds);
        });
        d->add(0, TickPostTick, &log, [](void* u, const TickEvent* e) {
            static_cast<TickLog*>(u)->postTick.push_back(e->milliseconds);
        });
        d->add(0, TickPreRender, &log, [](void* u, const TickEvent* e) {
            static_cast<TickLog*>(u)->preRender.push_back(e->alpha);
        });
        d->add(1, TickFixedTick, &log, [](void* u, const TickEvent*) {
            auto* l = static_cast<TickLog*>(u);
            ++l->fixedTicks;
            if (l->journal != nullptr) *l->journal += "fixed;";
            // The counter has already gone up here, so it is at least 1 and a failAtStep of 0
            // never matches.
            if (l->fixedTicks == l->failAtStep) l->world->stopOnFatalError();
        });
    }

    // A constructed entity under the world's root; the root's link is its only reference.
    Entity* attach(const char* name, Entity* parent = nullptr) {
        // The pool's entity is linked under the given parent, or under the world's root when the
        // parent is null.
        Entity* e = entities->createEntity(name);
        e->attachTo(parent != nullptr ? parent : world->getRootEntity());
        return e;
    }

    World* world = nullptr;
    RecordingRenderer renderer;
};

// Elapsed time is capped, added to the accumulator and spent in whole steps; the rest becomes
// alpha. For 250 ms with a 16 ms step: capped to 200, 12 steps use 192, 8 ms stay, and alpha is 8
// / 16 = 0.5.
TEST_F(WorldTest, TickRunsFixedStepsFromTheAccumulator) {
    struct Case {
        uint64_t elapsed, step;
        int64_t multiplier;
        uint32_t steps, frameMs;
        uint64_t accumulator;
        float alpha;
    };
    const Case cases[] = {
        {250, 16, 1, 12, 200, 8, 0.5f},   // capped at 200 ms
        {5000, 16, 1, 12, 200, 8, 0.5f},
        {0, 16, 1, 0, 0, 0, 0.0f},        // callbacks still run
        {16, 16, 2, 2, 16, 0, 0.0f},      // the multiplier scales the steps only
        {24, 16, 1, 1, 24, 8, 0.5f},
        {10, 20, 1, 0, 10, 10, 0.5f},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh world, since a remainder left in the accumulator by the case
        // before would change the step count.
        dropWorld();
        makeWorld(nullptr, nullptr);
        world->setFixedStep(c.step);
        world->setFixedStepMultiplier(c.multiplier);
        TickLog log;
        listen(log);
        ASSERT_TRUE(world->tick(c.elapsed));
        SCOPED_TRACE(c.elapsed);
        EXPECT_EQ(c.steps, log.fixedTicks);
        // Comparing with a one-element vector checks two things at once: the frame time, and that
        // the callback ran exactly once even when no fixed step did.
        EXPECT_EQ(std::vector<uint32_t>{c.frameMs}, log.preTick);
        EXPECT_EQ(std::vector<uint32_t>{c.frameMs}, log.postTick);
        EXPECT_EQ(std::vector<float>{c.alpha}, log.preRender);
        EXPECT_EQ(c.accumulator, world->getAccumulatorMs());
        EXPECT_EQ(c.steps, world->getFixedTickCount());
        // Simulated time counts the steps that ran, not the time that passed: 16 ms elapsed with a
        // multiplier of 2 gives 2 steps and 32 ms.
        EXPECT_EQ(c.steps * c.step, world->getSimulatedTimeMs());
        EXPECT_EQ(static_cast<uint32_t>(TickPhaseIdle), world->getTickPhase());
    }
}

TEST_F(WorldTest, AZeroStepIsRefusedAndTheDefaultKept) {
    test::LogCapture capture;
    world->setFixedStep(0);
    EXPECT_TRUE(capture.contains("World", "Fixed step of 0 ms refused; keeping 16 ms"));
    EXPECT_EQ(16u, world->getFixedStepMs());
    TickLog log;
    listen(log);
    // 32 ms gives 2 steps only if the step length is still 16 ms, so this shows the refused value
    // did not reach the tick either.
    EXPECT_TRUE(world->tick(32));
    EXPECT_EQ(2u, log.fixedTicks);
}

// The multiplier is held within 0 to 16, and a clamped request is logged. One 16 ms tick yields
// one base step, so the number of steps equals the multiplier that was kept: -1 gives 0 steps,
// 1000 gives 16.
TEST_F(WorldTest, TheStepMultiplierIsClamped) {
    struct Case {
        int64_t requested;
        uint32_t kept, steps;
        const char* message;
    };
    const Case cases[] = {
        {-1, 0, 0, "Step multiplier -1 clamped to 0"},
        {1000, 16, 16, "Step multiplier 1000 clamped to 16"},
        {3, 3, 3, nullptr},
    };
    for (const Case& c : cases) {
        dropWorld();
        makeWorld(nullptr, nullptr);
        // Opened before the setter is called, so that its message is captured.
        test::LogCapture capture;
        world->setFixedStepMultiplier(c.requested);
        EXPECT_EQ(c.kept, world->getFixedStepMultiplier());
        if (c.message != nullptr) {
            EXPECT_TRUE(capture.contains("World", c.message)) << c.message;
        }
        TickLog log;
        listen(log);
        EXPECT_TRUE(world->tick(16));
        EXPECT_EQ(c.steps, log.fixedTicks) << c.requested;
    }
}

// The fatal flag is raised inside the third of five steps. That step still counts, the last two do
// not run, and the tick returns false before post-tick and the destroy list, which leaves the
// phase at the fixed steps and the marked entity still waiting.
TEST_F(WorldTest, AScriptErrorEndsTheTickAfterItsStepAndSkipsTheDestroyList) {
    TickLog log;
    log.failAtStep = 3;
    listen(log);
    Entity* doomed = attach("doomed");
    // Marking only queues the entity; the count of 1 below is the baseline for showing that the
    // failed tick did not touch the list.
    doomed->markForDeletion();
    ASSERT_EQ(1u, world->getDestroyList()->getCount());

    EXPECT_FALSE(world->tick(80));  // five steps of 16 ms
    EXPECT_EQ(3u, log.fixedTicks);
    EXPECT_EQ(3u, world->getFixedTickCount());
    EXPECT_TRUE(log.postTick.empty());
    EXPECT_EQ(static_cast<uint32_t>(TickPhaseFixedSteps), world->getTickPhase());
    EXPECT_TRUE(world->hasFatalError());
    EXPECT_EQ(1u, world->getDestroyList()->getCount());
    // The stopped dispatcher stays silent and the flag keeps failing ticks.
    EXPECT_FALSE(world->tick(16));
    EXPECT_EQ(3u, log.fixedTicks);
}

TEST_F(WorldTest, TheDestroyListIsProcessedLast) {
    Entity* doomed = attach("doomed");
    // The root's link would otherwise be the last reference, and processing the destroy list would
    // give the entity back before hasParent could be asked. The release at the end pairs with
    // this.
    doomed->retain();
    ASSERT_TRUE(doomed->construct());
    doomed->markForDeletion();
    ASSERT_TRUE(world->tick(16));
    EXPECT_EQ(0u, world->getDestroyList()->getCount());
    EXPECT_FALSE(doomed->hasParent());
    doomed->release();
}

// Reads the order of work from one journal. Two steps give three transform passes, one ahead of
// each step and one after the last; pausing removes the step and the ray tests but keeps the
// transform passes and the fixed callbacks.
TEST_F(WorldTest, PhysicsStepsInEveryFixedTickUntilPaused) {
    dropWorld();
    std::string journal;
    FakePhysicsWorld physics(&journal);
    makeWorld(&physics, nullptr);
    TickLog log;
    log.journal = &journal;
    listen(log);

    ASSERT_TRUE(world->tick(32));
    // The physics ticker runs at priority 0, before the fixedTick callback at 1.
    EXPECT_EQ("transforms;step16;fixed;transforms;step16;fixed;transforms;", journal);

    // Queued ray tests run and report right after the step, and wait while physics is paused.
    PhysicsRayTestRequest* ray = physics.allocRayTestRequest();
    ray->user = &journal;
    ray->callback = [](void* user, PhysicsWorld&, PhysicsRayTestRequest&) {
        *static_cast<std::string*>(user) += "ray;";
    };
    physics.queueRayTestRequest(ray);
    journal.clear();
    world->pausePhysics();
    ASSERT_TRUE(world->tick(16));
    EXPECT_EQ("transforms;fixed;transforms;", journal);
    world->resumePhysics();
    journal.clear();
    ASSERT_TRUE(world->tick(16));
    EXPECT_EQ("transforms;step16;ray;fixed;transforms;", journal);
    physics.freeRayTestRequest(ray);
}

// Two fixed steps run in the 32 ms tick, yet garbage is collected once, while vectors are recycled
// four times.
TEST_F(WorldTest, ScriptsCollectGarbageAndRecycleAfterEachGroup) {
    dropWorld();
    struct CountingScripts : test::FakeScriptContext {
        void gcStep() override { events.push_back("gc"); }
        void recycleVectors() override { events.push_back("recycle"); }
    } scripts;
    makeWorld(nullptr, &scripts);
    EXPECT_EQ(std::vector<std::string>{"create World World"}, scripts.events);
    // Making the world has already recorded the creation of its script object, so the list is
    // emptied to leave only what the tick adds.
    scripts.events.clear();
    ASSERT_TRUE(world->tick(32));
    EXPECT_EQ((std::vector<std::string>{"gc", "recycle", "recycle", "recycle", "recycle"}), scripts.events);
    // The script context is a local, so the world has to go first; the live count then shows that
    // it released its script object.
    dropWorld();
    EXPECT_EQ(0, scripts.liveObjects);
}

// An entity that leaves the update list during the walk, and the child it hands back, must not
// alter the list while it is being walked. The size is 1 before and after, so only the
// EntityListed flags show that the entry passed from parent to child.
TEST_F(WorldTest, ListChangesDuringTheWalkApplyAfterIt) {
    Entity* parent = attach("parent");
    Entity* child = attach("child", parent);
    ASSERT_NE(nullptr, addSpatialComponent(*entities, parent));
    ASSERT_NE(nullptr, addSpatialComponent(*entities, child));
    ASSERT_TRUE(parent->construct());
    // Construction lists entities for a snap. Ticking once empties the list, so the size checked
    // later comes from the two calls below alone.
    ASSERT_TRUE(world->tick(16));  // the construction's snaps
    EXPECT_EQ(0u, world->getUpdateListSize());

    // The parent's snap covers the interpolating child; in the walk the parent leaves the list and
    // hands it back to the child, both only once the walk is over.
    child->enableInterpolation();
    parent->requestSnap();
    EXPECT_EQ(1u, world->getUpdateListSize());
    EXPECT_EQ(0u, child->getFlags() & EntityListed);
    ASSERT_TRUE(world->tick(16));
    EXPECT_EQ(1u, world->getUpdateListSize());
    EXPECT_NE(0u, child->getFlags() & EntityListed);
    EXPECT_EQ(0u, parent->getFlags() & EntityListed);
}

// A child placed before it is constructed under a listed parent is listed by the placing; the
// construction covers it, and once the parent's snap hands it back it is walked once per frame.
TEST_F(WorldTest, AChildPlacedBeforeItsConstructionIsListedOnce) {
    Entity* parent = attach("parent");
    ASSERT_NE(nullptr, addSpatialComponent(*entities, parent));
    ASSERT_TRUE(parent->construct());
    // No tick has run since the parent was constructed, so the parent is still listed for its snap
    // when the child is added and placed.
    Entity* child = attach("child", parent);
    auto* spatial = static_cast<SpatialComponent*>(addSpatialComponent(*entities, child));
    ASSERT_NE(nullptr, spatial);
    spatial->resetLocalPosition({1.0f, 2.0f, 3.0f});
    ASSERT_TRUE(child->construct());
    EXPECT_EQ(1u, world->getUpdateListSize()) << "the parent only: it covers the child";
    // Later passes change the position, which keeps the child interpolating and therefore listed.
    // A second entry left over from placing it before construction would show up as a size of 2.
    for (int i = 0; i < 3; ++i) {
        spatial->setLocalPosition({1.0f + static_cast<float>(i), 2.0f, 3.0f});
        ASSERT_TRUE(world->tick(16));
    }
    EXPECT_EQ(1u, world->getUpdateListSize()) << "the moving child, once";
}

TEST_F(WorldTest, AnEntityLeavingTheListInTheWalkSkipsNoOther) {
    // Four listed movers; whichever of them snaps and leaves the list in the walk, every other
    // one is still interpolated in that walk.
    constexpr uint32_t kMovers = 4;
    // Whether a removal makes the walk miss a neighbour depends on the slot that is freed, so each
    // of the four positions gets its turn, the first and the last included.
    for (uint32_t leaving = 0; leaving < kMovers; ++leaving) {
        SCOPED_TRACE(leaving);
        SpatialComponent* movers[kMovers];
        for (SpatialComponent*& mover : movers) {
            Entity* e = attach("mover");
            mover = static_cast<SpatialComponent*>(addSpatialComponent(*entities, e));
            ASSERT_NE(nullptr, mover);
            ASSERT_TRUE(e->construct());
        }
        ASSERT_TRUE(world->tick(16));  // the construction's snaps
        ASSERT_EQ(0u, world->getUpdateListSize()) << "a snapping entity was skipped in the walk";
        for (uint32_t i = 0; i < kMovers; ++i) {
            if (i == leaving)
                movers[i]->resetLocalPosition({-1.0f, 0.0f, 0.0f});
            else
                movers[i]->setLocalPosition({10.0f, 0.0f, 0.0f});
        }
        // Movers that snap and movers that interpolate are both listed; they differ in whether
        // they stay after the walk.
        ASSERT_EQ(kMovers, world->getUpdateListSize());

        ASSERT_TRUE(world->tick(8));  // no step: half way from the last step to the next
        // The accumulator holds 8 of 16 ms, so a mover going from 0 to 10 is drawn at 5. The one
        // that was reset is drawn at -1 with no blending. A skipped mover would keep its old
        // position.
        for (uint32_t i = 0; i < kMovers; ++i)
            EXPECT_EQ(i == leaving ? -1.0f : 5.0f, movers[i]->getRenderPosition().x) << "mover " << i;
        EXPECT_EQ(kMovers - 1, world->getUpdateListSize());
        // Together with the 8 ms left over, this tick completes one step and empties the
        // accumulator, so the next round starts from the same state with these movers gone.
        for (SpatialComponent* mover : movers) mover->getEntity()->markForDeletion();
        ASSERT_TRUE(world->tick(8));
    }
}

// Each frame's walk renders every listed entity as its values say: a part that changed over the
// step blended by alpha, one that did not kept exactly, under its parent's render matrix; each
// updated entity's render listener runs once, after every render transform of the frame is final.
TEST_F(WorldTest, TheWalkRendersEachEntityFromItsBlendedValuesUnderItsParent) {
    const Quaternion turned{0.0f, std::sin(0.3f), 0.0f, std::cos(0.3f)};
    const Quaternion turnedMore{std::sin(0.2f), 0.0f, 0.0f, std::cos(0.2f)};
    const Quaternion signedZero{-0.0f, 0.0f, -0.0f, 1.0f};  // the identity, as floats compare
    struct Values {
        Vector3 position;
        Quaternion rotation = kQuaternionIdentity;
        Vector3 scale{1.0f, 1.0f, 1.0f};
    };
    // The values each entity is given in each fixed step (every part written with set).
    struct Case {
        // A parent must stand before its child in the table, because both the attaching loop and
        // the expected matrices look up the parent by index after it has been filled in. The
        // entries cover changed and unchanged parts separately: the grower's scale goes from 1 to
        // 2 while its position stays put.
        const char* name;
        int parent;  // index of the parent case, -1 for the world's root
        bool paused;
        Values steps[4];
    };
    const Case cases[] = {
        {"mover", -1, false, {{{1, 0, 0}}, {{2, 0, 0}}, {{3, 0, 0}}, {{4, 0, 0}}}},
        {"turner", -1, false,
         {{{0, 1, 0}, turned}, {{0, 2, 0}, turnedMore}, {{0, 3, 0}, turnedMore}, {{0, 4, 0}, turnedMore}}},
        {"grower", -1, false, {{{}}, {{}, {}, {2, 1, 1}}, {{1, 0, 0}, {}, {2, 1, 1}}, {{2, 0, 0}, {}, {2, 1, 1}}}},
        {"signed zero", -1, false, {{{1, 1, 0}}, {{2, 1, 0}, signedZero}, {{3, 1, 0}, signedZero}, {{4, 1, 0}}}},
        {"paused", -1, true, {{{0, 0, 1}}, {{0, 0, 2}}, {{0, 0, 3}}, {{0, 0, 4}}}},
        {"turner's child", 1, false, {{{1, 0, 0}}, {{2, 0, 0}}, {{3, 0, 0}, turned}, {{4, 0, 0}, turned}}},
    };
    constexpr size_t kCases = sizeof(cases) / sizeof(cases[0]);
    struct Frame {
        const Case* cases;
        SpatialComponent* spatials[kCases];
        uint32_t step = 0;
        std::string calls;
        Matrix44 lastSeenByFirst;  // the last entity's render matrix when the first one's listener ran
    } frame{cases, {}, 0, {}, kMatrix44Identity};
    for (size_t i = 0; i < kCases; ++i) {
        Entity* parent = cases[i].parent < 0 ? nullptr : frame.spatials[cases[i].parent]->getEntity();
        Entity* e = attach(cases[i].name, parent);
        frame.spatials[i] = static_cast<SpatialComponent*>(addSpatialComponent(*entities, e));
        ASSERT_NE(nullptr, frame.spatials[i]);
        ASSERT_TRUE(e->construct());
        if (cases[i].paused) e->pause();
    }
    for (size_t i = 0; i < kCases; ++i) {
        // The first listener of a frame is recognised by the empty call string, which is why the
        // string is cleared before each tick. It stores the matrix of the last entity, a child,
        // whose value depends on its parent's transform too.
        frame.spatials[i]->addRenderListener(&frame, [](void* user) {
            auto* f = static_cast<Frame*>(user);
            if (f->calls.empty()) f->lastSeenByFirst = f->spatials[kCases - 1]->getRenderMatrix();
            f->calls += '.';
        });
    }
    world->getUpdateDispatcher()->add(1, TickFixedTick, &frame, [](void* user, const TickEvent*) {
        auto* f = static_cast<Frame*>(user);
        for (size_t i = 0; i < kCases; ++i) {
            // Reads one row of the table per fixed step. There are four rows, so the test must not
            // run more than four steps after this is registered.
            const Values& v = f->cases[i].steps[f->step];
            f->spatials[i]->setLocalPositionRotationScale(v.position, v.rotation, v.scale);
        }
        ++f->step;
    });
    // Leaves 8 ms in the accumulator without running a step. Each later tick of 16 ms then makes
    // 24, runs one step and leaves 8 again, so alpha is 0.5 in every frame checked.
    ASSERT_TRUE(world->tick(8));  // the construction's snaps; from here each frame is half a step behind

    const float alpha = 0.5f;
    // Equal values are returned as they are instead of going through the weighted sum. For the
    // mover at step 1 the result is 1 * 0.5 + 2 * 0.5 = 1.5.
    const auto blend = [&](const Vector3& a, const Vector3& b) {
        return a == b ? b : a * (1.0f - alpha) + b * alpha;
    };
    Values previous[kCases];
    Matrix44 expected[kCases];
    for (uint32_t step = 0; step < 4; ++step) {
        frame.calls.clear();
        ASSERT_TRUE(world->tick(16));
        ASSERT_EQ(step + 1, frame.step);
        EXPECT_EQ(std::string(kCases, '.'), frame.calls) << "step " << step;
        for (size_t i = 0; i < kCases; ++i) {
            SCOPED_TRACE(std::string(cases[i].name) + ", step " + std::to_string(step));
            const Values& now = cases[i].steps[step];
            const Values& before = previous[i];
            // A paused entity is drawn at its newest value: at step 1 the paused case sits at z =
            // 2, not at the 1.5 that blending would give.
            const Vector3 position = cases[i].paused ? now.position : blend(before.position, now.position);
            // The negative zeros compare equal to the identity, so that change of sign counts as
            // no change and no interpolation is expected for it.
            const Quaternion rotation = cases[i].paused || before.rotation == now.rotation
                                            ? now.rotation
                                            : quaternionNlerp(before.rotation, now.rotation, alpha);
            const Vector3 scale = cases[i].paused ? now.scale : blend(before.scale, now.scale);
            const Matrix44 local = transformMatrixFromTRS(position, rotation, scale);
            // Uses the parent's expected matrix from this same frame, already computed because the
            // parent has the lower index.
            expected[i] = cases[i].parent < 0 ? local : expected[cases[i].parent] * local;
            const Matrix44& m = frame.spatials[i]->getRenderMatrix();
            // Compared with a tolerance, since the matrix is worked out here separately and may
            // round differently.
            EXPECT_TRUE(test::near(expected[i].m, m.m, 16, 1e-5f));
            const Matrix33& normal = frame.spatials[i]->getRenderNormalMatrix();
            // The normal matrix is the upper 3x3 part of the render matrix, copied entry for entry
            // with its scale. The column stride is 4 in one and 3 in the other.
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r) EXPECT_EQ(m.m[4 * c + r], normal.m[3 * c + r]) << c << r;
            EXPECT_EQ(m.translation(), frame.spatials[i]->getRenderPosition());
            // Moved on only after the checks, so the next step blends from the values given in
            // this one.
            previous[i] = now;
        }
        const Matrix44 last = frame.spatials[kCases - 1]->getRenderMatrix();
        // Byte equality is wanted here: both copies come from the same entity in the same frame,
        // so any difference means that the matrix was written after the listener saw it.
        EXPECT_EQ(0, std::memcmp(&frame.lastSeenByFirst, &last, sizeof(Matrix44)))
            << "a render listener ran before the frame's last render transform was final";
    }
}

// A render callback may queue others, more than the queue first has room for: they run in the
// same pass, in the order they were queued.
TEST_F(WorldTest, RenderCallbacksQueuedByARenderCallbackRunInTheSamePass) {
    struct Chain;
    struct Link {
        Chain* chain;
        uint32_t index;
    };
    struct Chain {
        World* world;
        std::vector<Link> links;
        uint32_t ran = 0;
        bool inOrder = true;
    } chain{world, std::vector<Link>(kRenderCallbackInitialCapacity * 2 + 3)};
    // The links vector has its full size before any address is handed out and is not resized
    // later, so the pointers given to the queue stay valid.
    for (uint32_t i = 0; i < chain.links.size(); ++i) chain.links[i] = {&chain, i};
    world->queueRenderCallback(&chain.links[0], [](void* user) {
        Chain* c = static_cast<Link*>(user)->chain;
        // Counts itself first, so link 1 runs when ran is 1 and each later link should find ran
        // equal to its own index.
        ++c->ran;
        for (size_t i = 1; i < c->links.size(); ++i) {
            c->world->queueRenderCallback(&c->links[i], [](void* u) {
                auto* link = static_cast<Link*>(u);
                link->chain->inOrder = link->chain->inOrder && link->index == link->chain->ran;
                ++link->chain->ran;
            });
        }
    });
    // A tick of 0 ms runs no fixed step but still runs the render callbacks.
    ASSERT_TRUE(world->tick(0));
    EXPECT_EQ(chain.links.size(), chain.ran);
    EXPECT_TRUE(chain.inOrder);
    chain.ran = 0;
    ASSERT_TRUE(world->tick(0));
    EXPECT_EQ(0u, chain.ran) << "the queue is empty after its pass";
}

TEST_F(WorldTest, ATickAllocatesNothing) {
    dropWorld();
    FakePhysicsWorld physics(nullptr);
    test::FakeScriptContext scripts;
    makeWorld(&physics, &scripts);

    // A busy frame: in every fixed step the movers move, one of them jumps (a snap that leaves the
    // list in the walk), a render callback is queued and, in the third step, two entities are
    // marked for deletion; the destroy list then deconstructs them.
    struct Frame {
        World* world;
        SpatialComponent* movers[4];
        Entity* doomed[2];
        uint32_t steps = 0;
        uint32_t renderCallbacks = 0;
    } frame{world, {}, {}};
    for (SpatialComponent*& mover : frame.movers) {
        Entity* e = attach("mover");
        mover = static_cast<SpatialComponent*>(addSpatialComponent(*entities, e));
        ASSERT_NE(nullptr, mover);
        ASSERT_TRUE(e->construct());
    }
    for (Entity*& doomed : frame.doomed) {
        doomed = attach("doomed");
        ASSERT_NE(nullptr, addSpatialComponent(*entities, doomed));
        ASSERT_TRUE(doomed->construct());
    }
    world->getUpdateDispatcher()->add(1, TickFixedTick, &frame, [](void* user, const TickEvent*) {
        auto* f = static_cast<Frame*>(user);
        ++f->steps;
        const float x = static_cast<float>(f->steps);
        for (SpatialComponent* mover : f->movers) mover->setLocalPosition({x, 0.0f, 0.0f});
        // The jump overrides the move just set for the same mover. The index goes round with the
        // step count: step 29 picks mover 1, and the other three keep interpolating.
        f->movers[f->steps % 4]->resetLocalPosition({-x, 0.0f, 0.0f});
        if (f->steps == 3)
            for (Entity* doomed : f->doomed) doomed->markForDeletion();
        f->world->queueRenderCallback(f, [](void* u) { ++static_cast<Frame*>(u)->renderCallbacks; });
    });
    // Taken after setup, so that the only change left to see is the two doomed entities returning
    // to the pool.
    const uint32_t freeBefore = entities->getFreeCount();

    const uint64_t before = test::allocationCount();
    bool ticked = true;
    // With a 16 ms step the ticks run 1, 2, 1, 12, 13 and 0 steps, 29 in all. The 5000 ms are
    // capped to 200 and join the 8 ms left before, which makes 208 and 13 steps. The tick call
    // stands first in the expression so that it runs even after an earlier one failed.
    for (const uint64_t ms : {16, 40, 8, 200, 5000, 0}) ticked = world->tick(ms) && ticked;
    // The difference is stored before the first check, so that anything the test macros allocate
    // is not counted.
    const uint64_t allocations = test::allocationCount() - before;

    EXPECT_TRUE(ticked);
    EXPECT_EQ(0u, allocations);
    // The frame did its work: 29 steps, every one with physics, and the doomed are gone.
    EXPECT_EQ(29u, frame.steps);
    EXPECT_EQ(29u, physics.steps);
    EXPECT_EQ(29u, frame.renderCallbacks);
    EXPECT_EQ(freeBefore + 2, entities->getFreeCount());
    // The mover that jumped in the last step left the list after its snap; the other three are
    // still being interpolated.
    EXPECT_EQ(3u, world->getUpdateListSize());
    dropWorld();  // before the physics world and the scripts go
}

// More entities moving at once than the list first has room for are all listed, and leave by the
// slots they keep.
TEST_F(WorldTest, TheUpdateListGrowsPastItsFirstRoom) {
    // Twice the first capacity plus 5 makes the list grow and is always odd, so removing the even
    // indices takes one more than half and leaves count / 2. With a count of 21, for example, 11
    // go and 10 stay.
    const uint32_t count = kUpdateListInitialCapacity * 2 + 5;
    std::vector<Entity*> listed;
    test::LogCapture capture;
    for (uint32_t i = 0; i < count; ++i) {
        listed.push_back(entities->createEntity("many"));
        // These entities are not attached to a parent, so the test holds a reference of its own
        // until the releases at the end.
        listed.back()->retain();
        world->addToUpdateList(listed.back());
    }
    EXPECT_EQ(count, world->getUpdateListSize());
    // Removing every other entry leaves gaps across the whole list; the second loop then checks
    // that the remaining entities can still be found after that.
    for (uint32_t i = 0; i < count; i += 2) world->removeFromUpdateList(listed[i]);
    EXPECT_EQ(count / 2, world->getUpdateListSize());
    for (uint32_t i = 1; i < count; i += 2) world->removeFromUpdateList(listed[i]);
    EXPECT_EQ(0u, world->getUpdateListSize());
    EXPECT_EQ(0u, capture.size()) << "nothing refused";
    for (Entity* e : listed) e->release();
}

// A scene's first step snaps every entity it constructs, which lists them all once: the room that
// took goes back after two quiet steps, and a later burst keeps its own.
TEST_F(WorldTest, TheUpdateListGivesBackTheRoomOfTheFirstSnaps) {
    const uint32_t count = kUpdateListInitialCapacity * 2 + 5;
    // Constructs new boxes each time and leaves the earlier ones in the world. Those are no longer
    // listed, so the size is count again on the second call.
    auto burst = [&] {
        std::vector<SpatialComponent*> spatials;
        for (uint32_t i = 0; i < count; ++i) {
            Entity* e = attach("box");
            spatials.push_back(static_cast<SpatialComponent*>(addSpatialComponent(*entities, e)));
            ASSERT_NE(nullptr, spatials.back());
            ASSERT_TRUE(e->construct());
        }
        EXPECT_EQ(count, world->getUpdateListSize());
        ASSERT_TRUE(world->tick(16));  // the snaps
        EXPECT_EQ(0u, world->getUpdateListSize());
    };
    burst();
    const size_t grown = world->getUpdateListCapacity();
    ASSERT_GT(grown, size_t{kUpdateListInitialCapacity});
    // The capacity shrinks on the second tick without new entries, not on the first, so a single
    // quiet frame between two busy ones does not cost the room.
    ASSERT_TRUE(world->tick(16));
    EXPECT_EQ(grown, world->getUpdateListCapacity()) << "one quiet step keeps the room";
    ASSERT_TRUE(world->tick(16));
    EXPECT_EQ(size_t{kUpdateListInitialCapacity}, world->getUpdateListCapacity());
    burst();
    // Three quiet ticks, one more than was enough to shrink after the first burst, and the
    // capacity still holds: giving back the room is done once, not after each burst.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(world->tick(16));
    EXPECT_EQ(grown, world->getUpdateListCapacity()) << "a second burst keeps its room";
}

const std::string kRenderablePoolExhausted = "Renderable object pool exhausted: all " +
                                             std::to_string(kRenderablePoolSize) +
                                             " records are in use (kRenderablePoolSize)";

// A freed record is the next one handed out, and it comes back with its fields reset. Its function
// table points to the shared empty table, not to null.
TEST_F(WorldTest, RenderableRecordsComeResetFromAFixedPool) {
    RenderableObject* first = world->allocateRenderableObject();
    first->sortKey = 7;
    first->owner = this;
    world->freeRenderableObject(first);
    RenderableObject* again = world->allocateRenderableObject();
    EXPECT_EQ(first, again);
    EXPECT_EQ(0, again->sortKey);
    EXPECT_EQ(nullptr, again->owner);
    EXPECT_EQ(&kNoRenderableFunctions, again->functions);
    // Starts at 1 because one record is already out; after the loop the pool is empty and the next
    // request is fatal.
    for (uint32_t i = 1; i < kRenderablePoolSize; ++i) world->allocateRenderableObject();
    EXPECT_EQ(0u, world->getFreeRenderableCount());
    EXPECT_FATAL(world->allocateRenderableObject(), kRenderablePoolExhausted);
}

TEST_F(WorldTest, FreeingARecordThatIsNotOutOfThePoolIsFatal) {
    // One record stays out for the whole table of cases, so the free count starts one below the
    // pool size and a wrongly accepted free would be visible in it.
    RenderableObject* kept = world->allocateRenderableObject();
    RenderableObject* freed = world->allocateRenderableObject();
    world->freeRenderableObject(freed);
    RenderableObject foreign;
    // Points into a live record but not at its start, so checking only that an address lies within
    // the pool's memory would not be enough to reject it.
    auto* inside = reinterpret_cast<RenderableObject*>(reinterpret_cast<char*>(kept) + 8);
    struct Case {
        RenderableObject* object;
        const char* message;
    };
    const Case cases[] = {
        {&foreign, "Renderable object %p is not from the pool"},
        {inside, "Renderable object %p is not from the pool"},
        {freed, "Renderable object %p freed twice"},
    };
    for (const Case& c : cases) {
        char expected[96];
        // The message contains the address, so the expected text has to be built at run time for
        // each pointer.
        snprintf(expected, sizeof(expected), c.message, static_cast<void*>(c.object));
        EXPECT_FATAL(world->freeRenderableObject(c.object), expected);
        // A refused free must leave the count as it was.
        EXPECT_EQ(kRenderablePoolSize - 1, world->getFreeRenderableCount()) << expected;
    }
    // With every record free, any free is one too many.
    world->freeRenderableObject(kept);
    ASSERT_EQ(kRenderablePoolSize, world->getFreeRenderableCount());
    char expected[96];
    snprintf(expected, sizeof(expected), "Renderable object %p freed twice", static_cast<void*>(kept));
    EXPECT_FATAL(world->freeRenderableObject(kept), expected);
    EXPECT_EQ(kRenderablePoolSize, world->getFreeRenderableCount());
    // The pool still hands out every record once.
    std::vector<RenderableObject*> all(kRenderablePoolSize);
    // Takes out the whole pool. After sorting, equal neighbours would mean that one record was
    // handed out twice, which is what a refused free that still got into the free list would
    // cause.
    for (RenderableObject*& object : all) object = world->allocateRenderableObject();
    EXPECT_FATAL(world->allocateRenderableObject(), kRenderablePoolExhausted);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
}

// Viewports are drawn in the order given by the id list, not by id: 1 at 320x240 comes before 0 at
// 640x480. Once the shadow camera exists, the same calls follow after the shadow matrix has been
// set.
TEST_F(WorldTest, RenderDrawsTheShadowViewThenTheViewportsInOrder) {
    LayerSettings simple;
    simple.type = LayerTypeSimple;
    world->getLayerSystem()->createLayer(0, simple);
    ViewportManager* viewports = world->getViewportManager();
    const uint8_t layers[] = {0};
    for (uint8_t id : {0, 1}) {
        viewports->createViewport(id);
        viewports->setViewportSize(id, Vector2{id == 0 ? 640.0f : 320.0f, id == 0 ? 480.0f : 240.0f});
        viewports->setViewportLayers(id, layers, 1);
        viewports->setViewportRenderTarget(id, 0, 0, 0);
    }
    // The list carries no length, so the end marker has to be its last entry.
    const uint8_t order[] = {1, 0, kEndOfIdList};
    viewports->setViewportRenderingOrder(order);

    // Without the shadow camera only the viewports are drawn.
    renderer.clearCalls();
    world->render(renderer, renderer);
    const std::vector<std::string> viewportCalls = {
        "beforeViewport", "setViewport 320x240", "bindTarget 0 0 0,0,0,0", "disableState 5", "afterViewport",
        "beforeViewport", "setViewport 640x480", "bindTarget 0 0 0,0,0,0", "disableState 5", "afterViewport"};
    EXPECT_EQ(viewportCalls, renderer.calls());
    EXPECT_EQ(1u, world->getCurrentFrameNumber());

    Entity* sceneRoot = attach("scene-root");
    Entity* cameraRoot = attach("camera-root", sceneRoot);
    Entity* shadow = attach("shadow-camera", cameraRoot);
    auto* camera = static_cast<test::TestCamera*>(addComponentOfType(*entities, shadow, hashName("camera"), nullptr));
    ASSERT_NE(nullptr, camera);
    std::string fills;
    // The camera writes its fills to a string of its own. The single 4096x4096 entry shows that it
    // was filled once, for the shadow view; the two viewports were given no camera.
    camera->journal = &fills;
    renderer.clearCalls();
    world->render(renderer, renderer);
    EXPECT_EQ("fill 4096x4096;", fills);
    std::vector<std::string> expected = {"setShadowMatrix 0"};
    expected.insert(expected.end(), viewportCalls.begin(), viewportCalls.end());
    EXPECT_EQ(expected, renderer.calls());
    // The frame number goes up by one with each render call; no tick runs in this test.
    EXPECT_EQ(2u, world->getCurrentFrameNumber());
}

TEST_F(WorldTest, ShutdownReturnsEveryEntityToThePool) {
    const uint32_t freeBefore = entities->getFreeCount();
    Entity* parent = attach("parent");
    attach("child", parent);
    Entity* doomed = attach("doomed", parent);
    ASSERT_TRUE(parent->construct());
    // The doomed entity is now both in the tree and on the destroy list, and shutdown must give it
    // back exactly once.
    doomed->markForDeletion();
    EXPECT_EQ(freeBefore - 3, entities->getFreeCount());
    dropWorld();
    // The first count was taken while the world already held its root entity, so dropping the
    // world ends one above it.
    EXPECT_EQ(freeBefore + 1, entities->getFreeCount());  // the root's slot too
}

TEST_F(WorldTest, FreeingAWorldReleasesWhatShutdownWouldHave) {
    dropWorld();
    test::FakeScriptContext scripts;
    const uint32_t freeBefore = entities->getFreeCount();
    // Both ways must end in the same state: freeing alone has to do the work of shutdown, and a
    // repeated shutdown must not release anything twice.
    for (const bool shutDownFirst : {false, true}) {
        SCOPED_TRACE(shutDownFirst ? "shut down, twice, then freed" : "freed only");
        makeWorld(nullptr, &scripts);
        Entity* parent = attach("parent");
        attach("child", parent);
        ASSERT_NE(nullptr, addSpatialComponent(*entities, parent));
        ASSERT_TRUE(parent->construct());
        attach("doomed")->markForDeletion();
        // Left out of the pool on purpose, so the world is freed with a record still in use.
        world->allocateRenderableObject();
        ASSERT_EQ(1, scripts.liveObjects);
        if (shutDownFirst) {
            world->shutdown();
            world->shutdown();
        }
        World::free(world);
        // Keeps the fixture's destructor from freeing the same world again.
        world = nullptr;
        // Every entity, the root's slot included, and the script twin are back; the dispatchers,
        // viewports, layers and pools are left to the leak checker.
        EXPECT_EQ(freeBefore, entities->getFreeCount());
        EXPECT_EQ(0, scripts.liveObjects);
    }
}

}  // namespace
}  // namespace vell
