// The navigation's hot paths, each against a plain baseline measured in the same run (best of
// alternating rounds; counter "vs_raw" is ours over the baseline unless named otherwise):
// - findPath over 3 × 3 tiles of 16 × 16 cells, an open field and a maze, node limits 64 and 252,
//   against a std::priority_queue A* with a flat visited array over the same tiles, cells and links
//   with the same neighbour rules (goal: at most 1.3); "allocs" counts operator new calls per
//   search (goal: 0).
// - Rasterising an 8192-triangle height field against brute-force ray tests of every triangle
//   (counter "speedup", goal: at least 3).
// - moveTile in a 10 × 10 field of tiles against the same cell comparisons over every tile
//   without the broadphase's box test (goal: at most 0.5).
// - 1000 agents each moving 0.05 along their fine paths against a plain lerp loop over the same
//   points (goal: at most 2, no allocation), and the bound "move" called from Lua against a raw
//   lua_CFunction doing the same call (counter "vs_raw_cfunction", goal: at most 2).

#include "AllocationCounter.h"

#include "assets/formats/MeshData.h"
#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/Hash.h"
#include "core/math/Vector3.h"
#include "navigation/NavGrid.h"
#include "navigation/NavMeshRasterizer.h"
#include "navigation/NavTile.h"
#include "navigation/NavigationComponent.h"
#include "navigation/NavigationLimits.h"
#include "navigation/NavigationManager.h"
#include "navigation/PathRequest.h"
#include "navigation/PathSearch.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/SpatialComponent.h"
#include "scene/VellContext.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"
#include "script/LuaScriptObject.h"
#include "script/bindings/ScriptApi.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Best of 9 alternating rounds of each; the ratio of ours over the baseline.
double sameRunRatio(const std::function<void()>& ours, const std::function<void()>& baseline, int passes) {
    // One billion seconds is longer than any real round, so the first round always replaces it.
    // Keeping the minimum drops rounds slowed by other work on the machine, and alternating the
    // two sides exposes both to the same conditions.
    double a = 1e9, b = 1e9;
    for (int round = 0; round < 9; ++round) {
        auto start = Clock::now();
        for (int p = 0; p < passes; ++p) baseline();
        b = std::min(b, std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        for (int p = 0; p < passes; ++p) ours();
        a = std::min(a, std::chrono::duration<double>(Clock::now() - start).count());
    }
    // Both sides run the same number of passes, so the count cancels out. 2 ms for ours against 4
    // ms for the baseline gives 0.5, meaning ours is faster.
    return a / b;
}

// Builds an n × n grid from row-major flags, so walkable needs at least n * n entries. The caller
// owns the result and has to keep it while tiles use it; the users here remove their tiles before
// the grid is freed.
std::unique_ptr<vell::NavGrid> makeGrid(uint32_t n, const std::vector<bool>& walkable) {
    auto grid = std::make_unique<vell::NavGrid>();
    grid->width = grid->height = n;
    grid->cells = std::make_unique<vell::NavCell[]>(n * n);
    for (uint32_t c = 0; c < n * n; ++c) grid->cells[c].walkable = walkable[c];
    return grid;
}

// 3 × 3 tiles of 16 × 16; the maze has walls every fourth row and column with gaps.
struct Field {
    explicit Field(bool maze) : nav(vell::NavigationManager::create(nullptr)) {
        for (uint32_t t = 0; t < 9; ++t) {
            // In the maze, columns 3, 7, 11 and 15 are walls except where (j + t) % 8 is 1, and
            // the same rows are walls except where (i + 2 * t) % 8 is 5. In tile 0, column 3 is
            // therefore open at rows 1 and 9, and row 3 at columns 5 and 13. The tile number
            // shifts the gaps from tile to tile.
            std::vector<bool> walkable(256, true);
            if (maze)
                for (uint32_t j = 0; j < 16; ++j)
                    for (uint32_t i = 0; i < 16; ++i)
                        if ((i % 4 == 3 && (j + t) % 8 != 1) || (j % 4 == 3 && (i + 2 * t) % 8 != 5))
                            walkable[j * 16 + i] = false;
            grids.push_back(makeGrid(16, walkable));
            // Tile t sits at column t % 3 and row t / 3, 16 units apart, so neighbours touch
            // without a gap; tile 5 is placed at (32, 16).
            tiles.push_back(nav->createTile(grids.back().get(), 0, ~0u,
                                            vell::Vector3{16.0f * (t % 3), 16.0f * (t / 3), 0}, 0.0f));
        }
        start = {tiles[0], 0, 0};
        // Cell (14, 14) is walkable in both layouts. The outermost cell (15, 15) would not do,
        // because in tile 8 of the maze it lies in a wall.
        goal = {tiles[8], 14, 14};
    }
    // The tiles go before the manager that made them, and the grids are freed only after this
    // body, when the members are destroyed.
    ~Field() {
        for (vell::NavTile* t : tiles) nav->removeTile(t);
        vell::NavigationManager::destroy(nav);
    }
    vell::NavigationManager* nav;
    std::vector<std::unique_ptr<vell::NavGrid>> grids;
    std::vector<vell::NavTile*> tiles;
    vell::NavCellRef start, goal;
};

// The baseline: a plain A* over the same tiles, cells and links with the same neighbour rules,
// a std::priority_queue of (f, cell) and flat visited and cost arrays indexed by tile serial and
// cell, and a node budget like the search's.
struct PlainAStar {
    // The arrays have room for a full-size grid per tile and are indexed by id(), so every tile
    // serial has to be below the number of tiles in the field.
    explicit PlainAStar(const Field& f) : field(f) {
        const size_t count = f.tiles.size() * vell::kMaxNavGridCells;
        g.resize(count);
        visited.resize(count);
        cells.resize(count);
        // Room for 4096 entries is set aside up front, so pushes within that size need no
        // allocation during a search.
        heap.reserve(4096);
    }
    // Gives each cell a flat index: the tile's serial picks a block of kMaxNavGridCells, and the
    // row-major cell number picks the place in it. Serial 2, row 1, column 3 in a tile 16 wide
    // gives 2 * kMaxNavGridCells + 19.
    static uint32_t id(const vell::NavCellRef& c) {
        return c.tile->serial * vell::kMaxNavGridCells + c.row * c.tile->width() + c.column;
    }
    // Runs one search and returns how many cells it reached, not counting the start. In visited, 0
    // means unseen, 1 open with a cost that may still drop, and 2 closed.
    uint32_t search(uint32_t limit) {
        // Only visited needs clearing. Costs and cells left from an earlier search are read only
        // after visited shows that this search has written them.
        std::fill(visited.begin(), visited.end(), 0);
        using Entry = std::pair<float, uint32_t>;
        // clear() keeps the capacity, and the queue then takes over that buffer by move instead of
        // allocating its own.
        heap.clear();
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open(std::greater<Entry>{}, std::move(heap));
        const vell::Vector3 target = field.goal.tile->meanPoint(field.goal.column, field.goal.row);
        const uint32_t startId = id(field.start), goalId = id(field.goal);
        cells[startId] = field.start;
        g[startId] = 0.0f;
        visited[startId] = 1;
        // The start's priority of 0 is no real estimate, but it is the only entry, so it is popped
        // first whatever its value.
        open.push({0.0f, startId});
        uint32_t created = 0;
        while (!open.empty()) {
            const uint32_t n = open.top().second;
            open.pop();
            // A cell whose cost improves is pushed again rather than updated in the heap. The
            // cheaper entry pops first and closes the cell, and the older ones are dropped here.
            if (visited[n] == 2) continue;
            visited[n] = 2;
            // The budget is checked before a cell is expanded, not for each neighbour. With a
            // limit of 64, a cell expanded when 63 have been created may add several and end above
            // 64.
            if (n == goalId || created >= limit) break;
            const vell::NavCellRef cell = cells[n];
            vell::NavTile& tile = *cell.tile;
            const vell::Vector3& p = tile.meanPoint(cell.column, cell.row);
            // Offers cell m, with mean point q, as a step from n. Closed cells are left alone, and
            // an open cell is pushed again only if the new way is strictly cheaper. The priority
            // is the cost so far plus the straight distance from q to the target.
            auto consider = [&](const vell::NavCellRef& m, const vell::Vector3& q) {
                const uint32_t mi = id(m);
                if (visited[mi] == 2) return;
                const float gm = g[n] + vell::distance(p, q);
                if (visited[mi] == 1 && g[mi] <= gm) return;
                // Counted on first sight only, so pushing a cell again does not use up the node
                // budget.
                if (visited[mi] == 0) ++created;
                visited[mi] = 1;
                g[mi] = gm;
                cells[mi] = m;
                open.push({gm + vell::distance(q, target), mi});
            };
            const vell::NavCell& here = tile.grid->cell(cell.column, cell.row);
            // Counts the neighbours inside this tile that pass the walking rules, including those
            // already closed, which consider() then ignores.
            uint32_t taken = 0;
            auto grid = [&](uint32_t i, uint32_t j) {
                const vell::NavCell& there = tile.grid->cell(i, j);
                // Written as a negated <= so that a NaN height difference also rejects the step.
                // The occupied bits use the same row-major cell number as the grid.
                if (!here.walkable || !there.walkable || !(std::fabs(here.meanTopHeight - there.meanTopHeight) <= 0.55f) ||
                    tile.occupied.test(j * tile.width() + i))
                    return;
                ++taken;
                consider({&tile, i, j}, tile.meanPoint(i, j));
            };
            // The indices are unsigned, so the edge tests must come first: subtracting 1 from row
            // 0 would wrap to a huge number.
            if (cell.row + 1 < tile.height()) grid(cell.column, cell.row + 1);
            if (cell.row > 0) grid(cell.column, cell.row - 1);
            if (cell.column + 1 < tile.width()) grid(cell.column + 1, cell.row);
            if (cell.column > 0) grid(cell.column - 1, cell.row);
            // With all four sides open inside the tile, links to other tiles are not looked at. A
            // corner cell has at most two neighbours in its tile, so it always goes on to the
            // links.
            if (taken == 4) continue;
            uint32_t count = 0;
            // The result is a list of count positions in tile.links, not the links themselves.
            const uint16_t* links = tile.cellLinks(cell.row * tile.width() + cell.column, count);
            for (uint32_t l = 0; l < count; ++l) {
                const vell::NavTileExternalLink& link = *tile.links[links[l]];
                // A link can be met from either end, so the end that is not in this tile is the
                // one to step to.
                const vell::NavCellRef& other = link.endA.tile == &tile ? link.endB : link.endA;
                const vell::Vector3& q = other.tile->meanPoint(other.column, other.row);
                if ((other.tile->filterFlags & 1u) == 0 || !vell::linkDistanceOk(p, q) ||
                    !vell::crossingAllowed(tile, *other.tile, p, q) ||
                    other.tile->occupied.test(other.row * other.tile->width() + other.column))
                    continue;
                consider(other, q);
            }
        }
        // Moves the buffer back out of the queue, which is about to be destroyed, so the next
        // search starts with the capacity already grown. Access re-exports the protected member c
        // as public, and the resulting member pointer still belongs to the base class, so it can
        // be applied to open.
        heap = std::move(open.*(&Access::c));
        return created;
    }
    // The container inside the queue, taken back so that no search allocates.
    struct Access : std::priority_queue<std::pair<float, uint32_t>, std::vector<std::pair<float, uint32_t>>,
                                        std::greater<std::pair<float, uint32_t>>> {
        using std::priority_queue<std::pair<float, uint32_t>, std::vector<std::pair<float, uint32_t>>,
                                  std::greater<std::pair<float, uint32_t>>>::c;
    };
    const Field& field;
    std::vector<float> g;
    std::vector<uint8_t> visited;
    std::vector<vell::NavCellRef> cells;
    std::vector<std::pair<float, uint32_t>> heap;
};

void BM_NavFindPath(benchmark::State& state) {
    Field field(state.range(0) != 0);
    PlainAStar plain(field);
    const uint32_t limit = static_cast<uint32_t>(state.range(1));
    // One request serves every search and is created before the allocation count is read, so its
    // own allocation is not charged to the searches.
    auto request = std::make_unique<vell::PathRequest>();
    vell::PathSearchParams params;
    params.nodeLimit = limit;
    const uint64_t allocationsBefore = vell::test::allocationCount();
    uint64_t searches = 0;
    vell::PathSearchResult result;
    for (auto _ : state) {
        result = field.nav->findPath(*request, field.start, field.goal, params);
        benchmark::DoNotOptimize(result);
        ++searches;
    }
    // Read before sameRunRatio runs, so that only allocations made around the timed loop enter the
    // average.
    state.counters["allocs"] =
        static_cast<double>(vell::test::allocationCount() - allocationsBefore) / static_cast<double>(searches);
    state.counters["nodes"] = result.nodesCreated;
    state.counters["path"] = request->pathLength;
    state.counters["vs_raw"] = sameRunRatio(
        [&] { benchmark::DoNotOptimize(field.nav->findPath(*request, field.start, field.goal, params)); },
        [&] { benchmark::DoNotOptimize(plain.search(limit)); }, 20);
}
BENCHMARK(BM_NavFindPath)->ArgNames({"maze", "limit"})->ArgsProduct({{0, 1}, {64, 252}});

// A 16 × 16 height field of 64 × 64 quads: 8192 triangles.
void heightField(vell::MeshData& mesh, std::vector<float>& positions, std::vector<uint32_t>& indices) {
    // 64 quads a side need 65 × 65 = 4225 vertices and give 64 * 64 * 2 = 8192 triangles.
    constexpr uint32_t n = 64;
    for (uint32_t j = 0; j <= n; ++j)
        for (uint32_t i = 0; i <= n; ++i) {
            const float x = 16.0f * static_cast<float>(i) / n, y = 16.0f * static_cast<float>(j) / n;
            // The surface stays within 0.3 of height zero, well inside the rays from 20 to -20
            // used by the brute-force side.
            positions.insert(positions.end(), {x, y, 0.3f * std::sin(x) * std::cos(y)});
        }
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            // Vertices are stored row by row, 65 to a row, and each quad is split along its a–d
            // diagonal. For i = 0, j = 1 the corners are a = 65, b = 66, c = 130 and d = 131.
            const uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
    mesh.drawMode = vell::DRAW_MODE_TRIANGLES;
    mesh.vertexData.allocate(vell::VERTEX_POSITION_3D, static_cast<uint32_t>(positions.size() / 3));
    mesh.vertexData.setAttributes(positions.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr);
    mesh.indexData.allocate(static_cast<uint32_t>(indices.size()));
    std::copy(indices.begin(), indices.end(), mesh.indexData.indices);
}

// The nearest crossing of the vertical segment through (x, y) from z0 to z1, over every triangle.
float bruteNearest(const std::vector<float>& p, const std::vector<uint32_t>& idx, float x, float y, float z0, float z1) {
    // Crossings are stored as fractions from 0 at z0 to 1 at z1, so -1 can stand for no hit. z0
    // and z1 must differ, since the fraction divides by their distance.
    float best = -1.0f;
    const float dz = z1 - z0;
    for (size_t t = 0; t < idx.size(); t += 3) {
        const float* a = &p[3 * idx[t]];
        const float* b = &p[3 * idx[t + 1]];
        const float* c = &p[3 * idx[t + 2]];
        // Barycentric test in x-y, then the plane's height at (x, y).
        const float d = (b[1] - c[1]) * (a[0] - c[0]) + (c[0] - b[0]) * (a[1] - c[1]);
        // d is twice the signed area of the triangle seen from above. It is zero for a vertical or
        // collapsed triangle, which has no single height at (x, y) and would cause a division by
        // zero.
        if (d == 0.0f) continue;
        const float u = ((b[1] - c[1]) * (x - c[0]) + (c[0] - b[0]) * (y - c[1])) / d;
        const float v = ((c[1] - a[1]) * (x - c[0]) + (a[0] - c[0]) * (y - c[1])) / d;
        // Edges count as inside, so a point on a shared edge hits both triangles and leaves no
        // crack between them; the minimum below merges the two hits.
        if (u < 0.0f || v < 0.0f || u + v > 1.0f) continue;
        const float z = u * a[2] + v * b[2] + (1.0f - u - v) * c[2];
        // dz is negative for a downward ray, yet the fraction still grows along the ray: from 20
        // to -20, a height of 0.3 gives (0.3 - 20) / -40 = 0.4925.
        const float f = (z - z0) / dz;
        if (f >= 0.0f && f <= 1.0f && (best < 0.0f || f < best)) best = f;
    }
    return best;
}

void BM_NavRasterize(benchmark::State& state) {
    vell::MeshData mesh;
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    heightField(mesh, positions, indices);
    vell::NavCell cells[vell::kMaxNavGridCells];
    for (auto _ : state) benchmark::DoNotOptimize(vell::rasterizeNavMeshData(mesh, cells, vell::kMaxNavGridCells));
    // The same 256 cells × 4 samples × 2 rays by testing every triangle.
    auto brute = [&] {
        float sum = 0.0f;
        for (uint32_t j = 0; j < 16; ++j)
            for (uint32_t i = 0; i < 16; ++i)
                for (int s = 0; s < 4; ++s) {
                    // The four samples sit at the quarter points of the cell: s = 0 to 3 gives
                    // (0.25, 0.25), (0.25, 0.75), (0.75, 0.25) and (0.75, 0.75).
                    const float x = static_cast<float>(i) + (s < 2 ? 0.25f : 0.75f);
                    const float y = static_cast<float>(j) + (s % 2 == 0 ? 0.25f : 0.75f);
                    // One ray goes down and one up, so each finds the crossing nearest its own
                    // end. Summing the fractions gives the compiler a result it cannot discard.
                    sum += bruteNearest(positions, indices, x, y, 20.0f, -20.0f);
                    sum += bruteNearest(positions, indices, x, y, -20.0f, 20.0f);
                }
        benchmark::DoNotOptimize(sum);
    };
    state.counters["triangles"] = static_cast<double>(indices.size() / 3);
    // The ratio is ours over brute force, so it is inverted to read as a speedup: 0.2 becomes 5.
    // One pass per round is enough, as a brute pass makes 2048 × 8192, about 16.8 million,
    // triangle tests.
    state.counters["speedup"] =
        1.0 / sameRunRatio([&] { benchmark::DoNotOptimize(vell::rasterizeNavMeshData(mesh, cells, vell::kMaxNavGridCells)); },
                           brute, 1);
}
BENCHMARK(BM_NavRasterize)->Unit(benchmark::kMillisecond);

// 10 × 10 tiles of 4 × 4 with a gap of one unit: one tile moves a step right and back.
void BM_NavMoveTile(benchmark::State& state) {
    auto nav = vell::NavigationManager::create(nullptr);
    // All 100 tiles share this one grid, so it must outlive them; they are removed at the end of
    // the function, before it is freed.
    auto grid = makeGrid(4, std::vector<bool>(16, true));
    std::vector<vell::NavTile*> tiles;
    for (uint32_t k = 0; k < 100; ++k)
        tiles.push_back(nav->createTile(grid.get(), 0, ~0u, vell::Vector3{5.0f * (k % 10), 5.0f * (k / 10), 0}, 0.0f));
    // Tile 55 is in column 5, row 5, so it has neighbours on every side.
    vell::NavTile* mover = tiles[55];
    float direction = 1.0f;
    auto step = [&] {
        benchmark::DoNotOptimize(nav->moveTile(mover, {direction, 0, 0}));
        // Flipping the sign makes every second step undo the one before, so the tile can move for
        // any number of iterations without drifting through the field. The ratio below carries on
        // with the same variable.
        direction = -direction;
    };
    for (auto _ : state) step();
    // The same cell-box comparisons against every other tile, for both axes of the move.
    auto snap = [](float v) { return std::floor(v + 0.5f); };
    auto allTiles = [&] {
        bool free = true;
        // The first offset is the step about to be made and the second the tile's present place.
        // Together they make 2 × 16 × 99 × 16 = 50688 box comparisons, with no early exit once an
        // overlap is found.
        for (const vell::Vector3 d : {vell::Vector3{direction, 0, 0}, vell::Vector3{0, 0, 0}}) {
            for (uint32_t c = 0; c < 16; ++c) {
                vell::BoundingBox a = mover->cellBox(c % 4, c / 4);
                a.min = a.min + d;
                a.max = a.max + d;
                for (vell::NavTile* other : tiles) {
                    if (other == mover) continue;
                    for (uint32_t k = 0; k < 16; ++k) {
                        const vell::BoundingBox b = other->cellBox(k % 4, k / 4);
                        // Strict comparisons in x and y let cells share an edge, which matters
                        // because a step right closes the one-unit gap exactly. In z, touching
                        // already counts as overlap.
                        if (snap(a.max.x) > snap(b.min.x) && snap(a.min.x) < snap(b.max.x) && snap(a.max.y) > snap(b.min.y) &&
                            snap(a.min.y) < snap(b.max.y) && b.min.z <= a.max.z && a.min.z <= b.max.z)
                            free = false;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(free);
    };
    state.counters["vs_raw"] = sameRunRatio(step, allTiles, 4);
    for (vell::NavTile* t : tiles) nav->removeTile(t);
    vell::NavigationManager::destroy(nav);
}
BENCHMARK(BM_NavMoveTile);

// 1000 agents in a world on 3 × 3 open tiles, each with a path across the field.
struct Agents {
    Agents() {
        core = vell::CoreContext::create(vell::CoreContextDesc{}, 0);
        engine = vell::VellContext::create(core);
        engine->setPlatform(vell::PlatformSetup{});
        vell::ComponentManager& types = *engine->getComponentManager();
        // Component types and the script API are registered before finishRegistration(), and the
        // component constants are published to scripts after it.
        vell::SpatialComponent::registerType(types);
        vell::NavigationComponent::registerType(types);
        scripts = vell::LuaScriptContext::create(core);
        vell::registerScriptApi(*scripts);
        engine->finishRegistration();
        vell::publishComponentConstants(*scripts, types);
        nav = vell::NavigationManager::create(engine);
        // The manager is made available as a core service before any agent exists; nothing below
        // passes it to an agent directly.
        core->addService(vell::hashName(vell::NavigationManager::serviceName()), nav);
        world = vell::World::create();
        vell::WorldSetup setup;
        setup.services = engine->getSceneServices();
        setup.scripts = scripts;
        if (!world->init(setup)) abort();
        grid = makeGrid(16, std::vector<bool>(256, true));
        for (uint32_t t = 0; t < 9; ++t)
            tiles.push_back(nav->createTile(grid.get(), 0, ~0u, vell::Vector3{16.0f * (t % 3), 16.0f * (t / 3), 0}, 0.0f));
        std::mt19937 random(5);
        for (uint32_t k = 0; k < 1000; ++k) {
            vell::Entity* e = engine->getEntityContext()->createEntity("agent");
            e->addComponent(types.createComponent(e, vell::SpatialComponent::typeId(), nullptr));
            auto* agent = static_cast<vell::NavigationComponent*>(
                types.createComponent(e, vell::NavigationComponent::typeId(), nullptr));
            e->addComponent(agent);
            e->attachTo(world->getRootEntity());
            e->construct();
            // Picks the middle of one of the 48 cell rows, from 0.5 to 47.5. The target mirrors it
            // on the far side: a draw of 10 starts at y = 10.5 and aims for y = 37, and every path
            // spans 47 units in x.
            const float y = 0.5f + static_cast<float>(random() % 48);
            agent->resetPosition({0.5f, y, 0});
            agent->calculatePath({47.5f, 47.5f - y, 0});
            // Updating and delivering after each request keeps a thousand of them from piling up
            // until the end of the loop.
            nav->update();
            nav->deliverResults();
            agents.push_back(agent);
        }
    }
    // The world goes first and the core, on which the engine and scripts were created, goes last.
    // The service entry is withdrawn before the manager it points to is destroyed, and the shared
    // grid is freed after this body, once its tiles are gone.
    ~Agents() {
        vell::World::free(world);
        for (vell::NavTile* t : tiles) nav->removeTile(t);
        vell::LuaScriptContext::destroy(scripts);
        core->removeService(vell::hashName(vell::NavigationManager::serviceName()));
        vell::NavigationManager::destroy(nav);
        vell::VellContext::destroy(engine);
        vell::CoreContext::destroy(core);
    }
    vell::CoreContext* core;
    vell::VellContext* engine;
    vell::LuaScriptContext* scripts;
    vell::NavigationManager* nav;
    vell::World* world;
    std::unique_ptr<vell::NavGrid> grid;
    std::vector<vell::NavTile*> tiles;
    std::vector<vell::NavigationComponent*> agents;
};

// The plain loop: each walker's own copy of its points, a position and an index, lerped by 0.05.
struct Lerper {
    std::vector<vell::Vector3> points;
    vell::Vector3 position;
    // The next point to reach; equal to points.size() once the walk is finished, after which
    // step() does nothing.
    size_t index = 0;
    void step(float distance) {
        // Distance left over at a point carries on to the next one. From 0 with points at 0.03 and
        // 1 on a line, a step of 0.05 reaches the first, has 0.02 left and ends at 0.05.
        while (distance > 0.0f && index < points.size()) {
            const vell::Vector3 d = points[index] - position;
            const float length = vell::length(d);
            // The <= also passes over a point at the current position, with length 0, so the
            // division below always has a length greater than zero.
            if (length <= distance) {
                position = points[index++];
                distance -= length;
            } else {
                position = position + d * (distance / length);
                distance = 0.0f;
            }
        }
    }
};

void BM_NavAgentsMove(benchmark::State& state) {
    Agents world;
    std::vector<Lerper> lerpers(world.agents.size());
    for (size_t k = 0; k < world.agents.size(); ++k) {
        // Points and positions are copied before any agent moves, so each walker begins where its
        // agent does.
        for (uint32_t p = 0; p < world.agents[k]->getNumPathPoints(); ++p)
            lerpers[k].points.push_back(world.agents[k]->getPathPoint(p));
        lerpers[k].position = world.agents[k]->getPosition();
    }
    const uint64_t allocationsBefore = vell::test::allocationCount();
    uint64_t rounds = 0;
    // Paths are about 60 units long: 1200 rounds of 0.05 stay on them.
    for (auto _ : state) {
        for (vell::NavigationComponent* agent : world.agents) benchmark::DoNotOptimize(agent->move(0.05f));
        ++rounds;
    }
    state.counters["allocs"] =
        static_cast<double>(vell::test::allocationCount() - allocationsBefore) / static_cast<double>(rounds);
    // The steps are tiny here so that the repeated rounds use up almost no path: 9 rounds of 10
    // passes at 0.0001 advance each agent by only 0.009.
    state.counters["vs_raw"] = sameRunRatio(
        [&] {
            for (vell::NavigationComponent* agent : world.agents) benchmark::DoNotOptimize(agent->move(0.0001f));
        },
        [&] {
            for (Lerper& l : lerpers) l.step(0.0001f);
            benchmark::DoNotOptimize(lerpers.data());
        },
        10);

    // The bound method against a raw C function making the same call.
    lua_State* L = world.scripts->getState();
    vell::NavigationComponent* first = world.agents[0];
    // The script object has to exist before its table can be pushed; lua_setglobal then pops that
    // table and makes it reachable to the chunk as "agent".
    if (!first->createScriptObject()) abort();
    static_cast<vell::LuaScriptObject*>(first->getScriptObject())->pushTable(L);
    lua_setglobal(L, "agent");
    // The raw function reads self's twin the way the binding does, without the protocol's checks.
    lua_register(L, "rawMove", [](lua_State* s) -> int {
        // The table keeps a userdata under "__self" whose memory holds a pointer to the script
        // object. lua_rawget reads it without metamethods, and the pop leaves just the arguments:
        // self at 1 and the distance at 2.
        lua_pushliteral(s, "__self");
        lua_rawget(s, 1);
        auto* twin = *static_cast<vell::LuaScriptObject**>(lua_touserdata(s, -1));
        lua_pop(s, 1);
        auto* a = static_cast<vell::NavigationComponent*>(twin->getNativeObject());
        lua_pushboolean(s, a->move(static_cast<float>(luaL_checknumber(s, 2))));
        return 1;
    });
    // Both loops move by 0, so what is compared is mostly the cost of the call and not of walking.
    // A thousand calls inside Lua make the single entry from C++ negligible.
    const std::string chunk = R"(
        function bound() for i = 1, 1000 do agent:move(0) end end
        function raw() for i = 1, 1000 do rawMove(agent, 0) end end)";
    vell::StaticDataStream stream(chunk.data(), static_cast<uint32_t>(chunk.size()));
    if (!world.scripts->runChunk(stream, "bench")) abort();
    // Pushes the named global function and calls it with no arguments or results, which leaves the
    // Lua stack as it was however often it is repeated.
    auto call = [&](const char* name) {
        lua_getglobal(L, name);
        lua_call(L, 0, 0);
    };
    state.counters["vs_raw_cfunction"] = sameRunRatio([&] { call("bound"); }, [&] { call("raw"); }, 5);
}
// The count is fixed because every iteration uses up path: 400 steps of 0.05 come to 20 units,
// well short of the 47 each path spans. A count chosen by running time could carry agents past
// their goal and time moves that do nothing.
BENCHMARK(BM_NavAgentsMove)->Iterations(400);

}  // namespace
