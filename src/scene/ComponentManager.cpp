/*
 * Keeps component types in a fixed pool of records and tree nodes, looks them up by type id, and
 * builds components from them. beginType takes a record and a node from the free lists and makes
 * that record the open one, which setFactory and getCurrentTypeProperties work on until endType
 * closes it. A base has to be registered with its factory set before a derived type begins,
 * because the factory and the ancestor chain are copied at that moment. createComponent then calls
 * the factory, settles the name and adds the property definitions along that chain.
 */
#include "scene/ComponentManager.h"

#include "core/CString.h"
#include "core/CoreContext.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "scene/Component.h"
#include "scene/Entity.h"

#include <cstring>
#include <new>
#include <string>

namespace vell {

ComponentManager* ComponentManager::create(CoreContext* core) {
    void* memory = allocateFrom(*core->smallAllocator(), sizeof(ComponentManager));
    if (memory == nullptr) fatal("ComponentManager", "Out of memory for the component manager");
    auto* manager = new (memory) ComponentManager();
    manager->core_ = core;
    void* block = allocateFrom(*core->largeAllocator(), sizeof(Pool));
    if (block == nullptr) fatal("ComponentManager", "Out of memory for the component types");
    Pool* pool = new (block) Pool();
    // Both free lists are filled backwards because they are popped from the end: the first type
    // gets records[0] and nodes[0], the second records[1] and nodes[1].
    for (uint32_t i = 0; i < kMaxComponentTypes; ++i) {
        pool->freeRecords[i] = &pool->records[kMaxComponentTypes - 1 - i];
        pool->freeNodes[i] = &pool->nodes[kMaxComponentTypes - 1 - i];
    }
    pool->freeRecordCount = kMaxComponentTypes;
    pool->freeNodeCount = kMaxComponentTypes;
    manager->pool_ = pool;
    return manager;
}

void ComponentManager::destroy(ComponentManager* manager) {
    // The types go back to the pool first, while the pool still exists; core is read out before
    // the manager that holds it is destroyed.
    manager->removeAllTypes();
    CoreContext* core = manager->core_;
    manager->pool_->~Pool();
    freeTo(*core->largeAllocator(), manager->pool_, sizeof(Pool));
    manager->~ComponentManager();
    freeTo(*core->smallAllocator(), manager, sizeof(ComponentManager));
}

bool ComponentManager::beginType(const char* className, int32_t typeId, int32_t baseTypeId) {
    const char* refusal = nullptr;
    ComponentTypeInfo* base = nullptr;
    if (types_.find(static_cast<uint32_t>(typeId)) != nullptr) {
        refusal = "already registered";
    } else if (pool_->freeRecordCount == 0) {
        refusal = "too many types";
    } else if (baseTypeId != 0) {
        // A base type id of 0 means a root type, so any other id has to be found in the tree.
        base = static_cast<ComponentTypeInfo*>(types_.find(static_cast<uint32_t>(baseTypeId)));
        if (base == nullptr)
            refusal = "base type not registered";
        else if (base->ancestorCount == kMaxTypeAncestors)
            refusal = "type chain too deep";
    }
    ComponentTypeInfo* type;
    if (refusal != nullptr) {
        log("ComponentManager", LogError, "beginType: Type '%s' (%d) refused: %s", className, static_cast<int>(typeId),
            refusal);
        // The scratch record lets the caller go on with setFactory and its property definitions
        // without checking the result; it never enters the tree, so no lookup finds it.
        type = &scratch_;
        base = nullptr;
    } else {
        type = pool_->freeRecords[--pool_->freeRecordCount];
    }

    // A record may come back from a removed type, so its fields are set anew. Entries of ancestors
    // beyond ancestorCount can be stale, which is why readers stop at that count.
    type->typeId = typeId;
    copyBounded(type->className, className, sizeof(type->className));
    copyBounded(type->instanceName, className, sizeof(type->instanceName));
    type->factory = nullptr;
    type->ownDefinitions.clear();
    type->properties = &type->ownDefinitions;
    type->inheritedPropertyCount = 0;
    type->base = base;
    type->ancestorCount = 0;
    if (base != nullptr) {
        type->factory = base->factory;
        // Walks from the direct base up to the root. For C derived from B derived from A,
        // ancestors becomes {B, A}, and with 3 definitions in B and 2 in A the inherited count is
        // 5.
        for (ComponentTypeInfo* ancestor = base; ancestor != nullptr; ancestor = ancestor->base) {
            type->ancestors[type->ancestorCount++] = ancestor;
            type->inheritedPropertyCount += ancestor->ownDefinitions.count();
        }
    }
    if (type != &scratch_) {
        // The node list needs no check of its own: records and nodes are taken and given back in
        // pairs, so a free record implies a free node.
        IdTreeNode* node = pool_->freeNodes[--pool_->freeNodeCount];
        IdTree::initNode(node, static_cast<uint32_t>(typeId), type);
        types_.insert(node);
        ++typeCount_;
    }
    currentType_ = type;
    currentProperties_ = &type->ownDefinitions;
    return type != &scratch_;
}

// Does nothing when no registration is open. Otherwise it replaces the factory taken from the
// base.
void ComponentManager::setFactory(ComponentFactory factory) {
    if (currentType_ != nullptr) currentType_->factory = factory;
}

// Null outside beginType and endType.
PropertyDefinitions* ComponentManager::getCurrentTypeProperties() { return currentProperties_; }

// The argument is ignored: whichever registration is open gets closed.
void ComponentManager::endType(int32_t) {
    if (currentType_ == &scratch_) scratch_.ownDefinitions.clear();
    currentType_ = nullptr;
    currentProperties_ = nullptr;
}

const ComponentTypeInfo* ComponentManager::getType(uint32_t typeId) const {
    return static_cast<const ComponentTypeInfo*>(types_.find(typeId));
}

void ComponentManager::removeComponent(uint32_t typeId) {
    IdTreeNode* node = types_.remove(typeId);
    if (node == nullptr) fatal("ComponentManager", "removeComponent: Type not found: %d", static_cast<int>(typeId));
    auto* type = static_cast<ComponentTypeInfo*>(IdTree::nodeValue(node));
    // Closes the registration if this type is still open, so that currentType_ doesn't point at a
    // record in the free list.
    if (type == currentType_) endType(type->typeId);
    type->ownDefinitions.clear();
    pool_->freeRecords[pool_->freeRecordCount++] = type;
    pool_->freeNodes[pool_->freeNodeCount++] = node;
    --typeCount_;
}

void ComponentManager::releaseType(void* user, IdTreeNode* node) {
    auto* manager = static_cast<ComponentManager*>(user);
    auto* type = static_cast<ComponentTypeInfo*>(IdTree::nodeValue(node));
    type->ownDefinitions.clear();
    manager->pool_->freeRecords[manager->pool_->freeRecordCount++] = type;
    manager->pool_->freeNodes[manager->pool_->freeNodeCount++] = node;
}

void ComponentManager::removeAllTypes() {
    types_.forEach(this, &ComponentManager::releaseType);
    // The nodes are already back in the free list after the walk, so the tree is replaced by an
    // empty one instead of being emptied node by node.
    types_ = IdTree();
    typeCount_ = 0;
    currentType_ = nullptr;
    currentProperties_ = nullptr;
}

Component* ComponentManager::createComponent(Entity* entity, uint32_t typeId, const char* instanceName) const {
    const ComponentTypeInfo* type = getType(typeId);
    if (type == nullptr || type->factory == nullptr) {
        const char* entityName = entity->getName();
        const char* known = knownName(typeId);
        // Tells three cases apart for the report: a registered type without a factory, an id whose
        // name is known but which has no type, and an id nothing is known about.
        const std::string kind = type != nullptr ? std::string(type->className) + ", which cannot be made"
                                 : known != nullptr ? std::string(known) + ", not registered"
                                                    : "no such component type";
        if (instanceName != nullptr)
            log("ComponentManager", LogError, "Failed to create component, entity: %s, type id: %u (%s), name: %s",
                entityName, typeId, kind.c_str(), instanceName);
        else
            log("ComponentManager", LogError, "Failed to create component, entity: %s, type id: %u (%s)", entityName,
                typeId, kind.c_str());
        return nullptr;
    }
    // A named component is identified by the hash of its name, an unnamed one by its type id.
    uint32_t instanceId = typeId;
    if (instanceName != nullptr) instanceId = hashName(instanceName);
    Component* component = type->factory(entity, instanceId, nullptr);
    // A factory that returns null ends the creation without a report from here.
    if (component == nullptr) return nullptr;
    // A component keeps no name of its own when its type gives it: its class's (unnamed, or a copy
    // of an unnamed one), found by its type id, or its type key (entity files name their unnamed
    // components so). A class whose instances say another type id (a script class's are the
    // script component's) keeps its class's name.
    if (instanceName == nullptr || std::strcmp(instanceName, type->instanceName) == 0) {
        if (component->getTypeId() != static_cast<uint32_t>(typeId)) component->setName(type->instanceName);
    } else if (std::strcmp(instanceName, component->getTypeName()) == 0) {
        component->setNamedAfterType();
    } else {
        component->setName(instanceName);
    }
    PropertyContainer& properties = component->getMutableProperties();
    // One slot block of the type's own size.
    uint32_t slots = type->ownDefinitions.count();
    for (uint32_t i = 0; i < type->ancestorCount; ++i) slots += type->ancestors[i]->ownDefinitions.count();
    properties.reserve(slots);
    // Counts down from the last ancestor so that the root's definitions come first: with ancestors
    // {B, A} the order is A, B, then the type's own. The test runs before the decrement takes
    // effect, so the unsigned index is safe to use even with no ancestors.
    for (uint32_t i = type->ancestorCount; i-- > 0;) {
        const PropertyDefinitions& set = type->ancestors[i]->ownDefinitions;
        if (set.count() != 0) properties.addDefinitions(set);
    }
    properties.addDefinitions(type->ownDefinitions);
    return component;
}

uint32_t ComponentManager::getTypes(const ComponentTypeInfo** list, uint32_t capacity) const {
    struct Collector {
        const ComponentTypeInfo** list;
        uint32_t capacity;
        uint32_t count;
    } collector{list, capacity, 0};
    types_.forEach(&collector, [](void* user, IdTreeNode* node) {
        auto* c = static_cast<Collector*>(user);
        // Types beyond the capacity are passed over, so a result equal to the capacity can mean
        // that the list was cut short.
        if (c->count < c->capacity)
            c->list[c->count++] = static_cast<const ComponentTypeInfo*>(IdTree::nodeValue(node));
    });
    return collector.count;
}

}  // namespace vell
