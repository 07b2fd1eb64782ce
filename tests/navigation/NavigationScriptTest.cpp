/*
 * Drives the navigation bindings from Lua: scenes are built from JSON, their components are handed
 * over as Lua globals, and results are mostly compared as text. The shared setup provides a vector
 * formatter and a pair of adjoining tiles with one agent, which the tests query, move or detach.
 * Order matters: tiles are read after their meshes have loaded, and a requested path exists only
 * after the next frame. The last test runs two scripted agents until the second has arrived, then
 * checks the order of events and the positions passed on the way.
 */
#include "NavSceneSupport.h"

#include <gtest/gtest.h>

namespace vell::test {
namespace {

// The %g format drops trailing zeros, so 4.0, -1.0, 0.0 reads "4,-1,0" while 1.5 stays "1.5"; the
// expected texts in the tests rely on this form.
const char* const kHelpers = R"(
function v3(v) return string.format('%g,%g,%g', v[0], v[1], v[2]) end
)";

class NavigationScriptTest : public NavSceneFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(worldReady);
        // A fatal failure in SetUp keeps the test body from running, so no test calls v3 without
        // its definition.
        ASSERT_TRUE(run(kHelpers));
    }
    // Two tiles side by side and an agent; globals tileA, tileB (tile components) and agent.
    Entity* addPair() {
        // The keys "entity" and "component" repeat inside one object, and each occurrence counts:
        // both tiles and both components of the agent come from this one literal.
        Entity* field = addScene(R"({"entity": {"id": "field", "entity": )" + tileEntity("a", "0,0,0") +
                                 R"(, "entity": )" + tileEntity("b", "4,0,0") +
                                 R"(, "entity": {"id": "walker", "component": {"type": "spatial"},
                                     "component": {"type": "navigation"}}}})");
        waitForMeshes();
        setComponentGlobal("tileA", componentOf<NavTileComponent>(child(field, "a")));
        setComponentGlobal("tileB", componentOf<NavTileComponent>(child(field, "b")));
        setComponentGlobal("agent", componentOf<NavigationComponent>(child(field, "walker")));
        return field;
    }
};

TEST_F(NavigationScriptTest, ManagerReportsLoading) {
    ASSERT_TRUE(run("nav = NavigationManager(world)"));
    addScene(R"({"entity": {"id": "field", "entity": )" + tileEntity("a", "0,0,0") + "}}");
    // Asked before the wait, while the tile's mesh is still pending; the same call gives false
    // afterwards.
    EXPECT_EQ("true", eval("nav:isLoading()"));
    waitForMeshes();
    EXPECT_EQ("false", eval("nav:isLoading()"));
    EXPECT_EQ("true", eval("pcall(function() nav:cleanup() end)"));
    // Dropping the last reference and collecting at once makes Lua finalize the object here, while
    // the world still exists.
    ASSERT_TRUE(run("nav = nil collectgarbage()"));
}

TEST_F(NavigationScriptTest, TileFunctions) {
    addPair();
    // The rows run in order and share state: move shifts tileB by (0, -1, 0), so the getPosition
    // row after it reads (4, -1, 0). The requested (0.4, -0.6, 2) is thus applied as whole steps
    // without height. With a limit of 5, the point (1.4, 2.6) snaps to the cell centre (1.5, 2.5);
    // half a unit above the tile with a limit of 0, nothing is found.
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"tileA:getFilterFlags()", "b10000000000000000000000000000000"},
        {"tileA:getTileId() .. ',' .. tileB:getTileId()", "0,1"},
        {"tileA:isConnected()", "true"},
        // A's list was made before B was placed; B's names A.
        {"tileA:getNumNeighbourTiles()", "0"},
        {"tileB:getNeighbourTile(0):getId()", "a"},
        {"tileA:getNearestPointOnTile(Vec3(1.4, 2.6, 0.5), 0)", "false"},
        {"select(2, tileA:getNearestPointOnTile(Vec3(1.4, 2.6, 0), 5)) and v3(select(2, tileA:getNearestPointOnTile(Vec3(1.4, 2.6, 0), 5)))",
         "1.5,2.5,0"},
        {"string.format('%.4f', select(3, tileA:getNearestPointOnTile(Vec3(1.5, 2.5, 1), 5)))", "1.0000"},
        {"tileB:canMoveToDirection(Vec3(-1, 0, 0))", "false"},
        {"tileB:canMoveToDirection(Vec3(0, 1, 0))", "true"},
        {"v3(tileB:move(Vec3(0.4, -0.6, 2)))", "0,-1,0"},
        {"v3(tileB:getPosition())", "4,-1,0"},
        {"(function() tileB:setFilterFlags('b01') return tileB:getFilterFlags() end)()",
         "b01000000000000000000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, eval(c.expression)) << c.expression;
        // An expression that raised an error must not pass because its text happens to match.
        EXPECT_EQ("", lastError()) << c.expression;
    }
}

