#include "render/gl/GLMesh.h"

#include "assets/formats/MeshData.h"
#include "core/Log.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLLimits.h"
#include "render/gl/GLMeshLayout.h"
#include "render/gl/GLRenderer.h"

#include <new>

namespace vell {

namespace {

const char* const kModule = "GLMesh";

}  // namespace

GLMesh::Staging::Staging(GLRenderer& renderer, size_t bytes) : renderer_(renderer) {
    const ScratchArea& scratch = renderer.scratchArea();
    const size_t free = kScratchBytes - size_t(scratch.top - scratch.base);
    if (bytes <= free) {
        data_ = reinterpret_cast<float*>(renderer.borrowScratch(bytes));
        borrowed_ = bytes;
        return;
    }
    // Larger meshes than the staging storage holds get a block of their own: same bytes.
    heap_.reset(new (std::nothrow) char[bytes]);
    data_ = reinterpret_cast<float*>(heap_.get());
    if (data_ == nullptr) log(kModule, LogError, "No memory for %zu bytes of vertex records", bytes);
}

GLMesh::Staging::~Staging() {
    if (borrowed_ != 0) renderer_.returnScratch(borrowed_);
}

GLMesh::GLMesh(GLRenderer& renderer, const MeshData& source, void (*run)(void* mesh))
    : renderer_(renderer), source_(source) {
    node_.user = this;
    node_.run = run;
}

void GLMesh::queueUpload() {
    renderer_.queueMeshUpload(node_);
}

void GLMesh::cancelUpload() {
    if (!uploadPending_) return;
    renderer_.cancelMeshUpload(node_);
    uploadPending_ = false;
}

bool GLMesh::canUpload(const char* what) const {
    const GLFunctions& f = gl();
    if (f.glGenVertexArrays == nullptr || f.glBindVertexArray == nullptr || f.glDeleteVertexArrays == nullptr) {
        log(kModule, LogError, "%s not uploaded: the driver has no vertex arrays", what);
        return false;
    }
    const IndexData& indices = source_.indexData;
    const uint32_t vertices = source_.vertexData.count;
    for (uint32_t i = 0; i < indices.count; ++i) {
        if (indices.indices[i] >= vertices) {
            log(kModule, LogError, "%s not uploaded: index %u names vertex %u of %u", what, i, indices.indices[i],
                vertices);
            return false;
        }
    }
    return true;
}

void GLMesh::deleteIndexBuffer() {
    if (indexBuffer_ == 0) return;
    gl().glDeleteBuffers(1, &indexBuffer_);
    indexBuffer_ = 0;
}

void GLMesh::setAttributes(const GLMeshAttribute* attributes, uint32_t count, uint32_t stride) {
    const GLFunctions& f = gl();
    for (uint32_t i = 0; i < count; ++i) {
        const GLMeshAttribute& a = attributes[i];
        f.glVertexAttribPointer(a.location, GLint(a.components), GL_FLOAT, GL_FALSE, GLsizei(stride),
                                reinterpret_cast<const void*>(uintptr_t(a.offset)));
        f.glEnableVertexAttribArray(a.location);
    }
}

void GLMesh::drawElements(uint32_t vertexArray) const {
    if (vertexArray == 0 || indexCount_ == 0 || vertexCount_ == 0) return;
    const GLFunctions& f = gl();
    f.glBindVertexArray(vertexArray);
    // GPU meshes are triangle lists whatever the mesh data's drawing mode.
    f.glDrawRangeElements(GL_TRIANGLES, 0, vertexCount_ - 1, GLsizei(indexCount_), GL_UNSIGNED_INT, nullptr);
    f.glBindVertexArray(0);
}

}  // namespace vell
