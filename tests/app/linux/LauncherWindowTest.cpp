// The launcher window on a real X server: each test runs itself again under xvfb-run and drives
// the window with xdotool clicks, as a player would.

#include "TestSupport.h"
#include "WaitFor.h"
#include "WindowSearch.h"

#include "app/linux/LauncherLayout.h"
#include "app/linux/LauncherWindow.h"
#include "core/SystemDefaultDB.h"

#include <SDL.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace vell;

namespace {

// Set in the copy of the test program that runs under xvfb-run.
constexpr const char* kUnderXvfb = "VELL_LAUNCHER_UNDER_XVFB";
// Bound of the run under xvfb-run: generous, so that only a fault reaches it.
constexpr const char* kRunWaitSeconds = "600";

// Runs the current test again in a copy of this program under a fresh X server (1280 x 800).
// True when the test ran there; false when this already is that copy.
bool runUnderXvfb() {
    if (std::getenv(kUnderXvfb) != nullptr) return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    EXPECT_GT(length, 0);
    if (length <= 0) return true;
    self[length] = 0;
    test::ScopedEnv underXvfb(kUnderXvfb, "1");
    test::ScopedEnv software("LIBGL_ALWAYS_SOFTWARE", "1");
    // No session bus: looking for one, libdbus would start dbus-launch through a pipe that the
    // clicker's processes, started at the same moment, could inherit and hold open.
    test::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    // SDL turns SIGTERM into a quit event, so a launcher that hangs needs the kill that follows.
    test::ProcessResult run = test::runProcess(
        {"timeout", "-k", "30", kRunWaitSeconds, "xvfb-run", "-a", "-s", "-screen 0 1280x800x24", self, filter});
    EXPECT_EQ(run.status, 0) << run.output;
    return true;
}

// Clicks points of the launcher window from another thread, once the window shows, as the
// player would; the launcher runs on the test's main thread meanwhile. Should the window not
// show, it asks the launcher to quit so that the test ends with a message.
class Clicker {
public:
    explicit Clicker(std::vector<LauncherRect> targets)
        : targets_(std::move(targets)), thread_([this] { run(); }) {}
    ~Clicker() {
        if (thread_.joinable()) thread_.join();
    }
    // What went wrong, or "" once every click was made.
    std::string finish() {
        thread_.join();
        return error_;
    }

private:
    void run() {
        const test::FoundWindows found = test::findWindows("", "^Glimmerfen Launcher$", test::WindowWait::UntilVisible);
        if (!found.error.empty()) return fail("the launcher window did not show: " + found.error);
        const std::string& window = found.ids.front();
        for (const LauncherRect& target : targets_) {
            const test::ProcessResult clicked =
                test::runProcess({"xdotool", "mousemove", "--window", window, std::to_string(int(target.centreX())),
                                  std::to_string(int(target.centreY())), "click", "1"});
            if (clicked.status != 0) return fail("xdotool could not click: " + clicked.output);
        }
    }
    void fail(const std::string& error) {
        error_ = error;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }

    std::vector<LauncherRect> targets_;
    std::string error_;
    std::thread thread_;
};

// Where the first item of an open pop-up sits: Dear ImGui opens the list just below the pop-up,
// without padding (the launcher's windows have none), one 13-point line an item.
LauncherRect firstItem(const LauncherRect& popUp) {
    return LauncherRect{popUp.x, popUp.y + popUp.height, popUp.width, 13.0f};
}

class LauncherWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setup_.title = "Glimmerfen";
        setup_.webSiteTitle = "Visit the web site";
        setup_.webSiteUrl = "https://example.org/";
        setup_.resourcesPath = resources_.path();
        test::ProcessResult made = test::runProcess({"convert", "-size", "180x120", "gradient:steelblue-gold",
                                         resources_.file("SplashImage.png")});
        ASSERT_EQ(made.status, 0) << made.output;
    }

    // Starts SDL's video for the rest of the process, as the game does for its own window: the
    // launcher's window then closes without unloading the GL driver, and leak reports can name it.
    static void holdVideo() {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }

    // The stored "LauncherConfig" in hex, as the next run of the game reads it.
    static std::string storedChoices() {
        SystemDefaultDB next;
        uint8_t bytes[32] = {};
        uint32_t count = next.read("LauncherConfig", bytes, sizeof(bytes));
        std::string text;
        for (uint32_t i = 0; i < count; ++i) {
            static const char kDigits[] = "0123456789abcdef";
            text += kDigits[bytes[i] >> 4];
            text += kDigits[bytes[i] & 15];
        }
        return text;
    }

    static bool launcherWindowExists() {
        const test::FoundWindows found = test::findWindows("", "^Glimmerfen Launcher$", test::WindowWait::No);
        EXPECT_EQ(found.error, "");
        return !found.ids.empty();
    }

    test::TempDir config_;
    test::ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path()};
    test::TempDir resources_;
    LauncherSetup setup_;
};

}  // namespace

TEST_F(LauncherWindowTest, SaveAndExitStoresTheChoicesAndQuits) {
    if (runUnderXvfb()) return;
    ASSERT_NO_FATAL_FAILURE(holdVideo());
    SystemDefaultDB settings;
    Clicker clicker({launcher_layout::kSaveAndExit});
    LauncherResult result = runLauncher(settings, setup_);
    ASSERT_EQ(clicker.finish(), "");
    EXPECT_EQ(result.outcome, LauncherOutcome::Quit);
    // Once the store's writer has written them.
    EXPECT_TRUE(test::waitUntil([&] { return !settings.isWritePending(); }));
    EXPECT_EQ(storedChoices(), "01000000000000000000000001000100");
    EXPECT_FALSE(launcherWindowExists());
}

TEST_F(LauncherWindowTest, WindowedThenStartGameSavesAndStarts) {
    if (runUnderXvfb()) return;
    ASSERT_NO_FATAL_FAILURE(holdVideo());
    SystemDefaultDB settings;
    LauncherRect display = launcher_layout::popUpRect(LauncherPopUp::Display);
    Clicker clicker({display, firstItem(display), launcher_layout::kStartGame});
    LauncherResult result = runLauncher(settings, setup_);
    ASSERT_EQ(clicker.finish(), "");
    EXPECT_EQ(result.outcome, LauncherOutcome::StartGame);
    EXPECT_FALSE(result.choices.config.startInFullScreen_);
    EXPECT_EQ(result.choices.config.postProcessingSelectionIndex_, 1u);
    // Once the store's writer has written them.
    EXPECT_TRUE(test::waitUntil([&] { return !settings.isWritePending(); }));
    EXPECT_EQ(storedChoices(), "01000000000000000000000000000100");
    EXPECT_FALSE(launcherWindowExists());
}
