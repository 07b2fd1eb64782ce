/*
 * Runs file opens, writes and directory listings as tasks and hands their results to callbacks. A
 * handle leads through a slot to an entry, which owns the stream and points at its request while
 * one is in flight. queue() fills a pooled request and submits a task; runOpen, runWrite or
 * runListing leaves its outcome in that record, and complete() passes it on and returns the record
 * to the pool. A handle released in flight keeps its entry until that completion. Callbacks run
 * inside the task manager's poll, so queueing is refused there and cancelling is put off until the
 * poll has returned.
 */
#include "core/FileManager.h"

#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/FileStream.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/TaskManager.h"

#include <memory>
#include <new>

namespace vell {

namespace {

constexpr const char* kModule = "FileManager";
// Marks the end of the free list, so no real slot may have this index: the table can hold 65535
// slots at most.
constexpr uint16_t kNoSlot = 0xFFFF;
constexpr uint16_t kNoEntry = 0xFFFF;

// The low half of a handle is the slot, the high half the generation: 0x00030005 is slot 5 in
// generation 3.
uint32_t slotOf(uint32_t handle) {
    return handle & 0xFFFFu;
}

uint16_t generationOf(uint32_t handle) {
    return static_cast<uint16_t>(handle >> 16);
}

}  // namespace

// One request record. The worker touches only its own record: a write reads the stream the
// record points at, an open leaves its result here and the completion moves it to the entry.
struct FileManager::Request {
    // Kept instead of an entry index, because the entry can move while the request is in flight.
    uint32_t handle = kInvalidFileHandle;
    FilePath path;
    // Null once the completion has run; runDeferredCancels() relies on that.
    Task* task = nullptr;
    uint32_t status = FileStatusNone;
    FileCallback callback = nullptr;
    FileListingCallback listingCallback = nullptr;
    void* user = nullptr;
    FileListing listing;
    uint32_t kind = FileRequestNone;
    // Borrowed from the entry for a write. It stays valid when the entry moves, since moving the
    // unique_ptr leaves the stream itself in place.
    const DataStream* source = nullptr;
    std::unique_ptr<FileStream> result;
    Request* nextFree = nullptr;
};

struct FileEntry {
    std::unique_ptr<DataStream> stream;
    FileManager::Request* request = nullptr;  // in flight, null when none
    bool inUse = false;                      // the owner holds the stream
    bool released = false;                   // given back while its request was in flight
    uint16_t slot = kNoSlot;                 // the slot that points here
};

// The fixed half of a handle: entries move, slots do not. The generation outlives the freeing of
// the slot, so an old handle no longer matches once the slot is taken again. The next link counts
// only while the slot is free.
struct FileSlot {
    uint16_t entry = kNoEntry;
    uint16_t generation = 0;
    uint16_t next = kNoSlot;
};

// The handle table: one block from the large allocator. Live entries are dense at the front.
struct FileManager::Table {
    FileEntry entries[kFileManagerHandleCount];
    FileSlot slots[kFileManagerHandleCount];
    Request requests[kFileManagerRequestCount];
    Request* freeRequests = nullptr;
    uint32_t requestsInFlight = 0;
    uint32_t readsInFlight = 0;  // opens and listings: what a frame may wait for
    // Requests of handles released from inside a callback; cancelled once the poll has returned.
    Request* deferredCancels[kFileManagerRequestCount] = {};
    // Cannot outgrow the array: a released handle is refused a second release, and no record can
    // be queued again during the poll, so each request is listed once at most.
    uint32_t deferredCount = 0;
};

namespace {

struct TaskData {
    FileManager* manager;
    FileManager::Request* request;
};

}  // namespace

FileManager* FileManager::create(CoreContext* core) {
    // The manager and its table come from two allocators and are built in place. destroy() must
    // therefore run both destructors by hand and give each block back to its own allocator with
    // the same size.
    void* record = allocateFrom(*core->smallAllocator(), sizeof(FileManager));
    if (record == nullptr) fatal(kModule, "File manager allocation failed");
    void* tableBlock = allocateFrom(*core->largeAllocator(), sizeof(Table));
    if (tableBlock == nullptr) fatal(kModule, "File manager table allocation failed");

    auto* manager = new (record) FileManager();
    manager->core_ = core;
    manager->environment_ = core->environment();
    manager->taskManager_ = new TaskManager();
    manager->taskManager_->create(core, "FileManager");

    Table* table = new (tableBlock) Table();
    // Counting down leaves the first record at the head: with three records, 2, 1 and 0 are pushed
    // and 0 is taken first.
    for (uint32_t i = kFileManagerRequestCount; i-- > 0;) {
        table->requests[i].nextFree = table->freeRequests;
        table->freeRequests = &table->requests[i];
    }
    // The free list starts as all slots in order, which is why the head is 0 and the tail the last
    // slot.
    for (uint32_t i = 0; i < kFileManagerHandleCount; ++i)
        table->slots[i].next = i + 1 < kFileManagerHandleCount ? static_cast<uint16_t>(i + 1) : kNoSlot;
    manager->table_ = table;
    manager->freeHead_ = 0;
    manager->freeTail_ = kFileManagerHandleCount - 1;
    manager->handleCount_ = 0;
    return manager;
}

void FileManager::destroy(FileManager* manager) {
    if (manager == nullptr) return;
    // Stopping comes first, because completions that run during it still use the table.
    manager->stop();
    manager->taskManager_->destroy();
    delete manager->taskManager_;
    for (Request& request : manager->table_->requests) releaseListing(request.listing);
    manager->table_->~Table();
    // Still needed after the manager's destructor has run, so it is read out before.
    CoreContext* core = manager->core_;
    freeTo(*core->largeAllocator(), manager->table_, sizeof(Table));
    manager->~FileManager();
    freeTo(*core->smallAllocator(), manager, sizeof(FileManager));
}

uint32_t FileManager::createHandle() {
    if (freeHead_ == kNoSlot) {
        log(kModule, LogError, "All %u file handles are in use", kFileManagerHandleCount);
        return kInvalidFileHandle;
    }
    uint16_t slotIndex = freeHead_;
    FileSlot& slot = table_->slots[slotIndex];
    freeHead_ = slot.next;
    if (freeHead_ == kNoSlot) freeTail_ = kNoSlot;
    slot.next = kNoSlot;
    // The new entry goes right behind the live ones, at index handleCount_.
    slot.entry = handleCount_;
    // Generation 0 is skipped on wrapping so that no live handle is ever kInvalidFileHandle.
    slot.generation = static_cast<uint16_t>(slot.generation + 1);
    if (slot.generation == 0) slot.generation = 1;
    FileEntry& entry = table_->entries[handleCount_++];
    entry = FileEntry{};
    entry.slot = slotIndex;
    return (static_cast<uint32_t>(slot.generation) << 16) | slotIndex;
}

// A stale handle gives -1 in two ways: its slot is free, or the slot was taken again under a newer
// generation. A released handle is dead to its owner too, although its entry stays until the
// completion.
int32_t FileManager::entryOf(uint32_t handle) const {
    uint32_t slotIndex = slotOf(handle);
    if (slotIndex >= kFileManagerHandleCount) return -1;
    const FileSlot& slot = table_->slots[slotIndex];
    if (slot.entry == kNoEntry || slot.generation != generationOf(handle)) return -1;
    if (table_->entries[slot.entry].released) return -1;
    return slot.entry;
}

// For calls that use the handle's stream or start a request: while one is in flight the worker may
// be reading the stream, or the completion may be about to replace it.
int32_t FileManager::idleEntryOf(uint32_t handle) const {
    int32_t index = entryOf(handle);
    if (index < 0) {
        log(kModule, LogError, "Invalid file handle: 0x%08x", handle);
        return -1;
    }
    if (table_->entries[index].request != nullptr) {
        log(kModule, LogError, "File handle 0x%08x has a request in flight", handle);
        return -1;
    }
    return index;
}

bool FileManager::isLiveHandle(uint32_t handle) const {
    return entryOf(handle) >= 0;
}

// The handle must own an occupied slot, which is not checked here. entryOf() cannot be used for
// it, because complete() frees released handles, which entryOf() rejects.
void FileManager::freeHandle(uint32_t handle) {
    uint16_t slotIndex = static_cast<uint16_t>(slotOf(handle));
    FileSlot& slot = table_->slots[slotIndex];
    uint16_t index = slot.entry;
    uint16_t last = static_cast<uint16_t>(handleCount_ - 1);
    // Keep the entries dense: the last one moves into the freed place.
    if (index != last) {
        table_->entries[index] = std::move(table_->entries[last]);
        // Without this the moved entry's handle would lead to the wrong place. With five entries
        // and index 1 freed, entry 4 becomes entry 1 and its slot is set to 1. References to
        // entries held across this call may then show another handle's entry.
        table_->slots[table_->entries[index].slot].entry = index;
    }
    table_->entries[last] = FileEntry{};
    --handleCount_;
    slot.entry = kNoEntry;
    slot.next = kNoSlot;
    // Freed slots join at the tail while createHandle() takes from the head, so a slot rests as
    // long as possible and its 16-bit generation comes round late.
    if (freeHead_ == kNoSlot) {
        freeHead_ = slotIndex;
    } else {
        table_->slots[freeTail_].next = slotIndex;
    }
    freeTail_ = slotIndex;
}

FileManager::Request* FileManager::queue(uint32_t handle, uint32_t kind, const char* path, FileCallback callback,
                                         FileListingCallback listingCallback, void* user) {
    // A record finished in this poll may still be listed in deferredCancels. If a callback could
    // queue it again, runDeferredCancels() would cancel the new task.
    if (delivering_) {
        log(kModule, LogError, "A file request can't be queued from a callback");
        return nullptr;
    }
    int32_t index = idleEntryOf(handle);
    if (index < 0) return nullptr;
    FileEntry& entry = table_->entries[index];
    Request* request = table_->freeRequests;
    if (request == nullptr) {
        log(kModule, LogError, "All %u file requests are in flight", kFileManagerRequestCount);
        return nullptr;
    }
    // The refusals all lie above this line, so they leave the handle and the pool as they were.
    table_->freeRequests = request->nextFree;
    request->nextFree = nullptr;
    ++table_->requestsInFlight;
    // complete() counts down under the same condition; the two must stay alike or isBusy() goes
    // wrong.
    if (kind != FileRequestWrite) ++table_->readsInFlight;
    entry.request = request;

    request->kind = kind;
    request->handle = handle;
    request->path = FilePath::fromOutside(path, "The file name");
    request->status = FileStatusNone;
    request->callback = callback;
    request->listingCallback = listingCallback;
    request->user = user;
    if (kind == FileRequestWrite) {
        // runWrite() dereferences the source, so a handle that has no stream yet gets one.
        if (entry.stream == nullptr) entry.stream = std::make_unique<MutableDataStream>();
        request->source = entry.stream.get();
    }
    TaskRunFunction run = kind == FileRequestOpen ? &runOpen : kind == FileRequestWrite ? &runWrite : &runListing;
    request->task = taskManager_->createTask(sizeof(TaskData), run, &complete);
    *static_cast<TaskData*>(TaskManager::taskData(request->task)) = TaskData{this, request};
    // Submitted last: the worker may read the record from here on.
    taskManager_->submit(request->task);
    return request;
}

uint32_t FileManager::open(const char* path, FileCallback callback, void* user) {
    uint32_t handle = createHandle();
    if (handle == kInvalidFileHandle) return handle;
    // A refused request must not leave its new handle behind. This is also the way out when open()
    // is called from a callback.
    if (queue(handle, FileRequestOpen, path, callback, nullptr, user) == nullptr) {
        freeHandle(handle);
        return kInvalidFileHandle;
    }
    return handle;
}

bool FileManager::write(uint32_t handle, const char* path, FileCallback callback, void* user) {
    return queue(handle, FileRequestWrite, path, callback, nullptr, user) != nullptr;
}

uint32_t FileManager::requestListing(const char* path, FileListingCallback callback, void* user) {
    uint32_t handle = createHandle();
    if (handle == kInvalidFileHandle) return handle;
    if (queue(handle, FileRequestListing, path, nullptr, callback, user) == nullptr) {
        freeHandle(handle);
        return kInvalidFileHandle;
    }
    return handle;
}

DataStream* FileManager::getHandleStream(uint32_t handle) {
    // Refusing a handle with a request in flight keeps the stream from being changed under a
    // running write.
    int32_t index = idleEntryOf(handle);
    if (index < 0) return nullptr;
    FileEntry& entry = table_->entries[index];
    if (entry.stream == nullptr) entry.stream = std::make_unique<MutableDataStream>();
    entry.inUse = true;
    return entry.stream.get();
}

void FileManager::releaseHandleStream(uint32_t handle) {
    int32_t index = entryOf(handle);
    if (index >= 0) table_->entries[index].inUse = false;
}

void FileManager::releaseHandle(uint32_t handle) {
    int32_t index = entryOf(handle);
    if (index < 0) {
        log(kModule, LogError, "Release of an invalid file handle: 0x%08x", handle);
        return;
    }
    FileEntry& entry = table_->entries[index];
    // Also the case for a handle released in its own callback, since complete() has cleared the
    // request by then.
    if (entry.request == nullptr) {
        freeHandle(handle);
        return;
    }
    // The worker may still hold the stream: the handle goes back at the cancelled completion.
    entry.released = true;
    if (delivering_) {
        table_->deferredCancels[table_->deferredCount++] = entry.request;
    } else {
        taskManager_->cancel(entry.request->task);
    }
}

void FileManager::detachHandle(uint32_t handle) {
    // Lets a write finish without its owner: unlike releaseHandle() it does not cancel the task.
    // Opens, listings and idle handles are simply released, as nobody is left to take their
    // result.
    int32_t index = entryOf(handle);
    const Request* request = index >= 0 ? table_->entries[index].request : nullptr;
    if (request == nullptr || request->kind != FileRequestWrite) {
        releaseHandle(handle);
        return;
    }
    // The completion finds the handle released: it calls nothing and gives the handle back.
    table_->entries[index].released = true;
}

void FileManager::update() {
    // While this is set, queue() refuses and releaseHandle() only notes its cancels, so callbacks
    // do not cancel tasks in the middle of the poll.
    delivering_ = true;
    taskManager_->update();
    delivering_ = false;
    runDeferredCancels();
}

void FileManager::runDeferredCancels() {
    // Requests delivered in the same poll have no task any more and need nothing.
    for (uint32_t i = 0; i < table_->deferredCount; ++i) {
        Request* request = table_->deferredCancels[i];
        if (request->task != nullptr) taskManager_->cancel(request->task);
    }
    table_->deferredCount = 0;
}

void FileManager::start() {
    taskManager_->start();
}

void FileManager::stop() {
    // Completions that run while stopping follow the same rules as those in update().
    delivering_ = true;
    taskManager_->stop();
    delivering_ = false;
    runDeferredCancels();
}

uint32_t FileManager::requestsInFlight() const {
    return table_->requestsInFlight;
}

bool FileManager::isBusy() const {
    // A write runs on in the background, however long the disk takes: no frame waits for it.
    return table_->readsInFlight != 0 && taskManager_->isBusy();
}

bool FileManager::isWorking() const {
    return taskManager_->isBusy();
}

void FileManager::runOpen(void* data, Task*) {
    // The entry is left alone here, because the owner's side may move it at any time by freeing
    // another handle.
    auto& [manager, request] = *static_cast<TaskData*>(data);
    FilePath full = manager->environment_->documentFilePath(request->path);
    if (full.isEmpty()) {
        request->status = FileStatusFailed;
        return;
    }
    request->result = manager->environment_->openFile(full);
    // openFile() gives null without a reason, so a file that exists but cannot be read also ends
    // as not found.
    request->status = request->result != nullptr ? FileStatusSucceeded : FileStatusNotFound;
}

void FileManager::runWrite(void* data, Task*) {
    auto& [manager, request] = *static_cast<TaskData*>(data);
    FilePath full = manager->environment_->documentFilePath(request->path);
    if (full.isEmpty()) {
        // Named here too: a write whose handle was detached has no one else to name it.
        if (!full.isTooLong() && !isEngineFileName(request->path.c_str()))
            log(kModule, LogError, "Cannot write %s: the path leaves the document folder", request->path.c_str());
        request->status = FileStatusFailed;
        return;
    }
    // The documents folder is made by the first write.
    (void)manager->environment_->makeDocumentFolder();
    // The parent can lie directly below the document folder, so that folder has to be made before
    // it.
    FilePath parent = FilePath::parentPath(full);
    if (!parent.isEmpty() && !isDirectory(parent.c_str())) createDirectory(parent.c_str());
    // The write goes to a temporary file renamed over the old one: a failure leaves the old file.
    bool written = manager->environment_->writeFile(full, *request->source);
    request->status = written ? FileStatusSucceeded : FileStatusFailed;
}

void FileManager::runListing(void* data, Task*) {
    auto& [manager, request] = *static_cast<TaskData*>(data);
    FilePath full = manager->environment_->documentFilePath(request->path);
    if (full.isEmpty()) {
        request->status = FileStatusFailed;
        return;
    }
    // Tested first, so that a missing folder is told apart from an empty one, which succeeds with
    // nothing listed.
    if (!isDirectory(full.c_str())) {
        request->status = FileStatusNotFound;
        return;
    }
    // The record owns the listing and complete() releases it after the callback, which must copy
    // what it wants to keep.
    listDirectory(full.c_str(), request->listing);
    request->status = FileStatusSucceeded;
}

void FileManager::complete(void* data, Task*, uint32_t state) {
    auto& [manager, request] = *static_cast<TaskData*>(data);
    Table& table = *manager->table_;
    // Looked up through the slot directly, since entryOf() would reject a released handle. The
    // slot cannot have changed hands, as it is not freed while the request is in flight.
    FileEntry& entry = table.entries[table.slots[slotOf(request->handle)].entry];
    // Cleared before the callback, so that inside it the handle is idle: getHandleStream() works
    // and a release frees the handle at once.
    entry.request = nullptr;
    request->task = nullptr;
    uint32_t handle = request->handle;

    if (state == TaskDone && !entry.released) {
        if (request->kind == FileRequestOpen && request->result != nullptr) entry.stream = std::move(request->result);
        // The callback may release the handle: the entry is not touched after it.
        switch (request->kind) {
        case FileRequestOpen:
        case FileRequestWrite:
            if (request->callback != nullptr) request->callback(manager, handle, request->status, request->user);
            break;
        case FileRequestListing:
            if (request->listingCallback != nullptr)
                request->listingCallback(manager, handle, request->status, request->listing, request->user);
            break;
        default:
            fatal(kModule, "Unknown file request kind %u", request->kind);
        }
    } else {
        // Reached by released handles and by tasks that ended in a state other than TaskDone.
        // Either way there is no callback and the handle is invalid afterwards.
        manager->freeHandle(handle);
    }

    // Counted down after the callback, which therefore still sees its own request as in flight.
    if (request->kind != FileRequestWrite) --table.readsInFlight;
    releaseListing(request->listing);
    request->result.reset();
    request->source = nullptr;
    request->kind = FileRequestNone;
    request->status = FileStatusNone;
    request->handle = kInvalidFileHandle;
    request->callback = nullptr;
    request->listingCallback = nullptr;
    request->user = nullptr;
    // The record goes back only once the callback has returned and its result and pointers are
    // cleared, so the next request starts without remains of this one. The path is left, as
    // queue() overwrites it.
    request->nextFree = table.freeRequests;
    table.freeRequests = request;
    --table.requestsInFlight;
}

}  // namespace vell
