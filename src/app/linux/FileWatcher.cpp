/*
 * Watches a folder and everything below it through inotify and reports which files were written or
 * moved in. inotify watches single folders, not trees, so watchTree() adds a watch for each
 * folder, and folders_ maps the watch numbers back to paths relative to the root. poll() drains
 * the waiting events without blocking, extends or trims the watches as folders come and go, and
 * appends the changed files to the caller's list.
 */
#include "app/linux/FileWatcher.h"

#include "core/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vell {

namespace {

const char* const kModule = "watch";

// What ends a file's writing (closed after writing, renamed in) and what brings a folder (made,
// renamed in) or takes it (renamed away). Links are not followed; a removed file's last close is
// not reported.
constexpr uint32_t kWatchMask =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

// The root is the empty string, so its entries get no leading slash: "" and "a" give "a", while
// "a" and "b" give "a/b".
std::string joined(const std::string& folder, const char* name) {
    return folder.empty() ? std::string(name) : folder + "/" + name;
}

// Looks for a duplicate only from index from onwards, which leaves alone what the caller's list
// held before this poll. A file saved three times between two polls is listed once.
void addOnce(std::vector<std::string>& changed, size_t from, std::string path) {
    if (std::find(changed.begin() + static_cast<std::ptrdiff_t>(from), changed.end(), path) == changed.end())
        changed.push_back(std::move(path));
}

}  // namespace

std::unique_ptr<FileWatcher> FileWatcher::create(const std::string& root) {
    struct stat status;
    if (stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        log(kModule, LogError, "Cannot watch %s: it is not a folder", root.c_str());
        return nullptr;
    }
    const int descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0) {
        log(kModule, LogError, "Cannot watch %s: %s", root.c_str(), std::strerror(errno));
        return nullptr;
    }
    std::unique_ptr<FileWatcher> watcher(new FileWatcher(descriptor, root));
    // Files already there at the start are no changes, hence no list to collect them.
    watcher->watchTree("", nullptr);
    // An empty map means that the root itself could not be watched; a subfolder that fails does
    // not stop the watcher.
    if (watcher->folders_.empty()) return nullptr;
    return watcher;
}

FileWatcher::FileWatcher(int descriptor, std::string root) : descriptor_(descriptor), root_(std::move(root)) {}

// Closing the descriptor also removes all its watches, so they are not removed one by one.
FileWatcher::~FileWatcher() {
    close(descriptor_);
}

// The watch is added before the folder is listed. The other way round, a file arriving between the
// two steps would be neither listed nor reported; this way it may turn up twice, which addOnce()
// evens out within a poll.
void FileWatcher::watchTree(const std::string& folder, std::vector<std::string>* found) {
    const std::string path = folder.empty() ? root_ : root_ + "/" + folder;
    const int watch = inotify_add_watch(descriptor_, path.c_str(), kWatchMask);
    if (watch < 0) {
        // A folder gone again before it was watched is no fault.
        if (errno != ENOENT && errno != ENOTDIR)
            log(kModule, LogError, "Cannot watch %s: %s", path.c_str(), std::strerror(errno));
        return;
    }
    folders_[watch] = folder;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        unsigned char type = entry->d_type;
        const std::string name = joined(folder, entry->d_name);
        // Some file systems do not fill in the entry type, so it is asked for separately. lstat
        // does not follow links, so a link stays unknown and is skipped; following one could lead
        // out of the tree or round in a circle.
        if (type == DT_UNKNOWN) {
            struct stat status;
            if (lstat((root_ + "/" + name).c_str(), &status) != 0) continue;
            type = S_ISDIR(status.st_mode) ? DT_DIR : (S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN);
        }
        if (type == DT_DIR)
            watchTree(name, found);
        else if (type == DT_REG && found != nullptr)
            found->push_back(name);
    }
    closedir(dir);
}

void FileWatcher::poll(std::vector<std::string>& changed) {
    const size_t from = changed.size();
    // Aligned because the events are read in place through a cast pointer.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = read(descriptor_, buffer, sizeof(buffer));
        // The descriptor does not block, so an empty queue makes read fail and ends the loop; only
        // an interrupted read is tried again.
        if (length <= 0) {
            if (length < 0 && errno == EINTR) continue;
            break;
        }
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Moved on before any of the continues below, which would otherwise read the same
            // event for ever. The length covers the name with its padding: a 16 byte header with a
            // 16 byte name field takes the position from 0 to 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                // The warning is given once in the watcher's life; later overflows are passed over
                // silently.
                if (!overflowReported_)
                    log(kModule, LogWarning, "Too many changes in %s at once: some were missed; save them again",
                        root_.c_str());
                overflowReported_ = true;
                continue;
            }
            // The kernel sends this when a watch has ended, because its folder was deleted or the
            // watch was removed. After a removal further down the entry is already gone, and
            // erasing it again does nothing.
            if ((event->mask & IN_IGNORED) != 0) {
                folders_.erase(event->wd);
                continue;
            }
            const auto folder = folders_.find(event->wd);
            // Events still queued for a folder dropped earlier find no entry, and an event without
            // a name is about the watched folder itself.
            if (folder == folders_.end() || event->len == 0) continue;
            const std::string name = joined(folder->second, event->name);
            if ((event->mask & IN_ISDIR) != 0) {
                if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
                    std::vector<std::string> found;
                    // Files may have been put into the new folder before its watch existed, and no
                    // event tells of them, so those found in the listing count as changed.
                    watchTree(name, &found);
                    for (std::string& file : found) addOnce(changed, from, std::move(file));
                } else if ((event->mask & IN_MOVED_FROM) != 0) {
                    // Renamed away: what is watched under its old name goes (a rename within the
                    // tree brings it back under the new one).
                    const std::string prefix = name + "/";
                    for (auto it = folders_.begin(); it != folders_.end();) {
                        // The slash in the prefix keeps siblings apart: moving "a" away drops "a"
                        // and "a/b" but not "ab".
                        if (it->second == name || it->second.starts_with(prefix)) {
                            inotify_rm_watch(descriptor_, it->first);
                            it = folders_.erase(it);
                        } else {
                            ++it;
                        }
                    }
                }
                continue;
            }
            // A file's creation alone is not reported, as its content may still be on the way; the
            // close after writing is what counts.
            if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) addOnce(changed, from, name);
        }
    }
    // A temporary renamed over its file since is no change of its own.
    size_t kept = from;
    // Keeps the regular files that still exist and closes the gaps in order, touching only what
    // this poll added. With "x.tmp" and "x" listed and "x.tmp" since renamed to "x", the first is
    // skipped, "x" moves into its place and the list shrinks by one.
    for (size_t i = from; i < changed.size(); ++i) {
        struct stat status;
        if (lstat((root_ + "/" + changed[i]).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        if (kept != i) changed[kept] = std::move(changed[i]);
        ++kept;
    }
    changed.resize(kept);
}

}  // namespace vell
