/*
 * Joins body A to body B at a shared point through Bullet, or pins A to the world when there is no
 * body B. Registering the component links the bodies, while unregistering or destroying it unlinks
 * them. createConstraint reads the pivots from the properties at the moment the joint is built.
 */
#include "physics/bullet/BulletPointConstraintComponent.h"

#include "core/properties/PropertyDefinitions.h"
#include "physics/bullet/BulletConversions.h"
#include "scene/ComponentManager.h"

#include <btBulletDynamicsCommon.h>

namespace vell {

BulletPointConstraintComponent::BulletPointConstraintComponent(Entity* entity, uint32_t id, const char* name)
    : PointConstraintComponent(entity, id, name) {}

// Also runs after an earlier onUnregister, so unlinkBodies has to cope with bodies that are
// already unlinked.
BulletPointConstraintComponent::~BulletPointConstraintComponent() { unlinkBodies(); }

void BulletPointConstraintComponent::registerType(ComponentManager& manager) {
    manager.beginType("BulletPointConstraintComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&BulletPointConstraintComponent::create);
    declareProperties(*manager.getCurrentTypeProperties());
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* BulletPointConstraintComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new BulletPointConstraintComponent(entity, instanceId, instanceName);
}

void BulletPointConstraintComponent::onRegister() {
    setRegistered();
    linkBodies(*this, "PointConstraintComponent", "Body A required for point constraint");
}

void BulletPointConstraintComponent::onUnregister() {
    unlinkBodies();
    unregisterTicks();
}

btTypedConstraint* BulletPointConstraintComponent::createConstraint(btRigidBody& a, btRigidBody* b) {
    const PropertyContainer& p = getProperties();
    const btVector3 pivotA = toBt(p.value(PivotInAProperty).vector3);
    // The library fixes the world anchor where the pivot is now: an unrotated body at (0, 0, 5)
    // with pivot (0, 0, 1) hangs from (0, 0, 6).
    if (b == nullptr) return new btPoint2PointConstraint(a, pivotA);
    return new btPoint2PointConstraint(a, *b, pivotA, toBt(p.value(PivotInBProperty).vector3));
}

}  // namespace vell
