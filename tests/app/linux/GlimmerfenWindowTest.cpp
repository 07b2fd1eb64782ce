// The game in a real window on a private Xvfb server: the launcher first, then full screen and
// back with Ctrl+F while it keeps drawing the start screen (as ImageMagick's import sees it), input
// from xdotool as the trace records it (its first click leaves the start screen), and an orderly
// end on SIGINT that is clean under the sanitizers (SIGINT, SIGTERM and SIGHUP also without SDL's
// signal handlers), also at the launcher and while the game starts; a game that quits itself
// hearing of its end; the demo played in a window from the launcher to the yard and ended there by
// Escape.

#include "TestSupport.h"
#include "WaitFor.h"
#include "WindowSearch.h"

#include "app/linux/LauncherLayout.h"
#include "core/ImageFiles.h"
#include "core/SystemDefaultDB.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vell::test {
namespace {

// Starts the program; with an output file its standard output and error go there.
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
            const std::string& output = {}) {
    return startProcess(arguments, extraEnvironment, {}, output);
}

class GlimmerfenWindowTest : public ::testing::Test {
protected:
    GlimmerfenWindowTest() {
        // A display of our own: a number whose lock file is free, ready once that lock names our
        // server and its socket exists. A server that loses the race for the number exits; the
        // next number is tried.
        for (int attempt = 0; attempt < 64 && display_.empty(); ++attempt) {
            const int number = 100 + static_cast<int>((getpid() + attempt * 7) % 800);
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            if (access(lock.c_str(), F_OK) == 0) continue;
            const pid_t server = spawn({"Xvfb", ":" + std::to_string(number), "-screen", "0", "1280x800x24",
                                        "-nolisten", "tcp"},
                                       {});
            if (server <= 0) break;
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            bool exited = false;
            const bool ready = waitUntil([&] {
                if (waitpid(server, nullptr, WNOHANG) == server) return exited = true;
                return access(socket.c_str(), F_OK) == 0 && std::atoi(readAll(lock).c_str()) == server;
            });
            if (ready && !exited) {
                server_ = server;
                display_ = ":" + std::to_string(number);
            } else if (!exited) {
                kill(server, SIGTERM);
                waitpid(server, nullptr, 0);
            }
        }
        EXPECT_FALSE(display_.empty()) << "no Xvfb display could be started";
    }
    ~GlimmerfenWindowTest() override {
        if (game_ > 0) {
            kill(game_, SIGKILL);
            waitpid(game_, nullptr, 0);
        }
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }

