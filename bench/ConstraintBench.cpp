// Constraints, the character and the vehicle's wheels against raw library baselines:
// - a chain of 100 hinged bodies with motors, 600 steps: the engine's step (hinge tickers reading
//   their motor properties every step) against the library with the same constraints and motors
//   set once;
// - the character's updateAction on a stairs-and-platform scene against the library's
//   btKinematicCharacterController on the same scene (manual timing of the action alone, standard
//   output discarded), with allocations per step after a warm-up;
// - updateWheels of a 4-wheel vehicle, allocations per fixed step.

#include "PhysicsBenchShell.h"

#include "core/CoreContext.h"
#include "core/Hash.h"
#include "core/NamePath.h"
#include "physics/bullet/BulletCharacterController.h"
#include "physics/bullet/BulletCollisionComponent.h"
#include "physics/bullet/BulletHingeConstraintComponent.h"
#include "physics/bullet/BulletPhysicsComponent.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "physics/bullet/VehicleComponent.h"
#include "physics/bullet/VehicleWheelComponent.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityDestroyList.h"
#include "scene/EntityWorld.h"
#include "scene/SpatialComponent.h"
#include "scene/UpdateDispatcher.h"
#include "scene/VellContext.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vell;

constexpr int kChainLength = 100;
// Used as a fixed iteration count, so that an engine benchmark and its raw counterpart simulate
// the same stretch of motion: 600 steps of 0.016 s, or 9.6 s.
constexpr int kSteps = 600;
// Steps left out of the allocation counts while containers grow to their working size; 500 of the
// 600 remain.
constexpr int kWarmUpSteps = 100;
// In seconds. It has to agree with the 16 milliseconds passed to the engine's step, or the two
// sides would simulate different motion.
constexpr float kDt = 0.016f;
constexpr float kMotorVelocity = 1.5f;
constexpr float kMotorImpulse = 2.0f;

// The engine's side with the hinge and wheel types.
struct Engine : PhysicsBenchEngine {
    // The callback adds the two component types to the base's own; their type ids have to be known
    // to the manager before the benchmarks add such components to entities.
    Engine()
        : PhysicsBenchEngine([](ComponentManager& types) {
              BulletHingeConstraintComponent::registerType(types);
              VehicleWheelComponent::registerType(types);
          }) {}
};

// Body i of the chain sits at (2i, 0, 10); the hinge of body i > 0 joins it to body i − 1 about y,
// halfway between them. Body 0 hangs from the world.
Vector3 linkAt(int i) { return {2.0f * static_cast<float>(i), 0.0f, 10.0f}; }

void BM_HingeChainEngine(benchmark::State& state) {
    Engine engine;
    for (int i = 0; i < kChainLength; ++i) {
        // The name matters: the next link's hinge finds this body by the path "/link" plus its
        // number.
        Entity* e = engine.entity(("link" + std::to_string(i)).c_str(), linkAt(i));
        Component* body = engine.add(e, PhysicsComponent::typeId());
        PropertyContainer& p = body->getMutableProperties();
        p.mutableValue(CollisionComponent::SizeProperty).vector3 = {0.5f, 0.5f, 0.5f};
        p.mutableValue(CollisionComponent::IsMovingProperty).boolValue = true;
        // Keeps every link awake for the whole run, as DISABLE_DEACTIVATION does on the raw side.
        // A sleeping chain would make the later steps cheaper and spoil the comparison.
        p.mutableValue(PhysicsComponent::DisableDeactivationProperty).boolValue = true;
        Component* hinge = engine.add(e, HingeConstraintComponent::typeId());
        PropertyContainer& h = hinge->getMutableProperties();
        // Link 5 names "/link4", which was created one pass earlier. Link 0 leaves the path unset
        // and is thereby hinged to the world.
        if (i > 0) h.mutableValue(HingeConstraintComponent::BodyBProperty).entityPath().parse(("/link" + std::to_string(i - 1)).c_str());
        // The two pivots are the same point in space: link 5 at x = 10 puts its pivot at 9, and
        // link 4 at x = 8 puts its own there too. The chain therefore starts without any error for
        // the solver to correct.
        h.mutableValue(HingeConstraintComponent::PivotInAProperty).vector3 = {-1.0f, 0.0f, 0.0f};
        h.mutableValue(HingeConstraintComponent::PivotInBProperty).vector3 = {1.0f, 0.0f, 0.0f};
        h.mutableValue(HingeConstraintComponent::AxisInAProperty).vector3 = {0.0f, 1.0f, 0.0f};
        h.mutableValue(HingeConstraintComponent::AxisInBProperty).vector3 = {0.0f, 1.0f, 0.0f};
        h.mutableValue(HingeConstraintComponent::MotorEnabledProperty).boolValue = true;
        h.mutableValue(HingeConstraintComponent::MotorTargetVelocityProperty).floatValue = kMotorVelocity;
        h.mutableValue(HingeConstraintComponent::MotorMaxImpulseProperty).floatValue = kMotorImpulse;
    }
    // Constructed once, after every link has its properties and the entities named by the hinges
    // exist.
    engine.root->construct();
    StepAllocations allocations(kWarmUpSteps);
    for (auto _ : state) {
        allocations.begin();
        // Both runs of pending updates lie inside the iteration, so the measured time is that of a
        // whole engine step and not of the simulation alone.
        engine.physics->runPendingUpdates();
        engine.physics->step(16);
        engine.physics->runPendingUpdates();
        allocations.end();
    }
    // The raw benchmark adds one constraint per link and reports the same counter; differing
    // numbers would mean that the two are not solving the same chain.
    state.counters["constraints"] = engine.physics->getDynamicsWorld().getNumConstraints();
    state.counters["allocsPerStep"] = allocations.perStep();
}
BENCHMARK(BM_HingeChainEngine)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

