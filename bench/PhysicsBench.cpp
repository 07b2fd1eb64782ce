// The Bullet world's step with collision events and entity write-back against a raw library step
// with a motion state that only stores the transform (500 resting boxes, 50 sensors with
// observers, 200 falling bodies, 600 steps); 32 queued nearest rays a step on a 10k-triangle BVH
// against the library's closest-hit callback; and the static collision context's vertical
// nearest-hit query on a 128 × 128 grid against a brute-force loop and the library's BVH raycast.
// Allocations are counted per step or per batch after a warm-up. The box scene "falling" steps in
// the engine's world and in a library world with the library's defaults, step for step.

#include "PhysicsBenchShell.h"

#include "assets/formats/MeshData.h"
#include "core/CoreContext.h"
#include "core/Hash.h"
#include "core/math/Geometry.h"
#include "core/math/Matrix44.h"
#include "physics/PhysicsRayTestRequest.h"
#include "physics/StaticColliderMesh.h"
#include "physics/StaticOctreeCollisionContextImpl.h"
#include "physics/bullet/BulletCollisionComponent.h"
#include "physics/bullet/BulletCollisionShapeManager.h"
#include "physics/bullet/BulletPhysicsComponent.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityDestroyList.h"
#include "scene/EntityWorld.h"
#include "scene/SpatialComponent.h"
#include "scene/UpdateDispatcher.h"
#include "scene/VellContext.h"

#include <benchmark/benchmark.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace vell;

constexpr int kResting = 500;
constexpr int kSensors = 50;
constexpr int kFalling = 200;
// Both step benchmarks are fixed to this count, so they simulate the same 600 × 0.016 = 9.6 s and
// go through the same phases of the scene.
constexpr int kSteps = 600;
// Leaves 500 of the 600 steps for the allocation figure; the first ones, where containers may
// still grow, are kept out of it.
constexpr int kWarmUpSteps = 100;
// The raw world takes seconds and the engine takes 16 whole milliseconds; the two must be changed
// together.
constexpr float kDt = 0.016f;

