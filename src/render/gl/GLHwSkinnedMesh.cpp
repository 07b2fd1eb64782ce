/*
 * Uploads mesh data as one interleaved vertex buffer for skinning in the vertex shader, and draws
 * it with bones handed to the current program. Construction only queues the work; the static
 * callback later runs the upload on the mesh. An upload that gives up early leaves the vertex
 * array name at 0, which drawSkinned tests.
 */
#include "render/gl/GLHwSkinnedMesh.h"

#include "assets/formats/MeshData.h"
#include "core/Log.h"
#include "core/TextForms.h"
#include "gpu/RenderLimits.h"
#include "render/gl/GLBufferUtils.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLMeshLayout.h"
#include "render/gl/GLRenderer.h"
#include "render/gl/GLShaderProgram.h"
#include "render/gl/GLStateCache.h"

namespace vell {

GLHwSkinnedMesh::GLHwSkinnedMesh(GLRenderer& renderer, const MeshData& source)
    : GLMesh(renderer, source, &GLHwSkinnedMesh::runUpload) {
    queueUpload();
}

GLHwSkinnedMesh::~GLHwSkinnedMesh() {
    // Withdrawn before anything is torn down, so that the queue cannot call upload on a destroyed
    // mesh.
    cancelUpload();
    deleteBuffers(&vertexArray_, &vertexBuffer_, 1);
}

uint32_t GLHwSkinnedMesh::getSkinningKind() const {
    return MeshKindHardwareSkinned;
}

void GLHwSkinnedMesh::runUpload(void* mesh) {
    static_cast<GLHwSkinnedMesh*>(static_cast<GLMesh*>(mesh))->upload();
}

void GLHwSkinnedMesh::upload() {
    // Cleared before the checks, so a mesh that is refused does not stay marked as pending.
    uploadPending_ = false;
    const VertexData& vertices = source_.vertexData;
    if (!mesh_tools::isSkinnedChannelSet(vertices.channels)) return;
    // The packed float holds three indices in base 32: a larger index would alias another bone.
    const uint32_t bad = findUnpackableBoneIndex(vertices);
    // A result below the count is the position of the offending vertex; otherwise all of them
    // pack.
    if (bad < vertices.count) {
        const float* index = vertices.getVertexAttribute(VERTEX_BONE_INDICES, bad);
        log("GLMesh", LogError, "Skinned mesh not uploaded: vertex %u has bone indices (%s, %s, %s), not 0 to 31",
            bad, NumberText(index[0]).c_str(), NumberText(index[1]).c_str(), NumberText(index[2]).c_str());
        return;
    }
    if (!canUpload("Skinned mesh")) return;
    // Buffers bound below must not land in an array a draw left bound.
    glState().bindVertexArray(0);
    vertexBuffer_ = createVertexBuffer(size_t(vertices.count) * kSkinnedVertexBytes, &fillHardwareSkinnedRecords);
    if (vertexBuffer_ == 0) return;
    vertexCount_ = vertices.count;
    const GLFunctions& f = gl();
    f.glGenVertexArrays(1, &vertexArray_);
    glState().bindVertexArray(vertexArray_);
    indexCount_ = source_.indexData.count;
    // Created while the vertex array is bound, so that the array records it as its index buffer.
    indexBuffer_ = createIndexBuffer(source_.indexData);
    setAttributes(kHardwareSkinnedAttributes, 4, kSkinnedVertexBytes);
    // The attribute pointers have already captured the vertex buffer, so unbinding it here does
    // not detach it from the array.
    f.glBindBuffer(GL_ARRAY_BUFFER, 0);
    glState().bindVertexArray(0);
}

void GLHwSkinnedMesh::drawSkinned(const Matrix44* bones, int32_t count) const {
    // Tested before the program, so a mesh without GL objects returns quietly and does not reach
    // the fatal call.
    if (vertexArray_ == 0 || indexCount_ == 0) return;
    GLShaderProgram* program = renderer_.currentGLProgram();
    if (program == nullptr) fatal("GLMesh", "Skinned draw without a current program");
    program->setBoneMatrices(bones, count);
    draw();
}

}  // namespace vell
