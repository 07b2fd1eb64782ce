#pragma once
// The base of the drawables that draw one render object with their entity's material (meshes,
// skybox, chain, particles): it holds the object, takes and fills it at registration, puts it on
// and off the layers, lets the render managers bind the material around it, and can keep its
// box on a local box under the entity's render transform. No component type of its own.
//
// Frame thread only.

#include "components/RenderableComponent.h"
#include "render/RenderableObject.h"

#include <cstdint>

namespace vell {

class RendererShader;
class SpatialComponent;
struct MaterialUniforms;

class SingleObjectDrawable : public RenderableComponent {
public:
    bool hasRenderObject() const override { return object_ != nullptr; }
    void addToLayers() override { addObjectToLayers(object_); }
    void removeFromLayers() override { removeObjectFromLayers(object_); }

    RenderableObject* getRenderObject() const { return object_; }

protected:
    SingleObjectDrawable(Entity* entity, uint32_t id, const char* name);

    // The shader of the material component's renderer material (after resolveMaterialAndLayers).
    // Null, with noMaterial through logError when there is no renderer material and noShader
    // when it has no shader.
    RendererShader* findShader(const char* noMaterial, const char* noShader);
    // Takes the render object from the world's pool: sort key from "z-order", the shader, the
    // visibility mode, the box, this drawable as owner and functions, the drawable kind's table
    // (a constant). When the table binds the material (managerBoundFunctions) the material's
    // renderer material is the key, and the render managers bind and unbind the material component
    // around the draw; else the draw does it itself. False outside a world.
    bool takeRenderObject(RendererShader* shader, VisibilityMode visibility, const BoundingBox& box,
                          const RenderableFunctions& functions);
    // A kind's table whose draws the render managers bind the material component around.
    static constexpr RenderableFunctions managerBoundFunctions(RenderableFunctions::ObjectFn draw,
                                                              RenderableFunctions::InstancesFn instances = nullptr) {
        return {draw, instances, &SingleObjectDrawable::bindMaterial, nullptr, &SingleObjectDrawable::unbindMaterial};
    }
    // From now until releaseDrawable, every render transform of the spatial puts the box on
    // followedBounds() under the entity's render matrix, and on the layers the object follows.
    void followRenderTransform(SpatialComponent& spatial);
    // The local box the object's box follows; null keeps the box as it is.
    virtual const BoundingBox* followedBounds() const { return nullptr; }
    // The object's depth order from the material's blend.
    void onMaterialBlendChanged() override;
    // The end of a drawable's unregistration: stops following, leaves the layers and forgets
    // the material, returns the object to the pool and drops the tick registrations.
    void releaseDrawable();
    // Fills the material uniforms (colour white) from the material component, with the lights of
    // the world's light manager for lightingBox at the entity's render position when lightingBox
    // is given, and applies them with the material's render state.
    void applyMaterialUniforms(const BoundingBox* lightingBox);
    // The uniforms applyMaterialUniforms applies.
    void fillDrawUniforms(MaterialUniforms& uniforms, const BoundingBox* lightingBox) const;

    // The drawable of a render object this class filled.
    template <class Drawable>
    static Drawable* ownerOf(const RenderableObject* object) {
        return static_cast<Drawable*>(static_cast<SingleObjectDrawable*>(object->owner));
    }

private:
    static void onRenderTransform(void* drawable);
    static void bindMaterial(RenderableObject* object);
    static void unbindMaterial(RenderableObject* object);

    // First, to take the room the base leaves after its last field.
    bool following_ = false;  // the render listener is installed
    RenderableObject* object_ = nullptr;
};

}  // namespace vell
