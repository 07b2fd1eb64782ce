#pragma once
// One load, save, delete, listing or folder request of the ContainerManager. The caller takes a
// record from the manager, prepares it with one of the set operations, submits it, reads the
// result in its callback or later, and gives the record back with releaseRequest.

#include "core/FilePath.h"
#include "core/HashId.h"

#include <cstdint>

namespace vell {

class Container;
class ContainerManager;
struct ContainerRequest;
struct Task;

enum ContainerRequestKind : int32_t {
    ContainerLoad = 0,
    ContainerSave = 1,
    ContainerListing = 2,
    ContainerDelete = 3,
    ContainerDirectoryExists = 4,
    ContainerCreateDirectory = 5,
    ContainerRequestNone = 6,
};

enum ContainerRequestStatus : int32_t {
    ContainerStatusIdle = 0,
    ContainerStatusPending = 1,
    ContainerStatusDone = 2,
    // A corrupt file or unreadable document, a write or removal that did not happen, a refused name.
    ContainerStatusFailed = 3,
    ContainerStatusNotFound = 4,
};

// Called on the thread that polls the manager, with the task's final state (TaskDone).
using ContainerCallback = void (*)(void* user, ContainerRequest* request, uint32_t state);
// Called on the manager's worker by a merging save, before it writes: folds the container file as
// it is on disk (null when there is none that reads) into the container being saved.
using ContainerMerge = void (*)(Container* onDisk, Container& saved);

struct ContainerRequest {
    // Names are relative to the document folder and may reach subfolders with "/"; a container
    // file is the name plus ".json" unless it ends with ".json". The name becomes a HashId ("#7"
    // is the hash 7 with no text) while the path keeps the name's text as it is.
    void setLoad(Container* target, const char* containerName, void* userData, ContainerCallback done);
    void setSave(Container* source, const char* containerName, void* userData, ContainerCallback done);
    // A save that first folds what another process wrote into the container: it reads the file,
    // calls merge and replaces the file while it holds the document folder's lock (FolderLock),
    // which every merging save takes (its flock, else its lock file, which the manager's worker
    // waits for as long as a copy on this machine holds it). Under a lock file, and where
    // no lock is to be had, a file replaced meanwhile is read and merged again, over the container as it was given, before the save replaces it; merge may
    // therefore be called more than once. A file there that cannot be read for now fails the save.
    void setMergingSave(Container* source, const char* containerName, ContainerMerge merge, void* userData,
                        ContainerCallback done);
    void setDelete(const char* containerName, void* userData, ContainerCallback done);
    void setListing(const char* folder, void* userData, ContainerCallback done);
    void setDirectoryExists(const FilePath& folder, void* userData, ContainerCallback done);
    void setCreateDirectory(const FilePath& folder, void* userData, ContainerCallback done);

    int32_t getStatus() const { return status; }
    const HashId& getName() const { return name; }
    const FilePath& getPath() const { return path; }
    Container* getContainer() const { return container; }
    uint32_t getFileCount() const { return listingCount; }
    // Null past the count.
    const char* getFileName(uint32_t index) const;

    ContainerManager* owner = nullptr;  // null while the record is free
    int32_t status = ContainerStatusIdle;
    HashId name;
    FilePath path;
    void* user = nullptr;
    ContainerCallback callback = nullptr;
    Container* container = nullptr;  // one reference held while submitted
    int32_t kind = ContainerRequestNone;
    ContainerMerge merge = nullptr;  // set by setMergingSave only
    Task* task = nullptr;  // while submitted and not yet delivered
    FilePath* listing = nullptr;
    uint32_t listingCount = 0;
    // The worker's result, copied to status at delivery so the owner may poll status meanwhile.
    int32_t workStatus = ContainerStatusIdle;
    // Set after preparing, for a request made again after its failure was named: the worker names
    // none of its errors (its warnings still).
    bool quiet = false;
    // Set while the callback runs; a release inside it returns the record once the callback is over.
    bool inCallback = false;
    bool releaseAfterCallback = false;
    // The order of its submit among the manager's requests: of two saves of one file, the later.
    uint32_t order = 0;

private:
    bool prepare(int32_t requestKind, Container* target, const FilePath& requestPath, void* userData,
                 ContainerCallback done);
};

}  // namespace vell