// The library's parts with the engine's settings.
struct RawWorld {
    RawWorld() : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration) {
        world.setGravity(btVector3(0, 0, -9.81f));
    }
    // The world keeps plain pointers, and the vectors that own the constraints and bodies are
    // destroyed before it, so everything is detached here first. Constraints go before bodies
    // because removing one also updates the bodies it joins. The index runs downwards since each
    // removal shrinks the list.
    ~RawWorld() {
        for (int i = world.getNumConstraints() - 1; i >= 0; --i) world.removeConstraint(world.getConstraint(i));
        for (auto& object : objects) world.removeCollisionObject(object.get());
    }
    // Adds a box body and returns a pointer that stays valid as long as this RawWorld; the vectors
    // keep ownership of shape, motion state and body. half holds half extents. A mass of 0 leaves
    // the inertia at zero, which makes the body static, and such a body keeps its normal
    // activation state.
    btRigidBody* addBody(const btVector3& at, const btVector3& half, float mass) {
        shapes.push_back(std::make_unique<btBoxShape>(half));
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f) shapes.back()->calculateLocalInertia(mass, inertia);
        states.push_back(std::make_unique<StoringMotionState>(btTransform(btQuaternion::getIdentity(), at)));
        auto body = std::make_unique<btRigidBody>(mass, states.back().get(), shapes.back().get(), inertia);
        body->setDamping(0.05f, 0.05f);
        body->setFriction(2.0f);
        if (mass > 0.0f) body->setActivationState(DISABLE_DEACTIVATION);
        // Group -1 has every bit set and the mask is 1. The filter test must pass both ways, which
        // it does against anything whose group contains bit 1 and whose mask is not zero, these
        // bodies among themselves included.
        world.addRigidBody(body.get(), -1, 1);
        // Taken before the move, which leaves body empty.
        btRigidBody* raw = body.get();
        objects.push_back(std::move(body));
        return raw;
    }

    // The order of these members matters: the dispatcher is built from the configuration, and the
    // world from the four parts above it. Destruction runs in reverse, so the constraints go
    // before the bodies they refer to, and the bodies before their motion states and shapes.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<StoringMotionState>> states;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    std::vector<std::unique_ptr<btTypedConstraint>> constraints;
};

void BM_HingeChainRaw(benchmark::State& state) {
    RawWorld raw;
    std::vector<btRigidBody*> links;
    for (int i = 0; i < kChainLength; ++i) {
        const Vector3 at = linkAt(i);
        links.push_back(raw.addBody(btVector3(at.x, at.y, at.z), btVector3(0.5f, 0.5f, 0.5f), 1.0f));
        const btVector3 axis(0, 1, 0);
        // Link 0 uses the constructor for a single body, which pins its pivot to the place in the
        // world where it is now. The others join link i to link i - 1 with the pivots and the y
        // axis used on the engine's side.
        std::unique_ptr<btHingeConstraint> hinge =
            i == 0 ? std::make_unique<btHingeConstraint>(*links[0], btVector3(-1, 0, 0), axis, true)
                   : std::make_unique<btHingeConstraint>(*links[i], *links[i - 1], btVector3(-1, 0, 0),
                                                         btVector3(1, 0, 0), axis, axis, true);
        // The lower limit of one degree, about 0.0175 rad, lies above the upper limit of 0. The
        // library takes low > high as no limit at all, so the motor can turn the hinge freely.
        hinge->setLimit(1.0f * 3.1415927f / 180.0f, 0.0f, 0.9f, 0.3f, 1.0f);
        hinge->enableAngularMotor(true, kMotorVelocity, kMotorImpulse);
        // false keeps collisions between the two joined bodies enabled.
        raw.world.addConstraint(hinge.get(), false);
        raw.constraints.push_back(std::move(hinge));
    }
    // With zero substeps allowed, the library advances by exactly the time it is given, so one
    // iteration is one simulation step, with no remainder carried over to the next.
    for (auto _ : state) raw.world.stepSimulation(kDt, 0, kDt);
    state.counters["constraints"] = raw.world.getNumConstraints();
}
BENCHMARK(BM_HingeChainRaw)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

