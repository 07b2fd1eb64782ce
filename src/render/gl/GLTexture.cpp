/*
 * Creates GL texture objects and fills them from PVR levels. create must come first: it picks the
 * target, generates the name and leaves the texture bound, and uploadTextureLevels then writes to
 * whatever is bound there, taking only the target from its texture argument. create and unbind
 * bind through raw GL on the active unit, so both tell the state cache to forget that unit.
 */
#include "render/gl/GLTexture.h"

#include "assets/formats/PVRTextureData.h"
#include "core/Log.h"
#include "gpu/TextureDescription.h"
#include "gpu/TextureLevelUploader.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLStateCache.h"

namespace vell {

namespace {

const char* const kModule = "GLTexture";

// Codes other than WrapRepeat clamp; none is rejected.
GLint wrap(int32_t code) {
    return code == WrapRepeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
}

// How an uncompressed PVR format is uploaded.
struct LevelFormat {
    GLint internalFormat;
    GLenum format;
    GLenum type;
};

LevelFormat levelFormat(int32_t code) {
    switch (code) {
        case PVRFormatRGBA4444: return {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4};
        case PVRFormatRGBA5551: return {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1};
        case PVRFormatRGBA8888: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case PVRFormatRGB565: return {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
        case PVRFormatRGB888: return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE};
        case PVRFormatL8: return {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE};
        case PVRFormatLA88: return {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE};
        // fatal must not return, as no value follows it.
        default: fatal(kModule, "PVR format %d cannot be uploaded", code);
    }
}

// Gives 0 for a format that is not DXT, which sends the level to the uncompressed path. DXT1 takes
// the RGB form, in which each texel is opaque.
GLenum compressedFormat(int32_t code) {
    switch (code) {
        case PVRFormatDXT1: return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
        case PVRFormatDXT3: return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        case PVRFormatDXT5: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        default: return 0;
    }
}

}  // namespace

GLTexture::~GLTexture() {
    if (name_ == 0) return;
    glState().forgetTexture(name_);
    gl().glDeleteTextures(1, &name_);
}

void GLTexture::create(const TextureDescription& description) {
    const GLFunctions& f = gl();
    target_ = description.type == TextureCube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    // The defaults are the trilinear pair, the only choice here that reads mipmap levels; with it
    // the texture needs a complete set of levels to be sampled.
    GLint minFilter = GL_LINEAR_MIPMAP_LINEAR;
    GLint magFilter = GL_LINEAR;
    switch (description.filtering) {
        case FilterTrilinear: break;
        case FilterBilinear: minFilter = GL_LINEAR; break;
        case FilterNearest: minFilter = magFilter = GL_NEAREST; break;
        default: fatal(kModule, "Invalid texture filtering: %d", description.filtering);
    }
    // A name keeps the target of its first bind, so a refill has to use the same texture type.
    if (name_ == 0) f.glGenTextures(1, &name_);
    f.glBindTexture(target_, name_);
    glState().forgetActiveUnit();
    f.glTexParameteri(target_, GL_TEXTURE_MIN_FILTER, minFilter);
    f.glTexParameteri(target_, GL_TEXTURE_MAG_FILTER, magFilter);
    f.glTexParameteri(target_, GL_TEXTURE_WRAP_S, wrap(description.wrapS));
    f.glTexParameteri(target_, GL_TEXTURE_WRAP_T, wrap(description.wrapT));
    if (target_ == GL_TEXTURE_CUBE_MAP) f.glTexParameteri(target_, GL_TEXTURE_WRAP_R, wrap(description.wrapR));
}

void GLTexture::unbind() {
    gl().glBindTexture(target_, 0);
    glState().forgetActiveUnit();
}

void GLTexture::setSizes(const Vector2& size, const Vector2& imageSize) {
    size_ = size;
    imageSize_ = imageSize;
}

void uploadTextureLevels(GLTexture& texture, const TextureLevelUpload* levels, uint32_t count) {
    const GLFunctions& f = gl();
    const bool cube = texture.getTarget() == GL_TEXTURE_CUBE_MAP;
    for (uint32_t i = 0; i < count; ++i) {
        const TextureLevelUpload& level = levels[i];
        // The six face targets are consecutive values, so face 3 gives
        // GL_TEXTURE_CUBE_MAP_NEGATIVE_Y.
        GLenum target = cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + level.face) : texture.getTarget();
        // Asked first because levelFormat is fatal for the DXT codes.
        if (GLenum compressed = compressedFormat(level.format); compressed != 0) {
            f.glCompressedTexImage2D(target, GLint(level.level), compressed, GLsizei(level.width),
                                     GLsizei(level.height), 0, GLsizei(level.size), level.data);
        } else {
            LevelFormat format = levelFormat(level.format);
            f.glTexImage2D(target, GLint(level.level), format.internalFormat, GLsizei(level.width),
                           GLsizei(level.height), 0, format.format, format.type, level.data);
        }
    }
}

}  // namespace vell
