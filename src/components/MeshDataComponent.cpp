/*
 * Registers the base mesh type with its load behaviour, and gives callers that hold a plain
 * Component a way to its mesh.
 */
#include "components/MeshDataComponent.h"

#include "core/HashId.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"

namespace vell {

namespace {

const NamedId kMeshDataType("mesh-data");
// The order follows MeshLoadBehaviour, "async" being 0 and "preload" 1; null ends the list.
const char* const kLoadBehaviourNames[] = {"async", "preload", nullptr};

}  // namespace

uint32_t MeshDataComponent::typeId() { return kMeshDataType; }

void MeshDataComponent::registerType(ComponentManager& manager) {
    manager.beginType("MeshDataComponent", static_cast<int32_t>(typeId()), 0);
    manager.getCurrentTypeProperties()->addEnum("load-behaviour", kLoadBehaviourNames, MeshLoadAsync);
    manager.endType(static_cast<int32_t>(typeId()));
}

bool MeshDataComponent::isInheritedFrom(uint32_t id) const { return id == typeId() || Component::isInheritedFrom(id); }

const MeshData* MeshDataComponent::meshOf(const Component& meshData) {
    // The shape manager hands only components that inherit from "mesh-data".
    const auto& component = static_cast<const MeshDataComponent&>(meshData);
    // Readiness is asked first, so an implementation's getMesh is not called here before it has a
    // mesh.
    return component.isReady() ? component.getMesh() : nullptr;
}

}  // namespace vell
