/*
 * Turns the text of an input script into SDL events and virtual pad actions, in one pass over its
 * lines. A line is split into words, its frame number is checked against the one before, and the
 * event word picks the branch that checks the arguments. Held modifier keys and mouse buttons are
 * carried from line to line, so later events report them as a real window would. Pad lines go to a
 * list of their own and depend on an earlier joyattach. The first bad line empties the result and
 * leaves only its number and a message.
 */
#include "app/linux/InputScript.h"

#include "app/linux/ShellLimits.h"
#include "core/TextForms.h"
#include "scene/SceneLimits.h"

#include <SDL2/SDL_joystick.h>
#include <SDL2/SDL_keyboard.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vell {

namespace {

// Reads a whole decimal number; false for anything else.
bool readUInt(const std::string& text, uint32_t& out) {
    // Nine digits at most: 999999999 still fits 32 bits, so the loop below cannot overflow. A
    // sign, a blank or a decimal point is refused, and out is left alone on failure.
    if (text.empty() || text.size() > 9) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        // "120" builds up as 1, 12, 120.
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    out = value;
    return true;
}

// Reads a mouse position or a wheel delta, which may have a fraction or be negative. The number
// has to take up the whole word, and out is written only on success.
bool readCoordinate(const std::string& text, float& out) {
    if (text.empty()) return false;
    float value = 0.0f;
    // Infinities and NaN must stop here, because the callers cast the result to int32_t, which is
    // undefined for them.
    if (readNumber(text.c_str(), value) != text.size() || !std::isfinite(value)) return false;
    if (std::fabs(value) > kMaxScriptedCoordinate) return false;
    out = value;
    return true;
}

// Splits at runs of spaces and tabs. Leading and trailing blanks give no empty words, so a blank
// line gives an empty list.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// The modifier bit a key holds down, or 0 for an ordinary key. Left and right have separate bits,
// so letting go of one Shift keeps the other held.
uint16_t modifierOf(SDL_Keycode key) {
    switch (key) {
        case SDLK_LSHIFT: return KMOD_LSHIFT;
        case SDLK_RSHIFT: return KMOD_RSHIFT;
        case SDLK_LCTRL: return KMOD_LCTRL;
        case SDLK_RCTRL: return KMOD_RCTRL;
        case SDLK_LALT: return KMOD_LALT;
        case SDLK_RALT: return KMOD_RALT;
        case SDLK_LGUI: return KMOD_LGUI;
        case SDLK_RGUI: return KMOD_RGUI;
        default: return 0;
    }
}

// A whole decimal number, optionally negative, within [lo, hi].
bool readInt(const std::string& text, int32_t lo, int32_t hi, int32_t& out) {
    const bool negative = !text.empty() && text[0] == '-';
    uint32_t magnitude = 0;
    // A lone "-" leaves an empty text and "--5" leaves "-5"; readUInt refuses both.
    if (!readUInt(negative ? text.substr(1) : text, magnitude)) return false;
    // The sign is applied in 64 bits and the range is checked before narrowing: "-32768" gives
    // magnitude 32768, then -32768, which passes the limits of an axis.
    const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (value < lo || value > hi) return false;
    out = static_cast<int32_t>(value);
    return true;
}

// An SDL hat mask by its direction name; -1 for an unknown name.
int32_t hatMaskOf(const std::string& name) {
    struct Direction {
        const char* name;
        int32_t mask;
    };
    static const Direction kDirections[] = {
        {"centred", SDL_HAT_CENTERED},  {"up", SDL_HAT_UP},     {"up-right", SDL_HAT_RIGHTUP},
        {"right", SDL_HAT_RIGHT},       {"down-right", SDL_HAT_RIGHTDOWN}, {"down", SDL_HAT_DOWN},
        {"down-left", SDL_HAT_LEFTDOWN}, {"left", SDL_HAT_LEFT}, {"up-left", SDL_HAT_LEFTUP},
    };
    for (const Direction& d : kDirections)
        if (name == d.name) return d.mask;
    // Not 0, because SDL_HAT_CENTERED is itself 0 and a valid answer; callers test for a negative
    // result.
    return -1;
}

// The SDL number of a mouse button, or 0 for an unknown name; SDL counts its buttons from 1, so 0
// is free to mean none.
uint8_t buttonOf(const std::string& name) {
    if (name == "left") return SDL_BUTTON_LEFT;
    if (name == "right") return SDL_BUTTON_RIGHT;
    if (name == "middle") return SDL_BUTTON_MIDDLE;
    return 0;
}

}  // namespace

