#pragma once
// The "physics" component: the entity as a rigid body. It is a collision component (same shape,
// filter, observer and transform-following behaviour) with mass, damping, friction, restitution,
// motion factors, an initial impulse and the forces, impulses and velocities scripts apply. With
// "is-moving" the body is dynamic and the simulation writes its transform back to the entity
// after every step; otherwise it is static (mass 0) and follows its entity.

#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "physics/bullet/CollisionComponent.h"

namespace vell {

class PhysicsComponent : public CollisionComponent {
public:
    enum PhysicsPropertyIndex : uint8_t {
        MassProperty = 18,
        LinearDampingProperty = 19,
        AngularDampingProperty = 20,
        InitialImpulseProperty = 21,
        LinearFactorProperty = 22,
        AngularFactorProperty = 23,
        FrictionProperty = 24,
        RealFrictionProperty = 25,
        RrCoeffProperty = 26,
        RestitutionProperty = 27,
        DisableDeactivationProperty = 28,
    };

    PhysicsComponent(Entity* entity, uint32_t id, const char* name) : CollisionComponent(entity, id, name) {}

    static uint32_t typeId();
    // Declares the properties 18 to 28 on the type being registered.
    static void declareOwnProperties(PropertyDefinitions& properties);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "physics"; }
    bool isInheritedFrom(uint32_t id) const override { return id == typeId() || CollisionComponent::isInheritedFrom(id); }
    const char* getClassName() const override { return "PhysicsComponent"; }

    // Relative positions are offsets from the centre of mass in world orientation. Forces and
    // torques act during the next step only; none of these wakes a sleeping body. Without a body
    // they do nothing and the getters give zero vectors and the identity.
    virtual void applyImpulse(const Vector3& impulse, const Vector3& relativePosition) = 0;
    virtual void applyForce(const Vector3& force, const Vector3& relativePosition) = 0;
    virtual void applyTorque(const Vector3& torque) = 0;
    virtual void applyTorqueImpulse(const Vector3& torque) = 0;
    virtual void setLinearVelocity(const Vector3& velocity) = 0;
    virtual Vector3 getLinearVelocity() const = 0;
    virtual Vector3 getAngularVelocity() const = 0;
    virtual Vector3 getVelocityInLocalPoint(const Vector3& relativePosition) const = 0;
    // Wakes the body (without forcing it to stay awake).
    virtual void activate() = 0;
    virtual Vector3 getCenterOfMassPosition() const = 0;
    virtual Quaternion getCenterOfMassRotation() const = 0;

protected:
    bool followsEntity() const override { return !isMoving(); }
};

}  // namespace vell
