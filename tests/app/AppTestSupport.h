#pragma once
// What the game application tests share: a shell context that records what the player tells it,
// and a copy of the built game's data folder whose files a test may replace.

#include "GLTestContext.h"
#include "TestSupport.h"

#include "app/DunmarkContext.h"
#include "app/DunmarkRecords.h"
#include "app/VellPlayer.h"
#include "scene/JoystickState.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vell::test {

class FakeShell : public DunmarkContext {
public:
    void configure(const DunmarkAppConfig& c) override {
        config = c;
        configured = true;
    }
    void setTouchEmulation(bool enabled) override { touchEmulation = enabled; }
    void setKeyboardListener(DunmarkKeyboardInterface* listener) override { keyboard = listener; }
    void setMouseListener(DunmarkMouseInterface* listener) override { mouse = listener; }
    void setTouchListener(DunmarkTouchInterface* listener) override { touch = listener; }
    void getJoystickState(uint32_t, JoystickState* state) override {
        state->connected = false;
        state->buttonCount = 0;
        state->axisCount = 0;
    }
    const DunmarkDeviceInfo* getDeviceInfo() override { return &info; }
    const DunmarkLauncherChoices* getLauncherConfig() override { return &choices; }
    void setDisplayCode(int32_t code) override { info.displayCode = code; }
    uint64_t getElapsedMs() override { return 0; }

    DunmarkAppConfig config;
    bool configured = false;
    bool touchEmulation = true;
    DunmarkKeyboardInterface* keyboard = nullptr;
    DunmarkMouseInterface* mouse = nullptr;
    DunmarkTouchInterface* touch = nullptr;
    DunmarkDeviceInfo info;
    DunmarkLauncherChoices choices;
};

// A copy of the built game folder (configs, templates, shaders, compiled scripts).
class GameFolder {
public:
    GameFolder() {
        std::filesystem::copy(VELL_GAME_DIR, dir.path(), std::filesystem::copy_options::recursive);
    }
    void write(const std::string& name, const std::string& text) { writeAll(dir.file(name), text); }
    void remove(const std::string& name) { std::filesystem::remove(dir.file(name)); }
    std::string path() const { return dir.path() + "/"; }

    TempDir dir;
};

// Documents and settings of the run kept in temporary folders; sound through OpenAL Soft's null
// output, so the players have a device on machines without sound hardware too (the library reads
// the drivers once, when the first device opens).
class PlayerFixture : public ::testing::Test {
protected:
    PlayerFixture()
        : documents_("VELL_DOCUMENTS_DIR", home_.path()), config_("XDG_CONFIG_HOME", home_.path()),
          soundDrivers_("ALSOFT_DRIVERS", "null") {
        useGLTestContext();
        shell.info.pixelWidth = 860;
        shell.info.pixelHeight = 640;
    }

    // The player over the game folder; null when its construction took the fatal path.
    std::unique_ptr<VellPlayer> create() {
        return std::unique_ptr<VellPlayer>(VellPlayer::create(&shell, game.path().c_str()));
    }

    TempDir home_;
    ScopedEnv documents_;
    ScopedEnv config_;
    ScopedEnv soundDrivers_;

public:
    FakeShell shell;
    GameFolder game;
};

}  // namespace vell::test
