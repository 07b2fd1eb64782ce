#pragma once
// The texture format "PVRTexture": a PVR version 3 container read with all its faces and the mip
// levels the renderer's texture quality keeps, uploaded on the render thread by the renderer's
// `TextureLevelUploader`. The levels stay in memory until that upload has run.

#include "assets/formats/PVRTextureData.h"
#include "assets/formats/TextureAsset.h"
#include "gpu/PendingUpload.h"

#include <atomic>

namespace vell {

class TextureLevelUploader;

class PVRTextureAsset : public TextureAsset {
public:
    // Also finds the renderer's level uploader (null when the renderer has none).
    PVRTextureAsset(Collective* collective, const HashId& key);
    // Withdraws a pending upload and deletes the texture.
    ~PVRTextureAsset() override;

    // The hash of "PVRTexture".
    uint32_t formatType() const override;
    // The description, then the binary source. False when there is none, when its format cannot
    // be uploaded here ("Invalid PVR texture type (%s)"), when its header does not fit its bytes,
    // or when it has a face count other than 1 or 6. With an uploader, makes the texture and
    // queues its upload; without one, keeps the levels and has no texture.
    bool load() override;
    RendererTexture* rendererTexture() const override { return texture_; }

    // The format, sizes and kept levels; the pixels until the upload has run.
    const PVRTextureData& textureData() const { return data_; }
    int32_t format() const { return data_.format(); }
    bool uploadPending() const { return uploadPending_.load(std::memory_order_acquire); }
    // Frees the pixel buffer.
    void releasePixels() { data_.releasePixels(); }

private:
    static void runUpload(void* asset);
    void upload();

    TextureLevelUploader* uploader_;
    PVRTextureData data_;
    RendererTexture* texture_ = nullptr;
    std::atomic<bool> uploadPending_{false};
    PendingUpload upload_;
};

}  // namespace vell
