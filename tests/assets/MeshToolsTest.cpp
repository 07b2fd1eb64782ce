/*
 * Checks the mesh algorithms that work on whole triangle lists: visiting triangles, computing
 * normals and tangents, welding, smoothing, converting to lines and appending. Each test builds a
 * tiny mesh by hand, runs one tool into a separate output mesh, and compares indices, channel
 * values and bounds with numbers that can be worked out on paper. A folded pair of triangles
 * serves several tests, because its two face normals are perpendicular and its faces differ in
 * size. Bad input is tested beside the good: indices past the vertices, wrong drawing modes and
 * missing channels must end in an error.
 */
#include "assets/formats/MeshTools.h"

#include "assets/formats/MeshData.h"
#include "core/Exception.h"
#include "MeshTestSupport.h"
#include "TestSupport.h"

#include <array>
#include <cmath>
#include <vector>

namespace vell {
namespace {

using test::indexVector;
using test::setChannel;
using test::setIndices;
using test::vertexValues;

using Triangle = std::array<uint32_t, 3>;

// Stores the corners in the order in which iterateTriangles reports them. The list is never
// cleared, so a recorder used for a second run would hold the triangles of both.
class TriangleRecorder : public mesh_tools::TriangleIteratorUser {
public:
    void triangle(uint32_t a, uint32_t b, uint32_t c) override { triangles.push_back({a, b, c}); }
    std::vector<Triangle> triangles;
};

void expectNear(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance = 1e-6f) {
    // A failed size check leaves only this helper, not the calling test, but it does so before the
    // loop could read past the shorter list. A tolerance of 0 asks for equal values.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

const float kHalfRoot2 = 0.70710678f;

// Two triangles folded at a right angle along the x axis: (0, 1, 2) lies in the x-y plane facing
// +z, (1, 0, 3) in the x-z plane facing +y, five times larger.
void makeFold(MeshData& mesh, uint32_t channels) {
    mesh.drawMode = DRAW_MODE_TRIANGLES;
    mesh.vertexData.allocate(channels, 4);
    // Channels other than the positions start at zero, so a test that asks for normals gets zero
    // normals unless it sets them. The mask must contain the 3-D positions, or setChannel fails
    // below.
    std::fill(mesh.vertexData.data, mesh.vertexData.data + mesh.vertexData.floatCount(), 0.0f);
    setChannel(mesh.vertexData, VERTEX_POSITION_3D, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 5});
    setIndices(mesh.indexData, {0, 1, 2, 1, 0, 3});
}

TEST(MeshToolsTest, IterateTrianglesVisitsWholeTriangles) {
    MeshData unindexed;
    unindexed.drawMode = DRAW_MODE_TRIANGLES;
    // Seven vertices make two whole triangles; the seventh is left over and must not be reported.
    unindexed.vertexData.allocate(VERTEX_POSITION_3D, 7);
    TriangleRecorder recorder;
    mesh_tools::iterateTriangles(unindexed, recorder);
    EXPECT_EQ(recorder.triangles, (std::vector<Triangle>{{0, 1, 2}, {3, 4, 5}}));

    MeshData indexed;
    indexed.drawMode = DRAW_MODE_TRIANGLES;
    indexed.vertexData.allocate(VERTEX_POSITION_3D, 4);
    // Eight indices make two triangles and a remainder of two, which is skipped. The recorder sees
    // the vertex numbers from the list, not positions in it.
    setIndices(indexed.indexData, {3, 2, 1, 0, 1, 2, 3, 3});
    TriangleRecorder fromIndices;
    mesh_tools::iterateTriangles(indexed, fromIndices);
    EXPECT_EQ(fromIndices.triangles, (std::vector<Triangle>{{3, 2, 1}, {0, 1, 2}}));

    // This turns the second triangle into (0, 4, 2), and with four vertices the highest valid
    // index is 3.
    indexed.indexData.indices[4] = 4;
    EXPECT_THROW(mesh_tools::iterateTriangles(indexed, fromIndices), test::FatalError);
    // The bad index is still in place, so the expected message also shows that the drawing mode is
    // checked before the indices are.
    indexed.drawMode = DRAW_MODE_TRIANGLE_STRIP;
    EXPECT_FATAL(mesh_tools::iterateTriangles(indexed, fromIndices),
                 "iterateTriangles: drawing mode 3 is not a triangle list");
}

TEST(MeshToolsTest, TriangleNormals) {
    const float a[] = {0, 0, 0}, b[] = {2, 0, 0}, c[] = {0, 3, 0}, d[] = {4, 0, 0};
    float n[3];
    // The edges are (2, 0, 0) and (0, 3, 0), whose cross product is (0, 0, 6); the result is
    // scaled to length one. Points on one line have no direction to scale and must give exact
    // zeros, not NaN.
    calculateTriangleNormal(a, b, c, n);
    expectNear({n[0], n[1], n[2]}, {0, 0, 1});
    calculateTriangleNormal(a, b, d, n);  // degenerate
    expectNear({n[0], n[1], n[2]}, {0, 0, 0}, 0);
    // Here the corners run the other way round, so the normal points to -z.
    EXPECT_EQ(calculateTriangleNormal(Vector3{0, 0, 0}, Vector3{0, 1, 0}, Vector3{1, 0, 0}), (Vector3{0, 0, -1}));
}

TEST(MeshToolsTest, VertexComparisons) {
    VertexData v;
    v.allocate(VERTEX_POSITION_3D | VERTEX_UV0 | VERTEX_BONE_INDICES, 3);
    setChannel(v, VERTEX_POSITION_3D, {0, 0, 0, 5, 5, 5, 0, 0, 0});
    setChannel(v, VERTEX_UV0, {0.5f, 0.5f, 0.5f, 0.500001f, 0.5f, 0.51f});
    setChannel(v, VERTEX_BONE_INDICES, {1, 2, 3, 4, 1.05f, 2, 3, 4, 1, 2, 3, 4});
    // The bone indices of vertices 0 and 1 differ by 0.05 and still pass, while below a UV
    // difference of 0.01 is enough to fail. Vertices 0 and 2 have equal positions and bone
    // indices, so only the UVs can decide there.
    EXPECT_TRUE(mesh_tools::sameVertexAttributes(v, 0, 1));   // positions are not compared
    EXPECT_FALSE(mesh_tools::sameVertexAttributes(v, 0, 2));  // UVs differ by 0.01
    // The fourth argument is a mask of channels to ignore. With 0 the positions count and differ
    // by 5; with the positions ignored, the largest difference is the 0.05 in the bone indices,
    // inside 0.1.
    EXPECT_FALSE(mesh_tools::verticesEqual(v, 0, 1, 0, 1e-3f));
    EXPECT_TRUE(mesh_tools::verticesEqual(v, 0, 1, VERTEX_POSITION_3D, 0.1f));
    EXPECT_TRUE(mesh_tools::channelValuesEqual(v, 0, 2, VERTEX_NORMAL, 0));  // absent
    const float x[] = {1, 2}, y[] = {1.5f, 2};
    // The first components differ by exactly 0.5, so a tolerance of 0.5 is not enough.
    EXPECT_FALSE(mesh_tools::floatsEqual(x, y, 2, 0.5f));  // strictly within the tolerance
    EXPECT_TRUE(mesh_tools::floatsEqual(x, y, 2, 0.51f));
    const float values[] = {1, 2, INFINITY};
    // The end pointer is exclusive: the first range stops before the infinity, the second includes
    // it.
    EXPECT_TRUE(mesh_tools::allFinite(values, values + 2));
    EXPECT_FALSE(mesh_tools::allFinite(values, values + 3));
}

// Face normals are summed unweighted: the large triangle does not pull the shared normals.
TEST(MeshToolsTest, NormalsAreTheUnweightedSumOfFaceNormals) {
    MeshData fold;
    makeFold(fold, VERTEX_POSITION_3D | VERTEX_UV0);
    setChannel(fold.vertexData, VERTEX_UV0, {1, 2, 3, 4, 5, 6, 7, 8});
    fold.vertexData.bounds = fold.vertexData.computeBounds();
    VertexData out;
    // The output starts unallocated and the input has no normals: computeNormals creates the
    // buffer, adds the channel, and carries over UVs and bounds.
    mesh_tools::computeNormals(out, fold.vertexData, fold.indexData);
    EXPECT_EQ(out.channels, VERTEX_POSITION_3D | VERTEX_NORMAL | VERTEX_UV0);
    EXPECT_EQ(vertexValues(out, VERTEX_UV0, 3), (std::vector<float>{7, 8}));
    EXPECT_TRUE(out.bounds.valid);
    // Vertices 0 and 1 belong to both faces: (0, 0, 1) + (0, 1, 0), scaled to length one, gives
    // two equal components. Weighting by area would give about (0, 0.98, 0.20).
    expectNear(vertexValues(out, VERTEX_NORMAL, 0), {0, kHalfRoot2, kHalfRoot2});
    expectNear(vertexValues(out, VERTEX_NORMAL, 1), {0, kHalfRoot2, kHalfRoot2});
    expectNear(vertexValues(out, VERTEX_NORMAL, 2), {0, 0, 1});
    expectNear(vertexValues(out, VERTEX_NORMAL, 3), {0, 1, 0});
}

TEST(MeshToolsTest, TangentsFollowTheTextureDirection) {
    // The tangent follows growing u, and its fourth value is the sign that turns cross(normal,
    // tangent) into the direction of growing v. With mirrored u the tangent is -x, and cross(+z,
    // -x) is -y while v grows along +y, so the sign is -1. Negating flips the three direction
    // values and leaves the sign alone.
    const struct {
        const char* name;
        std::initializer_list<float> uvs;
        bool negate;
        std::vector<float> tangent;
    } kCases[] = {
        {"u along x", {0, 0, 1, 0, 1, 1, 0, 1}, false, {1, 0, 0, 1}},
        {"negated", {0, 0, 1, 0, 1, 1, 0, 1}, true, {-1, 0, 0, 1}},
        {"mirrored u", {1, 0, 0, 0, 0, 1, 1, 1}, false, {-1, 0, 0, -1}},
        {"u along y", {0, 0, 0, -1, 1, -1, 1, 0}, false, {0, 1, 0, 1}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        VertexData quad;
        quad.allocate(VERTEX_POSITION_3D | VERTEX_NORMAL | VERTEX_UV0, 4);
        setChannel(quad, VERTEX_POSITION_3D, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
        setChannel(quad, VERTEX_NORMAL, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
        setChannel(quad, VERTEX_UV0, c.uvs);
        IndexData indices;
        setIndices(indices, {0, 1, 2, 2, 3, 0});
        VertexData out;
        mesh_tools::computeTangents(out, quad, indices, c.negate);
        // 0x1E is 3-D position, normal, tangent and UV0, that is, the input's channels plus the
        // tangents.
        ASSERT_EQ(out.channels, 0x1Eu);
        for (uint32_t v = 0; v < 4; ++v) expectNear(vertexValues(out, VERTEX_TANGENT, v), c.tangent);
        EXPECT_EQ(vertexValues(out, VERTEX_UV0, 2), vertexValues(quad, VERTEX_UV0, 2));
    }
    VertexData noUVs;
    noUVs.allocate(VERTEX_POSITION_3D | VERTEX_NORMAL, 3);
    IndexData indices;
    setIndices(indices, {0, 1, 2});
    VertexData out;
    EXPECT_THROW(mesh_tools::computeTangents(out, noUVs, indices, false), test::FatalError);
}

TEST(MeshToolsTest, WeldMergesEqualVertices) {
    VertexData source;
    source.allocate(VERTEX_POSITION_3D | VERTEX_NORMAL, 4);
    setChannel(source, VERTEX_POSITION_3D, {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0});
    setChannel(source, VERTEX_NORMAL, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0});
    source.bounds = source.computeBounds();
    IndexData indices;
    setIndices(indices, {0, 1, 2, 2, 1, 3});

    MeshData out;
    out.drawMode = DRAW_MODE_TRIANGLE_FAN;
    // Vertex 2 repeats vertex 0 in every channel, so it maps to 0 and vertex 3 moves up to 2. The
    // first triangle becomes (0, 1, 0): welding keeps triangles that collapse. The bounds are not
    // carried over, although the source has valid ones.
    mesh_tools::weldVertices(out, source, indices, 0, 1e-5f);
    EXPECT_EQ(out.drawMode, DRAW_MODE_TRIANGLE_FAN);
    EXPECT_EQ(out.vertexData.count, 3u);
    EXPECT_FALSE(out.vertexData.bounds.valid);
    EXPECT_EQ(indexVector(out.indexData), (std::vector<uint32_t>{0, 1, 0, 0, 1, 2}));
    EXPECT_EQ(vertexValues(out.vertexData, VERTEX_POSITION_3D, 2), (std::vector<float>{1, 1, 0}));

    // Ignoring the normals, vertices 1 and 3 differ only in y.
    mesh_tools::weldVertices(out, source, indices, VERTEX_NORMAL, 1.5f);
    // No position is more than 1 away from vertex 0 in any component, so with a tolerance of 1.5
    // all four merge into one.
    EXPECT_EQ(out.vertexData.count, 1u);

    // Valid indices are 0 to 3. The two good ones come first, so a weld that wrote as it went
    // could already have changed the output when it reaches the 4; the count of 1 at the end shows
    // that it did not.
    setIndices(indices, {0, 1, 4});
    try {
        mesh_tools::weldVertices(out, source, indices, 0, 1e-5f);
        ADD_FAILURE() << "an index past the vertices was welded";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), OutOfRange);
    }
    EXPECT_EQ(out.vertexData.count, 1u);
}

TEST(MeshToolsTest, SmoothingSplitsFoldsSharperThanTheLimit) {
    // The two face normals are perpendicular, so their dot product is 0. A limit of 0.5 is above
    // that and splits the shared edge, giving each triangle its own three vertices. A limit of -1
    // accepts any angle, and the four vertices stay shared.
    const struct {
        float minNormalDot;
        uint32_t vertices;
        std::vector<uint32_t> indices;
        std::vector<std::vector<float>> normals;
    } kCases[] = {
        {0.5f, 6, {0, 1, 2, 3, 4, 5}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}}},
        {-1.0f, 4, {0, 1, 2, 1, 0, 3}, {{0, kHalfRoot2, kHalfRoot2}, {0, kHalfRoot2, kHalfRoot2}, {0, 0, 1}, {0, 1, 0}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.minNormalDot);
        MeshData fold;
        makeFold(fold, VERTEX_POSITION_3D | VERTEX_NORMAL);
        MeshData out;
        SmoothingOptions options;
        options.minNormalDot = c.minNormalDot;
        // The normals in the input are all zero, so the expected ones can only come from the
        // faces.
        mesh_tools::buildSmoothedMesh(out, fold, options);
        EXPECT_EQ(out.drawMode, DRAW_MODE_TRIANGLES);
        ASSERT_EQ(out.vertexData.count, c.vertices);
        EXPECT_EQ(indexVector(out.indexData), c.indices);
        for (uint32_t v = 0; v < c.vertices; ++v) expectNear(vertexValues(out.vertexData, VERTEX_NORMAL, v), c.normals[v]);
    }
}

// Without normals, corners merge by position unless their attributes differ (a UV seam); broken
// triangles are dropped with a note.
TEST(MeshToolsTest, SmoothingKeepsSeamsAndDropsDegenerateTriangles) {
    MeshData quad;
    quad.drawMode = DRAW_MODE_TRIANGLES;
    quad.vertexData.allocate(VERTEX_POSITION_3D | VERTEX_UV0, 8);
    setChannel(quad.vertexData, VERTEX_POSITION_3D,
               {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 2, 0, 0, NAN, 0, 0});
    // Vertices 2 and 5 agree in position and UV and merge. Vertex 4 lies on vertex 0 but has the
    // UV {0.5, 0.5}, so it stays separate.
    setChannel(quad.vertexData, VERTEX_UV0, {0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f, 1, 1, 0, 0, 0, 0});
    // The third triangle has its corners on one line and the fourth has a NaN corner. Both are
    // dropped, and vertices 6 and 7, used by nothing else, go with them; five vertices remain.
    setIndices(quad.indexData, {0, 1, 2, 5, 3, 4, 0, 1, 6, 7, 1, 2});
    MeshData out;
    testing::internal::CaptureStdout();
    mesh_tools::buildSmoothedMesh(out, quad, SmoothingOptions{});
    std::string notes = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.vertexData.count, 5u);
    EXPECT_EQ(indexVector(out.indexData), (std::vector<uint32_t>{0, 1, 2, 2, 3, 4}));
    EXPECT_EQ(vertexValues(out.vertexData, VERTEX_UV0, 4), (std::vector<float>{0.5f, 0.5f}));
    // The 38 characters are the 16 of the heading with its line break, three lines of 6 with the
    // corner positions, and the first 4 of the next note.
    EXPECT_EQ(notes.substr(0, 38), "Face area zero!\n0 0 0\n1 0 0\n2 0 0\nFace");
    EXPECT_NE(notes.find("Face area not finite!\n"), std::string::npos);
}

