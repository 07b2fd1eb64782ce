/*
 * Translates between key names and key codes through one table searched from the front, and warns
 * about script names that match no entry.
 */
#include "scene/KeyCodes.h"

#include "core/Log.h"
#include "core/ReportOnce.h"

#include <cstring>
#include <string>

namespace vell {

namespace {

// An entry's position is its code, so the order has to follow KeyCode: "a" stands at 29 and "f12"
// at 86. A name left out would shift the later codes and leave a null at the end, which strcmp
// would then read.
const char* const kKeyNames[kKeyCodeCount] = {
    "mouseleft", "mousemiddle", "mouseright", "wheelleft", "wheelright", "wheelup", "wheeldown",
    "arrowleft", "arrowright", "arrowup", "arrowdown",
    "lalt", "ralt", "lshift", "rshift", "lctrl", "rctrl", "lmeta", "rmeta", "lsuper", "rsuper",
    "enter", "space", "esc", "delete", "tab", "backspace", "pageup", "pagedown",
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
    "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "numpad0", "numpad1", "numpad2", "numpad3", "numpad4", "numpad5", "numpad6", "numpad7", "numpad8", "numpad9",
    "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12",
};

}  // namespace

uint32_t findKeyCode(const char* name) {
    if (name == nullptr) return kKeyNone;
    for (uint32_t code = 0; code < kKeyCodeCount; ++code)
        if (std::strcmp(kKeyNames[code], name) == 0) return code;
    return kKeyNone;
}

const char* keyName(uint32_t code) { return code < kKeyCodeCount ? kKeyNames[code] : nullptr; }

uint32_t findScriptKeyCode(const char* name, const char* where, ReportOnce* once) {
    const uint32_t code = findKeyCode(name);
    // Known names leave before ReportOnce is asked, so a script line is marked only when its name
    // fails.
    if (code != kKeyNone) return code;
    if (once != nullptr && !once->first(ReportPlace("InputManager").scriptLine(where))) return code;
    log("InputManager", LogWarning,
        "%s: '%s' is no key name, so it is never down or pressed (the keys are named in lower case: \"esc\", "
        "\"space\", \"enter\", \"arrowleft\", \"a\", \"1\", \"f1\"...)",
        where, name != nullptr ? name : "");
    return code;
}

}  // namespace vell
