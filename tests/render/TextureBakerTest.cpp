// The texture baker: rasterisation into the bake surface, the projection and outward passes,
// occlusion and thickness, degenerate and empty scenes, and a whole bake of a box made by
// ctmconv against itself.

#include "render/TextureBaker.h"

#include "TestSupport.h"
#include "TrackingAllocator.h"
#include "assets/formats/CTMMesh.h"
#include "render/AabbTree.h"
#include "assets/formats/MeshData.h"
#include "core/DataStream.h"
#include "core/math/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vell {
namespace {

// One corner of a test mesh. It has no tangent, as makeMesh gives the same one to each vertex.
struct Vertex {
    Vector3 position;
    Vector3 normal;
    Vector2 uv;
};

// A triangle mesh with tangents (1, 0, 0, +1) from the given vertices and index triples.
void makeMesh(MeshData& mesh, const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices) {
    mesh.drawMode = DRAW_MODE_TRIANGLES;
    const uint32_t n = static_cast<uint32_t>(vertices.size());
    mesh.vertexData.allocate(VERTEX_POSITION_3D | VERTEX_NORMAL | VERTEX_TANGENT | VERTEX_UV0, n);
    for (uint32_t i = 0; i < n; ++i) {
        float* p = mesh.vertexData.getVertexAttribute(VERTEX_POSITION_3D, i);
        p[0] = vertices[i].position.x, p[1] = vertices[i].position.y, p[2] = vertices[i].position.z;
        float* nn = mesh.vertexData.getVertexAttribute(VERTEX_NORMAL, i);
        nn[0] = vertices[i].normal.x, nn[1] = vertices[i].normal.y, nn[2] = vertices[i].normal.z;
        float* t = mesh.vertexData.getVertexAttribute(VERTEX_TANGENT, i);
        // The fourth value is the sign used for the bitangent. With normal (0, 0, 1), normal ×
        // tangent × 1 is (0, 1, 0), the value the rasterisation test expects.
        t[0] = 1, t[1] = 0, t[2] = 0, t[3] = 1;
        float* uv = mesh.vertexData.getVertexAttribute(VERTEX_UV0, i);
        uv[0] = vertices[i].uv.x, uv[1] = vertices[i].uv.y;
    }
    mesh.indexData.allocate(static_cast<uint32_t>(indices.size()));
    // Indices are copied unchecked, which lets a test build a triangle that points outside its own
    // mesh.
    for (size_t i = 0; i < indices.size(); ++i) mesh.indexData.indices[i] = indices[i];
}

// The square [−s, s]² at height z with the given normal, two triangles.
void addSquare(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, float s, float z, const Vector3& normal) {
    // Offsets the indices by the vertices already present, so several shapes can share one mesh. A
    // second square after a first starts at vertex 4 and becomes triangles 2 and 3, which is why
    // tests divide a triangle index by 2 to name the square.
    const uint32_t base = static_cast<uint32_t>(vertices.size());
    // The corners run counter-clockwise seen from +z whatever normal is passed, so the normal
    // lives in the vertices alone and does not change the winding. UVs map -1 to 1 onto 0 to 1.
    for (const Vector2 c : {Vector2{-1, -1}, Vector2{1, -1}, Vector2{1, 1}, Vector2{-1, 1}})
        vertices.push_back({{c.x * s, c.y * s, z}, normal, {(c.x + 1) / 2, (c.y + 1) / 2}});
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
}

// Holds the surface, scene, query and random generator a test may need, and frees them at the end.
// A test fills only the ones it uses, so the destroy calls also receive structs still in their
// default state.
class TextureBakerTest : public ::testing::Test {
protected:
    // Uses heap_, so heap_ must stay declared before random_: members are initialised in the order
    // of their declaration.
    TextureBakerTest() : random_(Random::create(4113, heap_.callbacks())) {}
    ~TextureBakerTest() override {
        // The query was created over the scene, so it goes first. Each destroy call gets the
        // allocators its create call was given, and for the scene that means records_ before
        // heap_.
        destroyBakeQuery(query_, heap_.callbacks());
        destroyBakeScene(scene_, records_.callbacks(), heap_.callbacks());
        destroyBakeSurface(surface_, heap_.callbacks());
        Random::destroy(random_, heap_.callbacks());
    }
    // Builds scene_ and query_ from the meshes, placed without a transform. Call it at most once
    // in a test, since it does not free an earlier scene.
    void makeScene(const std::vector<const MeshData*>& meshes) {
        std::vector<BakeSceneEntry> entries;
        for (const MeshData* mesh : meshes) entries.push_back({mesh, kMatrix44Identity});
        // createBakeScene receives only a pointer, so an entry without a mesh marks the end of the
        // list. An empty list of meshes is therefore this one entry.
        entries.push_back({});
        ASSERT_TRUE(createBakeScene(scene_, entries.data(), records_.callbacks(), heap_.callbacks()));
        ASSERT_TRUE(createBakeQuery(query_, scene_, heap_.callbacks()));
    }
    // Texels are stored row by row: on a surface 4 wide, (3, 0) is index 3 and (0, 3) is index 12.
    const BakeTexel& texel(uint32_t x, uint32_t y) const { return surface_.texels[x + y * surface_.width]; }