TEST(MeshToolsTest, SmoothingCanAddTangents) {
    MeshData fold;
    makeFold(fold, VERTEX_POSITION_3D | VERTEX_NORMAL | VERTEX_UV0);
    setChannel(fold.vertexData, VERTEX_UV0, {0, 0, 1, 0, 0, 1, 0, 1});
    SmoothingOptions options;
    options.generateTangents = true;
    MeshData out;
    mesh_tools::buildSmoothedMesh(out, fold, options);
    EXPECT_EQ(out.vertexChannels(), VERTEX_POSITION_3D | VERTEX_NORMAL | VERTEX_TANGENT | VERTEX_UV0);
    // Vertex 2 belongs to the first triangle only, where u grows along x and v along y. It has
    // number 2 whether or not the fold is split.
    expectNear(vertexValues(out.vertexData, VERTEX_TANGENT, 2), {1, 0, 0, 1});
}

TEST(MeshToolsTest, TrianglesToLines) {
    MeshData triangle;
    triangle.drawMode = DRAW_MODE_TRIANGLES;
    triangle.vertexData.allocate(VERTEX_POSITION_3D, 3);
    setChannel(triangle.vertexData, VERTEX_POSITION_3D, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    triangle.vertexData.bounds = triangle.vertexData.computeBounds();
    // The fourth index does not complete a triangle and adds no line.
    setIndices(triangle.indexData, {0, 1, 2, 0});
    MeshData lines;
    mesh_tools::trianglesToLines(lines, triangle);
    EXPECT_EQ(lines.drawMode, DRAW_MODE_LINES);
    EXPECT_EQ(indexVector(lines.indexData), (std::vector<uint32_t>{0, 1, 1, 2, 2, 0}));
    EXPECT_EQ(lines.vertexData.count, 3u);
    // The lines get their own copy of the vertices, so either mesh can be changed or destroyed
    // without the other.
    EXPECT_NE(lines.vertexData.data, triangle.vertexData.data);
    EXPECT_EQ(vertexValues(lines.vertexData, VERTEX_POSITION_3D, 1), (std::vector<float>{1, 0, 0}));
    EXPECT_TRUE(lines.vertexData.bounds.valid);
    MeshData strip;
    strip.drawMode = DRAW_MODE_TRIANGLE_STRIP;
    EXPECT_THROW(mesh_tools::trianglesToLines(lines, strip), test::FatalError);
}

TEST(MeshToolsTest, AppendMeshShiftsIndices) {
    MeshData triangle;
    triangle.drawMode = DRAW_MODE_TRIANGLES;
    triangle.vertexData.allocate(VERTEX_POSITION_3D | VERTEX_UV0, 3);
    setChannel(triangle.vertexData, VERTEX_POSITION_3D, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    setChannel(triangle.vertexData, VERTEX_UV0, {0, 0, 1, 0, 0, 1});
    setIndices(triangle.indexData, {0, 1, 2});
    MeshData combined;
    combined.drawMode = DRAW_MODE_TRIANGLES;
    // appendMesh writes into room that was allocated beforehand and does not grow the target. The
    // target has no UVs, so those of the triangle are dropped.
    combined.vertexData.allocate(VERTEX_POSITION_3D, 6);
    combined.indexData.allocate(6);
    mesh_tools::appendMesh(combined, triangle, 0, 0);
    // Each copied index is raised by the number of vertices before it, so {0, 1, 2} becomes {3, 4,
    // 5}.
    mesh_tools::appendMesh(combined, triangle, 3, 3);
    EXPECT_EQ(indexVector(combined.indexData), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(vertexValues(combined.vertexData, VERTEX_POSITION_3D, 4), (std::vector<float>{1, 0, 0}));
    // Three more elements from offset 4 would end at 7, past the 6 allocated; vertices and indices
    // are each checked for this.
    EXPECT_THROW(mesh_tools::appendMesh(combined, triangle, 4, 0), test::FatalError);
    EXPECT_THROW(mesh_tools::appendMesh(combined, triangle, 0, 4), test::FatalError);
}

}  // namespace
}  // namespace vell
