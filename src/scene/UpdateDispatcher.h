#pragma once
// The world's tick scheduler: callbacks registered per kind of event at one of 17 priority
// levels, dispatched lowest level first. Entries and list blocks come from pools that grow when
// more callbacks are registered at once than ever before and never give their room back, so a
// dispatch allocates nothing and a registration allocates only to grow.

#include "scene/SceneLimits.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vell {

enum TickKind : uint32_t {
    TickPreTick = 1,    // once per frame, before the fixed steps
    TickFixedTick = 2,  // once per fixed step
    TickPostTick = 4,   // once per frame, after the fixed steps
    TickPreRender = 8,  // once per frame, once the interpolation factor is known
};

// What every tick callback receives.
struct TickEvent {
    uint32_t kind;
    uint32_t milliseconds;  // 0 for preRender
    float seconds;          // milliseconds / 1000; 0 for preRender
    float alpha;            // preRender only: the interpolation factor in [0, 1)
};

using TickCallback = void (*)(void* userData, const TickEvent* event);

enum TickEntryFlags : uint32_t {
    TickEntrySuspended = 1,
    TickEntryPaused = 2,
    TickEntryRemoved = 4,
    TickEntrySkipPreRender = 8,
};

// One registration; callers hold a pointer to it as their handle.
struct TickEntry {
    uint32_t flags;
    void* userData;  // the link of the level's free list while the entry is free
    TickCallback callback;
};

class UpdateDispatcher {
public:
    static UpdateDispatcher* create();
    // Frees the dispatcher. Called from inside one of its callbacks (the world being torn down
    // during its own tick), it stops the dispatch at once and frees the dispatcher when the
    // outermost dispatch returns.
    static void destroy(UpdateDispatcher* dispatcher);

    // Registers a callback. A kind other than 1, 2, 4 or 8 is fatal; a priority outside -8..8 is
    // reported and refused with null.
    TickEntry* add(int32_t priority, uint32_t kind, void* userData, TickCallback callback);
    // Marks the entry removed: it is never called again and leaves its list at the next walk over
    // it. Null is ignored, as by every entry operation.
    void remove(TickEntry* entry);

    void suspendEntry(TickEntry* entry) { setFlag(entry, TickEntrySuspended, true); }
    void resumeEntry(TickEntry* entry) { setFlag(entry, TickEntrySuspended, false); }
    void pauseEntry(TickEntry* entry) { setFlag(entry, TickEntryPaused, true); }
    void unpauseEntry(TickEntry* entry) { setFlag(entry, TickEntryPaused, false); }
    void disablePreRender(TickEntry* entry) { setFlag(entry, TickEntrySkipPreRender, true); }
    void enablePreRender(TickEntry* entry) { setFlag(entry, TickEntrySkipPreRender, false); }

    // Each builds the event and runs the callbacks of that kind. A dispatch of a kind that is
    // already in progress (a callback dispatching its own kind again) does nothing.
    void dispatchPreTick(uint64_t milliseconds);
    void dispatchFixedTick(uint64_t milliseconds);
    void dispatchPostTick(uint64_t milliseconds);
    void dispatchPreRender(float alpha);

    // Ends the walk in progress after the current callback and silences every later dispatch.
    void stop() { continue_ = 0; }
    // Lets dispatches run again; a dispatcher destroyed from a callback stays silent.
    void resume() {
        if (!destroyPending_) continue_ = 1;
    }
    bool isRunning() const { return continue_ != 0; }

    // Takes the removed entries out of every list that is not being walked and releases emptied blocks.
    void purgeRemoved();

    UpdateDispatcher(const UpdateDispatcher&) = delete;
    UpdateDispatcher& operator=(const UpdateDispatcher&) = delete;

private:
    struct Block {
        TickEntry* entries[kTickEntriesPerBlock];
        uint32_t count;
        Block* next;
    };
    // The kind-1 side list collects kind-1 entries added while a kind-1 dispatch runs.
    enum ListIndex : uint32_t { SideList = 0, PreTickList, FixedTickList, PostTickList, PreRenderList, ListCount };
    // A level's entries come in chunks, made as the level fills: one of kTickEntriesFirstChunk at
    // creation, then each as large as the level's entries so far. Entries never move.
    struct Level {
        std::vector<std::unique_ptr<TickEntry[]>> chunks;
        uint32_t entryCount = 0;
        TickEntry* freeEntries = nullptr;
        Block* lists[ListCount] = {};
    };

    UpdateDispatcher();
    ~UpdateDispatcher() = default;

    static void setFlag(TickEntry* entry, uint32_t flag, bool set);
    void dispatch(uint32_t kind, const TickEvent& event);
    void endDispatch(int slot);
    void walk(Level& level, Block* list, const TickEvent& event);
    void releaseEmptyBlocks(Block*& list);
    void mergeSideLists();
    void append(Block*& list, TickEntry* entry);
    Block* takeBlock();
    void giveBlock(Block* block);
    void giveEntry(Level& level, TickEntry* entry);
    void addEntryChunk(Level& level);
    // Blocks past the first kTickBlockCount come in chunks, each as large as all blocks so far.
    void addBlockChunk();
    void purgeList(Level& level, Block*& list);

    uint8_t dispatching_[4] = {};  // per kind 1, 2, 4, 8
    uint8_t continue_ = 1;
    uint32_t depth_ = 0;           // nested dispatches in progress
    bool destroyPending_ = false;  // destroyed from a callback; freed when the walk unwinds
    Block* freeBlocks_ = nullptr;
    uint32_t blockCount_ = kTickBlockCount;
    Block blocks_[kTickBlockCount];
    std::vector<std::unique_ptr<Block[]>> blockChunks_;
    Level levels_[kTickLevelCount];
};

}  // namespace vell
