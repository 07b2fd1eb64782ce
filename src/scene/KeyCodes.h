#pragma once
// Engine key codes and their script names. The shell produces the same codes.

#include <cstdint>

namespace vell {

class ReportOnce;

inline constexpr uint32_t kKeyCodeCount = 87;  // named codes 0..86
inline constexpr uint32_t kKeyNone = 87;       // the code of no key

enum KeyCode : uint32_t {
    KeyMouseLeft = 0,
    KeyMouseMiddle = 1,
    KeyMouseRight = 2,
    KeyWheelLeft = 3,
    KeyWheelRight = 4,
    KeyWheelUp = 5,
    KeyWheelDown = 6,
    KeyArrowLeft = 7,
    KeyArrowRight = 8,
    KeyArrowUp = 9,
    KeyArrowDown = 10,
    KeyLeftAlt = 11,
    KeyRightAlt = 12,
    KeyLeftShift = 13,
    KeyRightShift = 14,
    KeyLeftCtrl = 15,
    KeyRightCtrl = 16,
    KeyLeftMeta = 17,
    KeyRightMeta = 18,
    KeyLeftSuper = 19,
    KeyRightSuper = 20,
    KeyEnter = 21,
    KeySpace = 22,
    KeyEscape = 23,
    KeyDelete = 24,
    KeyTab = 25,
    KeyBackspace = 26,
    KeyPageUp = 27,
    KeyPageDown = 28,
    KeyA = 29,       // letters run to KeyA + 25 ("z")
    Key0 = 55,       // digits run to Key0 + 9
    KeyNumpad0 = 65, // to KeyNumpad0 + 9
    KeyF1 = 75,      // to KeyF1 + 11 ("f12")
};

// The code whose name equals the text exactly (names are lower case), or kKeyNone.
uint32_t findKeyCode(const char* name);
// The name of a code 0..86, or null.
const char* keyName(uint32_t code);
// findKeyCode for a name a script gives at where ("scripts/Menu.lua:12"): a name that is no key
// is told once for that script line, whatever names it gives later (always without once), and
// gives kKeyNone.
uint32_t findScriptKeyCode(const char* name, const char* where, ReportOnce* once);

}  // namespace vell
