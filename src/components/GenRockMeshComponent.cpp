/*
 * Generates a rock mesh from the component's properties, on the worker when a task manager is
 * there and directly otherwise. Registration copies the settings into a task record, run fills
 * that record's mesh, and complete hands it to takeMesh, which stores it and announces it.
 * pending_ links the component to its running task; unregistering and destruction cancel through
 * it, so that a late result does not reach a component that has let go.
 */
#include "components/GenRockMeshComponent.h"

#include "assets/formats/QuadMesh.h"
#include "core/CoreContext.h"
#include "core/HashId.h"
#include "core/TaskManager.h"
#include "core/math/Random.h"
#include "core/properties/PropertyDefinitions.h"
#include "gpu/Renderer.h"
#include "gpu/RendererMesh.h"
#include "scene/ComponentManager.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vell {

namespace {

const NamedId kGenRockType("gen-rock-mesh");

// A zero or negative half extent is lifted to this, which keeps the box from collapsing or turning
// inside out.
constexpr float kMinRockSize = 0.01f;
// Renderer mesh kind: indexed.
constexpr uint32_t kIndexedMesh = 0;

float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

TaskManager* taskManagerOf(const Component& component) {
    CoreContext* core = component.getCoreContext();
    return core != nullptr ? core->coreTaskManager() : nullptr;
}

}  // namespace

// The task's record: the component, the settings at submission, the generator's allocator and
// the mesh the generation fills.
struct GenRockMeshComponent::Generation {
    // Used by complete alone, and there just for a finished task; run must not follow it from the
    // worker.
    GenRockMeshComponent* component = nullptr;
    // A copy, so property changes made after submission do not reach the running generation.
    RockSettings settings;
    AllocatorCallbacks allocator;
    MeshData mesh;
};

GenRockMeshComponent::GenRockMeshComponent(Entity* entity, uint32_t id, const char* name)
    : MeshDataComponent(entity, id, name) {}

GenRockMeshComponent::~GenRockMeshComponent() {
    if (pending_ != nullptr) {
        // The task's record holds a raw pointer to this component, so the task has to be cancelled
        // before the component goes away.
        if (TaskManager* tasks = taskManagerOf(*this)) tasks->cancel(pending_);
        pending_ = nullptr;
    }
    delete rendererMesh_;
}

uint32_t GenRockMeshComponent::typeId() { return kGenRockType; }

void GenRockMeshComponent::registerType(ComponentManager& manager) {
    manager.beginType("GenRockMeshComponent", static_cast<int32_t>(typeId()),
                      static_cast<int32_t>(MeshDataComponent::typeId()));
    manager.setFactory(&GenRockMeshComponent::create);
    const RockSettings defaults;
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // The properties are read by PropertyIndex, so they must be added in the order of that enum,
    // starting at SeedProperty. The defaults come from RockSettings, which keeps them the same as
    // the fallbacks in readSettings.
    properties->addUInt("seed", defaults.seed);
    properties->addVector3("size", defaults.size);
    properties->addVector2("uv-scale", defaults.uvScale);
    properties->addFloat("tex-v-rotation", defaults.texVRotation);
    properties->addUInt("num-iterations", defaults.iterations);
    properties->addFloat("distortion-coverage", defaults.distortionCoverage);
    properties->addFloat("distortion-amount", defaults.distortionAmount);
    properties->addFloat("distortion-iter-pow", defaults.distortionIterPow);
    properties->addBool("invert-first-step", defaults.invertFirstStep);
    properties->addBool("invert-second-step", defaults.invertSecondStep);
    properties->addFloat("final-smoothing-amount", defaults.finalSmoothingAmount);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* GenRockMeshComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new GenRockMeshComponent(entity, instanceId, instanceName);
}

// Replaces non-finite numbers component by component: a size of (2, NaN, 3) becomes (2, 1, 3).
// Ranges are not applied here; generate raises small sizes and caps the iterations.
RockSettings GenRockMeshComponent::readSettings() const {
    const PropertyContainer& p = getProperties();
    const RockSettings defaults;
    RockSettings s;
    s.seed = p.value(SeedProperty).uintValue;
    const Vector3 size = p.value(SizeProperty).vector3;
    s.size = Vector3{finiteOr(size.x, defaults.size.x), finiteOr(size.y, defaults.size.y),
                     finiteOr(size.z, defaults.size.z)};
    const Vector2 uv = p.value(UvScaleProperty).vector2;
    s.uvScale = Vector2{finiteOr(uv.x, defaults.uvScale.x), finiteOr(uv.y, defaults.uvScale.y)};
    s.texVRotation = finiteOr(p.value(TexVRotationProperty).floatValue, defaults.texVRotation);
    s.iterations = p.value(NumIterationsProperty).uintValue;
    s.distortionCoverage = finiteOr(p.value(DistortionCoverageProperty).floatValue, defaults.distortionCoverage);
    s.distortionAmount = finiteOr(p.value(DistortionAmountProperty).floatValue, defaults.distortionAmount);
    s.distortionIterPow = finiteOr(p.value(DistortionIterPowProperty).floatValue, defaults.distortionIterPow);
    s.invertFirstStep = p.value(InvertFirstStepProperty).boolValue;
    s.invertSecondStep = p.value(InvertSecondStepProperty).boolValue;
    s.finalSmoothingAmount = finiteOr(p.value(FinalSmoothingAmountProperty).floatValue, defaults.finalSmoothingAmount);
    return s;
}

