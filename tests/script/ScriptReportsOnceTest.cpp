// Mistakes a script makes through the engine, reported once for the script line that makes them:
// a line that gives a new name every step is one report and one place remembered, and an entity
// left unconstructed is named whatever else the step made.

#include "ScriptSceneSupport.h"

#include "core/ReportOnce.h"
#include "scene/MessageDispatcher.h"
#include "scene/SceneServices.h"

#include <gtest/gtest.h>

#include <string>

namespace vell::test {
namespace {

class ScriptReportsOnceTest : public ScriptSceneFixture {
protected:
    ScriptReportsOnceTest() {
        writeGameFile("templates/crate.json", R"({"entity": {"id": "crate", "component": {"type": "spatial"}}})");
        addScene(R"({"entity": {"id": "a", "component": {"type": "spatial"},
            "component": {"type": "script", "class": "Hook"}}})");
        world->setFixedStep(10);
    }
    ~ScriptReportsOnceTest() override { run("hooks = nil"); }

    // Runs the code as the Hook's tick, one fixed step for each of the steps.
    void tickWith(const std::string& code, int steps) {
        ASSERT_TRUE(run("n = 0 hooks = {tick = function(self) n = n + 1 " + code + " end}"));
        for (int i = 0; i < steps; ++i) ASSERT_TRUE(world->tick(10)) << lastError();
    }
    uint32_t placesRemembered() { return engine->getSceneServices()->readerReports->size(); }
    // The records of the module whose message holds the text.
    size_t reports(const char* module, const std::string& text) {
        size_t count = 0;
        for (const LogRecord& record : logs.records())
            if (record.module == module && record.message.find(text) != std::string::npos) ++count;
        return count;
    }
};

// One line, a new name every step: one report, and the places remembered grow by that one.
TEST_F(ScriptReportsOnceTest, ALineGivingANewNameEachStepIsReportedOnce) {
    struct Case {
        const char* code;
        const char* module;
        const char* first;  // in the one report
        const char* any;    // in every report of the kind
    };
    const Case cases[] = {
        {"self:sendEvent('unlisted' .. n)", "ScriptComponent", "lists the event 'unlisted1'", "sendEvent:"},
        {"world:isKeyDown('nokey' .. n)", "InputManager", "'nokey1' is no key name", "is no key name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        logs.clear();
        const uint32_t before = placesRemembered();
        const uint32_t messages = world->getMessageDispatcher()->messageCount();
        tickWith(c.code, 300);
        EXPECT_EQ(world->getMessageDispatcher()->messageCount(), messages) << "no name is kept to route";
        EXPECT_EQ(reports(c.module, c.any), 1u) << logText();
        EXPECT_EQ(reports(c.module, c.first), 1u) << logText();
        EXPECT_EQ(placesRemembered(), before + 1);
    }
}

// The entities a step made and constructed leave no mark: one left unconstructed after them is
// named at its line. Past the slots for unconstructed ones, the rest are counted and said.
TEST_F(ScriptReportsOnceTest, AnEntityLeftUnconstructedIsNamedWhateverTheStepMadeBefore) {
    struct Case {
        const char* code;
        const char* named;  // once in the log
        const char* more;   // once in the log, or null: nowhere
    };
    const Case cases[] = {
        {"for i = 1, 70 do self:getEntity():createChildEntity('crate', 'made' .. i):construct() end\n"
         "self:getEntity():createChildEntity('crate', 'left')",
         "the entity 'left' made here is not constructed by the end of the step", nullptr},
        {"for i = 1, 70 do self:getEntity():createChildEntity('crate', 'kept' .. i) end",
         "the entity 'kept1' made here is not constructed by the end of the step",
         "6 more entities made by scripts in this step are not checked for construction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        logs.clear();
        tickWith(std::string("if n == 1 then ") + c.code + " end", 2);
        EXPECT_EQ(reports("World", c.named), 1u) << logText();
        EXPECT_EQ(reports("World", "more entities made by scripts"), c.more != nullptr ? 1u : 0u) << logText();
        if (c.more != nullptr) {
            EXPECT_EQ(reports("World", c.more), 1u) << logText();
        }
        EXPECT_EQ(reports("World", "made here is not constructed"), 1u) << logText();
    }
}

}  // namespace
}  // namespace vell::test
