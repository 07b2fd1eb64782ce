#pragma once
// One game controller's state as the platform layer reports it.

#include "scene/SceneLimits.h"

#include <cstdint>

namespace vell {

struct JoystickState {
    bool connected;
    uint32_t buttonCount;                  // at most kJoystickMaxButtons; hats count as four buttons
    uint8_t buttons[kJoystickMaxButtons];  // 1 pressed, 0 released
    uint32_t axisCount;                    // at most kJoystickMaxAxes
    float axes[kJoystickMaxAxes];          // -1..1
};
static_assert(sizeof(JoystickState) == 204, "the platform layer fills this record as laid out");

// Refreshes one joystick's state; installed by the game application.
using JoystickCallback = void (*)(void* user, uint32_t index, JoystickState* state);

}  // namespace vell
