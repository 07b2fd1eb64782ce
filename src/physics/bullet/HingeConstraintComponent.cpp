/*
 * Supplies the hinge's type id and property defaults; the add calls must keep the order of
 * PropertyIndex, from body-a at 0 to motor-max-impulse at 13.
 */
#include "physics/bullet/HingeConstraintComponent.h"

#include "core/HashId.h"
#include "core/NamePath.h"
#include "core/properties/PropertyDefinitions.h"

namespace vell {

uint32_t HingeConstraintComponent::typeId() {
    static const NamedId id("hinge-constraint");
    return id.id;
}

void HingeConstraintComponent::declareProperties(PropertyDefinitions& properties) {
    properties.addEntityPath("body-a", NamePath());
    properties.addEntityPath("body-b", NamePath());
    properties.addVector3("pivot-in-a", Vector3{});
    properties.addVector3("pivot-in-b", Vector3{});
    // Both axes default to z, each in its own body's space.
    properties.addVector3("axis-in-a", Vector3{0.0f, 0.0f, 1.0f});
    properties.addVector3("axis-in-b", Vector3{0.0f, 0.0f, 1.0f});
    // The default lower limit of 1 lies above the upper limit of 0, so a hinge with neither
    // written turns freely.
    properties.addFloat("lower-limit", 1.0f);
    properties.addFloat("upper-limit", 0.0f);
    properties.addFloat("limit-softness", 0.9f);
    properties.addFloat("limit-bias", 0.3f);
    properties.addFloat("limit-relaxation", 1.0f);
    properties.addBool("motor-enabled", false);
    properties.addFloat("motor-target-velocity", 0.0f);
    properties.addFloat("motor-max-impulse", 0.0f);
}

}  // namespace vell
