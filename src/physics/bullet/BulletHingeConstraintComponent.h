#pragma once
// The hinge on the Bullet library. Before every physics step, while "motor-enabled" is set, it
// drives the hinge's angular motor with the motor properties of that moment; clearing the flag
// leaves a motor enabled earlier running with its last values.

#include "physics/PhysicsTicker.h"
#include "physics/bullet/BulletConstraintUser.h"
#include "physics/bullet/HingeConstraintComponent.h"

namespace vell {

class ComponentManager;

class BulletHingeConstraintComponent : public HingeConstraintComponent, public BulletConstraintUser, public PhysicsTicker {
public:
    BulletHingeConstraintComponent(Entity* entity, uint32_t id, const char* name);
    ~BulletHingeConstraintComponent() override;

    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    void onRegister() override;
    void onUnregister() override;
    void tick(float seconds) override;

protected:
    btTypedConstraint* createConstraint(btRigidBody& a, btRigidBody* b) override;
    void onConstraintAdded() override;
    void onConstraintRemoving() override;
};

}  // namespace vell
