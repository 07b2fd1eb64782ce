#pragma once
// Reads, writes and lists files of the document folder on the "FileManager" worker thread, so
// the frame never waits for the disk. The owner gets a handle, fills or reads the handle's
// stream and queues requests on it; their results arrive through callbacks on the owner's thread
// when it polls the manager (update).
//
// Every operation is called on the owner's thread. A callback must not queue a request: such a
// call fails with a report. Paths are relative to the document folder; a path that is absolute,
// climbs out of it or holds the mark of the engine's own files (kTemporaryMark) is refused (the
// request fails).

#include <cstdint>

namespace vell {

class CoreContext;
class DataStream;
class Environment;
class FileManager;
class TaskManager;
struct FileListing;
struct Task;

inline constexpr uint32_t kFileManagerHandleCount = 4096;
inline constexpr uint32_t kFileManagerRequestCount = 128;
// Never a live handle: every handle has a generation of 1 or more.
inline constexpr uint32_t kInvalidFileHandle = 0;

enum FileRequestKind : uint32_t {
    FileRequestOpen = 0,
    FileRequestWrite = 1,
    FileRequestListing = 2,
    FileRequestNone = 3,
};

enum FileRequestStatus : uint32_t {
    FileStatusSucceeded = 0,
    FileStatusFailed = 1,  // the write did not reach the disk, or the path was refused
    FileStatusNotFound = 2,
    FileStatusNone = 3,
};

// Open and write results.
using FileCallback = void (*)(FileManager* manager, uint32_t handle, uint32_t status, void* user);
// Listing results; the listing is released when the callback returns.
using FileListingCallback = void (*)(FileManager* manager, uint32_t handle, uint32_t status,
                                     const FileListing& listing, void* user);

class FileManager {
public:
    // One request record; opaque outside the manager.
    struct Request;

    // The record from the core context's small allocator, the handle table from its large one;
    // the worker thread starts at once. Fatal when either allocation fails.
    static FileManager* create(CoreContext* core);
    // Finishes and delivers pending work, then frees the streams, the table and the record.
    static void destroy(FileManager* manager);

    // A fresh handle without a stream; kInvalidFileHandle (reported) when all are handed out.
    uint32_t createHandle();
    // Creates a handle and queues the read of the file into its stream; kInvalidFileHandle when
    // no handle or request is left.
    uint32_t open(const char* path, FileCallback callback, void* user);
    // Queues the write of the handle's stream (empty when it has none) to the path, creating
    // the path's folder when it is missing (one level). False, reported, for a handle that is
    // not live, one with a request in flight, or when no request is left.
    bool write(uint32_t handle, const char* path, FileCallback callback, void* user);
    // Creates a handle and queues the listing of the folder's entries.
    uint32_t requestListing(const char* path, FileListingCallback callback, void* user);

    // The handle's stream, a new empty MutableDataStream when it has none, marked in use. Null
    // (reported) for a handle that is not live or has a request in flight.
    DataStream* getHandleStream(uint32_t handle);
    void releaseHandleStream(uint32_t handle);
    // Gives the handle back with its stream. With a request in flight the request is cancelled
    // (no callback) and the handle is given back when its cancelled completion arrives; the
    // handle is dead from this call on. A handle that is not live is reported and ignored.
    void releaseHandle(uint32_t handle);
    // Gives the handle back without withdrawing what was asked: a write in flight runs to its end,
    // its callback never called (a failure is reported by the worker), and the handle goes back at
    // its completion; destroying the manager finishes it. Any other request is cancelled as by
    // releaseHandle.
    void detachHandle(uint32_t handle);
    bool isLiveHandle(uint32_t handle) const;

    // The poll: delivers finished requests and wakes the worker for queued ones.
    void update();
    void start();
    void stop();

    uint32_t handleCount() const { return handleCount_; }
    // Requests queued or running, not yet delivered.
    uint32_t requestsInFlight() const;
    // True while an open or a listing is in flight and the worker runs what was submitted before
    // the last update: a write alone, however long the disk takes, keeps nothing waiting. Requests
    // queued since the last update, and finished ones, wait for the next update.
    bool isBusy() const;
    // True while the worker runs any request submitted before the last update, writes included:
    // what a lockstep run waits for.
    bool isWorking() const;

private:
    struct Table;

    FileManager() = default;
    ~FileManager() = default;

    // The entry of a live handle, or -1.
    int32_t entryOf(uint32_t handle) const;
    // The entry of a live handle with no request in flight, or -1 (reported).
    int32_t idleEntryOf(uint32_t handle) const;
    // Takes a request for a live handle without one, fills it and submits its task; null,
    // reported, when that cannot be done.
    Request* queue(uint32_t handle, uint32_t kind, const char* path, FileCallback callback,
                   FileListingCallback listingCallback, void* user);
    // Gives the slot and entry back; the entry must have no request.
    void freeHandle(uint32_t handle);
    // Cancels the requests of handles that callbacks released while the poll ran.
    void runDeferredCancels();

    static void runOpen(void* data, Task* task);
    static void runWrite(void* data, Task* task);
    static void runListing(void* data, Task* task);
    static void complete(void* data, Task* task, uint32_t state);

    CoreContext* core_ = nullptr;
    Environment* environment_ = nullptr;
    TaskManager* taskManager_ = nullptr;
    uint16_t handleCount_ = 0;
    uint16_t freeHead_ = 0;
    uint16_t freeTail_ = 0;
    bool delivering_ = false;  // inside update: callbacks may not queue
    Table* table_ = nullptr;
};

}  // namespace vell
