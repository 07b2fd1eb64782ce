#pragma once
// The "skinned-mesh" component: draws the renderer mesh of a "Mesh" asset deformed on the GPU by
// one matrix per bone. The bones are entities of a skeleton that is a sibling of this entity;
// each carries a "bone-spatial" component, and every draw expresses their bone matrices in this
// entity's space. The bounds come from properties, since the skinned vertices move.
//
// Frame thread only.

#include "components/SingleObjectDrawable.h"
#include "core/math/BoundingBox.h"
#include "gpu/RenderLimits.h"

#include <cstdint>

namespace vell {

class BoneSpatialComponent;
class MeshAssetComponent;
class Renderer;
struct MeshData;

class SkinnedMeshComponent : public SingleObjectDrawable {
public:
    enum PropertyIndex : uint8_t {
        MeshProperty = RenderablePropertyCount,
        DynamicLightingProperty = RenderablePropertyCount + 1,
        SkeletonRootProperty = RenderablePropertyCount + 2,
        BonesListProperty = RenderablePropertyCount + 3,
        BoundsMinProperty = RenderablePropertyCount + 4,
        BoundsMaxProperty = RenderablePropertyCount + 5,
    };

    SkinnedMeshComponent(Entity* entity, uint32_t id, const char* name);
    ~SkinnedMeshComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "skinned-mesh"; }
    // Finds material, skeleton, bones and mesh, takes and fills the render object, enters the
    // layers and follows the render transform. Each failure is logged and ends the registration
    // without render object.
    void onRegister() override;
    void onUnregister() override;

    MeshAssetComponent* getMeshComponent() const { return mesh_; }
    // Bones bound; 0 once a bone's entity has gone (nothing is drawn then).
    uint32_t getBoneCount() const { return boneCount_; }
    const BoundingBox& getLocalBounds() const { return localBounds_; }
    // The matrices the next draw hands to the renderer, each bone's matrix in this entity's space;
    // false when nothing would be drawn (a bone lost, a singular render matrix).
    bool computeBoneMatrices(Matrix44* out);

protected:
    // The bounds the properties give.
    const BoundingBox* followedBounds() const override { return &localBounds_; }

private:
    // What every record of the kind is drawn with.
    static const RenderableFunctions kDrawFunctions;
    static void draw(RenderableObject* object);
    bool bindBones();
    void releaseBones();
    // Whether every bone index the mesh weighs lies below the bone count; checked once a mesh.
    bool boneIndicesFit(const MeshData* mesh);
    void drawMesh();

    MeshAssetComponent* mesh_ = nullptr;
    Renderer* renderer_ = nullptr;
    BoundingBox localBounds_;
    uint32_t boneCount_ = 0;
    // Held while bound: the skeleton may be destroyed while the mesh still draws.
    Entity* boneEntities_[kMaxSkinningBones] = {};
    BoneSpatialComponent* boneSpatials_[kMaxSkinningBones] = {};
    // Set once a bone's entity went away: nothing is drawn until the component registers again.
    bool skeletonLost_ = false;
    const MeshData* checkedMesh_ = nullptr;
    bool checkedMeshFits_ = false;
};

}  // namespace vell
