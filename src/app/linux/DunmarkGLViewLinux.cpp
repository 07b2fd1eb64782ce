/*
 * Opens one SDL window with an OpenGL context and keeps both until the view is destroyed. create()
 * is the only way in: it makes the window and context, installs the view's own GL function table
 * for the renderer, works out the refresh period and loads the cursor. The pixel size stays 0
 * until updateViewBoundsToContext() runs, and a full screen switch does not refresh it, so that
 * call belongs after creation and after a size change. setSwapInterval() decides whether swap()
 * has to sleep, and swap() measures that sleep from the end of the previous one.
 */
#include "app/linux/DunmarkGLViewLinux.h"

#include "app/DunmarkRecords.h"
#include "app/linux/DunmarkLinuxAppData.h"
#include "app/linux/FrameClock.h"
#include "app/linux/ShellLimits.h"
#include "core/ImageFiles.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "render/gl/GLHeaders.h"

#include <SDL2/SDL.h>

#include <ctime>
#include <string>

namespace vell {

namespace {

const char* const kModule = "dunmark";

// Gives SDL's lookup the plain function pointer shape that loadGLFunctions takes.
void* loadProc(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

// SDL reads these attributes when a window and its context are created, so they must be set before
// each attempt. The reset puts the attributes not named here back to SDL's defaults, and without
// multisampling the sample count is 0, whatever the record holds.
void setAttributes(bool multisampling, int32_t samples) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisampling ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisampling ? samples : 0);
}

}  // namespace

std::unique_ptr<DunmarkGLViewLinux> DunmarkGLViewLinux::create(const DunmarkLinuxAppData& record,
                                                               const DunmarkLauncherChoices& choices,
                                                               const char* resourcesPath) {
    std::unique_ptr<DunmarkGLViewLinux> view(new DunmarkGLViewLinux());
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
    // With this flag the drawable may have more pixels than the window has points, which is why
    // the two sizes are kept apart and backingScaleFactor() relates them.
    if (!choices.disableRetina) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    const int width = static_cast<int>(record.minimumWidth);
    const int height = static_cast<int>(record.minimumHeight);
    bool multisampling = record.multisampling;
    // At most two rounds: a failed multisampled attempt clears the flag and tries once more, a
    // failed plain one gives up. The window is destroyed between rounds because its pixel format
    // was chosen at creation, so a window made for multisampling cannot serve the plain attempt.
    for (;;) {
        setAttributes(multisampling, record.samples);
        view->window_ = SDL_CreateWindow(record.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
        if (view->window_ != nullptr) view->context_ = SDL_GL_CreateContext(view->window_);
        if (view->context_ != nullptr) break;
        if (view->window_ != nullptr) SDL_DestroyWindow(view->window_);
        view->window_ = nullptr;
        if (!multisampling) {
            log(kModule, LogError, "No OpenGL window: %s", SDL_GetError());
            return nullptr;
        }
        log(kModule, LogWarning, "No multisampled OpenGL window (%s): going without", SDL_GetError());
        multisampling = false;
    }
    // The record's minimum is also the opening size, so a user can only enlarge the window from
    // here.
    SDL_SetWindowMinimumSize(view->window_, width, height);
    if (choices.startInFullScreen) view->setFullScreen(true);
    SDL_GL_MakeCurrent(view->window_, view->context_);
    // From here a plain return is enough to clean up: dropping the view runs its destructor, which
    // deletes the context and the window.
    if (!loadGLFunctions(view->functions_, &loadProc)) {
        log(kModule, LogError, "The OpenGL context lacks functions the renderer needs");
        return nullptr;
    }
    // The renderer gets a pointer into this view, not a copy, so the table must be uninstalled
    // before the view goes; the destructor does that.
    setGLFunctions(&view->functions_);
    // The flag now tells what was obtained, not what the record asked for: it is false after a
    // fallback.
    if (multisampling) {
        view->functions_.glEnable(GL_MULTISAMPLE);
        // GL_MULTISAMPLE_FILTER_HINT_NV; the renderer's table has no glHint, so ask the driver.
        using HintFunction = void (*)(GLenum, GLenum);
        if (auto hint = reinterpret_cast<HintFunction>(SDL_GL_GetProcAddress("glHint"))) hint(0x8534, GL_NICEST);
    }
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(view->window_);
    int rate = kDefaultRefreshRate;
    // SDL reports a rate of 0 when it does not know it. The test for a positive rate keeps the
    // default then, and keeps the division below from dividing by zero. At 60 Hz the period is
    // 1000000000 / 60 = 16666666 ns.
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) rate = mode.refresh_rate;
    view->periodNs_ = 1000000000ull / static_cast<uint64_t>(rate);
    view->loadCursor(record, resourcesPath);
    return view;
}

