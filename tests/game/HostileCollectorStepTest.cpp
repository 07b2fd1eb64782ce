// A game of the demo's data plus a script whose finalisers the world's own collector step runs
// (while no script runs) and which make the engine call back into scripts, or which makes and lets
// go of more entities inside one event handler than the pool holds: run headless by the sanitized
// glimmerfen, it plays to its end, or stops with a script error that names the script and its line.

#include "DemoTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vell::test {
namespace {

struct Case {
    const char* name;
    const char* className;
    const char* id;  // the yard entity's id, which picks what the script does
    // Empty: the run plays to its end with no error line and prints what; else the stopping message.
    const char* stop;
    const char* what = "case reached";
};

const Case kCases[] = {
    {"a new child's init from the finaliser", "CollectorStepCalls", "init", "", "init table child"},
    {"an event handler from the finaliser", "CollectorStepCalls", "event", "", "poke table event from table event"},
    {"a failing handler from the finaliser", "CollectorStepCalls", "failing",
     "scripts/CollectorStepCalls.lua:20: handler failed on table failing"},
    {"a failing finaliser", "CollectorStepCalls", "finaliser",
     "Script error: scripts/CollectorStepCalls.lua:27: finaliser failed on table finaliser"},
    {"twenty thousand children made and let go in a handler", "ChurnInHandler", "case", ""},
};

GlimmerfenRun play(const Case& c) {
    GameCopy game;
    DemoHome home;
    copyMisbehavingScript(game, c.className);
    writeAll(game.file("templates/collector-child.json"),
             R"({"entity": {"id": "child", "component": {"type": "script", "class": "CollectorStepCalls"}}})");
    writeAll(game.file("templates/churned.json"), R"({"entity": {"id": "churned", "component": {"type": "spatial"}}})");
    game.addInclude(std::string("\"id\": \"") + c.className + "\"");
    game.addToYard(std::string("\"id\": \"") + c.id +
                   R"(", "component": {"type": "spatial", "position": "0,-6,0.5"},
        "component": {"type": "script", "class": ")" + c.className + "\"}");
    return home.runPressingSpace(game.path());
}

TEST(HostileCollectorStepTest, EachCaseEndsTheGameNormallyOrWithAMessageNamingTheScriptLine) {
    const std::vector<Case> all(std::begin(kCases), std::end(kCases));
    playFewAtATime(all, play, [](const Case& c, const GlimmerfenRun& run) {
        SCOPED_TRACE(c.name);
        expectEndedNormallyOrAt(run, c.stop);
        if (*c.stop == '\0') {
            EXPECT_NE(run.log.find(c.what), std::string::npos) << run.log;
        }
    });
}

}  // namespace
}  // namespace vell::test
