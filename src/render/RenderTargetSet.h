#pragma once
// The places a view is drawn into, as the layer renderer uses them: target 0 is the screen and
// 1 to 8 the configured off-screen targets. The graphics implementation owns the buffers; this
// seam lets the render pass run without a device.

#include <cstdint>

namespace vell {

class RendererTexture;
struct Vector2;
struct Vector4;

class RenderTargetSet {
public:
    virtual ~RenderTargetSet() = default;
    // Binds target and cube face with the drawing rectangle in pixels (all four 0: the whole
    // target). False when the target cannot be drawn into now; it is then not bound.
    virtual bool bindTarget(uint8_t target, uint8_t face, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Clears the bound target: ClearColour with the colour, ClearDepth, both or neither.
    virtual void clear(const Vector4& colour, uint32_t flags) = 0;
    // The scissor rectangle from fractions of the bound target, each clamped to [0, 1].
    virtual void setScissor(const Vector2& position, const Vector2& size) = 0;
    // Whether the target can be drawn into: the screen, or a target that has been configured.
    virtual bool hasTarget(uint32_t target) const = 0;
    // The size of a configured off-screen target; other numbers are refused, reported.
    virtual void setTargetSize(uint32_t target, uint32_t width, uint32_t height) = 0;
    // Lends a texture (not owned) to target 1 to 8 to render into, withdraws it, and answers the
    // texture lent to a target (null when none or for other numbers).
    virtual void setTargetTexture(uint32_t target, RendererTexture* texture) = 0;
    virtual void clearTargetTexture(uint32_t target) = 0;
    virtual RendererTexture* getTargetTexture(uint32_t target) const = 0;
};

}  // namespace vell
