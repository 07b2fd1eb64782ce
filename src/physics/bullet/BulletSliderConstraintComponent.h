#pragma once
// The slider on the Bullet library. Its property listener applies "lower-linear-limit",
// "upper-linear-limit", "linear-motor-enabled" and "linear-motor-target-velocity" to a live
// constraint at once; the other properties take effect at the next registration.

#include "physics/bullet/BulletConstraintUser.h"
#include "physics/bullet/SliderConstraintComponent.h"

namespace vell {

class ComponentManager;

class BulletSliderConstraintComponent : public SliderConstraintComponent, public BulletConstraintUser {
public:
    BulletSliderConstraintComponent(Entity* entity, uint32_t id, const char* name);
    ~BulletSliderConstraintComponent() override;

    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    void onRegister() override;
    void onUnregister() override;

protected:
    btTypedConstraint* createConstraint(btRigidBody& a, btRigidBody* b) override;

private:
    static void onPropertiesChanged(void* component, const uint8_t* indices, uint32_t count);
};

}  // namespace vell
