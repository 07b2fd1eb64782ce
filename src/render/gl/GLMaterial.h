#pragma once
// The textures one program samples, by texture channel: each channel feeds its fixed sampler
// ("tA" for albedo, "tN" for normal, ...) when the program declares it. Requests are resolved
// into bindings on the frame thread at the pending-upload step (after the frame's textures),
// because the sampler lookup needs the linked program; texture units follow binding order.

#include "gpu/PendingUpload.h"
#include "gpu/RenderLimits.h"
#include "gpu/RendererMaterial.h"

#include <cstdint>

namespace vell {

class GLRenderer;

// The sampler uniform of a texture channel 0 to 14; "" for others.
const char* samplerName(uint32_t channel);

class GLMaterial : public RendererMaterial {
public:
    // What a caller asked for: a texture (render target 0) or a render target 1 to 8 ("@rt0" to
    // "@rt7"); 9 is a name that is no render target.
    struct TextureRequest {
        uint32_t channel = 15;
        uint32_t renderTarget = 9;
        RendererTexture* texture = nullptr;
    };
    // A resolved request.
    struct TextureBinding {
        uint32_t renderTarget = 9;
        uint32_t name = 0;
        uint32_t target = 0;
        int32_t location = -1;
    };

    // No GL call; the shader is not owned.
    GLMaterial(GLRenderer* renderer, RendererShader* shader);
    // Withdraws a queued resolution.
    ~GLMaterial() override;
    GLMaterial(const GLMaterial&) = delete;
    GLMaterial& operator=(const GLMaterial&) = delete;

    // Forgets all requests and bindings; a queued resolution then resolves nothing.
    void clearTextures() override;
    // Appends a request and queues the resolution unless it is queued. A ninth request is
    // dropped, reported.
    void addTexture(uint32_t channel, RendererTexture* texture) override;
    void addRenderTarget(uint32_t channel, const HashId& name) override;
    // Sets each binding's sampler to its unit and binds its texture there; the shader must be in use.
    void bind() override;
    void unbind() override;
    RendererShader* getShader() override { return shader_; }
    // Queues the resolution and sets the queued flag without testing it.
    void queueResolution();

    uint32_t requestCount() const { return requestCount_; }
    uint32_t bindingCount() const { return bindingCount_; }
    const TextureBinding& binding(uint32_t i) const { return bindings_[i]; }
    bool resolutionQueued() const { return (flags_ & kQueued) != 0; }

private:
    static constexpr uint32_t kQueued = 1;
    static void runResolution(void* material);
    void resolve();
    void append(const TextureRequest& request);

    GLRenderer* renderer_;
    RendererShader* shader_;
    uint32_t flags_ = 0;
    TextureRequest requests_[kMaxMaterialTextures];
    uint32_t requestCount_ = 0;
    TextureBinding bindings_[kMaxMaterialTextures];
    uint32_t bindingCount_ = 0;
    PendingUpload node_;
};

}  // namespace vell