TEST_F(NavigationScriptTest, AgentFunctions) {
    addPair();
    EXPECT_EQ("false", eval("agent:isPartialPath()"));
    ASSERT_TRUE(run("agent:resetPosition(Vec3(0.5, 0.5, 0)) ok = agent:calculatePath(Vec3(6.5, 0.5, 0))"));
    EXPECT_EQ("true", eval("agent:getCurrentTile() == tileA"));
    EXPECT_EQ("true", eval("agent:getTileAt(Vec3(5, 1, 0)) == tileB"));
    EXPECT_EQ("nil", eval("agent:getTileAt(Vec3(50, 1, 0))"));
    // calculatePath only queues the request; the search runs within frame(), so the path appears
    // after it.
    EXPECT_EQ("false", eval("agent:hasPath()"));
    frame();
    EXPECT_EQ("true", eval("agent:hasPath()"));
    EXPECT_EQ("7", eval("agent:getNumCoarsePathPoints()"));
    // From x = 0.5 to 6.5 the route covers seven cells, the coarse points. The path points are the
    // start, the six shared edges at x = 1 to 6 and the goal, which makes eight; point 7 is the
    // goal in tile b.
    EXPECT_EQ("8", eval("agent:getNumPathPoints()"));
    EXPECT_EQ("1,0.5,0", eval("v3(agent:getPathPoint(1))"));
    EXPECT_EQ("b", eval("agent:getPathTile(7):getId()"));
    EXPECT_EQ("true", eval("agent:move(1)"));
    // One unit from x = 0.5 passes the edge at 1 and stops at 1.5, so the edge at 2 becomes the
    // target.
    EXPECT_EQ("1.5,0.5,0", eval("v3(agent:getPosition())"));
    EXPECT_EQ("2,0.5,0", eval("v3(agent:getCurrentTargetPoint())"));

    // Indices start at 0, so the count itself is the first index refused.
    EXPECT_FALSE(run("agent:getPathPoint(agent:getNumPathPoints())"));
    EXPECT_NE(std::string::npos, lastError().find("Index out of range"));
    EXPECT_FALSE(run("agent:getCoarsePathPoint(7)"));
    EXPECT_NE(std::string::npos, lastError().find("Index out of range"));
    // Called with a dot, self is missing.
    EXPECT_FALSE(run("agent.hasPath()"));
    EXPECT_NE(std::string::npos, lastError().find("Got 0 arguments expected 1"));
    // Another component as self, or no number to walk, is refused.
    EXPECT_FALSE(run("agent.move(tileA, 1)"));
    EXPECT_NE(std::string::npos, lastError().find("Expected NavigationComponent as arg 1, got NavTileComponent"));
    EXPECT_FALSE(run("agent:move('far')"));
    EXPECT_NE(std::string::npos, lastError().find("number expected"));
    // The refused calls must leave the agent where move(1) put it.
    EXPECT_EQ("1.5,0.5,0", eval("v3(agent:getPosition())"));
}

