#pragma once
// The "hinge-constraint" component: joins body A to body B (or to the world) so that it turns
// about one axis, with optional angle limits and an angular motor. The bodies are the rigid bodies
// of the "physics" components of the entities "body-a" and "body-b" lead to.

#include "scene/Component.h"

namespace vell {

class PropertyDefinitions;

class HingeConstraintComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        BodyAProperty = 0,
        BodyBProperty = 1,
        PivotInAProperty = 2,
        PivotInBProperty = 3,
        AxisInAProperty = 4,
        AxisInBProperty = 5,
        LowerLimitProperty = 6,  // degrees
        UpperLimitProperty = 7,  // degrees; below the lower limit the hinge turns freely
        LimitSoftnessProperty = 8,
        LimitBiasProperty = 9,
        LimitRelaxationProperty = 10,
        MotorEnabledProperty = 11,
        MotorTargetVelocityProperty = 12,  // radians per second
        MotorMaxImpulseProperty = 13,
    };

    HingeConstraintComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {}

    static uint32_t typeId();
    static void declareProperties(PropertyDefinitions& properties);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "hinge-constraint"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
};

}  // namespace vell
