/*
 * Keeps the engine's render targets as OpenGL framebuffers and switches drawing between them and
 * the screen. configure makes the GL names and attachments from the descriptions, while image
 * storage mostly waits for the first bind or sample, when ensureStorage compares the described
 * size with the allocated one. bindTarget then selects the framebuffer and the viewport. The last
 * bound target and face are remembered to skip repeated binds, with 255 for nothing known to be
 * bound. Off-screen numbers start at 1, so the arrays are read at target - 1.
 */
#include "render/gl/GLRenderTargetSet.h"

#include "core/Log.h"
#include "core/math/Vector2.h"
#include "core/math/Vector4.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLTexture.h"

#include <algorithm>

namespace vell {

namespace {

const char* const kModule = "GLRenderTargetSet";

// Also guards the subtraction: for 0, target - 1 would wrap to the largest uint32_t and index far
// outside the arrays.
bool isOffscreen(uint32_t target) {
    return target >= 1 && target <= kMaxOffscreenTargets;
}

// Clamping before scaling keeps the result within 0 to size, and the added 0.5 makes the cut to an
// integer round to the nearest: 0.25 of 1366 is 341.5 and gives 342, while 1.5 counts as 1 and
// gives 1366.
uint32_t fractionToPixels(float fraction, uint32_t size) {
    return uint32_t(std::clamp(fraction, 0.0f, 1.0f) * float(size) + 0.5f);
}

}  // namespace

GLRenderTargetSet* GLRenderTargetSet::create() {
    return new GLRenderTargetSet();
}

void GLRenderTargetSet::destroy(GLRenderTargetSet* set) {
    delete set;
}

GLRenderTargetSet::~GLRenderTargetSet() {
    releaseTargets();
}

// Only the first targetCount_ names come from GL, so a set that was never configured makes no GL
// call here. Zeroing the sizes makes ensureStorage allocate again for targets configured later.
// externalTextures_ is left out of the reset because those textures belong to others.
void GLRenderTargetSet::releaseTargets() {
    if (targetCount_ != 0) {
        const GLFunctions& f = gl();
        GLsizei count = GLsizei(targetCount_);
        f.glDeleteRenderbuffers(count, depthRenderbuffers_);
        f.glDeleteTextures(count, colourTextures_);
        f.glDeleteFramebuffers(count, framebuffers_);
    }
    targetCount_ = 0;
    for (uint32_t i = 0; i < kMaxOffscreenTargets; ++i) {
        framebuffers_[i] = colourTextures_[i] = depthRenderbuffers_[i] = externalTextureNames_[i] = 0;
        configs_[i] = RenderTargetConfig{};
        allocatedSizes_[i] = Size{};
    }
    // The screen stays bound; a cached off-screen binding names objects that are gone.
    if (boundTarget_ != 0) invalidateBinding();
}

// The parameters go to the texture bound to glTarget, so the caller binds colourTextures_[index]
// first. Only level 0 gets an image, and GL's default minification filter reads mipmaps, which
// would leave the texture incomplete; either filter chosen here needs level 0 alone.
void GLRenderTargetSet::setTextureSampling(uint32_t index, uint32_t glTarget) {
    const GLFunctions& f = gl();
    GLint filter = configs_[index].linearFiltering ? GL_LINEAR : GL_NEAREST;
    f.glTexParameteri(glTarget, GL_TEXTURE_MIN_FILTER, filter);
    f.glTexParameteri(glTarget, GL_TEXTURE_MAG_FILTER, filter);
    f.glTexParameteri(glTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f.glTexParameteri(glTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (glTarget == GL_TEXTURE_CUBE_MAP) f.glTexParameteri(glTarget, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

// Gives the target's images storage at the described size, dropping their old contents. Names and
// attachments stay as they are, since these calls replace the storage of an existing object. A
// custom target has no case here: its depth storage comes from configure and its colour from the
// lent texture.
void GLRenderTargetSet::allocate(uint32_t index) {
    const GLFunctions& f = gl();
    const RenderTargetConfig& config = configs_[index];
    GLsizei width = GLsizei(config.width);
    GLsizei height = GLsizei(config.height);
    switch (config.kind) {
        case TargetColourDepth:
            f.glBindTexture(GL_TEXTURE_2D, colourTextures_[index]);
            // With a null pointer no pixels are sent and the image is undefined until it is
            // cleared or drawn; GL_RGBA8 alone decides the storage.
            f.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            f.glBindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffers_[index]);
            f.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
            break;
        case TargetCubeColourDepth:
            f.glBindTexture(GL_TEXTURE_CUBE_MAP, colourTextures_[index]);
            // The six face constants follow one another from GL_TEXTURE_CUBE_MAP_POSITIVE_X, so
            // adding 0 to 5 reaches each. The cube map is complete only when all six have storage
            // of one size.
            for (GLenum face = 0; face < 6; ++face)
                f.glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8, width, height, 0, GL_BGRA,
                               GL_UNSIGNED_BYTE, nullptr);
            f.glBindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffers_[index]);
            f.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
            break;
        case TargetDepthTexture:
            f.glBindTexture(GL_TEXTURE_2D, colourTextures_[index]);
            f.glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32, width, height, 0, GL_DEPTH_COMPONENT,
                           GL_UNSIGNED_INT, nullptr);
            break;
        default: fatal(kModule, "Target %u of kind %u has no storage", index + 1, config.kind);
    }
    // ensureStorage compares the description with this record; without it the next bind would
    // allocate again and lose the image.
    allocatedSizes_[index] = Size{config.width, config.height};
}

void GLRenderTargetSet::configure(uint32_t count, const RenderTargetConfig* configs) {
    if (count > kMaxOffscreenTargets) {
        log(kModule, LogError, "%u render targets described, %u configured", count, kMaxOffscreenTargets);
        count = kMaxOffscreenTargets;
    }
    // A second configuration replaces the first: its GL objects go before the new ones are made.
    // Lent textures stay lent.
    releaseTargets();
    const GLFunctions& f = gl();
    targetCount_ = count;
    if (count != 0) {
        f.glGenFramebuffers(GLsizei(count), framebuffers_);
        // Each target gets all three names whatever its kind, so releaseTargets can delete by
        // count alone.
        f.glGenTextures(GLsizei(count), colourTextures_);
        f.glGenRenderbuffers(GLsizei(count), depthRenderbuffers_);
    }
    for (uint32_t i = 0; i < count; ++i) {
        allocatedSizes_[i] = Size{};
        configs_[i] = configs[i];
        const RenderTargetConfig& config = configs_[i];
        if (config.sizeMode != TargetSizeAbsolute && config.sizeMode != TargetSizeRelative)
            fatal(kModule, "Target %u has size mode %u", i + 1, config.sizeMode);
        // The attachments below go to whichever framebuffer is bound, so this comes before the
        // switch.
        f.glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[i]);
        switch (config.kind) {
            case TargetColourDepth:
                // The first bind turns the generated name into a 2-D texture object, which the
                // attachment below needs. The same holds for the renderbuffer.
                f.glBindTexture(GL_TEXTURE_2D, colourTextures_[i]);
                setTextureSampling(i, GL_TEXTURE_2D);
                f.glBindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffers_[i]);
                f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colourTextures_[i], 0);
                f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                            depthRenderbuffers_[i]);
                break;
            case TargetCubeColourDepth:
                // No colour attachment is made for a cube: bindTarget attaches the face that is
                // asked for.
                f.glBindTexture(GL_TEXTURE_CUBE_MAP, colourTextures_[i]);
                setTextureSampling(i, GL_TEXTURE_CUBE_MAP);
                f.glBindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffers_[i]);
                f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                            depthRenderbuffers_[i]);
                break;
            case TargetDepthTexture:
                f.glBindTexture(GL_TEXTURE_2D, colourTextures_[i]);
                setTextureSampling(i, GL_TEXTURE_2D);
                // Makes a lookup a comparison: a texel gives 1 where the reference depth is at
                // most the stored one, else 0. A reference of 0.4 against a stored 0.5 gives 1,
                // and 0.6 gives 0. GL_INTENSITY repeats the result in all four channels.
                f.glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
                f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
                f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
                f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, colourTextures_[i], 0);
                break;
            case TargetCustom:
                // The depth storage keeps the configured size.
                f.glBindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffers_[i]);
                f.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, GLsizei(config.width),
                                        GLsizei(config.height));
                f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                            depthRenderbuffers_[i]);
                break;
            case TargetNone: log(kModule, LogError, "Target %u has no kind: no target", i + 1); break;
            default: fatal(kModule, "Target %u has kind %u", i + 1, config.kind);
        }
    }
    // Agrees with boundTarget_, which is 0 or 255 after releaseTargets, so a remembered screen
    // binding stays true.
    f.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Only stores the size. The viewport of target 0 and the relative targets take it up in
