#pragma once
// The process's pool of entities, guarded by a recursive mutex (freeing an entity frees the
// children it held the last reference to). The slots lie in blocks of address space reserved as
// the pool grows, and never move, so entity pointers stay valid; the pool takes address space and
// memory only as the game makes more entities at once than ever before.

#include "core/Mutex.h"
#include "core/PageBlock.h"

#include "scene/SceneLimits.h"

#include <cstdint>

namespace vell {

class ComponentManager;
class CoreContext;
class Entity;
class EntityWorld;
class VellContext;

class EntityContext {
public:
    // The component manager creates the components of clones. At most capacity entities live at
    // once (at most kEntityPoolSize, which is also the default).
    static EntityContext* create(CoreContext* core, VellContext* engine, ComponentManager* components,
                                 uint32_t capacity = kEntityPoolSize);
    // Frees the pool; entities still alive are not cleared.
    static void destroy(EntityContext* context);

    // A new entity with reference count 0 and the next serial. Fatal when every slot is taken or
    // the name has 48 characters or more.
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
    // Slots not holding an entity, those never handed out included.
    uint32_t getFreeCount() const { return freeCount_ + (capacity_ - usedCount_); }
    uint32_t getCapacity() const { return capacity_; }
    // Bounds the live entities to fewer than the pool was made for (a game that would rather stop
    // early than grow); never below the slots already handed out, never above what it was made for.
    void setCapacity(uint32_t capacity);

    EntityContext(const EntityContext&) = delete;
    EntityContext& operator=(const EntityContext&) = delete;

private:
    explicit EntityContext(uint32_t capacity);
    ~EntityContext() = default;
    // The slot and its index.
    void* takeSlot(uint32_t& index);
    uint64_t& stamp(uint32_t index) { return *reinterpret_cast<uint64_t*>(stamps_.at(index)); }

    CoreContext* core_ = nullptr;
    VellContext* engine_ = nullptr;
    ComponentManager* components_ = nullptr;
    uint32_t nextSerial_ = 1;
    Mutex mutex_{MutexRecursive};
    uint32_t capacity_;
    uint32_t reserved_;  // the slots the pool may grow to
    PagedArray slots_;
    PagedArray stamps_;  // per slot: the serial of its entity and a live bit; 0 while free
    void* freeSlots_ = nullptr;  // the slots given back, a stack chained through their first bytes
    uint32_t freeCount_ = 0;
    uint32_t usedCount_ = 0;  // slots handed out at least once: the lowest ones
};

}  // namespace vell
