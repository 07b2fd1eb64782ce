#include "scene/EntityDestroyList.h"

#include "scene/Entity.h"
#include "scene/SceneLimits.h"

namespace vell {

EntityDestroyList::EntityDestroyList() { entities_.reserve(kDestroyListCapacity); }

EntityDestroyList::~EntityDestroyList() { clear(); }

void EntityDestroyList::clear() {
    std::vector<Entity*> listed;
    listed.swap(entities_);
    for (Entity* entity : listed) entity->release();
}

void EntityDestroyList::add(Entity* entity) {
    entity->retain();
    entities_.push_back(entity);
}

void EntityDestroyList::process() {
    // An entry removed takes the last entry into its place, which is examined next; entries added
    // meanwhile (a deconstruction marking others) wait for the next tick.
    uint32_t remaining = static_cast<uint32_t>(entities_.size());
    uint32_t index = 0;
    while (remaining-- > 0 && index < entities_.size()) {
        Entity* entity = entities_[index];
        const bool constructed = entity->isConstructed();
        if (constructed && !entity->isReadyForDeletion()) {
            ++index;
            continue;
        }
        entities_[index] = entities_.back();
        entities_.pop_back();
        if (constructed) {
            entity->deconstruct();
            entity->detach();
        }
        entity->release();
    }
}

}  // namespace vell