// Discards standard output (the controller's diagnostic lines) while it lives.
class DiscardStdout {
public:
    // Works on the file descriptor, so that output printed inside the library is caught too. The
    // flush comes first: text still buffered from before would otherwise end up in /dev/null.
    DiscardStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    // Flushes while descriptor 1 still points at /dev/null, so that lines left in the buffer are
    // dropped and do not appear once the real output is back.
    ~DiscardStdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    // A duplicate of the original standard output, owned by this object and closed after it has
    // been restored.
    int saved_;
};

// Stairs of ten steps, each 0.2 above the one before and 1 deep, up along +x (step i's top at
// 0.2 (i + 1)), then a platform body gliding along +y that is under the walking line when the
// character comes off the top step. Both characters climb 0.2: the engine's sphere of radius 0.5
// slides over the edge, the library's steps up by its step height of 0.25. Everything is seen by
// the characters' sweeps (their group 1 is in every body's mask).
template <class AddStatic, class AddPlatform>
void buildStairs(AddStatic addStatic, AddPlatform addPlatform) {
    // The ground's centre is half a unit down and its half height is 0.5, so its top lies at z =
    // 0.
    addStatic(btVector3(0, 0, -0.5f), btVector3(30, 30, 0.5f));
    // Centre height and half height are equal, so each step is a solid block standing on the
    // ground. For i = 4 both are 0.5: the block spans x from 6.5 to 7.5 and its top is at 1.0.
    for (int i = 0; i < 10; ++i)
        addStatic(btVector3(3.0f + static_cast<float>(i), 0, 0.1f + 0.1f * static_cast<float>(i)),
                  btVector3(0.5f, 3, 0.1f + 0.1f * static_cast<float>(i)));
    // The top is at 2.2, one more rise of 0.2 after the last step's 2.0. The platform starts with
    // its near edge at y = -2 and, at 0.5 a second, needs a little over 4 s to reach the line y =
    // 0. A character walking at 2 a second is at its edge, x = 13, after 6.5 s at the earliest.
    addPlatform(btVector3(15, -4.0f, 2.0f), btVector3(2, 2, 0.2f));
}

