#pragma once
// The achievement store over the achievement service layer: records the game's achievements,
// hands one unconfirmed record at a time to the service, and keeps the unconfirmed ones in the
// save containers "gc-data" and its backup "gc-data-bk".
//
// Saves wait until the loads of the run are delivered, so a record made in the first frames never
// loses last run's records; loaded records are merged by key, and no record goes back to the pool
// before the store is destroyed, so the current report and the confirmed list never point at a
// recycled record. Each save merges: under the document folder's lock (where none is to be had,
// again whenever the file changed before its replacement) it takes in the records that another
// copy of the game wrote to the file since, so neither drops the other's. A save
// that fails is made again kAchievementRetryFrames later, its failure named once: until a save of
// that file succeeds, the saves made again name none of their errors. Frame thread only, but for the merge,
// which runs on the container manager's worker.

#include "app/AppLimits.h"
#include "scene/AchievementStore.h"

#include <cstdint>

namespace vell {

class Container;
class ContainerManager;
class FilePath;
class GameCenterState;
struct ContainerRequest;

class AchievementStoreImpl : public AchievementStore {
public:
    // Starts loading "gc-data".
    AchievementStoreImpl(ContainerManager& containers, GameCenterState& service);
    // Saves what changed since the last save; lets the pending saves run on and cancels the loads
    // (no completion arrives), and releases the finished requests.
    ~AchievementStoreImpl() override;
    // The factory VellContext uses: a store over the process's service layer.
    static AchievementStore* make(ContainerManager& containers);

    void update() override;
    // A known id adds nothing; past the pool's 256 records the id is reported and refused.
    void reportAchievement(const char* id) override;
    bool isAchievementCompleted(const char* id) const override;
    const AchievementRecord* popConfirmedReport() override;
    void reportScore(const char* category, int64_t value) override;
    bool isServiceReady() const override;
    const uint32_t* getTitle(uint32_t key) const override;
    bool copyTitle(const void* title, uint32_t* out, uint32_t capacity) const override;
    void showAchievements() override;

    uint32_t recordCount() const { return recordCount_; }
    const AchievementRecord* record(uint32_t index) const { return index < recordCount_ ? records_[index] : nullptr; }
    const AchievementRecord* currentReport() const { return current_; }
    uint32_t pendingRequestCount() const { return pendingCount_; }
    // Records changed since the last save started.
    bool isDirty() const { return dirty_; }

    // Reads the records of an achievement file's document, in file order: every object from the
    // first "achievement" of "achievements" on. Calls add for each; stops when add gives false.
    static void readAchievementFile(Container& container, void* user,
                                    bool (*add)(void* user, const char* id, bool completed));

    AchievementStoreImpl(const AchievementStoreImpl&) = delete;
    AchievementStoreImpl& operator=(const AchievementStoreImpl&) = delete;

private:
    void save(const char* name);
    // The index of the name's file in failing_: 0 for "gc-data", 1 for its backup.
    static uint32_t fileIndex(const FilePath& name);
    // Marks the records to be saved again after kAchievementRetryFrames.
    void retrySave();
    // A save's merge: the records of the file on disk that the saved document lacks join it, but
    // for those the service confirmed this run.
    static void mergeOnDisk(Container* onDisk, Container& saved);
    void load(const char* name);
    bool addPending(ContainerRequest* request);
    // Moves a delivered request from the pending list to the finished one.
    void finish(ContainerRequest* request);
    AchievementRecord* findRecord(uint32_t key) const;
    // A record from the pool appended to the records; null (reported) when the pool is empty.
    AchievementRecord* appendRecord(const char* id, bool completed);
    void chooseReport();
    static void loadDone(void* user, ContainerRequest* request, uint32_t state);
    static void saveDone(void* user, ContainerRequest* request, uint32_t state);
    static bool mergeLoaded(void* user, const char* id, bool completed);

    ContainerManager* containers_;
    GameCenterState* service_;
    AchievementRecord* current_ = nullptr;
    AchievementRecord* records_[kAchievementRecordCount] = {};
    uint32_t recordCount_ = 0;
    AchievementRecord* confirmed_[kAchievementRecordCount] = {};
    uint32_t confirmedCount_ = 0;
    AchievementRecord pool_[kAchievementRecordCount];
    uint32_t poolUsed_ = 0;  // records are handed out in pool order and come back only at destruction
    ContainerRequest* pending_[kAchievementRequestCount] = {};
    uint32_t pendingCount_ = 0;
    ContainerRequest* finished_[kAchievementRequestCount] = {};
    uint32_t finishedCount_ = 0;
    uint32_t loadsPending_ = 0;
    bool dirty_ = false;
    uint32_t saveDelay_ = 0;  // frames before a failed save is made again
    // Whether the last save of each file failed: its failure is named, the next save is quiet.
    bool failing_[2] = {};
    uint32_t cooldown_ = 0;
    bool loadBackup_ = false;
};

}  // namespace vell
