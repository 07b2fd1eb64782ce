#include "scene/BoundCallScope.h"

#include "scene/Entity.h"
#include "scene/EntityContext.h"

namespace vell {

void BoundCallScope::releaseReturned() {
    if (holdsBack()) release(state_.depth, true);
}

bool BoundCallScope::freeItem(HeldBackMark* item, bool returned) {
    if (!item->ofEntity) {
        auto* owned = static_cast<HeldBack*>(item);
        return owned->free(owned->owner, returned);
    }
    item->letGo();
    auto* entity = static_cast<Entity*>(item);
    if (entity->getReferenceCount() == 0) entity->getEntityContext()->freeEntity(entity);
    return true;
}

bool BoundCallScope::deferFree(Entity* entity) { return hold(*entity, 0); }

bool BoundCallScope::holdBack(HeldBack& item, void* owner, Free free, uint32_t skipped) {
    if (!item.isHeld()) {
        item.owner = owner;
        item.free = free;
    }
    return hold(item, skipped);
}

bool BoundCallScope::hold(HeldBackMark& item, uint32_t skipped) {
    static_assert(kLevels <= HeldBackMark::kNotHeld, "an item's level is kept in 16 bits");
    State& s = state_;
    if (s.depth <= skipped) return false;
    const bool clamped = s.depth - skipped >= kLevels;
    uint32_t level = clamped ? kLevels - 1 : s.depth - skipped;
    // The innermost level counted runs now; one below it may not have run since the making.
    if (skipped != 0 && !clamped && s.levels[level].ranAt < item.madeAt) return false;
    while (level > 1 && s.levels[level - 1].ranAt >= item.madeAt) --level;
    if (item.isHeld()) {
        // Listed already (or being freed): it moves to the lower level's list when its own is released.
        if (level < item.level) item.level = static_cast<uint16_t>(level);
        return true;
    }
    item.level = static_cast<uint16_t>(level);
    item.next = s.levels[level].held;
    s.levels[level].held = &item;
    return true;
}

void BoundCallScope::release(uint32_t level, bool returned) {
    State& s = state_;
    // What a free keeps waits for the level below; the item a free throws from stays at this level
    // with the ones not reached yet. Freeing an item may let go of others (an entity's children):
    // they are listed here again, or at a level below.
    struct Pending {
        State& s;
        uint32_t level;
        HeldBackMark* kept = nullptr;
        HeldBackMark* freeing = nullptr;
        ~Pending() {
            if (freeing != nullptr) {
                freeing->next = s.levels[level].held;
                s.levels[level].held = freeing;
            }
            const uint32_t below = level > 1 ? level - 1 : 1;
            while (HeldBackMark* item = kept) {
                kept = item->next;
                if (item->level > below) item->level = static_cast<uint16_t>(below);
                item->next = s.levels[below].held;
                s.levels[below].held = item;
            }
        }
    } pending{s, level};
    while (HeldBackMark* item = s.levels[level].held) {
        s.levels[level].held = item->next;
        if (item->level < level) {
            item->next = s.levels[item->level].held;
            s.levels[item->level].held = item;
            continue;
        }
        pending.freeing = item;
        const bool done = freeItem(item, returned);
        pending.freeing = nullptr;
        if (done) continue;
        item->next = pending.kept;
        pending.kept = item;
    }
}

void BoundCallScope::withdraw(Free free, bool (*mine)(void* owner, void* user), void (*drop)(void* owner),
                              void* user) {
    State& s = state_;
    for (uint32_t level = 1; level < kLevels; ++level) {
        HeldBackMark** link = &s.levels[level].held;
        while (HeldBackMark* item = *link) {
            if (!item->ofEntity) {
                auto* owned = static_cast<HeldBack*>(item);
                if (owned->free == free && mine(owned->owner, user)) {
                    *link = item->next;
                    item->letGo();
                    drop(owned->owner);
                    continue;
                }
            }
            link = &item->next;
        }
    }
}

}  // namespace vell
