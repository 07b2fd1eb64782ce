#pragma once
// The collision component on the Bullet library: a static object (kinematic when "is-moving")
// placed at its entity's transform plus "offset", re-placed whenever the entity moves.

#include "physics/bullet/CollisionComponent.h"

namespace vell {

struct BulletBodyData;

class BulletCollisionComponent : public CollisionComponent {
public:
    BulletCollisionComponent(Entity* entity, uint32_t id, const char* name);
    ~BulletCollisionComponent() override;

    // Declares "collision" with its properties and factory.
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    // Without a physics world the component stays registered without a body ("BulletPhysicsWorld
    // not initialized"); a compound part has a body but no object of its own.
    void onRegister() override;
    // Forgets its contact pairs without leave events, then destroys the body.
    void onUnregister() override;
    void enableCcd(float motionThreshold, float sweptSphereRadius) override;
    void disableCcd() override;
    void updateTransform() override;
    // Writes the object's world transform from the entity.
    void placeFromEntity();

    // Null while not registered or without a physics world.
    BulletBodyData* getBody() const { return body_; }

protected:
    void writeObjectFlags() override;

private:
    BulletBodyData* body_ = nullptr;
};

}  // namespace vell
