/*
 * Tests the path search on small grids made from text rows, and against a second, plainly written
 * search that works on linear lists. Most tests create tiles in a manager, run the search helper
 * and read the cells back from the one request that the fixture reuses. The tiles refer to grids
 * owned by the test body, so each test removes its tiles before those grids go out of scope. The
 * random test feeds identical queries to both searches and requires the same status, node count
 * and cells, which pins down tie-breaking as well as path length.
 */
#include "NavTestSupport.h"

#include "navigation/PathRequest.h"
#include "navigation/PathSearch.h"

#include <gtest/gtest.h>

#include <limits>
#include <array>
#include <list>
#include <random>

namespace vell::test {
namespace {

// The search as its lists describe it, node by node: linear scans of singly linked open and
// closed lists, new nodes at the open list's front, the last created first. The heap of the
// engine must expand in exactly this order.
struct ReferenceSearch {
    // g is the distance walked from the start, h the estimate to the goal; following parent leads
    // back to the start, whose parent is null.
    struct Node {
        NavCellRef cell;
        Vector3 point;
        float g, h;
        Node* parent;
    };
    // A std::list never moves its elements, so the pointers in open, closed and parent stay valid
    // while nodes are added.
    std::list<Node> nodes;
    // Counts the nodes made after the start node. It is not reset by run, and neither is nodes, so
    // each search needs a fresh object.
    uint32_t created = 0;

