#pragma once
// What the physics benchmarks share: the engine's side of a scene (core and engine contexts, the
// spatial, collision and physics component types, a Bullet world and a root entity in a
// BenchWorld), the library baselines' motion state that only stores the transform, and the count
// of allocations per step after a warm-up.

#include "AllocationCounter.h"
#include "BenchWorld.h"

#include "core/CoreContext.h"
#include "core/math/Vector3.h"
#include "physics/bullet/BulletCollisionComponent.h"
#include "physics/bullet/BulletPhysicsComponent.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/SpatialComponent.h"
#include "scene/VellContext.h"

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>

namespace vell {

struct PhysicsBenchEngine {
    // registerTypes, when given, adds the benchmark's own component types before the physics
    // world is made.
    explicit PhysicsBenchEngine(void (*registerTypes)(ComponentManager& types) = nullptr) {
        core = CoreContext::create(CoreContextDesc{}, 0);
        context = VellContext::create(core);
        ComponentManager& types = *context->getComponentManager();
        SpatialComponent::registerType(types);
        BulletCollisionComponent::registerType(types);
        BulletPhysicsComponent::registerType(types);
        if (registerTypes != nullptr) registerTypes(types);
        physics = std::make_unique<BulletPhysicsWorld>(*context);
        world.physics = physics.get();
        root = context->getEntityContext()->createRootEntity(&world);
        root->retain();
    }
    ~PhysicsBenchEngine() {
        root->deconstruct();
        root->release();
        physics.reset();
        VellContext::destroy(context);
        CoreContext::destroy(core);
    }
    PhysicsBenchEngine(const PhysicsBenchEngine&) = delete;
    PhysicsBenchEngine& operator=(const PhysicsBenchEngine&) = delete;

    // An entity with a spatial at position, under parent (the root when null).
    Entity* entity(const char* name, const Vector3& position, Entity* parent = nullptr) {
        Entity* e = context->getEntityContext()->createEntity(name);
        auto* s = static_cast<SpatialComponent*>(
            context->getComponentManager()->createComponent(e, SpatialComponent::typeId(), nullptr));
        e->addComponent(s);
        s->resetLocalPosition(position);
        e->attachTo(parent != nullptr ? parent : root);
        return e;
    }
    // A new component of the type on the entity.
    Component* add(Entity* e, uint32_t type) {
        Component* c = context->getComponentManager()->createComponent(e, type, nullptr);
        e->addComponent(c);
        return c;
    }

    CoreContext* core = nullptr;
    VellContext* context = nullptr;
    std::unique_ptr<BulletPhysicsWorld> physics;
    BenchWorld world;
    Entity* root = nullptr;
};

// The library baselines' motion state: it only stores the transform.
struct StoringMotionState : btMotionState {
    explicit StoringMotionState(const btTransform& t) : transform(t) {}
    void getWorldTransform(btTransform& t) const override { t = transform; }
    void setWorldTransform(const btTransform& t) override { transform = t; }
    btTransform transform;
};

// Allocations per step once warmUp steps have passed: begin() and end() around each step.
class StepAllocations {
public:
    explicit StepAllocations(uint64_t warmUp) : warmUp_(warmUp) {}
    void begin() { before_ = test::allocationCount(); }
    void end() {
        if (++steps_ > warmUp_) allocations_ += test::allocationCount() - before_;
    }
    // 0 before any step past the warm-up.
    double perStep() const {
        return steps_ > warmUp_ ? static_cast<double>(allocations_) / static_cast<double>(steps_ - warmUp_) : 0.0;
    }

private:
    uint64_t warmUp_;
    uint64_t steps_ = 0;
    uint64_t before_ = 0;
    uint64_t allocations_ = 0;
};

}  // namespace vell
