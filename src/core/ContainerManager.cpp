#include "core/ContainerManager.h"

#include "core/Container.h"
#include "core/CoreContext.h"
#include "core/CoreLimits.h"
#include "core/DataStream.h"
#include "core/Environment.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/TaskManager.h"
#include "core/TemporariesInFlight.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <thread>

namespace vell {

namespace {

constexpr const char* kModule = "ContainerManager";
constexpr const char* kContainerExtension = ".json";
// What is added to the name of a container file that is kept aside because it could not be used.
constexpr const char* kUnreadableMark = "unreadable";
constexpr const char* kCorruptMark = "corrupt";
// What is added to a container file's name for a save an end could not wait for: the document to
// put in the file's place, or what a merging save was to fold into it.
constexpr const char* kKeptSuffix = ".vell~kept";
constexpr const char* kUnmergedSuffix = ".vell~unmerged";

struct TaskData {
    ContainerManager* manager;
    ContainerRequest* request;
};
static_assert(sizeof(TaskData) == 16);

// A container file that is there but cannot be used is never replaced by the next save: it is
// moved aside to "<file>.<mark>" (or "-2" and on), with a warning. False when it could not be
// moved: it stays where it is and no save replaces it. Such a file is met again at each load and
// save of its name; it is named once for each problem and reason.
bool keepAside(const FilePath& file, const char* problem, const char* mark, ReportOnce& reports) {
    std::string failure;
    FilePath kept = moveAside(file.c_str(), mark, &failure);
    if (!kept.isEmpty()) {
        log(kModule, LogWarning, "Save %s %s: moved aside to %s so that no save replaces it", file.c_str(), problem,
            kept.c_str());
        return true;
    }
    if (reports.first(ReportPlace("keepAside").file(file.c_str()).item(problem).item(failure.c_str()))) {
        log("Platform", LogError, "%s", failure.c_str());
        log(kModule, LogError, "Save %s %s, and it could not be moved aside: it stays where it is, and no save "
            "replaces it", file.c_str(), problem);
    }
    return false;
}

// Reads the container file as it is on disk before a save replaces it, moving a file that cannot
// be used aside; onDisk is its document when it has one (the caller releases it). False when the
// file is there and must not be replaced: it cannot be read for now, or could not be moved aside.
bool readBeforeReplacing(const Environment& environment, const FilePath& file, Container*& onDisk,
                         ReportOnce& reports) {
    onDisk = nullptr;
    std::unique_ptr<FileStream> stream;
    int systemError = 0;
    switch (environment.openVerifiedFile(file, stream, &systemError)) {
    case VerifiedReadMissing: return true;
    case VerifiedReadUnreadable: return keepAside(file, "cannot be read", kUnreadableMark, reports);
    case VerifiedReadFailed:
        log(kModule, LogError, "Save %s could not be read (%s): it is not written over", file.c_str(),
            std::strerror(systemError));
        return false;
    case VerifiedReadCorrupt: return keepAside(file, "fails its checksum", kCorruptMark, reports);
    case VerifiedReadOk: break;
    }
    StaticDataStream document(stream->data(), stream->size() - Environment::kChecksumSize);
    onDisk = Container::create();
    if (onDisk->load(document)) return true;
    onDisk->release();
    onDisk = nullptr;
    return keepAside(file, "holds no readable document", kCorruptMark, reports);
}

// Folds the container file as it is on disk into the container a merging save writes. False when
// the file must not be replaced.
bool mergeWithFile(const Environment& environment, const FilePath& file, ContainerRequest& request,
                   ReportOnce& reports) {
    Container* onDisk = nullptr;
    if (!readBeforeReplacing(environment, file, onDisk, reports)) return false;
    request.merge(onDisk, *request.container);
    if (onDisk != nullptr) onDisk->release();
    return true;
}

void finishKeptSave(const Environment& environment, const std::string& kept);

// Prints the container a save writes; false (reported) when nothing was printed. Every document
// prints as at least "{}": nothing printed means no document or no memory, and writing it would
// replace a good save with an empty one.
bool printContainer(const ContainerRequest& request, MutableDataStream& text) {
    request.container->write(text, true);
    if (text.size() != 0) return true;
    log(kModule, LogError, "Container %s has nothing to save", request.path.c_str());
    return false;
}

// The documents folder is made by the first save, and a save's own folder below it.
void makeFolderOf(const Environment& environment, const FilePath& file) {
    (void)environment.makeDocumentFolder();
    FilePath parent = FilePath::parentPath(file);
    if (!parent.isEmpty() && !isDirectory(parent.c_str())) createDirectory(parent.c_str());
}

// Whether the request's result is what its owner waits for: a read, not a write.
bool isRead(int32_t kind) {
    return kind == ContainerLoad || kind == ContainerListing || kind == ContainerDirectoryExists;
}

void freeListing(ContainerRequest& request) {
    delete[] request.listing;
    request.listing = nullptr;
    request.listingCount = 0;
}

}  // namespace

ContainerManager* ContainerManager::create(CoreContext* core) {
    void* block = allocateFrom(*core->heapAllocator(), sizeof(ContainerManager));
    if (block == nullptr) fatal(kModule, "Container manager allocation failed");
    auto* manager = new (block) ContainerManager();
    manager->core_ = core;
    manager->environment_ = core->environment();
    manager->taskManager_ = new TaskManager();
    manager->taskManager_->create(core, "ContainerManager");
    for (uint32_t i = kContainerRequestCount; i-- > 0;) manager->free_[manager->freeCount_++] = &manager->requests_[i];
    // A task data of the requests' form, without a request.
    Task* cleanup = manager->taskManager_->createTask(sizeof(TaskData), &runCleanup, nullptr);
    *static_cast<TaskData*>(TaskManager::taskData(cleanup)) = TaskData{manager, nullptr};
    manager->taskManager_->submit(cleanup);
    return manager;
}

void ContainerManager::destroy(ContainerManager* manager) {
    if (manager == nullptr) return;
    // Requests given over after a stop (the last saves of a run) wake a worker again to finish.
    if (!manager->waitForWorkerAtTheEnd()) {
        // The worker and what it reaches stay for the save it is held up in: the manager is never
        // freed, and kept where the leak checker sees it.
        static std::atomic<ContainerManager*> left[8];
        static std::atomic<uint32_t> leftCount{0};
        manager->abandonWorker();
        const uint32_t slot = leftCount.fetch_add(1);
        if (slot < 8) left[slot].store(manager);
        return;
    }
    manager->stop();
    manager->taskManager_->destroy();
    delete manager->taskManager_;
    for (ContainerRequest& request : manager->requests_) freeListing(request);
    CoreContext* core = manager->core_;
    manager->~ContainerManager();
    freeTo(*core->heapAllocator(), manager, sizeof(ContainerManager));
}

ContainerRequest* ContainerManager::allocateRequest() {
    if (freeCount_ == 0) {
        log(kModule, LogError, "All %u container requests are in use", kContainerRequestCount);
        return nullptr;
    }
    ContainerRequest* request = free_[--freeCount_];
    void* user = request->user;  // kept, as callers may set it before preparing
    freeListing(*request);
    *request = ContainerRequest{};
    request->user = user;
    request->owner = this;
    return request;
}

bool ContainerManager::submit(ContainerRequest* request) {
    if (delivering_) {
        log(kModule, LogError, "A container request can't be submitted from a callback");
        return false;
    }
    if (request == nullptr || request->owner != this) {
        log(kModule, LogError, "Submit of a container request that is not in use");
        return false;
    }
    if (request->task != nullptr) {
        log(kModule, LogError, "Container request %s is already submitted", request->path.c_str());
        return false;
    }
    if (request->kind < ContainerLoad || request->kind >= ContainerRequestNone) {
        log(kModule, LogError, "Submit of a container request that was not prepared");
        return false;
    }
    if ((request->kind == ContainerLoad || request->kind == ContainerSave) && request->container == nullptr) {
        log(kModule, LogError, "Container request %s has no container", request->path.c_str());
        return false;
    }
    request->task = taskManager_->createTask(sizeof(TaskData), &run, &complete);
    if (request->container != nullptr) request->container->retain();
    request->status = ContainerStatusPending;
    request->workStatus = ContainerStatusPending;
    request->order = ++submitted_;
    if (isRead(request->kind)) ++readsInFlight_;
    *static_cast<TaskData*>(TaskManager::taskData(request->task)) = TaskData{this, request};
    taskManager_->submit(request->task);
    return true;
}

void ContainerManager::releaseRequest(ContainerRequest* request) {
    if (request == nullptr || request->owner != this) {
        log(kModule, LogError, "Release of a container request that is not in use");
        return;
    }
    request->owner = nullptr;
    if (request->task != nullptr) {
        // Back to the pool at the cancelled completion; a task inside its callback cannot be
        // cancelled while the task manager delivers, so that waits until the poll returns.
        if (delivering_) {
            deferredCancels_[deferredCount_++] = request;
        } else {
            taskManager_->cancel(request->task);
        }
        return;
    }
    if (request->inCallback) {
        request->releaseAfterCallback = true;
        return;
    }
    freeListing(*request);
    returnToPool(request);
}

void ContainerManager::detachRequest(ContainerRequest* request) {
    const bool writes = request != nullptr && request->owner == this && request->task != nullptr &&
                        (request->kind == ContainerSave || request->kind == ContainerDelete ||
                         request->kind == ContainerCreateDirectory);
    if (!writes) {
        releaseRequest(request);
        return;
    }
    // Delivered without its callback; the record then returns to the pool.
    request->owner = nullptr;
}

void ContainerManager::returnToPool(ContainerRequest* request) {
    request->owner = nullptr;
    request->kind = ContainerRequestNone;
    request->callback = nullptr;
    free_[freeCount_++] = request;
}

bool ContainerManager::isBusy() const {
    return readsInFlight_ != 0 && taskManager_ != nullptr && taskManager_->isBusy();
}

bool ContainerManager::isWorking() const {
    return taskManager_ != nullptr && taskManager_->isBusy();
}

void ContainerManager::update() {
    delivering_ = true;
    taskManager_->update();
    delivering_ = false;
    runDeferredCancels();
}

void ContainerManager::runDeferredCancels() {
    // A request delivered in the same poll after its release has no task any more.
    for (uint32_t i = 0; i < deferredCount_; ++i) {
        ContainerRequest* request = deferredCancels_[i];
        if (request->task != nullptr) taskManager_->cancel(request->task);
    }
    deferredCount_ = 0;
}

void ContainerManager::stop() {
    delivering_ = true;
    taskManager_->stop();
    delivering_ = false;
    runDeferredCancels();
}

void ContainerManager::start() {
    taskManager_->start();
}

void ContainerManager::settle() {
    if (waitForWorkerAtTheEnd())
        stop();
    else
        update();
}

bool ContainerManager::waitForWorkerAtTheEnd() {
    if (!endStarted_) {
        endStarted_ = true;
        stoppedBeforeEnd_ = isStopWaiting();
        endDeadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(kEndWriteWaitSeconds);
    }
    start();
    taskManager_->wake();
    // A stop signal that comes during the wait ends it; one that came before has made every lock
    // wait give up, and the writes under way go on for the bounded while.
    while (!taskManager_->isIdle() && std::chrono::steady_clock::now() < endDeadline_ &&
           (stoppedBeforeEnd_ || !isStopWaiting()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return taskManager_->isIdle();
}

void ContainerManager::showWriting(ContainerManager& manager, const ContainerRequest& request, const FilePath& file,
                                   const DataStream& text) {
    std::lock_guard<std::mutex> hold(manager.writingMutex_);
    manager.writingFile_ = file;
    manager.writingText_.assign(text.data(), text.data() + text.size());
    manager.writingMerge_ = request.merge;
    manager.writingOrder_ = request.order;
}

void ContainerManager::doneWriting(ContainerManager& manager) {
    std::lock_guard<std::mutex> hold(manager.writingMutex_);
    manager.writingFile_ = FilePath();
    manager.writingText_.clear();
}

void ContainerManager::abandonWorker() {
    endWaitsOver_.store(true);
    // A save the end gives up: its file, its document and how it is kept.
    struct Unwritten {
        FilePath file;
        Container* document;  // this end's reference
        ContainerMerge merge;
        uint32_t order;
    };
    std::vector<Unwritten> unwritten;
    auto add = [&](const FilePath& file, Container* document, ContainerMerge merge, uint32_t order) {
        // Of two saves of one file, the later is kept.
        for (Unwritten& other : unwritten) {
            if (other.file != file) continue;
            if (other.order > order) {
                document->release();
            } else {
                other.document->release();
                other = Unwritten{file, document, merge, order};
            }
            return;
        }
        unwritten.push_back(Unwritten{file, document, merge, order});
    };
    Task* notStarted[kTaskManagerTaskCount];
    const uint32_t count = taskManager_->abandon(notStarted, kTaskManagerTaskCount);
    // Those not started are this thread's again: the worker never runs them.
    for (uint32_t i = 0; i < count; ++i) {
        ContainerRequest* given = static_cast<TaskData*>(TaskManager::taskData(notStarted[i]))->request;
        if (given == nullptr || given->kind != ContainerSave || given->container == nullptr) continue;
        ContainerRequest& request = *given;
        const FilePath file = containerFile(request.path);
        if (file.isEmpty() || file.isTooLong()) continue;
        request.container->retain();
        add(file, request.container, request.merge, request.order);
    }
    {
        std::lock_guard<std::mutex> hold(writingMutex_);
        if (writingContainer_ != nullptr) {
            // Waiting for the lock: the worker leaves the container alone from here on.
            writingContainer_->retain();
            add(writingFile_, writingContainer_, writingMerge_, writingOrder_);
            writingContainer_ = nullptr;
            writingFile_ = FilePath();
        } else if (!writingFile_.isEmpty()) {
            Container* document = Container::create();
            if (document->load(StaticDataStream(writingText_.data(), static_cast<uint32_t>(writingText_.size()))))
                add(writingFile_, document, writingMerge_, writingOrder_);
            else
                document->release();
        }
    }
    for (Unwritten& save : unwritten) {
        FilePath kept = save.file;
        const bool named = kept.appendText(save.merge != nullptr ? kUnmergedSuffix : kKeptSuffix);
        bool keptNow = false;
        for (uint32_t attempt = 0; named && !keptNow && attempt < kUnlockedWriteAttempts; ++attempt) {
            // What another run kept to fold into the file is folded into this one; another copy
            // ending as well may keep its own meanwhile, and is then read again.
            ReplaceCheck check{fileVersion(kept.c_str())};
            if (save.merge != nullptr) {
                std::unique_ptr<FileStream> stream;
                if (environment_->openVerifiedFile(kept, stream) == VerifiedReadOk) {
                    Container* earlier = Container::create();
                    if (earlier->load(StaticDataStream(stream->data(), stream->size() - Environment::kChecksumSize)))
                        save.merge(earlier, *save.document);
                    earlier->release();
                }
            }
            MutableDataStream text;
            save.document->write(text, true);
            // Not waiting for the disk, which may be what held the save up.
            keptNow = text.size() != 0 &&
                      environment_->writeVerifiedFile(kept, text, save.merge != nullptr ? &check : nullptr, false);
            if (!check.changed) break;
        }
        save.document->release();
        if (keptNow)
            log(kModule, LogError, "Save %s was not written before the end: it is kept in %s, and %s", save.file.c_str(),
                kept.c_str(), save.merge != nullptr ? "the next save of it takes it in" : "the next start writes it");
        else
            log(kModule, LogError, "Save %s was not written before the end, and could not be kept: it is lost",
                save.file.c_str());
    }
}

FilePath ContainerManager::containerFile(const FilePath& name) const {
    // A name too long was named when its request was prepared.
    if (name.isTooLong()) return name;
    if (name.isEmpty()) {
        log(kModule, LogError, "Container without a name");
        return FilePath();
    }
    FilePath file = environment_->documentFilePath(name);
    if (file.isEmpty()) return file;
    if (!file.endsWith(kContainerExtension) && !file.appendText(kContainerExtension))
        log(kModule, LogError, "The file of save %s in %s is longer than %u characters: nothing is read or written",
            name.c_str(), environment_->documentPath().c_str(), FilePath::kMaxLength);
    return file;
}

void ContainerManager::run(void* data, Task*) {
    auto& [manager, request] = *static_cast<TaskData*>(data);
    ContainerRequest& r = *request;
    std::optional<QuietErrorScope> quiet;
    if (r.quiet) quiet.emplace();
    try {
        switch (r.kind) {
        case ContainerLoad: runLoad(*manager, r); break;
        case ContainerSave: runSave(*manager, r); break;
        case ContainerListing: runListing(*manager, r); break;
        case ContainerDelete: runDelete(*manager, r); break;
        case ContainerDirectoryExists: {
            FilePath folder = manager->environment_->documentFilePath(r.path);
            if (folder.isEmpty()) r.workStatus = ContainerStatusFailed;
            else r.workStatus = isDirectory(folder.c_str()) ? ContainerStatusDone : ContainerStatusNotFound;
            break;
        }
        case ContainerCreateDirectory: {
            FilePath folder = manager->environment_->documentFilePath(r.path);
            bool made = !folder.isEmpty() && createDirectory(folder.c_str());
            r.workStatus = made ? ContainerStatusDone : ContainerStatusFailed;
            break;
        }
        default: fatal(kModule, "Unknown container request kind %d", r.kind);
        }
    } catch (const FatalUnwind&) {
        throw;
    } catch (const std::exception& error) {
        log(kModule, LogError, "Container request %s failed: %s", r.path.c_str(), error.what());
        r.workStatus = ContainerStatusFailed;
    }
}

void ContainerManager::runLoad(ContainerManager& manager, ContainerRequest& request) {
    FilePath file = manager.containerFile(request.path);
    if (file.isEmpty()) {
        request.workStatus = ContainerStatusFailed;
        return;
    }
    // A file that cannot be moved aside either is remembered, so that no save replaces it.
    auto& kept = manager.keptInPlace_;
    auto setAside = [&](const char* problem, const char* mark) {
        if (!keepAside(file, problem, mark, manager.keptInPlaceReports_) &&
            std::find(kept.begin(), kept.end(), file) == kept.end())
            kept.push_back(file);
    };
    // A save an earlier run kept at its end is put in place before it is read.
    {
        FilePath kept = file;
        if (kept.appendText(kKeptSuffix) && pathExists(kept.c_str())) finishKeptSave(*manager.environment_, kept.c_str());
    }
    std::unique_ptr<FileStream> stream;
    int systemError = 0;
    switch (manager.environment_->openVerifiedFile(file, stream, &systemError)) {
    case VerifiedReadMissing:
        request.workStatus = ContainerStatusNotFound;
        return;
    case VerifiedReadUnreadable:
        setAside("cannot be read", kUnreadableMark);
        request.workStatus = ContainerStatusNotFound;
        return;
    case VerifiedReadFailed:
        // Out of descriptors or memory, an I/O error: the save may read later, so it stays.
        log(kModule, LogError, "Save %s could not be read (%s): it is left where it is", file.c_str(),
            std::strerror(systemError));
        request.workStatus = ContainerStatusFailed;
        return;
    case VerifiedReadCorrupt:
        setAside("fails its checksum", kCorruptMark);
        request.workStatus = ContainerStatusFailed;
        return;
    case VerifiedReadOk: break;
    }
    // The document is the file without its checksum.
    StaticDataStream document(stream->data(), stream->size() - Environment::kChecksumSize);
    bool loaded = request.container->load(document);
    if (!loaded) setAside("holds no readable document", kCorruptMark);
    request.workStatus = loaded ? ContainerStatusDone : ContainerStatusFailed;
}

void ContainerManager::runSave(ContainerManager& manager, ContainerRequest& request) {
    FilePath file = manager.containerFile(request.path);
    if (file.isEmpty()) {
        request.workStatus = ContainerStatusFailed;
        return;
    }
    request.workStatus = ContainerStatusFailed;
    if (request.merge != nullptr) {
        makeFolderOf(*manager.environment_, file);
        if (runMergingSave(manager, request, file)) request.workStatus = ContainerStatusDone;
        doneWriting(manager);
        return;
    }
    // Shown before the first touch of the disk, which may stall: an end that cannot wait for this
    // save keeps the document, whichever step it is held up in.
    MutableDataStream text;
    if (!printContainer(request, text)) return;
    showWriting(manager, request, file, text);
    makeFolderOf(*manager.environment_, file);
    // A file that could not be moved aside is read again: only one that has become usable, or has
    // been moved aside now, is replaced.
    auto kept = std::find(manager.keptInPlace_.begin(), manager.keptInPlace_.end(), file);
    if (kept != manager.keptInPlace_.end()) {
        Container* onDisk = nullptr;
        if (!readBeforeReplacing(*manager.environment_, file, onDisk, manager.keptInPlaceReports_)) return;
        if (onDisk != nullptr) onDisk->release();
        manager.keptInPlace_.erase(kept);
    }
    if (manager.environment_->writeVerifiedFile(file, text, nullptr)) request.workStatus = ContainerStatusDone;
    doneWriting(manager);
}

bool ContainerManager::runMergingSave(ContainerManager& manager, ContainerRequest& request, const FilePath& file) {
    {
        // Until the lock is had, an end that cannot wait for it keeps the container itself.
        std::lock_guard<std::mutex> hold(manager.writingMutex_);
        manager.writingFile_ = file;
        manager.writingText_.clear();
        manager.writingContainer_ = request.container;
        manager.writingMerge_ = request.merge;
        manager.writingOrder_ = request.order;
    }
    // Held from the read to the rename. Without it another copy of the game may replace the file
    // meanwhile: the write then finds it changed, and the save is merged again from the container
    // as it was given over the file as it is then.
    const FolderLock lock(manager.environment_->documentPath().c_str(), FolderLock::WaitForHolder,
                          &manager.endWaitsOver_);
    {
        // The container is this worker's again, unless the end has kept it meanwhile.
        std::lock_guard<std::mutex> hold(manager.writingMutex_);
        const bool keptByTheEnd = manager.writingContainer_ == nullptr;
        manager.writingContainer_ = nullptr;
        if (keptByTheEnd) return false;
    }
    if (lock.isBusy()) {
        // At the end, the end keeps it and names it.
        if (!manager.endWaitsOver_.load())
            log(kModule, LogError, "Save %s is not written: another copy of the game held the lock of its folder",
                file.c_str());
        return false;
    }
    // The container is this worker's to merge from here: until the merged document is being
    // written, an end that cannot wait keeps it as it was given, for the next save of the file to
    // fold in. Reading the file on disk may stall as a write can.
    MutableDataStream given;
    ReplaceCheck check;
    request.container->write(given, false);
    showWriting(manager, request, file, given);
    for (uint32_t attempt = 0; attempt < kUnlockedWriteAttempts; ++attempt) {
        if (attempt > 0) request.container->load(StaticDataStream(given.data(), given.size()));
        check = ReplaceCheck{fileVersion(file.c_str())};
        if (!mergeWithFile(*manager.environment_, file, request, manager.keptInPlaceReports_)) return false;
        // What an earlier run's end kept to fold into the file is folded in too, and then goes.
        FilePath unmerged = file;
        FileVersion unmergedRead;
        if (unmerged.appendText(kUnmergedSuffix)) {
            unmergedRead = fileVersion(unmerged.c_str());
            std::unique_ptr<FileStream> stream;
            if (manager.environment_->openVerifiedFile(unmerged, stream) == VerifiedReadOk) {
                Container* earlier = Container::create();
                if (earlier->load(StaticDataStream(stream->data(), stream->size() - Environment::kChecksumSize)))
                    request.merge(earlier, *request.container);
                earlier->release();
            } else {
                unmergedRead = FileVersion{};
            }
        }
        const bool written = writeContainer(manager, request, file, lock.isHeld() ? nullptr : &check);
        if (written && unmergedRead != FileVersion{} && fileVersion(unmerged.c_str()) == unmergedRead)
            removeFile(unmerged.c_str());
        if (!check.changed) return written;
    }
    log(kModule, LogError, "Save %s is not written: other processes kept replacing it while it was merged",
        file.c_str());
    return false;
}

bool ContainerManager::writeContainer(ContainerManager& manager, ContainerRequest& request, const FilePath& file,
                                      ReplaceCheck* check) {
    MutableDataStream text;
    if (!printContainer(request, text)) return false;
    showWriting(manager, request, file, text);
    const bool written = manager.environment_->writeVerifiedFile(file, text, check);
    if (written) doneWriting(manager);
    return written;
}

void ContainerManager::runListing(ContainerManager& manager, ContainerRequest& request) {
    freeListing(request);
    FilePath folder = manager.environment_->documentFilePath(request.path);
    if (folder.isEmpty()) {
        request.workStatus = ContainerStatusFailed;
        return;
    }
    if (!isDirectory(folder.c_str())) {
        request.workStatus = ContainerStatusNotFound;
        return;
    }
    FileListing entries;
    listDirectory(folder.c_str(), entries);
    if (entries.count != 0) {
        request.listing = new FilePath[entries.count];
        for (uint32_t i = 0; i < entries.count; ++i) request.listing[i] = FilePath(entries.names[i]);
        request.listingCount = entries.count;
    }
    releaseListing(entries);
    request.workStatus = ContainerStatusDone;
}

void ContainerManager::runDelete(ContainerManager& manager, ContainerRequest& request) {
    FilePath file = manager.containerFile(request.path);
    if (file.isEmpty()) {
        request.workStatus = ContainerStatusFailed;
        return;
    }
    // Nothing to delete is no failure; a file that stays is.
    if (!pathExists(file.c_str())) {
        request.workStatus = ContainerStatusDone;
        return;
    }
    request.workStatus = removeFile(file.c_str()) ? ContainerStatusDone : ContainerStatusFailed;
}

namespace {

// Whether the name ends with the suffix, after a name of its own.
bool endsWith(const std::string& name, const char* suffix) {
    const size_t length = std::strlen(suffix);
    return name.size() > length && name.compare(name.size() - length, length, suffix) == 0;
}

// Finishes a save an earlier run kept at its end (kept, a path ending in kKeptSuffix or
// kUnmergedSuffix): a kept document takes the file's place unless the file is newer; what a
// merging save kept waits for the next save of it, and is named.
void finishKeptSave(const Environment& environment, const std::string& kept) {
    namespace fs = std::filesystem;
    const bool merging = endsWith(kept, kUnmergedSuffix);
    if (!merging && !endsWith(kept, kKeptSuffix)) return;
    const std::string file = kept.substr(0, kept.size() - std::strlen(merging ? kUnmergedSuffix : kKeptSuffix));
    std::unique_ptr<FileStream> stream;
    if (environment.openVerifiedFile(FilePath(kept.c_str()), stream) != VerifiedReadOk) {
        log(kModule, LogWarning, "Save %s kept in %s by an earlier run cannot be read: it is left there", file.c_str(),
            kept.c_str());
        return;
    }
    if (merging) {
        log(kModule, LogWarning,
            "Save %s was not written before an earlier run ended: it is kept in %s, and the next save of it takes it in",
            file.c_str(), kept.c_str());
        return;
    }
    std::error_code time;
    const auto keptAt = fs::last_write_time(kept, time);
    std::error_code fileTime;
    const auto fileAt = fs::last_write_time(file, fileTime);
    if (!fileTime && !time && fileAt > keptAt) {
        log(kModule, LogWarning, "Save %s kept in %s by an earlier run is older than the save there now: it is left there",
            file.c_str(), kept.c_str());
        return;
    }
    if (std::rename(kept.c_str(), file.c_str()) == 0)
        log(kModule, LogWarning, "Save %s, which an earlier run could not write before its end, is written now from %s",
            file.c_str(), kept.c_str());
    else
        log(kModule, LogError, "Save %s kept in %s by an earlier run could not be written: %s", file.c_str(),
            kept.c_str(), std::strerror(errno));
}

// The saves kept so in the folder and its sub-folders down to depth more levels (no link followed).
void finishKeptSaves(const Environment& environment, const std::string& folder, uint32_t depth) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error)) {
        if (entries.depth() >= static_cast<int>(depth)) entries.disable_recursion_pending();
        const fs::directory_entry& entry = *entries;
        std::error_code kind;
        if (entry.is_regular_file(kind) && !entry.is_symlink(kind)) finishKeptSave(environment, entry.path().string());
    }
}

}  // namespace

