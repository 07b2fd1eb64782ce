#include "core/ContainerRequest.h"

#include "core/Log.h"

namespace vell {

bool ContainerRequest::prepare(int32_t requestKind, Container* target, const char* text, void* userData,
                               ContainerCallback done) {
    // The worker reads a submitted record until it is delivered.
    if (task != nullptr) {
        log("ContainerManager", LogError, "A submitted container request can't be prepared again");
        return false;
    }
    kind = requestKind;
    merge = nullptr;
    quiet = false;
    container = target;
    path = FilePath(text);
    user = userData;
    callback = done;
    return true;
}

void ContainerRequest::setLoad(Container* target, const char* containerName, void* userData, ContainerCallback done) {
    if (prepare(ContainerLoad, target, containerName, userData, done))
        name.set(containerName != nullptr ? containerName : "");
}

void ContainerRequest::setSave(Container* source, const char* containerName, void* userData, ContainerCallback done) {
    if (prepare(ContainerSave, source, containerName, userData, done))
        name.set(containerName != nullptr ? containerName : "");
}

void ContainerRequest::setMergingSave(Container* source, const char* containerName, ContainerMerge mergeFile,
                                      void* userData, ContainerCallback done) {
    if (!prepare(ContainerSave, source, containerName, userData, done)) return;
    name.set(containerName != nullptr ? containerName : "");
    merge = mergeFile;
}

void ContainerRequest::setDelete(const char* containerName, void* userData, ContainerCallback done) {
    if (prepare(ContainerDelete, nullptr, containerName, userData, done))
        name.set(containerName != nullptr ? containerName : "");
}

void ContainerRequest::setListing(const char* folder, void* userData, ContainerCallback done) {
    prepare(ContainerListing, nullptr, folder, userData, done);
}

void ContainerRequest::setDirectoryExists(const FilePath& folder, void* userData, ContainerCallback done) {
    prepare(ContainerDirectoryExists, nullptr, folder.c_str(), userData, done);
}

void ContainerRequest::setCreateDirectory(const FilePath& folder, void* userData, ContainerCallback done) {
    prepare(ContainerCreateDirectory, nullptr, folder.c_str(), userData, done);
}

const char* ContainerRequest::getFileName(uint32_t index) const {
    return index < listingCount ? listing[index].c_str() : nullptr;
}

}  // namespace vell
