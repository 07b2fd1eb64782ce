#pragma once
// An OpenGL compatibility-profile context without a display: Mesa's surfaceless EGL platform
// with a small RGBA8 + depth-24 pbuffer, so that frame buffer 0 exists. The game's headless run
// and the rendering tests draw into it and read the pixels back.

#include "render/gl/GLFunctions.h"

#include <cstdint>
#include <memory>

namespace vell {

class EGLHeadlessContext {
public:
    // Null, reported, when EGL, the surfaceless platform, a fitting configuration, the pbuffer
    // or the context cannot be had. On success the context is current on the calling thread and
    // its GL function table is installed.
    static std::unique_ptr<EGLHeadlessContext> create(int32_t width, int32_t height);
    ~EGLHeadlessContext();
    EGLHeadlessContext(const EGLHeadlessContext&) = delete;
    EGLHeadlessContext& operator=(const EGLHeadlessContext&) = delete;

    // Makes the context current on the calling thread and installs its function table.
    bool makeCurrent();
    // Releases the context from the calling thread.
    void release();
    // Ends the frame on the pbuffer and waits until the frame before it has been drawn: a
    // pbuffer's swap never blocks, and a frame loop running ahead of the driver queues frame after
    // frame there (llvmpipe keeps every queued frame's binned work in memory). At most one frame
    // stays in flight, as behind a double-buffered window's swap.
    void swapBuffers();

    // The EGL calls by which a swap waits for the frame before it (handles as void*): a test
    // replaces them with wrappers around these to watch the fences on the real driver.
    struct FrameFences {
        // A fence after everything ordered so far; null when none can be made.
        void* (*create)(void* display);
        // Flushes and waits until the fence has signalled.
        void (*wait)(void* display, void* fence);
        void (*destroy)(void* display, void* fence);
    };
    const FrameFences& frameFences() const { return frameFences_; }
    void setFrameFences(const FrameFences& fences) { frameFences_ = fences; }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    const GLFunctions& functions() const { return functions_; }

private:
    EGLHeadlessContext() = default;

    void* display_ = nullptr;
    void* config_ = nullptr;
    void* surface_ = nullptr;
    void* context_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    // Fences need EGL 1.5; without them every swap waits for its own frame.
    bool hasFences_ = false;
    // The fence behind the last swapped frame, waited for at the next swap.
    void* frameFence_ = nullptr;
    FrameFences frameFences_{};
    GLFunctions functions_;
};

}  // namespace vell
