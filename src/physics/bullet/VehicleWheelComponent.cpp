/*
 * Registers the wheel component's type with the manager, together with its factory and the
 * defaults of its suspension, friction and geometry properties.
 */
#include "physics/bullet/VehicleWheelComponent.h"

#include "core/HashId.h"
#include "core/math/Vector3.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"

namespace vell {

uint32_t VehicleWheelComponent::typeId() {
    static const NamedId id("vehicle-wheel");
    return id.id;
}

void VehicleWheelComponent::registerType(ComponentManager& manager) {
    // The calls up to endType describe one type: the factory and the property definitions go to
    // the type begun here, and endType is given the same id.
    manager.beginType("VehicleWheelComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&VehicleWheelComponent::create);
    PropertyDefinitions& p = *manager.getCurrentTypeProperties();
    // Declared in PropertyIndex order; isLeftWheel reads index 13, which has to be the last of
    // these fourteen.
    p.addFloat("suspension-stiffness", 5.88f);
    p.addFloat("suspension-compression", 0.83f);
    p.addFloat("suspension-damping", 0.88f);
    p.addFloat("suspension-rest-length", 0.6f);
    p.addFloat("friction-slip", 10.5f);
    p.addFloat("roll-influence", 0.1f);
    p.addFloat("max-suspension-travel", 0.5f);
    p.addFloat("max-suspension-force", 6000.0f);
    p.addVector3("connection-point-cs", Vector3{});
    p.addVector3("wheel-direction-cs", Vector3{});
    p.addVector3("wheel-axle-cs", Vector3{});
    p.addFloat("wheel-radius", 0.4f);
    p.addBool("is-front-wheel", false);
    p.addBool("is-left-wheel", false);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* VehicleWheelComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new VehicleWheelComponent(entity, instanceId, instanceName);
}

}  // namespace vell
