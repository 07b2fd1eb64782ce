// A game made of the demo's data plus one script that a hostile writer made to nest, recurse, run
// out of memory, raise odd values, reach the engine's limits or name a font that is not there, run
// headless by the sanitized glimmerfen: it plays its frames to the end, or stops with a message
// that names the script and its line. Never a signal, a sanitizer report or an exit that says
// nothing of the script.

#include "DemoTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    const char* className;
    // Empty: the run plays to its end with no error line, and the script prints "case reached".
    // Else what the stopping message says, the script named by its file and line.
    const char* stop;
    // Another message that may stop it instead, or null: where the end of the script stack falls
    // decides whether an overflow reaches the handler (its line) or not (the method's first line).
    const char* orStop = nullptr;
};

const Case kCases[] = {
    {"an event handler sends its own event", "SelfEvent",
     "scripts/SelfEvent.lua:9: Engine calls into scripts nested more than"},
    {"an init makes a child of its own template", "SelfTemplate",
     "scripts/SelfTemplate.lua:5: Engine calls into scripts nested more than"},
    {"recursion without end", "Recursion", "scripts/Recursion.lua:5: stack overflow",
     "scripts/Recursion.lua:8: stack overflow (in the function that starts at this line)"},
    {"an error value that is a table", "ErrorTable", "scripts/ErrorTable.lua:5: (error object is a table value)"},
    {"more memory than there is", "MemoryHog",
     "scripts/MemoryHog.lua:5: not enough memory (in the function that starts at this line)"},
    {"a time whose month is the largest integer", "TimeOverflow", ""},
    {"a fatal limit reached from a script", "FatalLayer",
     "setViewportLayers: numLayers over max layers (reached from the script call at scripts/FatalLayer.lua:6)"},
    {"a font a script names that is not there", "MissingFont",
     "Failed to load font asset for label (reached from the script call at scripts/MissingFont.lua:8)."},
};

// One case's game, played from the start screen into the yard (space at frame 2) for 60 frames,
// with an entity of the case's class in the yard.
GlimmerfenRun play(const Case& c) {
    GameCopy game;
    DemoHome home;
    copyMisbehavingScript(game, c.className);
    const std::string entity = std::string(R"("id": "case", "component": {"type": "spatial", "position": "0,-6,0.5"},
        "component": {"type": "script", "class": ")") + c.className + R"("})";
    writeAll(game.file("templates/self-template.json"), "{\"entity\": {" + entity + "}}");
    writeAll(game.file("templates/missing-font.json"), R"({"entity": {"id": "label", "component": {"type": "spatial"},
        "component": {"type": "font-asset", "asset": "DejaVuSans"}}})");
    game.addInclude(std::string("\"id\": \"") + c.className + "\"");
    game.addToYard(entity);
    return home.runPressingSpace(game.path());
}

TEST(HostileNestingTest, EachCaseEndsTheGameNormallyOrWithAMessageNamingTheScriptLine) {
    const std::vector<Case> all(std::begin(kCases), std::end(kCases));
    playFewAtATime(all, play, [](const Case& c, const GlimmerfenRun& run) {
        SCOPED_TRACE(c.name);
        expectEndedNormallyOrAt(run, c.stop, c.orStop);
    });
}

}  // namespace
}  // namespace vell::test
