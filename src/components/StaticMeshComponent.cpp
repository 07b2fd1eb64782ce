#include "components/StaticMeshComponent.h"

#include "components/MaterialComponent.h"
#include "components/MeshDataComponent.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/math/BoundingBox.h"
#include "core/math/Matrix44.h"
#include "core/properties/PropertyDefinitions.h"
#include "render/LightManager.h"
#include "render/InstanceRun.h"
#include "render/RenderableObject.h"
#include "gpu/Renderer.h"
#include "gpu/RendererShader.h"
#include "scene/ComponentManager.h"
#include "scene/SpatialComponent.h"

#include <cstring>

namespace vell {

namespace {

const NamedId kStaticMeshType("static-mesh");

}  // namespace

const RenderableFunctions StaticMeshComponent::kDrawFunctions =
    managerBoundFunctions(&StaticMeshComponent::draw, &StaticMeshComponent::drawInstances);

StaticMeshComponent::StaticMeshComponent(Entity* entity, uint32_t id, const char* name)
    : SingleObjectDrawable(entity, id, name) {}

uint32_t StaticMeshComponent::typeId() { return kStaticMeshType; }

void StaticMeshComponent::registerType(ComponentManager& manager) {
    manager.beginType("StaticMeshComponent", static_cast<int32_t>(typeId()),
                      static_cast<int32_t>(RenderableComponent::typeId()));
    manager.setFactory(&StaticMeshComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    properties->addHashId("mesh", HashId());
    properties->addBool("dynamic-lighting", false);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* StaticMeshComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new StaticMeshComponent(entity, instanceId, instanceName);
}

void StaticMeshComponent::onRegister() {
    setRegistered();
    if (!resolveMaterialAndLayers()) return;
    RendererShader* shader = findShader("RendererMaterial missing", "RendererShader missing");
    if (shader == nullptr) return;
    Component* mesh = findComponentFor(MeshDataComponent::typeId(), getProperties().value(MeshProperty).hashId().hash);
    if (mesh == nullptr) return;
    mesh_ = static_cast<MeshDataComponent*>(mesh);
    if (!mesh_->isReady()) {
        logError("Mesh asset missing");
        return;
    }
    // Bounds and matrices come from the entity's spatial: without one there is nothing to place.
    SpatialComponent* spatial = getSpatial();
    if (spatial == nullptr) {
        logError("SpatialComponent missing");
        return;
    }
    const BoundingBox box = mesh_->getBoundingBox()->transform(spatial->makeWorldMatrix());
    if (!takeRenderObject(shader, VisibilityFrustum, box, kDrawFunctions)) return;
    // Objects of one mesh, shader and material may go in one draw: from the first view on when
    // the renderer mesh exists already (a mesh other entities drew), else from its first draw.
    getRenderObject()->instanceKey = mesh_->getRendererMesh();
    updateLayerPresence();
    followRenderTransform(*spatial);
}

void StaticMeshComponent::onUnregister() {
    mesh_ = nullptr;
    releaseDrawable();
}

const BoundingBox* StaticMeshComponent::followedBounds() const {
    return mesh_ != nullptr ? mesh_->getBoundingBox() : nullptr;
}

void StaticMeshComponent::onDrawPropertyChanged(uint8_t index) {
    if (index == DynamicLightingProperty && hasRenderObject()) updateObjectInLayers(getRenderObject());
}

void StaticMeshComponent::draw(RenderableObject* object) { ownerOf<StaticMeshComponent>(object)->drawMesh(); }

void StaticMeshComponent::fillUniforms(MaterialUniforms& uniforms) const {
    const bool dynamicLighting = getProperties().value(DynamicLightingProperty).boolValue;
    const BoundingBox lightingBox = getRenderObject()->boundingBox();
    fillDrawUniforms(uniforms, dynamicLighting ? &lightingBox : nullptr);
}

namespace {

uint64_t gRowsWritten = 0;

}  // namespace

uint64_t StaticMeshComponent::instanceRowsWritten() { return gRowsWritten; }

// The models of one draw's objects, written from their render rows when the renderer asks for
// them: the run keeps none of its own.
class StaticMeshComponent::RunModels final : public InstanceModelWriter {
public:
    explicit RunModels(RenderableObject* const* objects) : objects_(objects) {}

    void writeModels(uint32_t first, uint32_t count, float* out) const override {
        for (uint32_t k = first; k < first + count; ++k, out += 12)
            ownerOf<StaticMeshComponent>(objects_[k])->getSpatialConst()->putRenderRows(out);
        gRowsWritten += count;
    }

private:
    RenderableObject* const* objects_;
};

// The drawing stage hands over runs that share shader, texture set and instance key, which an
// object sets to its renderer mesh at its first draw (the mesh is its own from registration on).
// They come from one world, so they share the renderer and the light manager too. What may still
// differ is each object's material component and, when lit, the lights its box gets. The values a
// program takes from each instance (its colour, its lights) go in the instance's row and never end
// a run; those it takes from the draw's uniforms end it where they differ.
// Each draw's values (one row when its objects' are alike) stay in the run's record after the
// draw before's, and the number its rows went to the renderer under: a run the stage kept (the
// same objects, none moved) whose materials changed nothing since is drawn again from them. The
// model rows the renderer writes from the objects when it asks for them (it holds those of a
// kept draw unless another draw has taken their buffer since), so the run keeps no copy of them.
uint32_t StaticMeshComponent::drawInstances(RenderableObject* const* objects, uint32_t count, InstanceRun& run) {
    RendererShader* shader = objects[0]->shader;
    if (shader == nullptr || !shader->drawsInstanced()) {
        run.inputs = 0;
        for (uint32_t k = 0; k < count; ++k) ownerOf<StaticMeshComponent>(objects[k])->drawMesh();
        return count;
    }
    const uint32_t carried = shader->instanceValues();
    const uint32_t read = shader->materialValuesRead() & ~carried;
    const uint32_t valueFloats = shader->instanceValueFloats();
    LightManager* lights = ((read | carried) & MaterialValueLights) != 0
                               ? ownerOf<StaticMeshComponent>(objects[0])->getLightManager()
                               : nullptr;
    // Without a point light in the world every box gets none, lit or not.
    if (lights != nullptr && !lights->hasLights()) lights = nullptr;
    // Beside the objects and their places the draws depend on the materials' values and states
    // (and on which objects are lit), on the lights where the program reads them, and on the time
    // where it reads that. The time moves every frame without a number saying so: a kept draw
    // takes it from its first object as now, and stands while its objects' times still agree.
    const uint64_t lightsVersion = lights != nullptr ? lights->renderVersion() : 0;
    const uint64_t inputs = lights == nullptr || lightsVersion != 0 ? MaterialComponent::drawnValuesVersion() : 0;
    uint32_t draws = 0;
    if (run.kept && inputs != 0 && run.inputs == inputs && run.lights == lightsVersion &&
        drawKept(objects, carried != 0, read, run, draws))
        return draws;
    run.inputs = 0;
    run.lights = lightsVersion;
    run.draws.clear();
    // The draws' values go one after the other: a draw's first row, then each object's once one
    // differs from it (the alike rows before it then written out too). Making room for a row may
    // move the vector: each row is found through run.values.data().
    size_t valuesUsed = 0;
    auto valueRow = [&](size_t at) {
        if (run.values.size() < at + valueFloats) run.values.resize(at + valueFloats);
        return run.values.data() + at;
    };
    bool keepable = inputs != 0;
    const bool blended = objects[0]->depthOrder == DepthOrderBackToFront;
    // Two buffers of uniforms: the run's, and the next object's lights, which with its material's
    // values become the next run's when that object breaks the run on its lights alone.
    MaterialUniforms buffers[2];
    MaterialUniforms* uniforms = &buffers[0];
    MaterialUniforms* own = &buffers[1];
    bool filled = false;  // *uniforms already hold objects[i]'s
    uint32_t i = 0;
    while (i < count) {
        auto* first = ownerOf<StaticMeshComponent>(objects[i]);
        RendererMesh* mesh = first->mesh_ != nullptr ? first->mesh_->getRendererMesh() : nullptr;
        // The world's: every object of a run is in the same one.
        Renderer* renderer = first->getRenderer();
        if (mesh == nullptr || renderer == nullptr || mesh != objects[i]->instanceKey) {
            first->drawMesh();
            if (mesh != nullptr && renderer != nullptr) ++draws;
            keepable = false;
            ++i;
            filled = false;
            continue;
        }
        if (!filled) first->fillUniforms(*uniforms);
        filled = false;
        MaterialComponent* material = first->getMaterialComponent();
        const MaterialComponent::DrawState state = material->drawState();
        const MaterialComponent* alike = material;  // the last material found to draw as the run's
        const size_t runValues = valuesUsed;
        bool valuesAlike = true;
        if (carried != 0) {
            shader->putInstanceValues(*uniforms, valueRow(runValues));
            valuesUsed += valueFloats;
        }
        uint32_t end = i + 1;
        for (; end < count; ++end) {
            auto* next = ownerOf<StaticMeshComponent>(objects[end]);
#ifndef NDEBUG
            if (next->mesh_ == nullptr || next->mesh_->getRendererMesh() != mesh || next->getRenderer() != renderer)
                fatal("StaticMeshComponent", "%s shares an instance key without sharing mesh and renderer",
                      next->getEntityName());
#endif
            const MaterialComponent* nextMaterial = next->getMaterialComponent();
            if (nextMaterial != alike) {
                if (state.namedUniforms || nextMaterial->drawState() != state ||
                    !nextMaterial->sameMaterialValues(*material, read))
                    break;
                alike = nextMaterial;
            }
            if (carried != 0) {
                // The object's own values, whatever they are, in its row: its colour, and its lights
                // where it is lit.
                own->colour = nextMaterial->getInterpolatedColor();
                if (lights != nullptr && next->getProperties().value(DynamicLightingProperty).boolValue) {
                    lights->resolveLights(objects[end]->boundingBox(),
                                          next->getSpatialConst()->getRenderPosition(), *own);
                } else {
                    own->light0 = OmniLightUniform{};
                    own->light1 = OmniLightUniform{};
                }
                // Blended objects draw in their depth order, each kind of them in a draw of its own
                // (the order the guide gives counts its draws): only alike values share one.
                if (blended && !RendererShader::sameMaterialValues(carried, *own, *uniforms)) break;
                float* values = valueRow(valuesUsed);
                shader->putInstanceValues(*own, values);
                if (!valuesAlike) {
                    valuesUsed += valueFloats;
                } else if (std::memcmp(values, run.values.data() + runValues, 4 * valueFloats) != 0) {
                    // The first object whose values differ: each before it gets the first row.
                    const size_t before = end - i;
                    float* runRow = valueRow(runValues + before * valueFloats) - before * valueFloats;
                    std::memmove(runRow + before * valueFloats, runRow + valueFloats, 4 * valueFloats);
                    for (size_t k = 1; k < before; ++k)
                        std::memcpy(runRow + k * valueFloats, runRow, 4 * valueFloats);
                    valuesUsed = runValues + (before + 1) * valueFloats;
                    valuesAlike = false;
                }
                continue;
            }
            if (lights != nullptr) {
                if (next->getProperties().value(DynamicLightingProperty).boolValue) {
                    lights->resolveLights(objects[end]->boundingBox(),
                                          next->getSpatialConst()->getRenderPosition(), *own);
                } else {
                    own->light0 = OmniLightUniform{};
                    own->light1 = OmniLightUniform{};
                }
                if (!RendererShader::sameMaterialValues(read & MaterialValueLights, *own, *uniforms)) {
                    nextMaterial->fillMaterialUniforms(*own);
                    filled = true;
                    break;
                }
            }
        }
        InstanceRun::Draw draw{i, end, false, valuesAlike, uint32_t(runValues), 0};
        if (end - i > 1) {
            draw.rowsId = RowsIds::take(1);
            const RunModels models(objects + i);
            InstanceRows given;
            given.modelWriter = &models;
            given.values = carried != 0 ? run.values.data() + runValues : nullptr;
            given.count = end - i;
            given.valuesAlike = valuesAlike;
            given.rowsId = draw.rowsId;
            material->applyRenderState(*uniforms);
            draw.fromRows = renderer->drawMeshInstancedRows(*mesh, given);
            material->restoreRenderState();
        }
        if (!draw.fromRows) {
            valuesUsed = runValues;  // objects drawn one by one keep no values
            first->drawMesh(*uniforms);
            for (uint32_t k = i + 1; k < end; ++k) ownerOf<StaticMeshComponent>(objects[k])->drawMesh();
        }
        draws += draw.fromRows ? 1 : end - i;
        if (keepable) run.draws.push_back(draw);
        if (filled) std::swap(uniforms, own);
        i = end;
    }
    if (keepable) run.inputs = inputs;
    return draws;
}

// The draws the run's record holds, again: the rows under the number they were given with (each
// object's model as it was, written again from it where the renderer no longer holds them), each
// run's uniforms and render state from its first object as now. False, drawing nothing, when a
// mesh is not the one the run was drawn with, or (where the program reads the time) an object's
// material no longer has its draw's time.
bool StaticMeshComponent::drawKept(RenderableObject* const* objects, bool withValues, uint32_t read,
                                   InstanceRun& run, uint32_t& draws) {
    for (const InstanceRun::Draw& draw : run.draws) {
        const auto* first = ownerOf<StaticMeshComponent>(objects[draw.begin]);
        if (first->mesh_ == nullptr || first->mesh_->getRendererMesh() != objects[draw.begin]->instanceKey)
            return false;
        if ((read & MaterialValueTime) == 0 || !draw.fromRows) continue;
        const MaterialComponent* material = first->getMaterialComponent();
        for (uint32_t k = draw.begin + 1; k < draw.end; ++k) {
            const MaterialComponent* other = ownerOf<StaticMeshComponent>(objects[k])->getMaterialComponent();
            if (other != material && !other->sameMaterialValues(*material, MaterialValueTime)) return false;
        }
    }
    for (const InstanceRun::Draw& draw : run.draws) {
        auto* first = ownerOf<StaticMeshComponent>(objects[draw.begin]);
        bool drawn = false;
        if (draw.fromRows) {
            MaterialUniforms uniforms;
            first->fillUniforms(uniforms);
            MaterialComponent* material = first->getMaterialComponent();
            material->applyRenderState(uniforms);
            const RunModels models(objects + draw.begin);
            InstanceRows given;
            given.modelWriter = &models;
            given.values = withValues ? run.values.data() + draw.valuesAt : nullptr;
            given.count = draw.end - draw.begin;
            given.valuesAlike = draw.valuesAlike;
            given.rowsId = draw.rowsId;
            Renderer* renderer = first->getRenderer();
            drawn = renderer != nullptr && renderer->drawMeshInstancedRows(*first->mesh_->getRendererMesh(), given);
            material->restoreRenderState();
        }
        if (!drawn)
            for (uint32_t k = draw.begin; k < draw.end; ++k) ownerOf<StaticMeshComponent>(objects[k])->drawMesh();
        draws += drawn ? 1 : draw.end - draw.begin;
    }
    return true;
}

void StaticMeshComponent::drawMesh() {
    MaterialUniforms uniforms;
    fillUniforms(uniforms);
    drawMesh(uniforms);
}

void StaticMeshComponent::drawMesh(const MaterialUniforms& uniforms) {
    RendererMesh* mesh = mesh_->getRendererMesh();
    Renderer* renderer = getRenderer();
    if (mesh == nullptr || renderer == nullptr) return;
    getRenderObject()->instanceKey = mesh;
    getMaterialComponent()->applyRenderState(uniforms);
    const SpatialComponent* spatial = getSpatialConst();
    getRenderObject()->shader->setObjectMatrices(spatial->getRenderMatrix(), spatial->getRenderNormalMatrix());
    renderer->drawMesh(*mesh);
    getMaterialComponent()->restoreRenderState();
}

}  // namespace vell