// A "mesh-data" component holding a mesh the benchmark owns.
class BenchMeshData : public Component {
public:
    BenchMeshData(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {}
    // The id is the hash of the type's name. Registration, creation and lookup all go through this
    // function, so they can't drift apart.
    static uint32_t typeId() { return hashName("mesh-data"); }
    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "mesh-data"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    void onRegister() override { setRegistered(); }
    void onUnregister() override { unregisterTicks(); }
    static Component* create(Entity* e, uint32_t id, const char* name) { return new BenchMeshData(e, id, name); }
    // The cast is unchecked: it must only be given components of this type. It is handed to the
    // shape manager as its way from a component to a mesh.
    static const MeshData* meshOf(const Component& c) { return static_cast<const BenchMeshData&>(c).mesh; }
    // Not owned, and null until the benchmark sets it, which it does before the entity is
    // constructed.
    const MeshData* mesh = nullptr;
};

// Adds every kind of collision callback into one total, so a run can show that events were really
// delivered. The callbacks do next to nothing, which leaves the cost of delivery in the measured
// time.
struct CountingObserver : CollisionObserver {
    void onEnterCollision(Entity*, Entity*) override { ++events; }
    void onCollision(Entity*, Entity*) override { ++events; }
    void onLeaveCollision(Entity*, Entity*) override { ++events; }
    void onContact(Entity*, Entity*, const Vector3&, const Vector3&, const Vector3&, float) override { ++events; }
    uint64_t events = 0;
};

// The engine's side with a "mesh-data" type of the benchmark's own.
struct Engine : PhysicsBenchEngine {
    Engine()
        : PhysicsBenchEngine([](ComponentManager& types) {
              // The type is registered from the callback given to the base constructor; the body
              // that follows then tells the shape manager how to read its mesh.
              types.beginType("MeshDataComponent", static_cast<int32_t>(BenchMeshData::typeId()), 0);
              types.setFactory(&BenchMeshData::create);
              types.endType(static_cast<int32_t>(BenchMeshData::typeId()));
          }) {
        physics->getShapeManager().setMeshAccessor(&BenchMeshData::meshOf);
    }
    // An entity with a spatial at position under the root, carrying a new component of the type.
    template <typename T>
    T* add(const char* name, const Vector3& position, uint32_t type) {
        // T must be the class that the factory registered for this type creates, since the cast
        // isn't checked.
        return static_cast<T*>(PhysicsBenchEngine::add(entity(name, position), type));
    }
};

void setMask(Component* c, uint32_t index, const char* bits) {
    // Replaces the whole list with a single name, whatever it held before.
    c->getMutableProperties().mutableValue(index).hashIdList().assign(1, HashId(bits));
}

// Positions of the scene: resting boxes in a 25 × 20 grid on the ground (z = 0.5), sensors over
// every tenth of them, falling bodies above a free area.
Vector3 restingAt(int i) { return {2.0f * static_cast<float>(i % 25), 2.0f * static_cast<float>(i / 25), 0.5f}; }
// Sensor i sits above box 10·i, so 50 sensors span the 500 boxes. Sensor 3 belongs to box 30 at
// (10, 2, 0.5) and starts at z = 1.1; with a half size of 0.6 it reaches down to 0.5 and overlaps
// the box, whose top is at 1.0.
Vector3 sensorAt(int i) { return restingAt(10 * i) + Vector3{0.0f, 0.0f, 0.6f}; }
Vector3 fallingAt(int i) {
    // Rows of 20, 2 m apart, beyond the resting grid that ends at x = 48. Heights repeat every 7
    // bodies, so they don't all come down at once: body 27 starts at (74, 2, 11).
    return {60.0f + 2.0f * static_cast<float>(i % 20), 2.0f * static_cast<float>(i / 20), 5.0f + static_cast<float>(i % 7)};
}

void BM_PhysicsWorldStep(benchmark::State& state) {
    Engine engine;
    auto* ground = engine.add<BulletPhysicsComponent>("ground", {50, 20, -5}, PhysicsComponent::typeId());
    // Sizes are half extents, the same numbers the raw scene passes to its box shapes.
    ground->getMutableProperties().mutableValue(CollisionComponent::SizeProperty).vector3 = {100, 100, 5};
    std::vector<Entity*> all{ground->getEntity()};
    for (int i = 0; i < kResting + kFalling; ++i) {
        // The first 500 indices are resting boxes and the rest falling ones, whose own numbering
        // starts at 0 again.
        auto* p = engine.add<BulletPhysicsComponent>("body", i < kResting ? restingAt(i) : fallingAt(i - kResting),
                                                     PhysicsComponent::typeId());
        p->getMutableProperties().mutableValue(CollisionComponent::SizeProperty).vector3 = {0.5f, 0.5f, 0.5f};
        p->getMutableProperties().mutableValue(CollisionComponent::IsMovingProperty).boolValue = true;
        setMask(p, CollisionComponent::FilterMaskProperty, "b1");
        all.push_back(p->getEntity());
    }
    CountingObserver observer;
    std::vector<BulletCollisionComponent*> sensors;
    for (int i = 0; i < kSensors; ++i) {
        auto* c = engine.add<BulletCollisionComponent>("sensor", sensorAt(i), CollisionComponent::typeId());
        c->getMutableProperties().mutableValue(CollisionComponent::SizeProperty).vector3 = {0.6f, 0.6f, 0.6f};
        c->getMutableProperties().mutableValue(CollisionComponent::IsMovingProperty).boolValue = true;
        setMask(c, CollisionComponent::FilterGroupProperty, "b1");
        setMask(c, CollisionComponent::FilterMaskProperty, "b1");
        sensors.push_back(c);
        all.push_back(c->getEntity());
    }
    // Entities are constructed once all properties are in place, and the observers are added after
    // that.
    for (Entity* e : all) e->construct();
    for (BulletCollisionComponent* c : sensors) c->addObserver(&observer);
    StepAllocations allocations(kWarmUpSteps);
    for (auto _ : state) {
        allocations.begin();
        // Pending updates belong to the engine's cost of a step, so they are inside both the timed
        // loop and the allocation count.
        engine.physics->runPendingUpdates();
        engine.physics->step(16);
        allocations.end();
    }
    // A total over all steps, warm-up included, unlike the allocation figure beside it.
    state.counters["events"] = static_cast<double>(observer.events);
    state.counters["allocsPerStep"] = allocations.perStep();
}
BENCHMARK(BM_PhysicsWorldStep)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

// The same scene built straight on the library, with a motion state that only stores.
void BM_RawBulletStep(benchmark::State& state) {
    // The world keeps pointers to the four objects declared before it. Locals are destroyed in
    // reverse order, so the world goes first and they outlive it.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, 0, -9.81f));
    // The order of these three matters: objects are destroyed first, then the motion states and
    // shapes that the bodies point to.
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<StoringMotionState>> states;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    auto addBody = [&](const Vector3& p, const btVector3& half, float mass, int mask) {
        shapes.push_back(std::make_unique<btBoxShape>(half));
        btVector3 inertia(0, 0, 0);
        // A mass of 0 makes a static body in Bullet, which keeps zero inertia; the others need an
        // inertia that fits their shape to be able to rotate.
        if (mass > 0.0f) shapes.back()->calculateLocalInertia(mass, inertia);
        states.push_back(std::make_unique<StoringMotionState>(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z))));
        auto body = std::make_unique<btRigidBody>(mass, states.back().get(), shapes.back().get(), inertia);
        body->setDamping(0.05f, 0.05f);
        body->setFriction(2.0f);
        world.addRigidBody(body.get(), -1, static_cast<int16_t>(mask));
        objects.push_back(std::move(body));
    };
    addBody({50, 20, -5}, btVector3(100, 100, 5), 0.0f, 0);
    for (int i = 0; i < kResting + kFalling; ++i)
        addBody(i < kResting ? restingAt(i) : fallingAt(i - kResting), btVector3(0.5f, 0.5f, 0.5f), 1.0f, 1);
    for (int i = 0; i < kSensors; ++i) {
        shapes.push_back(std::make_unique<btBoxShape>(btVector3(0.6f, 0.6f, 0.6f)));
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(shapes.back().get());
        // Kinematic without contact response: the library finds the overlaps but the solver
        // doesn't push anything, which is what a sensor is for.
        object->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        const Vector3 p = sensorAt(i);
        // A plain collision object has no motion state, so its place is set directly, before it is
        // added to the world.
        object->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
        world.addCollisionObject(object.get(), 1, 1);
        objects.push_back(std::move(object));
    }
    StepAllocations allocations(kWarmUpSteps);
    for (auto _ : state) {
        allocations.begin();
        // With 0 substeps Bullet makes exactly one step of the given length. With its usual fixed
        // step of 1/60 s, a call of 0.016 s would be too short to simulate anything at first, and
        // the work would vary between calls.
        world.stepSimulation(kDt, 0, kDt);
        allocations.end();
    }
    state.counters["allocsPerStep"] = allocations.perStep();
    // The objects are destroyed before the world, so they have to be taken out of it first, or it
    // would be left with dangling pointers.
    for (auto& object : objects) world.removeCollisionObject(object.get());
}
BENCHMARK(BM_RawBulletStep)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

