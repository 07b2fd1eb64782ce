#pragma once
// One GL texture object: creation with the sampling settings of a description, unbinding and
// deletion. Bitmap and render-target textures fill it through the renderer's texture list; PVR
// textures fill it level by level (the renderer's uploadLevels).

#include "core/math/Vector2.h"
#include "gpu/RendererTexture.h"

#include <cstdint>

namespace vell {

struct TextureDescription;
struct TextureLevelUpload;

class GLTexture : public RendererTexture {
public:
    GLTexture() = default;
    // Deletes the GL texture when there is one (on the destroying thread, which holds the context).
    ~GLTexture() override;
    GLTexture(const GLTexture&) = delete;
    GLTexture& operator=(const GLTexture&) = delete;

    const Vector2& getSize() const override { return size_; }
    const Vector2& getImageSize() const override { return imageSize_; }

    // Generates (once: a texture filled again keeps its name) and binds the texture (2-D, or a
    // cube map for type 1) and sets its filters
    // (0 trilinear, 1 bilinear, 2 nearest; any other code is fatal) and its wraps (0 repeat,
    // 1 clamp; R only for a cube map). The texture stays bound.
    void create(const TextureDescription& description);
    // Binds texture 0 to the target.
    void unbind();
    uint32_t getName() const { return name_; }
    uint32_t getTarget() const { return target_; }
    void setSizes(const Vector2& size, const Vector2& imageSize);

private:
    uint32_t name_ = 0;
    uint32_t target_ = 0;
    Vector2 size_{0.0f, 0.0f};
    Vector2 imageSize_{0.0f, 0.0f};
};

// Uploads levels into the bound texture: each to its cube face when the texture is a cube map,
// else to the texture's target; DXT formats compressed, the others by the format table.
void uploadTextureLevels(GLTexture& texture, const TextureLevelUpload* levels, uint32_t count);

}  // namespace vell
