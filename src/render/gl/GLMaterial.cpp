/*
 * Collects texture requests by channel, turns them into bindings once the program's samplers can
 * be looked up, and binds or unbinds them around a draw. Adding a request queues one resolution,
 * which rebuilds the binding list from all requests held. Until that has run, bind works with the
 * previous list. A binding's position in the list is its texture unit, so bind and unbind must see
 * the same list.
 */
#include "render/gl/GLMaterial.h"

#include "assets/formats/TextureChannel.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "gpu/RendererShader.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLRenderTargetSet.h"
#include "render/gl/GLRenderer.h"
#include "render/gl/GLStateCache.h"
#include "render/gl/GLTexture.h"

#include <cstring>

namespace vell {

namespace {

const char* const kModule = "GLMaterial";

// Indexed by channel number, so the order must match the texture channels.
const char* const kSamplerNames[kTextureChannelCount] = {"tD0", "tD1", "tA", "tAlpha", "tR",  "tO",   "tL",      "tN",
                                                         "tH",  "tS",  "tE", "tG0",    "tG1", "tLLUT", "tShadow0"};

// 1 to 8 for "@rt0" to "@rt7" by hash, 9 for any other name.
uint32_t renderTargetOfName(const HashId& name) {
    // Hashed once, on the first call. Only hashes are compared, so "@rt2" gives 3 through its hash
    // and the text itself is not checked.
    static const uint32_t kHashes[kMaxOffscreenTargets] = {
        hashName("@rt0"), hashName("@rt1"), hashName("@rt2"), hashName("@rt3"),
        hashName("@rt4"), hashName("@rt5"), hashName("@rt6"), hashName("@rt7")};
    for (uint32_t i = 0; i < kMaxOffscreenTargets; ++i)
        if (kHashes[i] == name.hash) return i + 1;
    return kMaxOffscreenTargets + 1;
}

}  // namespace

const char* samplerName(uint32_t channel) {
    return channel < uint32_t(kTextureChannelCount) ? kSamplerNames[channel] : "";
}

// The node carries this object's address, so a material must stay where it was built while it is
// queued.
GLMaterial::GLMaterial(GLRenderer* renderer, RendererShader* shader)
    : renderer_(renderer), shader_(shader), node_{this, &GLMaterial::runResolution, nullptr} {}

GLMaterial::~GLMaterial() {
    // The queue holds a node inside this object, so it has to be withdrawn before the memory goes.
    if (flags_ & kQueued) renderer_->cancelMaterialUpdate(node_);
    flags_ &= ~kQueued;
}

void GLMaterial::clearTextures() {
    requestCount_ = 0;
    bindingCount_ = 0;
}

void GLMaterial::append(const TextureRequest& request) {
    if (requestCount_ == kMaxMaterialTextures) {
        log(kModule, LogError, "Material already has %u textures: channel %u dropped", kMaxMaterialTextures,
            request.channel);
        return;
    }
    requests_[requestCount_++] = request;
    // One resolution covers all requests, so further ones added before it runs need no second
    // entry, and the node is not linked twice.
    if (!(flags_ & kQueued)) queueResolution();
}

void GLMaterial::addTexture(uint32_t channel, RendererTexture* texture) {
    append(TextureRequest{channel, 0, texture});
}

void GLMaterial::addRenderTarget(uint32_t channel, const HashId& name) {
    append(TextureRequest{channel, renderTargetOfName(name), nullptr});
}

void GLMaterial::queueResolution() {
    flags_ |= kQueued;
    renderer_->queueMaterialUpdate(node_);
}

void GLMaterial::runResolution(void* material) {
    static_cast<GLMaterial*>(material)->resolve();
}

void GLMaterial::resolve() {
    // Starts from nothing, so a later resolution replaces the old bindings and does not add to
    // them.
    bindingCount_ = 0;
    for (uint32_t r = 0; r < requestCount_; ++r) {
        const TextureRequest& request = requests_[r];
        int32_t location = shader_->getUniformLocation(samplerName(request.channel));
        // The program does not use this sampler, so the request takes no unit and the units stay
        // dense: with requests for tA, tN and tS and no tN in the program, tA gets unit 0 and tS
        // unit 1.
        if (location == -1) continue;
        if (request.renderTarget == 0) {
            // A null texture, or one that is not a GLTexture, still takes a unit, with name 0 on
            // the 2-D target. The name is read now and stored, so a texture whose name changes
            // later needs a new resolution.
            auto* texture = dynamic_cast<GLTexture*>(request.texture);
            bindings_[bindingCount_++] =
                TextureBinding{0, texture != nullptr ? texture->getName() : 0u,
                               texture != nullptr ? texture->getTarget() : uint32_t(GL_TEXTURE_2D), location};
        } else if (request.renderTarget <= kMaxOffscreenTargets) {
            bindings_[bindingCount_++] = TextureBinding{request.renderTarget, 0, 0, location};
        } else {
            // A name that is no render target has nothing to bind: it takes no unit.
            log(kModule, LogError, "Channel %u names no render target: left out", request.channel);
        }
    }
    // From here on a new request queues the node again.
    flags_ &= ~kQueued;
}

void GLMaterial::bind() {
    GLRenderTargetSet* targets = renderer_->renderTargets();
    GLStateCache& state = glState();
    for (uint32_t i = 0; i < bindingCount_; ++i) {
        const TextureBinding& binding = bindings_[i];
        shader_->setInt(binding.location, int32_t(i));
        if (binding.renderTarget == 0) {
            state.bindTexture(i, binding.target, binding.name);
        } else if (targets != nullptr) {
            // bindTargetTexture is given no unit, so the right one has to be active beforehand.
            // The cache is then told to forget it, as the texture was not bound through the cache.
            state.activeTexture(i);
            targets->bindTargetTexture(binding.renderTarget);
            state.forgetActiveUnit();
        }
    }
}

void GLMaterial::unbind() {
    GLStateCache& state = glState();
    for (uint32_t i = 0; i < bindingCount_; ++i) {
        const TextureBinding& binding = bindings_[i];
        // Render target bindings store 0 as their GL target, so the 2-D target is named for them
        // here.
        state.bindTexture(i, binding.renderTarget == 0 ? binding.target : GLenum(GL_TEXTURE_2D), 0);
    }
    // The last unit used stays active.
    if (bindingCount_ != 0) state.activeTexture(bindingCount_ - 1);
}

}  // namespace vell
