/*
 * Keeps a private copy of a bitmap and uploads it to GL later, through a node queued with the
 * renderer. The node carries this object and runUpload, which forwards to upload, where the
 * texture is created and the copy dropped. The pending flag tells the destructor and replaceImage
 * whether a queued node must be cancelled first.
 */
#include "render/gl/GLBitmapTexture.h"

#include "render/gl/GLBufferUtils.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLRenderer.h"

namespace vell {

GLBitmapTexture::GLBitmapTexture(GLRenderer* renderer, const Bitmap& bitmap, const TextureDescription& description)
    : renderer_(renderer) {
    queueImage(bitmap, description);
}

GLBitmapTexture::~GLBitmapTexture() {
    // The node holds a raw pointer to this object, so it must leave the queue before the object
    // goes.
    if (uploadPending_.exchange(false)) renderer_->cancelTextureUpload(node_);
}

bool GLBitmapTexture::replaceImage(const Bitmap& bitmap, const TextureDescription& description) {
    // An upload still queued takes the new pixels instead of the old.
    const bool queued = uploadPending_.exchange(false);
    if (queued) renderer_->cancelTextureUpload(node_);
    queueImage(bitmap, description);
    return true;
}

void GLBitmapTexture::queueImage(const Bitmap& bitmap, const TextureDescription& description) {
    description_ = description;
    description_.type = Texture2D;
    bitmap_.createCopy(bitmap);
    Vector2 size{float(bitmap.width()), float(bitmap.height())};
    setSizes(size, size);
    node_ = PendingUpload{this, &GLBitmapTexture::runUpload, nullptr};
    // Set before queueing, so that it cannot overwrite the false stored by an upload that runs at
    // once.
    uploadPending_.store(true, std::memory_order_release);
    renderer_->queueTextureUpload(node_);
}

void GLBitmapTexture::runUpload(void* texture) {
    static_cast<GLBitmapTexture*>(texture)->upload();
}

void GLBitmapTexture::upload() {
    uploadPending_.store(false, std::memory_order_release);
    create(description_);
    // Rows are tightly packed (initGL sets the unpack alignment to 1); bitmap row 0 is texture row 0.
    GLenum format = glPixelFormat(int32_t(bitmap_.format()));
    gl().glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), GLsizei(bitmap_.width()), GLsizei(bitmap_.height()), 0, format,
                      GL_UNSIGNED_BYTE, bitmap_.pixels());
    // Mipmaps are built from level 0, so this has to follow the image upload.
    if (description_.filtering == FilterTrilinear) gl().glGenerateMipmap(GL_TEXTURE_2D);
    unbind();
    bitmap_.clear();
}

}  // namespace vell
