/*
 * Carries a mesh from plain mesh data to buffers a draw can use. The constructor only ties a
 * callback to the object; the GL work waits until the renderer runs it. That work builds on the
 * helpers here: a check of driver and indices, a filled vertex buffer left bound, then attributes
 * recorded against it. Drawing relies on the counts and names an upload leaves behind, so zeros
 * there mean nothing to draw.
 */
#include "render/gl/GLMesh.h"

#include "assets/formats/MeshData.h"
#include "core/Log.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLLimits.h"
#include "render/gl/GLMeshLayout.h"
#include "render/gl/GLRenderer.h"
#include "render/gl/GLStateCache.h"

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
        // A non-zero size doubles as the mark that the destructor has scratch to give back; with a
        // heap block it stays 0.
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
    // The comparisons are ORed together rather than tested one by one, so good data takes no
    // branch on an index value. With 4 vertices and indices 0 1 2 2 3 4, outside ends as 1.
    uint32_t outside = 0;
    for (uint32_t i = 0; i < indices.count; ++i) outside |= uint32_t(indices.indices[i] >= vertices);
    if (outside == 0) return true;
    // The search needs no bound because a bad index is known to exist; in the example it stops at
    // i = 5, which names vertex 4 of 4.
    uint32_t i = 0;
    while (indices.indices[i] < vertices) ++i;
    log(kModule, LogError, "%s not uploaded: index %u names vertex %u of %u", what, i, indices.indices[i], vertices);
    return false;
}

uint32_t GLMesh::createVertexBuffer(size_t bytes, void (*write)(const VertexData& vertices, float* out)) {
    const GLFunctions& f = gl();
    GLuint buffer = 0;
    f.glGenBuffers(1, &buffer);
    f.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    f.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), nullptr, GL_STATIC_DRAW);
    if (bytes == 0) return buffer;
    // Writing into the mapped store spares copying the records a second time.
    if (void* mapped = f.glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY)) {
        write(source_.vertexData, static_cast<float*>(mapped));
        if (f.glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE) return buffer;
        // The store was lost while mapped: fill it again below.
    }
    Staging staging(renderer_, bytes);
    if (staging.data() == nullptr) {
        f.glBindBuffer(GL_ARRAY_BUFFER, 0);
        f.glDeleteBuffers(1, &buffer);
        return 0;
    }
    write(source_.vertexData, staging.data());
    // GL copies the bytes before this call returns, so the staging memory may go when the function
    // ends.
    f.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), staging.data());
    return buffer;
}

void GLMesh::deleteBuffers(uint32_t* vertexArrays, uint32_t* vertexBuffers, uint32_t count) {
    const GLFunctions& f = gl();
    for (uint32_t i = 0; i < count; ++i) {
        if (vertexArrays[i] != 0) {
            // The cache drops the name before GL frees it: GL may hand out the same number again,
            // and a stale match would then skip a bind that is needed.
            glState().forgetVertexArray(vertexArrays[i]);
            f.glDeleteVertexArrays(1, &vertexArrays[i]);
        }
        if (vertexBuffers[i] != 0) f.glDeleteBuffers(1, &vertexBuffers[i]);
        vertexArrays[i] = vertexBuffers[i] = 0;
    }
    if (indexBuffer_ != 0) f.glDeleteBuffers(1, &indexBuffer_);
    indexBuffer_ = 0;
}

void GLMesh::setAttributes(const GLMeshAttribute* attributes, uint32_t count, uint32_t stride) {
    const GLFunctions& f = gl();
    for (uint32_t i = 0; i < count; ++i) {
        const GLMeshAttribute& a = attributes[i];
        // This call records the array buffer bound at the moment, and the last argument is a byte
        // offset into that buffer, not an address.
        f.glVertexAttribPointer(a.location, GLint(a.components), GL_FLOAT, GL_FALSE, GLsizei(stride),
                                reinterpret_cast<const void*>(uintptr_t(a.offset)));
        f.glEnableVertexAttribArray(a.location);
    }
}

void GLMesh::drawElements(uint32_t vertexArray) const {
    // The vertex count test also keeps vertexCount_ - 1 below from wrapping round to the largest
    // uint32_t.
    if (vertexArray == 0 || indexCount_ == 0 || vertexCount_ == 0) return;
    // The array stays bound: the next draw of the same mesh binds nothing, and whatever needs
    // array 0 binds it through the cache.
    glState().bindVertexArray(vertexArray);
    // GPU meshes are triangle lists whatever the mesh data's drawing mode.
    gl().glDrawRangeElements(GL_TRIANGLES, 0, vertexCount_ - 1, GLsizei(indexCount_), GL_UNSIGNED_INT, nullptr);
}

}  // namespace vell
