/*
 * Unpacks the flat arrays of each element draw into a Draw, appends it to a list and then passes
 * the call on to the recorder, so log and geometry describe the same draws. The list is separate
 * from the call log and grows until a test clears it.
 */
#pragma once
// The recording renderer, also keeping the vertices of every element draw.

#include "RecordingRenderer.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <vector>

namespace vell::test {

class CapturingRenderer : public RecordingRenderer {
public:
    struct Draw {
        std::vector<Vector3> positions;
        std::vector<Vector3> normals;  // empty without normals
        std::vector<Vector2> uvs;
        std::vector<Vector4> colours;
        std::vector<uint32_t> indices;
    };
    // Copies the data, so a test can read it after the caller has reused its arrays. Only normals
    // may be null. Vertex 2, for example, takes floats 6 to 8 as position, 4 and 5 as uv.
    void drawElements3D(uint32_t mode, const float* positions, const float* normals, const float* uvs,
                        const float* colours, int32_t vertexCount, const uint32_t* indices,
                        int32_t indexCount) override {
        Draw draw;
        for (int32_t i = 0; i < vertexCount; ++i) {
            draw.positions.push_back({positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]});
            if (normals != nullptr) draw.normals.push_back({normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]});
            draw.uvs.push_back({uvs[2 * i], uvs[2 * i + 1]});
            draw.colours.push_back({colours[4 * i], colours[4 * i + 1], colours[4 * i + 2], colours[4 * i + 3]});
        }
        draw.indices.assign(indices, indices + indexCount);
        draws.push_back(draw);
        RecordingRenderer::drawElements3D(mode, positions, normals, uvs, colours, vertexCount, indices, indexCount);
    }
    std::vector<Draw> draws;
};

}  // namespace vell::test
