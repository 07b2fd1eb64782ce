#pragma once
// The "static-mesh" component: draws the renderer mesh of its entity's mesh-data component with
// the entity's material at the entity's interpolated render transform. It keeps one render
// object whose box follows the entity's render transform.
//
// Frame thread only.

#include "components/SingleObjectDrawable.h"

#include <cstdint>

namespace vell {

class MeshDataComponent;
class Renderer;
struct InstanceRun;
struct MaterialUniforms;

class StaticMeshComponent : public SingleObjectDrawable {
public:
    enum PropertyIndex : uint8_t {
        MeshProperty = RenderablePropertyCount,
        DynamicLightingProperty = RenderablePropertyCount + 1,
    };

    StaticMeshComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "static-mesh"; }
    // Finds material and mesh, takes and fills the render object, enters the layers and follows
    // the render transform. Each failure is logged and ends the registration without render object.
    void onRegister() override;
    void onUnregister() override;

    MeshDataComponent* getMeshComponent() const { return mesh_; }
    // Instance rows written by every static mesh's instanced draws so far (frame thread): rows
    // drawn again from a kept run are not written again.
    static uint64_t instanceRowsWritten();

protected:
    // The mesh's bounds.
    const BoundingBox* followedBounds() const override;
    // "dynamic-lighting" changes what the object's draw reads: its layers hear of it as of an update.
    void onDrawPropertyChanged(uint8_t index) override;

private:
    // Writes a draw's model rows from its objects for the renderer.
    class RunModels;
    // What every record of the kind is drawn with.
    static const RenderableFunctions kDrawFunctions;
    static void draw(RenderableObject* object);
    // Objects of one mesh: each run whose material draws alike, with equal material uniforms,
    // in one instanced draw where the renderer can; every other object by itself.
    static uint32_t drawInstances(RenderableObject* const* objects, uint32_t count, InstanceRun& run);
    // The draws the run's record holds, drawn again; false (nothing drawn) when they no longer fit.
    static bool drawKept(RenderableObject* const* objects, bool withValues, uint32_t read, InstanceRun& run,
                         uint32_t& draws);
    void drawMesh();
    // The same with the uniforms already filled for this draw.
    void drawMesh(const MaterialUniforms& uniforms);
    // The material uniforms of this object's next draw.
    void fillUniforms(MaterialUniforms& uniforms) const;

    MeshDataComponent* mesh_ = nullptr;
};

}  // namespace vell
