// Keyboard, mouse and touch emulation on SDL events pushed through SDL's queue: what the
// controller hands the shell's listeners.

#include "TestSupport.h"

#include "app/DunmarkKeyboardInterface.h"
#include "app/DunmarkMouseInterface.h"
#include "app/DunmarkRecords.h"
#include "app/DunmarkTouchInterface.h"
#include "app/linux/DunmarkControllerLinux.h"
#include "app/linux/DunmarkLinuxAppData.h"
#include "app/linux/InputScript.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vell::test {
namespace {

// Scripted SDL input goes through the controller, and each test compares the listener calls that
// come out, written as text lines, with an expected list. One recorder takes the key, mouse and
// touch callbacks, so a single list also fixes the order between the three kinds. The fixture
// registers it in the app data record, and the script runner parses, queues, polls and hands over
// the events. The view size and the clock are fixed there, which makes coordinates and times
// exact. Keys and touches still held stay with the controller from one script to the next within a
// test.
class Recorder : public DunmarkKeyboardInterface, public DunmarkMouseInterface, public DunmarkTouchInterface {
public:
    // Mouse buttons arrive here too, left as 0 and right as 2, so a click also leaves "down 0" and
    // "up 0".
    void onKeyDown(uint32_t key) override { add("down %u", key); }
    void onKeyUp(uint32_t key) override { add("up %u", key); }
    void onMouseMoved(const float* p) override { add("mouse %g %g", double(p[0]), double(p[1])); }
    void onMouseWheel(const float* d) override { add("wheel %g %g %g", double(d[0]), double(d[1]), double(d[2])); }
    void onTouchBegan(const DunmarkTouchEvent* t) override { touch("began", t); }
    void onTouchMoved(const DunmarkTouchEvent* t) override { touch("moved", t); }
    void onTouchEnded(const DunmarkTouchEvent* t) override { touch("ended", t); }
    void onTouchCancelled(const DunmarkTouchEvent* t) override { touch("cancelled", t); }

    std::vector<std::string> lines;

private:
    // The format reaches snprintf as a variable, so callers must match its specifiers to the
    // argument types themselves. A line over 95 characters is cut off.
    template <typename... Args>
    void add(const char* format, Args... args) {
        char line[96];
        std::snprintf(line, sizeof(line), format, args...);
        lines.push_back(line);
    }
    void touch(const char* kind, const DunmarkTouchEvent* t) {
        // %g prints whole floats without decimals, which is why the expected lines can say "100
        // 590".
        add("%s %u %g %g t%llu", kind, t->id, double(t->x), double(t->y), static_cast<unsigned long long>(t->time));
    }
};

// A constant clock makes every touch line end in "t7".
uint64_t fixedTime(void*) { return 7; }

class DunmarkControllerLinuxTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the controller exists before SDL is started
    // and before the record is created. The listeners are set on the record, not passed to the
    // controller.
    DunmarkControllerLinuxTest() {
        EXPECT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        record = DunmarkLinuxAppData::create();
        record->keyboardListener = &recorder;
        record->mouseListener = &recorder;
        record->touchListener = &recorder;
        controller.setViewSize(860, 640);
        controller.setTimeSource(&fixedTime, nullptr);
    }
    // This body runs before the members are destroyed, so the recorder outlives the record that
    // points to it.
    ~DunmarkControllerLinuxTest() override {
        DunmarkLinuxAppData::destroy();
        SDL_Quit();
    }

    // Pushes the scripted events through SDL's queue and hands what comes out to the controller.
    std::vector<std::string> run(const std::string& script) {
        // Only the lines are reset, so the result covers this script alone while held keys carry
        // over.
        recorder.lines.clear();
        InputScript parsed = InputScript::parse(script.data(), script.size());
        EXPECT_TRUE(parsed.ok()) << parsed.errorLine << ": " << parsed.error;
        // The whole script is queued before the first poll. SDL_PushEvent answers 1 for a queued
        // event, 0 for a filtered one and a negative number on failure.
        for (ScriptedEvent& scripted : parsed.events) EXPECT_EQ(SDL_PushEvent(&scripted.event), 1) << SDL_GetError();
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) controller.handleEvent(event);
        return recorder.lines;
    }

    Recorder recorder;
    DunmarkLinuxAppData* record = nullptr;
    DunmarkControllerLinux controller;
};

using Lines = std::vector<std::string>;

