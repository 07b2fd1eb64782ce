#pragma once
// The textures one shader program samples, by texture channel. Bound after its shader and
// unbound after the draw; neither the textures nor the shader are owned.

#include <cstdint>

namespace vell {

class RendererShader;
class RendererTexture;
struct HashId;

class RendererMaterial {
public:
    virtual ~RendererMaterial() = default;
    // Forgets every texture request.
    virtual void clearTextures() = 0;
    // Feeds the channel's sampler from the texture (not owned).
    virtual void addTexture(uint32_t channel, RendererTexture* texture) = 0;
    // Feeds the channel's sampler from the render target named "@rt0" to "@rt7".
    virtual void addRenderTarget(uint32_t channel, const HashId& name) = 0;
    // Binds every resolved texture on its unit; the material's shader must be in use.
    virtual void bind() = 0;
    virtual void unbind() = 0;
    virtual RendererShader* getShader() = 0;
};

}  // namespace vell
