#pragma once
// The virtual game pad of a scripted run (an SDL virtual joystick): plugged in before the game
// starts, so that the game's one enumeration of joysticks finds it, then moved frame by frame by
// the script's joystick lines. Main thread only; SDL's joystick subsystem is taken while it lives.

#include "app/linux/InputScript.h"

#include <cstddef>
#include <cstdint>

struct _SDL_Joystick;

namespace vell {

class ScriptedPad {
public:
    // The script must outlive the pad.
    explicit ScriptedPad(const InputScript& script) : script_(&script) {}
    // Unplugs the pad if it is still in.
    ~ScriptedPad();

    // Plugs in the script's pad, if it has one; false (logged) when SDL refuses it.
    bool attach();
    // Applies the joystick lines of every frame up to this one.
    void play(uint32_t frame);
    bool isAttached() const { return handle_ != nullptr; }
    // SDL's name of the pad, which the game's joystick slots report.
    static const char* name() { return "Glimmerfen scripted pad"; }

    ScriptedPad(const ScriptedPad&) = delete;
    ScriptedPad& operator=(const ScriptedPad&) = delete;

private:
    void detach();

    const InputScript* script_;
    size_t next_ = 0;
    bool subsystem_ = false;
    _SDL_Joystick* handle_ = nullptr;
    int32_t instance_ = -1;
};

}  // namespace vell
