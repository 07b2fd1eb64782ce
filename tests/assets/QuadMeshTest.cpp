/*
 * Tests the quad mesh from its starting cube through subdivision, smoothing, random displacement,
 * UV mapping and export to MeshData. Each test begins with initCube and applies only the steps it
 * checks, and expectConsistentEdges follows the links between edges, quads and vertices after the
 * topology is built. The last test runs the steps as one chain with a seeded generator and hashes
 * the exported bytes, so the order of the steps and the number of random draws both count there.
 */
#include "assets/formats/QuadMesh.h"

#include "assets/formats/MeshCheck.h"
#include "assets/formats/MeshData.h"
#include "core/AllocatorCallbacks.h"
#include "core/Hash.h"
#include "core/math/Random.h"
#include "MeshTestSupport.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace vell {
namespace {

using test::vertexValues;

// Plain malloc and free behind the allocator interface. The first argument is the null context
// above and the last one of free is the size; neither is needed here.
const AllocatorCallbacks kHeap{nullptr, [](void*, uint32_t size) { return std::malloc(size); },
                               [](void*, void* pointer, uint32_t) { std::free(pointer); }};

// A generator with the core context's seed, given back when the test ends.
class SeededRandom {
public:
    explicit SeededRandom(uint32_t seed = 132736923) : random_(Random::create(seed, kHeap)) {}
    ~SeededRandom() { Random::destroy(random_, kHeap); }
    Random& operator*() { return *random_; }
    Random* operator->() { return random_; }

private:
    // Owned: it comes from Random::create and goes back through Random::destroy with the same
    // kHeap callbacks.
    Random* random_;
};

Vector3 position(const QuadVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }

// Mean of the four corners. For a mesh around the origin it also serves as the outward direction
// of the quad.
Vector3 quadCentre(const QuadMesh& mesh, const Quad& q) {
    Vector3 sum;
    for (uint32_t k = 0; k < 4; ++k) sum += position(mesh.vertices()[q.vertices[k]]);
    return sum / 4.0f;
}

// Every edge joins two quads that list it, and every vertex lists the edges that end in it.
void expectConsistentEdges(const QuadMesh& mesh) {
    for (uint32_t e = 0; e < mesh.edgeCount(); ++e) {
        const QuadEdge& edge = mesh.edges()[e];
        for (uint32_t q : edge.quads) {
            // Stops before kNoQuad could be used as an index into quads().
            ASSERT_NE(q, kNoQuad) << "edge " << e << " borders one quad";
            const Quad& quad = mesh.quads()[q];
            // Only the first edgeCount entries of the array are in use, so the search ends there.
            EXPECT_NE(std::find(quad.edges, quad.edges + quad.edgeCount, e), quad.edges + quad.edgeCount);
        }
        for (uint32_t v : edge.vertices) {
            const QuadVertex& vertex = mesh.vertices()[v];
            EXPECT_NE(std::find(vertex.edges, vertex.edges + vertex.edgeCount, e), vertex.edges + vertex.edgeCount);
        }
    }
    // The loop above starts from the edges, so a quad that lists too few of them would pass it;
    // this count catches that.
    for (uint32_t q = 0; q < mesh.quadCount(); ++q) EXPECT_EQ(mesh.quads()[q].edgeCount, 4u) << "quad " << q;
}

TEST(QuadMeshTest, CubeHasEdgesAndCornerNormals) {
    QuadMesh cube;
    cube.initCube();
    ASSERT_EQ(cube.vertexCount(), 8u);
    ASSERT_EQ(cube.quadCount(), 6u);
    ASSERT_EQ(cube.edgeCount(), 12u);
    expectConsistentEdges(cube);
    // A corner such as (1, 1, 1) has length sqrt(3), and by symmetry its normal points along its
    // position, so each component is the position's times 1/sqrt(3), about 0.577.
    const float k = 1.0f / std::sqrt(3.0f);
    for (uint32_t i = 0; i < 8; ++i) {
        const QuadVertex& v = cube.vertices()[i];
        EXPECT_EQ(v.edgeCount, 3u);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(v.normal[c], v.position[c] * k, 1e-6f) << "vertex " << i;
    }
    // The order in which the two vertices are given must not matter.
    EXPECT_EQ(cube.findEdge(0, 5, 4), cube.findEdge(0, 4, 5));
    EXPECT_FATAL(cube.findEdge(0, 0, 5), "findEdge: quad 0 has no edge (0, 5)");  // a diagonal
}

TEST(QuadMeshTest, SubdivisionCounts) {
    // One step adds a vertex for each edge and quad, makes four quads of each, and splits each
    // edge in two besides adding four inside each quad. From 8, 6, 12: vertices 8 + 12 + 6 = 26,
    // quads 4 * 6 = 24, edges 2 * 12 + 4 * 6 = 48.
    const struct {
        uint32_t vertices, quads, edges;
    } kLevels[] = {{26, 24, 48}, {98, 96, 192}, {386, 384, 768}};
    QuadMesh mesh;
    mesh.initCube();
    // The mesh is carried over from level to level, so each row builds on the one before it.
    for (const auto& level : kLevels) {
        mesh.subdivide();
        SCOPED_TRACE(level.quads);
        EXPECT_EQ(mesh.vertexCount(), level.vertices);
        EXPECT_EQ(mesh.quadCount(), level.quads);
        EXPECT_EQ(mesh.edgeCount(), level.edges);
        expectConsistentEdges(mesh);
        // Children keep their parent's orientation: every face normal points outward.
        mesh.computeFaceNormals();
        for (uint32_t q = 0; q < mesh.quadCount(); ++q) {
            const Quad& quad = mesh.quads()[q];
            Vector3 n{quad.normal[0], quad.normal[1], quad.normal[2]};
            // The centre points away from the origin, so a quad with reversed vertex order gives a
            // negative product.
            EXPECT_GT(dot(n, quadCentre(mesh, quad)), 0.0f) << "quad " << q;
        }
    }
}

TEST(QuadMeshTest, FirstSubdivisionPoints) {
    QuadMesh mesh;
    mesh.initCube();
    mesh.subdivide();
    // The cube's corners keep indices 0 to 7 and their three edges; each added point joins four.
    for (uint32_t i = 0; i < mesh.vertexCount(); ++i) EXPECT_EQ(mesh.vertices()[i].edgeCount, i < 8 ? 3u : 4u) << i;
    // Edge points are the midpoints of the cube's edges, face points its face centres.
    EXPECT_EQ(lengthSquared(position(mesh.vertices()[8])), 2.0f);
    // The 12 edge points take indices 8 to 19, so 20 is the first face point. A face centre like
    // (1, 0, 0) has squared length 1, an edge midpoint like (1, 1, 0) has 2.
    EXPECT_EQ(lengthSquared(position(mesh.vertices()[8 + 12])), 1.0f);
}

TEST(QuadMeshTest, SmoothMovesTowardTheNeighbours) {
    // With factor 1 the corner lands on the mean of itself and its three neighbours: (-1 - 1 - 1 +
    // 1) / 4 = -0.5 on each axis. Factor 0.5 goes half of that way, to -0.75.
    const struct {
        float factor;
        Vector3 corner0;
    } kCases[] = {{0.0f, {-1, -1, -1}}, {1.0f, {-0.5f, -0.5f, -0.5f}}, {0.5f, {-0.75f, -0.75f, -0.75f}}};
    for (const auto& c : kCases) {
        QuadMesh cube;
        cube.initCube();
        cube.smooth(c.factor);
        EXPECT_EQ(position(cube.vertices()[0]), c.corner0) << c.factor;
        // Vertex 7 is the opposite corner and must mirror vertex 0, which fails if later vertices
        // are smoothed from neighbours that have already moved.
        EXPECT_EQ(position(cube.vertices()[7]), -c.corner0) << c.factor;
    }
}

TEST(QuadMeshTest, RandomSelectionDrawsOnceAVertex) {
    // At 0 and 1 the outcome doesn't depend on the numbers drawn, so the selection count is exact.
    for (float probability : {0.0f, 1.0f}) {
        QuadMesh cube;
        cube.initCube();
        SeededRandom random, reference;
        IndexList selection;
        selection.count = 3;  // a list in use starts over
        cube.selectRandomVertices(*random, selection, probability);
        EXPECT_EQ(selection.count, probability == 0.0f ? 0u : 8u);
        // Eight draws bring the reference level with a selection that drew once for each vertex,
        // chosen or not; the next numbers agree only then.
        for (int i = 0; i < 8; ++i) reference->next();
        EXPECT_EQ(random->next(), reference->next());
    }
    QuadMesh cube;
    cube.initCube();
    IndexList selection;
    selection.reserve(2);
    selection.indices[0] = 7;
    selection.count = 1;
    // The normal at (1, 1, 1) has components 1/sqrt(3), so moving sqrt(3) along it adds 1 to each:
    // 1 + 1 = 2.
    cube.displaceVertices(selection, std::sqrt(3.0f));
    Vector3 moved = position(cube.vertices()[7]);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(moved[c], 2.0f, 1e-6f);
}

TEST(QuadMeshTest, CylindricalUVs) {
    QuadMesh cube;
    cube.initCube();
    // Put three vertices where the wrap is easy to read.
    QuadVertex* v = cube.mutableVertices();
    const Vector3 places[] = {{0, 1, 0.5f}, {1, 0, -1}, {0, -1, 2}};
    for (int i = 0; i < 3; ++i) {
        v[i].position[0] = places[i].x;
        v[i].position[1] = places[i].y;
        v[i].position[2] = places[i].z;
    }
    const float scale[2] = {4, 2};
    cube.mapCylindricalUVs(scale, 0.0f);
    // u is the position along the wrap times scale[0], v is z times scale[1]. (0, 1, 0.5) gives 1
    // * 4 and 0.5 * 2, while (1, 0, -1) lies half way and gives 0.5 * 4 and -1 * 2.
    EXPECT_FLOAT_EQ(v[0].uv[0], 4.0f);
    EXPECT_FLOAT_EQ(v[0].uv[1], 1.0f);
    EXPECT_FLOAT_EQ(v[1].uv[0], 2.0f);
    EXPECT_FLOAT_EQ(v[1].uv[1], -2.0f);
    EXPECT_NEAR(v[2].uv[0], 0.0f, 1e-6f);
    // A quarter turn brings (1, 0) to where (0, 1) was.
    cube.mapCylindricalUVs(scale, 1.5707964f);
    EXPECT_NEAR(v[1].uv[0], 4.0f, 1e-5f);
}

TEST(QuadMeshTest, CubeExportsOutwardTriangles) {
    QuadMesh cube;
    cube.initCube();
    MeshData mesh;
    cube.toMeshData(mesh);
    EXPECT_EQ(mesh.drawMode, DRAW_MODE_TRIANGLES);
    EXPECT_EQ(mesh.vertexChannels(), 0x1Eu);
    ASSERT_EQ(mesh.vertexData.count, 8u);
    // Six quads of two triangles make 6 * 2 * 3 = 36 indices, over the cube's eight shared
    // vertices.
    ASSERT_EQ(mesh.indexData.count, 36u);
    EXPECT_EQ(mesh.vertexData.bounds.min, (Vector3{-1, -1, -1}));
    EXPECT_EQ(mesh.vertexData.bounds.max, (Vector3{1, 1, 1}));
    const uint32_t* idx = mesh.indexData.indices;
    auto p = [&](uint32_t i) {
        std::vector<float> v = vertexValues(mesh.vertexData, VERTEX_POSITION_3D, i);
        return Vector3{v[0], v[1], v[2]};
    };
    for (uint32_t t = 0; t < 12; ++t) {
        Vector3 a = p(idx[3 * t]), b = p(idx[3 * t + 1]), c = p(idx[3 * t + 2]);
        // a + b + c is three times the triangle's centre; only the sign of the product matters.
        EXPECT_GT(dot(cross(b - a, c - a), a + b + c), 0.0f) << "triangle " << t;
    }
    for (uint32_t i = 0; i < 8; ++i) {
        std::vector<float> tangent = vertexValues(mesh.vertexData, VERTEX_TANGENT, i);
        // The fourth component is a sign for the bitangent, so nothing between the two values will
        // do.
        EXPECT_TRUE(tangent[3] == 1.0f || tangent[3] == -1.0f);
    }
}

// The rock recipe of the generated-rock component with a fixed seed. The checksum pins the whole
// pipeline (subdivision order, smoothing, draws, displacement, UVs, tangents); when a deliberate
// change moves it, look at the mesh before updating it.
TEST(QuadMeshTest, SeededRockIsReproducible) {
    SeededRandom random;
    QuadMesh rock;
    rock.initCube();
    rock.scale(1.0f, 0.8f, 0.6f);
    IndexList selection;
    for (int pass = 0; pass < 3; ++pass) {
        rock.subdivide();
        rock.smooth(0.5f);
        // Face normals come first, as the vertex normals are built from them, and both must follow
        // the smoothing because displaceVertices moves along the vertex normals.
        rock.computeFaceNormals();
        rock.computeVertexNormals();
        rock.selectRandomVertices(*random, selection, 0.3f);
        rock.displaceVertices(selection, 0.05f);
    }
    // This moves the vertices once more, so the normals are computed again before the export.
    rock.smooth(0.25f);
    rock.computeFaceNormals();
    rock.computeVertexNormals();
    const float scale[2] = {2.0f, 1.0f};
    rock.mapCylindricalUVs(scale, 0.3f);
    MeshData mesh;
    rock.toMeshData(mesh);
    ASSERT_EQ(mesh.vertexData.count, 386u);
    ASSERT_EQ(mesh.indexData.count, 6u * 384);
    EXPECT_TRUE(checkMeshIntegrity(mesh));
    const BoundingBox& box = mesh.vertexData.bounds;
    EXPECT_TRUE(box.valid);
    EXPECT_LT(box.max.z, box.max.x);  // flattened by the scale
    uint32_t checksum = hashMurmur2(mesh.vertexData.data, mesh.vertexData.byteSize()) ^
                        hashMurmur2(mesh.indexData.indices, mesh.indexData.byteSize());
    EXPECT_EQ(checksum, 0x33a6bb27u) << std::hex << checksum;
}

}  // namespace
}  // namespace vell
