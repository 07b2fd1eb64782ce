#pragma once
// What the Bullet constraint components share: finding their bodies and keeping their constraint
// in step with them. A constraint exists while its component is registered and every body it
// names has a rigid body. The physics components of those bodies list the constraint: creating a
// body completes the constraints waiting for it, destroying it removes their constraints first
// (the library's constraints keep references to both bodies), whatever order entities and
// components register in.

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
    // components and makes the constraint when the bodies are there. bodyAMissing is reported
    // when "body-a" leads to no entity.
    void linkBodies(Component& self, const char* bodyAMissing);
    // Removes the constraint and the listings.
    void unlinkBodies();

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
