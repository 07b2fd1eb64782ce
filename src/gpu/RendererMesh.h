#pragma once
// The GPU copy of a mesh; its owner deletes it through the virtual destructor.

#include <cstdint>

namespace vell {

class RendererMesh {
public:
    virtual ~RendererMesh() = default;
    // The MeshKind the mesh was made as.
    virtual uint32_t getSkinningKind() const = 0;
};

}  // namespace vell
