#pragma once
// The launcher window: a 216 x 440 SDL2 window with its own OpenGL context, drawn with Dear ImGui,
// in which the player picks the display and quality options and starts the game or leaves.
// Everything here runs on the main thread.

#include "app/linux/LauncherController.h"

#include <cstdint>
#include <memory>

struct SDL_Window;
struct ImGuiContext;
union SDL_Event;

namespace vell {

class SystemDefaultDB;

// How the launcher ended.
enum class LauncherOutcome {
    // "Start game": the choices were saved; start the game with them.
    StartGame,
    // "Save & Exit" or the window closed: the choices were saved; end the application.
    Quit,
    // The window could not be opened (reported): end the application with a failure.
    Failed,
};

struct LauncherResult {
    LauncherOutcome outcome = LauncherOutcome::Failed;
    LauncherChoices choices;
};

// Reads the stored choices, shows the launcher until the player leaves it, and closes it again:
// its window and GL context are gone when this returns, before the game opens its own. The
// settings store keeps the choices under "LauncherConfig".
LauncherResult runLauncher(SystemDefaultDB& settings, const LauncherSetup& setup);

class LauncherWindow {
public:
    // Opens the (still hidden) window with its GL context and Dear ImGui, reads the renderer's
    // largest sample count into the controller and loads the splash image. Null, reported,
    // when SDL's video, the window or the context cannot be had.
    static std::unique_ptr<LauncherWindow> create(LauncherController& controller);
    ~LauncherWindow();
    LauncherWindow(const LauncherWindow&) = delete;
    LauncherWindow& operator=(const LauncherWindow&) = delete;

    // Shows the window and runs its events and frames until the player leaves; saves the
    // choices on every way out.
    LauncherOutcome run();

private:
    enum class Action { None, StartGame, SaveAndExit, Close };

    explicit LauncherWindow(LauncherController& controller) : controller_(controller) {}
    // True for a mouse-button event: the rest of the queue waits until its frames are drawn.
    bool handleEvent(const SDL_Event& event);
    void drawFrame();
    void drawControls();
    void loadSplashImage();

    LauncherController& controller_;
    bool videoStarted_ = false;
    SDL_Window* window_ = nullptr;
    void* glContext_ = nullptr;
    ImGuiContext* imgui_ = nullptr;
    bool platformBackend_ = false;
    bool rendererBackend_ = false;
    uint32_t splashTexture_ = 0;
    int32_t splashWidth_ = 0;
    int32_t splashHeight_ = 0;
    // The mouse as its events left it: the position in window points and the left, right and
    // middle buttons.
    float mouseX_ = -1.0f;
    float mouseY_ = -1.0f;
    bool mouseInside_ = false;
    bool mouseDown_[3] = {};
    Action action_ = Action::None;
};

}  // namespace vell
