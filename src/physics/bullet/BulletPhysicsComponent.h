#pragma once
// The physics component on the Bullet library: one rigid body and the motion state that carries
// its transform back to the entity.

#include "physics/bullet/PhysicsComponent.h"

#include <vector>

class btRigidBody;

namespace vell {

class BulletConstraintUser;
struct BulletBodyData;

class BulletPhysicsComponent : public PhysicsComponent {
public:
    BulletPhysicsComponent(Entity* entity, uint32_t id, const char* name);
    ~BulletPhysicsComponent() override;

    // Declares "physics" below "collision"; "collision" must be registered first.
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    void onRegister() override;
    void onUnregister() override;
    void enableCcd(float motionThreshold, float sweptSphereRadius) override;
    void disableCcd() override;
    // Places a static body from the entity (with "offset"); a dynamic body is left alone.
    void updateTransform() override;

    void applyImpulse(const Vector3& impulse, const Vector3& relativePosition) override;
    void applyForce(const Vector3& force, const Vector3& relativePosition) override;
    void applyTorque(const Vector3& torque) override;
    void applyTorqueImpulse(const Vector3& torque) override;
    void setLinearVelocity(const Vector3& velocity) override;
    Vector3 getLinearVelocity() const override;
    Vector3 getAngularVelocity() const override;
    Vector3 getVelocityInLocalPoint(const Vector3& relativePosition) const override;
    void activate() override;
    Vector3 getCenterOfMassPosition() const override;
    Quaternion getCenterOfMassRotation() const override;

    // The body, for constraints; null while there is none.
    btRigidBody* getRigidBody() const;
    BulletBodyData* getBody() const { return body_; }

    // The constraints naming this body. They are told when the body is created and, before it
    // goes, when it is destroyed; the listing outlives the body, so a body made again completes
    // them again.
    void addConstraintUser(BulletConstraintUser* user);
    void removeConstraintUser(BulletConstraintUser* user);
    uint32_t getConstraintUserCount() const { return static_cast<uint32_t>(constraintUsers_.size()); }

protected:
    void writeObjectFlags() override;

private:
    void destroyBody();

    BulletBodyData* body_ = nullptr;
    std::vector<BulletConstraintUser*> constraintUsers_;
};

}  // namespace vell
