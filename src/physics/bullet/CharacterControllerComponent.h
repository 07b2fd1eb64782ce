#pragma once
// The "character" component: a kinematic sphere that walks at a set velocity, falls under
// gravity, stands on ground within 45 degrees, slides along steeper walls, jumps and is carried by
// the moving bodies it stands on. It keeps its own position and never writes the entity's
// transform: callers read it with getPosition.

#include "core/math/Vector3.h"
#include "scene/Component.h"

namespace vell {

class PropertyDefinitions;

class CharacterControllerComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        RadiusProperty = 0,     // read at registration
        JumpForceProperty = 1,  // vertical speed of a jump; a change applies at once
    };

    CharacterControllerComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {}

    static uint32_t typeId();
    static void declareProperties(PropertyDefinitions& properties);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "character"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    // Scripts drive the character through this class: the entity's transform does not follow the
    // controller by itself, so a script reads getPosition and places the entity.
    const char* getClassName() const override { return "CharacterComponent"; }

    virtual void refresh() = 0;
    // The walking velocity, units per second.
    virtual void setWalkDirection(const Vector3& direction) = 0;
    // Leaves the ground upwards at the jump speed; nothing while airborne.
    virtual void jump() = 0;
    // The centre of the sphere.
    virtual Vector3 getPosition() const = 0;
};

}  // namespace vell
