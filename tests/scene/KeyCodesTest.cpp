/*
 * Pins the key names to their codes in both directions and checks the lookup used for scripts,
 * which adds a warning for unknown names. The first test rebuilds the full name list in code
 * order, so a name's index in the list is the code it must have. The second calls the script
 * lookup over several frames with one shared ReportOnce, which is what holds back repeated
 * warnings.
 */
#include "TestSupport.h"

#include "core/Log.h"
#include "core/ReportOnce.h"
#include "scene/KeyCodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vell;

TEST(KeyCodesTest, EveryNameFindsItsCode) {
    std::vector<std::string> names = {"mouseleft", "mousemiddle", "mouseright", "wheelleft", "wheelright",
                                      "wheelup", "wheeldown", "arrowleft", "arrowright", "arrowup", "arrowdown",
                                      "lalt", "ralt", "lshift", "rshift", "lctrl", "rctrl", "lmeta", "rmeta",
                                      "lsuper", "rsuper", "enter", "space", "esc", "delete", "tab", "backspace",
                                      "pageup", "pagedown"};
    for (char c = 'a'; c <= 'z'; ++c) names.push_back(std::string(1, c));
    for (char c = '0'; c <= '9'; ++c) names.push_back(std::string(1, c));
    for (int i = 0; i <= 9; ++i) names.push_back(std::string("numpad").append(std::to_string(i)));
    for (int i = 1; i <= 12; ++i) names.push_back(std::string("f").append(std::to_string(i)));
    // 29 listed names, 26 letters, 10 digits, 10 numpad keys and 12 function keys make 87, so the
    // codes run from 0 to 86. A new key must be added at the matching place in this list.
    ASSERT_EQ(names.size(), kKeyCodeCount);
    for (uint32_t code = 0; code < names.size(); ++code) {
        EXPECT_EQ(findKeyCode(names[code].c_str()), code) << names[code];
        EXPECT_STREQ(keyName(code), names[code].c_str());
    }

    // Fixed numbers catch a shift that the list above would follow: numpad5 is 29 + 26 + 10 + 5 =
    // 70. The other rows show that the match is exact in case and length, and that null is
    // allowed.
    const struct {
        const char* name;
        uint32_t code;
    } cases[] = {{"numpad5", 70}, {"f1", 75}, {"f12", 86}, {"F1", kKeyNone}, {"f13", kKeyNone},
                 {"", kKeyNone},  {"Space", kKeyNone}, {"mouse", kKeyNone}, {nullptr, kKeyNone}};
    for (const auto& c : cases) EXPECT_EQ(findKeyCode(c.name), c.code) << (c.name ? c.name : "null");
    EXPECT_EQ(keyName(kKeyNone), nullptr);
}

// A script's name that is no key is told once for each line; a key is found silently.
TEST(KeyCodesTest, AScriptsNameThatIsNoKeyIsToldOncePerLine) {
    ReportOnce once;
    test::LogCapture capture;
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(findScriptKeyCode("esc", "scripts/Menu.lua:12", &once), static_cast<uint32_t>(KeyEscape));
        EXPECT_EQ(findScriptKeyCode("Escape", "scripts/Menu.lua:12", &once), kKeyNone);
        EXPECT_EQ(findScriptKeyCode("Escape", "scripts/Menu.lua:20", &once), kKeyNone);
        // Another name at a line already told: the line is the place.
        EXPECT_EQ(findScriptKeyCode(("Esc" + std::to_string(frame)).c_str(), "scripts/Menu.lua:12", &once), kKeyNone);
    }
    ASSERT_EQ(capture.size(), 2u);
    for (const char* line : {"12", "20"}) {
        const std::string message =
            std::string("scripts/Menu.lua:") + line +
            ": 'Escape' is no key name, so it is never down or pressed (the keys are named in lower case: \"esc\", "
            "\"space\", \"enter\", \"arrowleft\", \"a\", \"1\", \"f1\"...)";
        EXPECT_TRUE(capture.contains("InputManager", message)) << message;
    }
    for (const test::LogRecord& record : capture.records()) EXPECT_EQ(record.level, LogWarning);
}