    // Returns the cells from start to goal and sets status to 0 when the goal was reached;
    // otherwise status is 1 and the chain ends at the closed cell nearest to the goal.
    std::vector<NavCellRef> run(const NavCellRef& start, const NavCellRef& goal, const PathSearchParams& params,
                                int32_t& status) {
        const uint32_t limit = std::min(params.nodeLimit, kMaxNodeLimit);
        status = 0;
        if (sameCell(start, goal)) return {goal};
        const Vector3 g = goal.tile->cellPoint(goal.column, goal.row, NavCellMean);
        // The start may carry h = 0, since it is alone in the open list and is picked first
        // whatever its value.
        nodes.push_back({start, start.tile->cellPoint(start.column, start.row, NavCellMean), 0, 0, nullptr});
        std::list<Node*> open{&nodes.back()}, closed;
        auto find = [](std::list<Node*>& list, const NavCellRef& c) -> Node* {
            for (Node* n : list)
                if (sameCell(n->cell, c)) return n;
            return nullptr;
        };
        while (!open.empty()) {
            auto best = open.begin();
            // The strict comparison keeps the first of several equal nodes. As new nodes go to the
            // front, that is the one created last.
            for (auto it = open.begin(); it != open.end(); ++it)
                if ((*it)->g + (*it)->h < (*best)->g + (*best)->h) best = it;
            Node* n = *best;
            open.erase(best);
            // The node is closed before the stop test, so even a search that ends at once has the
            // start to fall back on.
            closed.push_front(n);
            // The limit is tested once per expansion, and one expansion adds up to four nodes:
            // from limit - 1 the count can reach limit + 3. The search also stops when the chosen
            // node is nearer to the goal than targetDistance.
            if (!(created < limit && distance(g, n->point) - params.targetDistance >= 0.0f)) break;
            std::vector<NavCellRef> found;
            NavTile& t = *n->cell.tile;
            const NavCell& here = t.grid->cell(n->cell.column, n->cell.row);
            // A step within a tile needs two walkable cells, mean heights at most 0.55 apart and a
            // free target. Occupancy is indexed by row * width + column.
            auto tryGrid = [&](uint32_t i, uint32_t j) {
                const NavCell& there = t.grid->cell(i, j);
                if (here.walkable && there.walkable && std::fabs(here.meanTopHeight - there.meanTopHeight) <= 0.55f &&
                    !t.occupied.test(j * t.width() + i))
                    found.push_back({&t, i, j});
            };
            // The order of these four tries settles ties. Since the last one found ends up at the
            // front of the open list, the cell at column - 1 is preferred among equals.
            if (n->cell.row + 1 < t.height()) tryGrid(n->cell.column, n->cell.row + 1);
            if (n->cell.row > 0) tryGrid(n->cell.column, n->cell.row - 1);
            if (n->cell.column + 1 < t.width()) tryGrid(n->cell.column + 1, n->cell.row);
            if (n->cell.column > 0) tryGrid(n->cell.column - 1, n->cell.row);
            // Links only fill the places that the grid left free, up to four neighbours in total,
            // in the order of the tile's link list. A link can be walked from either end.
            if (found.size() < 4)
                for (const auto& link : t.links) {
                    NavCellRef c;
                    if (sameCell(link->endA, n->cell))
                        c = link->endB;
                    else if (sameCell(link->endB, n->cell))
                        c = link->endA;
                    else
                        continue;
                    const Vector3 q = c.tile->cellPoint(c.column, c.row, NavCellMean);
                    // The filter compares only the bits set in filterMask: with group 1 and mask
                    // 1, a tile with flags 3 passes (3 ^ 1 = 2, and 2 & 1 = 0), while flags 2
                    // fail. passBlocked skips the crossing test but not the occupancy test.
                    if (((c.tile->filterFlags ^ params.filterGroup) & params.filterMask) == 0 &&
                        linkDistanceOk(n->point, q) && (params.passBlocked || crossingAllowed(t, *c.tile, n->point, q)) &&
                        !c.tile->occupied.test(c.row * c.tile->width() + c.column))
                        found.push_back(c);
                    if (found.size() == 4) break;
                }
            Node* goalNode = nullptr;
            // New nodes wait here until all neighbours are handled, then enter the open list
            // together, the last one foremost.
            std::vector<Node*> fresh;
            for (const NavCellRef& m : found) {
                // A closed cell is not opened again, even if this way to it is shorter.
                if (find(closed, m) != nullptr) continue;
                const Vector3 q = m.tile->cellPoint(m.column, m.row, NavCellMean);
                const float gg = n->g + distance(n->point, q);
                // A shorter way to an open cell changes the node in place. It keeps its position
                // in the list, which matters for later ties, and h stays valid because it does not
                // depend on the route.
                if (Node* o = find(open, m)) {
                    if (o->g > gg) {
                        o->g = gg;
                        o->parent = n;
                    }
                    continue;
                }
                // costMultiplier scales only the estimate, not g. Above 1 it can overestimate, so
                // the path found need not be the shortest.
                nodes.push_back({m, q, gg, distance(g, q) * m.tile->costMultiplier, n});
                ++created;
                fresh.push_back(&nodes.back());
                // The goal ends the search in the expansion that creates it, not when it would be
                // picked as best. The remaining neighbours are still created first, and they
                // count.
                if (sameCell(m, goal)) goalNode = &nodes.back();
            }
            for (Node* f : fresh) open.push_front(f);
            if (goalNode != nullptr) return chain(goalNode);
        }
        status = 1;
        Node* chosen = nullptr;
        float bestDistance = std::numeric_limits<float>::infinity();
        // The scan begins with the cell closed last. A cell replaces the choice if it is nearer by
        // at least 0.00001, or if it lies within that margin and has a smaller g; on equal g the
        // earlier choice stays.
        for (Node* n : closed) {
            const float d = distance(g, n->point);
            if (chosen == nullptr || bestDistance - d >= 0.00001f ||
                (std::fabs(bestDistance - d) < 0.00001f && n->g < chosen->g)) {
                chosen = n;
                bestDistance = d;
            }
        }
        return chosen != nullptr ? chain(chosen) : std::vector<NavCellRef>{};
    }
    static std::vector<NavCellRef> chain(Node* n) {
        std::vector<NavCellRef> path;
        // Walking from the end to the start and inserting at the front puts the start first.
        for (; n != nullptr; n = n->parent) path.insert(path.begin(), n->cell);
        return path;
    }
};

class PathSearchTest : public ::testing::Test {
protected:
    // The filter and passBlocked keep their default values here. The path is written into the
    // shared request, so a second search replaces the first one's result.
    PathSearchResult search(const NavCellRef& start, const NavCellRef& goal, uint32_t limit = 64,
                            float targetDistance = 0.0f) {
        PathSearchParams params;
        params.nodeLimit = limit;
        params.targetDistance = targetDistance;
        return nav->findPath(request, start, goal, params);
    }
    // Drops the tile, so it only identifies cells in tests with a single tile.
    std::vector<std::pair<uint32_t, uint32_t>> cells() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t k = 0; k < request.pathLength; ++k) out.push_back({request.path[k].column, request.path[k].row});
        return out;
    }

    ManagerHolder nav;
    PathRequest request;
};

TEST_F(PathSearchTest, StartEqualToGoal) {
    auto grid = flatGrid(4);
    NavTile* t = nav->createTile(grid.get(), 0, ~0u, Vector3{}, 0.0f);
    const PathSearchResult r = search({t, 1, 1}, {t, 1, 1});
    EXPECT_EQ(PathSearchGoalReached, r.status);
    EXPECT_EQ(0u, r.nodesCreated);
    ASSERT_EQ(1u, request.pathLength);
    EXPECT_TRUE(sameCell(NavCellRef{t, 1, 1}, request.path[0]));
    nav->removeTile(t);
}

