/*
 * Feeds the mesh checks small meshes with one thing wrong at a time and compares both the result
 * and the log. A helper builds a sound triangle, each table row damages it or builds its own mesh,
 * and a single loop runs the check on the outcome. The rows also pin down the order of the checks,
 * because only the first fault is reported. A last test calls the vertex checks directly, without
 * a mesh around them.
 */
#include "assets/formats/MeshCheck.h"

#include "assets/formats/MeshData.h"
#include "core/Log.h"
#include "MeshTestSupport.h"
#include "TestSupport.h"

#include <cmath>
#include <functional>
#include <limits>

namespace vell {
namespace {

using test::setChannel;
using test::setIndices;

// One sound triangle: 3-D positions, normals, UVs, indices.
void makeTriangle(MeshData& mesh, uint32_t extraChannels = 0) {
    mesh.drawMode = DRAW_MODE_TRIANGLES;
    mesh.vertexData.allocate(VERTEX_POSITION_3D | VERTEX_NORMAL | VERTEX_UV0 | VERTEX_UV1 | extraChannels, 3);
    // Channels that get no values of their own, extra ones included, must still hold finite
    // numbers, or the sound triangle could fail the check.
    std::fill(mesh.vertexData.data, mesh.vertexData.data + mesh.vertexData.floatCount(), 0.0f);
    setChannel(mesh.vertexData, VERTEX_POSITION_3D, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    setIndices(mesh.indexData, {0, 1, 2});
}

TEST(MeshCheckTest, MeshIntegrityReportsTheFirstFault) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    // A fresh mesh also lacks vertex data, yet its mode is what gets reported, so the mode is
    // checked first. Lists need indices while strips may go without; a strip that has them is
    // still held to the range. With three vertices, index 3 is the first one out of range. The
    // tangent case spoils float 11, the last of 3 * 4, so a scan that stops early would miss it.
    const struct {
        const char* name;
        std::function<void(MeshData&)> setUp;
        const char* message;  // null: the mesh passes
    } kCases[] = {
        {"sound triangle", [](MeshData& m) { makeTriangle(m); }, nullptr},
        {"fresh mesh", [](MeshData&) {}, "checkMeshIntegrity: unknown mesh drawing mode"},
        {"negative mode", [](MeshData& m) { makeTriangle(m); m.drawMode = -1; }, "checkMeshIntegrity: unknown mesh drawing mode"},
        {"no vertex data", [](MeshData& m) { m.drawMode = DRAW_MODE_TRIANGLE_FAN; }, "checkMeshIntegrity: no vertex data"},
        {"triangle list without indices", [](MeshData& m) { makeTriangle(m); m.indexData.clear(); },
         "checkMeshIntegrity: index data missing"},
        {"line list without indices", [](MeshData& m) { makeTriangle(m); m.indexData.clear(); m.drawMode = DRAW_MODE_LINES; },
         "checkMeshIntegrity: index data missing"},
        {"strip without indices", [](MeshData& m) { makeTriangle(m); m.indexData.clear(); m.drawMode = DRAW_MODE_TRIANGLE_STRIP; },
         nullptr},
        {"vertex count 0", [](MeshData& m) { m.drawMode = DRAW_MODE_LINE_STRIP; m.vertexData.allocate(VERTEX_POSITION_3D, 0); },
         "checkVertexDataIntegrity: vertex count 0"},
        {"both positions",
         [](MeshData& m) { makeTriangle(m, VERTEX_POSITION_2D); },
         "checkVertexDataIntegrity: has both 2D and 3D positions"},
        {"infinite position", [=](MeshData& m) { makeTriangle(m); m.vertexData.data[4] = kInf; },
         "checkVertexArrayIntegrity: data not finite in array: VERTEX_POSITION_3D"},
        {"NaN in the second UVs", [=](MeshData& m) { makeTriangle(m); m.vertexData.getVertexAttribute(VERTEX_UV1, 2)[1] = kNaN; },
         "checkVertexArrayIntegrity: data not finite in array: VERTEX_UV1"},
        {"NaN tangent", [=](MeshData& m) { makeTriangle(m, VERTEX_TANGENT); m.vertexData.getAttribute(VERTEX_TANGENT)[11] = kNaN; },
         "checkVertexArrayIntegrity: data not finite in array: VERTEX_TANGENT"},
        {"NaN bone index", [=](MeshData& m) { makeTriangle(m, VERTEX_BONE_INDICES); m.vertexData.getAttribute(VERTEX_BONE_INDICES)[0] = kNaN; },
         "checkVertexArrayIntegrity: data not finite in array: VERTEX_BONE_INDICES"},
        {"tangents without normals",
         [](MeshData& m) {
             // A strip passes without indices, so the check gets as far as the tangents.
             m.drawMode = DRAW_MODE_TRIANGLE_STRIP;
             m.vertexData.allocate(VERTEX_POSITION_3D | VERTEX_TANGENT, 1);
             // One vertex takes 3 position floats and 4 tangent floats, 7 in all; zeros keep them
             // finite, which leaves the missing normals as the only fault.
             std::fill(m.vertexData.data, m.vertexData.data + 7, 0.0f);
         },
         "checkVertexDataIntegrity: tangents exist without normals"},
        {"index count 0", [](MeshData& m) { makeTriangle(m); m.indexData.allocate(0); }, "checkIndexDataIntegrity: index count 0"},
        {"index out of range", [](MeshData& m) { makeTriangle(m); m.indexData.indices[2] = 3; },
         "checkIndexDataIntegrity: index out of range"},
        {"strip with a bad index", [](MeshData& m) { makeTriangle(m); m.drawMode = DRAW_MODE_TRIANGLE_STRIP; m.indexData.indices[0] = 7; },
         "checkIndexDataIntegrity: index out of range"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new mesh for each case, so that no damage carries over.
        MeshData mesh;
        c.setUp(mesh);
        // Starts after the set-up, so that only what the check itself logs is counted.
        test::LogCapture capture;
        EXPECT_EQ(checkMeshIntegrity(mesh), c.message == nullptr);
        if (c.message) {
            // Exactly one record: the check stops at the first fault and does not go on to list
            // others.
            ASSERT_EQ(capture.size(), 1u);
            EXPECT_EQ(capture.records()[0].module, "mesh_check");
            EXPECT_EQ(capture.records()[0].level, LogError);
            EXPECT_EQ(capture.records()[0].message, c.message);
        } else {
            EXPECT_EQ(capture.size(), 0u);
        }
    }
}

// Positions are not required at this level, and asking about a channel that the data does not have
// counts as a pass.
TEST(MeshCheckTest, VerticesWithoutPositionsPass) {
    VertexData normalsOnly;
    normalsOnly.allocate(VERTEX_NORMAL, 1);
    setChannel(normalsOnly, VERTEX_NORMAL, {0, 0, 1});
    EXPECT_TRUE(checkVertexDataIntegrity(normalsOnly));
    EXPECT_TRUE(checkVertexArrayIntegrity(normalsOnly, VERTEX_UV0));  // absent
}

}  // namespace
}  // namespace vell
