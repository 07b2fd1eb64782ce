// A game made of the demo's data plus one script that misbehaves in a way a developer learning the
// engine might, run headless by the sanitized glimmerfen: it plays its frames to the end, or stops
// with a script error that names the script. Never a signal, never a sanitizer report.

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
    // The inside of the entity added to the yard (none when empty), and of an extra include.
    std::string entity;
    const char* include;
    // Empty: the run plays to its end with no error line, and the script prints "case reached"
    // once it has done what the case is about. Else what the script error's report says, the
    // script named by its file.
    const char* scriptError;
};

std::string scripted(const char* id, const char* className, const std::string& more = "",
                     const char* position = "0,-6,0.5") {
    return std::string(R"("id": ")") + id + R"(", "component": {"type": "spatial", "position": ")" + position +
           R"("}, "component": {"type": "script", "class": ")" + className + R"("})" + more;
}

const char* const kEvents = R"(, "component": {"type": "skeletal-animation", "animation-ids": "run",
    "animation-frames": "0,30", "animation-events": "1,1;2,2;3,3;4,4;5,5", "animation-freq": 30,
    "playback-rate": 4})";

std::vector<Case> cases() {
    return {
        {"an animation event handler detaches its entity", "AnimationDetach",
         scripted("case", "AnimationDetach", kEvents), nullptr, ""},
        {"an animation event handler deconstructs its entity", "AnimationDetach",
         scripted("case-deconstruct", "AnimationDetach", kEvents), nullptr, ""},
        {"a trigger detaches itself when the player enters", "TriggerDetach",
         scripted("case", "TriggerDetach", R"(, "component": {"type": "collision", "shape": "sphere",
             "size": "1,1,1", "is-trigger": true, "ray-cast-enabled": false, "filter-group": "b01"})",
                  "0,-14,0.42"),
         nullptr, ""},
        {"an event's argument freed by an earlier receiver", "EventArgument",
         scripted("case", "EventArgument",
                  R"(, "entity": {"id": "argument", "component": {"type": "script", "class": "EventArgument"}},
                      "entity": {"id": "receiver", "component": {"type": "script", "class": "EventArgument"}})"),
         nullptr, ""},
        {"a tile leave handler detaches the tile", "TileLeave",
         scripted("case", "TileLeave", R"(, "component": {"type": "navigation"})", "6,4,0"), nullptr, ""},
        {"an entity's id read inside a coroutine", "CoroutineId", scripted("case", "CoroutineId"), nullptr, ""},
        {"finalisers run inside a coroutine", "CoroutineFinaliser", scripted("case", "CoroutineFinaliser"), nullptr,
         ""},
        {"the entity metatable global replaced", "MetatableGlobal", scripted("case", "MetatableGlobal"), nullptr, ""},
        {"a text pointer that is no text", "TextPointer",
         scripted("case", "TextPointer", R"(, "component": {"type": "text-data", "text": "x"})"), nullptr,
         "scripts/TextPointer.lua:6: "},
        {"class marks forged through the debug library", "ForgedMarks", scripted("case", "ForgedMarks"), nullptr, ""},
        {"a failing bound call caught many times", "CaughtErrors", scripted("case", "CaughtErrors"), nullptr, ""},
        {"a NaN impulse", "NanImpulse",
         scripted("case", "NanImpulse", R"(, "component": {"type": "physics", "shape": "box", "size": "0.5,0.5,0.5",
             "is-moving": true, "mass": 1, "filter-group": "b1", "filter-mask": "b1"})"),
         nullptr, "scripts/NanImpulse.lua:6: Non-finite vector as arg 2"},
        {"a compound shape inside a compound", "CompoundShape",
         scripted("case", "CompoundShape", R"(, "component": {"type": "physics", "shape": "compound", "is-moving": true,
             "mass": 1, "filter-group": "b1", "filter-mask": "b1"},
             "entity": {"id": "inner", "component": {"type": "spatial", "position": "0,1,0"},
                 "component": {"type": "collision", "shape": "compound", "is-part-of-compound": true},
                 "entity": {"id": "leaf", "component": {"type": "spatial", "position": "1,0,0"},
                     "component": {"type": "collision", "shape": "box", "size": "0.5,0.5,0.5",
                         "is-part-of-compound": true}}})"),
         nullptr, ""},
        {"a script class based on a component type that is no script", "BaseOfSpatial", "",
         R"("id": "BaseOfSpatial", "base-class": "spatial")", "Script class BaseOfSpatial: base class spatial"},
    };
}

// One case's game, played from the start screen into the yard (space at frame 2) for 60 frames.
GlimmerfenRun play(const Case& c) {
    GameCopy game;
    DemoHome home;
    copyMisbehavingScript(game, c.className);
    game.addInclude(c.include != nullptr ? c.include : std::string("\"id\": \"") + c.className + "\"");
    if (!c.entity.empty()) game.addToYard(c.entity);
    return home.runPressingSpace(game.path());
}

TEST(MisbehavingScriptTest, EachCaseEndsTheGameNormallyOrWithAScriptErrorNamingTheScript) {
    const std::vector<Case> all = cases();
    playFewAtATime(all, play, [](const Case& c, const GlimmerfenRun& run) {
        SCOPED_TRACE(c.name);
        expectEndedNormallyOrAt(run, c.scriptError, nullptr);
    });
}

}  // namespace
}  // namespace vell::test
