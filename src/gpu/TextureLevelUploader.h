#pragma once
// The device side of textures whose mip levels the engine reads itself (PVR textures): the
// renderer that can upload such levels implements this beside `Renderer`, and the texture finds
// it by a cross-cast of the "Renderer" service.

#include <cstdint>

namespace vell {

class RendererTexture;
struct PendingUpload;
struct TextureDescription;

// One mip level of one face, ready for the device.
struct TextureLevelUpload {
    uint32_t face;    // 0 for a 2-D texture; 0 to 5 for a cube map: +x, -x, +y, -y, +z, -z
    uint32_t level;   // mip level, 0 the largest uploaded
    int32_t format;   // PVRPixelFormat code; DXT1, DXT3 and DXT5 are compressed
    uint32_t width;
    uint32_t height;
    uint32_t size;    // bytes at data
    const uint8_t* data;
};

class TextureLevelUploader {
public:
    virtual ~TextureLevelUploader() = default;
    // A texture with no device object yet (sizes (0, 0)); owned by the caller. No device call.
    virtual RendererTexture* createLevelTexture() = 0;
    // Render thread: creates the device texture from the description (2-D or cube map, filters,
    // wraps), uploads the levels in the order given, each face's levels to that face's target,
    // and unbinds. The data is only read during the call.
    virtual void uploadLevels(RendererTexture& texture, const TextureDescription& description,
                              const TextureLevelUpload* levels, uint32_t count) = 0;
    // Pushes a node on the texture list, under that list's lock; any thread. Its run function
    // is called once by the next processPendingUploads, on the render thread.
    virtual void queueTextureUpload(PendingUpload& node) = 0;
    // Unlinks a node that is still on the texture list; a node whose work ran is left alone.
    virtual void cancelTextureUpload(PendingUpload& node) = 0;
};

}  // namespace vell
