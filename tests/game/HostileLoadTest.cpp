// A game made of the demo's data plus one script that nests coroutines, loads what it should not,
// sets an enum past its names or constructs a child before its parent, and games whose scripts.json
// or meta file the engine must refuse, run headless by the sanitized glimmerfen: each plays to its
// end, stops at a script error that names the script and its line, or fails at start-up naming the
// file and the id. Never a signal, a sanitizer report or an unnamed exit.

#include "DemoTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vell::test {
namespace {

struct ScriptCase {
    const char* name;
    const char* className;
    // Empty: the run plays to its end with no error line, and the script prints "case reached".
    // Else what the stopping message says.
    const char* stop;
};

const ScriptCase kScriptCases[] = {
    {"coroutines nested without end", "NestedCoroutines",
     "scripts/NestedCoroutines.lua:9: Coroutines nested more than 200 deep"},
    {"a material's blend mode past its names", "BlendModeRange",
     "scripts/BlendModeRange.lua:7: Invalid value 11 for property blend-mode: it has 11 values, from 0"},
    {"dofile and loadfile of a file of the machine", "MachineFiles", ""},
    {"its own bytecode with a flipped byte", "BytecodeLoad", ""},
    {"reader functions that fail, load's nil handled", "FailingReader", ""},
    {"a child constructed before its parent", "InitOnce", ""},
};

// One case's game, played from the start screen into the yard (space at frame 2) for 60 frames,
// with an entity of the case's class in the yard: a crate drawn with the material "case-look".
GlimmerfenRun play(const ScriptCase& c) {
    GameCopy game;
    DemoHome home;
    copyMisbehavingScript(game, c.className);
    const std::string script = std::string(R"("component": {"type": "script", "class": ")") + c.className + "\"}";
    writeAll(game.file("templates/init-once.json"), "{\"entity\": {\"id\": \"once\", " + script + "}}");
    game.addInclude(std::string("\"id\": \"") + c.className + "\"");
    game.addToYard(R"("id": "case", "component": {"type": "spatial", "position": "0,-6,0.5"},
        "component": {"type": "material", "name": "case-look", "draw-style": "yard-box", "texture-set": "crate"},
        "component": {"type": "mesh-asset", "asset": "crate"},
        "component": {"type": "static-mesh", "layers": "world", "material": "case-look"}, )" +
                   script);
    return home.runPressingSpace(game.path());
}

TEST(HostileLoadTest, EachScriptEndsTheGameNormallyOrWithAMessageNamingTheScriptLine) {
    const std::vector<ScriptCase> all(std::begin(kScriptCases), std::end(kScriptCases));
    playFewAtATime(all, play, [](const ScriptCase& c, const GlimmerfenRun& run) {
        SCOPED_TRACE(c.name);
        expectEndedNormallyOrAt(run, c.stop);
    });
}

struct StartCase {
    const char* name;
    const char* id;        // listed first in scripts.json, its chunk a class file
    const char* metaFile;  // its meta file's text, or null
    // What the start-up failure says; "<game>" stands for the game's folder.
    std::vector<std::string> messages;
};

const StartCase kStartCases[] = {
    {"a script id that is the world's class", "World", nullptr,
     {"scripts.json: the script id World is the name of an engine class"}},
    {"a script id that is the entity's class", "Entity", nullptr,
     {"scripts.json: the script id Entity is the name of an engine class"}},
    {"a script id that is an engine component's class", "SpatialComponent", nullptr,
     {"scripts.json: the script id SpatialComponent is the name of an engine class"}},
    {"a script id that is an engine component type", "spatial", nullptr,
     {"scripts.json: the script id spatial is the name of an engine component type"}},
    {"a meta property id of 32 characters", "LongKey",
     R"({"properties": {"property": {"type": "int", "id": "abcdefghijklmnopqrstuvwxyz012345"}}})",
     {"Property id abcdefghijklmnopqrstuvwxyz012345 is longer than 31 characters.",
      "In LuaMeta/LongKey.lua.json."}},
};

GlimmerfenRun start(const StartCase& c) {
    GameCopy game;
    DemoHome home;
    writeAll(game.file(std::string("LuaBin/") + c.id + ".lb"),
             std::string("local Class = Component.inheritFrom('ScriptComponent')\n"));
    if (c.metaFile != nullptr) writeAll(game.file(std::string("LuaMeta/") + c.id + ".lua.json"), c.metaFile);
    game.addInclude(std::string("\"id\": \"") + c.id + "\"");
    GlimmerfenRun run = home.run("--headless --frames 10 --screenshot " + home.file("shot.png"), game.path());
    // The game's folder is a temporary one: the messages name it by its place-holder.
    for (size_t at = run.log.find(game.path()); at != std::string::npos; at = run.log.find(game.path()))
        run.log.replace(at, game.path().size(), "<game>");
    return run;
}

TEST(HostileLoadTest, AScriptsFileOrMetaFileMistakeFailsTheStartNamingTheFileAndTheId) {
    const std::vector<StartCase> all(std::begin(kStartCases), std::end(kStartCases));
    playFewAtATime(all, start, [](const StartCase& c, const GlimmerfenRun& run) {
        SCOPED_TRACE(c.name);
        for (const std::string& message : c.messages) expectEndedNormallyOrAt(run, message.c_str());
    });
}

}  // namespace
}  // namespace vell::test
