#pragma once
// The character's kinematic controller: a sphere (a ghost object of collision group 1 seeing every
// group) moved by convex sweeps once per physics step as an action of the dynamics world. It keeps
// its own position. Contacts with moving bodies push it out and, within 45 degrees below its
// centre, carry it with the body's point velocity; each step's contacts are kept as lines for the
// debug view (only the last step's).
//
// Triggers that stop nothing ("collision-response" clear) are walked through, as bodies pass
// them; every other object its group and mask meet stops it. After each move the sphere is tested against the triggers it pairs with (those whose
// group is not 0 or whose mask has bit 0), and their enter, collision, contact and leave events
// are handed to the world, which delivers them once the step is over.

#include "core/math/Vector3.h"

#include <BulletDynamics/Dynamics/btActionInterface.h>
#include <LinearMath/btAlignedObjectArray.h>

#include <cstdint>
#include <vector>

class btPairCachingGhostObject;
class btPersistentManifold;
class btSphereShape;

namespace vell {

class BulletCharacterController;
class BulletPhysicsWorld;
class CollisionComponent;
class Entity;

// An event between a character and a trigger, found while the character moves in a step and
// delivered to the trigger once the step is over. The points and the normal are in world space;
// the normal is the contact's normal on the character.
struct CharacterTriggerEvent {
    enum Kind : uint8_t { Contact, Enter, Collision, Leave };
    Kind kind;
    CollisionComponent* trigger;  // null once dropped
    const BulletCharacterController* character;
    Entity* characterEntity;
    Vector3 pointOnTrigger;
    Vector3 pointOnCharacter;
    Vector3 normalOnCharacter;
};

class BulletCharacterController : public btActionInterface {
public:
    // One contact with a moving body: drawn from point to point + 10 × velocity.
    struct ContactLine {
        Vector3 point;
        Vector3 velocity;
        Vector3 colour;
    };

    // Adds the ghost object and the action to the world's dynamics world. Triggers are told of
    // the character as entity; without one (null) they are not told.
    BulletCharacterController(BulletPhysicsWorld& world, const Vector3& position, float radius,
                              Entity* entity = nullptr);
    // Takes the action and the ghost out of the dynamics world.
    ~BulletCharacterController() override;
    BulletCharacterController(const BulletCharacterController&) = delete;
    BulletCharacterController& operator=(const BulletCharacterController&) = delete;

    void updateAction(btCollisionWorld* collisionWorld, btScalar timeStep) override;
    // The sphere in blue and the contact lines, which are then emptied.
    void debugDraw(btIDebugDraw* drawer) override;

    void setWalkDirection(const Vector3& direction) { walkDirection_ = direction; }
    void setGravity(const Vector3& gravity) { gravity_ = gravity; }
    void setJumpSpeed(float speed) { jumpSpeed_ = speed; }
    void jump();

    const Vector3& getPosition() const { return position_; }
    const Vector3& getVelocity() const { return velocity_; }
    const Vector3& getCarryVelocity() const { return carryVelocity_; }
    bool isOnGround() const { return onGround_; }
    float getJumpSpeed() const { return jumpSpeed_; }
    const std::vector<ContactLine>& getContactLines() const { return contactLines_; }
    btPairCachingGhostObject* getGhostObject() const { return ghost_; }
    Entity* getEntity() const { return entity_; }
    // The triggers the sphere touched at the end of the last step.
    const std::vector<CollisionComponent*>& getTouchedTriggers() const { return triggers_; }
    // The trigger is going away: it is no longer touched, and no leave is reported for it.
    void forgetTrigger(const CollisionComponent* trigger);

private:
    // Sweeps the sphere along d; on a hit moves it just short of the contact and leaves in d the
    // rest of the motion projected onto the contact plane (slide) or zero. False without a hit.
    bool sweep(Vector3& d, bool slide);
    void move(Vector3 d);
    void probeGround();
    void recoverFromDynamicContacts();
    bool isGroundContact(const Vector3& point) const;
    // Finds the triggers touched at the current position and queues their events on the world.
    void touchTriggers();

    BulletPhysicsWorld* world_;
    Vector3 position_;
    float radius_;
    Vector3 walkDirection_;
    Vector3 velocity_;
    btPairCachingGhostObject* ghost_ = nullptr;
    btSphereShape* shape_ = nullptr;
    bool onGround_ = false;
    float margin_ = 0.05f;
    Vector3 carryVelocity_;
    Vector3 gravity_;
    float jumpSpeed_ = 0.0f;
    std::vector<ContactLine> contactLines_;
    btAlignedObjectArray<btPersistentManifold*> manifolds_;  // reused every step
    Entity* entity_ = nullptr;
    std::vector<CollisionComponent*> triggers_;       // touched at the end of the last step
    std::vector<CollisionComponent*> triggersNow_;    // reused every step
};

}  // namespace vell
