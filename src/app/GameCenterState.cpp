/*
 * Keeps a fixed table of achievements, looked up by the hash of their identifier, and fills it
 * from a backend's answers. The per-frame step turns flags into requests: once signed in it asks
 * for the achievements, and when those have arrived, for the descriptions that add titles. A
 * report holds one status and one entry, which its answer updates for callers that poll.
 */
#include "app/GameCenterState.h"

#include "core/CString.h"
#include "core/Hash.h"
#include "core/Log.h"

#include <cstring>

namespace vell {

namespace {

const char* const kModule = "GameCenter";

// The identifier without a leading "grp.".
const char* keyIdentifierOf(const char* identifier) {
    return std::strncmp(identifier, "grp.", 4) == 0 ? identifier + 4 : identifier;
}

}  // namespace

GameCenterState& GameCenterState::instance() {
    // Constructed before the state that points at it, and so destroyed after it.
    static NullGameCenterBackend backend;
    static GameCenterState state(backend);
    return state;
}

void GameCenterState::update() {
    MutexLock hold(lock_);
    if (backend_->isAuthenticated()) {
        if (loadAchievements_) {
            // Emptied before the request, since the answer appends and may come before the call
            // returns.
            entryCount_ = 0;
            loadAchievements_ = false;
            backend_->loadAchievements(*this);
        }
        // Descriptions wait for the achievements because onAchievementsLoaded appends without a
        // lookup, while onDescriptionsLoaded first looks for an existing entry to title.
        if (achievementsLoaded_ && loadDescriptions_) {
            loadDescriptions_ = false;
            backend_->loadDescriptions(*this);
        }
    } else if (installAuthenticationHandler_) {
        installAuthenticationHandler_ = false;
        backend_->installAuthenticationHandler(*this);
    }
}

bool GameCenterState::isReady() {
    MutexLock hold(lock_);
    return backend_->isAuthenticated() && achievementsLoaded_ && descriptionsLoaded_;
}

void GameCenterState::reportAchievement(uint32_t key) {
    MutexLock hold(lock_);
    // Status and entry are set before the backend is called: an answer given inside the call must
    // find its entry, and its result must not be overwritten.
    reportStatus_ = GameCenterReportInFlight;
    reportedEntry_ = findEntry(key);
    if (reportedEntry_ == nullptr) {
        reportStatus_ = GameCenterReportFailed;
        return;
    }
    backend_->reportAchievement(*this, reportedEntry_->identifier);
}

void GameCenterState::reportScore(const char* category, int64_t value) {
    MutexLock hold(lock_);
    backend_->reportScore(category, value);
}

int32_t GameCenterState::getReportStatus() {
    MutexLock hold(lock_);
    return reportStatus_;
}

const uint32_t* GameCenterState::getAchievement(uint32_t key) {
    MutexLock hold(lock_);
    GameCenterEntry* entry = findEntry(key);
    return entry != nullptr ? entry->title : nullptr;
}

bool GameCenterState::isAchievementCompleted(uint32_t key) {
    MutexLock hold(lock_);
    GameCenterEntry* entry = findEntry(key);
    return entry != nullptr && entry->completed;
}

bool GameCenterState::copyTitle(const void* title, uint32_t* out, uint32_t capacity) {
    if (capacity == 0) return false;
    MutexLock hold(lock_);
    const uint32_t* source = nullptr;
    if (title != nullptr) {
        // The pointer is matched by address against the entries in use and not read, so one from
        // outside the table is refused without being followed.
        for (uint32_t i = 0; i < entryCount_ && source == nullptr; ++i)
            if (entries_[i].title == title) source = entries_[i].title;
        if (source == nullptr) return false;
    }
    // With capacity 4, a title of five code points gives three and a zero at out[3]; a null title
    // writes just the zero.
    uint32_t length = 0;
    if (source != nullptr)
        for (; length + 1 < capacity && length + 1 < kGameCenterTitleSize && source[length] != 0; ++length)
            out[length] = source[length];
    out[length] = 0;
    return true;
}

uint32_t GameCenterState::entryCount() {
    MutexLock hold(lock_);
    return entryCount_;
}

void GameCenterState::onAuthenticated() {
    MutexLock hold(lock_);
    loadAchievements_ = true;
    loadDescriptions_ = true;
    // Clearing both makes isReady false until the new sign-in's lists have arrived.
    achievementsLoaded_ = false;
    descriptionsLoaded_ = false;
}

void GameCenterState::onAchievementsLoaded(const GameCenterAchievement* achievements, uint32_t count, bool failed) {
    MutexLock hold(lock_);
    if (failed) return;
    for (uint32_t i = 0; i < count; ++i) {
        GameCenterEntry* entry = appendEntry(achievements[i].identifier);
        if (entry == nullptr) break;
        entry->completed = achievements[i].completed;
    }
    achievementsLoaded_ = true;
}

void GameCenterState::onDescriptionsLoaded(const GameCenterDescription* descriptions, uint32_t count, bool failed) {
    MutexLock hold(lock_);
    if (failed || descriptions == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) {
        const GameCenterDescription& description = descriptions[i];
        char keyText[kGameCenterIdentifierSize];
        // The prefix is dropped before hashing, so a description of "grp.win" finds the entry
        // listed as "win".
        copyBounded(keyText, keyIdentifierOf(description.identifier), sizeof(keyText));
        GameCenterEntry* entry = findEntry(hashName(keyText));
        if (entry == nullptr) entry = appendEntry(description.identifier);
        // Goes on rather than stopping: with the table full, later descriptions can still title
        // entries it already holds.
        if (entry == nullptr) continue;
        uint32_t length = 0;
        for (; length < description.titleLength && length + 1 < kGameCenterTitleSize; ++length)
            entry->title[length] = description.title[length];
        entry->title[length] = 0;
    }
    descriptionsLoaded_ = true;
}

void GameCenterState::onAchievementReported(bool failed) {
    MutexLock hold(lock_);
    if (failed) {
        reportStatus_ = GameCenterReportFailed;
    } else {
        // Marks the entry here, so isAchievementCompleted gives true without reloading the table.
        if (reportedEntry_ != nullptr) reportedEntry_->completed = true;
        reportStatus_ = GameCenterReportDone;
    }
    reportedEntry_ = nullptr;
}

GameCenterEntry* GameCenterState::findEntry(uint32_t key) {
    for (uint32_t i = 0; i < entryCount_; ++i)
        if (entries_[i].key == key) return &entries_[i];
    return nullptr;
}

GameCenterEntry* GameCenterState::appendEntry(const char* identifier) {
    if (entryCount_ == kGameCenterEntryCount) {
        log(kModule, LogError, "Achievement table full (%u entries): %s dropped", kGameCenterEntryCount, identifier);
        return nullptr;
    }
    GameCenterEntry& entry = entries_[entryCount_++];
    // A reload reuses slots, so the old title and completed flag must be cleared.
    entry = GameCenterEntry{};
    copyBounded(entry.identifier, identifier, sizeof(entry.identifier));
    copyBounded(entry.keyIdentifier, keyIdentifierOf(entry.identifier), sizeof(entry.keyIdentifier));
    entry.key = hashName(entry.keyIdentifier);
    return &entry;
}

}  // namespace vell