TEST_F(DunmarkControllerLinuxTest, KeysBecomeEngineCodes) {
    struct Case {
        const char* name;
        const char* script;
        Lines expected;
    };
    // A digit pressed under shift sends neither its press nor its release. If the digit went down
    // first, its release is still sent after shift goes down, so "down 56" gets its "up 56".
    const Case cases[] = {
        {"a letter", "0 keydown A\n0 keyup A", {"down 29", "up 29"}},
        {"shift and a letter", "0 keydown Left Shift\n0 keydown A\n0 keyup A\n0 keyup Left Shift",
         {"down 13", "down 29", "up 29", "up 13"}},
        {"shift and a digit", "0 keydown Right Shift\n0 keydown 1\n0 keyup 1\n0 keyup Right Shift", {"down 14", "up 14"}},
        {"shift pressed while a digit is held",
         "0 keydown 1\n0 keydown Left Shift\n0 keyup 1\n0 keyup Left Shift", {"down 56", "down 13", "up 56", "up 13"}},
        {"named keys", "0 keydown Tab\n0 keydown Return\n0 keydown Escape\n0 keydown Space\n0 keydown Backspace",
         {"down 25", "down 21", "down 23", "down 22", "down 26"}},
        {"arrows and function keys", "0 keydown Left\n0 keydown Right\n0 keydown Up\n0 keydown Down\n0 keydown F1\n0 keydown F12",
         {"down 7", "down 8", "down 9", "down 10", "down 75", "down 86"}},
        {"alt and gui", "0 keydown Left Alt\n0 keydown Right Alt\n0 keydown Left GUI\n0 keydown Right GUI",
         {"down 11", "down 12", "down 17", "down 18"}},
        {"keys the game does not read",
         "0 keydown Delete\n0 keydown Keypad 1\n0 keydown Left Ctrl\n0 keydown CapsLock\n0 keydown PageUp\n"
         "0 keydown PageDown\n0 mousedown middle 5 5\n0 mouseup middle 5 5",
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.script), c.expected) << c.name;
        // Several cases leave keys down, and the controller is shared, so they are released here
        // to keep a held modifier out of the next case. The returned lines are dropped.
        run("0 keyup Left Shift\n0 keyup Right Shift\n0 keyup Left Alt\n0 keyup Right Alt\n0 keyup Left GUI\n"
            "0 keyup Right GUI\n0 keyup Left\n0 keyup Right\n0 keyup Up\n0 keyup Down\n0 keyup F1\n0 keyup F12\n"
            "0 keyup Tab\n0 keyup Return\n0 keyup Escape\n0 keyup Space\n0 keyup Backspace");
    }
}

TEST_F(DunmarkControllerLinuxTest, RepeatsAndReleasesOfUnpressedKeysSendNothing) {
    EXPECT_EQ(run("0 keydown A"), Lines{"down 29"});
    // A is still held from the run above. The repeat is built by hand and given straight to the
    // controller, so the recorder has to be cleared here as well.
    SDL_Event repeat{};
    repeat.type = SDL_KEYDOWN;
    repeat.key.repeat = 1;
    repeat.key.keysym.sym = SDLK_a;
    repeat.key.keysym.scancode = SDL_SCANCODE_A;
    recorder.lines.clear();
    controller.handleEvent(repeat);
    EXPECT_EQ(recorder.lines, Lines{});
    // The window's key-ups on focus loss take the same road: one release per press.
    EXPECT_EQ(run("0 keyup A\n0 keyup A\n0 keyup B"), Lines{"up 29"});
}

TEST_F(DunmarkControllerLinuxTest, TheMouseEmulatesTouches) {
    struct Case {
        const char* name;
        bool emulation;
        const char* script;
        Lines expected;
    };
    // Touch y counts from the bottom: 640 - 50 = 590. With alt, touch 1 starts mirrored through
    // the view's centre, so (100, 540) gives (860 - 100, 640 - 540) = (760, 100). Under shift it
    // takes the same step as touch 0, +10 and +10 to (770, 110). After shift it steps the opposite
    // way from there, to (760, 110). Releasing alt ends touch 1 only at the next mouse move, at
    // (750, 110).
    const Case cases[] = {
        {"a click", true, "0 mousedown left 100 50\n0 mouseup left 100 50",
         {"down 0", "began 0 100 590 t7", "up 0", "ended 0 100 590 t7"}},
        {"a click without emulation", false, "0 mousedown left 100 50\n0 mouseup left 100 50", {"down 0", "up 0"}},
        {"the right button", true, "0 mousedown right 100 50\n0 mouseup right 100 50", {"down 2", "up 2"}},
        {"an alt-drag", true, "0 keydown Left Alt\n0 mousedown left 100 100\n0 mousemove 120 100\n0 mouseup left 120 100\n0 keyup Left Alt",
         {"down 11", "down 0", "began 0 100 540 t7", "began 1 760 100 t7", "mouse 120 540", "moved 0 120 540 t7",
          "moved 1 740 100 t7", "up 0", "ended 0 120 540 t7", "ended 1 740 100 t7", "up 11"}},
        {"a two-finger pan with shift", true,
         "0 keydown Left Alt\n0 mousedown left 100 100\n0 keydown Left Shift\n0 mousemove 110 90\n0 keyup Left Shift\n"
         "0 mousemove 120 90\n0 keyup Left Alt\n0 mousemove 130 90\n0 mouseup left 130 90",
         {"down 11", "down 0", "began 0 100 540 t7", "began 1 760 100 t7", "down 13", "mouse 110 550",
          "moved 0 110 550 t7", "moved 1 770 110 t7", "up 13", "mouse 120 550", "moved 0 120 550 t7",
          "moved 1 760 110 t7", "up 11", "mouse 130 550", "moved 0 130 550 t7", "ended 1 750 110 t7", "up 0",
          "ended 0 130 550 t7"}},
    };
    for (const Case& c : cases) {
        // Set through the record between scripts, with the same controller. Each case releases its
        // own buttons and modifiers, so no cleanup run is needed.
        record->touchEmulation = c.emulation;
        EXPECT_EQ(run(c.script), c.expected) << c.name;
    }
}

TEST_F(DunmarkControllerLinuxTest, WheelDeltasPassAsFloats) {
    // The outer parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(run("0 wheel 0 2\n0 wheel -1 0"), (Lines{"wheel 0 2 0", "wheel -1 0 0"}));
}

}  // namespace
}  // namespace vell::test