// Works line by line and returns at the first failure. The locals below are the state that
// outlives a line: keys and buttons held so far, the last frame seen, and whether the pad has been
// unplugged.
InputScript InputScript::parse(const char* text, size_t length) {
    InputScript script;
    uint16_t modifiers = 0;
    uint32_t buttons = 0;
    uint32_t lastFrame = 0;
    uint32_t lineNumber = 0;
    size_t position = 0;
    // Set by joydetach. script.joystick.attached stays true after it, since that field tells the
    // caller that the script has a pad at all.
    bool detached = false;
    // Drops what was read so far, so that a caller never plays half a script. lineNumber is at
    // least 1 here, which is what makes ok() false.
    auto fail = [&](const std::string& message) {
        script.errorLine = lineNumber;
        script.error = message;
        script.events.clear();
        script.joystick = ScriptedJoystick{};
        script.joystickActions.clear();
    };
    while (position < length) {
        ++lineNumber;
        size_t end = position;
        while (end < length && text[end] != '\n') ++end;
        std::string line(text + position, end - position);
        // Steps over the newline. For a last line without one this lands past length, which ends
        // the loop just the same.
        position = end + 1;
        // Accepts files with CRLF line ends; otherwise the last word would keep the carriage
        // return and match nothing.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> parts = words(line);
        if (parts.empty() || parts[0][0] == '#') continue;
        // Tested after the skip above, so a long comment line is no error.
        if (line.size() > kMaxInputScriptLine) {
            fail("line too long");
            return script;
        }
        // Both lists share one limit. joyattach adds to neither and so does not count.
        if (script.events.size() + script.joystickActions.size() >= kMaxScriptedEvents) {
            fail("too many events");
            return script;
        }
        uint32_t frame = 0;
        if (!readUInt(parts[0], frame)) {
            fail("the frame is not a number");
            return script;
        }
        // Equal frames are allowed: several events may share a frame and keep the order of their
        // lines.
        if (frame < lastFrame) {
            fail("frames go backwards");
            return script;
        }
        lastFrame = frame;
        if (parts.size() < 2) {
            fail("no event");
            return script;
        }
        const std::string& kind = parts[1];
        // Lines whose event word starts with "joy" are settled inside this block, which ends in
        // continue or return; they make no SDL_Event here.
        if (kind.rfind("joy", 0) == 0) {
            if (kind == "joyattach") {
                uint32_t axes = 0;
                uint32_t buttons = 0;
                uint32_t hats = 0;
                if (frame != 0 || script.joystick.attached || detached) {
                    fail("joyattach plugs the one pad in at frame 0, before the game enumerates its joysticks");
                    return script;
                }
                // The order of the tests matters: buttons is held to its maximum before it is
                // subtracted, or the unsigned difference would wrap. A hat takes four of the 64
                // button places, so 58 buttons leave room for (64 - 58) / 4 = 1 hat and 62 for
                // none.
                if (parts.size() != 5 || !readUInt(parts[2], axes) || !readUInt(parts[3], buttons) ||
                    !readUInt(parts[4], hats) || axes > kJoystickMaxAxes || buttons > kJoystickMaxButtons ||
                    hats > (kJoystickMaxButtons - buttons) / 4) {
                    fail("expected axes, buttons and hats (at most 32 axes and 64 buttons, hats counting four)");
                    return script;
                }
                script.joystick = ScriptedJoystick{true, axes, buttons, hats};
                continue;
            }
            if (!script.joystick.attached || detached) {
                fail("no pad attached");
                return script;
            }
            // Starts as a complete Detach action, so the joydetach branch only has to check its
            // line; the others overwrite the kind and fill in index and value.
            ScriptedJoystickAction action{frame, JoystickActionKind::Detach, 0, 0};
            uint32_t index = 0;
            if (kind == "joydetach") {
                if (parts.size() != 2) {
                    fail("joydetach takes nothing more");
                    return script;
                }
                detached = true;
            } else if (kind == "joyaxis") {
                action.kind = JoystickActionKind::Axis;
                // The index is checked against the pad this script declared: after "0 joyattach 2
                // 10 1" the axes are 0 and 1, and 2 is an error.
                if (parts.size() != 4 || !readUInt(parts[2], index) || index >= script.joystick.axes ||
                    !readInt(parts[3], -32768, 32767, action.value)) {
                    fail("expected an axis of the pad and a value from -32768 to 32767");
                    return script;
                }
            } else if (kind == "joybutton") {
                action.kind = JoystickActionKind::Button;
                if (parts.size() != 4 || !readUInt(parts[2], index) || index >= script.joystick.buttons ||
                    (parts[3] != "down" && parts[3] != "up")) {
                    fail("expected a button of the pad and down or up");
                    return script;
                }
                action.value = parts[3] == "down" ? 1 : 0;
            } else if (kind == "joyhat") {
                action.kind = JoystickActionKind::Hat;
                if (parts.size() != 4 || !readUInt(parts[2], index) || index >= script.joystick.hats ||
                    hatMaskOf(parts[3]) < 0) {
                    fail("expected a hat of the pad and a direction");
                    return script;
                }
                action.value = hatMaskOf(parts[3]);
            } else {
                fail("unknown event");
                return script;
            }
            action.index = index;
            script.joystickActions.push_back(action);
            continue;
        }
        SDL_Event event;
        // SDL_Event is a union; zeroing it gives the fields not set below, such as the timestamp
        // and window id, a defined value.
        std::memset(&event, 0, sizeof(event));
        if (kind == "keydown" || kind == "keyup") {
            // The key name is the rest of the line after the event word.
            const size_t at = line.find(kind) + kind.size();
            const std::vector<std::string> nameWords = words(line.substr(at));
            std::string name;
            // Rejoins the name with single spaces, so "Left   Shift" is still found as "Left
            // Shift".
            for (const std::string& word : nameWords) name += (name.empty() ? "" : " ") + word;
            const SDL_Keycode key = name.empty() ? SDLK_UNKNOWN : SDL_GetKeyFromName(name.c_str());
            const SDL_Scancode scancode = name.empty() ? SDL_SCANCODE_UNKNOWN : SDL_GetScancodeFromName(name.c_str());
            // The event carries both codes, so a name that SDL knows as only one of the two is
            // refused.
            if (key == SDLK_UNKNOWN || scancode == SDL_SCANCODE_UNKNOWN) {
                fail("unknown key name \"" + name + "\"");
                return script;
            }
            const bool down = kind == "keydown";
            // The state changes before it is stored: the keydown of Left Shift already carries
            // KMOD_LSHIFT and its keyup no longer does. An A pressed between them carries it too.
            if (down) modifiers = static_cast<uint16_t>(modifiers | modifierOf(key));
            else modifiers = static_cast<uint16_t>(modifiers & ~modifierOf(key));
            event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.sym = key;
            event.key.keysym.scancode = scancode;
            event.key.keysym.mod = modifiers;
        } else if (kind == "mousedown" || kind == "mouseup") {
            float x = 0.0f;
            float y = 0.0f;
            // A wrong word count gives button 0, and the test below then stops before it reaches
            // parts[3] or parts[4].
            const uint8_t button = parts.size() == 5 ? buttonOf(parts[2]) : 0;
            if (button == 0 || !readCoordinate(parts[3], x) || !readCoordinate(parts[4], y)) {
                fail("expected a button (left, right, middle) and a position");
                return script;
            }
            const bool down = kind == "mousedown";
            // SDL_BUTTON turns the number into a mask bit: left is 1, middle 2, right 4. Left and
            // right held together make 5, which later motion events report as their state.
            if (down) buttons |= SDL_BUTTON(button);
            else buttons &= ~SDL_BUTTON(button);
            event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            event.button.button = button;
            event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            event.button.clicks = 1;
            // The event holds whole points, so the fraction is cut off: 10.7 becomes 10.
            event.button.x = static_cast<int32_t>(x);
            event.button.y = static_cast<int32_t>(y);
        } else if (kind == "mousemove") {
            float x = 0.0f;
            float y = 0.0f;
            if (parts.size() != 4 || !readCoordinate(parts[2], x) || !readCoordinate(parts[3], y)) {
                fail("expected a position");
                return script;
            }
            event.type = SDL_MOUSEMOTION;
            event.motion.state = buttons;
            event.motion.x = static_cast<int32_t>(x);
            event.motion.y = static_cast<int32_t>(y);
        } else if (kind == "wheel") {
            float dx = 0.0f;
            float dy = 0.0f;
            if (parts.size() != 4 || !readCoordinate(parts[2], dx) || !readCoordinate(parts[3], dy)) {
                fail("expected two wheel deltas");
                return script;
            }
            event.type = SDL_MOUSEWHEEL;
            // The whole-number fields lose small steps: a delta of 0.5 gives 0 here and survives
            // only in preciseX or preciseY.
            event.wheel.x = static_cast<int32_t>(dx);
            event.wheel.y = static_cast<int32_t>(dy);
            event.wheel.preciseX = dx;
            event.wheel.preciseY = dy;
            event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        } else {
            fail("unknown event");
            return script;
        }
        // The frame is kept beside the event, since the SDL event itself has no place for it.
        script.events.push_back(ScriptedEvent{frame, event});
    }
    return script;
}

}  // namespace vell
