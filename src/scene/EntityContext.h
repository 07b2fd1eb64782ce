#pragma once
// The process's pool of entities: one block of kEntityPoolSize slots with a free list, guarded by
// a recursive mutex (freeing an entity frees the children it held the last reference to).

#include "core/Mutex.h"

#include <cstdint>

namespace vell {

class ComponentManager;
class CoreContext;
class Entity;
class EntityWorld;
class VellContext;

class EntityContext {
public:
    // The pool block comes from the core context's large-block allocator. The component manager
    // creates the components of clones.
    static EntityContext* create(CoreContext* core, VellContext* engine, ComponentManager* components);
    // Frees the pool; entities still alive are not cleared.
    static void destroy(EntityContext* context);

    // A new entity with reference count 0 and the next serial. Fatal when the pool is empty or the
    // name has 48 characters or more.
    Entity* createEntity(const char* name);
    // A world's root entity; it takes no serial.
    Entity* createRootEntity(EntityWorld* world);
    // Clears the entity and returns its slot; called when its reference count reaches 0.
    void freeEntity(Entity* entity);
    // Whether entity still is the pool's entity of that serial: false once it went back to the
    // pool, also when its slot holds a newer entity. Never reads the entity, so a stale pointer
    // may be asked about.
    bool isLive(const Entity* entity, uint32_t serial) const;

    VellContext* getContext() const { return engine_; }
    CoreContext* getCoreContext() const { return core_; }
    ComponentManager* getComponentManager() const { return components_; }
    uint32_t getFreeCount() const { return freeCount_; }

    EntityContext(const EntityContext&) = delete;
    EntityContext& operator=(const EntityContext&) = delete;

private:
    EntityContext() = default;
    ~EntityContext() = default;
    void* takeSlot();

    CoreContext* core_ = nullptr;
    VellContext* engine_ = nullptr;
    ComponentManager* components_ = nullptr;
    uint32_t nextSerial_ = 1;
    Mutex mutex_{MutexRecursive};
    uint8_t* pool_ = nullptr;
    void** freeSlots_ = nullptr;  // a stack of the free slots
    uint64_t* stamps_ = nullptr;  // per slot: the serial of its entity and a live bit; 0 while free
    uint32_t freeCount_ = 0;
};

}  // namespace vell
