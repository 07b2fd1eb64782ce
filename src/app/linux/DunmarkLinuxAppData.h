#pragma once
// The shell's state that the game application can see, one record per process, with the plain
// functions the window, the event loop and the process start call over it. Shared without locks:
// on Linux the events, the frame and the swap all run on the main thread.

#include "app/AppLimits.h"
#include "app/DunmarkRecords.h"

#include <cstdint>
#include <string>

namespace vell {

class DunmarkApplication;
class DunmarkContextImpl;
class DunmarkKeyboardInterface;
class DunmarkMouseInterface;
class DunmarkTouchInterface;

struct DunmarkLinuxAppData {
    DunmarkContextImpl* context = nullptr;       // owned
    DunmarkApplication* application = nullptr;   // owned
    bool quitRequested = false;
    bool paused = false;
    DunmarkTouchInterface* touchListener = nullptr;
    DunmarkKeyboardInterface* keyboardListener = nullptr;
    DunmarkMouseInterface* mouseListener = nullptr;
    DunmarkDeviceInfo deviceInfo;
    uint64_t elapsedMs = 0;
    bool startFailed = false;
    bool gameStarted = false;  // startGame has run
    bool gameEnded = false;    // endGame has told the game
    bool startWithoutLauncher = false;
    bool multisampling = false;
    int32_t samples = 2;
    int32_t swapInterval = 1;
    char title[kShellTextSize] = {};
    char webSiteMenuTitle[kShellTextSize] = {};
    char webSiteURL[kShellTextSize] = {};
    uint32_t minimumWidth = 640;
    uint32_t minimumHeight = 480;
    char cursorImageName[kShellTextSize] = {};
    int32_t cursorHotSpotX = 0;
    int32_t cursorHotSpotY = 0;
    bool touchEmulation = true;
    const DunmarkLauncherChoices* launcherChoices = nullptr;  // the shell's, set when the game starts

    // Makes the record (the values above) the instance; an earlier one is destroyed first.
    static DunmarkLinuxAppData* create();
    // Deletes the application, then the context, then the record; nothing without an instance.
    static void destroy();
    static DunmarkLinuxAppData* instance();

    // The resources folder for a data folder path: empty for an empty path or one longer than
    // kMaxResourcesPathLength, else the path ending in "/".
    static std::string resourcesPathFor(const char* dataPath);
    // Creates the context and the game application over the data folder (its construction calls
    // back into the context). The application comes from make, so that tests can put another there.
    using ApplicationMaker = DunmarkApplication* (*)(DunmarkLinuxAppData* record, const char* resourcesPath);
    static void startUp(DunmarkLinuxAppData* record, const char* dataPath, ApplicationMaker make);
    // DunmarkApplication::start; an exception escaping it sets startFailed.
    static void startGame();
    // The orderly end of a started game (a stop signal, the window closed, the game's own quit, a
    // headless run's last frame): the application hears that the game may end now (state 0, the
    // scripts' "onApplicationEnterBackground"), once, while its world is whole and before anything
    // is torn down, so that what it saves then is written by the engine's end. Nothing for a game
    // that never started or failed to.
    static void endGame();
    static void setupRendering();
    // Adds the milliseconds, ticks, and sets quitRequested when the tick says to stop.
    static void update(uint64_t milliseconds);
    static void setDisplaySize(uint32_t pixelWidth, uint32_t pixelHeight);
    static void keyDown(uint32_t key);
    static void keyUp(uint32_t key);
    static void mouseMoved(const float* position);
    static void mouseWheel(const float* delta);
    static void touchBegan(const DunmarkTouchEvent& touch);
    static void touchMoved(const DunmarkTouchEvent& touch);
    static void touchEnded(const DunmarkTouchEvent& touch);
    static void touchCancelled(const DunmarkTouchEvent& touch);
    // 1 clears paused, 0 sets it; then the application hears of it.
    static void applicationStateChanged(int32_t state);
};

}  // namespace vell
