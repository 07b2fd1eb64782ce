#pragma once
// The "slider-constraint" component: body A slides along the x axis of its slider frame against
// body B (or the world), within linear and angular limits, optionally driven by a linear motor.
// With the default limits (all 0) the bodies are locked together.

#include "scene/Component.h"

namespace vell {

class PropertyDefinitions;

class SliderConstraintComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        BodyAProperty = 0,
        BodyBProperty = 1,
        PositionInAProperty = 2,
        PositionInBProperty = 3,
        RotationInAProperty = 4,
        RotationInBProperty = 5,
        LowerLinearLimitProperty = 6,
        UpperLinearLimitProperty = 7,
        LowerAngularLimitProperty = 8,  // radians
        UpperAngularLimitProperty = 9,  // radians
        LinearMotorEnabledProperty = 10,
        LinearMotorTargetVelocityProperty = 11,
        LinearMotorMaxForceProperty = 12,
    };

    SliderConstraintComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {}

    static uint32_t typeId();
    static void declareProperties(PropertyDefinitions& properties);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "slider-constraint"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
};

}  // namespace vell
