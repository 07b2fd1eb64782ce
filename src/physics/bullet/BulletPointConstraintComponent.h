/*
 * Declares a component that combines the point constraint's properties with the body linking of
 * BulletConstraintUser and supplies the Bullet joint itself.
 */
#pragma once
// The ball joint on the Bullet library.

#include "physics/bullet/BulletConstraintUser.h"
#include "physics/bullet/PointConstraintComponent.h"

namespace vell {

class ComponentManager;

class BulletPointConstraintComponent : public PointConstraintComponent, public BulletConstraintUser {
public:
    BulletPointConstraintComponent(Entity* entity, uint32_t id, const char* name);
    ~BulletPointConstraintComponent() override;

    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    void onRegister() override;
    void onUnregister() override;

protected:
    // A null b pins body A to the world; pivot B is then not read.
    btTypedConstraint* createConstraint(btRigidBody& a, btRigidBody* b) override;
};

}  // namespace vell
