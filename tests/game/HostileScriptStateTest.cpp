// A game made of the demo's data plus one script that rewrites, through the debug library, what the
// engine keeps inside the Lua state (bound functions' upvalues, the registry, the globals' integer
// keys), run headless by the sanitized glimmerfen: it plays to its end, or stops with a script
// error that names the script and its line. Never a signal, never a sanitizer report.

#include "DemoTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

struct Case {
    const char* className;
    // Empty: the run plays to its end with no error line and the script prints "case reached".
    // Else what the script error's report says.
    const char* scriptError;
};

const Case kCases[] = {
    {"HostileRegistry", ""},
    {"HostileGlobals", ""},
    {"HostileUpvalue", "scripts/HostileUpvalue.lua:6: Bound function's upvalue was replaced"},
    {"HostileFinaliserUpvalue", "scripts/HostileFinaliserUpvalue.lua:8: Finaliser's upvalue was replaced"},
};

// The case's script on an entity of the yard, played from the start screen into the yard (space
// at frame 2) for 60 frames.
GlimmerfenRun play(const Case& c) {
    GameCopy game;
    DemoHome home;
    copyMisbehavingScript(game, c.className);
    game.addInclude(std::string("\"id\": \"") + c.className + "\"");
    game.addToYard(std::string(R"("id": "case", "component": {"type": "spatial", "position": "0,-6,0.5"},
        "component": {"type": "script", "class": ")") +
                   c.className + R"("})");
    return home.runPressingSpace(game.path());
}

TEST(HostileScriptStateTest, EachCaseEndsTheGameNormallyOrWithAScriptErrorNamingItsLine) {
    const std::vector<Case> all(std::begin(kCases), std::end(kCases));
    playFewAtATime(all, play, [](const Case& c, const GlimmerfenRun& run) {
        SCOPED_TRACE(c.className);
        expectEndedNormallyOrAt(run, c.scriptError);
    });
}

}  // namespace
}  // namespace vell::test