// The box scene "falling": a 10 × 10 × 10 grid of unit boxes (mass 6, friction 0.8) 1.6 m apart
// dropping onto a static floor, stepped 16 ms at a time for 6 s (they land, pile up and fall
// asleep), in the engine's world and, in the same run step for step, in a library world with the
// library's defaults and a motion state that only stores. Counters: engine_us and raw_us per step
// (thread CPU time), x_raw their ratio, and the bodies awake after the last step on each side.
constexpr int kFallingGrid = 10;
// Unit boxes at this distance have gaps of 0.6 m, so none touch at the start.
constexpr float kFallingSpacing = 1.6f;
#ifdef NDEBUG
// 375 steps of 16 ms are the 6 s of the scene.
constexpr int kFallingSteps = 375;
#else
constexpr int kFallingSteps = 20;  // the smoke run in the checked build
#endif

// x runs fastest, then y, then z. The grid is centred on the origin and raised by 2: with half =
// 7.2, box 123 has grid place (3, 2, 1) and starts at (−2.4, −4.0, −3.6). The lowest layer is
// centred at z = −5.2, above the floor's top at −8.5.
Vector3 fallingBoxAt(int i) {
    const float half = (kFallingGrid - 1) * kFallingSpacing * 0.5f;
    return {static_cast<float>(i % kFallingGrid) * kFallingSpacing - half,
            static_cast<float>(i / kFallingGrid % kFallingGrid) * kFallingSpacing - half,
            static_cast<float>(i / (kFallingGrid * kFallingGrid)) * kFallingSpacing - half + 2.0f};
}