void BM_CharacterUpdateAction(benchmark::State& state) {
    Engine engine;
    auto addStatic = [&](const btVector3& at, const btVector3& half) {
        Entity* e = engine.entity("static", Vector3{at.x(), at.y(), at.z()});
        Component* c = engine.add(e, CollisionComponent::typeId());
        PropertyContainer& p = c->getMutableProperties();
        p.mutableValue(CollisionComponent::SizeProperty).vector3 = {half.x(), half.y(), half.z()};
        // Replaces the mask by a single group, the counterpart of mask 1 in RawWorld::addBody.
        p.mutableValue(CollisionComponent::FilterMaskProperty).hashIdList().assign(1, HashId("b1"));
    };
    // Filled in by addPlatform, which captures it by reference, so it is null until buildStairs
    // has run.
    BulletPhysicsComponent* platform = nullptr;
    auto addPlatform = [&](const btVector3& at, const btVector3& half) {
        Entity* e = engine.entity("platform", Vector3{at.x(), at.y(), at.z()});
        platform = static_cast<BulletPhysicsComponent*>(engine.add(e, PhysicsComponent::typeId()));
        PropertyContainer& p = platform->getMutableProperties();
        p.mutableValue(CollisionComponent::SizeProperty).vector3 = {half.x(), half.y(), half.z()};
        p.mutableValue(CollisionComponent::IsMovingProperty).boolValue = true;
        p.mutableValue(PhysicsComponent::MassProperty).floatValue = 10.0f;
        p.mutableValue(PhysicsComponent::DisableDeactivationProperty).boolValue = true;
        // Without movement along z the platform keeps its height although nothing supports it, and
        // with no rotation it stays level under the character's weight.
        p.mutableValue(PhysicsComponent::LinearFactorProperty).vector3 = {1, 1, 0};
        p.mutableValue(PhysicsComponent::AngularFactorProperty).vector3 = {0, 0, 0};
        p.mutableValue(CollisionComponent::FilterMaskProperty).hashIdList().assign(1, HashId("b1"));
    };
    buildStairs(addStatic, addPlatform);
    engine.root->construct();
    platform->setLinearVelocity(Vector3{0, 0.5f, 0});
    // Starts half a unit clear of the ground, so the run begins with a short fall. The first
    // step's face is at x = 2.5, two units ahead of the sphere's front.
    BulletCharacterController controller(*engine.physics, Vector3{0, 0, 1.0f}, 0.5f);
    controller.setGravity(Vector3{0, 0, -9.81f});
    // A velocity in units per second here; the library's controller takes a displacement per step
    // instead.
    controller.setWalkDirection(Vector3{2.0f, 0, 0});
    // The benchmark runs the action itself.
    engine.physics->getDynamicsWorld().removeAction(&controller);
    DiscardStdout discard;
    StepAllocations allocations(kWarmUpSteps);
    for (auto _ : state) {
        // Moves the platform on before the character acts. It is outside the clock readings, so
        // its cost does not enter the reported time.
        engine.physics->step(16);
        // The allocation counter is read outside the two clock readings, which keeps its own cost
        // out of the action's time.
        allocations.begin();
        const auto start = std::chrono::steady_clock::now();
        controller.updateAction(&engine.physics->getDynamicsWorld(), kDt);
        const auto end = std::chrono::steady_clock::now();
        allocations.end();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    // Undoes the removal above, so that the controller is destroyed while registered with the
    // world, as it was after its construction.
    engine.physics->getDynamicsWorld().addAction(&controller);
    // How far the character came. Compared with the raw benchmark's "x", it tells whether both
    // covered the same course and so did similar work.
    state.counters["x"] = controller.getPosition().x;
    state.counters["allocsPerStep"] = allocations.perStep();
}
BENCHMARK(BM_CharacterUpdateAction)->Iterations(kSteps)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RawKinematicCharacter(benchmark::State& state) {
    RawWorld raw;
    btGhostPairCallback ghostPairs;
    // A pair caching ghost object learns of its overlaps only through this callback. Without it
    // the ghost's list would stay empty, and the controller's sweeps and penetration recovery
    // would find no bodies.
    raw.broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
    auto addStatic = [&](const btVector3& at, const btVector3& half) {
        btRigidBody* body = raw.addBody(at, half, 0.0f);
        (void)body;
    };
    btRigidBody* platform = nullptr;
    auto addPlatform = [&](const btVector3& at, const btVector3& half) {
        platform = raw.addBody(at, half, 10.0f);
        platform->setLinearFactor(btVector3(1, 1, 0));
        platform->setAngularFactor(btVector3(0, 0, 0));
    };
    buildStairs(addStatic, addPlatform);
    platform->setLinearVelocity(btVector3(0, 0.5f, 0));
    btSphereShape sphere(0.5f);
    btPairCachingGhostObject ghost;
    ghost.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, 0, 1.0f)));
    ghost.setCollisionShape(&sphere);
    ghost.setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
    // Group 1 like the engine's character, so the bodies (mask 1) are seen by its sweeps.
    raw.world.addCollisionObject(&ghost, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    // The step height of 0.25 exceeds the stairs' rise of 0.2, and z is up. The controller is not
    // added to the world as an action, so it runs only where the loop calls it.
    btKinematicCharacterController character(&ghost, &sphere, 0.25f, btVector3(0, 0, 1));
    character.setGravity(btVector3(0, 0, -9.81f));
    // The library adds this vector once per step, so the speed is multiplied by the step time: 2.0
    // * 0.016 = 0.032 a step, equal to the engine's 2 units per second.
    character.setWalkDirection(btVector3(2.0f * kDt, 0, 0));
    int step = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        raw.world.stepSimulation(kDt, 0, kDt);
        const uint64_t before = test::allocationCount();
        const auto start = std::chrono::steady_clock::now();
        character.updateAction(&raw.world, kDt);
        const auto end = std::chrono::steady_clock::now();
        // Counting begins with step 101. The count is read after the second clock reading and so
        // is not timed.
        if (++step > kWarmUpSteps) allocations += test::allocationCount() - before;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["x"] = ghost.getWorldTransform().getOrigin().x();
    // Divides by the steps that were counted, 500 of 600. The test avoids a zero or negative
    // divisor should the run be no longer than the warm-up.
    state.counters["allocsPerStep"] = step > kWarmUpSteps ? static_cast<double>(allocations) / (step - kWarmUpSteps) : 0.0;
    // The ghost is a local and not in raw.objects, so the destructor of RawWorld would not detach
    // it; it has to leave the world before it goes out of scope.
    raw.world.removeCollisionObject(&ghost);
    // The callback goes before the world's remaining objects are removed.
    raw.broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(nullptr);
}
BENCHMARK(BM_RawKinematicCharacter)->Iterations(kSteps)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Four wheels placed at fixed transforms; the simulation does nothing.
class BenchVehicle : public VehicleComponent {
public:
    BenchVehicle(Entity* entity, uint32_t id, const char* name) : VehicleComponent(entity, id, name) {}
    void onRegister() override { setRegistered(); }
    void onUnregister() override { unregisterTicks(); }
    void reset() override {}
    void setSteeringValue(float, uint32_t) override {}
    void setBrake(float, uint32_t) override {}
    const PacejkaParams& getPacejkaParams() const override { return pacejka_; }
    void setPacejkaParams(const PacejkaParams& p) override { pacejka_ = p; }
    const VehicleParams& getParams() const override { return params_; }
    void setParams(const VehicleParams& p) override { params_ = p; }
    const VehicleControlParams& getControlParams() const override { return control_; }
    void setControlParams(const VehicleControlParams& p) override { control_ = p; }
    void getInfo(VehicleInfo&) const override {}
    void getWheelInfo(uint32_t, WheelInfo&) const override {}
    void updateVehicle(const TickEvent&) override { ++updates; }
    // x is the wheel's index and y is the number of updateVehicle calls modulo 7: wheel 2 after 9
    // calls is at (2, 2, 0). The values stay small however long the run, and computing them
    // allocates nothing.
    void getWheelTransform(Vector3& position, Quaternion& rotation, uint32_t wheel) const override {
        position = Vector3{static_cast<float>(wheel), static_cast<float>(updates % 7), 0.0f};
        rotation = kQuaternionIdentity;
    }
    uint64_t updates = 0;
    // Matches the signature the component manager expects of a factory and returns a new object
    // that the caller has to take over.
    static Component* create(Entity* e, uint32_t id, const char* name) { return new BenchVehicle(e, id, name); }

private:
    PacejkaParams pacejka_;
    VehicleParams params_;
    VehicleControlParams control_;
};

