#pragma once
// glimmerfen --watch: the game's folder watched, and what changed in it applied to the running
// game at the start of the next frame (LiveReload.h says what each kind of file does), with the
// scene restarted there when Ctrl+R or a script asked for it.
//
// Frame thread only.

#include "app/LiveReload.h"
#include "app/linux/FileWatcher.h"

#include <memory>
#include <string>
#include <vector>

union SDL_Event;

namespace vell {

class VellPlayerImpl;

class GameWatch {
public:
    // Watches the game's folder; null, with the reason logged, when it cannot be watched.
    static std::unique_ptr<GameWatch> create(const std::string& folder, VellPlayerImpl& player);

    // Applies what was saved since the last call; one system call when nothing was.
    void applyChanges();

    // The scene made again from its file at the start of the next frame (the key Ctrl+R).
    void requestSceneRestart() { reload_.requestSceneRestart(); }
    // Ctrl+R pressed: the key that restarts the scene, which the game never sees.
    static bool isRestartKey(const SDL_Event& event);

    const LiveReload& reloads() const { return reload_; }

private:
    GameWatch(std::unique_ptr<FileWatcher> watcher, VellPlayerImpl& player);

    std::unique_ptr<FileWatcher> watcher_;
    LiveReload reload_;
    std::vector<std::string> changed_;
};

}  // namespace vell
