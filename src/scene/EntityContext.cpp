#include "scene/EntityContext.h"

#include "core/CoreContext.h"
#include "core/Log.h"
#include "scene/Entity.h"
#include "scene/SceneLimits.h"

#include <new>

namespace vell {

namespace {

constexpr uint32_t kSlotSize = (sizeof(Entity) + alignof(Entity) - 1) / alignof(Entity) * alignof(Entity);
constexpr uint32_t kPoolBytes =
    kSlotSize * kEntityPoolSize + sizeof(void*) * kEntityPoolSize + sizeof(uint64_t) * kEntityPoolSize;
static_assert(kSlotSize % alignof(uint64_t) == 0 && sizeof(void*) % alignof(uint64_t) == 0);

uint64_t stampOf(uint32_t serial) { return (static_cast<uint64_t>(serial) << 1) | 1u; }

}  // namespace

EntityContext* EntityContext::create(CoreContext* core, VellContext* engine, ComponentManager* components) {
    void* memory = allocateFrom(*core->smallAllocator(), sizeof(EntityContext));
    if (memory == nullptr) fatal("EntityContext", "Out of memory for the entity context");
    auto* context = new (memory) EntityContext();
    context->core_ = core;
    context->engine_ = engine;
    context->components_ = components;
    auto* block = static_cast<uint8_t*>(allocateFrom(*core->largeAllocator(), kPoolBytes));
    if (block == nullptr) fatal("EntityContext", "Out of memory for the entity pool");
    context->pool_ = block;
    context->freeSlots_ = reinterpret_cast<void**>(block + kSlotSize * kEntityPoolSize);
    context->stamps_ = reinterpret_cast<uint64_t*>(block + (kSlotSize + sizeof(void*)) * kEntityPoolSize);
    for (uint32_t i = 0; i < kEntityPoolSize; ++i) context->stamps_[i] = 0;
    // The stack hands out the lowest slot first.
    for (uint32_t i = 0; i < kEntityPoolSize; ++i)
        context->freeSlots_[i] = block + kSlotSize * (kEntityPoolSize - 1 - i);
    context->freeCount_ = kEntityPoolSize;
    return context;
}

void EntityContext::destroy(EntityContext* context) {
    CoreContext* core = context->core_;
    freeTo(*core->largeAllocator(), context->pool_, kPoolBytes);
    context->~EntityContext();
    freeTo(*core->smallAllocator(), context, sizeof(EntityContext));
}

void* EntityContext::takeSlot() {
    if (freeCount_ == 0) fatal("EntityContext", "Out of entities");
    return freeSlots_[--freeCount_];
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
    if (address < begin || address >= begin + uintptr_t{kSlotSize} * kEntityPoolSize) return false;
    if ((address - begin) % kSlotSize != 0) return false;
    return stamps_[(address - begin) / kSlotSize] == stampOf(serial);
}

}  // namespace vell