double threadMicroseconds() {
    // Counts the time the calling thread spends on the processor, so waiting for a busy machine
    // isn't charged to either side. Work done on other threads would not show up either.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

int awakeBodies(btDiscreteDynamicsWorld& world) {
    int awake = 0;
    for (int i = 0; i < world.getNumCollisionObjects(); ++i) {
        const btCollisionObject* object = world.getCollisionObjectArray()[i];
        // Static objects are left out, so the floor doesn't count. A body that has fallen asleep
        // isn't active.
        if (!object->isStaticObject() && object->isActive()) ++awake;
    }
    return awake;
}

void BM_FallingBoxesStep(benchmark::State& state) {
    constexpr int kBoxes = kFallingGrid * kFallingGrid * kFallingGrid;
    Engine engine;
    auto* floor = engine.add<BulletCollisionComponent>("floor", {0, 0, -9}, CollisionComponent::typeId());
    floor->getMutableProperties().mutableValue(CollisionComponent::SizeProperty).vector3 = {20, 20, 0.5f};
    // Holds the floor and all boxes, because response and filters are set alike on each of them
    // below.
    std::vector<Component*> collides{floor};
    for (int i = 0; i < kBoxes; ++i) {
        auto* p = engine.add<BulletPhysicsComponent>("box", fallingBoxAt(i), PhysicsComponent::typeId());
        PropertyContainer& properties = p->getMutableProperties();
        properties.mutableValue(CollisionComponent::SizeProperty).vector3 = {0.5f, 0.5f, 0.5f};
        properties.mutableValue(CollisionComponent::IsMovingProperty).boolValue = true;
        properties.mutableValue(PhysicsComponent::MassProperty).floatValue = 6.0f;
        properties.mutableValue(PhysicsComponent::FrictionProperty).floatValue = 0.8f;
        collides.push_back(p);
    }
    for (Component* c : collides) {
        c->getMutableProperties().mutableValue(CollisionComponent::CollisionResponseProperty).boolValue = true;
        setMask(c, CollisionComponent::FilterGroupProperty, "b1");
        setMask(c, CollisionComponent::FilterMaskProperty, "b1");
        // The last thing done to each entity, after its size, mass, friction and filters are set.
        c->getEntity()->construct();
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld raw(&dispatcher, &broadphase, &solver, &configuration);
    raw.setGravity(btVector3(0, 0, -9.81f));
    btBoxShape floorShape(btVector3(20, 20, 0.5f));
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    btVector3 inertia;
    // One shape and one inertia serve all 1,000 raw boxes, as they are identical: for a unit cube
    // of mass 6 it is 6 / 12 × (1 + 1) = 1 about each axis.
    boxShape.calculateLocalInertia(6.0f, inertia);
    btRigidBody rawFloor(0.0f, nullptr, &floorShape);
    // The floor has no motion state to read a position from, so the transform is set by hand
    // before the body is added.
    rawFloor.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, 0, -9)));
    raw.addRigidBody(&rawFloor);
    std::vector<std::unique_ptr<StoringMotionState>> states;
    // Declared after the states, so that the bodies are destroyed before the motion states they
    // point to.
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < kBoxes; ++i) {
        const Vector3 p = fallingBoxAt(i);
        states.push_back(std::make_unique<StoringMotionState>(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z))));
        bodies.push_back(std::make_unique<btRigidBody>(6.0f, states.back().get(), &boxShape, inertia));
        bodies.back()->setDamping(0.05f, 0.05f);
        bodies.back()->setFriction(0.8f);
        raw.addRigidBody(bodies.back().get());
    }

    double engineMicroseconds = 0.0, rawMicroseconds = 0.0;
    for (auto _ : state) {
        for (int step = 0; step < kFallingSteps; ++step) {
            // The two worlds take turns within each step, so they are compared in the same phase
            // of the fall and a change in the machine's speed hits both.
            double start = threadMicroseconds();
            engine.physics->runPendingUpdates();
            engine.physics->step(16);
            engineMicroseconds += threadMicroseconds() - start;
            start = threadMicroseconds();
            raw.stepSimulation(0.016f, 0, 0.016f);
            rawMicroseconds += threadMicroseconds() - start;
        }
    }
    // Everything is divided by the steps actually run, so the figures are per step in both the
    // long and the short setting.
    const double steps = static_cast<double>(state.iterations()) * kFallingSteps;
    state.counters["engine_us"] = engineMicroseconds / steps;
    state.counters["raw_us"] = rawMicroseconds / steps;
    state.counters["x_raw"] = engineMicroseconds / rawMicroseconds;
    // Similar counts on both sides suggest that the piles settled alike; a side with many more
    // bodies awake has more to solve, which would colour the ratio.
    state.counters["engine_awake"] = awakeBodies(engine.physics->getDynamicsWorld());
    state.counters["raw_awake"] = awakeBodies(raw);
    // Bodies, floor and shapes are destroyed before the raw world, so all bodies are removed from
    // it first.
    for (auto& body : bodies) raw.removeRigidBody(body.get());
    raw.removeRigidBody(&rawFloor);
}
// A single iteration, because the scene isn't rebuilt: a second one would go on from the settled
// pile instead of the fall.
BENCHMARK(BM_FallingBoxesStep)->Iterations(1)->Unit(benchmark::kMillisecond);

