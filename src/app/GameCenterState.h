#pragma once
// The achievement service layer: whether the local player is signed in, the table of the
// player's achievements and the game's achievement descriptions (at most 128 entries), and one
// achievement report at a time. The service itself sits behind GameCenterBackend, whose answers
// may arrive on any thread; every query, report and answer holds the state's recursive lock for
// its whole body. Linux has no achievement service: the shipped backend never signs in.

#include "app/AppLimits.h"
#include "core/Mutex.h"

#include <cstdint>

namespace vell {

class GameCenterState;

// One achievement of the player as the service lists it.
struct GameCenterAchievement {
    const char* identifier;
    bool completed;
};

// One achievement description: its identifier and its title in UTF-16 units.
struct GameCenterDescription {
    const char* identifier;
    const uint16_t* title;
    uint32_t titleLength;
};

// The service. Each request is answered later, from any thread, through the state's on...
// operations; an answer may also come before the request returns.
class GameCenterBackend {
public:
    virtual ~GameCenterBackend() = default;
    virtual bool isAuthenticated() const = 0;
    // From now on every sign-in calls state.onAuthenticated.
    virtual void installAuthenticationHandler(GameCenterState& state) = 0;
    // Answered by state.onAchievementsLoaded.
    virtual void loadAchievements(GameCenterState& state) = 0;
    // Answered by state.onDescriptionsLoaded.
    virtual void loadDescriptions(GameCenterState& state) = 0;
    // 100 percent of the achievement with the service's identifier; answered by
    // state.onAchievementReported.
    virtual void reportAchievement(GameCenterState& state, const char* identifier) = 0;
    virtual void reportScore(const char* category, int64_t value) = 0;
    // Shows the service's view: achievements (1) or leaderboards (0).
    virtual void showView(int32_t viewState) = 0;
};

// The backend of a system without an achievement service: never signed in.
class NullGameCenterBackend : public GameCenterBackend {
public:
    bool isAuthenticated() const override { return false; }
    void installAuthenticationHandler(GameCenterState&) override {}
    void loadAchievements(GameCenterState&) override {}
    void loadDescriptions(GameCenterState&) override {}
    void reportAchievement(GameCenterState&, const char*) override {}
    void reportScore(const char*, int64_t) override {}
    void showView(int32_t) override {}
};

enum GameCenterReportStatus : int32_t {
    GameCenterReportNone = 0,
    GameCenterReportInFlight = 1,
    GameCenterReportFailed = 2,
    GameCenterReportDone = 3,
};

struct GameCenterEntry {
    char keyIdentifier[kGameCenterIdentifierSize];  // the identifier without a leading "grp."
    uint32_t key;                                   // hashName of keyIdentifier
    char identifier[kGameCenterIdentifierSize];     // as the service gives it
    uint32_t title[kGameCenterTitleSize];           // UTF-16 units, one per element, zero-terminated
    bool completed;
};

class GameCenterState {
public:
    // The backend stays the caller's and must outlive the state's use.
    explicit GameCenterState(GameCenterBackend& backend) : backend_(&backend) {}
    // The process's state, over the null backend.
    static GameCenterState& instance();

    // The per-frame step: installs the sign-in handler once, and after a sign-in loads the
    // achievements, then the descriptions.
    void update();
    // Signed in with achievements and descriptions loaded.
    bool isReady();
    // Starts the report of the entry with the key; fails at once (status 2) when there is none.
    void reportAchievement(uint32_t key);
    void reportScore(const char* category, int64_t value);
    int32_t getReportStatus();
    // The entry's title, or null; valid only until the table is reloaded (a new sign-in).
    const uint32_t* getAchievement(uint32_t key);
    // The entry's completed flag; false without such an entry.
    bool isAchievementCompleted(uint32_t key);
    // Copies a title getAchievement gave while it is still an entry's title (at most
    // capacity - 1 code points and a zero); null copies the empty title. False, out untouched,
    // for any other pointer.
    bool copyTitle(const void* title, uint32_t* out, uint32_t capacity);
    void showAchievements() { backend_->showView(1); }
    void showLeaderboards() { backend_->showView(0); }
    uint32_t entryCount();

    // The backend's answers, on any thread.
    void onAuthenticated();
    void onAchievementsLoaded(const GameCenterAchievement* achievements, uint32_t count, bool failed);
    void onDescriptionsLoaded(const GameCenterDescription* descriptions, uint32_t count, bool failed);
    void onAchievementReported(bool failed);

    GameCenterState(const GameCenterState&) = delete;
    GameCenterState& operator=(const GameCenterState&) = delete;

private:
    GameCenterEntry* findEntry(uint32_t key);
    // A cleared entry at the end of the table, or null (reported) when it is full.
    GameCenterEntry* appendEntry(const char* identifier);

    GameCenterBackend* backend_;
    Mutex lock_{MutexRecursive};
    bool installAuthenticationHandler_ = true;
    bool achievementsLoaded_ = false;
    bool descriptionsLoaded_ = false;
    bool loadAchievements_ = true;
    bool loadDescriptions_ = true;
    GameCenterEntry entries_[kGameCenterEntryCount] = {};
    uint32_t entryCount_ = 0;
    int32_t reportStatus_ = GameCenterReportNone;
    GameCenterEntry* reportedEntry_ = nullptr;
};

}  // namespace vell