// Also runs for a view that create() gave up halfway, hence the null checks. The table is taken
// out only if it is still this view's, so that one installed since by another context stays. The
// context goes before the window it was made for.
DunmarkGLViewLinux::~DunmarkGLViewLinux() {
    if (cursor_ != nullptr) SDL_FreeCursor(cursor_);
    if (currentGLFunctions() == &functions_) setGLFunctions(nullptr);
    if (context_ != nullptr) SDL_GL_DeleteContext(context_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
}

void DunmarkGLViewLinux::loadCursor(const DunmarkLinuxAppData& record, const char* resourcesPath) {
    if (record.cursorImageName[0] == '\0') return;
    // The parts are joined without a separator, so resourcesPath must end in one.
    const std::string path = std::string(resourcesPath) + record.cursorImageName + ".png";
    // The image is optional: a game without one keeps the system's cursor.
    if (!pathExists(path.c_str())) return;
    std::unique_ptr<uint8_t[]> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!loadImageFile(path.c_str(), pixels, width, height)) {
        log(kModule, LogWarning, "Cannot read the cursor image %s", path.c_str());
        return;
    }
    // The surface borrows the pixels instead of copying them, so the array must outlive it; both
    // last until the end of this method. A row is width * 4 bytes, 128 for an image 32 pixels
    // wide.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.get(), static_cast<int>(width),
                                                              static_cast<int>(height), 32,
                                                              static_cast<int>(width * 4), SDL_PIXELFORMAT_ABGR8888);
    if (surface == nullptr) return;
    cursor_ = SDL_CreateColorCursor(surface, record.cursorHotSpotX, record.cursorHotSpotY);
    SDL_FreeSurface(surface);
    // The cursor is kept in cursor_ after this because SDL goes on using it while it is shown;
    // only the destructor frees it.
    if (cursor_ != nullptr) SDL_SetCursor(cursor_);
}

// Needs the shell record to exist, since setDisplaySize() writes to it unchecked, and the context
// to be current for the viewport call.
void DunmarkGLViewLinux::updateViewBoundsToContext() {
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    pixelWidth_ = static_cast<uint32_t>(width > 0 ? width : 0);
    pixelHeight_ = static_cast<uint32_t>(height > 0 ? height : 0);
    DunmarkLinuxAppData::setDisplaySize(pixelWidth_, pixelHeight_);
    functions_.glViewport(0, 0, width, height);
}

void DunmarkGLViewLinux::setSwapInterval(int32_t interval) {
    // A refused interval (Xvfb) or none: the swap returns at once, so frames are paced by sleeping.
    paced_ = SDL_GL_SetSwapInterval(interval) != 0 || interval == 0;
}

void DunmarkGLViewLinux::setFullScreen(bool fullScreen) {
    if (fullScreen == fullScreen_) return;
    // A borderless window over the whole display: it needs no window manager's co-operation
    // (a bare X server ignores full-screen requests) and keeps the one GL context.
    if (fullScreen) {
        // The windowed place and size are read before anything is changed, as the way back has no
        // other source for them. If the display cannot be queried, the window is still untouched
        // and fullScreen_ stays false, so a later call may try again.
        SDL_GetWindowPosition(window_, &windowedX_, &windowedY_);
        SDL_GetWindowSize(window_, &windowedWidth_, &windowedHeight_);
        SDL_Rect bounds{};
        const int display = SDL_GetWindowDisplayIndex(window_);
        if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) {
            log(kModule, LogError, "Full screen switch refused: %s", SDL_GetError());
            return;
        }
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, bounds.x, bounds.y);
        SDL_SetWindowSize(window_, bounds.w, bounds.h);
        SDL_RaiseWindow(window_);
    } else {
        SDL_SetWindowBordered(window_, SDL_TRUE);
        SDL_SetWindowSize(window_, windowedWidth_, windowedHeight_);
        SDL_SetWindowPosition(window_, windowedX_, windowedY_);
    }
    fullScreen_ = fullScreen;
}

// With a period of 16666666 ns and 5000000 ns gone since the last frame, it sleeps for 11666666
// ns. A frame that took longer than the period is not delayed, and the first one never is, since
// lastSwapNs_ is still 0. A signal may cut the sleep short; the rest is not made up.
void DunmarkGLViewLinux::swap() {
    SDL_GL_SwapWindow(window_);
    const uint64_t now = monotonicNanoseconds();
    if (paced_ && lastSwapNs_ != 0 && now - lastSwapNs_ < periodNs_) {
        const uint64_t rest = periodNs_ - (now - lastSwapNs_);
        // nanosleep refuses a nanosecond part of a full second or more, hence the split.
        timespec pause{static_cast<time_t>(rest / 1000000000ull), static_cast<long>(rest % 1000000000ull)};
        nanosleep(&pause, nullptr);
    }
    // The clock is read again so that the sleep itself does not count towards the next frame's
    // time.
    lastSwapNs_ = monotonicNanoseconds();
}

Vector2 DunmarkGLViewLinux::pointSize() const {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    return Vector2{static_cast<float>(width), static_cast<float>(height)};
}

float DunmarkGLViewLinux::backingScaleFactor() const {
    const Vector2 points = pointSize();
    // A window without width gives 1 instead of a division by zero.
    return points.x > 0.0f ? static_cast<float>(pixelWidth_) / points.x : 1.0f;
}

}  // namespace vell
