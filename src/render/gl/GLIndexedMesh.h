#pragma once
// A static GPU mesh (kind 0): one interleaved vertex buffer in one of the thirteen indexed
// layouts, chosen by the exact channel set of the mesh data. Other channel sets make no GL
// objects and draw nothing.

#include "render/gl/GLMesh.h"

namespace vell {

class GLIndexedMesh final : public GLMesh {
public:
    // Queues the upload; no GL call.
    GLIndexedMesh(GLRenderer& renderer, const MeshData& source);
    // Withdraws a pending upload, else deletes the GL objects (frame thread).
    ~GLIndexedMesh() override;

    uint32_t getSkinningKind() const override;
    // Draws the triangles with the current program.
    void draw() const { drawElements(vertexArray_); }

    uint32_t vertexBuffer() const { return vertexBuffer_; }
    uint32_t vertexArray() const { return vertexArray_; }

private:
    static void runUpload(void* mesh);
    void upload();

    uint32_t vertexBuffer_ = 0;
    uint32_t vertexArray_ = 0;
};

}  // namespace vell
