#pragma once
// The "look-at" component: the rotation that makes its entity face a target entity with a given
// up direction. It does not turn its entity; cameras and listeners multiply the rotation in.
// With a target the rotation follows the rendered positions of both entities every frame, before
// drawing; without one it is the "look-at-rotation" property.

#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "scene/Component.h"

#include <cstdint>

namespace vell {

class ComponentManager;

class LookAtComponent : public Component {
public:
    enum PropertyIndex : uint8_t { TargetEntityProperty = 0, LookAtRotationProperty = 1, InitialUpVectorProperty = 2 };

    LookAtComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "look-at"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    // Resolves the target; a path that finds nothing leaves the component without target or tick,
    // and is told once with the template file and entity it was read from.
    void onRegister() override;
    void onUnregister() override;
    const char* getClassName() const override { return "LookAtComponent"; }

    // Null when there is none.
    Entity* getTarget() const { return target_; }
    const Quaternion& getRotation() const { return rotation_; }
    // The target's world position; the origin without a target or when it has no spatial.
    Vector3 getTargetPosition() const;
    // The rotation from the entity's world position towards the target's with the current up
    // vector; the identity without a target (whatever "look-at-rotation" holds) or when either
    // entity has no spatial.
    Quaternion computeWorldRotation() const;
    // Writes both up vectors.
    void resetUpVector(const Vector3& up);
    // Keeps the current up vector as the previous one; frames blend between the two by their
    // interpolation factor until the next set or reset.
    void setUpVector(const Vector3& up);
    const Vector3& getUpVector() const { return currentUp_; }
    const Vector3& getPreviousUpVector() const { return previousUp_; }

private:
    static void onPropertiesChanged(void* user, const uint8_t* indices, uint32_t count);
    static void frameUpdate(void* component, const TickEvent* event);

    Entity* target_ = nullptr;
    // Whether this component holds a reference on the target (never on its own entity or an
    // ancestor, which outlive its registration anyway).
    bool retainsTarget_ = false;
    Quaternion rotation_;
    Vector3 previousUp_{0.0f, 0.0f, 1.0f};
    Vector3 currentUp_{0.0f, 0.0f, 1.0f};
};

// The rotation whose matrix has the columns right, forward (towards target) and up, for an eye
// at eye; forward is +y when target is within 0.001 of eye. An up vector parallel to forward
// gives the identity.
Quaternion lookRotation(const Vector3& eye, const Vector3& target, const Vector3& up);

}  // namespace vell
