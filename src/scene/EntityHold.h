#pragma once
// Keeps an entity alive across a bound function: a script may detach (or let go of) the entity or
// an ancestor, and the last release then happens when the hold ends. An entity that nobody holds
// is left alone: holding it would free it. Engine calls into scripts hold through ScriptCallScope.

#include "scene/Entity.h"

namespace vell {

class EntityHold {
public:
    explicit EntityHold(Entity* entity)
        : entity_(entity != nullptr && entity->getReferenceCount() > 0 ? entity : nullptr) {
        if (entity_ != nullptr) entity_->retain();
    }
    ~EntityHold() {
        if (entity_ != nullptr) entity_->release();
    }
    EntityHold(const EntityHold&) = delete;
    EntityHold& operator=(const EntityHold&) = delete;

private:
    Entity* entity_;
};

}  // namespace vell
