// The joystick layer: axis scaling and hat directions on a fake element source, then SDL2's
// virtual joysticks (no window, no display) through the shell's context and the input manager.
// Tests find their device's slot by name, so a controller plugged into the machine changes nothing.

#include "TestSupport.h"

#include "app/DunmarkRecords.h"
#include "app/linux/DunmarkContextImpl.h"
#include "app/linux/DunmarkLinuxAppData.h"
#include "app/linux/Joysticks.h"
#include "app/linux/SDLJoystickSource.h"
#include "core/CoreContext.h"
#include "scene/InputManager.h"
#include "scene/JoystickState.h"

#include <SDL.h>
#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

namespace vell::test {
namespace {

using testing::ElementsAre;

// Devices with fixed element counts whose values the test sets.
class FakeSource : public JoystickSource {
public:
    // The sizes of the three lists are the element counts reported by open(), and attached stands
    // last so that the tests can leave it out and get a plugged-in device.
    struct Device {
        std::string name;
        std::vector<int32_t> axes;
        std::vector<int32_t> buttons;
        std::vector<int32_t> hats;
        bool attached = true;
    };
    std::vector<Device> devices;
    std::map<uint32_t, uint32_t> opened;  // slot -> device

    uint32_t deviceCount() override { return static_cast<uint32_t>(devices.size()); }
    // The name handed out points into the device's own string, so it holds only while the devices
    // list is left unchanged. The slot is noted first because isAttached() and read() find their
    // device through it.
    bool open(uint32_t device, uint32_t slot, JoystickDeviceInfo& info) override {
        opened[slot] = device;
        const Device& d = devices[device];
        info.name = d.name.c_str();
        info.axisCount = static_cast<uint32_t>(d.axes.size());
        info.buttonCount = static_cast<uint32_t>(d.buttons.size());
        info.hatCount = static_cast<uint32_t>(d.hats.size());
        return true;
    }
    // After this the slot has no device, and at() in isAttached() or read() throws if the slot is
    // used again.
    void close(uint32_t slot) override { opened.erase(slot); }
    // Nothing to fetch: read() looks straight at the values set by the test.
    void update() override {}
    bool isAttached(uint32_t slot) override { return devices[opened.at(slot)].attached; }
    // A kind that is neither axis nor button is read as a hat. The index isn't checked here, so
    // callers have to stay below the counts given by open().
    bool read(uint32_t slot, uint32_t kind, uint32_t index, int32_t& value) override {
        const Device& d = devices[opened.at(slot)];
        value = kind == JoystickAxis ? d.axes[index] : kind == JoystickButton ? d.buttons[index] : d.hats[index];
        return true;
    }
};

// Both ends of the range map to -1 and +1. In the declared range 0 lies half a step above the
// middle: 2 * 32768 / 65535 - 1 = 1/65535.
TEST(JoysticksTest, AxesScaleOverTheObservedRange) {
    FakeSource source;
    source.devices.push_back({"pad", {0, 0, 0}, {}, {}});
    Joysticks joysticks(source);
    joysticks.init();
    float axes[3] = {};
    // The declared range -32768..32767 widens to what is read.
    struct Case {
        int32_t values[3];
        float expected[3];
    };
    // The rows run in order against one Joysticks object, and the widened range stays. The row
    // with 65535 has to come last, or the rows before it would be scaled over the wider range.
    const Case cases[] = {
        {{-32768, 32767, 0}, {-1.0f, -1.0f, 1.0f / 65535.0f}},  // odd axes negated
        {{32767, -32768, -32768}, {1.0f, 1.0f, -1.0f}},
        {{65535, 0, 0}, {1.0f, -1.0f / 65535.0f, 1.0f / 65535.0f}},  // axis 0 widens to -32768..65535
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) source.devices[0].axes[i] = c.values[i];
        joysticks.getAxes(0, axes, 3);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(axes[i], c.expected[i], 1e-4) << c.values[i];
    }
    // After 65535 was seen, 65535 reads +1 and -32768 reads -1.
    source.devices[0].axes[0] = -32768;
    // The lower end is still -32768 after the upper one moved, so it reads -1 as before. What
    // shifts is the middle: on a linear scale over -32768..65535, 0 now lies near -0.33.
    joysticks.getAxes(0, axes, 1);
    EXPECT_FLOAT_EQ(axes[0], -1.0f);
}

TEST(JoysticksTest, AnEmptyRangeReadsTheRawValue) {
    JoystickElement axis;
    axis.value = 7;
    // With both ends equal there is no span to divide by, so the value comes back unscaled.
    axis.observedMin = axis.observedMax = 7;
    EXPECT_FLOAT_EQ(scaleAxis(axis), 7.0f);
    axis.observedMin = 0;
    // The scale follows the range seen and is not tied to 16 bits: over 0..255, 0 gives -1 and 255
    // gives +1.
    axis.observedMax = 255;
    axis.value = 0;
    EXPECT_FLOAT_EQ(scaleAxis(axis), -1.0f);
    axis.value = 255;
    EXPECT_FLOAT_EQ(scaleAxis(axis), 1.0f);
}

// Directions count clockwise from up in eighths of a turn, and the four outputs stand for up,
// right, down and left. Even numbers press one button and odd ones the two beside them: 3 lies
// between right (2) and down (4), so it presses both. Numbers outside 0..7 press nothing.
TEST(JoysticksTest, HatsBecomeFourDirectionButtons) {
    const std::pair<int32_t, std::vector<uint8_t>> cases[] = {
        {0, {1, 0, 0, 0}}, {1, {1, 1, 0, 0}}, {2, {0, 1, 0, 0}}, {3, {0, 1, 1, 0}}, {4, {0, 0, 1, 0}},
        {5, {0, 0, 1, 1}}, {6, {0, 0, 0, 1}}, {7, {1, 0, 0, 1}}, {-1, {0, 0, 0, 0}}, {8, {0, 0, 0, 0}},
    };
    for (const auto& [direction, expected] : cases) {
        // Left unset on purpose of the check: hatDirections() has to write all four bytes, the
        // zeros too, for the comparison to hold.
        uint8_t out[4];
        hatDirections(direction, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), expected) << direction;
    }
    // SDL gives a hat as a mask of direction bits, which is first turned into the numbers used
    // above. Right and up together become 1, while opposite bits such as up with down name no
    // direction and read as centred.
    const std::pair<uint32_t, int32_t> masks[] = {
        {SDL_HAT_CENTERED, -1}, {SDL_HAT_UP, 0},       {SDL_HAT_RIGHTUP, 1}, {SDL_HAT_RIGHT, 2},
        {SDL_HAT_RIGHTDOWN, 3}, {SDL_HAT_DOWN, 4},     {SDL_HAT_LEFTDOWN, 5}, {SDL_HAT_LEFT, 6},
        {SDL_HAT_LEFTUP, 7},    {SDL_HAT_UP | SDL_HAT_DOWN, -1},
    };
    for (const auto& [mask, direction] : masks) EXPECT_EQ(hatDirectionOfMask(mask), direction) << mask;
}

