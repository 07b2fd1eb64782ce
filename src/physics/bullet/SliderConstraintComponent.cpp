/*
 * Gives the component its type id and declares its thirteen properties, with defaults that leave
 * both frames unrotated and the motor off.
 */
#include "physics/bullet/SliderConstraintComponent.h"

#include "core/HashId.h"
#include "core/NamePath.h"
#include "core/math/Quaternion.h"
#include "core/properties/PropertyDefinitions.h"

namespace vell {

uint32_t SliderConstraintComponent::typeId() {
    static const NamedId id("slider-constraint");
    return id.id;
}

void SliderConstraintComponent::declareProperties(PropertyDefinitions& properties) {
    // The order follows PropertyIndex: a property added in the middle would shift the index of
    // those after it.
    properties.addEntityPath("body-a", NamePath());
    properties.addEntityPath("body-b", NamePath());
    properties.addVector3("position-in-a", Vector3{});
    properties.addVector3("position-in-b", Vector3{});
    // Identity rather than zeros, because a quaternion of zeros describes no rotation.
    properties.addQuaternion("rotation-in-a", kQuaternionIdentity);
    properties.addQuaternion("rotation-in-b", kQuaternionIdentity);
    properties.addFloat("lower-linear-limit", 0.0f);
    properties.addFloat("upper-linear-limit", 0.0f);
    properties.addFloat("lower-angular-limit", 0.0f);
    properties.addFloat("upper-angular-limit", 0.0f);
    properties.addBool("linear-motor-enabled", false);
    properties.addFloat("linear-motor-target-velocity", 0.0f);
    properties.addFloat("linear-motor-max-force", 0.0f);
}

}  // namespace vell