// A neighbour removed since the list was made reads as nil, never as freed memory.
TEST_F(NavigationScriptTest, RemovedNeighbourReadsAsNil) {
    Entity* field = addPair();
    EXPECT_EQ("1", eval("tileB:getNumNeighbourTiles()"));
    child(field, "a")->detach();
    // The list is not rebuilt by the detach: its length stays 1 and the entry reads as nil. After
    // updateNeighbourTiles the length is 0, and the same index becomes an error.
    EXPECT_EQ("1", eval("tileB:getNumNeighbourTiles()"));
    EXPECT_EQ("nil", eval("tileB:getNeighbourTile(0)"));
    EXPECT_EQ("0", eval("(function() tileB:updateNeighbourTiles() return tileB:getNumNeighbourTiles() end)()"));
    EXPECT_FALSE(run("tileB:getNeighbourTile(0)"));
    EXPECT_NE(std::string::npos, lastError().find("Index out of range"));
}

// The game's way: a template of tile entities and two scripted agents that ask for a path and then
// move every tick, in the application's frame order. The blocker walks to the middle of the
// straight route first; the runner then goes round it.
TEST_F(NavigationScriptTest, TwoAgentsInATemplate) {
    writeGameFile("templates/field.json", R"({"entity": {"id": "field", "entity": )" + tileEntity("t0", "0,0,0") +
                                              R"(, "entity": )" + tileEntity("t1", "4,0,0") + R"(, "entity": )" +
                                              tileEntity("t2", "8,0,0") + R"(,
        "entity": {"id": "blocker", "component": {"type": "spatial"},
            "component": {"type": "script", "class": "Walker"},
            "component": {"type": "navigation", "is-blocker": true, "request-priority": 5}},
        "entity": {"id": "runner", "component": {"type": "spatial"},
            "component": {"type": "script", "class": "Walker"},
            "component": {"type": "navigation", "is-blocker": true}}}})");
    // Both globals are set before the template creates its entities, so they are there from the
    // scripts' first tick.
    ASSERT_TRUE(run(R"(navigation = NavigationManager(world) plans = {
        blocker = {from = Vec3(6.5, 3.5, 0), to = Vec3(6.5, 1.5, 0), speed = 0.5},
        runner = {from = Vec3(0.5, 1.5, 0), to = Vec3(11.5, 1.5, 0), after = 'blocker', speed = 0.5}})"));
    Entity* field = addTemplate("field");
    ASSERT_NE(field, nullptr);
    auto* runner = componentOf<NavigationComponent>(child(field, "runner"));
    auto* blocker = componentOf<NavigationComponent>(child(field, "blocker"));
    std::vector<Vector3> visited;
    waitForMeshes();
    frame();
    // Taking the records also empties them, so the text expected at the end begins with the
    // blocker's arrival.
    ASSERT_EQ("blocker enter t1; blocker asks true", takeRecords()) << lastError();
    ASSERT_TRUE(pollUntil([&] { return eval("arrived.runner") == "true"; },
                          [&] {
                              frame();
                              // Positions count only once the runner stands in a tile.
                              if (runner->getInTile() != nullptr) visited.push_back(runner->getPosition());
                          }))
        << takeRecords();
    // The blocker arrives before the runner asks, so the cell around (6.5, 1.5) is already taken
    // when the runner's route is searched.
    EXPECT_EQ("blocker arrives; runner enter t0; runner asks true; "
              "runner leave t0; runner enter t1; runner leave t1; runner enter t2; runner arrives",
              takeRecords());
    EXPECT_TRUE(near(Vector3{6.5f, 1.5f, 0}, blocker->getPosition()));
    EXPECT_TRUE(near(Vector3{11.5f, 1.5f, 0}, runner->getPosition()));
    // The runner never entered the blocker's cell.
    for (const Vector3& p : visited)
        EXPECT_FALSE(p.x > 6.0f && p.x < 7.0f && p.y > 1.0f && p.y < 2.0f) << text(p);
    // The detour leads to the goal itself, not merely to a cell near it.
    EXPECT_FALSE(runner->isPartialPath());
}

}  // namespace
}  // namespace vell::test
