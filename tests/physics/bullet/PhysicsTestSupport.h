/*
 * Builds the scene that the Bullet tests run in and takes it down again in a fixed order. A test
 * makes entities that are attached but not yet constructed, adds components, writes their
 * properties by index, and then constructs the root. From there step() drives the simulation:
 * entity changes go to the physics world first, then time advances, then queued work is run again.
 * Collision events land as plain strings in an observer, so a test can compare whole sequences.
 * The physics world is reached through the fake world, which only borrows the fixture's pointer.
 */
#pragma once
// What the Bullet tests share: an engine context with the spatial, collision and physics types, a
// Bullet world, a root entity in a world that hands that physics world to its components, helpers
// that build entities with collision or physics components and constraints, and a recording
// collision observer.

#include "../../scene/SceneTestSupport.h"

#include "core/CoreContext.h"
#include "core/NamePath.h"
#include "core/math/Vector3.h"
#include "physics/bullet/BulletCollisionComponent.h"
#include "physics/bullet/BulletHingeConstraintComponent.h"
#include "physics/bullet/BulletPhysicsComponent.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "physics/bullet/BulletPointConstraintComponent.h"
#include "physics/bullet/BulletSliderConstraintComponent.h"
#include "scene/VellContext.h"

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <string>
#include <vector>

namespace vell::test {

class PhysicsFakeWorld : public FakeWorld {
public:
    PhysicsWorld* getPhysicsWorld() const override { return physics; }
    // Borrowed from the fixture, which sets it before the root entity is created; until then
    // getPhysicsWorld() returns null.
    PhysicsWorld* physics = nullptr;
};

// Records every event as "<kind> <own> <other>".
class RecordingObserver : public CollisionObserver {
public:
    void onEnterCollision(Entity* own, Entity* other) override { add("enter", own, other); }
    void onCollision(Entity* own, Entity* other) override { add("collision", own, other); }
    void onLeaveCollision(Entity* own, Entity* other) override { add("leave", own, other); }
    // The three vectors and the float are dropped, so a contact is recorded by its pair of names
    // alone.
    void onContact(Entity* own, Entity* other, const Vector3&, const Vector3&, const Vector3&, float) override {
        add("contact", own, other);
    }
    // Events of other kinds than contact.
    std::vector<std::string> pairEvents() const {
        std::vector<std::string> out;
        // rfind with start position 0 matches a prefix only, so "enter contact b" is kept although
        // an entity there is called "contact".
        for (const std::string& e : events)
            if (e.rfind("contact", 0) != 0) out.push_back(e);
        return out;
    }
    std::vector<std::string> events;

private:
    // Both entities are dereferenced, so neither may be null. Entities are told apart by name
    // only, so give them different names in a test.
    void add(const char* kind, Entity* own, Entity* other) {
        events.push_back(std::string(kind) + " " + own->getName() + " " + other->getName());
    }
};

class PhysicsFixture : public ::testing::Test {
protected:
    // The order matters: types are registered before entity() or add() can create them by id, and
    // the physics world is built on a context that already exists.
    PhysicsFixture() {
        core = CoreContext::create(CoreContextDesc{}, 0);
        context = VellContext::create(core);
        components = context->getComponentManager();
        SpatialComponent::registerType(*components);
        BulletCollisionComponent::registerType(*components);
        BulletPhysicsComponent::registerType(*components);
        physics = std::make_unique<BulletPhysicsWorld>(*context);
        // Set before createRootEntity() receives the world, so that the root never belongs to a
        // world without physics.
        world.physics = physics.get();
        root = context->getEntityContext()->createRootEntity(&world);
        // This reference is given back by release() in the destructor; it keeps the pointer usable
        // through deconstruct() and the clearing of the destroy list.
        root->retain();
    }
    // Runs against the order of construction: the entities go first, then the physics world, then
    // the context it was built on, and the core last.
    ~PhysicsFixture() override {
        root->deconstruct();
        world.destroyList.clear();
        root->release();
        // Reset by hand because members are destroyed only after this body ends, when the context
        // would already be gone.
        physics.reset();
        VellContext::destroy(context);
        CoreContext::destroy(core);
    }