// bindTarget.
void GLRenderTargetSet::setScreenSize(uint32_t width, uint32_t height) {
    screenWidth_ = width;
    screenHeight_ = height;
}

// True does not promise that a bind succeeds: a custom target counts as present even while no
// texture is lent to it.
bool GLRenderTargetSet::hasTarget(uint32_t target) const {
    if (target == 0) return true;
    return isOffscreen(target) && configs_[target - 1].kind != TargetNone;
}

uint32_t GLRenderTargetSet::getTargetKind(uint32_t target) const {
    if (target == 0) return TargetColourDepth;
    return isOffscreen(target) ? configs_[target - 1].kind : uint32_t(TargetNone);
}

// A relative target reports the size computed at its last bind, and before that the size in its
// description.
RenderTargetInfo GLRenderTargetSet::getTargetInfo(uint32_t target) const {
    if (target == 0) return {0, screenWidth_, screenHeight_};
    if (!isOffscreen(target) || configs_[target - 1].kind == TargetCustom) return {};
    const RenderTargetConfig& config = configs_[target - 1];
    return {colourTextures_[target - 1], config.width, config.height};
}

void GLRenderTargetSet::setTargetSize(uint32_t target, uint32_t width, uint32_t height) {
    if (!isOffscreen(target)) {
        log(kModule, LogError, "setTargetSize: no render target %u (1 to 8)", target);
        return;
    }
    configs_[target - 1].width = width;
    configs_[target - 1].height = height;
}

