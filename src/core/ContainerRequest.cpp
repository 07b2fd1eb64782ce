/*
 * Fills a request record with one operation's kind, container, path and callback before it is
 * submitted to the manager. Every setter goes through prepare, which refuses a record that still
 * has a task; the refusal comes before any field is written, so the earlier request stays intact.
 * Setters that take a container name store it only once prepare has accepted.
 */
#include "core/ContainerRequest.h"

#include "core/Log.h"

namespace vell {

namespace {

// A too-long name is named here; its request then fails at its work.
FilePath containerPath(const char* name) {
    return FilePath::fromOutside(name, "The save name");
}

FilePath folderPath(const char* folder) {
    return FilePath::fromOutside(folder, "The save folder");
}

}  // namespace

bool ContainerRequest::prepare(int32_t requestKind, Container* target, const FilePath& requestPath, void* userData,
                               ContainerCallback done) {
    // The worker reads a submitted record until it is delivered.
    if (task != nullptr) {
        log("ContainerManager", LogError, "A submitted container request can't be prepared again");
        return false;
    }
    kind = requestKind;
    // Records are reused, so a merge left from an earlier setMergingSave would otherwise turn a
    // plain save into a merging one.
    merge = nullptr;
    quiet = false;
    container = target;
    path = requestPath;
    user = userData;
    callback = done;
    return true;
}

void ContainerRequest::setLoad(Container* target, const char* containerName, void* userData, ContainerCallback done) {
    // A null name is stored as empty text.
    if (prepare(ContainerLoad, target, containerPath(containerName), userData, done))
        name.set(containerName != nullptr ? containerName : "");
}

void ContainerRequest::setSave(Container* source, const char* containerName, void* userData, ContainerCallback done) {
    if (prepare(ContainerSave, source, containerPath(containerName), userData, done))
        name.set(containerName != nullptr ? containerName : "");
}

void ContainerRequest::setMergingSave(Container* source, const char* containerName, ContainerMerge mergeFile,
                                      void* userData, ContainerCallback done) {
    if (!prepare(ContainerSave, source, containerPath(containerName), userData, done)) return;
    name.set(containerName != nullptr ? containerName : "");
    // Must follow prepare, which clears merge.
    merge = mergeFile;
}

// Needs no container: submit demands one only for loads and saves.
void ContainerRequest::setDelete(const char* containerName, void* userData, ContainerCallback done) {
    if (prepare(ContainerDelete, nullptr, containerPath(containerName), userData, done))
        name.set(containerName != nullptr ? containerName : "");
}

void ContainerRequest::setListing(const char* folder, void* userData, ContainerCallback done) {
    // The folder travels in path alone; name keeps its previous value.
    prepare(ContainerListing, nullptr, folderPath(folder), userData, done);
}

void ContainerRequest::setDirectoryExists(const FilePath& folder, void* userData, ContainerCallback done) {
    prepare(ContainerDirectoryExists, nullptr, folder, userData, done);
}

void ContainerRequest::setCreateDirectory(const FilePath& folder, void* userData, ContainerCallback done) {
    prepare(ContainerCreateDirectory, nullptr, folder, userData, done);
}

const char* ContainerRequest::getFileName(uint32_t index) const {
    // With a listingCount of 3, indexes 0 to 2 give names and 3 gives null; an empty listing gives
    // null for any index.
    return index < listingCount ? listing[index].c_str() : nullptr;
}

}  // namespace vell