// A grid of cells × cells unit squares (two triangles each) with heights from a bumpy or a flat
// surface.
void makeGrid(MeshData& mesh, uint32_t cells, bool bumpy) {
    // One more vertex than cells along each side: 71 cells need 72 × 72 = 5184 vertices, which
    // neighbouring cells share.
    const uint32_t side = cells + 1;
    mesh.drawMode = DRAW_MODE_TRIANGLES;
    mesh.vertexData.allocate(VERTEX_POSITION_3D, side * side);
    float* p = mesh.vertexData.getAttribute(VERTEX_POSITION_3D);
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            // Row by row, three floats a vertex; the index loop below relies on this same y · side
            // + x numbering.
            float* v = p + 3 * (y * side + x);
            v[0] = static_cast<float>(x);
            v[1] = static_cast<float>(y);
            // The bumps stay within ±0.8, which the rays and drops below count on to start above
            // the surface and end beneath it.
            v[2] = bumpy ? 0.8f * std::sin(0.5f * v[0]) * std::cos(0.3f * v[1]) : 0.0f;
        }
    }
    mesh.indexData.allocate(cells * cells * 6);
    uint32_t* i = mesh.indexData.indices;
    for (uint32_t y = 0; y < cells; ++y) {
        for (uint32_t x = 0; x < cells; ++x) {
            // a and b are the lower corners and c and d those one row up. The triangles a b d and
            // a d c share the diagonal and both run counter-clockwise seen from +z.
            const uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            *i++ = a, *i++ = b, *i++ = d, *i++ = a, *i++ = d, *i++ = c;
        }
    }
    // Bounds are computed from the positions, so this has to come after they are filled in.
    mesh.vertexData.bounds = mesh.vertexData.computeBounds();
}

constexpr uint32_t kRayGridCells = 71;  // 10,082 triangles
constexpr int kRaysPerStep = 32;

std::vector<std::pair<Vector3, Vector3>> randomRays(int count, float extent) {
    // The fixed seed gives the queued and the raw benchmark the same 1,024 rays, so their times
    // and hits can be compared.
    std::mt19937 rng(3);
    // Keeps both ends half a cell inside the grid, so each ray going from z = 5 to −5 has to cross
    // the surface. The extent must be greater than 1.
    std::uniform_real_distribution<float> u(0.5f, extent - 0.5f);
    std::vector<std::pair<Vector3, Vector3>> rays;
    for (int i = 0; i < count; ++i) {
        const Vector3 from{u(rng), u(rng), 5.0f};
        rays.push_back({from, Vector3{u(rng), u(rng), -5.0f}});
    }
    return rays;
}

void freeOnCallback(void* hits, PhysicsWorld& world, PhysicsRayTestRequest& request) {
    *static_cast<int*>(hits) += request.hitCount;
    // The request goes back to the world once its result has been read; it must not be touched
    // after this call.
    world.freeRayTestRequest(&request);
}

