#pragma once
// Loads, saves, deletes and lists save containers on the "ContainerManager" worker thread, so
// no file access happens on the frame thread. Results are delivered through the requests'
// callbacks on the owner's thread when it polls the manager (update), once per frame.
//
// Every operation is called on the owner's thread. The owner must not touch a container between
// submitting a request for it and that request's delivery. A callback may read its request,
// release requests and containers, and allocate records, but not submit: such a submit fails
// with a report.
//
// A container file is the document's formatted JSON followed by its 4-byte checksum (the
// environment's verified file format), written to a temporary file and renamed over the old one:
// an interrupted save leaves the old file or the whole new one. A write killed before its rename
// leaves its temporary file behind ("<name>.json.vell~" and six letters or digits, the form of
// every atomic write's temporary, which no name a game gives may take); a new manager removes
// those of the document folder on its worker, but only those no process holds the lock of: a save
// still being written by another copy of the game keeps its file.
//
// A load that finds a container file it cannot use (not a regular file, not permitted to be read,
// a failed checksum, no document) moves it aside to "<name>.json.unreadable" or
// "<name>.json.corrupt" (then "-2" and on, past every name that is taken) with a warning naming
// both: the load fails or finds nothing as before, and the next save of that name never replaces
// what the player had. A file that cannot be moved aside stays where it is, named in an error, and
// the saves of that name fail until it reads or moves; that is named once for each file, problem
// and reason, however often the game loads or saves that name. Only a missing file is no save; a file that
// could not be read for any other reason (out of file descriptors or memory, an I/O error) fails
// the load and stays where it is.
//
// The end of a run waits kEndWriteWaitSeconds in all for the saves under way (settle, then
// destroy). A save it could not wait for (another copy's lock, a disk whose flush stalls) is named
// and kept beside its file, written without waiting for the disk: "<name>.json.vell~kept", the
// document the game asked to save, or, for a merging save, "<name>.json.vell~unmerged", what it
// asked to fold into the file. The next manager finishes the first at its start, putting it in
// place of the file when the file is not newer (an older one is named and left), and names the
// second, which the next merging save of that name folds in and then removes.

#include "core/ContainerRequest.h"
#include "core/ReportOnce.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vell {

class Container;
class CoreContext;
class DataStream;
class Environment;
class TaskManager;
struct ReplaceCheck;

inline constexpr uint32_t kContainerRequestCount = 128;
// Folder levels below the document folder searched for the temporary files of killed writes.
inline constexpr uint32_t kContainerCleanupDepth = 8;

class ContainerManager {
public:
    // The worker thread starts at once; its first task, run at the first update, removes the
    // temporary files that killed writes left in the document folder (removeAbandonedTemporaries):
    // saves, achievements and the file manager's writes.
    static ContainerManager* create(CoreContext* core);
    // Finishes and delivers pending work, that submitted after a stop too, then frees the manager.
    // It waits kEndWriteWaitSeconds for the work under way; a save that still waits for another
    // copy's lock of the document folder then gives it up, and is named as not written.
    static void destroy(ContainerManager* manager);

    // A free record, reset (status idle, kind none); null, reported, when all are taken.
    ContainerRequest* allocateRequest();
    // Queues a prepared request and holds a reference to its container until delivery. False,
    // reported, for a record that is not this manager's, already submitted, not prepared, a load
    // or save without a container, or a call from inside a callback.
    bool submit(ContainerRequest* request);
    // Gives a record back. A submitted record that is not yet delivered is cancelled: its
    // callback is never called and the record returns to the pool at a later update.
    void releaseRequest(ContainerRequest* request);
    // Gives a record back without withdrawing what the player asked for: a submitted save, delete
    // or folder creation runs to its end (its failure reported by the worker), its callback never
    // called; any other request is released as by releaseRequest. Destroying the manager finishes it.
    void detachRequest(ContainerRequest* request);

