#pragma once
// The abstract base of the components that give their entity a mesh: its MeshData (for physics
// shapes) and the renderer mesh made from it (for drawables). It is a data provider: the entity's
// drawables register after it has announced "ComponentDataLoaded".

#include "scene/Component.h"

#include <cstdint>

namespace vell {

class ComponentManager;
class RendererMesh;
struct BoundingBox;
struct MeshData;

enum MeshLoadBehaviour : uint32_t {
    MeshLoadAsync = 0,
    MeshLoadPreload = 1,
};

class MeshDataComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        LoadBehaviourProperty = 0,
        MeshDataPropertyCount = 1,
    };

    using Component::Component;

    static uint32_t typeId();
    // Abstract: no factory.
    static void registerType(ComponentManager& manager);

    bool isInheritedFrom(uint32_t typeId) const override;
    int32_t getRegistrationGroup() const override { return RegistrationDataProvider; }

    // Whether the mesh can be drawn and read now.
    virtual bool isReady() const = 0;
    // The box of the mesh's vertices in its own coordinates; only while ready.
    virtual const BoundingBox* getBoundingBox() const = 0;
    // Null while there is no mesh, or when the mesh has no GPU copy.
    virtual RendererMesh* getRendererMesh() const = 0;
    virtual const MeshData* getMesh() const = 0;
    virtual const char* getMeshName() const = 0;

    // The mesh of a mesh-data component for a "mesh" collision shape (the physics shape manager's
    // mesh accessor): null while the component is not ready.
    static const MeshData* meshOf(const Component& meshData);
};

}  // namespace vell
