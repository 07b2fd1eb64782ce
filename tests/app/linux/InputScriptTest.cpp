// Reading scripted input: each line becomes one SDL event; a bad line stops the read with its number.

#include "app/linux/InputScript.h"

#include <gtest/gtest.h>

#include <string>

namespace vell {
namespace {

InputScript parse(const std::string& text) { return InputScript::parse(text.data(), text.size()); }

TEST(InputScriptTest, ReadsEveryKindOfEvent) {
    const InputScript script = parse(
        "# a comment\n\n0 keydown Left Shift\n0 keydown A\r\n2 keyup A\n2 mousedown left 10 20\n3 mousemove 11.5 21\n"
        "3 wheel 0 -2\n4 mouseup right 1 2\n5 keyup Left Shift\n");
    ASSERT_TRUE(script.ok()) << script.error;
    ASSERT_EQ(script.events.size(), 8u);
    const SDL_Event& shift = script.events[0].event;
    EXPECT_EQ(shift.type, SDL_KEYDOWN);
    EXPECT_EQ(shift.key.keysym.sym, SDLK_LSHIFT);
    const SDL_Event& a = script.events[1].event;
    EXPECT_EQ(a.key.keysym.sym, SDLK_a);
    EXPECT_EQ(a.key.keysym.scancode, SDL_SCANCODE_A);
    EXPECT_NE(a.key.keysym.mod & KMOD_LSHIFT, 0);
    EXPECT_EQ(script.events[2].frame, 2u);
    EXPECT_EQ(script.events[3].event.button.button, SDL_BUTTON_LEFT);
    EXPECT_EQ(script.events[3].event.button.y, 20);
    EXPECT_EQ(script.events[4].event.type, SDL_MOUSEMOTION);
    EXPECT_EQ(script.events[4].event.motion.state, SDL_BUTTON_LMASK);
    EXPECT_EQ(script.events[5].event.wheel.preciseY, -2.0f);
    EXPECT_EQ(script.events[6].event.type, SDL_MOUSEBUTTONUP);
    EXPECT_EQ(script.events[7].event.key.keysym.mod, 0);
}

TEST(InputScriptTest, ABadLineIsReportedWithItsNumber) {
    struct Case {
        const char* text;
        uint32_t line;
    };
    const Case cases[] = {
        {"0 keydown A\nx keydown A\n", 2},
        {"0 keydown A\n\n0 keydown NoSuchKey\n", 3},
        {"3 keydown A\n2 keyup A\n", 2},
        {"0 jump\n", 1},
        {"0\n", 1},
        {"0 mousedown left 10\n", 1},
        {"0 mousedown thumb 1 2\n", 1},
        {"0 mousemove 1e9 2\n", 1},
        {"0 mousemove nan 2\n", 1},
        {"0 wheel 1\n", 1},
        {"99999999999 keydown A\n", 1},
        {"0 keydown\n", 1},
    };
    for (const Case& c : cases) {
        const InputScript script = parse(c.text);
        EXPECT_EQ(script.errorLine, c.line) << c.text;
        EXPECT_FALSE(script.error.empty()) << c.text;
        EXPECT_TRUE(script.events.empty()) << c.text;
    }
}

}  // namespace
}  // namespace vell
