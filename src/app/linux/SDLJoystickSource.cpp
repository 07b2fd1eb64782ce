/*
 * Keeps up to kJoystickSlotCount SDL joysticks open and reads their axes, buttons and hats by
 * number. The pointer table is the whole state of a slot: open fills an entry, close empties it,
 * and isAttached and read answer false for an empty one. When the subsystem does not start, no
 * device is counted or opened, so the table stays empty.
 */
#include "app/linux/SDLJoystickSource.h"

#include "core/Log.h"

#include <SDL.h>

namespace vell {

// The mask is a set of bits, up 1, right 2, down 4 and left 8: up with right arrives as 3 and
// gives 1, while left with right, 10, matches no case and gives -1.
int32_t hatDirectionOfMask(uint32_t mask) {
    switch (mask) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 1;
        case SDL_HAT_RIGHT: return 2;
        case SDL_HAT_RIGHTDOWN: return 3;
        case SDL_HAT_DOWN: return 4;
        case SDL_HAT_LEFTDOWN: return 5;
        case SDL_HAT_LEFT: return 6;
        case SDL_HAT_LEFTUP: return 7;
        default: return -1;
    }
}

SDLJoystickSource::SDLJoystickSource() {
    ready_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (!ready_) log("Joysticks", LogError, "No joystick subsystem: %s", SDL_GetError());
}

SDLJoystickSource::~SDLJoystickSource() {
    // Closed while the subsystem is still held, as ending it could leave these pointers dangling;
    // empty slots are skipped by close.
    for (uint32_t slot = 0; slot < kJoystickSlotCount; ++slot) close(slot);
    if (ready_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

uint32_t SDLJoystickSource::deviceCount() {
    if (!ready_) return 0;
    const int count = SDL_NumJoysticks();
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

bool SDLJoystickSource::open(uint32_t device, uint32_t slot, JoystickDeviceInfo& info) {
    if (!ready_ || slot >= kJoystickSlotCount) return false;
    // The slot's earlier device goes first, so a failed opening leaves the slot empty.
    close(slot);
    SDL_Joystick* joystick = SDL_JoystickOpen(static_cast<int>(device));
    if (joystick == nullptr) return false;
    devices_[slot] = joystick;
    const char* name = SDL_JoystickName(joystick);
    info.name = name != nullptr ? name : "";
    const int axes = SDL_JoystickNumAxes(joystick);
    const int buttons = SDL_JoystickNumButtons(joystick);
    const int hats = SDL_JoystickNumHats(joystick);
    // SDL reports a failed count as a negative number, which unsigned would turn into billions of
    // elements.
    info.axisCount = axes > 0 ? static_cast<uint32_t>(axes) : 0;
    info.buttonCount = buttons > 0 ? static_cast<uint32_t>(buttons) : 0;
    info.hatCount = hats > 0 ? static_cast<uint32_t>(hats) : 0;
    return true;
}

void SDLJoystickSource::close(uint32_t slot) {
    if (slot >= kJoystickSlotCount || devices_[slot] == nullptr) return;
    SDL_JoystickClose(devices_[slot]);
    devices_[slot] = nullptr;
}

void SDLJoystickSource::update() {
    if (ready_) SDL_JoystickUpdate();
}

bool SDLJoystickSource::isAttached(uint32_t slot) {
    return slot < kJoystickSlotCount && devices_[slot] != nullptr && SDL_JoystickGetAttached(devices_[slot]) == SDL_TRUE;
}

// Leaves value untouched when it returns false.
bool SDLJoystickSource::read(uint32_t slot, uint32_t kind, uint32_t index, int32_t& value) {
    if (slot >= kJoystickSlotCount || devices_[slot] == nullptr) return false;
    SDL_Joystick* joystick = devices_[slot];
    const int at = static_cast<int>(index);
    switch (kind) {
        case JoystickAxis: value = SDL_JoystickGetAxis(joystick, at); return true;
        case JoystickButton: value = SDL_JoystickGetButton(joystick, at); return true;
        case JoystickHat: value = hatDirectionOfMask(SDL_JoystickGetHat(joystick, at)); return true;
        default: return false;
    }
}

}  // namespace vell
