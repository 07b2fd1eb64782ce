/*
 * Sets up an OpenGL context on a pbuffer through EGL, without a window or display server, and
 * keeps a frame loop from running ahead of the driver. create() works step by step through
 * display, configuration, surface and context, each needing the one before, and installs the GL
 * function table last. swapBuffers() then puts a fence behind each frame and waits for the
 * previous frame's fence, or finishes the frame on the spot where fences are missing. The
 * destructor undoes it all in reverse.
 */
#include "app/linux/EGLHeadlessContext.h"

#include "core/Log.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace vell {

namespace {

const char* const kModule = "EGLHeadlessContext";

void* procAddress(const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

// The lambdas capture nothing, so they convert to the plain function pointers that FrameFences
// holds. The flush bit matters: without it a fence still sitting in the unsent command queue might
// never signal, and the wait has no time limit.
const EGLHeadlessContext::FrameFences kEGLFrameFences = {
    [](void* display) -> void* { return eglCreateSync(display, EGL_SYNC_FENCE, nullptr); },
    [](void* display, void* fence) {
        eglClientWaitSync(display, fence, EGL_SYNC_FLUSH_COMMANDS_BIT, EGL_FOREVER);
    },
    [](void* display, void* fence) { eglDestroySync(display, fence); },
};

}  // namespace

std::unique_ptr<EGLHeadlessContext> EGLHeadlessContext::create(int32_t width, int32_t height) {
    // This is an extension function, so it is looked up at run time rather than linked.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        log(kModule, LogError, "eglGetPlatformDisplayEXT is not available");
        return nullptr;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        log(kModule, LogError, "No surfaceless EGL display (error 0x%x)", eglGetError());
        return nullptr;
    }
    // The object is made only once the display is initialised, since its destructor terminates the
    // display. Every later failure can then simply return, and what was created so far is
    // released.
    std::unique_ptr<EGLHeadlessContext> context(new EGLHeadlessContext());
    context->display_ = display;
    // Version 1.4 gives false; 1.5 and 2.0 give true.
    context->hasFences_ = major > 1 || (major == 1 && minor >= 5);
    context->frameFences_ = kEGLFrameFences;
    context->width_ = width;
    context->height_ = height;

    // The sizes are lower limits, not exact demands. EGL sorts the matches, and the first one is
    // taken.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                       EGL_DEPTH_SIZE, 24, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) {
        log(kModule, LogError, "No RGBA8 + depth-24 pbuffer configuration for OpenGL");
        return nullptr;
    }
    context->config_ = config;
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    context->surface_ = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (context->surface_ == EGL_NO_SURFACE) {
        log(kModule, LogError, "Cannot create a %dx%d pbuffer (error 0x%x)", width, height, eglGetError());
        return nullptr;
    }
    // Must come before eglCreateContext: EGL creates contexts for the API bound to the thread, and
    // that is OpenGL ES by default.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        log(kModule, LogError, "Cannot bind the OpenGL API");
        return nullptr;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    context->context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context->context_ == EGL_NO_CONTEXT) {
        log(kModule, LogError, "Cannot create a compatibility-profile context (error 0x%x)", eglGetError());
        return nullptr;
    }
    if (!eglMakeCurrent(display, context->surface_, context->surface_, context->context_)) {
        log(kModule, LogError, "Cannot make the context current (error 0x%x)", eglGetError());
        return nullptr;
    }
    // The table is filled while the context is current and installed only when complete.
    if (!loadGLFunctions(context->functions_, &procAddress)) return nullptr;
    setGLFunctions(&context->functions_);
    return context;
}

EGLHeadlessContext::~EGLHeadlessContext() {
    // Taken out only if it is still this context's, so another context's table stays in place.
    if (currentGLFunctions() == &functions_) setGLFunctions(nullptr);
    if (display_ == nullptr) return;
    // The fence belongs to the display and so has to go before eglTerminate. The context is
    // released next, because EGL puts off destroying a context or surface that is still current.
    if (frameFence_ != nullptr) frameFences_.destroy(display_, frameFence_);
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != nullptr) eglDestroyContext(display_, context_);
    if (surface_ != nullptr) eglDestroySurface(display_, surface_);
    eglTerminate(display_);
}

// On failure the table installed before stays, so the caller must not draw into this context after
// a false result.
bool EGLHeadlessContext::makeCurrent() {
    if (!eglMakeCurrent(display_, surface_, surface_, context_)) return false;
    setGLFunctions(&functions_);
    return true;
}

// Detaches the context only; the installed function table is not touched.
void EGLHeadlessContext::release() {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void EGLHeadlessContext::swapBuffers() {
    eglSwapBuffers(display_, surface_);
    if (!hasFences_) {
        functions_.glFinish();
        return;
    }
    // Frame 1 makes fence A and waits for nothing; frame 2 makes fence B, then waits for A and
    // destroys it; frame 3 does the same with B. A fence is therefore waited for one swap after it
    // was made, by whichever FrameFences is set at that time, so a replacement must accept handles
    // made by the one before it.
    void* fence = frameFences_.create(display_);
    if (frameFence_ != nullptr) {
        frameFences_.wait(display_, frameFence_);
        frameFences_.destroy(display_, frameFence_);
    }
    frameFence_ = fence;
    // A fence that cannot be made leaves nothing to wait for: this frame is drawn before the next.
    if (fence == EGL_NO_SYNC) functions_.glFinish();
}

}  // namespace vell