// The draws from the seeded generator happen in a fixed order, so adding, dropping or moving one
// changes the rocks that existing seeds give.
void GenRockMeshComponent::generate(const RockSettings& settings, const AllocatorCallbacks& allocator, MeshData& out) {
    Random* random = Random::create(settings.seed, allocator);
    QuadMesh quads;
    quads.initCube();
    // std::max returns its first argument when that is NaN, so this lower bound does not catch
    // one. Callers should pass settings that went through readSettings.
    quads.scale(std::max(settings.size.x, kMinRockSize), std::max(settings.size.y, kMinRockSize),
                std::max(settings.size.z, kMinRockSize));
    // Each subdivision adds a vertex per edge and per face, so the count runs 8, 26, 98, 386, 1538
    // for 0 to 4 steps. The cap bounds both time and memory.
    const uint32_t n = std::min(settings.iterations, kMaxRockIterations);
    // One more than the number of steps, so the falloff base below never reaches 0. With n = 2 it
    // is 3/3 and then 2/3; an exponent of 2 turns these into 1 and 4/9.
    const float d = static_cast<float>(n + 1);
    IndexList selection;
    for (uint32_t i = 0; i < n; ++i) {
        quads.subdivide();
        quads.smooth(1.0f);
        // Subdividing and smoothing have moved the surface, so the normals have to be computed
        // again before vertices are pushed along them.
        quads.computeFaceNormals();
        quads.computeVertexNormals();
        // The generator can return 1, which a coverage of 0 would select: the draws are kept (they
        // decide the later numbers) but no coverage of 0 or less selects anything.
        quads.selectRandomVertices(*random, selection, settings.distortionCoverage);
        if (!(settings.distortionCoverage > 0.0f)) selection.count = 0;
        // Drawn even when nothing is selected, so a coverage of 0 leaves the generator's sequence
        // in step.
        const float r = random->nextFloat();
        float amount = r * settings.distortionAmount *
                       std::pow((d - static_cast<float>(i)) / d, settings.distortionIterPow);
        // A negative amount pushes the selected vertices inwards, making dents instead of bumps.
        // The flags concern the first two steps and have no effect if those steps do not run.
        if ((i == 0 && settings.invertFirstStep) || (i == 1 && settings.invertSecondStep)) amount = -amount;
        // An overflowing power would push vertices to infinity.
        if (!std::isfinite(amount)) amount = 0.0f;
        quads.displaceVertices(selection, amount);
    }
    if (settings.finalSmoothingAmount > 0.0f) quads.smooth(settings.finalSmoothingAmount);
    // The last displacement and the final smoothing left the normals out of date, and the finished
    // mesh needs ones that fit its shape.
    quads.computeFaceNormals();
    quads.computeVertexNormals();
    const float uvScale[2] = {settings.uvScale.x, settings.uvScale.y};
    quads.mapCylindricalUVs(uvScale, settings.texVRotation);
    quads.toMeshData(out);
    quads.clear();
    Random::destroy(random, allocator);
}

void GenRockMeshComponent::onRegister() {
    setRegistered();
    CoreContext* core = getCoreContext();
    TaskManager* tasks = taskManagerOf(*this);
    const AllocatorCallbacks allocator = core != nullptr ? *core->heapAllocator() : AllocatorCallbacks{};
    // Without an allocator no generator can be made, so an empty mesh is taken. The announcement
    // is still sent, and nobody is left waiting for it.
    if (tasks == nullptr || allocator.allocate == nullptr) {
        MeshData mesh;
        if (allocator.allocate != nullptr) generate(readSettings(), allocator, mesh);
        takeMesh(mesh);
        return;
    }
    // The heap allocator, unlike the pools, may be used from the worker thread.
    Task* task = tasks->createTask(sizeof(Generation), &GenRockMeshComponent::run, &GenRockMeshComponent::complete);
    // Set before submit, so that complete clears a pointer already in place and isReady reports
    // the work as outstanding from the start.
    pending_ = task;
    // The task offers raw storage of sizeof(Generation), so the record is constructed in place and
    // complete has to call its destructor by hand.
    auto* generation = new (TaskManager::taskData(task)) Generation();
    generation->component = this;
    generation->settings = readSettings();
    generation->allocator = allocator;
    tasks->submit(task);
}

void GenRockMeshComponent::run(void* data, Task*) {
    auto* generation = static_cast<Generation*>(data);
    generate(generation->settings, generation->allocator, generation->mesh);
}

void GenRockMeshComponent::complete(void* data, Task*, uint32_t state) {
    auto* generation = static_cast<Generation*>(data);
    // In any other state the component may already be unregistered or destroyed, so its pointer is
    // not followed and just the record is destroyed.
    if (state == TaskDone) {
        // Cleared before takeMesh, because listeners told there may ask isReady at once.
        generation->component->pending_ = nullptr;
        generation->component->takeMesh(generation->mesh);
    }
    generation->~Generation();
}

void GenRockMeshComponent::takeMesh(MeshData& mesh) {
    mesh_.moveFrom(mesh);
    // Built from mesh_, as the argument has been moved from. Without a renderer rendererMesh_
    // stays null and the announcement is still sent.
    if (Renderer* renderer = getRenderer()) rendererMesh_ = renderer->createMesh(mesh_, kIndexedMesh);
    notifyListeners(componentDataLoadedId().id, componentDataLoadedId().name.text);
}

void GenRockMeshComponent::onUnregister() {
    if (pending_ != nullptr) {
        if (TaskManager* tasks = taskManagerOf(*this)) tasks->cancel(pending_);
        pending_ = nullptr;
    }
    // The renderer mesh was made from mesh_, so it goes first. Clearing the pointer keeps the
    // destructor from deleting it again and leaves the component ready to register anew.
    delete rendererMesh_;
    rendererMesh_ = nullptr;
    mesh_.clear();
    unregisterTicks();
}

}  // namespace vell
