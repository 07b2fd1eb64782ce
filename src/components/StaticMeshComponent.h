#pragma once
// The "static-mesh" component: draws the renderer mesh of its entity's mesh-data component with
// the entity's material at the entity's interpolated render transform. It keeps one render
// object whose box follows the entity's render transform.
//
// Frame thread only.

#include "components/RenderableComponent.h"

#include <cstdint>

namespace vell {

class MeshDataComponent;
class Renderer;

class StaticMeshComponent : public RenderableComponent {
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

    bool hasRenderObject() const override { return object_ != nullptr; }
    void addToLayers() override;
    void removeFromLayers() override;

    RenderableObject* getRenderObject() const { return object_; }
    MeshDataComponent* getMeshComponent() const { return mesh_; }

private:
    static void onRenderTransform(void* component);
    static void draw(RenderableObject* object);
    static void bindMaterial(RenderableObject* object);
    static void unbindMaterial(RenderableObject* object);
    void drawMesh();

    RenderableObject* object_ = nullptr;
    MeshDataComponent* mesh_ = nullptr;
    Renderer* renderer_ = nullptr;
    bool listening_ = false;  // the render listener is installed
};

}  // namespace vell