    // An entity under parent (the root by default) with a spatial at position, not yet constructed.
    Entity* entity(const char* name, const Vector3& position, Entity* parent = nullptr) {
        Entity* e = context->getEntityContext()->createEntity(name);
        auto* s = static_cast<SpatialComponent*>(components->createComponent(e, SpatialComponent::typeId(), nullptr));
        e->addComponent(s);
        s->resetLocalPosition(position);
        // Attached only after the spatial has its position, which is local and so counts from the
        // parent.
        e->attachTo(parent != nullptr ? parent : root);
        return e;
    }
    // The cast is unchecked: typeId must be an id whose registered factory creates a T. The
    // wrappers below pass the id of the general component class and receive the Bullet class
    // registered by the fixture.
    template <typename T>
    T* add(Entity* e, uint32_t typeId) {
        auto* c = static_cast<T*>(components->createComponent(e, typeId, nullptr));
        e->addComponent(c);
        return c;
    }
    BulletCollisionComponent* collision(Entity* e) { return add<BulletCollisionComponent>(e, CollisionComponent::typeId()); }
    BulletPhysicsComponent* body(Entity* e) { return add<BulletPhysicsComponent>(e, PhysicsComponent::typeId()); }

    // These setters write straight into the property value, so the caller must pair the index with
    // the field that property uses.
    static void setBool(Component* c, uint32_t index, bool value) { c->getMutableProperties().mutableValue(index).boolValue = value; }
    static void setFloat(Component* c, uint32_t index, float value) { c->getMutableProperties().mutableValue(index).floatValue = value; }
    static void setVector(Component* c, uint32_t index, const Vector3& value) {
        c->getMutableProperties().mutableValue(index).vector3 = value;
    }
    static void setFilter(Component* c, uint32_t index, std::initializer_list<const char*> names) {
        HashIdList& list = c->getMutableProperties().mutableValue(index).hashIdList();
        // Cleared first, so the names replace the filter instead of adding to it; an empty list of
        // names leaves the filter empty.
        list.clear();
        for (const char* n : names) list.emplace_back(n);
    }
    static void setShape(Component* c, const char* shape) { c->getMutableProperties().setEnum(CollisionComponent::ShapeProperty, shape); }

    // The World's order within one fixed step: entity moves reach their objects, then the step.
    void step(uint64_t milliseconds = 16) {
        // Without this first run, the step would simulate with objects that have not yet received
        // the latest entity changes.
        physics->runPendingUpdates();
        physics->step(milliseconds);
        // Runs what was queued during the step, so a test can check the outcome without stepping
        // again.
        physics->runPendingUpdates();
    }

    CoreContext* core = nullptr;
    VellContext* context = nullptr;
    ComponentManager* components = nullptr;
    std::unique_ptr<BulletPhysicsWorld> physics;
    PhysicsFakeWorld world;
    Entity* root = nullptr;
};

// With the three constraint types registered.
class ConstraintFixture : public PhysicsFixture {
protected:
    // The base constructor has already run, so the component manager exists here.
    ConstraintFixture() {
        BulletPointConstraintComponent::registerType(*components);
        BulletHingeConstraintComponent::registerType(*components);
        BulletSliderConstraintComponent::registerType(*components);
    }

    // A moving box of mass 1 that never sleeps, without damping.
    BulletPhysicsComponent* movingBody(Entity* e) {
        // Mass and shape are not set here and stay at the component's defaults. With damping at
        // zero and sleeping disabled, motion is not slowed or frozen by those two effects during a
        // test.
        BulletPhysicsComponent* b = body(e);
        setBool(b, CollisionComponent::IsMovingProperty, true);
        setBool(b, PhysicsComponent::DisableDeactivationProperty, true);
        setFloat(b, PhysicsComponent::LinearDampingProperty, 0.0f);
        setFloat(b, PhysicsComponent::AngularDampingProperty, 0.0f);
        return b;
    }
    BulletHingeConstraintComponent* hinge(Entity* e) {
        return add<BulletHingeConstraintComponent>(e, HingeConstraintComponent::typeId());
    }
    BulletPointConstraintComponent* point(Entity* e) {
        return add<BulletPointConstraintComponent>(e, PointConstraintComponent::typeId());
    }
    BulletSliderConstraintComponent* slider(Entity* e) {
        return add<BulletSliderConstraintComponent>(e, SliderConstraintComponent::typeId());
    }
    static void setPath(Component* c, uint32_t index, const char* text) {
        c->getMutableProperties().mutableValue(index).entityPath().parse(text);
    }
    static void setRotation(Component* c, uint32_t index, const Quaternion& q) {
        c->getMutableProperties().mutableValue(index).quaternion = q;
    }
    // Counts over the whole Bullet world, whichever component added the constraint.
    int constraintCount() { return physics->getDynamicsWorld().getNumConstraints(); }
};

}  // namespace vell::test
