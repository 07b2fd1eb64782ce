#pragma once
// The store of achievements the game has earned: scripts record and query them, and the store
// keeps the ones not yet confirmed by the achievement service in the save containers "gc-data"
// and "gc-data-bk" so that an achievement earned offline is reported on a later run. The engine
// context creates it after its container manager, steps it once per frame after the task
// managers are polled, and destroys it after the container manager has been stopped.
//
// The implementation registers its maker with setFactory; until one is registered, create
// gives null and the engine runs without achievements. Frame thread only.

#include <cstdint>

namespace vell {

class ContainerManager;

// One achievement the store knows.
struct AchievementRecord {
    uint32_t key = 0;  // hashName of the whole identifier passed in
    char id[32] = {};  // at most 31 characters kept
    bool completed = false;
    bool reported = false;     // the achievement service confirmed it
    uint32_t reportFrames = 0; // frames spent as the current report
};

class AchievementStore {
public:
    using Factory = AchievementStore* (*)(ContainerManager& containers);

    static void setFactory(Factory factory) { factory_ = factory; }
    // The store over the engine context's container manager; it starts loading "gc-data".
    // Null when no implementation is registered.
    static AchievementStore* create(ContainerManager& containers) {
        return factory_ != nullptr ? factory_(containers) : nullptr;
    }
    // Null is ignored. Requests still pending must not reach the destroyed store.
    static void destroy(AchievementStore* store) { delete store; }

    virtual ~AchievementStore() = default;
    // The per-frame step: report one achievement at a time, save when changed, release finished
    // container requests.
    virtual void update() = 0;
    // Records the id as completed (an id recorded before is appended again).
    virtual void reportAchievement(const char* id) = 0;
    // The completed flag of the first record with the id's hash; false when there is none.
    virtual bool isAchievementCompleted(const char* id) const = 0;
    // The most recently confirmed record not yet collected, or null.
    virtual const AchievementRecord* popConfirmedReport() = 0;
    virtual void reportScore(const char* category, int64_t value) = 0;

    // The achievement service's side, as scripts see it; a store without a service keeps these.
    // Whether the service is signed in with its achievements and descriptions loaded.
    virtual bool isServiceReady() const { return false; }
    // The service's title of the achievement with that key: zero-terminated, one code point a
    // 32-bit element; null when the service has none. Valid until the service reloads its table.
    virtual const uint32_t* getTitle(uint32_t key) const {
        (void)key;
        return nullptr;
    }
    // Copies a title that getTitle gave into out (at most capacity - 1 code points, then a zero)
    // when it still lies in the service's table; null copies the empty title. False, with out
    // untouched, for any other pointer.
    virtual bool copyTitle(const void* title, uint32_t* out, uint32_t capacity) const {
        if (title != nullptr || capacity == 0) return false;
        out[0] = 0;
        return true;
    }
    // Shows the service's achievements view; nothing without a service.
    virtual void showAchievements() {}

private:
    static inline Factory factory_ = nullptr;
};

}  // namespace vell
