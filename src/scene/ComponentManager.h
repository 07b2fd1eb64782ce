#pragma once
// The registry and factory of component types. Each class registers once: beginType, setFactory,
// its property definitions through getCurrentTypeProperties, endType. Components are then created
// by type id, with the property values of the type's ancestors (root first) and its own.

#include "core/IdTree.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/SceneLimits.h"

#include <cstdint>

namespace vell {

class Component;
class CoreContext;
class Entity;

using ComponentFactory = Component* (*)(Entity* entity, uint32_t instanceId, const char* instanceName);

// One registered type.
struct ComponentTypeInfo {
    int32_t typeId = 0;
    char className[kComponentClassNameSize] = {};
    // What an instance made without a name answers getName with: the class name, cut to an
    // instance name's size.
    char instanceName[kComponentNameSize] = {};
    ComponentFactory factory = nullptr;  // inherited from the base; null for an abstract root
    PropertyDefinitions* properties = nullptr;  // the own set below
    uint32_t inheritedPropertyCount = 0;
    ComponentTypeInfo* base = nullptr;
    uint32_t ancestorCount = 0;
    ComponentTypeInfo* ancestors[kMaxTypeAncestors] = {};  // the direct base first
    PropertyDefinitions ownDefinitions;
};

class ComponentManager {
public:
    // The manager from the core context's small-block allocator, its pool from the large-block one.
    static ComponentManager* create(CoreContext* core);
    static void destroy(ComponentManager* manager);

    // Starts a registration. A full registry, an id registered already, a base that is not
    // registered and a chain deeper than kMaxTypeAncestors + 1 are reported and refused (false);
    // the calls that follow up to endType then go to a scratch type that is thrown away.
    bool beginType(const char* className, int32_t typeId, int32_t baseTypeId);
    void setFactory(ComponentFactory factory);
    PropertyDefinitions* getCurrentTypeProperties();
    void endType(int32_t typeId);

    bool hasType(uint32_t typeId) const { return types_.find(typeId) != nullptr; }
    const ComponentTypeInfo* getType(uint32_t typeId) const;
    // Unregisters a type; an id not registered is fatal.
    void removeComponent(uint32_t typeId);
    void removeAllTypes();

    // A new component, not yet added to the entity; null (reported) for an unknown or abstract type.
    // Without an instance name the component is named after the class and takes the type id as id.
    Component* createComponent(Entity* entity, uint32_t typeId, const char* instanceName) const;

    // Appends every type in ascending id order; returns the count appended.
    uint32_t getTypes(const ComponentTypeInfo** list, uint32_t capacity) const;
    uint32_t getTypeCount() const { return typeCount_; }

    void finishRegistration() { registrationFinished_ = 1; }
    void reopenRegistration() { registrationFinished_ = 0; }
    bool isRegistrationFinished() const { return registrationFinished_ != 0; }

    ComponentManager(const ComponentManager&) = delete;
    ComponentManager& operator=(const ComponentManager&) = delete;

private:
    struct Pool {
        ComponentTypeInfo records[kMaxComponentTypes];
        IdTreeNode nodes[kMaxComponentTypes];
        ComponentTypeInfo* freeRecords[kMaxComponentTypes];
        IdTreeNode* freeNodes[kMaxComponentTypes];
        uint32_t freeRecordCount;
        uint32_t freeNodeCount;
    };

    ComponentManager() = default;
    ~ComponentManager() = default;
    static void releaseType(void* manager, IdTreeNode* node);

    CoreContext* core_ = nullptr;
    Pool* pool_ = nullptr;
    IdTree types_;
    uint32_t typeCount_ = 0;
    uint8_t registrationFinished_ = 0;
    PropertyDefinitions* currentProperties_ = nullptr;
    ComponentTypeInfo* currentType_ = nullptr;
    ComponentTypeInfo scratch_;  // receives a refused registration
};

}  // namespace vell
