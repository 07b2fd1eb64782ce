/*
 * Exercises the tile side of a navigation manager that has no engine: linking neighbours,
 * disabling, moving, cell lookup, blocked sides and cell occupancy. The tests share one walkable
 * grid of 4 × 4 cells and place it at different positions, so a tile at x 0 and one at x 4 touch
 * along x = 4. Expected values are worked out by hand from those positions. Every test creates its
 * own tiles through the manager and hands them back with removeTile at its end.
 */
#include "NavTestSupport.h"

#include "navigation/PathSearch.h"

#include <gtest/gtest.h>

#include <numbers>

namespace vell::test {
namespace {

class NavTileTest : public ::testing::Test {
protected:
    // The tests count on 4 × 4 cells: column 3 is the last one, and a neighbour starts 4 units on.
    // A fixture of another size stops here instead of failing in every link count.
    void SetUp() override {
        flat = gridFromFixture("flat4-raw.ctm");
        ASSERT_NE(flat, nullptr);
        ASSERT_EQ(16u, flat->cellCount());
    }

    // Members are destroyed in reverse order, so the grid goes before the manager. That is why the
    // tests remove their tiles themselves: no tile over the grid is left when it is freed.
    ManagerHolder nav;
    std::unique_ptr<NavGrid> flat;
};

TEST_F(NavTileTest, SideBySideTilesLinkTheirFacingColumns) {
    NavTile* a = nav->createTile(flat.get(), 0, ~0u, Vector3{0, 0, 0}, 0.0f);
    NavTile* b = nav->createTile(flat.get(), 0, ~0u, Vector3{4, 0, 0}, 0.0f);
    ASSERT_EQ(4u, a->links.size());
    ASSERT_EQ(4u, b->links.size());
    for (uint32_t r = 0; r < 4; ++r) {
        const NavTileExternalLink& link = *a->links[r];
        // Rows pair up, column 3 of the first with column 0 of the second: no diagonal link.
        EXPECT_EQ(b, link.endA.tile);
        EXPECT_EQ(0u, link.endA.column);
        EXPECT_EQ(r, link.endA.row);
        EXPECT_EQ(a, link.endB.tile);
        EXPECT_EQ(3u, link.endB.column);
        EXPECT_EQ(r, link.endB.row);
        // Both tiles hold the same link object, not a copy each, so removing one tile has to clear
        // the other's list too, as the removal of b shows.
        EXPECT_EQ(a->links[r], b->links[r]);
    }
    nav->removeTile(b);
    EXPECT_TRUE(a->links.empty());
    nav->removeTile(a);
}

TEST_F(NavTileTest, LinksOnlyWithinHalfAUnitOfHeight) {
    const struct {
        const char* fixture;
        size_t links;
    } cases[] = {{"flat4-h05.ctm", 4}, {"flat4-h06.ctm", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto raised = gridFromFixture(c.fixture);
        ASSERT_NE(raised, nullptr);
        NavTile* a = nav->createTile(flat.get(), 0, ~0u, Vector3{0, 0, 0}, 0.0f);
        NavTile* b = nav->createTile(raised.get(), 0, ~0u, Vector3{4, 0, 0}, 0.0f);
        EXPECT_EQ(c.links, a->links.size());
        // The raised grid lives only for this pass of the loop, so the tile over it must be gone
        // before the pass ends.
        nav->removeTile(a);
        nav->removeTile(b);
    }
}

TEST_F(NavTileTest, DisablingUnlinksAndEnablingLinksAgain) {
    NavTile* a = nav->createTile(flat.get(), 0, ~0u, Vector3{0, 0, 0}, 0.0f);
    NavTile* b = nav->createTile(flat.get(), 0, ~0u, Vector3{4, 0, 0}, 0.0f);
    nav->disableTile(b);
    EXPECT_FALSE(nav->isTileEnabled(b));
    EXPECT_NE(0u, b->flags & NavTileOutOfBroadphase);
    EXPECT_TRUE(a->links.empty());
    // The point lies in b's first cell, half a unit past the edge of a. With b disabled the lookup
    // finds nothing; it does not fall back to a's border cell.
    EXPECT_EQ(nullptr, nav->findCellAt({4.5f, 0.5f, 0.0f}).tile);
    nav->enableTile(b);
    EXPECT_EQ(0u, b->flags & NavTileOutOfBroadphase);
    EXPECT_EQ(4u, a->links.size());
    EXPECT_EQ(b, nav->findCellAt({4.5f, 0.5f, 0.0f}).tile);
    nav->removeTile(a);
    nav->removeTile(b);
}

TEST_F(NavTileTest, MoveRoundsAndAppliesFreeAxesOnly) {
    NavTile* a = nav->createTile(flat.get(), 0, ~0u, Vector3{0, 0, 0}, 0.0f);
    // z is ignored, x and y round halves away from zero.
    EXPECT_TRUE(near(Vector3{1, 0, 0}, nav->moveTile(a, {0.6f, 0.4f, 3.0f})));
    EXPECT_TRUE(near(Vector3{1, 0, 0}, a->position));
    // The return value is the step applied, not the new position: from (1, 0, 0) this step leaves
    // a at (0, -1, 0), level with b below.
    EXPECT_TRUE(near(Vector3{-1, -1, 0}, nav->moveTile(a, {-0.5f, -0.5f, 0.0f})));

    NavTile* b = nav->createTile(flat.get(), 0, ~0u, Vector3{4, -1, 0}, 0.0f);
    // a covers x 0..4, b starts at x 4: one step along x would overlap, one along y is free.
    EXPECT_FALSE(nav->canMoveTile(a, {1, 0, 0}));
    EXPECT_TRUE(nav->canMoveTile(a, {0, 1, 0}));
    // The two axes are decided separately: the blocked x step is dropped and the free y step kept,
    // so a goes from (0, -1, 0) to the origin.
    EXPECT_TRUE(near(Vector3{0, 1, 0}, nav->moveTile(a, {1, 1, 0})));
    EXPECT_TRUE(near(Vector3{0, 0, 0}, a->position));
    nav->removeTile(b);
    nav->removeTile(a);
}

// A disabled tile is out of the broadphase: it cannot move, even when the query round it finds a
// neighbour.
TEST_F(NavTileTest, ADisabledTileCannotMove) {
    NavTile* a = nav->createTile(flat.get(), 0, ~0u, Vector3{0, 0, 0}, 0.0f);
    NavTile* b = nav->createTile(flat.get(), 0, ~0u, Vector3{4, -1, 0}, 0.0f);
    nav->disableTile(a);
    ASSERT_FALSE(nav->canMoveTile(a, {0, 1, 0}));
    EXPECT_TRUE(near(Vector3{0, 0, 0}, nav->moveTile(a, {0, 1, 0})));
    EXPECT_TRUE(near(Vector3{0, 0, 0}, a->position));
    EXPECT_TRUE(b->links.empty());
    nav->enableTile(a);
    // The same step that was refused above is free once the tile is enabled, so the refusal came
    // from the disabled state and not from b.
    EXPECT_TRUE(nav->canMoveTile(a, {0, 1, 0}));
    nav->removeTile(b);
    nav->removeTile(a);
}

TEST_F(NavTileTest, FindCellOnTileWithinTwoUnitsOfTheTop) {
    NavTile* a = nav->createTile(flat.get(), 0, ~0u, Vector3{0, 0, 0}, 0.0f);
    const NavCellRef above = nav->findCellOnTile(a, {1.5f, 2.5f, 2.0f});
    EXPECT_EQ(a, above.tile);
    EXPECT_EQ(1u, above.column);
    EXPECT_EQ(2u, above.row);
    // The height limit holds both ways: 2.0 above still finds the cell, while 2.5 above or below
    // finds none.
    EXPECT_EQ(nullptr, nav->findCellOnTile(a, {1.5f, 2.5f, 2.5f}).tile);
    EXPECT_EQ(nullptr, nav->findCellOnTile(a, {1.5f, 2.5f, -2.5f}).tile);
    // Beside the grid, the nearest border cell still counts.
    const NavCellRef beside = nav->findCellOnTile(a, {-0.2f, 0.5f, 0.0f});
    EXPECT_EQ(a, beside.tile);
    EXPECT_EQ(0u, beside.column);
    nav->removeTile(a);
}

TEST_F(NavTileTest, CrossingTable) {
    NavTile* a = nav->createTile(flat.get(), 0, ~0u, Vector3{0, 0, 0}, 0.0f);
    NavTile* b = nav->createTile(flat.get(), 0, ~0u, Vector3{4, 0, 0}, 0.0f);
    const Vector3 fromA{3.5f, 0.5f, 0}, intoB{4.5f, 0.5f, 0};
    // In each row a is the tile left and b the tile entered, even where the points run from b
    // towards a: the direction of the step decides, not which tile holds the points. On b, PosX
    // refuses a step towards +x. On a, together with block-in-out, it refuses the opposite one, as
    // from x 3.5 to 2.5.
    const struct {
        uint32_t flagsA, flagsB;
        Vector3 from, to;
        bool allowed;
    } cases[] = {
        {0, 0, fromA, intoB, true},
        // Entering through a blocked side is refused; leaving the same way is not.
        {0, NavTilePosXBlocked, fromA, intoB, false},
        {0, NavTileNegXBlocked, fromA, intoB, true},
        {0, NavTileNegXBlocked, intoB, fromA, false},
        // Leaving is refused only with block-in-out.
        {NavTilePosXBlocked, 0, intoB, fromA, true},
        {NavTilePosXBlocked | NavTileBlockInOut, 0, fromA, {2.5f, 0.5f, 0}, false},
        {NavTilePosXBlocked | NavTileBlockInOut, 0, fromA, intoB, true},
        // y sides.
        {0, NavTilePosYBlocked, {4.5f, -0.5f, 0}, {4.5f, 0.5f, 0}, false},
        {0, NavTileNegYBlocked, {4.5f, -0.5f, 0}, {4.5f, 0.5f, 0}, true},
        {0, NavTileNegYBlocked, {4.5f, 1.5f, 0}, {4.5f, 0.5f, 0}, false},
        {NavTileNegYBlocked | NavTileBlockInOut, 0, {1.5f, 1.5f, 0}, {1.5f, 2.5f, 0}, false},
    };
    for (const auto& c : cases) {
        // Assigning the whole word, not setting bits, keeps the flags of one row out of the next.
        a->flags = c.flagsA;
        b->flags = c.flagsB;
        EXPECT_EQ(c.allowed, crossingAllowed(*a, *b, c.from, c.to))
            << c.flagsA << " " << c.flagsB << " " << text(c.from) << " -> " << text(c.to);
    }
    nav->removeTile(a);
    nav->removeTile(b);
}

// A tile turned by 90°: its cell (i, j) lies at x = 8 - (j + 0.5), y = i + 0.5, and its sides turn with it.
TEST_F(NavTileTest, TurnedTileLinksAndBlocksInItsOwnFrame) {
    NavTile* a = nav->createTile(flat.get(), 0, ~0u, Vector3{0, 0, 0}, 0.0f);
    NavTile* r = nav->createTile(flat.get(), 0, ~0u, Vector3{8, 0, 0}, std::numbers::pi_v<float> / 2.0f);
    // Column 1, row 3 gives x = 8 - 3.5 = 4.5 and y = 1.5, so the turned tile covers x 4..8 and
    // its row 3 lies against a.
    EXPECT_TRUE(near(Vector3{4.5f, 1.5f, 0}, r->cellPoint(1, 3, NavCellMean)));
    ASSERT_EQ(4u, a->links.size());
    for (const auto& link : a->links) {
        // Either tile may be at either end of a link, so the ends are sorted out by tile before
        // comparing.
        const NavCellRef& own = link->endA.tile == a ? link->endA : link->endB;
        const NavCellRef& other = link->endA.tile == a ? link->endB : link->endA;
        EXPECT_EQ(3u, own.column);
        EXPECT_EQ(own.row, other.column);
        EXPECT_EQ(3u, other.row);
    }
    const Vector3 from{3.5f, 1.5f, 0}, to{4.5f, 1.5f, 0};
    // World +x is the turned tile's -y.
    r->flags = NavTileNegYBlocked;
    EXPECT_FALSE(crossingAllowed(*a, *r, from, to));
    r->flags = NavTilePosXBlocked;
    // The turned tile's own x axis runs along world y, so blocking it does not affect a step along
    // world x.
    EXPECT_TRUE(crossingAllowed(*a, *r, from, to));
    // The lookup is the inverse of cellPoint above: the same point leads back to column 1, row 3.
    // The side flag still set on the tile does not hide its cells.
    const NavCellRef found = nav->findCellAt({4.5f, 1.5f, 0.0f});
    EXPECT_EQ(r, found.tile);
    EXPECT_EQ(1u, found.column);
    EXPECT_EQ(3u, found.row);
    nav->removeTile(a);
    nav->removeTile(r);
}

TEST_F(NavTileTest, OccupiedCellsAreASetNotACount) {
    NavTile* a = nav->createTile(flat.get(), 0, ~0u, Vector3{0, 0, 0}, 0.0f);
    const NavCellRef cell{a, 2, 1};
    nav->occupyCell(cell);
    nav->occupyCell(cell);
    EXPECT_TRUE(nav->isCellOccupied(cell));
    // One release undoes both calls. Whoever shares a cell with another holder therefore frees it
    // for both.
    nav->releaseCell(cell);
    EXPECT_FALSE(nav->isCellOccupied(cell));
    // A ref without tile is never occupied.
    nav->occupyCell(NavCellRef{});
    EXPECT_FALSE(nav->isCellOccupied(NavCellRef{}));
    nav->removeTile(a);
}

}  // namespace
}  // namespace vell::test
