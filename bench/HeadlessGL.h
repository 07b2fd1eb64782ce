#pragma once
// What the GL benchmarks share: Mesa's software driver with fixed settings, so that runs on
// different machines compare; a headless context of their own; a renderer over it; and a GL table
// whose every entry does nothing, for the engine's own cost alone.

#include "app/linux/EGLHeadlessContext.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLRenderTargetSet.h"
#include "render/gl/GLRenderer.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

namespace vell {

namespace detail {

template <typename F>
struct NoOpGL;
template <typename R, typename... A>
struct NoOpGL<R (*)(A...)> {
    static R call(A...) {
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

}  // namespace detail

// Every entry does nothing and returns zero.
inline GLFunctions noOpGLTable() {
    GLFunctions table;
#define VELL_GL_NOOP(name) table.name = &detail::NoOpGL<decltype(table.name)>::call;
    VELL_GL_FUNCTIONS(VELL_GL_NOOP)
#undef VELL_GL_NOOP
    return table;
}

// A context of width × height on llvmpipe (128-bit vectors, two threads), current on the calling
// thread; aborts when it cannot be made.
inline std::unique_ptr<EGLHeadlessContext> makeSoftwareGLContext(int32_t width, int32_t height) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("LP_NATIVE_VECTOR_WIDTH", "128", 1);
    setenv("LP_NUM_THREADS", "2", 1);
    std::unique_ptr<EGLHeadlessContext> context = EGLHeadlessContext::create(width, height);
    if (!context) std::abort();
    return context;
}

// A square software context, its screen-only target set and an initialised GLRenderer without
// core context. The benchmarks keep theirs for the whole run.
struct HeadlessRenderer {
    explicit HeadlessRenderer(int32_t size) : context(makeSoftwareGLContext(size, size)) {
        targets = GLRenderTargetSet::create();
        targets->setScreenSize(uint32_t(size), uint32_t(size));
        renderer = std::make_unique<GLRenderer>(nullptr, targets);
        renderer->initGL();
    }

    std::unique_ptr<EGLHeadlessContext> context;
    GLRenderTargetSet* targets = nullptr;
    std::unique_ptr<GLRenderer> renderer;
    GLFunctions noOp = noOpGLTable();
};

}  // namespace vell
