#pragma once
// The "gen-rock-mesh" component: a mesh-data component that makes its mesh instead of loading
// it. From a seed and a few shape settings it builds a closed, lumpy rock by subdividing and
// smoothing a box and pushing random vertices along their normals; equal seeds and settings give
// equal rocks. The work runs as one task on the core task manager's worker; on completion the
// component takes the mesh, makes its renderer mesh and announces "ComponentDataLoaded".
//
// Registration, completion and the mesh queries run on the frame thread; the generation touches
// only its own record.

#include "assets/formats/MeshData.h"
#include "components/MeshDataComponent.h"
#include "core/AllocatorCallbacks.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"

#include <cstdint>

namespace vell {

class RendererMesh;
struct Task;

// The shape settings of one rock, as taken from the properties at submission.
struct RockSettings {
    uint32_t seed = 123456789;
    Vector3 size{1.0f, 1.0f, 1.0f};     // half the box's extent on each axis, at least 0.01
    Vector2 uvScale{1.0f, 1.0f};
    float texVRotation = 0.0f;          // radians
    uint32_t iterations = 2;            // subdivision steps, at most kMaxRockIterations
    float distortionCoverage = 0.5f;    // share of the vertices pushed in each step
    float distortionAmount = 0.1f;
    float distortionIterPow = 1.0f;     // how fast later steps push less
    bool invertFirstStep = false;
    bool invertSecondStep = false;
    float finalSmoothingAmount = 1.0f;  // 0 or less: no final smoothing
};

// Subdivision steps a rock takes at most (1538 vertices).
inline constexpr uint32_t kMaxRockIterations = 4;

class GenRockMeshComponent : public MeshDataComponent {
public:
    enum PropertyIndex : uint8_t {
        SeedProperty = MeshDataPropertyCount,
        SizeProperty,
        UvScaleProperty,
        TexVRotationProperty,
        NumIterationsProperty,
        DistortionCoverageProperty,
        DistortionAmountProperty,
        DistortionIterPowProperty,
        InvertFirstStepProperty,
        InvertSecondStepProperty,
        FinalSmoothingAmountProperty,
    };

    GenRockMeshComponent(Entity* entity, uint32_t id, const char* name);
    ~GenRockMeshComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "gen-rock-mesh"; }
    // Submits the generation with the properties of this moment ("load-behaviour" is ignored).
    // Without a core task manager the rock is generated at once.
    void onRegister() override;
    // Cancels a pending generation (a running one finishes and is dropped) and frees the mesh.
    void onUnregister() override;

    // No generation pending.
    bool isReady() const override { return pending_ == nullptr; }
    const BoundingBox* getBoundingBox() const override { return &mesh_.vertexData.bounds; }
    RendererMesh* getRendererMesh() const override { return rendererMesh_; }
    // Never null; empty until generated.
    const MeshData* getMesh() const override { return &mesh_; }
    const char* getMeshName() const override { return "GeneratedRock"; }

    // The settings the properties give, non-finite numbers replaced by their defaults.
    RockSettings readSettings() const;
    // Builds the rock into out (which must be empty), drawing the generator's state from
    // allocator. Any thread.
    static void generate(const RockSettings& settings, const AllocatorCallbacks& allocator, MeshData& out);

private:
    struct Generation;
    static void run(void* data, Task* task);
    static void complete(void* data, Task* task, uint32_t state);
    void takeMesh(MeshData& mesh);

    RendererMesh* rendererMesh_ = nullptr;
    MeshData mesh_;
    Task* pending_ = nullptr;
};

}  // namespace vell
