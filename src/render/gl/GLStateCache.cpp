/*
 * Skips GL binds that would repeat the recorded one. A bind compares its argument with the
 * recorded name, calls GL on a difference and then records the new name; the forget methods put
 * back kUnknown, which lets the next bind through. Texture binds also depend on the recorded
 * active unit, since GL binds to whichever unit is active.
 */
#include "render/gl/GLStateCache.h"

#include "render/gl/GLFunctions.h"

namespace vell {

namespace detail {
GLStateCache gGLState;
}  // namespace detail

void GLStateCache::useProgram(uint32_t program) {
    if (program_ == program) return;
    gl().glUseProgram(program);
    program_ = program;
}

void GLStateCache::bindVertexArray(uint32_t array) {
    if (vertexArray_ == array) return;
    // Without vertex arrays (no mesh uploads then) array 0 is all there is.
    if (gl().glBindVertexArray != nullptr) gl().glBindVertexArray(array);
    vertexArray_ = array;
}

void GLStateCache::activeTexture(uint32_t unit) {
    if (activeUnit_ == unit) return;
    gl().glActiveTexture(GL_TEXTURE0 + unit);
    activeUnit_ = unit;
}

void GLStateCache::bindTexture(uint32_t unit, uint32_t target, uint32_t name) {
    uint32_t* slot = nullptr;
    if (unit < kCachedTextureUnits) {
        if (target == GL_TEXTURE_2D) slot = &textures2D_[unit];
        if (target == GL_TEXTURE_CUBE_MAP) slot = &texturesCube_[unit];
    }
    // A null slot, for another target or a unit from 8 up, skips this test and goes to GL. A hit
    // leaves the active unit as it was.
    if (slot != nullptr && *slot == name) return;
    activeTexture(unit);
    gl().glBindTexture(target, name);
    if (slot != nullptr) *slot = name;
}

void GLStateCache::forgetActiveUnit() {
    if (activeUnit_ < kCachedTextureUnits) {
        textures2D_[activeUnit_] = kUnknown;
        texturesCube_[activeUnit_] = kUnknown;
        return;
    }
    // An unknown active unit could be any of the low ones, so none of their slots can be kept.
    for (uint32_t unit = 0; unit < kCachedTextureUnits; ++unit) textures2D_[unit] = texturesCube_[unit] = kUnknown;
}

void GLStateCache::forgetProgram(uint32_t program) {
    if (program_ == program) program_ = kUnknown;
}

void GLStateCache::forgetVertexArray(uint32_t array) {
    if (vertexArray_ == array) vertexArray_ = kUnknown;
}

void GLStateCache::forgetTexture(uint32_t name) {
    for (uint32_t unit = 0; unit < kCachedTextureUnits; ++unit) {
        if (textures2D_[unit] == name) textures2D_[unit] = kUnknown;
        if (texturesCube_[unit] == name) texturesCube_[unit] = kUnknown;
    }
}

void GLStateCache::invalidate() {
    // Taken before the reset, which puts epoch_ back to 1. 0 is skipped on wrap-around: after
    // 0xFFFFFFFF comes 1.
    const uint32_t epoch = epoch_ + 1 == 0 ? 1 : epoch_ + 1;
    *this = GLStateCache{};
    epoch_ = epoch;
}

}  // namespace vell
