// Reading scripted input: each line becomes one SDL event; a bad line stops the read with its number.

#include "app/linux/InputScript.h"

#include "CommaLocale.h"

#include <SDL2/SDL_joystick.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace vell {
namespace {

// Passes the text with an explicit length, so the parser is bound by the size it is given and not
// by a terminating zero.
InputScript parse(const std::string& text) { return InputScript::parse(text.data(), text.size()); }

// Ten lines give eight events: the comment line and the blank line are skipped, and the carriage
// return after the first "A" is not taken as part of the key name. A key name runs to the end of
// its line, which is how "Left Shift" can hold a space.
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
    // The parser carries modifiers from line to line. Left Shift went down on the line before and
    // is still held, so the A event has to report it, as a real keyboard would.
    EXPECT_NE(a.key.keysym.mod & KMOD_LSHIFT, 0);
    EXPECT_EQ(script.events[2].frame, 2u);
    EXPECT_EQ(script.events[3].event.button.button, SDL_BUTTON_LEFT);
    EXPECT_EQ(script.events[3].event.button.y, 20);
    EXPECT_EQ(script.events[4].event.type, SDL_MOUSEMOTION);
    // A motion event names the buttons held while moving. The left button went down at frame 2 and
    // no line has released it, so its mask is set at frame 3.
    EXPECT_EQ(script.events[4].event.motion.state, SDL_BUTTON_LMASK);
    EXPECT_EQ(script.events[5].event.wheel.preciseY, -2.0f);
    EXPECT_EQ(script.events[6].event.type, SDL_MOUSEBUTTONUP);
    // Left Shift is dropped from the modifiers before its own release event is filled in, so the
    // keyup already reports none.
    EXPECT_EQ(script.events[7].event.key.keysym.mod, 0);
}

// With the process locale at de_DE, a coordinate still reads with its point and only so.
TEST(InputScriptTest, CoordinatesReadTheSameInACommaLocale) {
    test::CommaLocale comma;
    // Without a comma locale the checks below would pass without proving anything, so the test
    // fails here instead.
    ASSERT_TRUE(comma.available()) << test::CommaLocale::kMissing;
    const InputScript script = parse("3 mousemove 11.5 -0.25\n4 wheel 0.5 2\n");
    ASSERT_TRUE(script.ok()) << script.error;
    // SDL's motion position is a whole number and the fraction is cut off, not rounded: 11.5 gives
    // 11.
    EXPECT_EQ(script.events[0].event.motion.x, 11);
    EXPECT_EQ(script.events[1].event.wheel.preciseX, 0.5f);
    // The comma is refused even though the active locale would accept it, so a script means the
    // same on every machine.
    EXPECT_FALSE(parse("3 mousemove 11,5 2\n").ok());
}

// The ten lines split three ways: joyattach fills the pad's description, the two key lines become
// SDL events, and the other seven become joystick actions. The numbers after joyattach are axes,
// buttons and hats, in that order.
TEST(InputScriptTest, JoystickLinesPlayAStretchOnOnePad) {
    const InputScript script = parse(
        "0 joyattach 2 4 1\n0 keydown A\n10 joyaxis 0 32767\n10 joyaxis 1 -32768\n12 joybutton 3 down\n"
        "12 joyhat 0 up-left\n20 joybutton 3 up\n20 joyhat 0 centred\n30 joydetach\n31 keyup A\n");
    ASSERT_TRUE(script.ok()) << script.error;
    EXPECT_TRUE(script.joystick.attached);
    EXPECT_EQ(script.joystick.axes, 2u);
    EXPECT_EQ(script.joystick.buttons, 4u);
    EXPECT_EQ(script.joystick.hats, 1u);
    EXPECT_EQ(script.events.size(), 2u);  // the keys stay SDL events
    struct Expected {
        uint32_t frame;
        JoystickActionKind kind;
        uint32_t index;
        int32_t value;
    };
    // Actions keep the order of their lines, also within one frame. "down" is stored as 1 and "up"
    // as 0, a hat holds SDL's own mask, and a detach leaves index and value at 0.
    const Expected expected[] = {
        {10, JoystickActionKind::Axis, 0, 32767},   {10, JoystickActionKind::Axis, 1, -32768},
        {12, JoystickActionKind::Button, 3, 1},     {12, JoystickActionKind::Hat, 0, SDL_HAT_LEFTUP},
        {20, JoystickActionKind::Button, 3, 0},     {20, JoystickActionKind::Hat, 0, SDL_HAT_CENTERED},
        {30, JoystickActionKind::Detach, 0, 0},
    };
    // Stops the test on a wrong count, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(script.joystickActions.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const ScriptedJoystickAction& action = script.joystickActions[i];
        EXPECT_EQ(action.frame, expected[i].frame);
        EXPECT_EQ(action.kind, expected[i].kind);
        EXPECT_EQ(action.index, expected[i].index);
        EXPECT_EQ(action.value, expected[i].value);
    }
    // A script without joystick lines has no pad.
    EXPECT_FALSE(parse("0 keydown A\n").joystick.attached);
}

TEST(InputScriptTest, ABadLineIsReportedWithItsNumber) {
    struct Case {
        const char* text;
        uint32_t line;
    };
    // Blank lines count towards the number, so the second case reports 3. Frames may repeat but
    // not go back, as with 3 followed by 2. Element indices start at 0, so a pad with 2 axes has
    // no axis 2 and one with 4 buttons has no button 4. 62 buttons and a hat are refused together
    // because a hat needs room for four more buttons.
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
        // Joystick lines: the pad is plugged in once, at frame 0, and its elements are its own.
        {"0 joyaxis 0 0\n", 1},
        {"5 joyattach 2 4 1\n", 1},
        {"0 joyattach 2 4 1\n0 joyattach 2 4 1\n", 2},
        {"0 joyattach 2 4\n", 1},
        {"0 joyattach 33 0 0\n", 1},
        {"0 joyattach 0 62 1\n", 1},
        {"0 joyattach 2 4 1\n1 joyaxis 2 0\n", 2},
        {"0 joyattach 2 4 1\n1 joyaxis 0 32768\n", 2},
        {"0 joyattach 2 4 1\n1 joyaxis 0 -32769\n", 2},
        {"0 joyattach 2 4 1\n1 joyaxis 0 0.5\n", 2},
        {"0 joyattach 2 4 1\n1 joybutton 4 down\n", 2},
        {"0 joyattach 2 4 1\n1 joybutton 0 pressed\n", 2},
        {"0 joyattach 2 4 1\n1 joyhat 0 north\n", 2},
        {"0 joyattach 2 4 0\n1 joyhat 0 up\n", 2},
        {"0 joyattach 2 4 1\n1 joydetach\n2 joybutton 0 down\n", 3},
        {"0 joyattach 2 4 1\n1 joydetach now\n", 2},
        {"0 joyattach 2 4 1\n1 joywiggle\n", 2},
    };
    // The refusal repeats what it refuses.
    EXPECT_EQ(parse("0 keydown A\n1 keydown Spacebar\n").error, "unknown key name \"Spacebar\"");
    for (const Case& c : cases) {
        const InputScript script = parse(c.text);
        EXPECT_EQ(script.errorLine, c.line) << c.text;
        EXPECT_FALSE(script.error.empty()) << c.text;
        EXPECT_TRUE(script.events.empty()) << c.text;
        EXPECT_TRUE(script.joystickActions.empty()) << c.text;
        EXPECT_FALSE(script.joystick.attached) << c.text;
    }
}

}  // namespace
}  // namespace vell
