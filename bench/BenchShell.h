#pragma once
// The shell the player benchmarks hand the game: a fixed device record and launcher choices, no
// input listeners, no joysticks and a clock that stays at zero.

#include "app/DunmarkContext.h"
#include "app/DunmarkRecords.h"
#include "scene/JoystickState.h"

#include <cstdint>

namespace vell {

class BenchShell : public DunmarkContext {
public:
    void configure(const DunmarkAppConfig&) override {}
    void setTouchEmulation(bool) override {}
    void setKeyboardListener(DunmarkKeyboardInterface*) override {}
    void setMouseListener(DunmarkMouseInterface*) override {}
    void setTouchListener(DunmarkTouchInterface*) override {}
    void getJoystickState(uint32_t, JoystickState* state) override { state->connected = false; }
    const DunmarkDeviceInfo* getDeviceInfo() override { return &info; }
    const DunmarkLauncherChoices* getLauncherConfig() override { return &choices; }
    void setDisplayCode(int32_t) override {}
    uint64_t getElapsedMs() override { return 0; }
    DunmarkDeviceInfo info;
    DunmarkLauncherChoices choices;
};

}  // namespace vell