void GLRenderTargetSet::setTargetTexture(uint32_t target, RendererTexture* texture) {
    if (!isOffscreen(target)) {
        log(kModule, LogError, "setTargetTexture: no render target %u (1 to 8)", target);
        return;
    }
    externalTextures_[target - 1] = texture;
}

void GLRenderTargetSet::clearTargetTexture(uint32_t target) {
    if (!isOffscreen(target)) {
        log(kModule, LogError, "clearTargetTexture: no render target %u (1 to 8)", target);
        return;
    }
    externalTextures_[target - 1] = nullptr;
}

RendererTexture* GLRenderTargetSet::getTargetTexture(uint32_t target) const {
    return isOffscreen(target) ? externalTextures_[target - 1] : nullptr;
}

// No target has the number 255, and bindTarget refuses it before comparing, so its shortcut cannot
// match after this.
void GLRenderTargetSet::invalidateBinding() {
    boundTarget_ = 255;
    boundFace_ = 255;
}

// The recorded size starts as 0 by 0, so the first call allocates for any other described size.
void GLRenderTargetSet::ensureStorage(uint32_t index) {
    const RenderTargetConfig& config = configs_[index];
    if (allocatedSizes_[index].width != config.width || allocatedSizes_[index].height != config.height)
        allocate(index);
}

