/*
 * Keeps the player's achievements in memory, reports completed ones to the service one at a time,
 * and saves the rest to a main file and a backup. Reporting an id adds a record and marks the
 * store dirty; update() then drives both the service and the files, and must be called regularly.
 * Loads and saves are asynchronous: their completions merge records or ask for a retry, and park
 * the request until update() releases it. A confirmed record stays in memory for the run but is
 * dropped from the files at the next save.
 */
#include "app/AchievementStoreImpl.h"

#include "app/GameCenterState.h"
#include "core/CString.h"
#include "core/Container.h"
#include "core/ContainerManager.h"
#include "core/ContainerRequest.h"
#include "core/DataTree.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "core/Log.h"

#include <cstring>
#include <optional>

namespace vell {

namespace {

const char* const kModule = "AchievementStore";
const char* const kFileName = "gc-data";
// Written after the main file with the same records, and read only when the main file is missing
// or fails to load.
const char* const kBackupName = "gc-data-bk";
// The ids the service confirmed this run, handed with a save to its merge and never written.
const char* const kConfirmedArray = "confirmed";

// Whether the document's achievements hold a record of the id as a record keeps it.
bool holdsRecord(Container& document, const char* kept) {
    // The id is compared in its shortened form, so callers must pass it as copyBounded leaves it.
    DataTree* tree = document.document();
    DataNode* achievements = document.getSlot("achievements");
    if (tree == nullptr || achievements == nullptr) return false;
    for (DataNode* node = tree->findObject(achievements, "achievement"); node != nullptr; node = tree->nextObject(node))
        if (std::strcmp(document.getString(document.findAttribute(node, "id")), kept) == 0) return true;
    return false;
}

}  // namespace

AchievementStoreImpl::AchievementStoreImpl(ContainerManager& containers, GameCenterState& service)
    : containers_(&containers), service_(&service) {
    // Only starts the load; records from the file appear once loadDone has run.
    load(kFileName);
}

AchievementStoreImpl::~AchievementStoreImpl() {
    // The run's end: what changed since the last save is saved now, whatever is still in flight.
    if (dirty_) {
        // Cleared first because a save that cannot start sets it again; here no later update()
        // would act on that.
        dirty_ = false;
        save(kFileName);
        save(kBackupName);
    }
    // Saves run on without their completions, loads are cancelled; the store's container
    // references are dropped here.
    for (uint32_t i = 0; i < pendingCount_; ++i) {
        // Fetched before the request is detached, as the request is not touched afterwards.
        Container* container = pending_[i]->getContainer();
        containers_->detachRequest(pending_[i]);
        if (container != nullptr) container->release();
    }
    // The completions have already released the containers of these, so only the requests go back.
    for (uint32_t i = 0; i < finishedCount_; ++i) containers_->releaseRequest(finished_[i]);
}

// The caller owns the new store.
AchievementStore* AchievementStoreImpl::make(ContainerManager& containers) {
    return new AchievementStoreImpl(containers, GameCenterState::instance());
}

void AchievementStoreImpl::update() {
    // While the service is not ready, the report in flight and the cooldown stand still, but the
    // file work below goes on.
    if (service_->isReady()) {
        if (current_ != nullptr) {
            switch (service_->getReportStatus()) {
                case GameCenterReportDone:
                    // A full list loses only the notice for popConfirmedReport(); the record is
                    // still marked as reported.
                    if (confirmedCount_ < kAchievementRecordCount) confirmed_[confirmedCount_++] = current_;
                    current_->reported = true;
                    current_ = nullptr;
                    // The next save must take this record out of the files.
                    dirty_ = true;
                    break;
                case GameCenterReportFailed:
                    // The record stays unreported and keeps its frame count, so it is chosen again
                    // later, after records that have waited less.
                    current_ = nullptr;
                    cooldown_ = kAchievementRetryFrames;
                    break;
                default:
                    break;
            }
        }
        // A cooldown is set only while no report is in flight, so the three branches exclude each
        // other. A record in flight gains one frame per call, which lowers its rank if it has to
        // be chosen again.
        if (cooldown_ > 0)
            --cooldown_;
        else if (current_ != nullptr)
            ++current_->reportFrames;
        else
            chooseReport();
    }
    // Saves wait for the loads: a save that ran first would be overwritten in memory, and one
    // written before the backup is read would replace the backup's records. They also wait for
    // the previous saves: the manager's worker takes the newest task first, so an older save
    // still queued could land after a newer one.
    if (loadBackup_) {
        // Tested ahead of saving, so no save can slip in between the failed main load and the
        // backup's.
        loadBackup_ = false;
        load(kBackupName);
    } else if (saveDelay_ > 0) {
        --saveDelay_;
    } else if (dirty_ && loadsPending_ == 0 && pendingCount_ == 0) {
        // Cleared before the saves, since a save that cannot start sets it again together with the
        // delay.
        dirty_ = false;
        save(kFileName);
        save(kBackupName);
    }
    // Completions only park their requests; they are given back here, outside the callbacks.
    for (uint32_t i = 0; i < finishedCount_; ++i) containers_->releaseRequest(finished_[i]);
    finishedCount_ = 0;
}

// Starts a report for the waiting record with the fewest report frames. With counts 5, 2, 2 the
// second is taken, as a tie keeps the earlier one.
void AchievementStoreImpl::chooseReport() {
    AchievementRecord* chosen = nullptr;
    for (uint32_t i = 0; i < recordCount_; ++i) {
        AchievementRecord* record = records_[i];
        if (!record->completed || record->reported || service_->isAchievementCompleted(record->key)) continue;
        if (chosen == nullptr || record->reportFrames < chosen->reportFrames) chosen = record;
    }
    if (chosen == nullptr) {
        // Nothing is waiting, so the list is not searched again until the pause ends.
        cooldown_ = kAchievementIdleFrames;
        return;
    }
    service_->reportAchievement(chosen->key);
    current_ = chosen;
    // Counted at once, so that a report which fails immediately still ranks behind records not yet
    // tried.
    ++chosen->reportFrames;
}

void AchievementStoreImpl::reportAchievement(const char* id) {
    // A repeated report of a known id adds no record and causes no save.
    if (findRecord(hashName(id)) != nullptr) return;
    if (appendRecord(id, true) != nullptr) dirty_ = true;
}

bool AchievementStoreImpl::isAchievementCompleted(const char* id) const {
    const AchievementRecord* record = findRecord(hashName(id));
    return record != nullptr && record->completed;
}

// Hands out confirmed records newest first, then null. The pointers stay valid as long as the
// store, because pool records are neither moved nor reused.
const AchievementRecord* AchievementStoreImpl::popConfirmedReport() {
    return confirmedCount_ > 0 ? confirmed_[--confirmedCount_] : nullptr;
}

// Scores are passed on at once and not kept, so the store neither saves nor repeats them.
void AchievementStoreImpl::reportScore(const char* category, int64_t value) { service_->reportScore(category, value); }

bool AchievementStoreImpl::isServiceReady() const { return service_->isReady(); }

const uint32_t* AchievementStoreImpl::getTitle(uint32_t key) const { return service_->getAchievement(key); }

bool AchievementStoreImpl::copyTitle(const void* title, uint32_t* out, uint32_t capacity) const {
    return service_->copyTitle(title, out, capacity);
}

void AchievementStoreImpl::showAchievements() { service_->showAchievements(); }

// The hash alone identifies a record; the id text is not compared.
AchievementRecord* AchievementStoreImpl::findRecord(uint32_t key) const {
    for (uint32_t i = 0; i < recordCount_; ++i)
        if (records_[i]->key == key) return records_[i];
    return nullptr;
}

// Takes the next unused pool slot, or returns null when none is left. It does not look for
// duplicates, so callers search with findRecord first.
AchievementRecord* AchievementStoreImpl::appendRecord(const char* id, bool completed) {
    if (poolUsed_ == kAchievementRecordCount) {
        log(kModule, LogError, "All %u achievement records are taken: %s refused", kAchievementRecordCount, id);
        return nullptr;
    }
    AchievementRecord* record = &pool_[poolUsed_++];
    *record = AchievementRecord{};
    copyBounded(record->id, id, sizeof(record->id));
    record->key = hashName(id);
    record->completed = completed;
    records_[recordCount_++] = record;
    return record;
}

bool AchievementStoreImpl::addPending(ContainerRequest* request) {
    if (pendingCount_ == kAchievementRequestCount) {
        log(kModule, LogError, "Too many achievement file requests in flight");
        return false;
    }
    pending_[pendingCount_++] = request;
    return true;
}

void AchievementStoreImpl::finish(ContainerRequest* request) {
    for (uint32_t i = 0; i < pendingCount_; ++i) {
        if (pending_[i] != request) continue;
        // The last entry fills the gap, so the order is not kept: finishing a in a, b, c leaves c,
        // b.
        pending_[i] = pending_[--pendingCount_];
        break;
    }
    finished_[finishedCount_++] = request;
}

// Copies the records into a new container, so changes made while the save is in flight do not
// reach it. Once submitted, request and container are held until saveDone.
void AchievementStoreImpl::save(const char* name) {
    Container* container = Container::create();
    DataNode* achievements = container->getSlot("achievements");
    DataNode* confirmed = container->createArray(container->getRootSlot(), kConfirmedArray);
    DataTree* tree = container->document();
    for (uint32_t i = 0; i < recordCount_; ++i) {
        const AchievementRecord* record = records_[i];
        if (record->reported) {
            // Listed apart so that the merge also leaves out the copy of this record still on
            // disk.
            container->addArrayString(confirmed, record->id);
            continue;
        }
        DataNode* node = tree->addObject(achievements, "achievement");
        container->setString(node, "id", record->id);
        container->setBool(node, "completed", record->completed);
    }
    bool& failing = failing_[fileIndex(FilePath(name))];
    ContainerRequest* request = nullptr;
    {
        std::optional<QuietErrorScope> quiet;
        // After a failed save of this file, further attempts run quietly, so a lasting failure is
        // not logged at each retry.
        if (failing) quiet.emplace();
        request = containers_->allocateRequest();
        // Room is checked before submitting, because a request submitted but not recorded would be
        // released below while still in flight.
        if (request != nullptr && pendingCount_ < kAchievementRequestCount) {
            request->setMergingSave(container, name, &AchievementStoreImpl::mergeOnDisk, this,
                                    &AchievementStoreImpl::saveDone);
            request->quiet = failing;
            // The request is recorded only after submit returns, so this relies on submit not
            // running the completion itself.
            if (containers_->submit(request) && addPending(request)) return;
        }
        log(kModule, LogError, "Achievements could not be saved as %s", name);
    }
    failing = true;
    // The save did not start, so both objects are still ours to give back; the request may be
    // null.
    if (request != nullptr) containers_->releaseRequest(request);
    container->release();
    retrySave();
}

uint32_t AchievementStoreImpl::fileIndex(const FilePath& name) {
    // Index 0 is the main file, 1 the backup, matching failing_.
    return name == FilePath(kBackupName) ? 1 : 0;
}

// Both files are written again after the pause, even if only one failed.
void AchievementStoreImpl::retrySave() {
    dirty_ = true;
    saveDelay_ = kAchievementRetryFrames;
}

// Adds to the outgoing document those records on disk that it lacks and that are not confirmed.
// With A to save, B confirmed and A, B, C on disk, the result is A and C. It uses no member of the
// store, so a save can finish after the store is gone.
void AchievementStoreImpl::mergeOnDisk(Container* onDisk, Container& saved) {
    DataNode* root = saved.getRootSlot();
    if (onDisk != nullptr) {
        struct Merge {
            Container* saved;
            DataNode* confirmed;
            uint32_t count;
        } merge{&saved, saved.getArray(root, kConfirmedArray), 0};
        DataTree* tree = saved.document();
        DataNode* achievements = saved.getSlot("achievements");
        // Counts the records already in the document, so that the limit covers both sources
        // together.
        for (DataNode* node = tree->findObject(achievements, "achievement"); node != nullptr;
             node = tree->nextObject(node))
            ++merge.count;
        readAchievementFile(*onDisk, &merge, [](void* user, const char* id, bool completed) {
            auto& m = *static_cast<Merge*>(user);
            // As the reader keeps it, and no more records than the reader takes.
            char kept[sizeof(AchievementRecord::id)];
            copyBounded(kept, id, sizeof(kept));
            for (uint32_t i = 0; i < m.saved->getArraySize(m.confirmed); ++i)
                if (std::strcmp(m.saved->getArrayString(m.confirmed, i), kept) == 0) return true;
            // The record being saved wins; the completed flag on disk is ignored.
            if (holdsRecord(*m.saved, kept)) return true;
            if (m.count == kAchievementRecordCount) return false;
            DataNode* node = m.saved->document()->addObject(m.saved->getSlot("achievements"), "achievement");
            m.saved->setString(node, "id", kept);
            m.saved->setBool(node, "completed", completed);
            ++m.count;
            return true;
        });
    }
    // Done even without a file on disk, since the list was put in by save() regardless.
    saved.removeArray(root, kConfirmedArray);
}

void AchievementStoreImpl::load(const char* name) {
    Container* container = Container::create();
    ContainerRequest* request = containers_->allocateRequest();
    if (request != nullptr && pendingCount_ < kAchievementRequestCount) {
        request->setLoad(container, name, this, &AchievementStoreImpl::loadDone);
        if (containers_->submit(request) && addPending(request)) {
            // Counted only once the load is accepted; loadDone takes it off again, and saves wait
            // until it is zero.
            ++loadsPending_;
            return;
        }
    }
    log(kModule, LogError, "Achievements could not be loaded from %s", name);
    if (request != nullptr) containers_->releaseRequest(request);
    container->release();
}

// Walks the achievements and hands each id and flag to add, which stops the walk by returning
// false. Loading and the merge before a save share it.
void AchievementStoreImpl::readAchievementFile(Container& container, void* user,
                                               bool (*add)(void* user, const char* id, bool completed)) {
    const uint32_t flags = container.getFlags();
    container.setFlags(ContainerReadOnly);
    DataTree* tree = container.document();
    DataNode* achievements = container.getSlot("achievements");
    if (tree != nullptr && achievements != nullptr) {
        for (DataNode* node = tree->findObject(achievements, "achievement"); node != nullptr;
             node = tree->nextObject(node)) {
            const char* id = container.getString(container.findAttribute(node, "id"));
            // Leaves the loop rather than the function, so the container's flags are still
            // restored.
            if (!add(user, id, container.getBool(container.findAttribute(node, "completed")))) break;
        }
    }
    container.setFlags(flags);
}

// Merges one loaded record into memory. It does not mark the store dirty, so loading alone causes
// no save.
bool AchievementStoreImpl::mergeLoaded(void* user, const char* id, bool completed) {
    auto* self = static_cast<AchievementStoreImpl*>(user);
    // The key hashes the id as kept (at most 31 characters), like every record made this run.
    char kept[sizeof(AchievementRecord::id)];
    copyBounded(kept, id, sizeof(kept));
    if (AchievementRecord* known = self->findRecord(hashName(kept))) {
        // A completed record stays completed, whatever the file says.
        known->completed = known->completed || completed;
        return true;
    }
    // False means the pool is full, which ends the walk.
    return self->appendRecord(kept, completed) != nullptr;
}

// Takes in the records, or asks for the backup if the main file failed or was not found.
void AchievementStoreImpl::loadDone(void* user, ContainerRequest* request, uint32_t) {
    auto* self = static_cast<AchievementStoreImpl*>(user);
    Container* container = request->getContainer();
    const int32_t status = request->getStatus();
    if (status == ContainerStatusDone && container != nullptr) {
        readAchievementFile(*container, self, &AchievementStoreImpl::mergeLoaded);
    } else if ((status == ContainerStatusFailed || status == ContainerStatusNotFound) &&
               request->getPath() != FilePath(kBackupName)) {
        // Only a flag is set; update() starts the load. The path test keeps a failing backup from
        // asking for itself again.
        self->loadBackup_ = true;
    }
    --self->loadsPending_;
    self->finish(request);
    // Drops the reference made in load(), after the last use of the container.
    if (container != nullptr) container->release();
}

void AchievementStoreImpl::saveDone(void* user, ContainerRequest* request, uint32_t) {
    auto* self = static_cast<AchievementStoreImpl*>(user);
    Container* container = request->getContainer();
    // The worker has named the failure, unless it was named before; the records are written again
    // after a pause.
    const bool failed = request->getStatus() != ContainerStatusDone;
    // A success clears the flag, so a later failure is logged again.
    self->failing_[fileIndex(request->getPath())] = failed;
    if (failed) self->retrySave();
    self->finish(request);
    if (container != nullptr) container->release();
}

}  // namespace vell