void BM_VehicleUpdateWheels(benchmark::State& state) {
    Engine engine;
    ComponentManager& types = *engine.context->getComponentManager();
    // Registers the stub under the id of VehicleComponent, so that adding that type to an entity
    // creates a BenchVehicle; the static_cast below depends on it. Factory and properties belong
    // between beginType and endType, and the properties are the real component's, which makes
    // WheelsProperty available.
    types.beginType("VehicleComponent", static_cast<int32_t>(VehicleComponent::typeId()), 0);
    types.setFactory(&BenchVehicle::create);
    VehicleComponent::declareProperties(*types.getCurrentTypeProperties());
    types.endType(static_cast<int32_t>(VehicleComponent::typeId()));
    Entity* car = engine.entity("car", Vector3{});
    auto* vehicle = static_cast<BenchVehicle*>(engine.add(car, VehicleComponent::typeId()));
    engine.entity("chassis", Vector3{}, car);
    for (int i = 0; i < 4; ++i) {
        Entity* wheel = engine.entity(("wheel" + std::to_string(i)).c_str(), Vector3{}, car);
        Component* w = engine.add(wheel, VehicleWheelComponent::typeId());
        // Wheels 0 and 2 are left, 1 and 3 right.
        w->getMutableProperties().mutableValue(VehicleWheelComponent::IsLeftWheelProperty).boolValue = i % 2 == 0;
        // One entry per wheel, all with the same id; the vehicle's list has to be filled before
        // car is constructed.
        vehicle->getMutableProperties().mutableValue(VehicleComponent::WheelsProperty).hashIdList().emplace_back("w");
    }
    car->construct();
    // The same step in milliseconds and in seconds. The event is passed straight to updateWheels,
    // and no physics step runs in this benchmark.
    const TickEvent event{TickFixedTick, 16, 0.016f, 0.0f};
    StepAllocations allocations(kWarmUpSteps);
    for (auto _ : state) {
        // Unlike in the character benchmarks there is no manual timing here, so the reported time
        // includes the two calls that count allocations.
        allocations.begin();
        vehicle->updateWheels(event);
        allocations.end();
    }
    state.counters["allocsPerStep"] = allocations.perStep();
}
BENCHMARK(BM_VehicleUpdateWheels)->Iterations(kSteps)->Unit(benchmark::kNanosecond);

}  // namespace