// Every refusal returns before the first GL call, so the earlier binding and its record stay
// valid. A width and height of 0 together mean the target's full size. The description's size is
// settled before ensureStorage reads it.
bool GLRenderTargetSet::bindTarget(uint8_t target, uint8_t face, int32_t x, int32_t y, int32_t width,
                                   int32_t height) {
    if (target > kMaxOffscreenTargets) {
        log(kModule, LogError, "bindTarget: no render target %u (0 to 8)", target);
        return false;
    }
    // Only a request for the whole target can be skipped; an explicit rectangle goes on to
    // glViewport.
    if (boundTarget_ == target && boundFace_ == face && x == 0 && y == 0 && width == 0 && height == 0) return true;
    const GLFunctions& f = gl();
    if (target == 0) {
        if (width == 0 && height == 0) {
            width = int32_t(screenWidth_);
            height = int32_t(screenHeight_);
        }
        f.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        f.glDrawBuffer(GL_BACK);
    } else {
        const uint32_t i = target - 1u;
        RenderTargetConfig& config = configs_[i];
        if (config.kind == TargetNone) return false;
        GLTexture* lent = nullptr;
        if (config.kind == TargetCustom) {
            // The cast gives null both when nothing is lent and when the texture is not a
            // GLTexture; either way there is no colour image to draw into.
            lent = dynamic_cast<GLTexture*>(externalTextures_[i]);
            if (lent == nullptr) return false;
            // Read at the bind and not when lent, because a GLRenderTargetTexture calls create
            // only in its later upload.
            externalTextureNames_[i] = lent->getName();
        }
        if (config.sizeMode == TargetSizeRelative) {
            // Written back into the description, so that ensureStorage and getTargetInfo see the
            // same size. A screen of 1366 by 768 at a ratio of 0.25 gives 342 by 192.
            config.width = uint32_t(float(screenWidth_) * config.scaleRatio + 0.5f);
            config.height = uint32_t(float(screenHeight_) * config.scaleRatio + 0.5f);
        }
        if (width == 0 && height == 0) {
            width = int32_t(config.width);
            height = int32_t(config.height);
        }
        f.glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[i]);
        switch (config.kind) {
            case TargetColourDepth:
                ensureStorage(i);
                f.glDrawBuffer(GL_COLOR_ATTACHMENT0);
                break;
            case TargetCubeColourDepth:
                if (face > 5) fatal(kModule, "Cube face %u of target %u", face, target);
                ensureStorage(i);
                // The framebuffer holds one face at a time, so each bind attaches its own, after
                // ensureStorage has given the face an image.
                f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face,
                                         colourTextures_[i], 0);
                f.glDrawBuffer(GL_COLOR_ATTACHMENT0);
                break;
            case TargetDepthTexture:
                ensureStorage(i);
                // This framebuffer has no colour attachment, so both colour buffers are switched
                // off for it.
                f.glDrawBuffer(GL_NONE);
                f.glReadBuffer(GL_NONE);
                break;
            case TargetCustom:
                f.glBindTexture(GL_TEXTURE_2D, externalTextureNames_[i]);
                f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, externalTextureNames_[i],
                                         0);
                f.glDrawBuffer(GL_COLOR_ATTACHMENT0);
                break;
            default: fatal(kModule, "Target %u has kind %u", target, config.kind);
        }
    }
    f.glViewport(x, y, width, height);
    boundTarget_ = target;
    boundFace_ = face;
    return true;
}

// The clear colour is set even when the flags leave colour out. glClear obeys the depth mask and
// the scissor, so clearing depth needs depth writes on.
void GLRenderTargetSet::clear(const Vector4& colour, uint32_t flags) {
    const GLFunctions& f = gl();
    f.glClearColor(colour.x, colour.y, colour.z, colour.w);
    GLbitfield mask = 0;
    if (flags & ClearColour) mask |= GL_COLOR_BUFFER_BIT;
    if (flags & ClearDepth) mask |= GL_DEPTH_BUFFER_BIT;
    if (mask != 0) f.glClear(mask);
}

// Takes fractions of the bound target, measured from its lower left corner. On an 800 by 600
// target a position and size of 0.5 each give the box 400, 300, 400, 300. Only the box is set; the
// test itself is switched by the renderer's RenderStateScissorTest.
void GLRenderTargetSet::setScissor(const Vector2& position, const Vector2& size) {
    if (boundTarget_ == 255) {
        log(kModule, LogError, "setScissor with no target bound");
        return;
    }
    RenderTargetInfo info = getTargetInfo(boundTarget_);
    gl().glScissor(GLint(fractionToPixels(position.x, info.width)), GLint(fractionToPixels(position.y, info.height)),
                   GLsizei(fractionToPixels(size.x, info.width)), GLsizei(fractionToPixels(size.y, info.height)));
}

void GLRenderTargetSet::bindTargetTexture(uint32_t target) {
    if (!isOffscreen(target)) {
        log(kModule, LogError, "bindTargetTexture: no render target %u (1 to 8)", target);
        return;
    }
    const uint32_t i = target - 1;
    // A custom target draws into the texture lent to it; its own colour texture never holds an image.
    if (configs_[i].kind == TargetCustom) {
        const auto* lent = dynamic_cast<const GLTexture*>(externalTextures_[i]);
        gl().glBindTexture(GL_TEXTURE_2D, lent != nullptr ? lent->getName() : colourTextures_[i]);
        return;
    }
    // A target sampled before it was ever drawn into gets its storage now (a relative one waits
    // for its first bind, which knows the screen's size).
    const uint32_t kind = configs_[i].kind;
    const bool absolute = configs_[i].sizeMode == TargetSizeAbsolute;
    if (kind == TargetCubeColourDepth || (absolute && (kind == TargetColourDepth || kind == TargetDepthTexture)))
        ensureStorage(i);
    gl().glBindTexture(kind == TargetCubeColourDepth ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, colourTextures_[i]);
}

}  // namespace vell
