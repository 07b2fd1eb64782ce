/*
 * Keeps a skinned mesh's vertices on the CPU, moves them by the bones for each draw and sends the
 * result to GL. The constructor only queues the work; the queued callback reaches upload, which
 * fills the CPU records and makes two vertex arrays with a buffer each and one shared index
 * buffer. A draw before that, or after an upload that gave up, finds array 0 and does nothing.
 */
#include "render/gl/GLSwSkinnedMesh.h"

#include "assets/formats/MeshData.h"
#include "core/Log.h"
#include "gpu/RenderLimits.h"
#include "render/gl/GLBufferUtils.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLStateCache.h"

#include <new>

namespace vell {

GLSwSkinnedMesh::GLSwSkinnedMesh(GLRenderer& renderer, const MeshData& source)
    : GLMesh(renderer, source, &GLSwSkinnedMesh::runUpload) {
    queueUpload();
}

GLSwSkinnedMesh::~GLSwSkinnedMesh() {
    cancelUpload();
    deleteBuffers(vertexArrays_, vertexBuffers_, 2);
}

uint32_t GLSwSkinnedMesh::getSkinningKind() const {
    return MeshKindSoftwareSkinned;
}

void GLSwSkinnedMesh::runUpload(void* mesh) {
    // The pointer is read as a GLMesh* before the downcast, so the callback must be queued with
    // the base pointer.
    static_cast<GLSwSkinnedMesh*>(static_cast<GLMesh*>(mesh))->upload();
}

void GLSwSkinnedMesh::upload() {
    uploadPending_ = false;
    const VertexData& vertices = source_.vertexData;
    if (!mesh_tools::isSkinnedChannelSet(vertices.channels) || !canUpload("Skinned mesh")) return;
    // Buffers bound below must not land in an array a draw left bound.
    glState().bindVertexArray(0);
    bindPose_.reset(new (std::nothrow) SkinnedBindPose[vertices.count]);
    skinned_.reset(new (std::nothrow) SkinnedVertex[vertices.count]);
    if (bindPose_ == nullptr || skinned_ == nullptr) {
        log("GLMesh", LogError, "No memory for the %u vertices of a skinned mesh", vertices.count);
        bindPose_.reset();
        skinned_.reset();
        return;
    }
    fillSoftwareSkinnedRecords(vertices, bindPose_.get(), skinned_.get());
    vertexCount_ = vertices.count;
    indexCount_ = source_.indexData.count;
    const GLFunctions& f = gl();
    const GLsizeiptr bytes = GLsizeiptr(vertexCount_) * kSkinnedVertexBytes;
    f.glGenBuffers(2, vertexBuffers_);
    f.glGenVertexArrays(2, vertexArrays_);
    for (uint32_t i = 0; i < 2; ++i) {
        f.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffers_[i]);
        // Allocates the full size in both buffers, which the draws' glBufferSubData needs, as it
        // cannot grow a buffer.
        f.glBufferData(GL_ARRAY_BUFFER, bytes, skinned_.get(), GL_DYNAMIC_DRAW);
        glState().bindVertexArray(vertexArrays_[i]);
        // The index buffer binding belongs to the vertex array, so the second array needs its own
        // bind of the buffer made in the first pass.
        if (i == 0)
            indexBuffer_ = createIndexBuffer(source_.indexData);
        else
            f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
        setAttributes(kSoftwareSkinnedAttributes, 4, kSkinnedVertexBytes);
    }
    f.glBindBuffer(GL_ARRAY_BUFFER, 0);
    glState().bindVertexArray(0);
}

void GLSwSkinnedMesh::drawSkinned(const Matrix44* bones, int32_t count) {
    if (vertexArrays_[0] == 0) return;
    // A negative count becomes 0; converted directly, -1 would be 4294967295 bones.
    skinVertices(bindPose_.get(), skinned_.get(), vertexCount_, bones, count > 0 ? uint32_t(count) : 0);
    const GLFunctions& f = gl();
    f.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffers_[current_]);
    f.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vertexCount_) * kSkinnedVertexBytes, skinned_.get());
    f.glBindBuffer(GL_ARRAY_BUFFER, 0);
    drawElements(vertexArrays_[current_]);
    // Goes 0, 1, 0, so the next draw writes the buffer this one did not read.
    current_ = 1 - current_;
}

}  // namespace vell
