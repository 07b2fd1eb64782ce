/*
 * Gives the component its type id and its four properties, each with an empty or zero default.
 */
#include "physics/bullet/PointConstraintComponent.h"

#include "core/HashId.h"
#include "core/NamePath.h"
#include "core/properties/PropertyDefinitions.h"

namespace vell {

uint32_t PointConstraintComponent::typeId() {
    static const NamedId id("point-constraint");
    return id.id;
}

void PointConstraintComponent::declareProperties(PropertyDefinitions& properties) {
    // Declared in PropertyIndex order, so body-a is 0 and pivot-in-b is 3.
    properties.addEntityPath("body-a", NamePath());
    properties.addEntityPath("body-b", NamePath());
    properties.addVector3("pivot-in-a", Vector3{});
    properties.addVector3("pivot-in-b", Vector3{});
}

}  // namespace vell
