#pragma once
// What the platform shell offers the game application.

#include <cstdint>

namespace vell {

class DunmarkKeyboardInterface;
class DunmarkMouseInterface;
class DunmarkTouchInterface;
struct DunmarkAppConfig;
struct DunmarkDeviceInfo;
struct DunmarkLauncherChoices;
struct JoystickState;

class DunmarkContext {
public:
    virtual ~DunmarkContext() = default;
    // Takes over the presentation record (texts are copied, bounded).
    virtual void configure(const DunmarkAppConfig& config) = 0;
    virtual void setTouchEmulation(bool enabled) = 0;
    // Null removes the listener.
    virtual void setKeyboardListener(DunmarkKeyboardInterface* listener) = 0;
    virtual void setMouseListener(DunmarkMouseInterface* listener) = 0;
    virtual void setTouchListener(DunmarkTouchInterface* listener) = 0;
    // An unconnected joystick gives connected false and both counts 0.
    virtual void getJoystickState(uint32_t index, JoystickState* state) = 0;
    // Valid for the process's life.
    virtual const DunmarkDeviceInfo* getDeviceInfo() = 0;
    // Null until the game starts.
    virtual const DunmarkLauncherChoices* getLauncherConfig() = 0;
    virtual void setDisplayCode(int32_t code) = 0;
    virtual uint64_t getElapsedMs() = 0;
};

}  // namespace vell
