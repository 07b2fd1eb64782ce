/*
 * Draws a mesh bent by the bones of a sibling skeleton. Registration gathers material and layers,
 * bones, shader, mesh and spatial in that order and leaves at the first one missing, before a
 * render object is taken. Each draw checks the mesh's bone indices against the bound count, brings
 * the bone matrices into this entity's space and hands them to the renderer in list order. The
 * bound bones are shared state: bindBones fills them, and releaseBones empties them on failure,
 * loss of the skeleton, unregistration and destruction.
 */
#include "components/SkinnedMeshComponent.h"

#include "assets/formats/MeshAsset.h"
#include "assets/formats/MeshData.h"
#include "components/AnimationLimits.h"
#include "components/BoneSpatialComponent.h"
#include "components/MaterialComponent.h"
#include "components/MeshAssetComponent.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/TextForms.h"
#include "core/math/Transform.h"
#include "core/properties/PropertyDefinitions.h"
#include "render/RenderableObject.h"
#include "gpu/Renderer.h"
#include "gpu/RendererShader.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/SpatialComponent.h"

#include <cmath>
#include <cstdio>

namespace vell {

namespace {

const NamedId kSkinnedMeshType("skinned-mesh");

bool isFinite(const Matrix44& m) {
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

const RenderableFunctions SkinnedMeshComponent::kDrawFunctions = managerBoundFunctions(&SkinnedMeshComponent::draw);

SkinnedMeshComponent::SkinnedMeshComponent(Entity* entity, uint32_t id, const char* name)
    : SingleObjectDrawable(entity, id, name) {}

SkinnedMeshComponent::~SkinnedMeshComponent() { releaseBones(); }

uint32_t SkinnedMeshComponent::typeId() { return kSkinnedMeshType; }

void SkinnedMeshComponent::registerType(ComponentManager& manager) {
    manager.beginType("SkinnedMeshComponent", static_cast<int32_t>(typeId()),
                      static_cast<int32_t>(RenderableComponent::typeId()));
    manager.setFactory(&SkinnedMeshComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // The order of these additions must match PropertyIndex: mesh takes the first index after the
    // inherited renderable properties, bounds-max the sixth. Swapping two lines would make value()
    // read the wrong property.
    properties->addHashId("mesh", HashId());
    properties->addBool("dynamic-lighting", false);
    properties->addHashId("skeleton-root", HashId());
    properties->addHashIdArray("bones-list");
    properties->addVector3("bounds-min", Vector3{-1.0f, -1.0f, -1.0f});
    properties->addVector3("bounds-max", Vector3{1.0f, 1.0f, 1.0f});
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* SkinnedMeshComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new SkinnedMeshComponent(entity, instanceId, instanceName);
}

void SkinnedMeshComponent::onRegister() {
    setRegistered();
    skeletonLost_ = false;
    if (!resolveMaterialAndLayers()) return;
    if (!bindBones()) return;
    RendererShader* shader = findShader("RendererMaterial missing", "No shader program");
    if (shader == nullptr) return;
    Component* mesh = findComponentFor(MeshAssetComponent::typeId(), getProperties().value(MeshProperty).hashId().hash);
    if (mesh == nullptr) return;
    mesh_ = static_cast<MeshAssetComponent*>(mesh);
    // The bounds and the bone matrices are in the entity's space: without a spatial there is none.
    SpatialComponent* spatial = getSpatial();
    if (spatial == nullptr) {
        logError("SpatialComponent missing");
        return;
    }
    const PropertyContainer& properties = getProperties();
    // Set before the render object is taken and the transform followed, since both use it: the
    // object starts with this box in world space, and followedBounds hands out a pointer to the
    // local one.
    localBounds_ =
        BoundingBox::fromMinMax(properties.value(BoundsMinProperty).vector3, properties.value(BoundsMaxProperty).vector3);
    if (!takeRenderObject(shader, VisibilityFrustum, localBounds_.transform(spatial->getWorldMatrix()),
                          kDrawFunctions))
        return;
    renderer_ = getRenderer();
    updateLayerPresence();
    followRenderTransform(*spatial);
}

// Binds the whole list or nothing. A bone's position in the list is the index the vertices use, so
// the order must match the mesh. A bone listed twice takes two places and is retained and released
// twice.
bool SkinnedMeshComponent::bindBones() {
    char message[kAnimationMessageSize];  // longer reports are cut
    const PropertyContainer& properties = getProperties();
    const HashId& rootId = properties.value(SkeletonRootProperty).hashId();
    // The skeleton is a sibling: a child of this entity's parent.
    const Entity* parent = getEntityConst()->getParent();
    Entity* root = parent != nullptr ? parent->getChildById(rootId.hash) : nullptr;
    if (root == nullptr) {
        std::snprintf(message, sizeof message, "Skeleton not found: %s", rootId.text);
        logError(message);
        return false;
    }
    const HashIdList& bones = properties.value(BonesListProperty).hashIdList();
    // The bone arrays and the matrix array in drawMesh have exactly kMaxSkinningBones places, so a
    // list of that length still fits and a longer one is refused before anything is retained.
    if (bones.size() > kMaxSkinningBones) {
        std::snprintf(message, sizeof message, "Too many bones: %zu, at most %u", bones.size(), kMaxSkinningBones);
        logError(message);
        return false;
    }
    const uint32_t boneSpatialType = BoneSpatialComponent::typeId();
    for (const HashId& id : bones) {
        Entity* bone = root->findChildById(id.hash);
        if (bone == nullptr) {
            std::snprintf(message, sizeof message, "Bone entity not found: %s", id.text);
            logError(message);
            releaseBones();
            return false;
        }
        Component* spatial = bone->getComponentByType(boneSpatialType);
        // Both branches only write the message; the shared exit below logs it and releases the
        // bones bound so far. The type check must come before the static_cast, which checks
        // nothing itself.
        if (spatial == nullptr) {
            std::snprintf(message, sizeof message, "Component type '%s' requested for entity '%s'",
                          typeIdName(boneSpatialType).c_str(), bone->getName());
        } else if (!spatial->isInheritedFrom(boneSpatialType)) {
            std::snprintf(message, sizeof message, "Cannot cast component '%s' to type '%s'", spatial->getName(),
                          typeIdName(boneSpatialType).c_str());
            spatial = nullptr;
        }
        if (spatial == nullptr) {
            logError(message);
            releaseBones();
            return false;
        }
        // The count rises last, so it covers only filled places: if the third bone of five fails,
        // boneCount_ is 2 and releaseBones gives back exactly those two.
        bone->retain();
        boneEntities_[boneCount_] = bone;
        boneSpatials_[boneCount_] = static_cast<BoneSpatialComponent*>(spatial);
        ++boneCount_;
    }
    return true;
}

void SkinnedMeshComponent::releaseBones() {
    for (uint32_t i = 0; i < boneCount_; ++i) {
        boneEntities_[i]->release();
        boneEntities_[i] = nullptr;
        boneSpatials_[i] = nullptr;
    }
    boneCount_ = 0;
}

void SkinnedMeshComponent::onUnregister() {
    mesh_ = nullptr;
    releaseBones();
    // The cached verdict holds only for the bone count of this registration; the next one may bind
    // a different number.
    checkedMesh_ = nullptr;
    renderer_ = nullptr;
    releaseDrawable();
}

void SkinnedMeshComponent::draw(RenderableObject* object) { ownerOf<SkinnedMeshComponent>(object)->drawMesh(); }

bool SkinnedMeshComponent::computeBoneMatrices(Matrix44* out) {
    const SpatialComponent* spatial = getSpatialConst();
    if (spatial == nullptr || skeletonLost_) return false;
    // A bone whose entity is no longer constructed ends the binding: the skeleton has gone.
    for (uint32_t i = 0; i < boneCount_; ++i) {
        if (!boneEntities_[i]->isConstructed()) {
            log("SkinnedMeshComponent", LogWarning, "Entity '%s': the skeleton has gone, nothing is drawn",
                getEntityName());
            // This sets boneCount_, the bound of the loop, to 0, so the function must leave at
            // once. The flag keeps later draws from going on with zero bones and from logging
            // again.
            releaseBones();
            skeletonLost_ = true;
            return false;
        }
    }
    // A singular render matrix (a zero scale) has no inverse: nothing can be drawn.
    const Matrix44 inverse = inverseMatrix44(spatial->getRenderMatrix());
    if (!isFinite(inverse)) return false;
    // The draw sets the render matrix as object matrix, which cancels this inverse. With the
    // entity moved 5 along x and a bone matrix moving 7, out holds a move of 2, and 5 + 2 gives 7
    // again.
    for (uint32_t i = 0; i < boneCount_; ++i) out[i] = inverse * boneSpatials_[i]->getRenderBoneMatrix();
    return true;
}

bool SkinnedMeshComponent::boneIndicesFit(const MeshData* mesh) {
    // Keyed by the pointer, so as long as the mesh stays the same its vertices are scanned and a
    // misfit is logged once, not at each draw.
    if (mesh == checkedMesh_) return checkedMeshFits_;
    checkedMesh_ = mesh;
    checkedMeshFits_ = true;
    const VertexData& vertices = mesh->vertexData;
    const float* indices = vertices.getAttribute(VERTEX_BONE_INDICES);
    const float* weights = vertices.getAttribute(VERTEX_BONE_WEIGHTS);
    if (indices == nullptr || weights == nullptr) return true;
    // An index counts where its weight does not vanish; the renderer bounds the rest itself.
    for (uint32_t v = 0; v < vertices.count && checkedMeshFits_; ++v) {
        for (uint32_t k = 0; k < 4; ++k) {
            const float index = indices[size_t(v) * 4 + k];
            // Written as a negated range test so that a NaN index fails too. With 3 bones bound,
            // index 3 at weight 0.5 rejects the mesh, while the same index at weight 0 passes.
            if (weights[size_t(v) * 4 + k] != 0.0f && !(index >= 0.0f && index < float(boneCount_))) {
                log("SkinnedMeshComponent", LogError,
                    "Entity '%s': vertex %u names bone %s of %u bound; the mesh is not drawn", getEntityName(), v,
                    NumberText(index).c_str(), boneCount_);
                checkedMeshFits_ = false;
                break;
            }
        }
    }
    return checkedMeshFits_;
}

void SkinnedMeshComponent::drawMesh() {
    MeshAsset* asset = mesh_ != nullptr ? mesh_->getMeshAsset() : nullptr;
    RendererMesh* mesh = asset != nullptr ? asset->rendererMesh() : nullptr;
    if (mesh == nullptr || renderer_ == nullptr) return;
    const MeshData* data = asset->meshData();
    if (data != nullptr && !boneIndicesFit(data)) return;
    Matrix44 bones[kMaxSkinningBones];
    // Comes before any uniform or matrix is set, so an early return has no render state to
    // restore. It also returns false without a spatial, which is why the pointer is used unchecked
    // below.
    if (!computeBoneMatrices(bones)) return;
    const bool dynamicLighting = getProperties().value(DynamicLightingProperty).boolValue;
    const BoundingBox lightingBox = getRenderObject()->boundingBox();
    applyMaterialUniforms(dynamicLighting ? &lightingBox : nullptr);
    const SpatialComponent* spatial = getSpatialConst();
    getRenderObject()->shader->setObjectMatrices(spatial->getRenderMatrix(), spatial->getRenderNormalMatrix());
    renderer_->drawSkinnedMesh(*mesh, bones, static_cast<int32_t>(boneCount_));
    getMaterialComponent()->restoreRenderState();
}

}  // namespace vell
