#pragma once
// An empty RGBA texture of a given size that a render target draws into (lent to a target of
// kind 3 by the render-target material). Its storage is allocated at the next frame's
// pending-upload step.

#include "gpu/PendingUpload.h"
#include "gpu/TextureDescription.h"
#include "render/gl/GLTexture.h"

#include <atomic>
#include <cstdint>

namespace vell {

class GLRenderer;

class GLRenderTargetTexture : public GLTexture {
public:
    // Both sizes are (width, height). A description of type cube is made 2-D.
    GLRenderTargetTexture(GLRenderer* renderer, int32_t width, int32_t height, const TextureDescription& description);
    // Withdraws a pending upload.
    ~GLRenderTargetTexture() override;

    bool uploadPending() const { return uploadPending_.load(std::memory_order_acquire); }

private:
    static void runUpload(void* texture);
    void upload();

    GLRenderer* renderer_;
    TextureDescription description_;
    std::atomic<bool> uploadPending_{false};
    PendingUpload node_;
    uint32_t width_;
    uint32_t height_;
};

}  // namespace vell
