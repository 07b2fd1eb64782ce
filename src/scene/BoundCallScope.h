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
// Per thread: a release on a thread where no level runs frees at once.

#include <cstdint>

namespace vell {

class Entity;
struct HeldBack;

class BoundCallScope {
public:
    BoundCallScope() {
        State& s = state_;
        const uint32_t depth = ++s.depth;
        if (depth < kLevels) s.levels[depth].ranAt = s.clock;
    }
    ~BoundCallScope() {
        State& s = state_;
        uint32_t depth = s.depth;
        if (depth < kLevels && s.levels[depth].held != nullptr) release(depth, returned_);
        s.depth = --depth;
        // Back from a nested level with no script call open in between, this one may run again.
        if (depth - 1 < kLevels - 1 && s.levels[depth].scriptCalls == 0) s.levels[depth].ranAt = s.clock;
    }
    BoundCallScope(const BoundCallScope&) = delete;
    BoundCallScope& operator=(const BoundCallScope&) = delete;

    // The level ends by returning, so what it frees may run script code; not called when a script
    // error unwinds it, and then what cannot be freed without a script waits for the level below
    // (the outermost one's for the next outermost one that returns).
    void returned() { returned_ = true; }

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
    // Holds back the item, freed by free(owner, returned), false when free could not run: ignoring
    // the innermost skipped levels (the item's own finaliser), it waits for the outermost level
    // that ran since it was made. False when no level did: the caller frees it now.
    using Free = bool (*)(void* owner, bool returned);
    static bool holdBack(HeldBack& item, void* owner, Free free, uint32_t skipped = 0);
    // Frees what waits after script errors; where no level runs (a context closing).
    static void releaseWaiting();

private:
    // Levels past the last share its record: what they hold back waits for the last one, which
    // counts as running whenever they do.
    static constexpr uint32_t kLevels = 256;
    struct Level {
        uint64_t ranAt;        // the clock when it last ran: it may know of what was made until then
        uint32_t scriptCalls;  // open engine calls into scripts made from it; none when it begins
        HeldBack* held;        // what waits for it to end
    };
    struct State {
        uint32_t depth;
        uint64_t clock;  // counts the items made
        Level levels[kLevels];  // by depth; the first is unused
    };

    static Level& innermost() { return state_.levels[state_.depth < kLevels ? state_.depth : kLevels - 1]; }
    static void release(uint32_t level, bool returned);

    bool returned_ = false;
    // Zero from the start, so that reading it goes through no thread-local initialisation wrapper.
    static inline thread_local State state_ = {};
};

// One thing that may be held back: part of what it belongs to, made with the stamp of its making.
struct HeldBack {
    static constexpr uint32_t kNotHeld = ~0u;

    HeldBack() : madeAt(BoundCallScope::now()) {}
    bool isHeld() const { return level != kNotHeld; }

    HeldBack* next = nullptr;
    void* owner = nullptr;
    BoundCallScope::Free free = nullptr;
    uint64_t madeAt;
    uint32_t level = kNotHeld;  // the level it waits for
};

}  // namespace vell
