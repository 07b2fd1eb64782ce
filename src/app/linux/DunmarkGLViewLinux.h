#pragma once
// The game's window and its OpenGL context: one SDL2 window with a compatibility-profile context
// for the window's whole life, switched between windowed and full screen (borderless, covering
// the display). It keeps the
// shell's pixel size current, shows the game's cursor and paces frames whose swap does not wait
// for the display.

#include "core/math/Vector2.h"
#include "render/gl/GLFunctions.h"

#include <cstdint>
#include <memory>

struct SDL_Window;
struct SDL_Cursor;

namespace vell {

struct DunmarkLinuxAppData;
struct DunmarkLauncherChoices;

class DunmarkGLViewLinux {
public:
    // The window with the record's title and minimum size, multisampled when the record asks
    // for it (a refused multisampled window is reported and made without). Null, reported, when
    // no window or context can be had. The context is current and its GL table installed.
    static std::unique_ptr<DunmarkGLViewLinux> create(const DunmarkLinuxAppData& record,
                                                      const DunmarkLauncherChoices& choices,
                                                      const char* resourcesPath);
    ~DunmarkGLViewLinux();
    DunmarkGLViewLinux(const DunmarkGLViewLinux&) = delete;
    DunmarkGLViewLinux& operator=(const DunmarkGLViewLinux&) = delete;

    // Stores the drawable's pixel size in the shell record and sets the GL viewport to it.
    void updateViewBoundsToContext();
    // Swap interval 0 when vertical sync is off, else the record's; a refused interval paces by sleeping.
    void setSwapInterval(int32_t interval);
    void setFullScreen(bool fullScreen);
    bool isFullScreen() const { return fullScreen_; }
    // Shows the frame; sleeps to the refresh period when the swap does not wait for the display.
    void swap();
    // The window in points and the drawable in pixels.
    Vector2 pointSize() const;
    uint32_t pixelWidth() const { return pixelWidth_; }
    uint32_t pixelHeight() const { return pixelHeight_; }
    // Drawable pixels per window point.
    float backingScaleFactor() const;

private:
    DunmarkGLViewLinux() = default;
    void loadCursor(const DunmarkLinuxAppData& record, const char* resourcesPath);

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    SDL_Cursor* cursor_ = nullptr;
    GLFunctions functions_;
    bool fullScreen_ = false;
    bool paced_ = false;  // the swap does not block: sleep to the refresh period
    uint64_t periodNs_ = 0;
    uint64_t lastSwapNs_ = 0;
    uint32_t pixelWidth_ = 0;
    uint32_t pixelHeight_ = 0;
    int windowedX_ = 0;  // the window's place while full screen
    int windowedY_ = 0;
    int windowedWidth_ = 0;
    int windowedHeight_ = 0;
};

}  // namespace vell
