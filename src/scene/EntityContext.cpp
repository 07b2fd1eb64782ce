#include "scene/EntityContext.h"

#include "core/CoreContext.h"
#include "core/Log.h"
#include "scene/Entity.h"
#include "scene/SceneLimits.h"

#include <algorithm>
#include <new>

namespace vell {

namespace {

constexpr uint32_t kSlotSize = (sizeof(Entity) + alignof(Entity) - 1) / alignof(Entity) * alignof(Entity);

uint64_t stampOf(uint32_t serial) { return (static_cast<uint64_t>(serial) << 1) | 1u; }

}  // namespace

EntityContext::EntityContext(uint32_t capacity)
    : capacity_(capacity),
      reserved_(capacity),
      slots_(size_t{kSlotSize} * capacity),
      freeBlock_(sizeof(void*) * capacity),
      stampBlock_(sizeof(uint64_t) * capacity),
      pool_(reinterpret_cast<uint8_t*>(slots_.data())),
      freeSlots_(reinterpret_cast<void**>(freeBlock_.data())),
      stamps_(reinterpret_cast<uint64_t*>(stampBlock_.data())) {}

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
    capacity_ = std::clamp(capacity, std::max(usedCount_, 1u), reserved_);
}

// Slots given back are handed out again first, the last one first; then the lowest never used.
void* EntityContext::takeSlot() {
    if (freeCount_ > 0) return freeSlots_[--freeCount_];
    if (usedCount_ == capacity_)
        fatal("EntityContext", "Out of entities: all %u slots of the pool hold live entities (kEntityPoolSize is %u)",
              capacity_, kEntityPoolSize);
    slots_.holdsPointers(size_t{kSlotSize} * (usedCount_ + 1));
    return pool_ + size_t{kSlotSize} * usedCount_++;
}

Entity* EntityContext::createEntity(const char* name) {
    Entity* entity;
    {
        MutexLock lock(mutex_);
        void* slot = takeSlot();
        stamps_[(static_cast<uint8_t*>(slot) - pool_) / kSlotSize] = stampOf(nextSerial_);
        entity = new (slot) Entity(this, nextSerial_++);
    }
    entity->setName(name);
    return entity;
}

Entity* EntityContext::createRootEntity(EntityWorld* world) {
    MutexLock lock(mutex_);
    void* slot = takeSlot();
    stamps_[(static_cast<uint8_t*>(slot) - pool_) / kSlotSize] = stampOf(0);
    return new (slot) Entity(this, world);
}

void EntityContext::freeEntity(Entity* entity) {
    MutexLock lock(mutex_);
    entity->clear();
    entity->~Entity();
    stamps_[(reinterpret_cast<uint8_t*>(entity) - pool_) / kSlotSize] = 0;
    freeSlots_[freeCount_++] = entity;
}

bool EntityContext::isLive(const Entity* entity, uint32_t serial) const {
    const auto address = reinterpret_cast<uintptr_t>(entity);
    const auto begin = reinterpret_cast<uintptr_t>(pool_);
    if (address < begin || address >= begin + uintptr_t{kSlotSize} * reserved_) return false;
    if ((address - begin) % kSlotSize != 0) return false;
    return stamps_[(address - begin) / kSlotSize] == stampOf(serial);
}

}  // namespace vell