    test::TrackingAllocator heap_;
    test::TrackingAllocator records_;
    Random* random_;
    BakeSurface surface_;
    BakeScene scene_;
    BakeQuery query_;
};

TEST_F(TextureBakerTest, RasterisationCoversTheUVLayoutAndFlagsOverlaps) {
    ASSERT_TRUE(createBakeSurface(surface_, 4, 4, heap_.callbacks()));
    // A square whose positions follow its UVs × 4: texel (x, y) shows the point (x + ½, y + ½).
    MeshData square;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    for (const Vector2 c : {Vector2{0, 0}, Vector2{1, 0}, Vector2{1, 1}, Vector2{0, 1}})
        vertices.push_back({{c.x * 4, c.y * 4, 0}, {0, 0, 1}, c});
    // The two triangles meet on the diagonal from (0, 0) to (1, 1), which passes through the
    // centres of texels (0, 0) to (3, 3). Finding no overlap below shows that a shared edge is
    // drawn by just one of them.
    indices = {0, 1, 2, 0, 2, 3};
    makeMesh(square, vertices, indices);
    rasterizeBakeMesh(surface_, square, kMatrix44Identity);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const BakeSample& s = texel(x, y).surface;
            // Stops here if nothing was drawn, before the sample's other fields are compared.
            ASSERT_NE(s.triangle, -1) << x << "," << y;
            EXPECT_NEAR(s.position.x, x + 0.5f, 1e-3f) << x << "," << y;
            EXPECT_NEAR(s.position.y, y + 0.5f, 1e-3f) << x << "," << y;
            EXPECT_EQ(s.normal, (Vector3{0, 0, 1}));
            EXPECT_EQ(s.bitangent, (Vector3{0, 1, 0}));  // normal × tangent × w
            EXPECT_EQ(s.overlap, 0) << x << "," << y;
        }

    // The same triangle twice: the later one wins and the texels are flagged.
    MeshData twice;
    makeMesh(twice, vertices, {0, 1, 2, 0, 1, 2});
    rasterizeBakeMesh(surface_, twice, kMatrix44Identity);
    // The centre of (3, 0), at (3.5, 0.5), lies below the diagonal and so inside both copies;
    // index 1 is the second. The centre of (0, 3) lies above it.
    EXPECT_EQ(texel(3, 0).surface.triangle, 1);
    EXPECT_EQ(texel(3, 0).surface.overlap, 1);
    EXPECT_EQ(texel(0, 3).surface.overlap, 0);  // not under the triangle
}

