#pragma once
// The "collision" component: an entity's shape in the physics world. A plain collision component
// is a static or kinematic object that follows its entity and, with "collision-response" clear,
// only reports what touches it. It is also the base of the rigid-body component, which inherits
// its properties, its observers and its transform following.
//
// Events reach the component from the physics world after each step through the notify
// operations, which pass them on to its observers while both entities are constructed.

#include "physics/PhysicsTransformableObject.h"
#include "physics/bullet/CollisionObserver.h"
#include "scene/Component.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vell {

class ComponentManager;
class PropertyDefinitions;
class ScriptComponent;
struct ScriptArgument;

class CollisionComponent : public Component, public CollisionObserver, public PhysicsTransformableObject {
public:
    enum PropertyIndex : uint8_t {
        ShapeProperty = 0,
        SizeProperty = 1,
        MeshIdProperty = 2,
        IsMovingProperty = 3,
        IsConvexProperty = 4,
        IsPartOfCompoundProperty = 5,
        CollisionResponseProperty = 6,
        IsTriggerProperty = 7,
        TriggerScriptProperty = 8,
        OnEnterCollisionProperty = 9,
        OnLeaveCollisionProperty = 10,
        OnCollisionProperty = 11,
        OnContactProperty = 12,
        RayCastEnabledProperty = 13,
        CollisionsEnabledProperty = 14,
        OffsetProperty = 15,
        FilterGroupProperty = 16,
        FilterMaskProperty = 17,
    };
    // Values of "shape", in declaration order.
    enum ShapeKind : uint32_t { ShapeBox, ShapeSphere, ShapeCylinder, ShapeCapsule, ShapeCompound, ShapeMesh };
    // Trigger handler bits.
    enum TriggerBits : uint32_t { TriggerEnter = 1, TriggerLeave = 2, TriggerCollision = 4, TriggerContact = 8 };

    CollisionComponent(Entity* entity, uint32_t id, const char* name);
    ~CollisionComponent() override;

    static uint32_t typeId();
    // Declares the properties 0 to 17 on the type being registered.
    static void declareProperties(PropertyDefinitions& properties);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "collision"; }
    bool isInheritedFrom(uint32_t id) const override { return id == typeId() || Component::isInheritedFrom(id); }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    const char* getClassName() const override { return "CollisionComponent"; }

    // Trigger handlers: a trigger observes itself and calls the method named by the handler's
    // property on its trigger script, with the two entities' twins. A class without the method
    // clears the handler's bit, so it is not looked up again; a failed call stops the world.
    void onEnterCollision(Entity* own, Entity* other) override;
    void onCollision(Entity* own, Entity* other) override;
    void onLeaveCollision(Entity* own, Entity* other) override;
    void onContact(Entity* own, Entity* other, const Vector3& pointOnOwn, const Vector3& pointOnOther,
                   const Vector3& normalOnOther, float impulsePerSecond) override;

    // Re-places the physics object, then clears the pending flag.
    void applyPendingTransform() override;
    virtual void enableCcd(float motionThreshold, float sweptSphereRadius) = 0;
    virtual void disableCcd() = 0;
    // Re-places the physics object from the entity.
    virtual void updateTransform() = 0;

    // An observer is held once; the component never owns it.
    void addObserver(CollisionObserver* observer);
    void removeObserver(CollisionObserver* observer);
    uint32_t getObserverCount() const { return static_cast<uint32_t>(observers_.size()); }
    // Enter (isNew) or collision events to the observers while both entities are constructed.
    void notifyCollision(CollisionComponent* other, bool isNew) { notifyCollision(other->getEntity(), isNew); }
    // Leave events while the own entity is constructed (the other may be going away).
    void notifyLeave(CollisionComponent* other) { notifyLeave(other->getEntity()); }
    void notifyContactPoint(CollisionComponent* other, const Vector3& pointOnOwn, const Vector3& pointOnOther,
                            const Vector3& normalOnOther, float impulsePerSecond) {
        notifyContactPoint(other->getEntity(), pointOnOwn, pointOnOther, normalOnOther, impulsePerSecond);
    }
    // The same for an other party that has no collision component (a character).
    void notifyCollision(Entity* other, bool isNew);
    void notifyLeave(Entity* other);
    void notifyContactPoint(Entity* other, const Vector3& pointOnOwn, const Vector3& pointOnOther,
                            const Vector3& normalOnOther, float impulsePerSecond);
    // What the broadphase filter and the world's event walk read of a component, in one word: its
    // library object's user index holds it (an object of no component keeps the library's -1). Kept
    // up to date by the component whenever "collisions-enabled" or "is-moving" is written through
    // notifyChanged and whenever it gains its first observer or loses its last.
    enum ObjectFlagBits : int32_t { ObjectCollides = 1, ObjectMoving = 2, ObjectObserved = 4 };
    int32_t getObjectFlags() const;
    // Both take part in collisions and at least one of them moves (words of getObjectFlags).
    static bool shouldCollide(int32_t a, int32_t b) {
        return (a & b & ObjectCollides) != 0 && ((a | b) & ObjectMoving) != 0;
    }

    bool isMoving() const { return getProperties().value(IsMovingProperty).boolValue; }
    bool isPartOfCompound() const { return getProperties().value(IsPartOfCompoundProperty).boolValue; }
    bool isRayCastEnabled() const { return getProperties().value(RayCastEnabledProperty).boolValue; }
    bool isCollisionsEnabled() const { return getProperties().value(CollisionsEnabledProperty).boolValue; }
    bool isTransformPending() const { return transformPending_; }
    uint32_t getTriggerCallbacks() const { return triggerCallbacks_; }
    // The script component receiving the trigger calls; null when none.
    ScriptComponent* getTriggerScript() const { return triggerScript_; }
    // The resolved 16-bit collision group and mask (defaults 0xffff and 0).
    int16_t resolveFilterGroup() const;
    int16_t resolveFilterMask() const;

protected:
    // The shared first part of onRegister: the transform listener, the entity's script object and
    // the trigger's self-observation.
    void registerTrigger();
    // The shared last part of onUnregister, before unregisterTicks.
    void unregisterTrigger();
    // Whether entity moves must reach the physics object; a dynamic body is moved by the
    // simulation instead, so its write-backs queue nothing.
    virtual bool followsEntity() const { return true; }
    // Writes getObjectFlags into the library object; nothing while there is none.
    virtual void writeObjectFlags() {}

private:
    static void onTransformChanged(void* component);
    static void onPropertiesChanged(void* component, const uint8_t* indices, uint32_t count);
    // Calls the handler's method on the trigger script's twin, when there is one to call; a class
    // without the method is not asked again, and a failure stops the world.
    void callTrigger(uint32_t bit, uint32_t nameProperty, std::initializer_list<ScriptArgument> arguments);

    std::vector<CollisionObserver*> observers_;
    bool observing_ = false;
    ScriptComponent* triggerScript_ = nullptr;
    uint32_t triggerCallbacks_ = 0;
    bool transformPending_ = false;
    bool listening_ = false;
};

}  // namespace vell
