#include "app/linux/GameWatch.h"

#include "core/Log.h"

namespace vell {

std::unique_ptr<GameWatch> GameWatch::create(const std::string& folder, VellPlayerImpl& player) {
    std::unique_ptr<FileWatcher> watcher = FileWatcher::create(folder);
    if (watcher == nullptr) return nullptr;
    log("reload", LogTrace, "Watching %s: saved files are applied to the running game", folder.c_str());
    return std::unique_ptr<GameWatch>(new GameWatch(std::move(watcher), player));
}

GameWatch::GameWatch(std::unique_ptr<FileWatcher> watcher, VellPlayerImpl& player)
    : watcher_(std::move(watcher)), reload_(player) {}

void GameWatch::applyChanges() {
    changed_.clear();
    watcher_->poll(changed_);
    if (!changed_.empty()) reload_.apply(changed_);
}

}  // namespace vell