TEST_F(PathSearchTest, NothingToExpandGivesTheStart) {
    auto grid = flatGrid(4);
    NavTile* t = nav->createTile(grid.get(), 0, ~0u, Vector3{}, 0.0f);
    // Either stop condition holds at the first expansion: a limit of 0 allows no nodes, and the
    // goal, 3 columns and 3 rows away, is about 4.24 units off, well within 10.
    const struct {
        uint32_t limit;
        float targetDistance;
    } cases[] = {{0, 0.0f}, {64, 10.0f}};
    for (const auto& c : cases) {
        const PathSearchResult r = search({t, 0, 0}, {t, 3, 3}, c.limit, c.targetDistance);
        EXPECT_EQ(PathSearchPartial, r.status);
        EXPECT_EQ(0u, r.nodesCreated);
        ASSERT_EQ(1u, request.pathLength);
        EXPECT_TRUE(sameCell(NavCellRef{t, 0, 0}, request.path[0]));
    }
    nav->removeTile(t);
}

TEST_F(PathSearchTest, CorridorOfFive) {
    // With walls above and below, the middle row is the only way through.
    auto grid = gridFromRows({"#####", ".....", "#####"});
    NavTile* t = nav->createTile(grid.get(), 0, ~0u, Vector3{}, 0.0f);
    const PathSearchResult r = search({t, 0, 1}, {t, 4, 1});
    EXPECT_EQ(PathSearchGoalReached, r.status);
    const std::vector<std::pair<uint32_t, uint32_t>> expected{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}};
    EXPECT_EQ(expected, cells());
    nav->removeTile(t);
}

TEST_F(PathSearchTest, StepHeightsOnTheGridAndOverLinks) {
    // Within a tile the height limit is inclusive: 0.55 passes and 0.56 does not.
    const struct {
        float step;
        bool joined;
    } cases[] = {{0.55f, true}, {0.56f, false}};
    for (const auto& c : cases) {
        auto grid = gridFromRows({".."});
        grid->cells[1].meanTopHeight = c.step;
        NavTile* t = nav->createTile(grid.get(), 0, ~0u, Vector3{}, 0.0f);
        const PathSearchResult r = search({t, 0, 0}, {t, 1, 0});
        EXPECT_EQ(c.joined ? PathSearchGoalReached : PathSearchPartial, r.status) << c.step;
        nav->removeTile(t);
    }
    // The link is built on top heights within 0.5; the step over it is measured on mean heights
    // and must stay under 0.55.
    auto low = gridFromRows({"."}), high = gridFromRows({"5"});
    high->cells[0].meanTopHeight = 0.55f;
    NavTile* a = nav->createTile(low.get(), 0, ~0u, Vector3{}, 0.0f);
    NavTile* b = nav->createTile(high.get(), 0, ~0u, Vector3{1, 0, 0}, 0.0f);
    // The link exists despite the mean height of 0.55, so the partial result that follows comes
    // from the step test during the search. Unlike the step within a tile, a step of exactly 0.55
    // over a link is refused.
    ASSERT_EQ(1u, a->links.size());
    EXPECT_EQ(PathSearchPartial, search({a, 0, 0}, {b, 0, 0}).status);
    high->cells[0].meanTopHeight = 0.54f;
    // The grid was changed under an existing tile, so the tile is refreshed before it is searched
    // again.
    b->refreshMatrix();
    EXPECT_EQ(PathSearchGoalReached, search({a, 0, 0}, {b, 0, 0}).status);
    nav->removeTile(a);
    nav->removeTile(b);
}

