/*
 * Builds a library hinge from the component's properties and drives its motor. Registering calls
 * linkBodies, which reaches createConstraint once the bodies exist; the hinge then joins the
 * world's tickers, and tick runs before each simulation step until the constraint is released.
 * Pivots, axes and limits are read when the hinge is made, the motor values on each tick.
 */
#include "physics/bullet/BulletHingeConstraintComponent.h"

#include "core/properties/PropertyDefinitions.h"
#include "physics/bullet/BulletConversions.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "scene/ComponentManager.h"

#include <btBulletDynamicsCommon.h>

namespace vell {

namespace {

const char* const kModule = "HingeConstraintComponent";
// Limits are written in degrees and the library takes radians: 90 becomes about 1.5708. The
// motor's target velocity is passed on without this factor.
constexpr float kRadiansPerDegree = 3.1415927f / 180.0f;

}  // namespace

BulletHingeConstraintComponent::BulletHingeConstraintComponent(Entity* entity, uint32_t id, const char* name)
    : HingeConstraintComponent(entity, id, name) {}

// Unlinking here, while onConstraintRemoving still resolves to this class, takes the hinge out of
// the world's tickers. Left to the base destructor, the world would keep a pointer to a destroyed
// ticker.
BulletHingeConstraintComponent::~BulletHingeConstraintComponent() { unlinkBodies(); }

void BulletHingeConstraintComponent::registerType(ComponentManager& manager) {
    manager.beginType("BulletHingeConstraintComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&BulletHingeConstraintComponent::create);
    declareProperties(*manager.getCurrentTypeProperties());
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* BulletHingeConstraintComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new BulletHingeConstraintComponent(entity, instanceId, instanceName);
}

void BulletHingeConstraintComponent::onRegister() {
    setRegistered();
    linkBodies(*this, kModule, "Body A required for hinge constraint");
}

void BulletHingeConstraintComponent::onUnregister() {
    unlinkBodies();
    unregisterTicks();
}

btTypedConstraint* BulletHingeConstraintComponent::createConstraint(btRigidBody& a, btRigidBody* b) {
    const PropertyContainer& p = getProperties();
    const btVector3 pivotA = toBt(p.value(PivotInAProperty).vector3);
    const btVector3 axisA = toBt(axisProperty(*this, kModule, AxisInAProperty));
    // With no body B the hinge is fixed to the world, and the B pivot and axis are neither read
    // nor checked. The final true makes body A the reference frame, which settles the sign of the
    // hinge angle. The caller owns the result, and releaseConstraint deletes it.
    btHingeConstraint* hinge =
        b == nullptr ? new btHingeConstraint(a, pivotA, axisA, true)
                     : new btHingeConstraint(a, *b, pivotA, toBt(p.value(PivotInBProperty).vector3), axisA,
                                             toBt(axisProperty(*this, kModule, AxisInBProperty)), true);
    // A low limit above the high one leaves the hinge free.
    hinge->setLimit(p.value(LowerLimitProperty).floatValue * kRadiansPerDegree,
                    p.value(UpperLimitProperty).floatValue * kRadiansPerDegree, p.value(LimitSoftnessProperty).floatValue,
                    p.value(LimitBiasProperty).floatValue, p.value(LimitRelaxationProperty).floatValue);
    return hinge;
}

void BulletHingeConstraintComponent::onConstraintAdded() { getBulletWorld()->addTicker(this); }

void BulletHingeConstraintComponent::onConstraintRemoving() { getBulletWorld()->removeTicker(this); }

void BulletHingeConstraintComponent::tick(float) {
    // The cast holds because createConstraint makes nothing but hinges.
    auto* hinge = static_cast<btHingeConstraint*>(getConstraint());
    const PropertyContainer& p = getProperties();
    if (hinge == nullptr || !p.value(MotorEnabledProperty).boolValue) return;
    hinge->enableAngularMotor(true, p.value(MotorTargetVelocityProperty).floatValue,
                              p.value(MotorMaxImpulseProperty).floatValue);
}

}  // namespace vell