void ContainerManager::runCleanup(void* data, Task*) {
    const ContainerManager& manager = *static_cast<TaskData*>(data)->manager;
    const FilePath& folder = manager.environment_->documentPath();
    if (folder.isEmpty()) return;
    removeAbandonedTemporaries(folder.c_str(), kContainerCleanupDepth);
    finishKeptSaves(*manager.environment_, folder.c_str(), kContainerCleanupDepth);
}

void ContainerManager::complete(void* data, Task*, uint32_t state) {
    auto& [manager, request] = *static_cast<TaskData*>(data);
    ContainerRequest& r = *request;
    r.task = nullptr;
    if (isRead(r.kind)) --manager->readsInFlight_;
    Container* held = r.container;
    r.container = nullptr;
    if (state == TaskCancelled || r.owner == nullptr) {
        // Released before delivery: no callback, the record goes back to the pool.
        freeListing(r);
        manager->returnToPool(request);
    } else {
        r.status = r.workStatus;
        r.container = held;  // readable in the callback
        r.inCallback = true;
        if (r.callback != nullptr) r.callback(r.user, request, state);
        r.inCallback = false;
        r.container = nullptr;
        if (r.releaseAfterCallback) {
            r.releaseAfterCallback = false;
            freeListing(r);
            manager->returnToPool(request);
        }
    }
    if (held != nullptr) held->release();
}

}  // namespace vell
