#pragma once
// The record through which a camera fills a view. Whoever renders a view holds it; its owner
// (a camera component, an orbit camera) creates and deletes it, and must take it out of the
// viewport manager (ViewportManager::forgetCamera) before deleting it.

#include <cstdint>

namespace vell {

struct Viewport;

struct ViewportCamera {
    using FillFn = void (*)(ViewportCamera* camera, Viewport* viewport);

    void* owner = nullptr;
    // Both expect a viewport that is reset and initialised; they set projection and view.
    FillFn fillRenderState = nullptr;  // for drawing the current frame
    FillFn fillWorldState = nullptr;   // from the simulation state
    uint32_t typeId = 0;               // kind of the owner, e.g. hashName("camera")
};

}  // namespace vell
