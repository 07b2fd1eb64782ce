/*
 * Places the wheel entities of a vehicle in the fixed step. registerWheelUpdate hooks onWheelTick
 * to the tick, which hands the event to updateWheels; that runs the implementation's updateVehicle
 * and then copies one transform per wheel to the scene. The wheel count comes from the property
 * list, the entities from the child order, so the two can disagree, and a flag kept between steps
 * stops the mismatch being logged each time.
 */
#include "physics/bullet/VehicleComponent.h"

#include "core/HashId.h"
#include "core/properties/PropertyDefinitions.h"
#include "physics/bullet/VehicleWheelComponent.h"
#include "scene/Entity.h"
#include "scene/SpatialComponent.h"

#include <cstdio>

namespace vell {

namespace {

// The last of the priorities: the wheels follow everything else of the fixed step.
constexpr int32_t kWheelUpdatePriority = 8;

}  // namespace

VehicleComponent::VehicleComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {}

VehicleComponent::~VehicleComponent() = default;

uint32_t VehicleComponent::typeId() {
    static const NamedId id("vehicle");
    return id.id;
}

void VehicleComponent::declareProperties(PropertyDefinitions& properties) {
    // The order must stay that of PropertyIndex, since the getters below look properties up by
    // those values.
    properties.addHashIdArray("wheels");
    properties.addHashId("chassis", HashId());
    properties.addFloat("drag-coeff", 0.3f);
    properties.addFloat("down-force-coeff", 0.1f);
    properties.addString("raycast-filter-mask", "b1111111111111111");
}

Entity* VehicleComponent::getChassisEntity() const {
    const Entity* entity = getEntityConst();
    return entity->findChildById(getProperties().value(ChassisProperty).hashId().hash);
}

uint32_t VehicleComponent::getWheelCount() const {
    return static_cast<uint32_t>(getProperties().value(WheelsProperty).hashIdList().size());
}

// Child 0 is not a wheel, so wheel 0 is child 1 and wheel 3 is child 4.
Entity* VehicleComponent::getWheelEntity(uint32_t wheel) const { return getEntityConst()->getChildByIndex(wheel + 1); }

void VehicleComponent::registerWheelUpdate() { registerTicks(kWheelUpdatePriority, TickFixedTick, &onWheelTick); }

void VehicleComponent::onWheelTick(void* component, const TickEvent* event) {
    static_cast<VehicleComponent*>(component)->updateWheels(*event);
}

void VehicleComponent::updateWheels(const TickEvent& event) {
    // Comes first so the transforms read below belong to this step.
    updateVehicle(event);
    const uint32_t count = getWheelCount();
    bool missing = false;
    for (uint32_t i = 0; i < count; ++i) {
        Entity* wheel = getWheelEntity(i);
        if (wheel == nullptr) {
            missing = true;
            continue;
        }
        Vector3 position;
        Quaternion rotation = kQuaternionIdentity;
        getWheelTransform(position, rotation, i);
        const auto& settings = static_cast<const VehicleWheelComponent&>(
            getComponentOfTypeChecked(wheel, VehicleWheelComponent::typeId()));
        if (settings.isLeftWheel()) rotation = rotation * kLeftWheelTurn;
        if (SpatialComponent* spatial = wheel->getSpatial()) spatial->setWorldPositionRotation(position, rotation);
    }
    // With 4 wheels listed and 4 children, child 4 does not exist: the log says 4 wheels but 3
    // wheel entities.
    if (missing && !missingWheelsReported_) {
        char text[96];
        std::snprintf(text, sizeof(text), "%u wheels but %u wheel entities", count,
                      getEntityConst()->getNumChildren() > 0 ? getEntityConst()->getNumChildren() - 1 : 0u);
        logError(text);
    }
    missingWheelsReported_ = missing;
}

}  // namespace vell
