/*
 * Runs registered callbacks level by level while letting them add, remove, dispatch other kinds or
 * destroy the dispatcher from inside a call. Each level keeps a chain of entry blocks per kind;
 * add fills the chains, dispatch walks them, and removal only sets a flag that a later walk or
 * purge acts on. Entries return to their level's free list and blocks to a shared one. The
 * dispatching flags, the depth count and continue_ tie this together: they decide which lists may
 * be altered, when a walk ends and when a pending destroy is carried out.
 */
#include "scene/UpdateDispatcher.h"

#include "core/Log.h"


namespace vell {

namespace {

const char* const kModule = "UpdateDispatcher";

// Index of a kind among the four kinds (the dispatching flag), or -1 for anything else.
int kindSlot(uint32_t kind) {
    // The slots follow the order of the list indices, so PreTickList + slot is the kind's list.
    // Combined bits such as 3 match no case and give -1.
    switch (kind) {
        case TickPreTick: return 0;
        case TickFixedTick: return 1;
        case TickPostTick: return 2;
        case TickPreRender: return 3;
        default: return -1;
    }
}

TickEvent makeEvent(uint32_t kind, uint64_t milliseconds) {
    // Keeps the low 32 bits. The seconds come from this same value, so the two fields agree: 16
    // gives 0.016.
    const uint32_t ms = static_cast<uint32_t>(milliseconds);
    return TickEvent{kind, ms, static_cast<float>(ms) / 1000.0f, 0.0f};
}

}  // namespace

UpdateDispatcher::UpdateDispatcher() {
    // Counting down leaves blocks_[0] on top of the free list, so blocks are handed out in address
    // order.
    for (uint32_t i = kTickBlockCount; i-- > 0;) giveBlock(&blocks_[i]);
    for (Level& level : levels_) addEntryChunk(level);
}

UpdateDispatcher* UpdateDispatcher::create() { return new UpdateDispatcher(); }

void UpdateDispatcher::destroy(UpdateDispatcher* dispatcher) {
    if (dispatcher == nullptr) return;
    // A walk further up the stack still uses the lists. Clearing continue_ makes its loops end,
    // and endDispatch deletes the object when the depth returns to 0.
    if (dispatcher->depth_ > 0) {
        dispatcher->destroyPending_ = true;
        dispatcher->continue_ = 0;
        return;
    }
    delete dispatcher;
}

TickEntry* UpdateDispatcher::add(int32_t priority, uint32_t kind, void* userData, TickCallback callback) {
    const int slot = kindSlot(kind);
    if (slot < 0) fatal(kModule, "Invalid tick kind: %u", kind);
    if (priority < kMinTickPriority || priority > kMaxTickPriority) {
        log(kModule, LogError, "Tick priority out of range: %d", priority);
        return nullptr;
    }
    // Priority -8 maps to level 0 and 8 to level 16.
    Level& level = levels_[priority - kMinTickPriority];
    if (level.freeEntries == nullptr) addEntryChunk(level);

    // A kind-1 entry added during a kind-1 dispatch waits in the side list and is first called in
    // a later dispatch. The other kinds go straight into their list, where the walk in progress
    // may still reach them.
    Block*& list = level.lists[slot == 0 && dispatching_[0] ? SideList : PreTickList + slot];
    TickEntry* entry = level.freeEntries;
    // The free link lives in userData, so it has to be read before that field is overwritten
    // below.
    level.freeEntries = static_cast<TickEntry*>(entry->userData);
    // Clears the removed flag that giveEntry leaves on a free entry; with it set, the next walk
    // would drop the entry uncalled.
    entry->flags = 0;
    entry->userData = userData;
    entry->callback = callback;
    append(list, entry);
    return entry;
}

// Because it only marks, a callback may remove itself or others. The handle must be dropped
// afterwards: once a walk or purge has collected the entry, add may give it to another
// registration.
void UpdateDispatcher::remove(TickEntry* entry) { setFlag(entry, TickEntryRemoved, true); }

// The flags are independent bits, so an entry both suspended and paused runs again only after both
// are cleared.
void UpdateDispatcher::setFlag(TickEntry* entry, uint32_t flag, bool set) {
    if (entry == nullptr) return;
    if (set)
        entry->flags |= flag;
    else
        entry->flags &= ~flag;
}

void UpdateDispatcher::dispatchPreTick(uint64_t milliseconds) { dispatch(TickPreTick, makeEvent(TickPreTick, milliseconds)); }

void UpdateDispatcher::dispatchFixedTick(uint64_t milliseconds) {
    dispatch(TickFixedTick, makeEvent(TickFixedTick, milliseconds));
}

void UpdateDispatcher::dispatchPostTick(uint64_t milliseconds) {
    dispatch(TickPostTick, makeEvent(TickPostTick, milliseconds));
}

void UpdateDispatcher::dispatchPreRender(float alpha) { dispatch(TickPreRender, TickEvent{TickPreRender, 0, 0.0f, alpha}); }

void UpdateDispatcher::dispatch(uint32_t kind, const TickEvent& event) {
    const int slot = kindSlot(kind);
    // Refusing a nested dispatch of the same kind keeps each list to one walk at a time, which the
    // block release below relies on. Other kinds may nest and raise depth_.
    if (continue_ == 0 || dispatching_[slot] != 0) return;

    dispatching_[slot] = 1;
    ++depth_;
    // An explicit handler rather than a guard object: GCC 12 drops a guard's stores on the
    // exception path when the guard may also delete the object.
    try {
        const uint32_t list = PreTickList + slot;
        for (Level& level : levels_) {
            if (continue_ == 0) break;
            if (level.lists[list] == nullptr) continue;
            walk(level, level.lists[list], event);
            // Done after the walk, since the walk still needs the next link of a block it has just
            // emptied.
            releaseEmptyBlocks(level.lists[list]);
        }
        // Also runs after a stop, but not when the dispatcher is about to be freed. An exception
        // bypasses it, and the side entries then wait for the next kind-1 dispatch that completes.
        if (kind == TickPreTick && !destroyPending_) mergeSideLists();
    } catch (...) {
        endDispatch(slot);
        throw;
    }
    // May delete this object, so no member may be touched after it.
    endDispatch(slot);
}

// Clears the dispatching flag however the dispatch ended, and frees a dispatcher that one of its
// callbacks destroyed once nothing walks it any more.
void UpdateDispatcher::endDispatch(int slot) {
    dispatching_[slot] = 0;
    if (--depth_ == 0 && destroyPending_) delete this;
}

void UpdateDispatcher::walk(Level& level, Block* block, const TickEvent& event) {
    // TickEntrySkipPreRender counts for that one kind; in the others an entry carrying only this
    // flag is still called.
    const uint32_t skip = event.kind == TickPreRender ? TickEntrySuspended | TickEntryPaused | TickEntrySkipPreRender
                                                      : TickEntrySuspended | TickEntryPaused;
    // Callbacks may add entries behind the walk (into this list too) and flag entries; nothing
    // they can do releases a block of the list being walked.
    for (; block != nullptr && continue_ != 0; block = block->next) {
        uint32_t position = 0;
        // The count is read again on each turn because a callback may append to this very block.
        while (position < block->count && continue_ != 0) {
            TickEntry* entry = block->entries[position];
            const uint32_t flags = entry->flags;
            if (flags == 0) {
                entry->callback(entry->userData, &event);
            } else if ((flags & TickEntryRemoved) != 0) {
                // The last entry fills the gap and the position stays, so the moved entry is
                // looked at next: removing A from A, B, C leaves C, B. Order inside a block is
                // therefore not kept.
                block->entries[position] = block->entries[--block->count];
                giveEntry(level, entry);
                continue;
            } else if ((flags & skip) == 0) {
                entry->callback(entry->userData, &event);
            }
            ++position;
        }
    }
}

void UpdateDispatcher::releaseEmptyBlocks(Block*& list) {
    // Points at the link that leads to the current block, so dropping the first block works like
    // dropping a later one; a list with no entries left becomes null.
    Block** link = &list;
    while (*link != nullptr) {
        Block* block = *link;
        if (block->count == 0) {
            *link = block->next;
            giveBlock(block);
        } else {
            link = &block->next;
        }
    }
}

void UpdateDispatcher::mergeSideLists() {
    for (Level& level : levels_) {
        Block* side = level.lists[SideList];
        level.lists[SideList] = nullptr;
        while (side != nullptr) {
            // Read first, because giveBlock reuses next as its free-list link.
            Block* next = side->next;
            for (uint32_t i = 0; i < side->count; ++i) append(level.lists[PreTickList], side->entries[i]);
            giveBlock(side);
            side = next;
        }
    }
}

// Side lists are not visited: an entry removed while in one keeps its flag through the merge and
// leaves from the kind-1 list.
void UpdateDispatcher::purgeRemoved() {
    for (Level& level : levels_)
        for (int slot = 0; slot < 4; ++slot)
            if (dispatching_[slot] == 0) purgeList(level, level.lists[PreTickList + slot]);
}

void UpdateDispatcher::purgeList(Level& level, Block*& list) {
    for (Block* block = list; block != nullptr; block = block->next) {
        uint32_t position = 0;
        while (position < block->count) {
            TickEntry* entry = block->entries[position];
            if ((entry->flags & TickEntryRemoved) != 0) {
                block->entries[position] = block->entries[--block->count];
                giveEntry(level, entry);
            } else {
                ++position;
            }
        }
    }
    releaseEmptyBlocks(list);
}

// Puts the entry at the end of the first block with room; a new block goes right after the first.
void UpdateDispatcher::append(Block*& list, TickEntry* entry) {
    if (list == nullptr) list = takeBlock();
    Block* block = list;
    while (block != nullptr && block->count == kTickEntriesPerBlock) block = block->next;
    if (block == nullptr) {
        block = takeBlock();
        // With full blocks A and B the chain becomes A, new, B. A walk still in A will reach the
        // new block, while one already in B will not until the next dispatch.
        block->next = list->next;
        list->next = block;
    }
    block->entries[block->count++] = entry;
}

UpdateDispatcher::Block* UpdateDispatcher::takeBlock() {
    if (freeBlocks_ == nullptr) addBlockChunk();
    Block* block = freeBlocks_;
    freeBlocks_ = block->next;
    // The old pointers in entries stay as they are; only those below count are meaningful.
    block->count = 0;
    block->next = nullptr;
    return block;
}

void UpdateDispatcher::giveBlock(Block* block) {
    block->count = 0;
    block->next = freeBlocks_;
    freeBlocks_ = block;
}

void UpdateDispatcher::giveEntry(Level& level, TickEntry* entry) {
    entry->flags = TickEntryRemoved;
    entry->callback = nullptr;
    entry->userData = level.freeEntries;
    level.freeEntries = entry;
}

void UpdateDispatcher::addEntryChunk(Level& level) {
    // Doubles the level's total: from a first chunk of n, the totals run n, 2n, 4n. Growing the
    // vector moves only the owning pointers, so handles already given out stay valid.
    const uint32_t size = level.entryCount == 0 ? kTickEntriesFirstChunk : level.entryCount;
    level.chunks.push_back(std::make_unique<TickEntry[]>(size));
    TickEntry* chunk = level.chunks.back().get();
    for (uint32_t i = size; i-- > 0;) giveEntry(level, &chunk[i]);
    level.entryCount += size;
}

void UpdateDispatcher::addBlockChunk() {
    // blockCount_ starts at the size of the built-in array, so the first chunk already doubles the
    // total.
    const uint32_t size = blockCount_;
    blockChunks_.push_back(std::make_unique<Block[]>(size));
    Block* chunk = blockChunks_.back().get();
    for (uint32_t i = size; i-- > 0;) giveBlock(&chunk[i]);
    blockCount_ += size;
}

}  // namespace vell
