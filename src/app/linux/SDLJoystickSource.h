#pragma once
// The joystick source over SDL2's joystick API (not the game-controller API, which remaps the
// counts and the order of the elements). Takes the SDL joystick subsystem while it lives.

#include "app/linux/JoystickSource.h"
#include "app/linux/ShellLimits.h"

struct _SDL_Joystick;

namespace vell {

class SDLJoystickSource : public JoystickSource {
public:
    SDLJoystickSource();
    // Closes the devices still open and gives the subsystem back.
    ~SDLJoystickSource() override;

    uint32_t deviceCount() override;
    bool open(uint32_t device, uint32_t slot, JoystickDeviceInfo& info) override;
    void close(uint32_t slot) override;
    void update() override;
    bool isAttached(uint32_t slot) override;
    bool read(uint32_t slot, uint32_t kind, uint32_t index, int32_t& value) override;

    SDLJoystickSource(const SDLJoystickSource&) = delete;
    SDLJoystickSource& operator=(const SDLJoystickSource&) = delete;

private:
    bool ready_ = false;
    _SDL_Joystick* devices_[kJoystickSlotCount] = {};
};

// An SDL hat mask as a direction 0 (north) to 7, clockwise; -1 for centred or a mask that names
// no direction.
int32_t hatDirectionOfMask(uint32_t mask);

}  // namespace vell