void BM_QueuedNearestRays(benchmark::State& state) {
    Engine engine;
    MeshData grid;
    makeGrid(grid, kRayGridCells, true);
    auto* c = engine.add<BulletCollisionComponent>("grid", {0, 0, 0}, CollisionComponent::typeId());
    // With this shape the collider's geometry comes from the entity's mesh component, which is why
    // one is added below.
    c->getMutableProperties().setEnum(CollisionComponent::ShapeProperty, "mesh");
    auto* data = static_cast<BenchMeshData*>(
        engine.context->getComponentManager()->createComponent(c->getEntity(), BenchMeshData::typeId(), nullptr));
    // The mesh is set before the component joins the entity and before construct, so the accessor
    // finds it when the shape is made.
    data->mesh = &grid;
    c->getEntity()->addComponent(data);
    c->getEntity()->construct();
    const auto rays = randomRays(1024, static_cast<float>(kRayGridCells));
    int hits = 0;
    size_t next = 0;
    StepAllocations allocations(10);
    for (auto _ : state) {
        allocations.begin();
        for (int i = 0; i < kRaysPerStep; ++i) {
            // Every field the query depends on is set again for each request, as requests go back
            // to the world through freeOnCallback.
            PhysicsRayTestRequest* r = engine.physics->allocRayTestRequest();
            r->nearest = true;
            r->from = rays[next].first;
            r->to = rays[next].second;
            r->callback = &freeOnCallback;
            r->user = &hits;
            // Wraps after 1,024 rays, that is every 32 batches, so longer runs repeat the same
            // rays.
            next = (next + 1) % rays.size();
            engine.physics->queueRayTestRequest(r);
        }
        // The results have to be computed before they are dispatched. Dispatching runs
        // freeOnCallback, which hands the batch's requests back before the next batch asks for its
        // own.
        engine.physics->processRayTestRequests();
        engine.physics->dispatchRayTestResults();
        allocations.end();
    }
    // A total over all iterations: it grows with their number, so compare it per ray, not between
    // runs of different length.
    state.counters["hits"] = hits;
    state.counters["allocsPerBatch"] = allocations.perStep();
}
BENCHMARK(BM_QueuedNearestRays)->Unit(benchmark::kMicrosecond);

void BM_RawClosestRays(benchmark::State& state) {
    MeshData grid;
    makeGrid(grid, kRayGridCells, true);
    BulletShapeData shapeData;
    // The shape comes from the engine's own manager, so both ray benchmarks search a mesh shape
    // made by the same code and differ in the query path.
    std::unique_ptr<btCollisionShape> shape(BulletCollisionShapeManager::createMeshShape(
        grid, "grid", false, false, btVector3(1, 1, 1), shapeData));
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject object;
    object.setCollisionShape(shape.get());
    world.addCollisionObject(&object);
    const auto rays = randomRays(1024, static_cast<float>(kRayGridCells));
    int hits = 0;
    size_t next = 0;
    StepAllocations allocations(10);
    for (auto _ : state) {
        allocations.begin();
        for (int i = 0; i < kRaysPerStep; ++i) {
            const btVector3 from(rays[next].first.x, rays[next].first.y, rays[next].first.z);
            const btVector3 to(rays[next].second.x, rays[next].second.y, rays[next].second.z);
            // A new callback for each ray, since it remembers the closest fraction found so far
            // and would otherwise reject hits of the next ray.
            btCollisionWorld::ClosestRayResultCallback callback(from, to);
            world.rayTest(from, to, callback);
            hits += callback.hasHit() ? 1 : 0;
            next = (next + 1) % rays.size();
        }
        allocations.end();
    }
    state.counters["hits"] = hits;
    state.counters["allocsPerBatch"] = allocations.perStep();
    // The order of the clean-up counts: the object leaves the world, the shape is deleted, and
    // what it was built on is released last.
    world.removeCollisionObject(&object);
    shape.reset();
    // The unique_ptr has already deleted the shape, so the pointer is cleared to keep releaseShape
    // from getting a dead one.
    shapeData.shape = nullptr;
    BulletCollisionShapeManager::releaseShape(shapeData);
}
BENCHMARK(BM_RawClosestRays)->Unit(benchmark::kMicrosecond);

// 128 × 128 cells make 32,768 triangles.
constexpr uint32_t kStaticGridCells = 128;

// Vertical drops at random points of the grid, as navigation samples heights.
std::vector<Vector3> dropPoints() {
    // Seeded alike for the three vertical benchmarks, so they all drop at the same 256 points.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, static_cast<float>(kStaticGridCells));
    std::vector<Vector3> points;
    for (int i = 0; i < 256; ++i) points.push_back({u(rng), u(rng), 10.0f});
    return points;
}

