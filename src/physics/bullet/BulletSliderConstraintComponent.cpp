/*
 * Builds a Bullet slider from the component's frames, limits and motor settings, between two
 * bodies or between body A and the world. Registration links the bodies and unregistering or
 * destruction unlinks them. createConstraint loads the full set of properties into a new slider,
 * and the property listener then copies some later changes into the live one.
 */
#include "physics/bullet/BulletSliderConstraintComponent.h"

#include "core/properties/PropertyDefinitions.h"
#include "physics/bullet/BulletConversions.h"
#include "scene/ComponentManager.h"

#include <btBulletDynamicsCommon.h>

namespace vell {

namespace {

const char* const kModule = "SliderConstraintComponent";

}  // namespace

BulletSliderConstraintComponent::BulletSliderConstraintComponent(Entity* entity, uint32_t id, const char* name)
    : SliderConstraintComponent(entity, id, name) {
    // Listening starts at construction, so changes can arrive before any slider exists;
    // onPropertiesChanged has to allow for that.
    getMutableProperties().addListener(this, &BulletSliderConstraintComponent::onPropertiesChanged);
}

BulletSliderConstraintComponent::~BulletSliderConstraintComponent() { unlinkBodies(); }

void BulletSliderConstraintComponent::registerType(ComponentManager& manager) {
    manager.beginType("BulletSliderConstraintComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&BulletSliderConstraintComponent::create);
    declareProperties(*manager.getCurrentTypeProperties());
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* BulletSliderConstraintComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new BulletSliderConstraintComponent(entity, instanceId, instanceName);
}

void BulletSliderConstraintComponent::onRegister() {
    setRegistered();
    linkBodies(*this, kModule, "Body A required for slider constraint");
}

void BulletSliderConstraintComponent::onUnregister() {
    unlinkBodies();
    unregisterTicks();
}

btTypedConstraint* BulletSliderConstraintComponent::createConstraint(btRigidBody& a, btRigidBody* b) {
    const PropertyContainer& p = getProperties();
    const btTransform frameA =
        toBtTransform(rotationProperty(*this, kModule, RotationInAProperty), p.value(PositionInAProperty).vector3);
    btSliderConstraint* slider = nullptr;
    // The library derives the world-side frame from the body's present pose, so travel starts at 0
    // and the limits bound A's own movement.
    if (b == nullptr) {
        // The library's one-body form takes the body in its second place: body A against the world.
        slider = new btSliderConstraint(a, frameA, true);
    } else {
        const btTransform frameB =
            toBtTransform(rotationProperty(*this, kModule, RotationInBProperty), p.value(PositionInBProperty).vector3);
        // The final true measures travel in frame A, along its x axis, as B relative to A: if A
        // moves +1 while B stays still, the position reads -1.
        slider = new btSliderConstraint(a, *b, frameA, frameB, true);
    }
    // A lower limit above the upper one leaves that axis free, and equal limits lock it: 1 and -1
    // free the slide, 0 and 0 hold it in place. Angular limits are in radians.
    slider->setLowerLinLimit(p.value(LowerLinearLimitProperty).floatValue);
    slider->setUpperLinLimit(p.value(UpperLinearLimitProperty).floatValue);
    slider->setLowerAngLimit(p.value(LowerAngularLimitProperty).floatValue);
    slider->setUpperAngLimit(p.value(UpperAngularLimitProperty).floatValue);
    slider->setMaxLinMotorForce(p.value(LinearMotorMaxForceProperty).floatValue);
    // The target velocity has an effect only while the motor is powered, and the maximum force
    // bounds how hard it pushes.
    slider->setTargetLinMotorVelocity(p.value(LinearMotorTargetVelocityProperty).floatValue);
    slider->setPoweredLinMotor(p.value(LinearMotorEnabledProperty).boolValue);
    return slider;
}

void BulletSliderConstraintComponent::onPropertiesChanged(void* component, const uint8_t* indices, uint32_t count) {
    auto* self = static_cast<BulletSliderConstraintComponent*>(component);
    // The downcast holds because createConstraint in this class makes nothing but
    // btSliderConstraint.
    auto* slider = static_cast<btSliderConstraint*>(self->getConstraint());
    // Without a live slider the change needs no work here, since createConstraint reads the
    // current properties when it builds one.
    if (slider == nullptr) return;
    const PropertyContainer& p = self->getProperties();
    for (uint32_t i = 0; i < count; ++i) {
        switch (indices[i]) {
            case LowerLinearLimitProperty: slider->setLowerLinLimit(p.value(LowerLinearLimitProperty).floatValue); break;
            case UpperLinearLimitProperty: slider->setUpperLinLimit(p.value(UpperLinearLimitProperty).floatValue); break;
            case LinearMotorEnabledProperty:
                slider->setPoweredLinMotor(p.value(LinearMotorEnabledProperty).boolValue);
                break;
            case LinearMotorTargetVelocityProperty:
                slider->setTargetLinMotorVelocity(p.value(LinearMotorTargetVelocityProperty).floatValue);
                break;
            default: break;
        }
    }
}

}  // namespace vell
