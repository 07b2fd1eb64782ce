// A game made of the demo's data plus one script that rewrites, through the debug library, what the
// engine keeps inside the Lua state (bound functions' upvalues, the registry, the globals' integer
// keys), run headless by the sanitized glimmerfen: it plays to its end, or stops with a script
// error that names the script and its line. Never a signal, never a sanitizer report.

#include "DemoTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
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
    const std::string chunk = std::string("LuaBin/") + c.className + ".lb";
    fs::copy_file(std::string(VELL_MISBEHAVING_SCRIPT_DIR) + "/" + chunk, game.file(chunk));
    game.addInclude(std::string("\"id\": \"") + c.className + "\"");
    game.addToYard(std::string(R"("id": "case", "component": {"type": "spatial", "position": "0,-6,0.5"},
        "component": {"type": "script", "class": ")") +
                   c.className + R"("})");
    writeAll(home.file("space.input"), "2 keydown Space\n3 keyup Space\n");
    return home.run("--headless --frames 60 --screenshot " + home.file("shot.png") + " --input " +
                        home.file("space.input"),
                    game.path());
}

TEST(HostileScriptStateTest, EachCaseEndsTheGameNormallyOrWithAScriptErrorNamingItsLine) {
    // The runs are separate processes in folders of their own: two at a time.
    std::future<GlimmerfenRun> next = std::async(std::launch::async, play, kCases[0]);
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.className);
        std::future<GlimmerfenRun> current = std::move(next);
        if (i + 1 < std::size(kCases)) next = std::async(std::launch::async, play, kCases[i + 1]);
        const GlimmerfenRun run = current.get();
        const std::string& log = run.log;
        ASSERT_NE(run.status, -1) << "ended by a signal\n" << log;
        const std::vector<std::string> errors = errorLines(log);
        for (const std::string& line : errors) {
            EXPECT_EQ(line.find("ERROR: "), std::string::npos) << log;
            EXPECT_EQ(line.find("runtime error"), std::string::npos) << log;
        }
        if (*c.scriptError == '\0') {
            EXPECT_EQ(run.status, 0) << log;
            EXPECT_TRUE(errors.empty()) << log;
            EXPECT_NE(log.find("case reached"), std::string::npos) << log;
        } else {
            EXPECT_EQ(run.status, 1) << log;
            EXPECT_NE(log.find(c.scriptError), std::string::npos) << log;
        }
    }
}

}  // namespace
}  // namespace vell::test
