#pragma once
// The "bone-spatial" component: marks its entity as a bone of a skeleton and holds the bone's
// offset, the fixed transform from the bone entity's frame to the frame in which a skinned mesh's
// vertices are bound to the bone. Skinned meshes read the bone matrix (the entity's render matrix
// times the offset) when they draw.
//
// World update thread only; the skinned mesh reads the bone matrix while the world renders.

#include "core/math/Matrix44.h"
#include "scene/Component.h"

#include <cstdint>

namespace vell {

class ComponentManager;

class BoneSpatialComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        OffsetPositionProperty = 0,
        OffsetRotationProperty = 1,
        OffsetScaleProperty = 2,
        BoneIdProperty = 3,
    };

    BoneSpatialComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "bone-spatial"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    // Reads the offset once and follows the entity's render transform.
    void onRegister() override;
    void onUnregister() override;

    // The entity's render matrix times the offset; recomputed while the render transform may have
    // changed since. Without a spatial, the offset alone.
    const Matrix44& getRenderBoneMatrix();
    // The entity's world matrix times the offset.
    void getWorldMatrix(Matrix44& out) const;
    const Matrix44& getOffsetMatrix() const { return offset_; }

private:
    static void onRenderTransform(void* component);

    Matrix44 offset_ = kMatrix44Identity;
    // Set at construction and by every render-transform change. Not cleared by a read: the render
    // transform also changes through paths that notify no listener (a reset of the render state).
    bool stale_ = true;
    Matrix44 bone_ = kMatrix44Identity;
    bool listening_ = false;
};

}  // namespace vell
