#pragma once
// Fixed capacities of the world's schedulers and input state.

#include <cstdint>

namespace vell {

// Tick scheduling: priorities run from lowest to highest; each priority level has its own entry
// pool, and the entry blocks of all lists of all levels come from one shared pool.
inline constexpr int32_t kMinTickPriority = -8;
inline constexpr int32_t kMaxTickPriority = 8;
inline constexpr uint32_t kTickLevelCount = kMaxTickPriority - kMinTickPriority + 1;
inline constexpr uint32_t kTickEntriesPerLevel = 4096;
inline constexpr uint32_t kTickBlockCount = 64;
inline constexpr uint32_t kTickEntriesPerBlock = 128;

// Input state.
inline constexpr uint32_t kMaxTouches = 32;
inline constexpr uint32_t kMaxClicks = 32;
inline constexpr uint32_t kKeyStateCount = 256;
inline constexpr uint32_t kMaxChangedKeys = 1024;
inline constexpr uint32_t kJoystickCount = 4;
inline constexpr uint32_t kJoystickMaxButtons = 64;
inline constexpr uint32_t kJoystickMaxAxes = 32;

// Layers and viewports. Id lists (rendering order, render-target lists) end at kEndOfIdList or
// at their table's end.
inline constexpr uint32_t kMaxLayers = 32;
inline constexpr uint32_t kMaxLayerNameLength = 15;
inline constexpr uint32_t kMaxLayerRenderCallbacks = 16;
inline constexpr uint32_t kMaxViewports = 32;
inline constexpr uint32_t kMaxViewportLayers = 32;
inline constexpr uint32_t kMaxViewportRenderTargets = 32;
inline constexpr uint8_t kEndOfIdList = 255;

}  // namespace vell
