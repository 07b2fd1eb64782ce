/*
 * Supplies the character component's type id and property defaults; the add calls must keep the
 * order of PropertyIndex, radius before jump-force.
 */
#include "physics/bullet/CharacterControllerComponent.h"

#include "core/HashId.h"
#include "core/properties/PropertyDefinitions.h"

namespace vell {

uint32_t CharacterControllerComponent::typeId() {
    static const NamedId id("character");
    return id.id;
}

void CharacterControllerComponent::declareProperties(PropertyDefinitions& properties) {
    properties.addFloat("radius", 1.0f);
    properties.addFloat("jump-force", 5.0f);
}

}  // namespace vell
