#pragma once
// Watches a folder and every folder below it (folders made later included) for files whose
// writing has ended: a file closed after writing, or renamed into the tree. Editors save in place,
// through a temporary renamed over the file, or by deleting and making the file again: each save
// ends with one of those two events for the file's own name, so a file is reported once its new
// content is whole, and never while it is half-written. A folder removed stops being watched.
//
// Frame thread: poll never waits. Nothing is watched before create, and nothing after the
// watcher goes.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vell {

class FileWatcher {
public:
    // Watches root and its folders; null, with the reason logged, when the folder cannot be watched.
    static std::unique_ptr<FileWatcher> create(const std::string& root);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Appends the files (paths relative to the root, "scripts/Door.lua") whose writing ended since
    // the last poll and that are still there, each once, in the order their writing first ended
    // (a temporary renamed over its file is gone by then). Files in a folder made since are
    // reported too. Costs one system call when nothing changed.
    void poll(std::vector<std::string>& changed);

    const std::string& root() const { return root_; }
    // The number of folders watched.
    size_t folderCount() const { return folders_.size(); }

private:
    FileWatcher(int descriptor, std::string root);
    // Watches the folder (relative to the root; "" for the root) and those below it. Files found
    // in it are appended to found when given (a folder that came while no one watched it).
    void watchTree(const std::string& folder, std::vector<std::string>* found);

    int descriptor_;
    std::string root_;
    std::unordered_map<int, std::string> folders_;  // watch descriptor -> folder relative to the root
    bool overflowReported_ = false;
};

}  // namespace vell
