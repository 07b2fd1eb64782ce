#pragma once
// What the renderer last bound on the current context: the program in use, the vertex array,
// the active texture unit and each low unit's 2-D and cube-map textures. A bind of what is
// already bound makes no GL call. One cache serves the current context: installing a GL table
// (a context change) forgets everything, and so does invalidate(), which code that binds
// through raw GL calls afterwards. Deleting a bound object in GL unbinds it, so deletes of
// programs, vertex arrays and textures are told to the cache (forget*): a new object that gets
// the freed name is then bound again.
//
// The epoch counts invalidations: a program keeps the uniform values it last sent only while the
// epoch it recorded them in is the current one.

#include <cstdint>

namespace vell {

// Texture units whose bindings are cached; binds on higher units always reach GL.
inline constexpr uint32_t kCachedTextureUnits = 8;

class GLStateCache {
public:
    void useProgram(uint32_t program);
    void bindVertexArray(uint32_t array);
    // Makes the unit active and binds the texture to target there (2-D and cube maps cached,
    // other targets passed straight on).
    void bindTexture(uint32_t unit, uint32_t target, uint32_t name);
    void activeTexture(uint32_t unit);
    // Something bound a texture on the active unit outside the cache.
    void forgetActiveUnit();

    void forgetProgram(uint32_t program);
    void forgetVertexArray(uint32_t array);
    void forgetTexture(uint32_t name);
    // Everything unknown; the next bind of each kind reaches GL, and the epoch moves on.
    void invalidate();

    uint32_t epoch() const { return epoch_; }

private:
    static constexpr uint32_t kUnknown = ~0u;
    uint32_t epoch_ = 1;
    uint32_t program_ = kUnknown;
    uint32_t vertexArray_ = kUnknown;
    uint32_t activeUnit_ = kUnknown;
    uint32_t textures2D_[kCachedTextureUnits] = {kUnknown, kUnknown, kUnknown, kUnknown,
                                                 kUnknown, kUnknown, kUnknown, kUnknown};
    uint32_t texturesCube_[kCachedTextureUnits] = {kUnknown, kUnknown, kUnknown, kUnknown,
                                                   kUnknown, kUnknown, kUnknown, kUnknown};
};

namespace detail {
extern GLStateCache gGLState;
}  // namespace detail

// The cache of the current context.
inline GLStateCache& glState() {
    return detail::gGLState;
}

}  // namespace vell