void BM_StaticNearestVertical(benchmark::State& state) {
    MeshData grid;
    // The argument chooses the surface: 1 is bumpy and 0 is flat. The flat grid puts all triangles
    // in one plane, so their boxes have no height.
    makeGrid(grid, kStaticGridCells, state.range(0) != 0);
    StaticColliderMesh collider(grid.vertexData.bounds);
    StaticOctreeCollisionContextImpl context;
    // The identity places the mesh as it is, so the drop points can be given in grid coordinates.
    // build follows once the only collider is in.
    context.addCollider(&collider, grid, kMatrix44Identity);
    context.build();
    const auto points = dropPoints();
    size_t next = 0;
    for (auto _ : state) {
        const Vector3& p = points[next];
        next = (next + 1) % points.size();
        // The drop goes from z = 10 to −10, the same 20 units the two benchmarks below use.
        benchmark::DoNotOptimize(context.intersectNearest(p, p - Vector3{0, 0, 20}, 0.0f));
    }
}
BENCHMARK(BM_StaticNearestVertical)->Arg(1)->Arg(0);

void BM_BruteForceNearestVertical(benchmark::State& state) {
    MeshData grid;
    makeGrid(grid, kStaticGridCells, state.range(0) != 0);
    const float* v = grid.vertexData.getAttribute(VERTEX_POSITION_3D);
    // The corners are copied out in triangle order, so the measured loop reads them one after
    // another with no index lookups.
    std::vector<Vector3> corners;
    for (uint32_t i = 0; i < grid.indexData.count; ++i) {
        const float* c = v + 3 * grid.indexData.indices[i];
        corners.push_back({c[0], c[1], c[2]});
    }
    const auto points = dropPoints();
    size_t next = 0;
    for (auto _ : state) {
        const Vector3& p = points[next];
        next = (next + 1) % points.size();
        // A hit has a fraction from 0 to 1, so 2 means that nothing has been hit yet.
        float nearest = 2.0f;
        for (size_t t = 0; t < corners.size(); t += 3) {
            const RayTriangleHit h = rayTriangleIntersect(p, {0, 0, -1}, corners[t], corners[t + 1], corners[t + 2]);
            // The direction has length 1, so t is a distance and t / 20 the fraction of the drop.
            // On the flat grid, z = 0 is hit at t = 10, which gives 0.5.
            if (h.hit && h.t >= 0.0f && h.t <= 20.0f && h.t / 20.0f < nearest) nearest = h.t / 20.0f;
        }
        benchmark::DoNotOptimize(nearest);
    }
}
BENCHMARK(BM_BruteForceNearestVertical)->Arg(1)->Arg(0);

struct NearestTriangle : btTriangleRaycastCallback {
    NearestTriangle(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    // The returned fraction becomes the library's new limit, so later triangles are reported only
    // if they are nearer. The last value stored is therefore the nearest hit.
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override {
        nearest = fraction;
        return fraction;
    }
    // Stays at −1 when no triangle is hit, as real fractions are never negative.
    btScalar nearest = -1.0f;
};

void BM_BvhPerformRaycastVertical(benchmark::State& state) {
    MeshData grid;
    makeGrid(grid, kStaticGridCells, state.range(0) != 0);
    BulletShapeData shapeData;
    btCollisionShape* shape =
        BulletCollisionShapeManager::createMeshShape(grid, "grid", false, false, btVector3(1, 1, 1), shapeData);
    // Here shapeData holds the shape, so the one releaseShape call at the end covers it; nothing
    // else deletes it.
    shapeData.shape = shape;
    // performRaycast belongs to the BVH mesh shape, not to the base class. The cast isn't checked,
    // so the arguments above must keep producing that kind of shape.
    auto* bvh = static_cast<btBvhTriangleMeshShape*>(shape);
    const auto points = dropPoints();
    size_t next = 0;
    for (auto _ : state) {
        const Vector3& p = points[next];
        next = (next + 1) % points.size();
        const btVector3 from(p.x, p.y, p.z), to(p.x, p.y, p.z - 20.0f);
        // Built for each drop, as it holds the ray's end points and the nearest fraction so far.
        NearestTriangle callback(from, to);
        bvh->performRaycast(&callback, from, to);
        benchmark::DoNotOptimize(callback.nearest);
    }
    BulletCollisionShapeManager::releaseShape(shapeData);
}
BENCHMARK(BM_BvhPerformRaycastVertical)->Arg(1)->Arg(0);

}  // namespace
