#pragma once
// A texture filled from a bitmap. Construction copies the bitmap and queues the upload on the
// renderer's texture list (no GL call, any thread); the upload runs at the next frame's
// pending-upload step and frees the copy.

#include "assets/formats/Bitmap.h"
#include "gpu/PendingUpload.h"
#include "gpu/TextureDescription.h"
#include "render/gl/GLTexture.h"

#include <atomic>

namespace vell {

class GLRenderer;

class GLBitmapTexture : public GLTexture {
public:
    // Copies the bitmap's pixels; the caller may free its bitmap at once. Both sizes are the
    // bitmap's. A description of type cube is made 2-D: the bitmap fills one 2-D image.
    GLBitmapTexture(GLRenderer* renderer, const Bitmap& bitmap, const TextureDescription& description);
    // Withdraws a pending upload; frees the copy.
    ~GLBitmapTexture() override;

    // Copies the bitmap and queues its upload into the same GL texture.
    bool replaceImage(const Bitmap& bitmap, const TextureDescription& description) override;

    bool uploadPending() const { return uploadPending_.load(std::memory_order_acquire); }

private:
    static void runUpload(void* texture);
    void upload();
    // Takes a copy of the pixels and queues their upload for the next upload step.
    void queueImage(const Bitmap& bitmap, const TextureDescription& description);

    GLRenderer* renderer_;
    TextureDescription description_;
    Bitmap bitmap_;
    std::atomic<bool> uploadPending_{false};
    PendingUpload node_;
};

}  // namespace vell