    // Starts the game and clicks the targets in its launcher, in order. With logged set the game's
    // output goes to logFile().
    void startLauncher(const std::vector<LauncherRect>& targets) {
        std::vector<std::string> environment = {"DISPLAY=" + display_, "LIBGL_ALWAYS_SOFTWARE=1", "LP_NUM_THREADS=2", "ALSOFT_DRIVERS=null",
                       "XDG_CONFIG_HOME=" + home_.path(), "VELL_DOCUMENTS_DIR=" + home_.path(),
                       "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
                       "LSAN_OPTIONS=suppressions=" VELL_SOURCE_DIR "/tests/support/lsan-x11.supp",
                       "SDL_NO_SIGNAL_HANDLERS=" + std::string(sdlSignalHandlers_ ? "0" : "1")};
        environment.insert(environment.end(), moreEnvironment_.begin(), moreEnvironment_.end());
        game_ = spawn({VELL_GLIMMERFEN, "--resources", resources_, "--trace-input", trace()}, environment,
                      logged_ ? logFile() : std::string());
        ASSERT_GT(game_, 0);
        const FoundWindows found = findWindows(display_, "^Glimmerfen Launcher$", WindowWait::UntilVisible);
        ASSERT_EQ(found.error, "");
        const std::string& launcher = found.ids.front();
        for (const LauncherRect& target : targets) {
            ASSERT_EQ(xdotool("mousemove --window " + launcher + " " + std::to_string(int(target.centreX())) + " " +
                              std::to_string(int(target.centreY())) + " click 1"),
                      0);
        }
    }
    // Starts the game through its launcher's "Start game" (after the targets) and waits for its window.
    void startGame(std::vector<LauncherRect> targets = {}) {
        targets.push_back(launcher_layout::kStartGame);
        ASSERT_NO_FATAL_FAILURE(startLauncher(targets));
        // Waits for the game's window to be mapped.
        const FoundWindows found = findWindows(display_, "^Glimmerfen$", WindowWait::UntilVisible);
        ASSERT_EQ(found.error, "");
        window_ = found.ids.front();
    }
    // Whether the game has ended, leaving it to be waited for.
    bool gameEnded() const {
        siginfo_t info = {};
        return waitid(P_PID, static_cast<id_t>(game_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
    }
    // Waits until the game's output holds the text or the game has ended; true for the text.
    bool logShows(const std::string& text) {
        return waitUntil([&] { return readAll(logFile()).find(text) != std::string::npos || gameEnded(); }) &&
               readAll(logFile()).find(text) != std::string::npos;
    }
    // Waits for the game to end and gives its exit status, or -1 when it did not exit normally
    // (or did not end at all: the destructor then kills it).
    int gameExit() {
        int status = 0;
        if (!waitUntil([&] { return waitpid(game_, &status, WNOHANG) == game_; })) return -1;
        game_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The stored "LauncherConfig" in hex.
    std::string storedChoices() {
        test::ScopedEnv configHome("XDG_CONFIG_HOME", home_.path());
        SystemDefaultDB settings;
        uint8_t bytes[32] = {};
        const uint32_t count = settings.read("LauncherConfig", bytes, sizeof(bytes));
        std::string text;
        for (uint32_t i = 0; i < count; ++i) {
            static const char kDigits[] = "0123456789abcdef";
            text += kDigits[bytes[i] >> 4];
            text += kDigits[bytes[i] & 15];
        }
        return text;
    }
    bool windowExists(const std::string& name) {
        const FoundWindows found = findWindows(display_, "^" + name + "$", WindowWait::No);
        EXPECT_EQ(found.error, "");
        return !found.ids.empty();
    }

    int xdotool(const std::string& arguments) {
        return std::system(("DISPLAY=" + display_ + " timeout 120 xdotool " + arguments).c_str());
    }
    std::string geometry() {
        xdotool("getwindowgeometry " + window_ + " > " + home_.file("geometry.txt"));
        const std::string text = readAll(home_.file("geometry.txt"));
        const size_t at = text.find("Geometry: ");
        return at == std::string::npos ? "" : text.substr(at + 10, text.find('\n', at) - at - 10);
    }
    // The picture of the window ("root": the whole screen), or false when it is not width x height.
    bool capture(const std::string& window, uint32_t width, uint32_t height) {
        const std::string file = home_.file("window.png");
        std::filesystem::remove(file);
        if (std::system(("DISPLAY=" + display_ + " timeout 120 import -window " + window + " " + file).c_str()) != 0)
            return false;
        uint32_t w = 0;
        uint32_t h = 0;
        if (!loadImageFile(file.c_str(), pixels_, w, h) || w != width || h != height) return false;
        width_ = w;
        height_ = h;
        return true;
    }
    const uint8_t* pixel(uint32_t x, uint32_t y) const { return &pixels_[(size_t(y) * width_ + x) * 4]; }
    // Whether the picture is the start screen filling width x height: the evening sky's blue along
    // the top, the fen's dark water along the bottom and the title's gold. The GLX drawing differs
    // a little from the headless one, so colours are told apart, not matched.
    bool showsStartScreen(const std::string& window, uint32_t width, uint32_t height) {
        if (!capture(window, width, height)) return false;
        for (const uint32_t x : {width / 8, width / 2, width - width / 8}) {
            const uint8_t* sky = pixel(x, 4);
            const uint8_t* water = pixel(x, height - 5);
            if (!(sky[2] > 70 && sky[2] > sky[0] + 15 && sky[2] > sky[1] + 15)) return false;
            if (!(water[0] < 40 && water[1] < 60 && water[2] < 60)) return false;
        }
        return showsTitle();
    }
    // Whether the title's gold shows where the start screen draws it: the title's size is in
    // pixels, its centre at the middle of the screen's width and 0.19 of its height from the top.
    bool showsTitle() const {
        const uint8_t* gold = pixel(uint32_t(int32_t(width_ / 2) + kTitleDx),
                                    uint32_t(int32_t(height_ * 19 / 100) + kTitleDy));
        return gold[0] > 200 && gold[1] > 150 && gold[2] < 140;
    }
    std::string trace() const { return home_.file("trace.txt"); }
    std::string logFile() const { return home_.file("log.txt"); }
    // The lines of the game's output that report an error: its own and the sanitizers'.
    std::vector<std::string> errorLines() const {
        std::vector<std::string> lines;
        std::istringstream in(readAll(logFile()));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("error ", 0) == 0 || line.find("[Error]") != std::string::npos ||
                line.find("ERROR: ") != std::string::npos || line.find("runtime error") != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }
    // The frame of the trace's last line, or -1 before any.
    int64_t lastTracedFrame() {
        std::istringstream in(readAll(trace()));
        std::string line;
        int64_t frame = -1;
        while (std::getline(in, line)) {
            if (!line.empty()) frame = std::atoll(line.c_str());
        }
        return frame;
    }
    // The trace's lines without their frame numbers, keeping those that start with prefix.
    std::vector<std::string> traced(const std::string& prefix) {
        std::vector<std::string> lines;
        std::istringstream in(readAll(trace()));
        std::string line;
        while (std::getline(in, line)) {
            const std::string event = line.substr(line.find(' ') + 1);
            if (event.rfind(prefix, 0) == 0) lines.push_back(event);
        }
        return lines;
    }
    // Waits until the trace records the event.
    bool traceHas(const std::string& event) {
        return waitUntil([&] {
            for (const std::string& line : traced("")) if (line == event) return true;
            return false;
        });
    }

    // A point of the title's gold (the middle of its l) from the title's centre, in pixels.
    static constexpr int32_t kTitleDx = -145;
    static constexpr int32_t kTitleDy = 3;

    TempDir home_;
    std::string resources_ = VELL_GAME_DIR;
    std::unique_ptr<uint8_t[]> pixels_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::string display_;
    std::string window_;
    bool logged_ = false;
    bool sdlSignalHandlers_ = true;  // false: SDL's hint SDL_NO_SIGNAL_HANDLERS keeps them out
    std::vector<std::string> moreEnvironment_;
    pid_t server_ = -1;
    pid_t game_ = -1;
};

TEST_F(GlimmerfenWindowTest, PlaysInAWindowAndInFullScreenAndEndsCleanly) {
    ASSERT_FALSE(display_.empty());
    startGame();
    // The first-run choices start in full screen, where the start screen fills the screen.
    ASSERT_TRUE(waitUntil([&] { return geometry() == "1280x800"; })) << geometry();
    EXPECT_TRUE(waitUntil([&] { return showsStartScreen("root", 1280, 800); }));

    // Without a window manager the keyboard follows the pointer, which stays on the window.
    ASSERT_EQ(xdotool("mousemove 100 100"), 0);
    ASSERT_TRUE(traceHas("mouse -0.844 0.750")) << readAll(trace());

    // Ctrl+F leaves full screen and comes back; the game draws and reads input throughout.
    ASSERT_EQ(xdotool("key ctrl+f"), 0);
    ASSERT_TRUE(waitUntil([&] { return geometry() == "860x640"; })) << geometry();
    EXPECT_TRUE(waitUntil([&] { return showsStartScreen(window_, 860, 640); }));
    ASSERT_EQ(xdotool("key b"), 0);
    EXPECT_TRUE(traceHas("key b up"));
    ASSERT_EQ(xdotool("key ctrl+f"), 0);
    ASSERT_TRUE(waitUntil([&] { return geometry() == "1280x800"; })) << geometry();
    EXPECT_TRUE(waitUntil([&] { return showsStartScreen("root", 1280, 800); }));
    // Without a save "Continue" is not offered, so C leaves the start screen where it is.
    ASSERT_EQ(xdotool("key c"), 0);
    EXPECT_TRUE(traceHas("key c up"));
    for (const std::string& line : traced("key ")) EXPECT_EQ(line.find("key f"), std::string::npos) << line;
    EXPECT_TRUE(waitUntil([&] { return showsStartScreen("root", 1280, 800); }));
    const size_t keysBefore = traced("key ").size();
    const size_t touchesBefore = traced("touch ").size();

    // The window ignores a click that comes with its focus, so the click waits until the game has
    // seen the pointer arrive (its next frame is a paced frame later). The click starts the game.
    ASSERT_EQ(xdotool("mousemove 100 110"), 0);
    ASSERT_TRUE(traceHas("mouse -0.844 0.725")) << readAll(trace());
    ASSERT_EQ(xdotool("click 1"), 0);
    ASSERT_TRUE(traceHas("key mouseleft up")) << readAll(trace());
    ASSERT_EQ(xdotool("key a key shift+1 keydown 1 keydown shift keyup 1 keyup shift"), 0);
    ASSERT_TRUE(traceHas("key 1 up"));
    ASSERT_EQ(xdotool("keydown alt mousemove 200 200 mousedown 1 mousemove 220 200 mouseup 1 keyup alt"), 0);
    ASSERT_TRUE(traceHas("key lalt up"));
    const std::vector<std::string> keys = traced("key ");
    EXPECT_EQ(std::vector<std::string>(keys.begin() + std::ptrdiff_t(std::min(keysBefore, keys.size())), keys.end()),
              (std::vector<std::string>{"key mouseleft down", "key mouseleft up", "key a down", "key a up",
                                        "key lshift down", "key lshift up", "key 1 down", "key lshift down", "key 1 up",
                                        "key lshift up", "key lalt down", "key mouseleft down", "key mouseleft up",
                                        "key lalt up"}))
        << readAll(trace());
    std::vector<std::string> touches;
    const std::vector<std::string> touchLines = traced("touch ");
    for (size_t i = std::min(touchesBefore, touchLines.size()); i < touchLines.size(); ++i) {
        const std::string& line = touchLines[i];
        const std::string kind = line.substr(0, line.find(' ', line.find(' ', 6) + 1));
        if (kind.rfind("touch moved", 0) != 0) touches.push_back(kind);
    }
    EXPECT_EQ(touches, (std::vector<std::string>{"touch began 0", "touch ended 0", "touch began 0", "touch began 1",
                                                 "touch ended 0", "touch ended 1"}))
        << readAll(trace());
    // The second finger starts mirrored through the centre: (200, 200) of 1280x800 -> (1080, 600).
    bool mirrored = false;
    for (const std::string& line : traced("touch began 1 ")) mirrored |= line == "touch began 1 0.688 -0.500";
    EXPECT_TRUE(mirrored) << readAll(trace());
    // The click has left the start screen for the yard.
    EXPECT_TRUE(waitUntil([&] { return capture("root", 1280, 800) && !showsTitle(); }));

    // SIGINT takes the orderly stop; the sanitizers would fail the exit status.
    ASSERT_EQ(kill(game_, SIGINT), 0);
    EXPECT_EQ(gameExit(), 0);
}

TEST_F(GlimmerfenWindowTest, LauncherSaveAndExitStoresTheChoicesWithoutAGame) {
    ASSERT_FALSE(display_.empty());
    ASSERT_NO_FATAL_FAILURE(startLauncher({launcher_layout::kSaveAndExit}));
    EXPECT_EQ(gameExit(), 0);
    EXPECT_EQ(storedChoices(), "01000000000000000000000001000100");
    EXPECT_FALSE(windowExists("Glimmerfen"));
    EXPECT_FALSE(windowExists("Glimmerfen Launcher"));
}

TEST_F(GlimmerfenWindowTest, LauncherWindowedChoiceStartsTheGameInAWindow) {
    ASSERT_FALSE(display_.empty());
    // "Windowed": the display pop-up's first item, just below it.
    const LauncherRect display = launcher_layout::popUpRect(LauncherPopUp::Display);
    const LauncherRect windowed{display.x, display.y + display.height, display.width, 13.0f};
    ASSERT_NO_FATAL_FAILURE(startGame({display, windowed}));
    EXPECT_EQ(storedChoices(), "01000000000000000000000000000100");
    EXPECT_FALSE(windowExists("Glimmerfen Launcher"));
    ASSERT_TRUE(waitUntil([&] { return geometry() == "860x640"; })) << geometry();
    EXPECT_TRUE(waitUntil([&] { return showsStartScreen(window_, 860, 640); }));
    // The keyboard follows the pointer: the game, still drawing, reads the key.
    ASSERT_EQ(xdotool("mousemove --window " + window_ + " 100 100 key a"), 0);
    EXPECT_TRUE(traceHas("key a up")) << readAll(trace());
    ASSERT_EQ(kill(game_, SIGINT), 0);
    EXPECT_EQ(gameExit(), 0);
}

TEST_F(GlimmerfenWindowTest, DemoPlaysInAWindowFromTheLauncherToTheYardAndEndsOnEscape) {
    ASSERT_FALSE(display_.empty());
    logged_ = true;
    const LauncherRect display = launcher_layout::popUpRect(LauncherPopUp::Display);
    const LauncherRect windowed{display.x, display.y + display.height, display.width, 13.0f};
    ASSERT_NO_FATAL_FAILURE(startGame({display, windowed}));
    ASSERT_TRUE(waitUntil([&] { return geometry() == "860x640"; })) << geometry();
    ASSERT_TRUE(waitUntil([&] { return showsStartScreen(window_, 860, 640); }));

    // The keyboard follows the pointer into the window; space leaves the start screen for the yard.
    ASSERT_EQ(xdotool("mousemove --window " + window_ + " 430 320"), 0);
    ASSERT_TRUE(waitUntil([&] { return !traced("mouse ").empty(); })) << readAll(trace());
    ASSERT_EQ(xdotool("key space"), 0);
    ASSERT_TRUE(traceHas("key space up")) << readAll(trace());
    ASSERT_TRUE(waitUntil([&] { return capture(window_, 860, 640) && !showsTitle(); }));

    // The arrow keys held for 300 of the game's frames: north into the crate for 150, then west
    // for 150. The game's frame count comes from its trace, which a pointer nudge adds a line to
    // whenever the count is wanted.
    int nudge = 0;
    auto frameAfterNudge = [&]() -> int64_t {
        const size_t moves = traced("mouse ").size();
        if (xdotool("mousemove --window " + window_ + " " + std::to_string(430 + (++nudge % 2)) + " 320") != 0)
            return -1;
        if (!waitUntil([&] { return traced("mouse ").size() > moves; })) return -1;
        return lastTracedFrame();
    };
    auto holdFor = [&](const std::string& key, int64_t frames) {
        ASSERT_EQ(xdotool("keydown " + key), 0);
        const int64_t from = frameAfterNudge();
        ASSERT_GE(from, 0) << "the game's trace stopped: " << readAll(trace());
        int64_t frame = from;
        while (frame < from + frames) {
            frame = frameAfterNudge();
            ASSERT_GE(frame, 0) << "the game's trace stopped: " << readAll(trace());
        }
        ASSERT_EQ(xdotool("keyup " + key), 0);
    };
    ASSERT_NO_FATAL_FAILURE(holdFor("Up", 150));
    ASSERT_NO_FATAL_FAILURE(holdFor("Left", 150));
    ASSERT_TRUE(traceHas("key arrowleft up")) << readAll(trace());
    EXPECT_TRUE(traceHas("key arrowup down")) << readAll(trace());

    // The yard as the window shows it: a drawn scene, not a cleared or single-coloured window.
    ASSERT_TRUE(capture(window_, 860, 640));
    EXPECT_FALSE(showsTitle());
    std::set<uint32_t> colours;
    for (uint32_t y = 0; y < height_; y += 4) {
        for (uint32_t x = 0; x < width_; x += 4) {
            const uint8_t* p = pixel(x, y);
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    }
    EXPECT_GE(colours.size(), 32u);

    // Escape writes the save and ends the game, which closes its window.
    ASSERT_EQ(xdotool("key Escape"), 0);
    EXPECT_EQ(gameExit(), 0) << readAll(logFile());
    EXPECT_TRUE(waitUntil([&] { return !windowExists("Glimmerfen"); }));
    EXPECT_EQ(errorLines(), std::vector<std::string>{}) << readAll(logFile());
}

TEST_F(GlimmerfenWindowTest, AGameOfOnesOwnPlaysInAWindowWithoutTheLauncherImages) {
    ASSERT_FALSE(display_.empty());
    logged_ = true;
    // The README's first game has neither a splash image nor a cursor image.
    TempDir game;
    std::filesystem::copy(VELL_FIRST_GAME_DIR, game.path(), std::filesystem::copy_options::recursive);
    ASSERT_FALSE(std::filesystem::exists(game.file("SplashImage.png")));
    ASSERT_FALSE(std::filesystem::exists(game.file("Cursor.png")));
    resources_ = game.path();
    ASSERT_NO_FATAL_FAILURE(startGame());
    // The key reaching the game says that its frames run.
    ASSERT_EQ(xdotool("mousemove --window " + window_ + " 100 100 key a"), 0);
    ASSERT_TRUE(traceHas("key a up")) << readAll(trace());
    ASSERT_EQ(kill(game_, SIGINT), 0);
    EXPECT_EQ(gameExit(), 0) << readAll(logFile());
    const std::string log = readAll(logFile());
    EXPECT_EQ(log.find("warning"), std::string::npos) << log;
    EXPECT_EQ(errorLines(), std::vector<std::string>{}) << log;
}

// Without SDL's signal handlers SIGINT, SIGTERM and SIGHUP (the terminal closed) still take the
// orderly stop.
TEST_F(GlimmerfenWindowTest, WithoutSDLsSignalHandlersASignalStillEndsTheGameInOrder) {
    ASSERT_FALSE(display_.empty());
    logged_ = true;
    sdlSignalHandlers_ = false;
    TempDir game;
    std::filesystem::copy(VELL_FIRST_GAME_DIR, game.path(), std::filesystem::copy_options::recursive);
    resources_ = game.path();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        std::filesystem::remove(trace());
        ASSERT_NO_FATAL_FAILURE(startGame());
        // The key reaching the game says that its frames run.
        ASSERT_EQ(xdotool("mousemove --window " + window_ + " 100 100 key a"), 0);
        ASSERT_TRUE(traceHas("key a up")) << readAll(trace());
        ASSERT_EQ(kill(game_, signal), 0);
        EXPECT_EQ(gameExit(), 0) << readAll(logFile());
        EXPECT_NE(readAll(logFile()).find("Stopping before the next frame"), std::string::npos) << readAll(logFile());
        EXPECT_EQ(errorLines(), std::vector<std::string>{}) << readAll(logFile());
    }
}

// A signal while the launcher waits for the player closes it in order, as closing its window does
// (the choices kept, no game started), with SDL's handlers as well: the run says it was stopped
// and ends with status 0.
TEST_F(GlimmerfenWindowTest, AStopSignalAtTheLauncherEndsTheRunInOrder) {
    ASSERT_FALSE(display_.empty());
    logged_ = true;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        ASSERT_NO_FATAL_FAILURE(startLauncher({}));
        ASSERT_EQ(kill(game_, signal), 0);
        EXPECT_EQ(gameExit(), 0) << readAll(logFile());
        const std::string log = readAll(logFile());
        EXPECT_NE(log.find("info [glimmerfen] Stopped by a signal (SIGINT, SIGTERM or SIGHUP) after 0 frames\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(errorLines(), std::vector<std::string>{}) << log;
        EXPECT_EQ(storedChoices(), "01000000000000000000000001000100");
        EXPECT_FALSE(windowExists("Glimmerfen"));
    }
}

// A signal while the game starts in its window, after its script's init wrote a setting (held at
// its flush to disk until the test has seen the signal taken), ends the start in order:
// the setting written whole with no temporary beside it, the game told of its end, status 0.
TEST_F(GlimmerfenWindowTest, AStopSignalWhileTheGameStartsEndsTheStartInOrder) {
    ASSERT_FALSE(display_.empty());
    logged_ = true;
    TempDir game;
    std::filesystem::copy(VELL_FIRST_GAME_DIR, game.path(), std::filesystem::copy_options::recursive);
    writeAll(game.file("LuaBin/Mover.lb"), R"(local Mover = Component.inheritFrom("ScriptComponent")
function Mover:init()
    self:getWorld():writeSettingsString("started", "yes")
end
function Mover:onApplicationEnterBackground()
    self:getWorld():writeSettingsString("ended", "yes")
end
)");
    resources_ = game.path();
    const std::string folder = home_.file("Glimmerfen");
    const std::string settings = folder + "/settings.json";
    const char* const sanitizer = std::getenv("ASAN_OPTIONS");
    const struct {
        const char* name;
        int signal;
        bool sdlHandlers;
    } cases[] = {{"SIGHUP", SIGHUP, true}, {"SIGTERM, no SDL handlers", SIGTERM, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::remove(home_.file("go"));
        sdlSignalHandlers_ = c.sdlHandlers;
        // The launcher's own writes of its choices at "Start game" go through (one flush or two, as
        // the writer takes them); the script's is held.
        moreEnvironment_ = {"LD_PRELOAD=" VELL_HOLD_SYNC_LIBRARY, "VELL_HOLD_SYNC_PREFIX=" + settings,
                            "VELL_HOLD_SYNC_CONTAINING=\"started\"", "VELL_HOLD_SYNC_UNTIL=" + home_.file("go"),
                            std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                                ":verify_asan_link_order=0"};
        ASSERT_NO_FATAL_FAILURE(startLauncher({launcher_layout::kStartGame}));
        ASSERT_TRUE(logShows("held fsync of " + settings)) << readAll(logFile());
        ASSERT_EQ(kill(game_, c.signal), 0);
        EXPECT_TRUE(logShows("Stopping before the next frame")) << readAll(logFile());
        writeAll(home_.file("go"), "");
        EXPECT_EQ(gameExit(), 0) << readAll(logFile());
        const std::string log = readAll(logFile());
        // The held write stops no frame, so the game may have drawn a few before the signal came.
        EXPECT_NE(log.find("info [glimmerfen] Stopped by a signal (SIGINT, SIGTERM or SIGHUP) after "),
                  std::string::npos)
            << log;
        EXPECT_EQ(errorLines(), std::vector<std::string>{}) << log;
        const std::string written = readAll(settings);
        EXPECT_NE(written.find("\"started\""), std::string::npos) << written;
        EXPECT_NE(written.find("\"ended\""), std::string::npos) << written;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
    }
}

// A game that quits itself in its window hears of its end once, its world whole, and what it
// writes then is on disk when the process has ended.
TEST_F(GlimmerfenWindowTest, AGameThatQuitsInItsWindowHearsOfItsEndOnce) {
    ASSERT_FALSE(display_.empty());
    logged_ = true;
    TempDir game;
    std::filesystem::copy(VELL_FIRST_GAME_DIR, game.path(), std::filesystem::copy_options::recursive);
    writeAll(game.file("LuaBin/Mover.lb"), R"(local Mover = Component.inheritFrom("ScriptComponent")
function Mover:init()
    self.frames = 0
end
-- A frame may take several ticks: the count stops at the quit.
function Mover:tick(seconds)
    if self.frames < 3 then self.frames = self.frames + 1 end
    if self.frames == 3 then self:getWorld():requestExit() end
end
function Mover:onApplicationEnterBackground()
    print("the game ends")
    local box = self:getEntity():getChildById("box")
    self:getWorld():writeSettingsString("ended", box ~= nil and tostring(self.frames) or "without its box")
end
)");
    resources_ = game.path();
    ASSERT_NO_FATAL_FAILURE(startLauncher({launcher_layout::kStartGame}));
    EXPECT_EQ(gameExit(), 0) << readAll(logFile());
    const std::string log = readAll(logFile());
    size_t ends = 0;
    for (size_t at = log.find("the game ends\n"); at != std::string::npos; at = log.find("the game ends\n", at + 1))
        ++ends;
    EXPECT_EQ(ends, 1u) << log;
    EXPECT_EQ(errorLines(), std::vector<std::string>{}) << log;
    test::ScopedEnv configHome("XDG_CONFIG_HOME", home_.path());
    SystemDefaultDB settings;
    char ended[32] = {};
    settings.read("ended", ended, sizeof(ended) - 1);
    EXPECT_STREQ(ended, "3") << log;
}

}  // namespace
}  // namespace vell::test
