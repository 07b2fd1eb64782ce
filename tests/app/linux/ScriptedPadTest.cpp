// The scripted game pad: joystick lines of an input script move an SDL virtual joystick that the
// shell's joystick slots read, frame by frame, until the pad is unplugged.

#include "app/DunmarkRecords.h"
#include "app/linux/DunmarkContextImpl.h"
#include "app/linux/DunmarkLinuxAppData.h"
#include "app/linux/InputScript.h"
#include "app/linux/Joysticks.h"
#include "app/linux/ScriptedPad.h"
#include "scene/JoystickState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vell::test {
namespace {

TEST(ScriptedPadTest, TheShellReadsThePadAsTheLinesMoveIt) {
    const std::string text =
        "0 joyattach 2 4 1\n10 joyaxis 0 32767\n10 joyaxis 1 32767\n12 joybutton 2 down\n12 joyhat 0 down\n"
        "20 joybutton 2 up\n20 joyhat 0 centred\n20 joyaxis 0 -32768\n30 joydetach\n";
    const InputScript script = InputScript::parse(text.data(), text.size());
    ASSERT_TRUE(script.ok()) << script.error;
    ScriptedPad pad(script);
    ASSERT_TRUE(pad.attach());

    // The pad is in before the shell enumerates its joysticks, as at the game's start.
    DunmarkLinuxAppData record;
    DunmarkContextImpl shell(&record);
    DunmarkAppConfig config;
    config.joystickEnabled = true;
    shell.configure(config);
    ASSERT_NE(shell.getJoysticks(), nullptr);
    const int32_t slot = shell.getJoysticks()->findSlot(ScriptedPad::name());
    ASSERT_GE(slot, 0);
    const auto index = static_cast<uint32_t>(slot);

    auto pressed = [](const JoystickState& state) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < state.buttonCount; ++i)
            if (state.buttons[i] != 0) out.push_back(i);
        return out;
    };
    struct Step {
        uint32_t frame;
        bool connected;
        float axis0, axis1;
        std::vector<uint32_t> pressed;
    };
    // Axes scale over -32768..32767 (the middle a hair above 0), odd axes negated; the hat's
    // four directions follow the buttons (up, right, down, left).
    const float centre = 1.0f / 65535.0f;
    const Step steps[] = {
        {0, true, centre, -centre, {}},
        {11, true, 1.0f, -1.0f, {}},
        {12, true, 1.0f, -1.0f, {2, 6}},
        {20, true, -1.0f, -1.0f, {}},
        {30, false, 0.0f, 0.0f, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.frame);
        pad.play(step.frame);
        JoystickState state{};
        shell.getJoystickState(index, &state);
        ASSERT_EQ(state.connected, step.connected);
        if (!step.connected) {
            EXPECT_FALSE(pad.isAttached());
            continue;
        }
        ASSERT_EQ(state.axisCount, 2u);
        ASSERT_EQ(state.buttonCount, 8u);
        EXPECT_NEAR(state.axes[0], step.axis0, 1e-6f);
        EXPECT_NEAR(state.axes[1], step.axis1, 1e-6f);
        EXPECT_EQ(pressed(state), step.pressed);
    }
}

TEST(ScriptedPadTest, AScriptWithoutAPadPlugsNothingIn) {
    const std::string text = "0 keydown A\n";
    const InputScript script = InputScript::parse(text.data(), text.size());
    ScriptedPad pad(script);
    EXPECT_TRUE(pad.attach());
    EXPECT_FALSE(pad.isAttached());
    pad.play(100);
}

}  // namespace
}  // namespace vell::test