TEST_F(PathSearchTest, LinkDistanceTable) {
    // Horizontal length and height are judged apart: (1, 0, 0.54) passes though it is about 1.14
    // long in space. The horizontal length must lie between 0.9 and 1.1, both excluded, so (0.7,
    // 0.7) at 0.99 passes and (1, 1) at 1.41 fails.
    const struct {
        Vector3 to;
        bool ok;
    } cases[] = {
        {{1, 0, 0}, true},       {{1.09f, 0, 0}, true}, {{1.1f, 0, 0}, false}, {{0.91f, 0, 0}, true},
        {{0.9f, 0, 0}, false},   {{1, 0, 0.54f}, true}, {{1, 0, 0.55f}, false}, {{0, -1, -0.3f}, true},
        {{0.7f, 0.7f, 0}, true}, {{1, 1, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.ok, linkDistanceOk({0, 0, 0}, c.to)) << text(c.to);
}

TEST_F(PathSearchTest, OccupiedGoalGivesPartialPathToTheNearestCell) {
    auto grid = gridFromRows({"....."});
    NavTile* t = nav->createTile(grid.get(), 0, ~0u, Vector3{}, 0.0f);
    nav->occupyCell({t, 4, 0});
    const PathSearchResult r = search({t, 0, 0}, {t, 4, 0});
    EXPECT_EQ(PathSearchPartial, r.status);
    // The occupied goal never gets a node, so the search runs until nothing is open and settles
    // for column 3, one unit short.
    const std::vector<std::pair<uint32_t, uint32_t>> expected{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    EXPECT_EQ(expected, cells());
    nav->removeTile(t);
}

TEST_F(PathSearchTest, FourOpenNeighboursNeverUseLinks) {
    auto grid = flatGrid(3);
    auto single = gridFromRows({"."});
    NavTile* t = nav->createTile(grid.get(), 0, ~0u, Vector3{}, 0.0f);
    // Created far away so that no link arises by itself; the test then moves the tile and adds its
    // links by hand.
    NavTile* far = nav->createTile(single.get(), 0, ~0u, Vector3{20, 0, 0}, 0.0f);
    // A link from the centre cell, which has four open neighbours, to a cell a unit away.
    far->position = Vector3{2.0f, 1.0f, 0.0f};
    far->refreshMatrix();
    // The same link object goes into both tiles' lists, and both tiles are told of the change.
    auto link = std::make_shared<NavTileExternalLink>(NavTileExternalLink{{t, 1, 1}, {far, 0, 0}});
    t->links.push_back(link);
    far->links.push_back(link);
    t->linksChanged();
    far->linksChanged();
    // Rules out distance as the reason for the partial result: the centres (1.5, 1.5) and (2.5,
    // 1.5) are one unit apart.
    ASSERT_TRUE(linkDistanceOk(t->cellPoint(1, 1, NavCellMean), far->cellPoint(0, 0, NavCellMean)));
    EXPECT_EQ(PathSearchPartial, search({t, 1, 1}, {far, 0, 0}).status);
    // From a cell with three open neighbours the same kind of link is taken.
    auto edgeLink = std::make_shared<NavTileExternalLink>(NavTileExternalLink{{t, 2, 1}, {far, 0, 0}});
    // The cell (2, 1) lies on the tile's edge, so one of its four places is free for a link. At x
    // = 3 the other tile's cell is again one unit away, from this cell.
    far->position = Vector3{3.0f, 1.0f, 0.0f};
    far->refreshMatrix();
    t->links.push_back(edgeLink);
    far->links.push_back(edgeLink);
    t->linksChanged();
    far->linksChanged();
    EXPECT_EQ(PathSearchGoalReached, search({t, 2, 1}, {far, 0, 0}).status);
    nav->removeTile(t);
    nav->removeTile(far);
}

// Three 16 × 16 tiles in a row and a node limit of 300: the limit is clamped so that the chain
// fits the 256 cells of the path.
TEST_F(PathSearchTest, LargeNodeLimitsAreClamped) {
    auto grid = flatGrid(16);
    NavTile* tiles[3];
    for (int k = 0; k < 3; ++k) tiles[k] = nav->createTile(grid.get(), 0, ~0u, Vector3{16.0f * k, 0, 0}, 0.0f);
    request.path[kMaxPathLength - 1] = NavCellRef{};
    const PathSearchResult r = search({tiles[0], 0, 0}, {tiles[2], 15, 15}, 300);
    // The limit may be overshot by three within the last expansion. A path holds at most the start
    // and every created node, so the clamp has to leave room for these extra cells.
    EXPECT_LE(r.nodesCreated, kMaxNodeLimit + 3);
    EXPECT_LE(request.pathLength, kMaxPathLength);
    EXPECT_GT(request.pathLength, 1u);
    for (NavTile* t : tiles) nav->removeTile(t);
}

// Random fields of obstacles, heights and side flags over four tiles, searched with every kind of
// limit: the engine's paths, statuses and node counts equal those of the list-based search.
TEST_F(PathSearchTest, ExpansionOrderMatchesTheListSearch) {
    // The fixed seed gives the same sequence of numbers on each run, so a failing round and query
    // can be repeated.
    std::mt19937 random(20261214);
    for (int round = 0; round < 60; ++round) {
        std::vector<std::unique_ptr<NavGrid>> grids;
        std::vector<NavTile*> tiles;
        for (int k = 0; k < 4; ++k) {
            std::vector<std::string> rows(8, std::string(8, '.'));
            for (auto& row : rows)
                for (char& c : row) {
                    const uint32_t roll = random() % 10;
                    // Of ten rolls, two give a wall, two a digit from 0 to 5 and six a flat cell.
                    c = roll < 2 ? '#' : roll < 4 ? static_cast<char>('0' + random() % 6) : '.';
                }
            grids.push_back(gridFromRows(rows));
            // About a third of the tiles get flags: four random low bits and, half of the time,
            // NavTileBlockInOut as well.
            const uint32_t flags = (random() % 3 == 0) ? (random() % 16) | ((random() % 2) ? static_cast<uint32_t>(NavTileBlockInOut) : 0u) : 0u;
            // The four tiles form a two by two square of 8-unit tiles; k = 3 lies at (8, 8).
            tiles.push_back(nav->createTile(grids.back().get(), flags, ~0u, Vector3{8.0f * (k % 2), 8.0f * (k / 2), 0},
                                            0.0f));
            if (random() % 4 == 0) tiles.back()->costMultiplier = 1.5f;
        }
        for (int q = 0; q < 6; ++q) {
            // Draws until it hits a walkable cell, so start and goal are valid places, though they
            // may coincide.
            auto pick = [&]() {
                for (;;) {
                    NavTile* t = tiles[random() % 4];
                    const NavCellRef c{t, static_cast<uint32_t>(random() % 8), static_cast<uint32_t>(random() % 8)};
                    if (t->isWalkable(c.column, c.row)) return c;
                }
            };
            const NavCellRef start = pick(), goal = pick();
            PathSearchParams params;
            // The limits run from no expansion at all to a wide search, so both the early stops
            // and the full paths are compared.
            params.nodeLimit = std::array<uint32_t, 4>{0, 8, 64, 252}[random() % 4];
            params.passBlocked = random() % 2 == 0;
            params.targetDistance = random() % 3 == 0 ? 2.0f : 0.0f;
            ReferenceSearch reference;
            // Neither outcome is -1, so a status left unset could not match.
            int32_t status = -1;
            const std::vector<NavCellRef> expected = reference.run(start, goal, params, status);
            const PathSearchResult r = nav->findPath(request, start, goal, params);
            ASSERT_EQ(status, r.status) << round << "/" << q;
            ASSERT_EQ(reference.created, r.nodesCreated) << round << "/" << q;
            ASSERT_EQ(expected.size(), request.pathLength) << round << "/" << q;
            for (uint32_t k = 0; k < request.pathLength; ++k)
                ASSERT_TRUE(sameCell(expected[k], request.path[k])) << round << "/" << q << " cell " << k;
        }
        // The tiles go before the grids, which are destroyed at the end of the round.
        for (NavTile* t : tiles) nav->removeTile(t);
    }
}

// The goal (2, 1) is occupied and walled in on its sides; (2, 0) and (2, 2) are closed next to it,
// (2, 0) a hair farther (raised by 0.004) but cheaper to reach from (0, 0): within the near-tie
// margin the cheaper cell wins, though the other is strictly nearest.
TEST_F(PathSearchTest, PartialPathNearTieGoesToTheCheaperCell) {
    auto grid = gridFromRows({".....", ".#.#.", "....."});
    // The raise puts (2, 0) at a distance of about 1.000008 from the goal, against 1 for (2, 2).
    // The difference of 0.000008 is below the margin of 0.00001, so g decides: about 2 for (2, 0)
    // and 4 for (2, 2).
    grid->cells[2].meanTopHeight = 0.004f;
    NavTile* t = nav->createTile(grid.get(), 0, ~0u, Vector3{}, 0.0f);
    nav->occupyCell({t, 2, 1});
    PathSearchParams params;
    ReferenceSearch reference;
    int32_t status = -1;
    const std::vector<NavCellRef> expected = reference.run({t, 0, 0}, {t, 2, 1}, params, status);
    const PathSearchResult r = search({t, 0, 0}, {t, 2, 1});
    EXPECT_EQ(PathSearchPartial, r.status);
    const std::vector<std::pair<uint32_t, uint32_t>> cheaper{{0, 0}, {1, 0}, {2, 0}};
    EXPECT_EQ(cheaper, cells());
    // The list-based search must settle the tie in the same way, cell by cell.
    ASSERT_EQ(expected.size(), request.pathLength);
    for (uint32_t k = 0; k < request.pathLength; ++k) EXPECT_TRUE(sameCell(expected[k], request.path[k])) << k;
    nav->removeTile(t);
}

}  // namespace
}  // namespace vell::test
