#pragma once
// What the joystick layer reads devices through: the SDL2 joystick API in the shell, a fake in
// the tests. Devices are numbered 0 to count - 1 at enumeration; an opened device is then
// addressed by its slot.

#include <cstdint>

namespace vell {

// One device as enumeration finds it.
struct JoystickDeviceInfo {
    const char* name = "";  // valid until the next call
    uint32_t axisCount = 0;
    uint32_t buttonCount = 0;
    uint32_t hatCount = 0;
};

enum JoystickElementKind : uint32_t {
    JoystickAxis = 0,
    JoystickButton = 1,
    JoystickHat = 2,
};

class JoystickSource {
public:
    virtual ~JoystickSource() = default;
    virtual uint32_t deviceCount() = 0;
    // Opens device for slot; false when it cannot be opened.
    virtual bool open(uint32_t device, uint32_t slot, JoystickDeviceInfo& info) = 0;
    virtual void close(uint32_t slot) = 0;
    // Brings every opened device's values up to date.
    virtual void update() = 0;
    // False once the slot's device has been removed.
    virtual bool isAttached(uint32_t slot) = 0;
    // The element's current value; false when it cannot be read. Axes read -32768..32767,
    // buttons 0 or 1, hats a direction 0 to 7 (north, then clockwise in eighths) or -1 centred.
    virtual bool read(uint32_t slot, uint32_t kind, uint32_t index, int32_t& value) = 0;
};

}  // namespace vell