// Slots are filled in device order and there are eight, so "pad7" takes slot 7 and "pad8" gets
// none. A slot number past the end may still be asked for and reads as not connected.
TEST(JoysticksTest, ANinthDeviceAndElementsPastTheStateAreIgnored) {
    FakeSource source;
    for (int i = 0; i < 9; ++i) source.devices.push_back({"pad" + std::to_string(i), {0}, {0}, {}});
    // Axes are cut to what the state can hold, 40 becoming 32. Hats are taken whole or not at all:
    // 62 buttons fit, but a hat would need four more, so both hats are dropped and the count stays
    // 62.
    source.devices[0].axes.assign(40, 0);
    source.devices[0].buttons.assign(62, 1);
    source.devices[0].hats.assign(2, 0);
    Joysticks joysticks(source);
    joysticks.init();
    EXPECT_EQ(joysticks.findSlot("pad7"), 7);
    EXPECT_EQ(joysticks.findSlot("pad8"), -1);
    EXPECT_FALSE(joysticks.isConnected(8));
    EXPECT_EQ(joysticks.getNumAxes(0), 32u);
    EXPECT_EQ(joysticks.getNumButtons(0), 62u);  // no room for a hat's four
    JoystickState state{};
    joysticks.getState(0, state);
    EXPECT_EQ(state.buttonCount, 62u);
    // Reading the state is the step that meets the unplugged device. It reports the pad as gone,
    // and the slot counts as disconnected afterwards.
    source.devices[1].attached = false;
    joysticks.getState(1, state);
    EXPECT_FALSE(state.connected);
    EXPECT_FALSE(joysticks.isConnected(1));
}