    // The poll: delivers finished requests and wakes the worker for queued ones.
    void update();
    // Runs every pending request to its end and delivers it, then stops the worker.
    void stop();
    // For the end of a run: runs the requests submitted so far to their end and delivers them,
    // waiting no longer than the end's bounded wait (which starts here, or at destroy; a stop signal
    // that comes meanwhile ends it at once). What is still under way is left to destroy.
    void settle();
    void start();

    // Records taken from the pool and not yet back in it.
    uint32_t requestsInUse() const { return kContainerRequestCount - freeCount_; }
    // True while a load, listing or folder look is in flight and the worker runs what was submitted
    // before the last update: saves and deletes run on in the background, however long the disk
    // takes, and keep nothing waiting.
    bool isBusy() const;
    // True while the worker runs anything submitted before the last update, saves and deletes
    // included: what a lockstep run waits for, as the frame a save's end is seen on must follow
    // from the game's own steps.
    bool isWorking() const;

private:
    ContainerManager() = default;
    ~ContainerManager() = default;

    void returnToPool(ContainerRequest* request);
    void runDeferredCancels();
    // The container file of a request's path; empty when the name is refused.
    FilePath containerFile(const FilePath& name) const;

    static void run(void* data, Task* task);
    static void complete(void* data, Task* task, uint32_t state);
    static void runLoad(ContainerManager& manager, ContainerRequest& request);
    static void runSave(ContainerManager& manager, ContainerRequest& request);
    static bool runMergingSave(ContainerManager& manager, ContainerRequest& request, const FilePath& file);
    // Prints the request's container and writes it to the file; false (reported) when nothing was
    // written, or (not reported) when the check found the file changed.
    static bool writeContainer(ContainerManager& manager, ContainerRequest& request, const FilePath& file,
                               ReplaceCheck* check);
    static void runListing(ContainerManager& manager, ContainerRequest& request);
    static void runDelete(ContainerManager& manager, ContainerRequest& request);
    static void runCleanup(void* data, Task* task);
    // Waits for the worker within the end's bounded wait; true when it has nothing left.
    bool waitForWorkerAtTheEnd();
    // The end gives up the worker: the saves it has not written are kept beside their files.
    void abandonWorker();
    // What the worker is writing now, for an end that gives it up (the document as printed).
    static void showWriting(ContainerManager& manager, const ContainerRequest& request, const FilePath& file,
                            const DataStream& text);
    static void doneWriting(ContainerManager& manager);

    CoreContext* core_ = nullptr;
    Environment* environment_ = nullptr;
    TaskManager* taskManager_ = nullptr;
    ContainerRequest requests_[kContainerRequestCount];
    // Free records as a stack: the one given back last is handed out next.
    ContainerRequest* free_[kContainerRequestCount] = {};
    uint32_t freeCount_ = 0;
    bool delivering_ = false;
    uint32_t readsInFlight_ = 0;  // loads, listings and folder looks submitted and not yet delivered
    std::atomic<bool> endWaitsOver_{false};  // the end stopped waiting: a save's lock wait gives up
    ContainerRequest* deferredCancels_[kContainerRequestCount] = {};
    uint32_t deferredCount_ = 0;
    // Container files that could not be used nor moved aside: no save replaces them. Worker only.
    std::vector<FilePath> keptInPlace_;
    ReportOnce keptInPlaceReports_;  // each file that could not be moved aside, by problem and reason
    uint32_t submitted_ = 0;         // requests submitted so far: their order
    bool endStarted_ = false;
    bool stoppedBeforeEnd_ = false;  // a stop signal came before the end began
    std::chrono::steady_clock::time_point endDeadline_{};
    // The save the worker writes now: its file, its document as printed, whether it merges.
    std::mutex writingMutex_;
    FilePath writingFile_;
    std::vector<uint8_t> writingText_;
    ContainerMerge writingMerge_ = nullptr;
    // The container of a merging save waiting for the folder's lock; null once the worker has the
    // lock, or the end has kept it.
    Container* writingContainer_ = nullptr;
    uint32_t writingOrder_ = 0;
};

}  // namespace vell
