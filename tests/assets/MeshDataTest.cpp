/*
 * Checks the vertex and index containers that the mesh code builds on: how a channel mask turns
 * into one packed float buffer, and what happens to that buffer on allocation, moves and copies.
 * Typically a test allocates, fills channels through the shared helpers, and then compares
 * pointers into the buffer or values read back for one vertex. Allocation has to come before a
 * channel is filled, since the helper writes into existing storage. The last tests generate grid
 * strips and a box; the strips are compared with fixed lists, the box mainly through its geometry.
 */
#include "assets/formats/MeshData.h"

#include "MeshTestSupport.h"
#include "TestSupport.h"

#include <map>
#include <utility>

namespace vell {
namespace {

using test::indexVector;
using test::setChannel;
using test::setIndices;
using test::vertexValues;

TEST(MeshDataTest, ChannelSizesAndNames) {
    const struct {
        uint32_t channel;
        uint32_t floats;
        const char* name;
    } kChannels[] = {
        {VERTEX_POSITION_2D, 2, "VERTEX_POSITION_2D"}, {VERTEX_POSITION_3D, 3, "VERTEX_POSITION_3D"},
        {VERTEX_NORMAL, 3, "VERTEX_NORMAL"},           {VERTEX_TANGENT, 4, "VERTEX_TANGENT"},
        {VERTEX_UV0, 2, "VERTEX_UV0"},                 {VERTEX_UV1, 2, "VERTEX_UV1"},
        {VERTEX_COLOR0, 4, "VERTEX_COLOR0"},           {VERTEX_COLOR1, 4, "VERTEX_COLOR1"},
        {VERTEX_BONE_WEIGHTS, 4, "VERTEX_BONE_WEIGHTS"}, {VERTEX_BONE_INDICES, 4, "VERTEX_BONE_INDICES"},
    };
    for (const auto& c : kChannels) {
        EXPECT_EQ(mesh_tools::channelFloatCount(c.channel), c.floats) << c.name;
        EXPECT_STREQ(mesh_tools::vertexChannelName(c.channel), c.name);
    }
    // Both lookups take exactly one channel bit: 0 has none, 0x3 has two, and 0x400 is a single
    // bit just above the last channel.
    for (uint32_t notOne : {0u, 0x3u, 0x400u}) {
        EXPECT_THROW(mesh_tools::channelFloatCount(notOne), test::FatalError) << notOne;
        EXPECT_THROW(mesh_tools::vertexChannelName(notOne), test::FatalError) << notOne;
    }
}

TEST(MeshDataTest, BufferSizesAndLayout) {
    // The arrays lie one after another in the order of the channel bits, each holding all its
    // vertices. Mask 0x16 is 3-D position, normal and UV0, so 3 + 3 + 2 = 8 floats a vertex and 32
    // for four. The normals start after 4 * 3 = 12 floats and UV0 after 24.
    const struct {
        uint32_t channels;
        uint32_t count;
        uint32_t floats;
        uint32_t channel;  // a channel whose array start is checked
        ptrdiff_t offset;  // -1: absent
    } kCases[] = {
        {0x0, 5, 0, VERTEX_POSITION_3D, -1},
        {0x16, 0, 0, VERTEX_NORMAL, 0},
        {0x16, 4, 32, VERTEX_NORMAL, 12},
        {0x16, 4, 32, VERTEX_UV0, 24},
        {0x16, 4, 32, VERTEX_TANGENT, -1},       // absent although lower channels are present
        {0x3FF, 1, 32, VERTEX_BONE_INDICES, 28},
        {0x3FF | 0xFC00, 1, 32, VERTEX_BONE_INDICES, 28},  // bits above the last channel count nothing
        {0x416, 4, 32, VERTEX_UV0, 24},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "channels 0x" << std::hex << c.channels << " count " << c.count);
        VertexData v;
        v.allocate(c.channels, c.count);
        EXPECT_EQ(v.floatCount(), c.floats);
        EXPECT_EQ(v.byteSize(), 4 * c.floats);
        // Channel 0 names no array, yet it gives the start of the buffer and not null, unlike an
        // absent channel.
        EXPECT_EQ(v.getAttribute(0), v.data);
        const float* start = v.getAttribute(c.channel);
        // A negative offset expects null from both lookups. With count 0 only the pointer
        // difference is checked, so a null buffer passes as well.
        if (c.offset < 0) {
            EXPECT_EQ(start, nullptr);
            EXPECT_EQ(v.getVertexAttribute(c.channel, 0), nullptr);
        } else {
            EXPECT_EQ(start - v.data, c.offset);
        }
    }
    VertexData v;
    v.allocate(VERTEX_POSITION_3D, 100);
    v.allocate(0x16, 4);  // frees the first buffer (the leak check would see it otherwise)
    // The end of the normals is where UV0 begins, (3 + 3) * 4 = 24, and vertex 3 of UV0 lies at 24
    // + 3 * 2 = 30.
    EXPECT_EQ(v.attributeEnd(VERTEX_NORMAL) - v.data, 24);
    EXPECT_EQ(v.getVertexAttribute(VERTEX_UV0, 3) - v.data, 30);
    // An unknown single bit counts as absent and gives null, but a mask of two channels names no
    // single array and is an error.
    EXPECT_EQ(v.getAttribute(0x400), nullptr);
    EXPECT_THROW(v.getVertexAttribute(VERTEX_POSITION_3D | VERTEX_NORMAL, 0), test::FatalError);
}

TEST(MeshDataTest, FreshMeshAndClear) {
    MeshData mesh;
    EXPECT_EQ(mesh.drawMode, kDrawModeUnset);
    EXPECT_EQ(mesh.vertexChannels(), 0u);
    EXPECT_FALSE(mesh.vertexData.bounds.valid);
    EXPECT_TRUE(mesh.isEmpty());
    mesh.vertexData.allocate(VERTEX_POSITION_3D, 2);
    // Set by hand, with no positions written, so that the checks after clear can tell a kept flag
    // from a reset one.
    mesh.vertexData.bounds.valid = true;
    EXPECT_FALSE(mesh.isEmpty());
    mesh.clear();
    EXPECT_TRUE(mesh.isEmpty());
    EXPECT_EQ(mesh.vertexData.count, 0u);
    EXPECT_EQ(mesh.vertexChannels(), VERTEX_POSITION_3D);  // channels and bounds stay
    EXPECT_TRUE(mesh.vertexData.bounds.valid);
}

TEST(MeshDataTest, MovesLeaveTheSourceEmpty) {
    MeshData source;
    source.drawMode = DRAW_MODE_TRIANGLE_STRIP;
    source.vertexData.allocate(VERTEX_POSITION_3D | VERTEX_UV0, 3);
    source.vertexData.bounds.valid = true;
    // The address is kept to show that moveFrom hands over the buffer itself; equal values alone
    // would also fit a copy.
    float* buffer = source.vertexData.data;
    setIndices(source.indexData, {0, 1, 2});

    MeshData mesh;
    mesh.vertexData.allocate(VERTEX_NORMAL, 7);  // replaced, and freed
    mesh.moveFrom(source);
    EXPECT_EQ(mesh.drawMode, DRAW_MODE_TRIANGLE_STRIP);
    EXPECT_EQ(mesh.vertexData.data, buffer);
    EXPECT_EQ(mesh.vertexData.count, 3u);
    EXPECT_EQ(mesh.vertexChannels(), VERTEX_POSITION_3D | VERTEX_UV0);
    EXPECT_TRUE(mesh.vertexData.bounds.valid);
    EXPECT_EQ(indexVector(mesh.indexData), (std::vector<uint32_t>{0, 1, 2}));
    // The source gives up both buffers and its counts but keeps its channel mask, so a non-zero
    // mask does not mean that there is vertex data.
    EXPECT_EQ(source.vertexData.count, 0u);
    EXPECT_EQ(source.vertexData.data, nullptr);
    EXPECT_EQ(source.indexData.count, 0u);
    EXPECT_EQ(source.indexData.indices, nullptr);
    EXPECT_EQ(source.vertexChannels(), VERTEX_POSITION_3D | VERTEX_UV0);
}

TEST(MeshDataTest, SetAttributesFillsPresentChannelsOnly) {
    VertexData v;
    v.allocate(VERTEX_POSITION_2D | VERTEX_NORMAL | VERTEX_COLOR0, 2);
    // No input array holds a nine, so finding them afterwards proves that the null argument left
    // the normals alone.
    setChannel(v, VERTEX_NORMAL, {9, 9, 9, 9, 9, 9});
    const float positions[] = {1, 2, 3, 4};
    const float colours[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    const float unused[] = {7, 7, 7, 7, 7, 7, 7, 7};
    // Positions fill the 2-D channel; a null normal array leaves the normals; uv0 is absent.
    v.setAttributes(positions, nullptr, unused, unused, unused, colours, unused, unused, unused);
    // For the 2-D channel the positions are read two floats a vertex, so vertex 1 is {3, 4}; a
    // stride of three would start at the 4.
    EXPECT_EQ(vertexValues(v, VERTEX_POSITION_2D, 1), (std::vector<float>{3, 4}));
    EXPECT_EQ(vertexValues(v, VERTEX_NORMAL, 0), (std::vector<float>{9, 9, 9}));
    EXPECT_EQ(vertexValues(v, VERTEX_COLOR0, 1), (std::vector<float>{0.5f, 0.6f, 0.7f, 0.8f}));
}

TEST(MeshDataTest, CopiesTakeSharedChannels) {
    VertexData source;
    source.allocate(VERTEX_POSITION_3D | VERTEX_UV0, 2);
    setChannel(source, VERTEX_POSITION_3D, {1, 2, 3, 4, 5, 6});
    setChannel(source, VERTEX_UV0, {0.25f, 0.5f, 0.75f, 1});
    source.bounds = source.computeBounds();

    VertexData converted;
    // convertFrom allocates the target itself with the mask it is given: the UVs are dropped and
    // normals get room. The source has no normals, so their values are not checked.
    converted.convertFrom(source, VERTEX_POSITION_3D | VERTEX_NORMAL);
    EXPECT_EQ(converted.count, 2u);
    EXPECT_EQ(vertexValues(converted, VERTEX_POSITION_3D, 1), (std::vector<float>{4, 5, 6}));

    VertexData copy;
    copy.allocate(VERTEX_POSITION_3D | VERTEX_UV0 | VERTEX_NORMAL, 2);
    setChannel(copy, VERTEX_NORMAL, {0, 0, 1, 0, 0, 1});
    // The target already has the source's vertex count, which copyFrom insists on. Channels that
    // the source lacks keep their values, here the normals, and the bounds come along.
    copy.copyFrom(source);
    EXPECT_EQ(vertexValues(copy, VERTEX_UV0, 1), (std::vector<float>{0.75f, 1}));
    EXPECT_EQ(vertexValues(copy, VERTEX_NORMAL, 1), (std::vector<float>{0, 0, 1}));
    EXPECT_TRUE(copy.bounds.valid);
    EXPECT_EQ(copy.bounds.max, (Vector3{4, 5, 6}));

    // The arguments are target vertex, source, source vertex: vertex 1 of the source replaces
    // vertex 0 here. Target vertex 2 is one past the end and throws.
    copy.copyVertex(0, source, 1);
    EXPECT_EQ(vertexValues(copy, VERTEX_POSITION_3D, 0), (std::vector<float>{4, 5, 6}));
    EXPECT_THROW(copy.copyVertex(2, source, 0), test::FatalError);

    VertexData other;
    other.allocate(VERTEX_POSITION_3D, 3);
    EXPECT_THROW(other.copyFrom(source), test::FatalError);  // counts differ
}

// Bounds come from the 3-D positions only, wherever they lie in the buffer.
TEST(MeshDataTest, BoundsComeFromThreeDimensionalPositions) {
    const struct {
        const char* name;
        uint32_t channels;
        std::vector<float> buffer;
        bool valid;
        Vector3 min, max;
    } kCases[] = {
        {"one vertex", VERTEX_POSITION_3D, {1, 2, 3}, true, {1, 2, 3}, {1, 2, 3}},
        {"two vertices", VERTEX_POSITION_3D, {1, -2, 3, -4, 5, 0}, true, {-4, -2, 0}, {1, 5, 3}},
        {"no vertices", VERTEX_POSITION_3D, {}, false, {}, {}},
        // Positions after a 2-D array: the first floats are not the 3-D positions.
        {"2-D and 3-D", VERTEX_POSITION_2D | VERTEX_POSITION_3D, {9, 9, 9, 9, 1, 2, 3, 4, 5, 6}, true, {1, 2, 3},
         {4, 5, 6}},
        // Only 2-D positions: 4 floats, fewer than the 6 a 3-D reading would take.
        {"2-D only", VERTEX_POSITION_2D, {1, 2, 3, 4}, false, {}, {}},
        // Normals are no positions.
        {"normals only", VERTEX_NORMAL, {0, 0, 1, 0, 1, 0}, false, {}, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        VertexData v;
        // The vertex count follows from the raw buffer: the mixed case has 10 floats at 2 + 3 a
        // vertex, which makes 2 vertices, with the 3-D array starting at float 4.
        uint32_t floatsPerVertex = mesh_tools::vertexSize(c.channels, 1);
        v.allocate(c.channels, uint32_t(c.buffer.size() / floatsPerVertex));
        std::copy(c.buffer.begin(), c.buffer.end(), v.data);
        BoundingBox box = v.computeBounds();
        EXPECT_EQ(box.valid, c.valid);
        EXPECT_EQ(box.min, c.min);
        EXPECT_EQ(box.max, c.max);
        // The inputs are small integers and their halves are exact in float, so plain equality
        // works: corners {-4, -2, 0} and {1, 5, 3} give the centre {-1.5, 1.5, 1.5} and half
        // extents {2.5, 3.5, 1.5}.
        EXPECT_EQ(box.centre, (c.min + c.max) / 2.0f);
        EXPECT_EQ(box.halfExtents, box.centre - c.min);
    }
}

TEST(MeshDataTest, GridStrips) {
    // Vertices are numbered row by row, columns + 1 to a row, and every second row of cells runs
    // backwards. For 2 x 2 the first row is 0 3 1 4 2 5 and the second 5 8 4 7 3 6. Between them 2
    // 2 5 repeats the last column, which yields only triangles without area. Three joining indices
    // put the backward row at an odd place in the strip, which keeps its winding equal to the
    // first row's. The total is 2 * 6 + 3 = 15.
    const struct {
        uint32_t columns, rows;
        std::vector<uint32_t> expected;
    } kCases[] = {
        {2, 2, {0, 3, 1, 4, 2, 5, 2, 2, 5, 5, 8, 4, 7, 3, 6}},
        {1, 3, {0, 2, 1, 3, 1, 1, 3, 3, 5, 2, 4, 2, 2, 4, 4, 6, 5, 7}},
        {3, 1, {0, 4, 1, 5, 2, 6, 3, 7}},
        {4, 0, {}},
    };
    for (const auto& c : kCases) {
        IndexData indices;
        ASSERT_EQ(IndexData::gridStripCount(c.columns, c.rows), c.expected.size());
        indices.allocate(uint32_t(c.expected.size()));
        indices.fillGridStrip(c.columns, c.rows);
        EXPECT_EQ(indexVector(indices), c.expected) << c.columns << " x " << c.rows;
    }
    // The 2 x 2 strip takes 15 indices, so this buffer is one short and the call has to refuse it.
    IndexData small;
    small.allocate(14);
    EXPECT_THROW(small.fillGridStrip(2, 2), test::FatalError);
}

TEST(MeshDataTest, IndexCopies) {
    IndexData source;
    setIndices(source, {4, 5, 6});
    IndexData copy;
    copy.copyFrom(source);
    EXPECT_EQ(indexVector(copy), (std::vector<uint32_t>{4, 5, 6}));
    EXPECT_EQ(copy.byteSize(), 12u);
    copy.copyIndex(0, source, 2);
    // The offset is added to the copied value, not to its position: source index 0 holds 4, and 4
    // + 10 = 14 lands in slot 1.
    copy.copyIndexWithOffset(1, source, 0, 10);
    EXPECT_EQ(indexVector(copy), (std::vector<uint32_t>{6, 14, 6}));
}

// Every face of the box is closed by its two triangles, and each triangle faces outward.
TEST(MeshDataTest, BoxMeshIsClosedAndFacesOutward) {
    BoundingBox box;
    box.valid = true;
    box.min = {0, 0, 0};
    box.max = {1, 2, 3};
    // Centre and half extents are filled in to agree with the corners, so the result does not
    // depend on which of them createBoxMesh reads. Three different side lengths make swapped axes
    // show.
    box.centre = {0.5f, 1, 1.5f};
    box.halfExtents = {0.5f, 1, 1.5f};
    MeshData mesh;
    createBoxMesh(mesh, box);
    ASSERT_EQ(mesh.drawMode, DRAW_MODE_TRIANGLES);
    ASSERT_EQ(mesh.vertexChannels(), VERTEX_POSITION_3D);
    ASSERT_EQ(mesh.vertexData.count, 8u);
    ASSERT_EQ(mesh.indexData.count, 36u);
    EXPECT_EQ(vertexValues(mesh.vertexData, VERTEX_POSITION_3D, 5), (std::vector<float>{0, 2, 3}));
    EXPECT_EQ(mesh.vertexData.bounds.max, box.max);

    auto corner = [&](uint32_t i) {
        const float* p = mesh.vertexData.getVertexAttribute(VERTEX_POSITION_3D, i);
        return Vector3{p[0], p[1], p[2]};
    };
    // A closed, consistently wound surface uses every directed edge once and its reverse once.
    std::map<std::pair<uint32_t, uint32_t>, int> directedEdges;
    double area = 0;
    const uint32_t* idx = mesh.indexData.indices;
    for (uint32_t t = 0; t < 12; ++t) {
        Vector3 a = corner(idx[3 * t]), b = corner(idx[3 * t + 1]), c = corner(idx[3 * t + 2]);
        Vector3 n = cross(b - a, c - a);
        Vector3 centroid = (a + b + c) / 3.0f;
        // The cross product points to the side from which the triangle runs counter-clockwise.
        // Since the box is convex, that side is outward exactly when it agrees with the direction
        // from the box centre to the triangle.
        EXPECT_GT(dot(n, centroid - box.centre), 0.0f) << "triangle " << t << " faces inward";
        area += length(n) / 2.0;
        for (int k = 0; k < 3; ++k) ++directedEdges[{idx[3 * t + k], idx[3 * t + (k + 1) % 3]}];
    }
    // The sides 1, 2 and 3 give 2 * (2 + 3 + 6) = 22. Edge counts alone would not notice a
    // triangle of the wrong size.
    EXPECT_DOUBLE_EQ(area, 2.0 * (1 * 2 + 1 * 3 + 2 * 3));
    for (const auto& [edge, uses] : directedEdges) {
        EXPECT_EQ(uses, 1) << edge.first << "->" << edge.second;
        EXPECT_EQ(directedEdges.count({edge.second, edge.first}), 1u) << edge.first << "->" << edge.second << " open";
    }
}

}  // namespace
}  // namespace vell
