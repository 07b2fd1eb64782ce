#pragma once
// The records the game application and the platform shell pass each other.

#include <cstdint>

namespace vell {

// How the game wants to be presented, handed to DunmarkContext::configure. Null texts keep the
// shell's current values.
struct DunmarkAppConfig {
    bool startWithoutLauncher = false;
    bool multisampling = false;
    int32_t swapInterval = 1;
    const char* title = nullptr;
    const char* webSiteMenuTitle = nullptr;  // null keeps both web-site fields
    const char* webSiteURL = nullptr;
    uint32_t minimumWidth = 0;
    uint32_t minimumHeight = 0;
    const char* cursorImageName = nullptr;  // null keeps the cursor name and hot spot
    int32_t cursorHotSpotX = 0;
    int32_t cursorHotSpotY = 0;
    bool joystickEnabled = false;
};

// The view as the shell last saw it. Sizes are written by the shell when the view changes.
struct DunmarkDeviceInfo {
    uint32_t pixelWidth = 0;  // the GL view in pixels
    uint32_t pixelHeight = 0;
    int32_t displayCode = 4;    // written only by DunmarkContext::setDisplayCode
    float pixelDensity = 1.0f;  // pixels per window point
    uint32_t machineType = 0;   // index of the machine's name among the engine's machine names
};

// One finger. Times in whole milliseconds of the host's monotonic clock; positions in window
// points with the origin at the bottom left (normalised once queued by the game).
struct DunmarkTouchEvent {
    uint32_t id = 0;  // 0 the first finger, 1 the second
    uint64_t time = 0;
    float x = 0.0f;
    float y = 0.0f;
};

// The launcher's choices as the game and the shell read them.
struct DunmarkLauncherChoices {
    uint32_t postProcessing = 0;  // 0 none, 1 bloom
    uint32_t textureQuality = 0;  // 0 high, 1 low
    uint32_t antialiasing = 0;    // 0 none; 1, 2, 3 for 2, 4, 8 samples
    bool startInFullScreen = false;
    bool disableVerticalSync = false;
    bool disableRetina = false;
    // Watch the game's files, as glimmerfen --watch does (the launcher's last line).
    bool watchGameFiles = false;
};

}  // namespace vell
