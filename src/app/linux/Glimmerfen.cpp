#include "app/linux/Glimmerfen.h"

#include "app/VellPlayer.h"
#include "app/VellPlayerImpl.h"
#include "app/linux/DunmarkContextImpl.h"
#include "app/linux/DunmarkControllerLinux.h"
#include "app/linux/DunmarkGLViewLinux.h"
#include "app/linux/DunmarkLinuxAppData.h"
#include "app/linux/EGLHeadlessContext.h"
#include "app/linux/FrameClock.h"
#include "app/linux/GameWatch.h"
#include "app/linux/InputScript.h"
#include "app/linux/InputTrace.h"
#include "app/linux/LauncherSeam.h"
#include "app/linux/ScriptedPad.h"
#include "app/linux/ShellGL.h"
#include "app/linux/ShellLimits.h"
#include "app/linux/StopSignals.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/Log.h"
#include "core/TemporariesInFlight.h"
#include "scene/EngineConfig.h"
#include "scene/VellContext.h"
#include "script/ScriptErrors.h"

#include <SDL2/SDL.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace vell {

namespace {

const char* const kModule = "glimmerfen";
// The program's name as it was started (a game installed under its own name is not "glimmerfen").
std::string gProgramName = "glimmerfen";

// What to do without a display, naming the program.
std::string noDisplayAdvice() {
    return "The window needs an X11 or Wayland display (DISPLAY or WAYLAND_DISPLAY); without one, run " +
           gProgramName + " --headless --frames N --screenshot FILE.png";
}

void stderrSink(const char* module, int32_t level, const char* message) {
    std::fprintf(stderr, "%s [%s] %s\n", level == LogError ? "error" : (level == LogWarning ? "warning" : "info"),
                 module, message);
}

// The game's fatal path: the cause is logged by then; the process ends at once with status 1,
// running no destructors over the state that failed, through the ending path that removes the
// temporary files of the writes under way.
void exitOnFatal(const char*, const char*) {
    std::fflush(stderr);
    beginProcessEnd();
    std::_Exit(1);
}

const char* const kUsage =
    "usage: glimmerfen [--resources DIR] [--watch] [--input FILE] [--trace-input FILE] [--frame-ms MS] [--dev-config]\n"
    "       glimmerfen --headless --frames N --screenshot FILE.png [--size WxH] [...]\n"
    "       glimmerfen --help\n";

using TraceFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The trace file, opened before the game starts; null (reported) when it cannot be written.
std::FILE* openTrace(const std::string& file) {
    std::FILE* trace = std::fopen(file.c_str(), "w");
    if (trace == nullptr) log(kModule, LogError, "Cannot write the trace %s: %s", file.c_str(), std::strerror(errno));
    return trace;
}

// Whether the picture's folder exists and can be written, checked before the first frame.
bool canWritePicture(const std::string& file) {
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
    if (access(folder.c_str(), W_OK | X_OK) == 0) return true;
    log(kModule, LogError, "Cannot write the picture %s: folder %s: %s", file.c_str(), folder.c_str(),
        std::strerror(errno));
    return false;
}

bool readNumber(const char* text, uint32_t& out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || text[0] == '-' || value > UINT32_MAX) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// The game's data folder, found from the program's own file: <program folder>/game (the build
// folder, a bundle), else <program folder>/../share/<program name>/game (an installed tree, where
// each game is a copy of the player under the game's own name: glimmerfen plays
// share/glimmerfen/game). Empty, with both named in an error, when neither is a folder.
std::string defaultResources() {
    char path[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) {
        log(kModule, LogError,
            "Cannot tell where this program is (/proc/self/exe): name the game's folder with --resources DIR");
        return {};
    }
    const std::string program(path, static_cast<size_t>(length));
    const std::string folder = program.substr(0, program.rfind('/'));
    const std::string name = program.substr(program.rfind('/') + 1);
    const std::string prefix = folder.substr(0, folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
    const std::string places[] = {folder + "/game", prefix + "/share/" + name + "/game"};
    for (const std::string& place : places) {
        struct stat status;
        if (stat(place.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return place;
    }
    log(kModule, LogError, "The game's folder is neither %s nor %s: name it with --resources DIR", places[0].c_str(),
        places[1].c_str());
    return {};
}

bool gDevConfig = false;

DunmarkApplication* makePlayer(DunmarkLinuxAppData* record, const char* resourcesPath) {
    return VellPlayer::create(record->context, resourcesPath, gDevConfig);
}

// Scripted input, pushed as SDL events at the start of its frame.
class ScriptedInput {
public:
    bool load(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            log(kModule, LogError, "Cannot read the input file %s", file.c_str());
            return false;
        }
        std::stringstream text;
        text << in.rdbuf();
        const std::string content = text.str();
        script_ = InputScript::parse(content.data(), content.size());
        if (!script_.ok()) {
            log(kModule, LogError, "%s:%u: %s", file.c_str(), script_.errorLine, script_.error.c_str());
            return false;
        }
        return true;
    }
    void push(uint32_t frame) {
        if (pad_ != nullptr) pad_->play(frame);
        while (next_ < script_.events.size() && script_.events[next_].frame <= frame) {
            SDL_Event event = script_.events[next_++].event;
            SDL_PushEvent(&event);
        }
    }
    // Plugs in the script's game pad, if it has one, before the game enumerates its joysticks.
    bool attachPad() {
        if (!script_.joystick.attached) return true;
        pad_ = std::make_unique<ScriptedPad>(script_);
        return pad_->attach();
    }
    // The pad is SDL's: it goes before SDL does.
    void releasePad() { pad_.reset(); }
    // A game whose configuration leaves joysticks off never sees the pad.
    void checkPadSeen(const VellPlayer* player) const {
        if (pad_ != nullptr && player != nullptr && !player->appConfig().joystickEnabled)
            log(kModule, LogWarning, "The game's configuration leaves joysticks off: the scripted pad is not seen");
    }

private:
    InputScript script_;
    size_t next_ = 0;
    std::unique_ptr<ScriptedPad> pad_;
};

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

// Whether a Wayland compositor can be reached: WAYLAND_DISPLAY names its socket, else the default
// socket is in the runtime folder.
bool waylandReachable() {
    if (isSet("WAYLAND_DISPLAY")) return true;
    if (!isSet("XDG_RUNTIME_DIR")) return false;
    struct stat status;
    const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/wayland-0";
    return stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// Before SDL looks for a display: without an X11 display or a Wayland compositor to reach, the
// run ends with the advice alone (SDL's Wayland probe would first complain about the runtime
// folder); with X11 alone, SDL is kept from probing Wayland. SDL_VIDEODRIVER, when set, decides.
bool chooseDisplay() {
    if (isSet("SDL_VIDEODRIVER")) return true;
    const bool wayland = waylandReachable();
    if (!isSet("DISPLAY") && !wayland) {
        log(kModule, LogError, "No display was found (neither DISPLAY nor WAYLAND_DISPLAY is set). %s",
            noDisplayAdvice().c_str());
        return false;
    }
    if (!wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    return true;
}

// SDL_Init with SDL's own signal handlers kept out: the stop signals are the program's from its
// first line (StopSignals.h).
int initSDL(uint32_t subsystems) {
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    return SDL_Init(subsystems);
}

// The line a run stopped by a signal ends with, in a window (at the launcher or during start-up:
// after 0 frames).
void reportStoppedWindow(uint32_t frames) {
    log(kModule, LogTrace, "Stopped by a signal (SIGINT, SIGTERM or SIGHUP) after %u frames", frames);
}

// The orderly end of a game: it hears of it unless it has stopped on an error already (a script's
// in its start, which its next frame would have ended the process on). A script error there is
// reported and the end goes on.
void endGame(const VellPlayer* player) {
    if (player != nullptr && (player->impl()->hasFatalError() || player->impl()->engineContext()->hasFatalError()))
        return;
    ScriptsClosingScope ending;
    DunmarkLinuxAppData::endGame();
}

// Touch times of a run with a fixed frame time: the run's own clock.
uint64_t runClock(void* user) {
    return *static_cast<uint64_t*>(user);
}

// The headless frame's one waiting point, before its update: the asset loads, nav-mesh
// rasterising and text layout ordered before it are set going and waited for (bounded), so that
// their results all come in at this frame's update. The player runs in lockstep, so the core task
// manager's worker never starts in the middle of a frame: which frame such a result comes in on
// follows from the game's own steps, never from the machine's speed. File and save requests are
// waited for once their manager's update has started them; writes and saves too (the frame a game
// sees its save end on, and may quit on, is then the game's), until one of them keeps a frame
// waiting kWriteWaitSeconds: a stalled disk then keeps no later frame waiting (waitForWrites is
// cleared). False when a signal asks the run to stop meanwhile: the frame is not drawn.
bool waitForBackgroundWork(VellPlayer& player, bool& waitForWrites) {
    player.startBackgroundWork();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBackgroundWaitSeconds);
    while (!player.isBackgroundIdle()) {
        if (stopRequested()) return false;
        if (std::chrono::steady_clock::now() > deadline) {
            log(kModule, LogError, "Background work did not finish; the frame goes on without it");
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto writeDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWriteWaitSeconds);
    while (waitForWrites && !player.areWritesIdle()) {
        if (stopRequested()) return false;
        if (std::chrono::steady_clock::now() > writeDeadline) {
            log(kModule, LogTrace,
                "A file write or save kept a frame waiting %u s: from now on no frame waits for writes, and the "
                "frame on which one ends follows the disk",
                kWriteWaitSeconds);
            waitForWrites = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// --watch (or the launcher's watching line): the game's folder as the engine reads it, watched
// from the first frame on.
std::unique_ptr<GameWatch> watchGame(bool watched, VellPlayer* player, bool startFailed) {
    if (!watched || player == nullptr || startFailed) return nullptr;
    VellPlayerImpl& impl = *player->impl();
    std::unique_ptr<GameWatch> watch = GameWatch::create(impl.coreContext()->environment()->basePath().c_str(), impl);
    if (watch == nullptr) log(kModule, LogError, "--watch: the game plays on without watching its files");
    return watch;
}

int runHeadless(const GlimmerfenOptions& options, const std::string& resources) {
    if (!canWritePicture(options.screenshot)) return 1;
    TraceFile traceFile(nullptr, &std::fclose);
    if (!options.traceFile.empty()) {
        traceFile.reset(openTrace(options.traceFile));
        if (traceFile == nullptr) return 1;
    }
    std::unique_ptr<EGLHeadlessContext> gl = EGLHeadlessContext::create(static_cast<int32_t>(options.width),
                                                                        static_cast<int32_t>(options.height));
    if (gl == nullptr) return 1;
    // The driver's caches (textures, shader variants) are its own: kept loaded past the context's
    // end, they stay reachable at the leak check instead of being reported as lost.
    keepGLDriverLoaded();
    ScriptedInput input;
    if (!options.inputFile.empty()) {
        if (!input.load(options.inputFile)) return 1;
    }
    if (initSDL(SDL_INIT_EVENTS) != 0) {
        log(kModule, LogError, "SDL events: %s", SDL_GetError());
        return 1;
    }
    if (!input.attachPad()) {
        input.releasePad();
        SDL_Quit();
        return 1;
    }
    DunmarkLinuxAppData* record = DunmarkLinuxAppData::create();
    record->deviceInfo.pixelDensity = 1.0f;
    DunmarkLinuxAppData::setDisplaySize(options.width, options.height);
    DunmarkLinuxAppData::startUp(record, resources.c_str(), &makePlayer);
    auto* player = static_cast<VellPlayer*>(record->application);
    if (player != nullptr) player->setLockstep(true);
    input.checkPadSeen(player);
    const DunmarkLauncherChoices choices = chooseLauncherChoices(*record, nullptr, nullptr, true).choices;

    std::unique_ptr<InputTrace> trace;
    if (traceFile != nullptr) trace = std::make_unique<InputTrace>(*player, traceFile.get());

    DunmarkControllerLinux controller;
    controller.setViewSize(static_cast<float>(options.width), static_cast<float>(options.height));
    // Headless frames always get a fixed time, and touches their times from it.
    uint64_t runMs = 0;
    controller.setTimeSource(&runClock, &runMs);

    record->launcherChoices = &choices;
    // SIGINT, SIGTERM and SIGHUP end the run before the next step of its start or the next frame,
    // which still writes the picture of the last one drawn. A second one ends the process.
    if (!stopRequested()) DunmarkLinuxAppData::startGame();
    if (!stopRequested()) DunmarkLinuxAppData::setupRendering();
    std::unique_ptr<GameWatch> watch = watchGame(options.watch, player, record->startFailed);
    bool stopped = false;
    bool waitForWrites = true;
    uint32_t frame = 0;
    for (; frame < options.frames && !record->quitRequested; ++frame) {
        input.push(frame);
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (watch != nullptr && GameWatch::isRestartKey(event))
                watch->requestSceneRestart();
            else
                controller.handleEvent(event);
        }
        if (stopRequested() || !waitForBackgroundWork(*player, waitForWrites)) {
            stopped = true;
            break;
        }
        const uint64_t ms = options.frameMs;
        runMs += ms;
        if (trace != nullptr) trace->setFrame(frame);
        clearScreen(options.width, options.height);
        if (watch != nullptr) watch->applyChanges();
        if (!record->startFailed) DunmarkLinuxAppData::update(ms);
        gl->swapBuffers();
        if (traceFile != nullptr) std::fflush(traceFile.get());
    }
    if (stopped)
        log(kModule, LogTrace,
            "Stopped by a signal (SIGINT, SIGTERM or SIGHUP) after %u of %u frames; the picture shows the last "
            "frame drawn",
            frame, options.frames);
    // Past the last frame nothing is drawn: the end finishes what the game asked as a window's does.
    if (player != nullptr) player->setLockstep(false);
    endGame(player);
    // Stopped before its first frame, the picture is the cleared screen.
    if (frame == 0) clearScreen(options.width, options.height);
    const bool saved =
        options.screenshot.empty() || saveScreenshot(options.width, options.height, options.screenshot.c_str());
    const bool failed = record->startFailed;
    DunmarkLinuxAppData::destroy();
    input.releasePad();
    SDL_Quit();
    return saved && !failed ? 0 : 1;
}

int runWindowed(const GlimmerfenOptions& options, const std::string& resources) {
    // Opened first: a trace that cannot be written ends the run before it starts.
    TraceFile traceFile(nullptr, &std::fclose);
    if (!options.traceFile.empty()) {
        traceFile.reset(openTrace(options.traceFile));
        if (traceFile == nullptr) return 1;
    }
    ScriptedInput input;
    if (!options.inputFile.empty()) {
        if (!input.load(options.inputFile)) return 1;
    }
    if (!chooseDisplay()) return 1;
    if (initSDL(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        log(kModule, LogError, "No display was found (SDL video: %s). %s", SDL_GetError(),
            noDisplayAdvice().c_str());
        return 1;
    }
    // Without a display SDL falls back to drivers that show nothing, where the launcher would
    // wait for ever for a click.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        log(kModule, LogError, "No display was found (SDL's video driver is \"%s\"). %s",
            driver != nullptr ? driver : "none", noDisplayAdvice().c_str());
        SDL_Quit();
        return 1;
    }
    if (!input.attachPad()) {
        input.releasePad();
        SDL_Quit();
        return 1;
    }
    DunmarkLinuxAppData* record = DunmarkLinuxAppData::create();
    std::unique_ptr<DunmarkGLViewLinux> view;
    // The end of the run from any of its steps: the game (when it has started) hears of its end,
    // then the game, its window and SDL go, in that order. A stop signal from the start on ends the
    // run at the next of its steps, with status 0.
    auto end = [&](int status, uint32_t frames) {
        if (stopRequested()) reportStoppedWindow(frames);
        endGame(static_cast<VellPlayer*>(record->application));
        DunmarkLinuxAppData::destroy();
        view.reset();
        input.releasePad();
        SDL_Quit();
        return status;
    };
    DunmarkLinuxAppData::startUp(record, resources.c_str(), &makePlayer);
    if (stopRequested()) return end(0, 0);
    auto* player = static_cast<VellPlayer*>(record->application);
    input.checkPadSeen(player);
    // After start-up, which names the game and configures its multisampling: the launcher's
    // anti-aliasing choice replaces that configuration. A stop signal closes the launcher.
    const std::string resourcesPath = DunmarkLinuxAppData::resourcesPathFor(resources.c_str());
    const LauncherSeamResult launcher =
        chooseLauncherChoices(*record, player != nullptr ? player->impl()->settings() : nullptr,
                              resourcesPath.c_str(), false);
    // The launcher drew with the display's GL driver, which closing the display would unload.
    keepGLDriverLoaded();
    if (launcher.outcome != LauncherSeamOutcome::StartGame || stopRequested())
        return end(launcher.outcome == LauncherSeamOutcome::Failed ? 1 : 0, 0);
    const DunmarkLauncherChoices choices = launcher.choices;
    std::unique_ptr<InputTrace> trace;
    if (traceFile != nullptr) trace = std::make_unique<InputTrace>(*player, traceFile.get());

    view = DunmarkGLViewLinux::create(*record, choices, resourcesPath.c_str());
    if (view == nullptr || stopRequested()) return end(view == nullptr ? 1 : 0, 0);
    record->launcherChoices = &choices;
    DunmarkLinuxAppData::startGame();
    if (stopRequested()) return end(0, 0);
    DunmarkControllerLinux controller;
    uint64_t runMs = 0;
    if (options.fixedFrameMs) controller.setTimeSource(&runClock, &runMs);
    FrameClock clock(kMonotonicScale);
    auto setUpView = [&] {
        view->updateViewBoundsToContext();
        const Vector2 points = view->pointSize();
        controller.setViewSize(points.x, points.y);
        DunmarkLinuxAppData::setupRendering();
        view->setSwapInterval(choices.disableVerticalSync ? 0 : record->swapInterval);
        clock.restart();
    };
    setUpView();
    std::unique_ptr<GameWatch> watch =
        watchGame(options.watch || choices.watchGameFiles, player, record->startFailed);

    // A signal ends the loop before the next frame; a second one ends the process.
    bool running = true;
    uint32_t frame = 0;
    for (; running; ++frame) {
        input.push(frame);
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_QUIT) {
                running = false;
            } else if (event.type == SDL_WINDOWEVENT) {
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    view->updateViewBoundsToContext();
                    const Vector2 points = view->pointSize();
                    controller.setViewSize(points.x, points.y);
                }
            } else if (watch != nullptr && GameWatch::isRestartKey(event)) {
                if (event.key.repeat == 0) watch->requestSceneRestart();
            } else if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_f &&
                       (event.key.keysym.mod & KMOD_CTRL) != 0) {
                // Ctrl+F switches between the window and full screen; the game never sees it.
                if (event.key.repeat == 0) {
                    view->setFullScreen(!view->isFullScreen());
                    setUpView();
                }
            } else {
                controller.handleEvent(event);
            }
        }
        if (!running || record->quitRequested || stopRequested()) break;
        if (!record->startFailed) {
            record->deviceInfo.pixelDensity = choices.disableRetina ? 1.0f : view->backingScaleFactor();
            const uint64_t ms = options.fixedFrameMs ? options.frameMs : clock.advance(monotonicNanoseconds());
            runMs += ms;
            if (trace != nullptr) trace->setFrame(frame);
            clearScreen(view->pixelWidth(), view->pixelHeight());
            if (watch != nullptr) watch->applyChanges();
            DunmarkLinuxAppData::update(ms);
            if (traceFile != nullptr) std::fflush(traceFile.get());
        }
        view->swap();
    }
    return end(0, frame);
}

}  // namespace

bool parseGlimmerfenOptions(int argc, const char* const* argv, GlimmerfenOptions& options, std::string& error) {
    bool sizeGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto needValue = [&]() {
            if (value == nullptr) error = option + " needs a value";
            return value != nullptr;
        };
        if (option == "--help" || option == "-h") {
            options.help = true;
        } else if (option == "--headless") {
            options.headless = true;
        } else if (option == kEngineConfigOption) {
            options.devConfig = true;
        } else if (option == "--watch") {
            options.watch = true;
        } else if (option == "--frames") {
            if (!needValue()) return false;
            if (!readNumber(value, options.frames) || options.frames == 0) {
                error = "--frames needs a number of frames above 0";
                return false;
            }
            ++i;
        } else if (option == "--frame-ms") {
            if (!needValue()) return false;
            if (!readNumber(value, options.frameMs)) {
                error = "--frame-ms needs whole milliseconds";
                return false;
            }
            options.fixedFrameMs = true;
            ++i;
        } else if (option == "--size") {
            if (!needValue()) return false;
            const char* x = std::strchr(value, 'x');
            const std::string width = x != nullptr ? std::string(value, static_cast<size_t>(x - value)) : "";
            if (x == nullptr || !readNumber(width.c_str(), options.width) || !readNumber(x + 1, options.height) ||
                options.width == 0 || options.height == 0 || options.width > kMaxHeadlessSize ||
                options.height > kMaxHeadlessSize) {
                error = "--size needs WIDTHxHEIGHT in pixels, each from 1 to " + std::to_string(kMaxHeadlessSize);
                return false;
            }
            sizeGiven = true;
            ++i;
        } else if (option == "--screenshot" || option == "--input" || option == "--trace-input" ||
                   option == "--resources") {
            if (!needValue()) return false;
            std::string& target = option == "--screenshot" ? options.screenshot
                                  : option == "--input"    ? options.inputFile
                                  : option == "--trace-input" ? options.traceFile
                                                              : options.resources;
            target = value;
            if (option == "--screenshot" && !target.ends_with(".png")) {
                error = "--screenshot needs a file name ending in .png (the picture is a PNG)";
                return false;
            }
            ++i;
        } else {
            error = "unknown option " + option;
            return false;
        }
    }
    if (options.help) return true;
    if (options.headless && (options.frames == 0 || options.screenshot.empty())) {
        error = "--headless needs --frames N and --screenshot FILE.png";
        return false;
    }
    if (!options.headless && (sizeGiven || options.frames != 0 || !options.screenshot.empty())) {
        error = "--size, --frames and --screenshot belong to --headless runs";
        return false;
    }
    if (options.headless && !options.fixedFrameMs) {
        options.fixedFrameMs = true;
        options.frameMs = kHeadlessFrameMs;
    }
    return true;
}

int runGlimmerfen(int argc, const char* const* argv) {
    setLogSink(&stderrSink);
    if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
        const std::string started = argv[0];
        gProgramName = started.substr(started.rfind('/') + 1);
    }
    GlimmerfenOptions options;
    std::string error;
    if (!parseGlimmerfenOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s\n%s", gProgramName.c_str(), error.c_str(), kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    setFatalHandler(&exitOnFatal);
    gDevConfig = options.devConfig;
    setScriptSourcesFirst(options.watch);
    const std::string resources = options.resources.empty() ? defaultResources() : options.resources;
    if (resources.empty()) return 1;
    return options.headless ? runHeadless(options, resources) : runWindowed(options, resources);
}

}  // namespace vell
