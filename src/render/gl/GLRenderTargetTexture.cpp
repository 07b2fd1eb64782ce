/*
 * Makes an empty texture in two steps: construction records the size and description and queues a
 * node, and the renderer's pending pass later runs upload, which makes the GL storage.
 */
#include "render/gl/GLRenderTargetTexture.h"

#include "render/gl/GLFunctions.h"
#include "render/gl/GLRenderer.h"

namespace vell {

GLRenderTargetTexture::GLRenderTargetTexture(GLRenderer* renderer, int32_t width, int32_t height,
                                             const TextureDescription& description)
    : renderer_(renderer), description_(description), width_(uint32_t(width)), height_(uint32_t(height)) {
    description_.type = Texture2D;
    Vector2 size{float(width), float(height)};
    setSizes(size, size);
    node_ = PendingUpload{this, &GLRenderTargetTexture::runUpload, nullptr};
    // Set before the node is queued: once it is listed, a pass could run upload at any moment, and
    // the store of false there must come after this one.
    uploadPending_.store(true, std::memory_order_release);
    renderer_->queueTextureUpload(node_);
}

GLRenderTargetTexture::~GLRenderTargetTexture() {
    if (uploadPending_.exchange(false)) renderer_->cancelTextureUpload(node_);
}

void GLRenderTargetTexture::runUpload(void* texture) {
    static_cast<GLRenderTargetTexture*>(texture)->upload();
}

void GLRenderTargetTexture::upload() {
    uploadPending_.store(false, std::memory_order_release);
    create(description_);
    gl().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width_), GLsizei(height_), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                      nullptr);
    if (description_.filtering == FilterTrilinear) gl().glGenerateMipmap(GL_TEXTURE_2D);
    unbind();
}

}  // namespace vell
