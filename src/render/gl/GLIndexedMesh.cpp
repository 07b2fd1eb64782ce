/*
 * Uploads static mesh data into a vertex buffer, an index buffer and a vertex array, using the
 * layout that matches its channels. The constructor queues the upload, and the static callback
 * runs it later. If no layout fits or the upload is refused, the GL names stay 0.
 */
#include "render/gl/GLIndexedMesh.h"

#include "assets/formats/MeshData.h"
#include "gpu/RenderLimits.h"
#include "render/gl/GLBufferUtils.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLMeshLayout.h"
#include "render/gl/GLStateCache.h"

namespace vell {

GLIndexedMesh::GLIndexedMesh(GLRenderer& renderer, const MeshData& source)
    : GLMesh(renderer, source, &GLIndexedMesh::runUpload) {
    queueUpload();
}

GLIndexedMesh::~GLIndexedMesh() {
    cancelUpload();
    deleteBuffers(&vertexArray_, &vertexBuffer_, 1);
}

uint32_t GLIndexedMesh::getSkinningKind() const {
    return MeshKindIndexed;
}

void GLIndexedMesh::runUpload(void* mesh) {
    // Goes back through GLMesh before the derived type, since the queued pointer is treated as one
    // to the base.
    static_cast<GLIndexedMesh*>(static_cast<GLMesh*>(mesh))->upload();
}

void GLIndexedMesh::upload() {
    uploadPending_ = false;
    const VertexData& vertices = source_.vertexData;
    // Set ahead of the checks, so the count is known even for a mesh that gets no GL objects.
    vertexCount_ = vertices.count;
    const GLIndexedLayout* layout = findIndexedLayout(vertices.channels);
    if (layout == nullptr || !canUpload("Mesh")) return;
    // Buffers bound below must not land in an array a draw left bound.
    glState().bindVertexArray(0);
    vertexBuffer_ = createVertexBuffer(size_t(vertices.count) * layout->stride, layout->interleave);
    if (vertexBuffer_ == 0) return;
    const GLFunctions& f = gl();
    f.glGenVertexArrays(1, &vertexArray_);
    glState().bindVertexArray(vertexArray_);
    GLMeshAttribute attributes[kMaxMeshAttributes];
    // The inner call fills the array and returns how many entries it wrote; arguments are
    // evaluated before setAttributes starts, so it sees the filled array.
    setAttributes(attributes, indexedLayoutAttributes(*layout, attributes), layout->stride);
    f.glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Bound while the vertex array is, so that the array records it.
    indexCount_ = source_.indexData.count;
    indexBuffer_ = createIndexBuffer(source_.indexData);
    glState().bindVertexArray(0);
}

}  // namespace vell
