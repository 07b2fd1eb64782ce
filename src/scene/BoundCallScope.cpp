#include "scene/BoundCallScope.h"

#include "scene/Entity.h"
#include "scene/EntityContext.h"

namespace vell {

thread_local BoundCallScope::State BoundCallScope::state_ = {};

BoundCallScope::BoundCallScope() {
    State& s = state_;
    const uint32_t depth = ++s.depth;
    if (depth < kLevels) s.levels[depth].ranAt = s.clock;
}

BoundCallScope::~BoundCallScope() {
    State& s = state_;
    uint32_t depth = s.depth;
    if (depth < kLevels && s.levels[depth].held != nullptr) release(depth, false);
    s.depth = --depth;
    // Back from a nested level with no script call open in between, this one may run again.
    if (depth - 1 < kLevels - 1 && s.levels[depth].scriptCalls == 0) s.levels[depth].ranAt = s.clock;
}

bool BoundCallScope::holdsBack() const {
    const State& s = state_;
    return s.depth < kLevels && s.levels[s.depth].held != nullptr;
}

void BoundCallScope::releaseReturned() {
    if (holdsBack()) release(state_.depth, true);
}

BoundCallScope::Level& BoundCallScope::innermost() {
    return state_.levels[state_.depth < kLevels ? state_.depth : kLevels - 1];
}

void BoundCallScope::scriptCallBegins() {
    if (state_.depth != 0) ++innermost().scriptCalls;
}

void BoundCallScope::scriptCallEnds() {
    if (state_.depth == 0) return;
    Level& level = innermost();
    --level.scriptCalls;
    level.ranAt = state_.clock;
}

uint64_t BoundCallScope::now() {
    State& s = state_;
    ++s.clock;
    if (s.depth != 0) innermost().ranAt = s.clock;
    return s.clock;
}

bool BoundCallScope::freeEntity(void* owner, bool) {
    auto* entity = static_cast<Entity*>(owner);
    entity->heldBack_.letGo();
    if (entity->getReferenceCount() == 0) entity->getEntityContext()->freeEntity(entity);
    return true;
}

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
        // Listed already (or being freed): it moves to the lower level's list when its own is released.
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
    // What a free keeps waits for the level below; the item a free throws from stays at this level
    // with the ones not reached yet. Freeing an item may let go of others (an entity's children):
    // they are listed here again, or at a level below.
    struct Pending {
        State& s;
        uint32_t level;
        HeldBack* kept = nullptr;
        HeldBack* freeing = nullptr;
        ~Pending() {
            if (freeing != nullptr) {
                freeing->next = s.levels[level].held;
                s.levels[level].held = freeing;
            }
            const uint32_t below = level > 1 ? level - 1 : 1;
            while (HeldBack* item = kept) {
                kept = item->next;
                if (item->level > below) item->level = below;
                item->next = s.levels[below].held;
                s.levels[below].held = item;
            }
        }
    } pending{s, level};
    while (HeldBack* item = s.levels[level].held) {
        s.levels[level].held = item->next;
        if (item->level < level) {
            item->next = s.levels[item->level].held;
            s.levels[item->level].held = item;
            continue;
        }
        pending.freeing = item;
        const bool done = item->free(item->owner, returned);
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
        HeldBack** link = &s.levels[level].held;
        while (HeldBack* item = *link) {
            if (item->free != free || !mine(item->owner, user)) {
                link = &item->next;
                continue;
            }
            *link = item->next;
            item->letGo();
            drop(item->owner);
        }
    }
}

}  // namespace vell
