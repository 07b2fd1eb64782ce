#pragma once
// Fixed bounds of the Linux shell.

#include <cstdint>

namespace vell {

// Scripted input (--input): longest line, most events, largest coordinate or wheel delta.
inline constexpr uint32_t kMaxInputScriptLine = 256;
inline constexpr uint32_t kMaxScriptedEvents = 65536;
inline constexpr float kMaxScriptedCoordinate = 100000.0f;
// Largest headless picture side.
inline constexpr uint32_t kMaxHeadlessSize = 8192;
// How long a headless frame waits for earlier background work before it is reported as stuck.
inline constexpr uint32_t kBackgroundWaitSeconds = 120;
// How long a headless frame waits for a file write or save before it stops waiting for writes for
// the rest of the run (a stalled disk: no frame waits for it again).
inline constexpr uint32_t kWriteWaitSeconds = 10;
// The time every headless frame gets unless --frame-ms says otherwise: a run's picture then does
// not depend on how fast the machine draws.
inline constexpr uint32_t kHeadlessFrameMs = 16;
// How often the launcher, waiting for its events, checks for a stop signal, in milliseconds.
inline constexpr int32_t kLauncherStopCheckMs = 50;
// The refresh rate assumed when the display reports none.
inline constexpr int32_t kDefaultRefreshRate = 60;
// Joystick slots; a device past the last is ignored (scripts reach the first four).
inline constexpr uint32_t kJoystickSlotCount = 8;
// A joystick's product name, the NUL included.
inline constexpr uint32_t kJoystickNameSize = 256;

}  // namespace vell
