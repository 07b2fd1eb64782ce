/*
 * Loads a PVR container in two steps. load() reads and checks the file, creates the texture and
 * queues a request that carries this object's address; the renderer later calls back into
 * upload(), which passes all faces and kept levels over in one call and then frees the pixels.
 * uploadPending_ links the steps: it is set before queueing and cleared when the upload starts.
 */
#include "assets/formats/PVRTextureAsset.h"

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "gpu/Renderer.h"
#include "gpu/RendererTexture.h"
#include "gpu/TextureLevelUploader.h"

namespace vell {

namespace {

const NamedId kPVRTextureFormat("PVRTexture");

}  // namespace

PVRTextureAsset::PVRTextureAsset(Collective* collective, const HashId& key)
    : TextureAsset(collective, key), uploader_(dynamic_cast<TextureLevelUploader*>(renderer_)) {}

PVRTextureAsset::~PVRTextureAsset() {
    // exchange() clears the flag and tells whether a request was still queued; that request points
    // at this object, so it must be withdrawn first. uploader_ is not null here, since the flag is
    // set just where there is one.
    if (uploadPending_.exchange(false)) uploader_->cancelTextureUpload(upload_);
    delete texture_;
}

uint32_t PVRTextureAsset::formatType() const {
    return kPVRTextureFormat;
}

bool PVRTextureAsset::load() {
    TextureAsset::load();
    std::unique_ptr<FileStream> stream = openStream(AssetFileBinary, nullptr);
    if (stream == nullptr) return false;
    // No renderer or a negative quality counts as 0 and skips nothing; quality 2 drops the two
    // largest levels.
    int32_t quality = renderer_ != nullptr ? renderer_->getTextureQuality() : 0;
    try {
        data_.read(stream->data(), stream->size(), uint32_t(quality > 0 ? quality : 0), name());
    } catch (const Exception&) {
        return false;
    }
    // Two to five faces are neither a 2-D texture nor a cube map.
    if (data_.faces() != 1 && data_.faces() != kMaxTextureFaces) {
        log("PVRTextureAsset", LogError, "%s: PVR texture with %u faces", name(), data_.faces());
        data_ = PVRTextureData();
        return false;
    }
    if (uploader_ != nullptr) {
        texture_ = uploader_->createLevelTexture();
        upload_ = PendingUpload{this, &PVRTextureAsset::runUpload, nullptr};
        // Set before queueing: the upload may run at once, and a later store of true would
        // overwrite its false.
        uploadPending_.store(true, std::memory_order_release);
        uploader_->queueTextureUpload(upload_);
    }
    return true;
}

void PVRTextureAsset::runUpload(void* asset) {
    static_cast<PVRTextureAsset*>(asset)->upload();
}

void PVRTextureAsset::upload() {
    uploadPending_.store(false, std::memory_order_release);
    // The file decides between a 2-D texture and a cube map: six faces only fit a cube map.
    TextureDescription description = description_;
    if (data_.faces() == kMaxTextureFaces) {
        if (description.type != TextureCube)
            log("PVRTexture", LogError, "Texture is a cube map but texture target is not GL_TEXTURE_CUBE");
        description.type = TextureCube;
    } else {
        description.type = Texture2D;
    }
    TextureLevelUpload levels[kMaxTextureFaces * kMaxTextureLevels];
    uint32_t count = 0;
    for (uint32_t face = 0; face < data_.faces(); ++face)
        for (uint32_t k = 0; k < data_.levelCount(); ++k) {
            // k counts kept levels, so the largest kept one is uploaded as level 0.
            const PVRLevel& level = data_.level(k);
            levels[count++] = {face, k, data_.format(), level.width,
                               level.height, level.size, data_.levelData(face, k)};
        }
    uploader_->uploadLevels(*texture_, description, levels, count);
    data_.releasePixels();
}

}  // namespace vell
