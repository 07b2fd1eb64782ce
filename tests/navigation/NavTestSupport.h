#pragma once
// What the navigation tests share: grids made from a height table (tests of tiles and search),
// meshes read from the ctmconv fixtures, and a manager without engine (no rasterisation).

#include "TestSupport.h"

#include "assets/formats/CTMMesh.h"
#include "assets/formats/MeshData.h"
#include "core/DataStream.h"
#include "navigation/NavGrid.h"
#include "navigation/NavTile.h"
#include "navigation/NavigationManager.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vell::test {

// A grid of width × height cells at the origin; rows lists the cells top row last, one character
// each: '.' a walkable cell at height 0, '#' an unwalkable one, a digit d a walkable cell at d / 10.
inline std::unique_ptr<NavGrid> gridFromRows(const std::vector<std::string>& rows, int32_t originX = 0,
                                             int32_t originY = 0) {
    auto grid = std::make_unique<NavGrid>();
    grid->originX = originX;
    grid->originY = originY;
    grid->height = static_cast<uint32_t>(rows.size());
    grid->width = rows.empty() ? 0 : static_cast<uint32_t>(rows[0].size());
    grid->cells = std::make_unique<NavCell[]>(grid->width * grid->height);
    for (uint32_t j = 0; j < grid->height; ++j)
        for (uint32_t i = 0; i < grid->width; ++i) {
            const char c = rows[j][i];
            NavCell& cell = grid->cells[j * grid->width + i];
            cell.walkable = c != '#';
            const float h = c >= '0' && c <= '9' ? static_cast<float>(c - '0') / 10.0f : 0.0f;
            cell.topHeight = cell.meanTopHeight = cell.bottomHeight = h;
        }
    return grid;
}

// A flat walkable square of n × n cells at height h.
inline std::unique_ptr<NavGrid> flatGrid(uint32_t n, float h = 0.0f) {
    auto grid = gridFromRows(std::vector<std::string>(n, std::string(n, '.')));
    for (uint32_t c = 0; c < n * n; ++c) grid->cells[c].topHeight = grid->cells[c].meanTopHeight = h;
    for (uint32_t c = 0; c < n * n; ++c) grid->cells[c].bottomHeight = h;
    return grid;
}

// A nav-mesh fixture made by ctmconv (tests/fixtures/navigation).
inline bool readNavFixture(const std::string& name, MeshData& mesh) {
    const std::string bytes = readAll(fixturePath("navigation/" + name));
    if (bytes.empty()) return false;
    StaticDataStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return readCTMMesh(mesh, stream);
}

inline bool near(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

inline std::string text(const Vector3& v) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "(%g, %g, %g)", v.x, v.y, v.z);
    return buffer;
}

// A manager without engine context: tiles, lookups and searches, no rasterisation tasks.
struct ManagerHolder {
    NavigationManager* manager = NavigationManager::create(nullptr);
    ~ManagerHolder() { NavigationManager::destroy(manager); }
    NavigationManager* operator->() const { return manager; }
};

}  // namespace vell::test

#include "navigation/NavMeshRasterizer.h"
#include "navigation/NavigationLimits.h"

namespace vell::test {

// The grid the rasteriser makes of a fixture; null when it cannot be read.
inline std::unique_ptr<NavGrid> gridFromFixture(const std::string& name) {
    MeshData mesh;
    if (!readNavFixture(name, mesh)) return nullptr;
    NavCell cells[kMaxNavGridCells];
    const NavRasterResult r = rasterizeNavMeshData(mesh, cells, kMaxNavGridCells);
    auto grid = std::make_unique<NavGrid>();
    grid->originX = r.originX;
    grid->originY = r.originY;
    grid->width = r.width;
    grid->height = r.height;
    grid->cells = std::make_unique<NavCell[]>(r.width * r.height);
    for (uint32_t k = 0; k < r.width * r.height; ++k) grid->cells[k] = cells[k];
    return grid;
}

}  // namespace vell::test
