#pragma once
// A GPU mesh skinned on the CPU (kind 2): the bind pose is kept in memory, and every draw moves
// the vertices by the bones and streams them into one of two vertex buffers, which alternate
// from draw to draw. Accepts the same three channel sets as the hardware-skinned mesh; others
// make no GL objects and draw nothing.

#include "render/gl/GLMesh.h"
#include "render/gl/GLMeshLayout.h"

#include <memory>

namespace vell {

struct Matrix44;

class GLSwSkinnedMesh final : public GLMesh {
public:
    // Queues the upload; no GL call.
    GLSwSkinnedMesh(GLRenderer& renderer, const MeshData& source);
    // Withdraws a pending upload, else deletes the GL objects (frame thread).
    ~GLSwSkinnedMesh() override;

    uint32_t getSkinningKind() const override;
    // Skins into buffer current(), draws it with the current program and switches to the
    // other. A bone index at or past count contributes nothing. No allocation.
    void drawSkinned(const Matrix44* bones, int32_t count);

    uint32_t current() const { return current_; }
    uint32_t vertexBuffer(uint32_t i) const { return vertexBuffers_[i]; }
    uint32_t vertexArray(uint32_t i) const { return vertexArrays_[i]; }

private:
    static void runUpload(void* mesh);
    void upload();

    uint32_t vertexBuffers_[2] = {};
    uint32_t vertexArrays_[2] = {};
    std::unique_ptr<SkinnedBindPose[]> bindPose_;
    std::unique_ptr<SkinnedVertex[]> skinned_;
    uint32_t current_ = 0;
};

}  // namespace vell
