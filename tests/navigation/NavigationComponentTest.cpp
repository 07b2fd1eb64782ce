#include "NavSceneSupport.h"

#include "RecordingRenderer.h"
#include "navigation/PathRequest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace vell::test {
namespace {

class NavigationComponentTest : public NavSceneFixture {
protected:
    void SetUp() override {
        std::string reports;
        for (const LogRecord& r : logs.records()) reports += r.module + ": " + r.message + "\n";
        ASSERT_TRUE(loaded) << reports;
        ASSERT_TRUE(worldReady) << reports;
    }
    // Three flat 4 × 4 tiles in a row (x 0..12, y 0..4) and agents as children of the field.
    Entity* addField(const std::string& agents, const std::string& extra = "") {
        Entity* field = addScene(R"({"entity": {"id": "field", "entity": )" + tileEntity("t0", "0,0,0") +
                                 R"(, "entity": )" + tileEntity("t1", "4,0,0") + R"(, "entity": )" +
                                 tileEntity("t2", "8,0,0") + extra + agents + "}}");
        waitForMeshes();
        return field;
    }
    static std::string agentEntity(const std::string& id, const std::string& properties = "",
                                   bool scripted = false) {
        return R"(, "entity": {"id": ")" + id + R"(", "component": {"type": "spatial"}, )" +
               (scripted ? R"("component": {"type": "script", "class": "Walker", "name": "brain"}, )" : "") +
               R"("component": {"type": "navigation")" + properties + "}}";
    }
    NavTile* tileOf(Entity* field, const char* id) { return componentOf<NavTileComponent>(child(field, id))->getTile(); }
    // Asks for a path and runs the frame that searches and delivers it.
    void pathTo(NavigationComponent* agent, const Vector3& from, const Vector3& to) {
        agent->resetPosition(from);
        ASSERT_TRUE(agent->calculatePath(to));
        frame();
        ASSERT_TRUE(agent->hasPath());
    }
    std::string finePath(NavigationComponent* agent) {
        std::string out;
        for (uint32_t k = 0; k < agent->getNumPathPoints(); ++k) out += text(agent->getPathPoint(k)) + " ";
        return out;
    }
};

TEST_F(NavigationComponentTest, MeshesLoadOnceAndAnnounceInOrder) {
    EXPECT_FALSE(isNavMeshLoading());
    Entity* field = addScene(R"({"entity": {"id": "field", "entity": )" + tileEntity("a", "0,0,0") +
                             R"(, "entity": )" + tileEntity("b", "4,0,0") + R"(, "entity": )" +
                             tileEntity("c", "8,0,0") + "}}");
    EXPECT_TRUE(isNavMeshLoading());
    EXPECT_EQ(1u, manager->slotCount());
    std::vector<std::string> announced;
    for (const char* id : {"a", "b", "c"}) {
        auto* mesh = componentOf<NavTileMeshComponent>(child(field, id));
        static std::vector<std::string>* sink;
        sink = &announced;
        mesh->addListener(const_cast<char*>(id), [](void* data, uint32_t, const char* message) {
            sink->push_back(std::string(static_cast<const char*>(data)) + " " + message);
        });
    }
    manager->update();
    // One mesh, one build for the three tiles.
    EXPECT_EQ(1u, manager->tasksInFlight());
    waitForMeshes();
    EXPECT_FALSE(isNavMeshLoading());
    const std::vector<std::string> expected{"a ComponentDataLoaded", "b ComponentDataLoaded", "c ComponentDataLoaded"};
    EXPECT_EQ(expected, announced);
    // Tile ids are handed out in creation order, process-wide.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(k, componentOf<NavTileComponent>(child(field, std::string(1, static_cast<char>('a' + k)).c_str()))
                         ->getTileId());
    EXPECT_EQ(manager->findTile(tileOf(field, "a")->serial), tileOf(field, "a"));
    EXPECT_EQ(4u, tileOf(field, "a")->links.size());
    EXPECT_EQ(8u, tileOf(field, "b")->links.size());
}

