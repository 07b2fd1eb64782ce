#include "NavTestSupport.h"

#include "navigation/NavMeshRasterizer.h"
#include "navigation/NavigationLimits.h"

#include <gtest/gtest.h>

#include <limits>

namespace vell::test {
namespace {

struct RasterCase {
    const char* fixture;
    int32_t originX, originY;
    uint32_t width, height;
    uint32_t walkable;
};

TEST(NavMeshRasterizerTest, GridsOfTheFixtures) {
    // The three compression methods of one square give the same grid.
    const RasterCase cases[] = {
        {"flat4-raw.ctm", 0, 0, 4, 4, 16},
        {"flat4-mg1.ctm", 0, 0, 4, 4, 16},
        {"flat4-mg2.ctm", 0, 0, 4, 4, 16},
        // x from -2.5 to 3.4: origin -3, far edge 3.
        {"bounds-a.ctm", -3, 0, 6, 2, 10},
        // A bound on a whole metre is the grid's edge, whichever its sign: origin -3.
        {"bounds-b.ctm", -3, 0, 4, 1, 4},
        // 16 × 16 m about the origin fills a grid of 256 cells.
        {"centred16.ctm", -8, -8, 16, 16, 256},
    };
    for (const RasterCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        MeshData mesh;
        ASSERT_TRUE(readNavFixture(c.fixture, mesh));
        NavCell cells[kMaxNavGridCells];
        const NavRasterResult r = rasterizeNavMeshData(mesh, cells, kMaxNavGridCells);
        EXPECT_FALSE(r.tooLarge);
        EXPECT_EQ(c.originX, r.originX);
        EXPECT_EQ(c.originY, r.originY);
        EXPECT_EQ(c.width, r.width);
        EXPECT_EQ(c.height, r.height);
        uint32_t walkable = 0;
        for (uint32_t k = 0; k < r.width * r.height; ++k) walkable += cells[k].walkable ? 1 : 0;
        EXPECT_EQ(c.walkable, walkable);
    }
}

TEST(NavMeshRasterizerTest, FlatSquareHeightsAreZero) {
    MeshData mesh;
    ASSERT_TRUE(readNavFixture("flat4-mg2.ctm", mesh));
    NavCell cells[kMaxNavGridCells];
    const NavRasterResult r = rasterizeNavMeshData(mesh, cells, kMaxNavGridCells);
    ASSERT_EQ(16u, r.width * r.height);
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_TRUE(cells[k].walkable) << k;
        EXPECT_NEAR(0.0f, cells[k].topHeight, 1e-5f) << k;
        EXPECT_NEAR(0.0f, cells[k].bottomHeight, 1e-5f) << k;
        EXPECT_NEAR(0.0f, cells[k].meanTopHeight, 1e-5f) << k;
    }
}

TEST(NavMeshRasterizerTest, CellHalfOverTheEdge) {
    // x from 0 to 3.5 on a slope z = 0.2 y: column 3's samples at x = 3.25 hit, those at 3.75 miss.
    MeshData mesh;
    ASSERT_TRUE(readNavFixture("half-edge.ctm", mesh));
    NavCell cells[kMaxNavGridCells];
    const NavRasterResult r = rasterizeNavMeshData(mesh, cells, kMaxNavGridCells);
    ASSERT_EQ(4u, r.width);
    ASSERT_EQ(1u, r.height);
    EXPECT_TRUE(cells[2].walkable);
    const NavCell& edge = cells[3];
    EXPECT_FALSE(edge.walkable);
    // The last hit is the sample at y = 0.75; the mean is over the two hits, 0.05 and 0.15.
    EXPECT_NEAR(0.15f, edge.topHeight, 1e-4f);
    EXPECT_NEAR(0.15f, edge.bottomHeight, 1e-4f);
    EXPECT_NEAR(0.1f, edge.meanTopHeight, 1e-4f);
}

// 20 × 20 m, and 16 × 16 m off the whole metres (17 columns).
TEST(NavMeshRasterizerTest, TooLargeMeshGivesAnEmptyGrid) {
    for (const char* fixture : {"big20.ctm", "off16.ctm"}) {
        SCOPED_TRACE(fixture);
        MeshData mesh;
        ASSERT_TRUE(readNavFixture(fixture, mesh));
        NavCell cells[kMaxNavGridCells];
        const NavRasterResult r = rasterizeNavMeshData(mesh, cells, kMaxNavGridCells);
        EXPECT_TRUE(r.tooLarge);
        EXPECT_EQ(0u, r.width);
        EXPECT_EQ(0u, r.height);
    }
}

// A mesh without triangles has the empty bounds (±3.4e38): converting them to int would be
// undefined; the grid is 0 × 0 and nothing is reported.
TEST(NavMeshRasterizerTest, MeshWithoutTrianglesGivesAnEmptyGrid) {
    MeshData empty;
    NavCell cells[kMaxNavGridCells];
    const NavRasterResult r = rasterizeNavMeshData(empty, cells, kMaxNavGridCells);
    EXPECT_FALSE(r.tooLarge);
    EXPECT_EQ(0u, r.width * r.height);
}

// Huge and NaN coordinates are refused before any conversion; the buffer's end is never passed.
TEST(NavMeshRasterizerTest, HugeAndNaNBoundsAreRefused) {
    const float big = 1.0e30f, nan = std::numeric_limits<float>::quiet_NaN();
    const float sets[][9] = {
        {-big, 0, 0, big, 0, 0, 0, 1, 0},
        {big, big, 0, big + 1, big, 0, big, big + 1, 0},
        {nan, 0, 0, 1, 0, 0, 0, 1, 0},
    };
    for (const auto& positions : sets) {
        MeshData mesh;
        mesh.drawMode = DRAW_MODE_TRIANGLES;
        mesh.vertexData.allocate(VERTEX_POSITION_3D, 3);
        mesh.vertexData.setAttributes(positions, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
        mesh.indexData.allocate(3);
        for (uint32_t k = 0; k < 3; ++k) mesh.indexData.indices[k] = k;
        NavCell cells[4];
        const NavRasterResult r = rasterizeNavMeshData(mesh, cells, 4);
        EXPECT_LE(r.width * r.height, 4u);
    }
}

}  // namespace
}  // namespace vell::test
