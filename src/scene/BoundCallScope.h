#pragma once
// Frees held back while engine code that scripts can interrupt is in flight.
//
// A bound function (a call from a script into the engine), or an engine operation that makes
// twins (an entity's registration), runs as one level of BoundCallScope. Script code runs inside a
// level wherever it calls a script method, and wherever it allocates script memory (the collector
// runs a script's finalisers there); that code may let go of what the level works on.
//
// What is held back: an entity whose last reference went (already detached and deconstructed,
// with its components and children), and a script instance whose finaliser was called. Until
// when: until the outermost level in flight that may work on it ends, by returning or by a script
// error. A level may work on what was made before it last ran: before it began, or got back
// control from a script call or a nested level. A level that waited in a script call all along
// knows nothing made meanwhile, so a loop in an event handler that makes and lets go of entities
// frees each one when the bound call that let it go returns. An entity held again meanwhile stays.
//
// No destructor here runs script code: a level that returned frees what needs a script (an
// instance's finaliser) through releaseReturned, which its caller runs where a script error is
// caught; what is left when the level ends waits for the level below.
//
// Per thread: a release on a thread where no level runs frees at once.
//
// Costs (the algorithm is in the .cpp; the level bookkeeping inline): beginning a level, ending one
// that holds nothing, the script-call marks and a new item's stamp are O(1). Holding an item back
// walks the levels from the innermost down to the one it waits for: O(depth). Ending a level that
// holds items, or releasing them, is linear in the items it holds plus what their frees let go of
// (and runs their frees). Withdrawing a closing context's items is linear in the items held plus
// the levels.

#include <cstdint>

namespace vell {

class Entity;
struct HeldBack;
struct HeldBackMark;

class BoundCallScope {
public:
    // The O(1) bookkeeping of levels is inline: a bound call begins and ends one, and an engine
    // call into a script marks its level, on every call.
    BoundCallScope() {
        State& s = state_;
        const uint32_t depth = ++s.depth;
        if (depth < kLevels) s.levels[depth].ranAt = s.clock;
    }
    // Frees what the level holds that needs no script code; the rest waits for the level below
    // (the outermost level's for the next outermost one that returns).
    ~BoundCallScope() {
        State& s = state_;
        uint32_t depth = s.depth;
        if (depth < kLevels && s.levels[depth].held != nullptr) release(depth, false);
        s.depth = --depth;
        // Back from a nested level with no script call open in between, this one may run again.
        if (depth - 1 < kLevels - 1 && s.levels[depth].scriptCalls == 0) s.levels[depth].ranAt = s.clock;
    }
    BoundCallScope(const BoundCallScope&) = delete;
    BoundCallScope& operator=(const BoundCallScope&) = delete;

    // Whether the level holds anything back: only then has releaseReturned work to do.
    bool holdsBack() const { return state_.depth < kLevels && state_.levels[state_.depth].held != nullptr; }
    // The level returned: frees what it holds, running script code (finalisers) where needed. A
    // free may end by a script error thrown through here; the item it was freeing, and every one
    // not yet freed, stays held at this level. Call it inside a protected call.
    void releaseReturned();

    // The engine calls a script from the innermost level, which waits meanwhile.
    static void scriptCallBegins() {
        if (state_.depth != 0) ++innermost().scriptCalls;
    }
    static void scriptCallEnds() {
        if (state_.depth == 0) return;
        Level& level = innermost();
        --level.scriptCalls;
        level.ranAt = state_.clock;
    }
    // A new item's stamp; the innermost level, which makes it, counts as having run since.
    static uint64_t now() {
        State& s = state_;
        ++s.clock;
        if (s.depth != 0) innermost().ranAt = s.clock;
        return s.clock;
    }

    // Holds back an entity whose last reference went; false when no level runs (the caller frees
    // it now).
    static bool deferFree(Entity* entity);
    // Frees a held item: called with the item taken off its level's list and still held. It lets
    // go of the item (HeldBack::letGo) and returns true when it freed it or nothing is left to do
    // (the item may then be gone); false keeps it held, and it waits for the level below. It may
    // throw (a script error) only before it lets go. returned: the level returned, so script code
    // may run (else it unwinds from a script error).
    using Free = bool (*)(void* owner, bool returned);
    // Holds back the item, freed by free(owner, returned), false when free could not run: ignoring
    // the innermost skipped levels (the item's own finaliser), it waits for the outermost level
    // that ran since it was made. False when no level did: the caller frees it now.
    static bool holdBack(HeldBack& item, void* owner, Free free, uint32_t skipped = 0);
    // Takes every held item whose free is free and whose owner mine accepts off the levels' lists
    // and gives it to drop, no longer held: for what a closing context owns while levels run, whose
    // ends must not reach it.
    static void withdraw(Free free, bool (*mine)(void* owner, void* user), void (*drop)(void* owner), void* user);

private:
    // Levels past the last share its record: what they hold back waits for the last one, which
    // counts as running whenever they do.
    static constexpr uint32_t kLevels = 256;
    struct Level {
        uint64_t ranAt;        // the clock when it last ran: it may know of what was made until then
        uint32_t scriptCalls;  // open engine calls into scripts made from it; none when it begins
        HeldBackMark* held;    // what waits for it to end
    };
    struct State {
        uint32_t depth;
        uint64_t clock;  // counts the items made
        Level levels[kLevels];  // by depth; the first is unused
    };

    static Level& innermost() { return state_.levels[state_.depth < kLevels ? state_.depth : kLevels - 1]; }
    // Lists the item at the level it waits for, or lowers that level when it is listed already.
    static bool hold(HeldBackMark& item, uint32_t skipped);
    // The item's free: its entity's, or the one its HeldBack names.
    static bool freeItem(HeldBackMark* item, bool returned);
    static void release(uint32_t level, bool returned);

    // Zero from the start, so that reading it goes through no thread-local initialisation wrapper.
    static inline thread_local State state_ = {};
};

// What the levels' lists know of one thing that may be held back: the link, the stamp of its
// making and the level it waits for. An entity is one itself: it owns its item, and its free is
// always the entity context's. Anything else holds a HeldBack, which names its owner and its free.
struct HeldBackMark {
    static constexpr uint16_t kNotHeld = 0xffff;

    explicit HeldBackMark(bool entity) : madeAt(BoundCallScope::now()), ofEntity(entity) {}
    bool isHeld() const { return level != kNotHeld; }
    // Its free is done with it.
    void letGo() { level = kNotHeld; }

    HeldBackMark* next = nullptr;
    uint64_t madeAt;
    uint16_t level = kNotHeld;  // the level it waits for
    bool ofEntity;              // the item is an entity
};

// One thing that may be held back, part of what it belongs to: its free is called with its owner.
struct HeldBack : HeldBackMark {
    HeldBack() : HeldBackMark(false) {}

    void* owner = nullptr;
    BoundCallScope::Free free = nullptr;
};

}  // namespace vell
