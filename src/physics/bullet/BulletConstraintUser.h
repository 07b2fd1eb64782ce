#pragma once
// What the Bullet constraint components share: finding their bodies and keeping their constraint
// in step with them. A constraint exists while its component is registered and every body it
// names has a rigid body. The physics components of those bodies list the constraint: creating a
// body completes the constraints waiting for it, destroying it removes their constraints first
// (the library's constraints keep references to both bodies), whatever order entities and
// components register in.

#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

#include <cstdint>

class btRigidBody;
class btTypedConstraint;

namespace vell {

class BulletPhysicsComponent;
class BulletPhysicsWorld;
class Component;

class BulletConstraintUser {
public:
    // Told by a physics component this constraint names.
    void onBodyCreated();
    void onBodyDestroyed();
    void onPhysicsComponentDestroyed(const BulletPhysicsComponent* component);

    // The library constraint; null while there is none.
    btTypedConstraint* getConstraint() const { return constraint_; }

protected:
    BulletConstraintUser() = default;
    virtual ~BulletConstraintUser();

    // The start of onRegister after setRegistered: finds the physics world and the bodies of
    // "body-a" (property 0) and "body-b" (property 1), lists the constraint with their physics
    // components and makes the constraint when the bodies are there. A body property that names no
    // entity, or an entity without a body, is reported once under the module, naming the file,
    // the entity, the property and the path (with bodyAMissing, the engine's own words, for
    // "body-a"); no constraint is made then, except for a "body-b" that names no entity, which
    // leaves the one-body constraint.
    void linkBodies(Component& self, const char* module, const char* bodyAMissing);
    // Removes the constraint and the listings.
    void unlinkBodies();

    // A constraint's axis or frame rotation property: a unit axis, a rotation. One of length 0
    // turns about nothing (the library's frame would become NaN): it is reported once under the
    // module and the property's default taken.
    static Vector3 axisProperty(const Component& self, const char* module, uint32_t property);
    static Quaternion rotationProperty(const Component& self, const char* module, uint32_t property);

    // Makes the library constraint over body A and, when the constraint names one, body B.
    virtual btTypedConstraint* createConstraint(btRigidBody& a, btRigidBody* b) = 0;
    // Around adding and removing the constraint (the hinge's ticker).
    virtual void onConstraintAdded() {}
    virtual void onConstraintRemoving() {}

    BulletPhysicsWorld* getBulletWorld() const { return world_; }

private:
    void tryCreate();
    void releaseConstraint();

    BulletPhysicsWorld* world_ = nullptr;
    BulletPhysicsComponent* bodyA_ = nullptr;
    BulletPhysicsComponent* bodyB_ = nullptr;
    btTypedConstraint* constraint_ = nullptr;
};

}  // namespace vell
