#pragma once
// A GPU mesh skinned in the vertex shader (kind 1): one 64-byte record a vertex carrying
// position, normal, tangent, uv0, three bone weights and the three bone indices packed into one
// float (base 32). The program's bone matrices are set before each skinned draw. Channel sets
// other than the three skinned ones, and bone indices that do not pack (outside 0..31 or not
// finite; reported), make no GL objects and draw nothing.

#include "render/gl/GLMesh.h"

namespace vell {

struct Matrix44;

class GLHwSkinnedMesh final : public GLMesh {
public:
    // Queues the upload; no GL call.
    GLHwSkinnedMesh(GLRenderer& renderer, const MeshData& source);
    // Withdraws a pending upload, else deletes the GL objects (frame thread).
    ~GLHwSkinnedMesh() override;

    uint32_t getSkinningKind() const override;
    // Draws with whatever bone matrices the current program holds.
    void draw() const { drawElements(vertexArray_); }
    // Hands the bones to the current program (at most 32 are used), then draws.
    void drawSkinned(const Matrix44* bones, int32_t count) const;

    uint32_t vertexBuffer() const { return vertexBuffer_; }
    uint32_t vertexArray() const { return vertexArray_; }

private:
    static void runUpload(void* mesh);
    void upload();

    uint32_t vertexBuffer_ = 0;
    uint32_t vertexArray_ = 0;
};

}  // namespace vell
