#pragma once
// What the save benchmarks share: a temporary folder of their own, the engine's save services
// over it (core context and a started container manager), and the raw baselines' atomic write.

#include "core/ContainerManager.h"
#include "core/CoreContext.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vell {

// A folder under the system's temporary folder, named from the pattern (ending in "XXXXXX"),
// made when first asked for and removed at exit.
class BenchFolder {
public:
    explicit BenchFolder(const char* pattern) : path_(pattern) {}
    ~BenchFolder() {
        if (made_) std::filesystem::remove_all(path_);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const char* path() {
        if (!made_ && mkdtemp(path_.data()) == nullptr) std::abort();
        made_ = true;
        return path_.c_str();
    }

private:
    std::string path_;
    bool made_ = false;
};

// A core context whose documents folder is the given one, and its container manager with the
// start-up work (the search for unfinished saves' files) ended.
struct SaveServices {
    explicit SaveServices(const char* documents) {
        const char* given = std::getenv("VELL_DOCUMENTS_DIR");
        const std::string before = given != nullptr ? given : "";
        setenv("VELL_DOCUMENTS_DIR", documents, 1);
        core = CoreContext::create(CoreContextDesc{}, 0);
        if (given != nullptr)
            setenv("VELL_DOCUMENTS_DIR", before.c_str(), 1);
        else
            unsetenv("VELL_DOCUMENTS_DIR");
        manager = ContainerManager::create(core);
        manager->stop();
        manager->start();
    }
    ~SaveServices() {
        ContainerManager::destroy(manager);
        CoreContext::destroy(core);
    }
    SaveServices(const SaveServices&) = delete;
    SaveServices& operator=(const SaveServices&) = delete;

    CoreContext* core = nullptr;
    ContainerManager* manager = nullptr;
};

// Writes the bytes to a temporary file beside path, flushes it, renames it over path and flushes
// the folder, as a save that must survive a power cut; false on failure.
inline bool rawAtomicWrite(const char* bytes, size_t size, const std::string& path, const char* folder) {
    const std::string temporary = path + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::write(fd, bytes, size) == static_cast<ssize_t>(size) && ::fsync(fd) == 0;
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) return false;
    int folderFd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = folderFd >= 0 && ::fsync(folderFd) == 0;
    if (folderFd >= 0) ::close(folderFd);
    return ok;
}

}  // namespace vell
