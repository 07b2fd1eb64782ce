#pragma once
// The character on the Bullet library: owns one BulletCharacterController from registration to
// unregistration. Without one (no physics world), setWalkDirection and jump do nothing and
// getPosition gives zero.

#include "physics/bullet/CharacterControllerComponent.h"

#include <memory>

namespace vell {

class BulletCharacterController;
class ComponentManager;

class BulletCharacterControllerComponent : public CharacterControllerComponent {
public:
    BulletCharacterControllerComponent(Entity* entity, uint32_t id, const char* name);
    ~BulletCharacterControllerComponent() override;

    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    // Starts the controller at the entity's local position (relative to its parent).
    void onRegister() override;
    void onUnregister() override;

    void refresh() override {}
    void setWalkDirection(const Vector3& direction) override;
    void jump() override;
    Vector3 getPosition() const override;

    // Null before registration, after unregistration and without a physics world.
    BulletCharacterController* getController() const { return controller_.get(); }

private:
    static void onPropertiesChanged(void* component, const uint8_t* indices, uint32_t count);

    std::shared_ptr<BulletCharacterController> controller_;
};

}  // namespace vell
