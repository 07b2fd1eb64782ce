#pragma once
// What the three GPU mesh classes share: the renderer and mesh data they were made from, the
// pending-upload node that queues their GL work on the renderer's mesh list, their counts and
// index buffer, and the indexed triangle draw. Construction makes no GL call; the upload runs
// at the next processPendingUploads on the frame thread and reads the mesh data then, so its
// owner keeps the data alive and unchanged until then. A mesh whose upload has not run, or
// whose data was refused, draws nothing.

#include "gpu/PendingUpload.h"
#include "gpu/RendererMesh.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vell {

class GLRenderer;
struct GLMeshAttribute;
struct MeshData;
struct VertexData;

class GLMesh : public RendererMesh {
public:
    GLMesh(const GLMesh&) = delete;
    GLMesh& operator=(const GLMesh&) = delete;

    bool uploadPending() const { return uploadPending_; }
    uint32_t vertexCount() const { return vertexCount_; }
    uint32_t indexCount() const { return indexCount_; }
    uint32_t indexBuffer() const { return indexBuffer_; }

protected:
    // Bytes an upload assembles its vertex records in when the driver does not map the buffer:
    // the renderer's staging storage when they fit in what is left of it, else a heap block of
    // their own. data() is null when neither could be had (reported).
    class Staging {
    public:
        Staging(GLRenderer& renderer, size_t bytes);
        ~Staging();
        Staging(const Staging&) = delete;
        Staging& operator=(const Staging&) = delete;
        float* data() const { return data_; }

    private:
        GLRenderer& renderer_;
        size_t borrowed_ = 0;
        std::unique_ptr<char[]> heap_;
        float* data_ = nullptr;
    };

    // No GL call; run is the subclass's upload, handed the mesh as its user pointer.
    GLMesh(GLRenderer& renderer, const MeshData& source, void (*run)(void* mesh));
    // Puts the node on the renderer's mesh list; the subclass's constructor calls it last.
    void queueUpload();
    // Takes the node off the list while the upload is pending; subclass destructors call it first.
    void cancelUpload();
    // Checks that the source's indices all name a vertex (reported when not) and that the
    // driver has vertex arrays; false refuses the upload.
    bool canUpload(const char* what) const;
    // Generates an array buffer of bytes (static draw), leaves it bound and has write fill it
    // with the source's vertex records: straight into the driver's storage when it maps it, else
    // through staging. 0, with no buffer, when staging cannot be had.
    uint32_t createVertexBuffer(size_t bytes, void (*write)(const VertexData& vertices, float* out));
    // Deletes the count vertex arrays and vertex buffers that exist, and the index buffer when
    // there is one, and zeroes their names.
    void deleteBuffers(uint32_t* vertexArrays, uint32_t* vertexBuffers, uint32_t count);
    // Sets and enables attributes of the bound vertex array over the bound array buffer.
    static void setAttributes(const GLMeshAttribute* attributes, uint32_t count, uint32_t stride);
    // One indexed triangle-list draw of all indices through the vertex array, which stays bound.
    void drawElements(uint32_t vertexArray) const;

    GLRenderer& renderer_;
    const MeshData& source_;
    PendingUpload node_;
    bool uploadPending_ = true;
    uint32_t vertexCount_ = 0;
    uint32_t indexCount_ = 0;
    uint32_t indexBuffer_ = 0;
};

}  // namespace vell
