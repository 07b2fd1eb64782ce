// A game of the demo's data plus a script whose finalisers, run by the collector inside bound
// functions, detach the entities and finalise the containers those functions work on, and which
// constructs a constructed entity again: run headless by the sanitized glimmerfen, it plays to its
// end, or stops with a script error that names the script. Never a signal, never a sanitizer report.

#include "DemoTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

TEST(HostileFinaliserTest, TheGameEndsNormallyOrWithAScriptErrorNamingTheScript) {
    GameCopy game;
    DemoHome home;
    copyMisbehavingScript(game, "HostileFinaliser");
    // What the finalisers let go of: a named component and a child without a twin.
    writeAll(game.file("templates/hostile-nest.json"),
             R"({"entity": {"id": "hostile-nest", "component": {"type": "spatial", "name": "hostile-mark"},
                 "entity": {"id": "inner", "component": {"type": "spatial"}}}})");
    game.addInclude(R"("id": "HostileFinaliser")");
    game.addToYard(R"("id": "case", "component": {"type": "spatial", "position": "0,-6,0.5"},
        "component": {"type": "script", "class": "HostileFinaliser"},
        "entity": {"id": "twice", "component": {"type": "script", "class": "HostileFinaliser"}})");
    const GlimmerfenRun run = home.runPressingSpace(game.path());
    const std::string& log = run.log;
    ASSERT_NE(run.status, -1) << "ended by a signal\n" << log;
    for (const std::string& line : errorLines(log)) {
        EXPECT_EQ(line.find("ERROR: "), std::string::npos) << log;
        EXPECT_EQ(line.find("runtime error"), std::string::npos) << log;
    }
    if (run.status == 0) {
        EXPECT_TRUE(errorLines(log).empty()) << log;
        EXPECT_NE(log.find("case reached"), std::string::npos) << log;
        // Finalisers ran inside the bound functions.
        EXPECT_EQ(log.find("struck 0"), std::string::npos) << log;
    } else {
        EXPECT_EQ(run.status, 1) << log;
        EXPECT_NE(log.find("scripts/HostileFinaliser.lua:"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace vell::test