// A virtual SDL joystick with 2 axes, 12 buttons and one hat.
class VirtualJoystickTest : public ::testing::Test {
protected:
    // The pad is attached before the test body builds the shell, so that it is already there when
    // the shell looks for devices. The checks are EXPECT because a fatal ASSERT can't be used in a
    // constructor.
    VirtualJoystickTest() {
        // SDL counts the starts of a subsystem, so this one stands beside any made by the shell
        // and is paired with the quit in the destructor.
        EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 2;
        desc.nbuttons = 12;
        desc.nhats = 1;
        desc.name = kName;
        device = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(device, 0) << SDL_GetError();
        // The calls that set virtual values take an open joystick and not a device number, so the
        // test keeps a handle of its own beside the one used by the shell.
        handle = SDL_JoystickOpen(device);
        EXPECT_NE(handle, nullptr) << SDL_GetError();
    }
    // Undoes the setup in reverse: handle, device, subsystem. The first two steps are skipped when
    // the test has already done them.
    ~VirtualJoystickTest() override {
        if (handle != nullptr) SDL_JoystickClose(handle);
        if (attached) SDL_JoystickDetachVirtual(device);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    static constexpr const char* kName = "Vell Virtual Pad";
    int device = -1;
    // Cleared once the test has detached the pad itself, so the destructor doesn't detach it
    // again.
    bool attached = true;
    SDL_Joystick* handle = nullptr;
};

// Values travel the whole way here: set on the virtual pad, taken up by SDL, read by the shell's
// joystick layer, handed to the input manager by the callback and then read from its state.
TEST_F(VirtualJoystickTest, ButtonsHatAndAxesThroughTheShellAndTheInputManager) {
    DunmarkLinuxAppData record;
    DunmarkContextImpl shell(&record);
    DunmarkAppConfig config;
    config.joystickEnabled = true;
    shell.configure(config);
    ASSERT_NE(shell.getJoysticks(), nullptr);
    const int32_t slot = shell.getJoysticks()->findSlot(kName);
    // Has to come before the cast to unsigned below: a missing pad gives -1, which would turn into
    // a huge index.
    ASSERT_GE(slot, 0);
    ASSERT_LT(slot, 4) << "scripts reach the first four slots";

    CoreContext* core = CoreContext::create(CoreContextDesc{}, 0);
    InputManager* input = InputManager::create(core);
    // The lambda captures nothing and gets the shell through the user pointer, so the shell has to
    // stay alive as long as the input manager may call it.
    input->setJoystickCallback(&shell, [](void* user, uint32_t index, JoystickState* state) {
        static_cast<DunmarkContext*>(user)->getJoystickState(index, state);
    });
    const auto index = static_cast<uint32_t>(slot);

    SDL_JoystickSetVirtualButton(handle, 3, 1);
    SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualAxis(handle, 0, 32767);
    SDL_JoystickSetVirtualAxis(handle, 1, 32767);
    // SDL holds virtual values back until its next joystick update, so none of the four settings
    // above can show before this call.
    input->updateJoyState(index);
    // Fetched once and read again after later updates, so it relies on the manager refreshing the
    // same state in place.
    const JoystickState* state = input->getJoyState(index);
    ASSERT_TRUE(state->connected);
    // 12 real buttons and the hat's four make 16. The hat's directions follow the real buttons: up
    // is 12, right 13, down 14 and left 15.
    EXPECT_EQ(state->buttonCount, 16u);
    EXPECT_EQ(state->axisCount, 2u);
    std::vector<int> pressed;
    for (uint32_t i = 0; i < state->buttonCount; ++i)
        if (state->buttons[i] != 0) pressed.push_back(static_cast<int>(i));
    EXPECT_THAT(pressed, ElementsAre(3, 12, 13));  // north-east: up and right
    EXPECT_FLOAT_EQ(state->axes[0], 1.0f);
    EXPECT_FLOAT_EQ(state->axes[1], -1.0f);  // odd axes negated

    uint8_t buttons[16] = {};
    // A count of 14 ends in the middle of the hat's four, taking in up and right and stopping
    // before down.
    shell.getJoysticks()->getButtons(index, buttons, 14);
    EXPECT_EQ(buttons[12], 1);
    EXPECT_EQ(buttons[13], 1);
    EXPECT_EQ(buttons[14], 0);  // past the count: not written

    SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_CENTERED);
    SDL_JoystickSetVirtualButton(handle, 3, 0);
    input->updateJoyState(index);
    for (uint32_t i = 0; i < state->buttonCount; ++i) EXPECT_EQ(state->buttons[i], 0) << i;

    // The test's own handle is closed before the device goes, and set to null so that the
    // destructor leaves it alone.
    SDL_JoystickClose(handle);
    handle = nullptr;
    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0) << SDL_GetError();
    attached = false;
    // Unplugging shows at the next update, both in the manager's state and in the joystick layer's
    // slot.
    input->updateJoyState(index);
    EXPECT_FALSE(state->connected);
    EXPECT_FALSE(shell.getJoysticks()->isConnected(index));

    // The input manager was created from the core, so it goes first.
    InputManager::destroy(input);
    CoreContext::destroy(core);
}

}  // namespace
}  // namespace vell::test
