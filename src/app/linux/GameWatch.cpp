/*
 * Feeds the paths a folder watcher collects to the live reloader once per applyChanges call, then
 * carries out pending requests.
 */
#include "app/linux/GameWatch.h"

#include "core/Log.h"

#include <SDL2/SDL.h>

namespace vell {

std::unique_ptr<GameWatch> GameWatch::create(const std::string& folder, VellPlayerImpl& player) {
    std::unique_ptr<FileWatcher> watcher = FileWatcher::create(folder);
    if (watcher == nullptr) return nullptr;
    log("reload", LogTrace, "Watching %s: saved files are applied to the running game", folder.c_str());
    std::unique_ptr<GameWatch> watch(new GameWatch(std::move(watcher), player));
    watch->reload_.publishScriptModule();
    return watch;
}

GameWatch::GameWatch(std::unique_ptr<FileWatcher> watcher, VellPlayerImpl& player)
    : watcher_(std::move(watcher)), reload_(player) {}

void GameWatch::applyChanges() {
    // poll appends, so without this the previous call's paths would be applied again.
    changed_.clear();
    watcher_->poll(changed_);
    if (!changed_.empty()) reload_.apply(changed_);
    // Runs even when no file changed, since Ctrl+R alone can ask for a restart.
    reload_.applyRequests();
}

bool GameWatch::isRestartKey(const SDL_Event& event) {
    // Either Ctrl key counts, and repeats of a held key match too.
    return event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_r && (event.key.keysym.mod & KMOD_CTRL) != 0;
}

}  // namespace vell
