/*
 * Hands out fixed-size slots for entities and keeps a parallel array of stamps that tells a live
 * entity from a stale pointer. Creating takes a slot, stamps it and constructs the entity in place
 * under the mutex; freeing clears and destroys the entity, zeroes the stamp and chains the slot
 * for reuse. Both arrays share one index and grow together.
 */
#include "scene/EntityContext.h"

#include "core/CoreContext.h"
#include "core/Log.h"
#include "scene/Entity.h"
#include "scene/SceneLimits.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vell {

namespace {

constexpr uint32_t kSlotSize = (sizeof(Entity) + alignof(Entity) - 1) / alignof(Entity) * alignof(Entity);
// The first block of slots; each block after it holds twice the one before.
constexpr uint32_t kFirstBlockSlots = 1024;

// The low bit keeps a live stamp apart from the 0 of a free slot, even for a root entity: serial 0
// gives 1, serial 5 gives 11.
uint64_t stampOf(uint32_t serial) { return (static_cast<uint64_t>(serial) << 1) | 1u; }

}  // namespace

EntityContext::EntityContext(uint32_t capacity)
    : capacity_(capacity),
      reserved_(capacity),
      slots_("The entity pool", kSlotSize, capacity, kFirstBlockSlots, "kEntityPoolSize", true),
      stamps_("The entity pool's serials", sizeof(uint64_t), capacity, kFirstBlockSlots, "kEntityPoolSize") {}

EntityContext* EntityContext::create(CoreContext* core, VellContext* engine, ComponentManager* components,
                                     uint32_t capacity) {
    if (capacity == 0 || capacity > kEntityPoolSize)
        fatal("EntityContext", "An entity pool of %u entities asked: it holds 1 to %u", capacity, kEntityPoolSize);
    void* memory = allocateFrom(*core->smallAllocator(), sizeof(EntityContext));
    if (memory == nullptr) fatal("EntityContext", "Out of memory for the entity context");
    auto* context = new (memory) EntityContext(capacity);
    context->core_ = core;
    context->engine_ = engine;
    context->components_ = components;
    return context;
}

void EntityContext::destroy(EntityContext* context) {
    CoreContext* core = context->core_;
    context->~EntityContext();
    freeTo(*core->smallAllocator(), context, sizeof(EntityContext));
}

void EntityContext::setCapacity(uint32_t capacity) {
    MutexLock lock(mutex_);
    // Slots given back still count in usedCount_, so the bound never falls below the peak: with
    // 100 handed out and 1024 reserved, asking for 50 gives 100 and asking for 5000 gives 1024.
    capacity_ = std::clamp(capacity, std::max(usedCount_, 1u), reserved_);
}

// Slots given back are handed out again first, the last one first; then the lowest never used.
void* EntityContext::takeSlot(uint32_t& index) {
    if (freeCount_ > 0) {
        void* slot = freeSlots_;
        // The link must be read before the slot is returned, since the new entity is built over
        // it.
        std::memcpy(&freeSlots_, slot, sizeof freeSlots_);
        --freeCount_;
        slots_.indexOf(slot, index);
        return slot;
    }
    if (usedCount_ == capacity_)
        fatal("EntityContext", "Out of entities: all %u slots of the pool hold live entities (kEntityPoolSize is %u)",
              capacity_, kEntityPoolSize);
    index = usedCount_++;
    // Both arrays must reach the new slot before its address or its stamp is used.
    slots_.grow(usedCount_);
    stamps_.grow(usedCount_);
    return slots_.at(index);
}

Entity* EntityContext::createEntity(const char* name) {
    Entity* entity;
    {
        MutexLock lock(mutex_);
        uint32_t index = 0;
        void* slot = takeSlot(index);
        stamp(index) = stampOf(nextSerial_);
        entity = new (slot) Entity(this, nextSerial_++);
    }
    entity->setName(name);
    return entity;
}

Entity* EntityContext::createRootEntity(EntityWorld* world) {
    MutexLock lock(mutex_);
    uint32_t index = 0;
    void* slot = takeSlot(index);
    stamp(index) = stampOf(0);
    return new (slot) Entity(this, world);
}

void EntityContext::freeEntity(Entity* entity) {
    MutexLock lock(mutex_);
    // Clearing may release children and re-enter this function on the same thread, so their slots
    // are chained before this one and freeSlots_ is read only afterwards.
    entity->clear();
    entity->~Entity();
    uint32_t index = 0;
    if (!slots_.indexOf(entity, index)) fatal("EntityContext", "Entity %p is not from the pool", static_cast<void*>(entity));
    stamp(index) = 0;
    std::memcpy(static_cast<void*>(entity), &freeSlots_, sizeof freeSlots_);
    freeSlots_ = entity;
    ++freeCount_;
}

bool EntityContext::isLive(const Entity* entity, uint32_t serial) const {
    uint32_t index = 0;
    if (!slots_.indexOf(entity, index)) return false;
    return *reinterpret_cast<const uint64_t*>(stamps_.at(index)) == stampOf(serial);
}

}  // namespace vell
