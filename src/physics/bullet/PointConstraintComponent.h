#pragma once
// The "point-constraint" component: a ball joint holding a point of body A to a point of body B,
// or to a fixed point of the world.

#include "scene/Component.h"

namespace vell {

class PropertyDefinitions;

class PointConstraintComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        BodyAProperty = 0,
        BodyBProperty = 1,
        PivotInAProperty = 2,
        PivotInBProperty = 3,
    };

    PointConstraintComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {}

    static uint32_t typeId();
    static void declareProperties(PropertyDefinitions& properties);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "point-constraint"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
};

}  // namespace vell
