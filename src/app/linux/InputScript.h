#pragma once
// Scripted input for headless and test runs: one event a line, "<frame> <event> <args>", turned
// into SDL events that are pushed at the start of their frame and so take the windowed road.
//   <frame> keydown <SDL key name>      <frame> keyup <SDL key name>   (names may hold spaces)
//   <frame> mousedown left|right|middle <x> <y>    <frame> mouseup left|right|middle <x> <y>
//   <frame> mousemove <x> <y>           <frame> wheel <dx> <dy>
// Positions in window points, origin at the top left as the window reports them; frames never
// decrease. Blank lines and lines starting with "#" are skipped. Modifier keys pressed here are
// held in the events' modifier state, as a window would report them.

#include <SDL2/SDL_events.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vell {

struct ScriptedEvent {
    uint32_t frame;
    SDL_Event event;
};

struct InputScript {
    std::vector<ScriptedEvent> events;
    uint32_t errorLine = 0;  // 1-based line of the first bad line; 0 when all were read
    std::string error;

    // Reads the whole text; stops at the first bad line.
    static InputScript parse(const char* text, size_t length);
    bool ok() const { return errorLine == 0; }
};

}  // namespace vell
