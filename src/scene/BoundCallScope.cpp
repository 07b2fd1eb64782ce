#include "scene/BoundCallScope.h"

#include "scene/Entity.h"
#include "scene/EntityContext.h"

namespace vell {

namespace {

bool freeEntity(void* owner, bool) {
    auto* entity = static_cast<Entity*>(owner);
    if (entity->getReferenceCount() == 0) entity->getEntityContext()->freeEntity(entity);
    return true;
}

}  // namespace

bool BoundCallScope::deferFree(Entity* entity) { return holdBack(entity->heldBack_, entity, freeEntity); }

bool BoundCallScope::holdBack(HeldBack& item, void* owner, Free free, uint32_t skipped) {
    State& s = state_;
    if (s.depth <= skipped) return false;
    const bool clamped = s.depth - skipped >= kLevels;
    uint32_t level = clamped ? kLevels - 1 : s.depth - skipped;
    // The innermost level counted runs now; one below it may not have run since the making.
    if (skipped != 0 && !clamped && s.levels[level].ranAt < item.madeAt) return false;
    while (level > 1 && s.levels[level - 1].ranAt >= item.madeAt) --level;
    if (item.isHeld()) {
        // Listed already: it moves to the lower level's list when its own is released.
        if (level < item.level) item.level = level;
        return true;
    }
    item.owner = owner;
    item.free = free;
    item.level = level;
    item.next = s.levels[level].held;
    s.levels[level].held = &item;
    return true;
}

void BoundCallScope::release(uint32_t level, bool returned) {
    State& s = state_;
    HeldBack* kept = nullptr;
    // Freeing an item may let go of others (an entity's children): they are listed here again, or
    // at a level below.
    while (HeldBack* item = s.levels[level].held) {
        s.levels[level].held = item->next;
        if (item->level < level) {
            item->next = s.levels[item->level].held;
            s.levels[item->level].held = item;
            continue;
        }
        item->level = HeldBack::kNotHeld;
        if (item->free(item->owner, returned)) continue;
        item->next = kept;
        kept = item;
    }
    const uint32_t below = level > 1 ? level - 1 : 1;
    while (HeldBack* item = kept) {
        kept = item->next;
        item->level = below;
        item->next = s.levels[below].held;
        s.levels[below].held = item;
    }
}

void BoundCallScope::releaseWaiting() {
    if (state_.depth == 0 && state_.levels[1].held != nullptr) release(1, true);
}

}  // namespace vell
