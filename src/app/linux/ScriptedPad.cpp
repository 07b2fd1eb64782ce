/*
 * Plays a script's joystick lines through an SDL virtual joystick. Once attach has plugged the
 * device in and opened it, play walks the script's actions with a cursor that only moves forward,
 * and detach closes and unplugs it, from a script line or from the destructor. A non-null handle
 * marks the pad as in.
 */
#include "app/linux/ScriptedPad.h"

#include "core/Log.h"

#include <SDL2/SDL.h>

namespace vell {

namespace {
const char* const kModule = "glimmerfen";
}

ScriptedPad::~ScriptedPad() {
    // Comes before the subsystem is given back, because detach still calls into SDL's joystick
    // functions.
    detach();
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

bool ScriptedPad::attach() {
    const ScriptedJoystick& pad = script_->joystick;
    if (!pad.attached || handle_ != nullptr) return true;
    if (!subsystem_) {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
            log(kModule, LogError, "No joystick subsystem for the scripted pad: %s", SDL_GetError());
            return false;
        }
        // Noted at once, so that the destructor gives the subsystem back even when a later step
        // fails, and another attach does not take it twice.
        subsystem_ = true;
    }
    // Scripted input reaches the game whether or not a window has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = static_cast<Uint16>(pad.axes);
    desc.nbuttons = static_cast<Uint16>(pad.buttons);
    desc.nhats = static_cast<Uint16>(pad.hats);
    desc.name = name();
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    if (device < 0) {
        log(kModule, LogError, "The scripted pad cannot be attached: %s", SDL_GetError());
        return false;
    }
    handle_ = SDL_JoystickOpen(device);
    if (handle_ == nullptr) {
        log(kModule, LogError, "The scripted pad cannot be opened: %s", SDL_GetError());
        // Without a handle, detach would return early and leave the device plugged in, so it is
        // unplugged here.
        SDL_JoystickDetachVirtual(device);
        return false;
    }
    instance_ = SDL_JoystickInstanceID(handle_);
    return true;
}

void ScriptedPad::play(uint32_t frame) {
    const std::vector<ScriptedJoystickAction>& actions = script_->joystickActions;
    // Catches up on skipped frames: with actions at frames 2, 5 and 7, a call for frame 5 applies
    // the first two and stops at the third. The actions must be ordered by frame, since a later
    // one holds back all behind it.
    for (; next_ < actions.size() && actions[next_].frame <= frame; ++next_) {
        // Lines without a pad are still passed over, not kept for a later attach.
        if (handle_ == nullptr) continue;
        const ScriptedJoystickAction& action = actions[next_];
        const int index = static_cast<int>(action.index);
        switch (action.kind) {
            case JoystickActionKind::Axis:
                // SDL holds the new value back until its next joystick update.
                SDL_JoystickSetVirtualAxis(handle_, index, static_cast<Sint16>(action.value));
                break;
            case JoystickActionKind::Button:
                SDL_JoystickSetVirtualButton(handle_, index, static_cast<Uint8>(action.value));
                break;
            case JoystickActionKind::Hat:
                SDL_JoystickSetVirtualHat(handle_, index, static_cast<Uint8>(action.value));
                break;
            case JoystickActionKind::Detach:
                // Empties the handle, so the remaining lines, even those of this frame, do
                // nothing.
                detach();
                break;
        }
    }
}

void ScriptedPad::detach() {
    if (handle_ == nullptr) return;
    SDL_JoystickClose(handle_);
    handle_ = nullptr;
    // Device numbers shift as devices come and go: the pad is found by its instance.
    for (int device = 0; device < SDL_NumJoysticks(); ++device) {
        if (SDL_JoystickGetDeviceInstanceID(device) == instance_) {
            SDL_JoystickDetachVirtual(device);
            break;
        }
    }
    instance_ = -1;
}

}  // namespace vell
