#pragma once
// Scripted input for headless and test runs: one event a line, "<frame> <event> <args>", turned
// into SDL events that are pushed at the start of their frame and so take the windowed road.
//   <frame> keydown <SDL key name>      <frame> keyup <SDL key name>   (names may hold spaces)
//   <frame> mousedown left|right|middle <x> <y>    <frame> mouseup left|right|middle <x> <y>
//   <frame> mousemove <x> <y>           <frame> wheel <dx> <dy>
// Positions in window points, origin at the top left as the window reports them; frames never
// decrease. Blank lines and lines starting with "#" are skipped. Modifier keys pressed here are
// held in the events' modifier state, as a window would report them.
//
// One virtual game pad (an SDL virtual joystick) may play a stretch of the run:
//   0 joyattach <axes> <buttons> <hats>   plugs it in; the game enumerates its joysticks once, at
//                                         start-up, so the pad is there from the start (frame 0 only)
//   <frame> joyaxis <axis> <value>        raw axis value, -32768..32767 (0 centred)
//   <frame> joybutton <button> down|up
//   <frame> joyhat <hat> centred|up|up-right|right|down-right|down|down-left|left|up-left
//   <frame> joydetach                     unplugs it; no joystick line may follow
// Until its first line a pad's axes are centred and nothing is pressed.

#include <SDL2/SDL_events.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vell {

struct ScriptedEvent {
    uint32_t frame;
    SDL_Event event;
};

enum class JoystickActionKind : uint8_t { Axis, Button, Hat, Detach };

// A change of the virtual pad at the start of a frame: an axis value, a button (1 down, 0 up),
// a hat mask (SDL_HAT_*), or the pad's removal.
struct ScriptedJoystickAction {
    uint32_t frame;
    JoystickActionKind kind;
    uint32_t index;
    int32_t value;
};

// The virtual pad a script plugs in; none when attached is false.
struct ScriptedJoystick {
    bool attached = false;
    uint32_t axes = 0;
    uint32_t buttons = 0;
    uint32_t hats = 0;
};

struct InputScript {
    std::vector<ScriptedEvent> events;
    ScriptedJoystick joystick;
    std::vector<ScriptedJoystickAction> joystickActions;
    uint32_t errorLine = 0;  // 1-based line of the first bad line; 0 when all were read
    std::string error;

    // Reads the whole text; stops at the first bad line.
    static InputScript parse(const char* text, size_t length);
    bool ok() const { return errorLine == 0; }
};

}  // namespace vell