TEST_F(TextureBakerTest, TrianglesThatCannotBeRasterisedWriteNothing) {
    ASSERT_TRUE(createBakeSurface(surface_, 8, 8, heap_.callbacks()));
    const float far = 1e6f;
    // Each case has three vertices and one triangle. In the first, v runs from 0.51 to 0.53, which
    // is 4.08 to 4.24 on 8 rows; that falls between the row centres 3.5 and 4.5, so no texel is
    // covered. In the last, index 7 is past the three vertices.
    const struct {
        const char* name;
        Vector2 uvs[3];
        std::vector<uint32_t> indices;
    } cases[] = {
        {"one row", {{0, 0.51f}, {1, 0.52f}, {0.5f, 0.53f}}, {0, 1, 2}},
        {"UV beyond the fixed-point range", {{0, 0}, {far, 0}, {0, far}}, {0, 1, 2}},
        {"non-finite UV", {{0, 0}, {NAN, 0}, {0, 1}}, {0, 1, 2}},
        {"infinite UV", {{0, 0}, {1, 0}, {0, INFINITY}}, {0, 1, 2}},
        {"index outside the mesh", {{0, 0}, {1, 0}, {0, 1}}, {0, 1, 7}},
    };
    for (const auto& c : cases) {
        MeshData mesh;
        std::vector<Vertex> vertices;
        for (const Vector2& uv : c.uvs) vertices.push_back({{uv.x, uv.y, 0}, {0, 0, 1}, uv});
        makeMesh(mesh, vertices, c.indices);
        rasterizeBakeMesh(surface_, mesh, kMatrix44Identity);
        // The cases share one surface, so all 64 texels must still be unwritten after each of
        // them.
        for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(surface_.texels[i].surface.triangle, -1) << c.name << " " << i;
    }
    // A mesh without tangents is reported and draws nothing.
    MeshData bare;
    bare.vertexData.allocate(VERTEX_POSITION_3D | VERTEX_UV0, 3);
    // Created after the cases above, so the count covers only the mesh without tangents.
    test::LogCapture log;
    rasterizeBakeMesh(surface_, bare, kMatrix44Identity);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(TextureBakerTest, ProjectionKeepsTheNearerHitOnEitherSide) {
    ASSERT_TRUE(createBakeSurface(surface_, 1, 1, heap_.callbacks()));
    BakeTexel& t = surface_.texels[0];
    // The passes skip a texel whose surface triangle is -1, so a texel filled by hand needs an
    // index here. No mesh was rasterised, and 0 only marks it as covered.
    t.surface.triangle = 0;
    // Along an unnormalised (0, 0, 2) the square at z = -0.1 would be met at -0.05 instead of the
    // -0.1 expected below.
    t.surface.normal = {0, 0, 2};  // not unit: the pass normalises its direction
    // The detailed surfaces at z = +0.3 and z = −0.1, listed in that order.
    MeshData detail;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    // The farther square comes first, so keeping the first hit would give 0.3 and fail.
    addSquare(vertices, indices, 1, 0.3f, {0, 0, 1});
    addSquare(vertices, indices, 1, -0.1f, {0, 0, 1});
    makeMesh(detail, vertices, indices);
    makeScene({&detail});
    BakeSettings settings;
    // A negative near limit lets the search start behind the surface, where the nearer square
    // lies. Distances are compared by size and stored with their sign: 0.1 beats 0.3, and -0.1 is
    // kept.
    settings.projectionNear = -0.5f;
    settings.projectionFar = 0.5f;
    projectTexel(query_, surface_, settings, 0, 0);
    // The ray meets the square on the diagonal its triangles share, so either may be reported;
    // halving the index accepts triangle 2 or 3.
    EXPECT_EQ(t.projected.triangle / 2, 1);
    EXPECT_NEAR(t.projected.distance, -0.1f, 1e-6f);
    EXPECT_NEAR(t.projected.position.z, -0.1f, 1e-6f);
    EXPECT_EQ(t.projected.normal, (Vector3{0, 0, 1}));

    // Outward from a point at z = 0.1: the square at z = 0.3 lies 0.2 out, facing along the ray.
    t.projected.position = {0.25f, 0.25f, 0.1f};
    projectTexelOutward(query_, surface_, 0, 0);
    EXPECT_EQ(t.outer.triangle / 2, 0);
    EXPECT_NEAR(t.outer.distance, 0.2f, 1e-6f);
    EXPECT_NEAR(t.outer.position.z, 0.3f, 1e-6f);

    // A texel without a surface triangle stays untouched.
    t.surface.triangle = -1;
    // Clears the earlier result, so the -1 checked below shows that the pass wrote nothing.
    t.projected = BakeSample{};
    projectTexel(query_, surface_, settings, 0, 0);
    EXPECT_EQ(t.projected.triangle, -1);
}

TEST_F(TextureBakerTest, DegenerateCandidatesAreReportedAndSkipped) {
    ASSERT_TRUE(createBakeSurface(surface_, 1, 1, heap_.callbacks()));
    BakeTexel& t = surface_.texels[0];
    t.surface.triangle = 0;
    t.surface.normal = {0, 0, 1};
    MeshData detail;
    // Three points on one line, so the area is 0. At z = 0.2 it is nearer than the square at 0.3
    // and would win if it were not skipped.
    std::vector<Vertex> vertices = {{{-1, 0, 0.2f}, {0, 0, 1}, {}}, {{1, 0, 0.2f}, {0, 0, 1}, {}},
                                    {{0, 0, 0.2f}, {0, 0, 1}, {}}};  // a line, not a triangle
    std::vector<uint32_t> indices = {0, 1, 2};
    addSquare(vertices, indices, 1, 0.3f, {0, 0, 1});
    makeMesh(detail, vertices, indices);
    makeScene({&detail});
    test::LogCapture log;
    BakeSettings settings;
    settings.projectionNear = 0.0f;
    settings.projectionFar = 1.0f;
    projectTexel(query_, surface_, settings, 0, 0);
    EXPECT_NEAR(t.projected.distance, 0.3f, 1e-6f);
    EXPECT_EQ(query_.degenerateCandidates, 1u);
    EXPECT_TRUE(log.contains("texbake", "calculateBarycentricCoords: Face area low bound reached: 0.000000"));
    double b[3];
    // Triangle 0 is the line, and the function returns false for it. Triangle 1 is the first half
    // of the square, as the line took vertices 0 to 2, and its weights must add up to 1.
    EXPECT_FALSE(calculateBarycentricCoords(b, scene_, 0, {0, 0, 0.2f}));
    ASSERT_TRUE(calculateBarycentricCoords(b, scene_, 1, {0, 0, 0.3f}));
    EXPECT_NEAR(b[0] + b[1] + b[2], 1.0, 1e-9);
}

TEST_F(TextureBakerTest, EmptySceneIsOpenAndThin) {
    makeScene({});
    // The tree is still created for a scene without triangles; only its root is null, so code that
    // walks it must check for that.
    EXPECT_EQ(scene_.tree->root, nullptr);
    BakeTexel t;
    t.projected.triangle = 0;
    BakeSettings settings;
    settings.occlusionBudget = 4;
    settings.occlusionLength = 10;
    settings.thicknessRayCount = 16;
    // An occlusion of 1 means fully open and 0 fully shaded. Thickness runs the other way round
    // here: rays that hit nothing give 0.
    EXPECT_EQ(computeOcclusion(query_, nullptr, settings, *random_, t, {0, 0, 1}), 1.0f);
    EXPECT_EQ(computeThickness(query_, settings, *random_, t, {0, 0, 1}, 1.0f), 0.0f);
}

TEST_F(TextureBakerTest, OcclusionCountsFacingSurfacesAndOccluders) {
    // A roof 1 above the texel: facing down it shades every ray; facing up it is passed over,
    // unless it is in the occluder scene, which has no facing test.
    MeshData down, up;
    {
        std::vector<Vertex> v;
        std::vector<uint32_t> i;
        // The roof reaches 100 to each side, farther than the 50 set as the occlusion length, so
        // no ray can slip past its edge.
        addSquare(v, i, 100, 1, {0, 0, -1});
        makeMesh(down, v, i);
    }
    {
        std::vector<Vertex> v;
        std::vector<uint32_t> i;
        addSquare(v, i, 100, 1, {0, 0, 1});
        makeMesh(up, v, i);
    }
    // A second scene and query beside the fixture's own. The fixture's destructor does not know
    // them, so the test destroys them itself at the end, query first.
    BakeScene upScene;
    BakeQuery upQuery;
    const BakeSceneEntry upEntries[] = {{&up, kMatrix44Identity}, {}};
    ASSERT_TRUE(createBakeScene(upScene, upEntries, records_.callbacks(), heap_.callbacks()));
    ASSERT_TRUE(createBakeQuery(upQuery, upScene, heap_.callbacks()));
    makeScene({&down});

    BakeTexel t;
    t.projected.triangle = -1;
    BakeSettings settings;
    settings.occlusionLength = 50;
    // The second and third cases use the same upward roof. It gives 1 as the baked scene alone and
    // 0 once the same query is also passed as the occluders, so the difference comes from the
    // facing test alone.
    const struct {
        BakeQuery* query;
        BakeQuery* occluders;
        uint32_t budget;
        float expected;
    } cases[] = {{&query_, nullptr, 8, 0.0f}, {&upQuery, nullptr, 8, 1.0f}, {&upQuery, &upQuery, 8, 0.0f},
                 {&query_, nullptr, 0, 0.0f}};  // a budget of 0 casts as 1 does
    for (const auto& c : cases) {
        settings.occlusionBudget = c.budget;
        EXPECT_EQ(computeOcclusion(*c.query, c.occluders, settings, *random_, t, {0, 0, 1}), c.expected);
    }
    // Normals that cannot pick a ray cast nothing instead of drawing for ever.
    for (const Vector3& n : {Vector3{}, Vector3{0, 0, 0.01f}, Vector3{NAN, 0, 1}}) {
        // The scene here is the downward roof, which shades each ray in the first case, so a
        // result of 1 can only mean that no ray was counted.
        EXPECT_EQ(computeOcclusion(query_, nullptr, settings, *random_, t, n), 1.0f);
        settings.thicknessRayCount = 4;
        EXPECT_EQ(computeThickness(query_, settings, *random_, t, n, 1.0f), 0.0f);
    }
    // With no rays the result is a plain 0, not the NaN of dividing 0 by 0. This differs from the
    // occlusion budget, where 0 still casts.
    settings.thicknessRayCount = 0;
    EXPECT_EQ(computeThickness(query_, settings, *random_, t, {0, 0, 1}, 1.0f), 0.0f);
    destroyBakeQuery(upQuery, heap_.callbacks());
    destroyBakeScene(upScene, records_.callbacks(), heap_.callbacks());
}

// The box of tests/fixtures/meshes (made by ctmconv from box.obj), given a UV layout of one cell
// of a 3 × 2 grid a face, and tangents along each face's first in-plane axis.
void loadBox(MeshData& box) {
    const std::string bytes = test::readAll(test::fixturePath("meshes/box-raw.ctm"));
    // An ASSERT leaves only this helper, not the test that called it, so callers must check
    // HasFatalFailure before using the box.
    ASSERT_FALSE(bytes.empty());
    MeshData read;
    StaticDataStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(readCTMMesh(read, stream));
    ASSERT_NE(read.vertexChannels() & VERTEX_NORMAL, 0u);
    box.drawMode = read.drawMode;
    // Adds room for tangents and UVs to the channels the file has; the loop below fills them in.
    box.vertexData.convertFrom(read.vertexData, read.vertexChannels() | VERTEX_TANGENT | VERTEX_UV0);
    box.indexData.copyFrom(read.indexData);
    const BoundingBox bounds = box.vertexData.computeBounds();
    for (uint32_t i = 0; i < box.vertexData.count; ++i) {
        const float* n = box.vertexData.getVertexAttribute(VERTEX_NORMAL, i);
        const float* p = box.vertexData.getVertexAttribute(VERTEX_POSITION_3D, i);
        const Vector3 normal{n[0], n[1], n[2]}, position{p[0], p[1], p[2]};
        // A face's normal lies along one axis, so the component larger than 0.5 in size names it,
        // and z is what remains.
        const int axis = std::fabs(normal.x) > 0.5f ? 0 : (std::fabs(normal.y) > 0.5f ? 1 : 2);
        // Numbers the faces 0 to 5, with the negative side of each axis first: a normal along +y
        // has axis 1 and gets cell 3.
        const int cell = 2 * axis + (normal[axis] > 0 ? 1 : 0);
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        const float s = (position[a] - bounds.min[a]) / (bounds.max[a] - bounds.min[a]);
        const float r = (position[b] - bounds.min[b]) / (bounds.max[b] - bounds.min[b]);
        float* uv = box.vertexData.getVertexAttribute(VERTEX_UV0, i);
        // The cell gives column cell % 3 and row cell / 3, and s and r place the vertex within it.
        // A margin of 0.05 on each side keeps neighbouring faces apart: cell 3 is column 0, row 1,
        // so its u runs from 0.05 / 3 to 0.95 / 3 and its v from 0.525 to 0.975.
        uv[0] = (static_cast<float>(cell % 3) + 0.05f + 0.9f * s) / 3.0f;
        uv[1] = (static_cast<float>(cell / 3) + 0.05f + 0.9f * r) / 2.0f;
        Vector3 tangent;
        // Axis a is the one s, and so u, runs along; it is never the normal's axis, so the tangent
        // lies in the face.
        tangent[a] = 1.0f;
        float* t = box.vertexData.getVertexAttribute(VERTEX_TANGENT, i);
        t[0] = tangent.x, t[1] = tangent.y, t[2] = tangent.z, t[3] = 1;
    }
}

TEST_F(TextureBakerTest, ABoxBakedAgainstItselfGivesFiniteValues) {
    MeshData box;
    loadBox(box);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(createBakeSurface(surface_, 16, 16, heap_.callbacks()));
    rasterizeBakeMesh(surface_, box, kMatrix44Identity);
    makeScene({&box});
    BakeSettings settings{-0.1f, 0.1f, 2, 5.0f, 4};
    uint32_t projected = 0;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            // Has to come first: the outward pass, the occlusion and the thickness all read the
            // projected sample it writes.
            projectTexel(query_, surface_, settings, x, y);
            projectTexelOutward(query_, surface_, x, y);
            const BakeTexel& t = texel(x, y);
            // Texels in the margins between the cells have no surface, so nothing was projected
            // for them.
            if (t.projected.triangle == -1) continue;
            ++projected;
            for (float v : {t.projected.position.x, t.projected.position.y, t.projected.position.z,
                            t.projected.normal.x, t.projected.normal.y, t.projected.normal.z, t.projected.uv.x,
                            t.projected.tangent.x, t.projected.bitangent.y, t.projected.distance})
                EXPECT_TRUE(std::isfinite(v)) << x << "," << y;
            EXPECT_NEAR(t.projected.distance, 0.0f, 1e-4f);  // the surface is the detail
            const float ao = computeOcclusion(query_, nullptr, settings, *random_, t, t.projected.normal);
            const float thickness = computeThickness(query_, settings, *random_, t, t.projected.normal, 0.5f);
            EXPECT_TRUE(ao >= 0.0f && ao <= 1.0f) << ao;
            EXPECT_TRUE(thickness >= 0.0f && thickness <= 1.0f) << thickness;
        }
    // Keeps the test from passing with nearly all texels skipped. The cells fill 0.9 × 0.9 of the
    // surface, about 207 of its 256 texels, so half is a loose lower bound.
    EXPECT_GT(projected, 128u);
}

}  // namespace
}  // namespace vell
