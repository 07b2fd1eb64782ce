#pragma once
// The places the engine renders into: target 0 is the screen (frame buffer 0) and targets 1 to 8
// the off-screen frame buffers described once by the game configuration. Materials sample a
// target's texture through "@rt0" to "@rt7" (targets 1 to 8); a render-target material lends
// its texture to a target of kind 3. All operations run on the render thread; there is no lock.

#include "render/RenderTargetConfig.h"
#include "render/RenderTargetSet.h"
#include "gpu/RenderLimits.h"

#include <cstdint>

namespace vell {

class RendererTexture;

// What a target draws into: its GL texture, width and height.
struct RenderTargetInfo {
    uint32_t texture = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

class GLRenderTargetSet : public RenderTargetSet {
public:
    // The screen only: no GL objects, every description "no target", nothing bound.
    static GLRenderTargetSet* create();
    // Deletes the configured targets' GL objects (not the lent textures), then the set. Deleting
    // the set through its RenderTargetSet (as the engine context does) does the same; either way
    // the GL context that configured it must still be current.
    static void destroy(GLRenderTargetSet* set);

    // Creates the GL objects of count targets; their images get storage when the target is first
    // bound or sampled (a kind-3 target's depth at once). More than 8 descriptions are cut to 8 and a
    // description of kind 4 ("no target") stays without storage; both reported. Configuring again
    // first deletes the GL objects of the previous configuration and forgets its descriptions.
    void configure(uint32_t count, const RenderTargetConfig* configs);
    // The size of target 0, set every frame.
    void setScreenSize(uint32_t width, uint32_t height);
    // Target 0 always; 1 to 8 when described with a kind other than 4; false above 8.
    bool hasTarget(uint32_t target) const override;
    // The kind of target 1 to 8; 0 for the screen, 4 for numbers above 8.
    uint32_t getTargetKind(uint32_t target) const;
    // {0, screen size} for target 0; {0, 0, 0} for a kind-3 target and numbers above 8; else
    // the colour texture and the description's size.
    RenderTargetInfo getTargetInfo(uint32_t target) const;
    // The description's size of target 1 to 8; storage follows at the next bind (a relative
    // target recomputes it there). Other numbers are refused, reported.
    void setTargetSize(uint32_t target, uint32_t width, uint32_t height) override;
    // Lends or withdraws the colour texture of a kind-3 target 1 to 8 (not owned).
    void setTargetTexture(uint32_t target, RendererTexture* texture) override;
    void clearTargetTexture(uint32_t target) override;
    RendererTexture* getTargetTexture(uint32_t target) const override;
    // Makes the next bind rebind, whatever was bound.
    void invalidateBinding();
    // Binds the texture "@rt0" … "@rt7" sample for targets 1 … 8 on the active unit: the cube map
    // of kind 1, the texture lent to kind 3, the 2-D colour or depth texture otherwise. Other
    // numbers bind nothing, reported.
    void bindTargetTexture(uint32_t target);
    void endFrame() {}

    // RenderTargetSet. bindTarget refuses (false, not bound) a kind-3 target without a lent
    // texture, a target without a description and numbers above 8.
    bool bindTarget(uint8_t target, uint8_t face, int32_t x, int32_t y, int32_t width, int32_t height) override;
    void clear(const Vector4& colour, uint32_t flags) override;
    void setScissor(const Vector2& position, const Vector2& size) override;

    uint32_t targetCount() const { return targetCount_; }
    const RenderTargetConfig& config(uint32_t target) const { return configs_[target - 1]; }
    uint32_t framebuffer(uint32_t target) const { return framebuffers_[target - 1]; }
    uint32_t boundTarget() const { return boundTarget_; }

private:
    struct Size {
        uint32_t width = 0;
        uint32_t height = 0;
    };

    GLRenderTargetSet() = default;
    ~GLRenderTargetSet() override;
    void setTextureSampling(uint32_t target, uint32_t glTarget);
    // Deletes the targets' GL objects (not the lent textures) and resets every description.
    void releaseTargets();
    // Reallocates a target's storage when its description's size differs from the allocated one.
    void ensureStorage(uint32_t index);
    void allocate(uint32_t index);

    uint32_t screenWidth_ = 0;
    uint32_t screenHeight_ = 0;
    uint32_t targetCount_ = 0;
    uint32_t framebuffers_[kMaxOffscreenTargets] = {};
    uint32_t colourTextures_[kMaxOffscreenTargets] = {};
    uint32_t depthRenderbuffers_[kMaxOffscreenTargets] = {};
    uint32_t externalTextureNames_[kMaxOffscreenTargets] = {};
    RenderTargetConfig configs_[kMaxOffscreenTargets];
    Size allocatedSizes_[kMaxOffscreenTargets];
    uint8_t boundTarget_ = 255;
    uint8_t boundFace_ = 255;
    RendererTexture* externalTextures_[kMaxOffscreenTargets] = {};
};

}  // namespace vell
