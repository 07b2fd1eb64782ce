#pragma once
// The "skybox" component: draws the inside of a half-size-1 cube around the origin with its
// entity's material, always visible and writing no depth, so whatever is drawn after it covers
// it. Keeping the cube around the eye is the work of its draw style's shaders.
//
// Frame thread only.

#include "components/SingleObjectDrawable.h"
#include "render/SkyboxCube.h"

#include <cstdint>

namespace vell {

class Renderer;

class SkyboxComponent : public SingleObjectDrawable {
public:
    SkyboxComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "skybox"; }
    // Takes the render object once material and shader exist ("No material", "No shader" logged
    // otherwise) and enters the layers.
    void onRegister() override;
    void onUnregister() override;

    const SkyboxCube& getCube() const { return cube_; }

private:
    // What every record of the kind is drawn with.
    static const RenderableFunctions kDrawFunctions;
    static void draw(RenderableObject* object);

    Renderer* renderer_ = nullptr;
    SkyboxCube cube_;
};

}  // namespace vell
