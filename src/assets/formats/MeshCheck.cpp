/*
 * Tests a mesh before use and logs the reason for the first failure. checkMeshIntegrity looks at
 * the drawing mode and at which buffers exist, then hands the vertices and the indices to their
 * own checks. The vertex check goes channel by channel through checkVertexArrayIntegrity. The
 * quick tests of flags and pointers thus come before the scans over floats and indices.
 */
#include "assets/formats/MeshCheck.h"

#include "assets/formats/MeshData.h"
#include "assets/formats/MeshTools.h"
#include "core/Log.h"

#include <initializer_list>

namespace vell {

namespace {
const char* const kModule = "mesh_check";
}  // namespace

bool checkVertexArrayIntegrity(const VertexData& vertices, uint32_t channel) {
    const float* start = vertices.getAttribute(channel);
    // An absent channel has to leave here, because attributeEnd is fatal for one.
    if (start == nullptr) return true;
    if (mesh_tools::allFinite(start, vertices.attributeEnd(channel))) return true;
    log(kModule, LogError, "checkVertexArrayIntegrity: data not finite in array: %s",
        mesh_tools::vertexChannelName(channel));
    return false;
}

bool checkVertexDataIntegrity(const VertexData& vertices) {
    if (vertices.count == 0) {
        log(kModule, LogError, "checkVertexDataIntegrity: vertex count 0");
        return false;
    }
    bool has2D = (vertices.channels & VERTEX_POSITION_2D) != 0;
    bool has3D = (vertices.channels & VERTEX_POSITION_3D) != 0;
    if (has2D && has3D) {
        log(kModule, LogError, "checkVertexDataIntegrity: has both 2D and 3D positions");
        return false;
    }
    // With neither position flag set, the 3-D channel is asked for, found absent and passed.
    if (!checkVertexArrayIntegrity(vertices, has2D ? VERTEX_POSITION_2D : VERTEX_POSITION_3D)) return false;
    if (vertices.channels & VERTEX_NORMAL) {
        if (!checkVertexArrayIntegrity(vertices, VERTEX_NORMAL)) return false;
        // Normals may stand without tangents: the absent array passes.
        if (!checkVertexArrayIntegrity(vertices, VERTEX_TANGENT)) return false;
    } else if (vertices.channels & VERTEX_TANGENT) {
        log(kModule, LogError, "checkVertexDataIntegrity: tangents exist without normals");
        return false;
    }
    for (uint32_t channel : {VERTEX_UV0, VERTEX_UV1, VERTEX_COLOR0, VERTEX_COLOR1, VERTEX_BONE_WEIGHTS,
                             VERTEX_BONE_INDICES})
        if (!checkVertexArrayIntegrity(vertices, channel)) return false;
    return true;
}

bool checkIndexDataIntegrity(const IndexData& indices, const VertexData& vertices) {
    if (indices.count == 0) {
        log(kModule, LogError, "checkIndexDataIntegrity: index count 0");
        return false;
    }
    for (uint32_t i = 0; i < indices.count; ++i) {
        // With 8 vertices the last valid index is 7.
        if (indices.indices[i] >= vertices.count) {
            log(kModule, LogError, "checkIndexDataIntegrity: index out of range");
            return false;
        }
    }
    return true;
}

bool checkMeshIntegrity(const MeshData& mesh) {
    // kDrawModeUnset is 5, one above DRAW_MODE_TRIANGLE_FAN, so a mesh whose mode was not chosen
    // fails here.
    if (mesh.drawMode < 0 || mesh.drawMode > DRAW_MODE_TRIANGLE_FAN) {
        log(kModule, LogError, "checkMeshIntegrity: unknown mesh drawing mode");
        return false;
    }
    // isEmpty looks at the pointer, not the count: a buffer allocated for 0 vertices passes here
    // and fails in checkVertexDataIntegrity.
    if (mesh.vertexData.isEmpty()) {
        log(kModule, LogError, "checkMeshIntegrity: no vertex data");
        return false;
    }
    bool needsIndices = mesh.drawMode == DRAW_MODE_LINES || mesh.drawMode == DRAW_MODE_TRIANGLES;
    if (needsIndices && mesh.indexData.isEmpty()) {
        log(kModule, LogError, "checkMeshIntegrity: index data missing");
        return false;
    }
    if (!checkVertexDataIntegrity(mesh.vertexData)) return false;
    // Strips and fans may come without indices, but indices that are there must be in range
    // whatever the mode.
    return mesh.indexData.isEmpty() || checkIndexDataIntegrity(mesh.indexData, mesh.vertexData);
}

}  // namespace vell