TEST_F(NavigationComponentTest, FilterFlagsFromProperties) {
    Entity* field = addScene(R"({"entity": {"id": "field", "entity": )" + tileEntity("plain", "0,0,0") +
                             R"(, "entity": )" +
                             tileEntity("odd", "8,0,0", "flat4-raw", R"(, "walkable": false, "filter-flags": "b01")") +
                             "}}");
    waitForMeshes();
    EXPECT_EQ(1u, componentOf<NavTileComponent>(child(field, "plain"))->getFilterFlags());
    EXPECT_EQ(1u, tileOf(field, "plain")->filterFlags);
    EXPECT_EQ(2u, tileOf(field, "odd")->filterFlags);
}

TEST_F(NavigationComponentTest, MoveWithoutPathAndMoveZero) {
    Entity* field = addField(agentEntity("agent"));
    auto* agent = componentOf<NavigationComponent>(child(field, "agent"));
    EXPECT_FALSE(agent->move(1.0f));
    EXPECT_FALSE(agent->isPartialPath());
    pathTo(agent, {0.5f, 0.5f, 0}, {2.5f, 0.5f, 0});
    EXPECT_TRUE(agent->move(0.0f));
    EXPECT_TRUE(near(Vector3{0.5f, 0.5f, 0}, agent->getPosition()));
    // NaN and negative distances walk nothing.
    EXPECT_TRUE(agent->move(-3.0f));
    EXPECT_TRUE(agent->move(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(near(Vector3{0.5f, 0.5f, 0}, agent->getPosition()));
}

TEST_F(NavigationComponentTest, StraightPathAndWalkingItToTheEnd) {
    Entity* field = addField(agentEntity("agent"));
    auto* agent = componentOf<NavigationComponent>(child(field, "agent"));
    pathTo(agent, {0.5f, 0.5f, 0}, {2.5f, 0.5f, 0});
    EXPECT_EQ("(0.5, 0.5, 0) (1, 0.5, 0) (2, 0.5, 0) (2.5, 0.5, 0) ", finePath(agent));
    EXPECT_EQ(3u, agent->getNumCoarsePathPoints());
    EXPECT_FALSE(agent->isPartialPath());
    // Half a unit at a time, spent exactly across the points.
    EXPECT_TRUE(agent->move(0.75f));
    EXPECT_TRUE(near(Vector3{1.25f, 0.5f, 0}, agent->getPosition()));
    EXPECT_FALSE(agent->move(10.0f));
    EXPECT_EQ(-1, agent->getCurrentIndex());
    EXPECT_TRUE(near(Vector3{2.5f, 0.5f, 0}, agent->getPosition()));
}

TEST_F(NavigationComponentTest, CornerWithTwoSmoothingPoints) {
    Entity* field = addField(agentEntity("agent", R"(, "smoothing-iterations": "2")"));
    auto* agent = componentOf<NavigationComponent>(child(field, "agent"));
    pathTo(agent, {0.5f, 0.5f, 0}, {1.5f, 1.5f, 0});
    ASSERT_EQ(5u, agent->getNumPathPoints()) << finePath(agent);
    const Vector3 start = agent->getPathPoint(0), corner = agent->getCoarsePathPoint(1), end = agent->getPathPoint(4);
    const Vector3 a = (start - corner) * 0.5f, b = (end - corner) * 0.5f;
    // t = 0: the middle of the incoming step; t = 0.5: the curve's middle.
    EXPECT_TRUE(near(corner + a, agent->getPathPoint(1))) << finePath(agent);
    const Vector3 middle = ((corner + a) + (corner + a * 0.5f) * 3.0f + (corner + b * 0.5f) * 3.0f + (corner + b)) * 0.125f;
    EXPECT_TRUE(near(middle, agent->getPathPoint(2))) << finePath(agent);
    EXPECT_TRUE(near(Vector3{1.5f, 1.5f, 0}, end));
}

// X, Y, Z in a row: reaching X's point takes Y while the blocker still stands in X, reaching Y's
// releases X and takes Z, and at the end the blocker still stands in Z, which stays occupied (its
// last two points share Z).
TEST_F(NavigationComponentTest, BlockerOccupiesTheCellAhead) {
    Entity* field = addField(agentEntity("agent", R"(, "is-blocker": true)"));
    auto* agent = componentOf<NavigationComponent>(child(field, "agent"));
    NavTile* t = tileOf(field, "t0");
    const NavCellRef x{t, 0, 0}, y{t, 1, 0}, z{t, 2, 0};
    pathTo(agent, {0.5f, 0.5f, 0}, {2.5f, 0.5f, 0});
    auto occupied = [&] {
        return std::string(manager->isCellOccupied(x) ? "X" : "") + (manager->isCellOccupied(y) ? "Y" : "") +
               (manager->isCellOccupied(z) ? "Z" : "");
    };
    EXPECT_EQ("X", occupied());
    agent->move(0.0001f);
    EXPECT_EQ("XY", occupied());
    agent->move(0.5f);
    EXPECT_EQ("YZ", occupied());
    agent->move(1.0f);
    EXPECT_EQ("Z", occupied());
    EXPECT_FALSE(agent->move(1.0f));
    EXPECT_EQ("Z", occupied());
}

// A blocker holds the cell it stands in all the way round a corner (two points on the curve):
// another agent asking for a path to it after every step never gets a path into that cell.
TEST_F(NavigationComponentTest, ABlockerHoldsItsCellRoundACorner) {
    Entity* field = addField(agentEntity("blocker", R"(, "is-blocker": true, "smoothing-iterations": "2")") +
                             agentEntity("runner"));
    auto* blocker = componentOf<NavigationComponent>(child(field, "blocker"));
    auto* runner = componentOf<NavigationComponent>(child(field, "runner"));
    NavTile* t = tileOf(field, "t0");
    pathTo(blocker, {0.5f, 0.5f, 0}, {1.5f, 1.5f, 0});
    ASSERT_EQ(5u, blocker->getNumPathPoints()) << finePath(blocker);
    runner->resetPosition({3.5f, 3.5f, 0});
    // On a cell border the blocker stands in neither cell alone.
    auto onBorder = [](float v) { return std::fabs(v - std::round(v)) < 1.0e-3f; };
    int checked = 0;
    for (bool walking = true; walking;) {
        walking = blocker->move(0.1f);
        const Vector3 p = blocker->getPosition();
        if (onBorder(p.x) || onBorder(p.y)) continue;
        SCOPED_TRACE(text(p));
        const NavCellRef cell{t, static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)};
        EXPECT_TRUE(manager->isCellOccupied(cell));
        ASSERT_TRUE(runner->calculatePath(p));
        frame();
        ASSERT_TRUE(runner->hasPath());
        for (const auto& point : runner->getFinePath())
            EXPECT_FALSE(sameCell(cell, point.cell)) << finePath(runner);
        ++checked;
    }
    EXPECT_GT(checked, 15);
}

TEST_F(NavigationComponentTest, RemoveFromTileKeepsTheCellAndCallsLeave) {
    Entity* field = addField(agentEntity("agent", R"(, "is-blocker": true)", true));
    auto* agent = componentOf<NavigationComponent>(child(field, "agent"));
    takeRecords();
    agent->resetPosition({4.5f, 0.5f, 0});
    EXPECT_EQ("agent enter t1", takeRecords());
    agent->removeFromTile();
    EXPECT_EQ("agent leave t1", takeRecords());
    EXPECT_EQ(nullptr, agent->getInTile());
    EXPECT_TRUE(manager->isCellOccupied({tileOf(field, "t1"), 0, 0}));
}

TEST_F(NavigationComponentTest, DisabledTileAheadShortensThePathOrStops) {
    Entity* field = addField(agentEntity("agent", R"(, "is-blocker": true)"));
    auto* agent = componentOf<NavigationComponent>(child(field, "agent"));
    pathTo(agent, {2.5f, 0.5f, 0}, {10.5f, 0.5f, 0});
    const uint32_t before = agent->getNumPathPoints();
    ASSERT_GT(before, 8u);
    // Two points ahead lies t2: the path ends before its first point there.
    manager->disableTile(tileOf(field, "t2"));
    ASSERT_LT(agent->getNumPathPoints(), before);
    for (uint32_t k = 0; k < agent->getNumPathPoints(); ++k)
        EXPECT_NE(tileOf(field, "t2"), agent->getFinePath()[k].cell.tile) << k;
    EXPECT_FALSE(agent->hasStopMark());
    // Walk onto the point before t1, then disable t1 under the target: the stop mark ends the
    // walk at the centre of the current cell.
    while (agent->getFinePath()[static_cast<uint32_t>(agent->getCurrentIndex())].cell.tile != tileOf(field, "t1"))
        ASSERT_TRUE(agent->move(0.25f));
    manager->disableTile(tileOf(field, "t1"));
    EXPECT_TRUE(agent->hasStopMark());
    EXPECT_FALSE(agent->move(5.0f));
    EXPECT_TRUE(near(Vector3{3.5f, 0.5f, 0}, agent->getPosition())) << text(agent->getPosition());
    // The blocker stands in its cell; the one it walked to is free again.
    EXPECT_TRUE(manager->isCellOccupied({tileOf(field, "t0"), 3, 0}));
    EXPECT_FALSE(manager->isCellOccupied({tileOf(field, "t1"), 0, 0}));
}

// A tile moved by more than half a unit cuts every path crossing it.
TEST_F(NavigationComponentTest, MovedTileCutsPaths) {
    Entity* field = addField(agentEntity("agent"));
    auto* agent = componentOf<NavigationComponent>(child(field, "agent"));
    pathTo(agent, {2.5f, 0.5f, 0}, {10.5f, 0.5f, 0});
    NavTile* t2 = tileOf(field, "t2");
    EXPECT_TRUE(near(Vector3{1, 0, 0}, manager->moveTile(t2, {0.6f, 0.4f, 3.0f})));
    EXPECT_TRUE(near(Vector3{9, 0, 0}, t2->position));
    EXPECT_TRUE(t2->links.empty());
    for (uint32_t k = 0; k < agent->getNumPathPoints(); ++k)
        EXPECT_NE(t2, agent->getFinePath()[k].cell.tile) << k;
    // Back in place, it links again.
    EXPECT_TRUE(near(Vector3{-1, 0, 0}, manager->moveTile(t2, {-1.0f, 0.0f, 0.0f})));
    EXPECT_EQ(4u, t2->links.size());
}

// The tile under a walking agent goes: nothing of the agent may read it afterwards (ASan).
TEST_F(NavigationComponentTest, TileRemovedUnderAWalkingAgent) {
    Entity* field = addField(agentEntity("agent", R"(, "is-blocker": true)", true));
    auto* agent = componentOf<NavigationComponent>(child(field, "agent"));
    pathTo(agent, {2.5f, 0.5f, 0}, {10.5f, 0.5f, 0});
    ASSERT_TRUE(agent->move(2.0f));
    ASSERT_EQ(tileOf(field, "t1"), agent->getCurrentCell().tile);
    // A new request is queued too: it starts on the tile.
    ASSERT_TRUE(agent->calculatePath({10.5f, 1.5f, 0}));
    takeRecords();
    child(field, "t1")->detach();
    EXPECT_EQ("", takeRecords());
    EXPECT_EQ(nullptr, agent->getCurrentCell().tile);
    EXPECT_EQ(nullptr, agent->getInTile());
    EXPECT_EQ(-1, agent->getCurrentIndex());
    EXPECT_EQ(0u, manager->queuedRequestCount());
    EXPECT_FALSE(agent->move(1.0f));
    frame();
    agent->resetPosition({10.5f, 0.5f, 0});
    EXPECT_EQ(tileOf(field, "t2"), agent->getCurrentCell().tile);
    EXPECT_TRUE(agent->calculatePath({1.5f, 0.5f, 0}));
    frame();
    EXPECT_TRUE(agent->isPartialPath());
}

// A result searched this frame whose path crosses a tile removed before delivery: the result ends
// before that tile.
TEST_F(NavigationComponentTest, TileRemovedBetweenSearchAndDelivery) {
    Entity* field = addField(agentEntity("agent"));
    auto* agent = componentOf<NavigationComponent>(child(field, "agent"));
    agent->resetPosition({0.5f, 0.5f, 0});
    ASSERT_TRUE(agent->calculatePath({10.5f, 0.5f, 0}));
    engine->update();
    manager->update();
    child(field, "t1")->detach();
    manager->deliverResults();
    for (uint32_t k = 0; k < agent->getNumPathPoints(); ++k)
        EXPECT_EQ(tileOf(field, "t0"), agent->getFinePath()[k].cell.tile);
}

TEST_F(NavigationComponentTest, CleanupKeepsTheGridsOfRegisteredTiles) {
    Entity* field = addField(agentEntity("agent"));
    auto* agent = componentOf<NavigationComponent>(child(field, "agent"));
    manager->cleanup();
    EXPECT_EQ(1u, manager->slotCount());
    // The tiles joined the new broadphase and their grids are alive (ASan).
    agent->resetPosition({5.5f, 1.5f, 0});
    EXPECT_EQ(tileOf(field, "t1"), agent->getCurrentCell().tile);
    EXPECT_EQ(tileOf(field, "t1"), manager->findCellOnTile(tileOf(field, "t1"), {5.5f, 1.5f, 0}).tile);
    // Between scenes everything goes.
    field->detach();
    manager->cleanup();
    EXPECT_EQ(0u, manager->slotCount());
    EXPECT_EQ(0u, manager->slotsWithoutGrid());
}

// Cleanups while builds run used to orphan their tasks: after 32 nothing was built again and
// loading never ended. Each cleanup now keeps the slots components wait for, and the counters
// match the slots.
TEST_F(NavigationComponentTest, CleanupsWhileBuildsRunKeepLoading) {
    for (int round = 0; round < 40; ++round) {
        manager->update();
        manager->cleanup();
    }
    Entity* field = addScene(R"({"entity": {"id": "field", "entity": )" + tileEntity("a", "0,0,0") + "}}");
    for (int round = 0; round < 40; ++round) {
        manager->update();
        EXPECT_LE(manager->tasksInFlight(), manager->slotsWithoutGrid());
        manager->cleanup();
    }
    EXPECT_EQ(1u, manager->slotCount());
    waitForMeshes();
    EXPECT_NE(nullptr, tileOf(field, "a"));
    EXPECT_EQ(0u, manager->tasksInFlight());
    EXPECT_EQ(0u, manager->slotsWithoutGrid());
}

// The fixture ends with builds in flight and an unregistered waiting mesh: the cancelled
// completions run at the task thread's stop and read only their own buffers (ASan).
TEST_F(NavigationComponentTest, QuitWithBuildsInFlight) {
    addScene(R"({"entity": {"id": "field", "entity": )" + tileEntity("a", "0,0,0") + R"(, "entity": )" +
             tileEntity("b", "4,0,0", "flat4-h05") + "}}");
    manager->update();
    EXPECT_EQ(2u, manager->tasksInFlight());
    EXPECT_TRUE(isNavMeshLoading());
}

TEST_F(NavigationComponentTest, UnregisteringWhileWaitingEndsLoading) {
    Entity* field = addScene(R"({"entity": {"id": "field", "entity": )" + tileEntity("a", "0,0,0") + "}}");
    manager->update();
    EXPECT_TRUE(isNavMeshLoading());
    field->detach();
    EXPECT_FALSE(isNavMeshLoading());
    EXPECT_EQ(0u, manager->tasksInFlight());
    // Asked again, the mesh is built again.
    Entity* again = addScene(R"({"entity": {"id": "again", "entity": )" + tileEntity("a", "0,0,0") + "}}");
    waitForMeshes();
    EXPECT_NE(nullptr, tileOf(again, "a"));
}

// Cells, the occupied cell, links, the agent's path, goal and position, in their colours.
TEST_F(NavigationComponentTest, DebugDrawOfTilesAndAgents) {
    Entity* field = addField(agentEntity("agent", R"(, "is-blocker": true)"));
    auto* agent = componentOf<NavigationComponent>(child(field, "agent"));
    pathTo(agent, {0.5f, 0.5f, 0}, {2.5f, 0.5f, 0});
    RecordingRenderer renderer;
    manager->debugDraw(renderer);
    std::map<std::string, int> counts;
    std::string colour;
    for (const std::string& call : renderer.calls()) {
        if (call.rfind("setColor ", 0) == 0) colour = call.substr(9);
        if (call.rfind("drawBox", 0) == 0 || call.rfind("drawLine ", 0) == 0)
            ++counts[colour + " " + call.substr(0, call.find(' '))];
    }
    const std::map<std::string, int> expected{
        {"0,0.5,0.5,1 drawBox", 48},   // walkable cells of the three tiles
        {"1,0.5,0.5,1 drawBox", 1},    // the blocker's cell
        {"1,0,0,1 drawLine", 8},       // four links between each pair of neighbours
        {"0,0,1,1 drawLine", 3},       // the fine path's four points
        {"0.5,0.5,1,1 drawBox", 1},    // the goal
        {"1,1,0,1 drawBox", 1},        // the agent
    };
    EXPECT_EQ(expected, counts);
}

}  // namespace
}  // namespace vell::test
