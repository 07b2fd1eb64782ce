#pragma once
// The shell's context as the game application sees it: the calls write the shell record.

#include "app/DunmarkContext.h"

#include <memory>

namespace vell {

class Joysticks;
class SDLJoystickSource;
struct DunmarkLinuxAppData;

class DunmarkContextImpl : public DunmarkContext {
public:
    explicit DunmarkContextImpl(DunmarkLinuxAppData* record);
    // Closes the joysticks.
    ~DunmarkContextImpl() override;

    // Enumerates the joysticks once when the configuration enables them.
    void configure(const DunmarkAppConfig& config) override;
    void setTouchEmulation(bool enabled) override;
    void setKeyboardListener(DunmarkKeyboardInterface* listener) override;
    void setMouseListener(DunmarkMouseInterface* listener) override;
    void setTouchListener(DunmarkTouchInterface* listener) override;
    // Without enabled joysticks every index is unconnected.
    void getJoystickState(uint32_t index, JoystickState* state) override;
    const DunmarkDeviceInfo* getDeviceInfo() override;
    const DunmarkLauncherChoices* getLauncherConfig() override;
    void setDisplayCode(int32_t code) override;
    uint64_t getElapsedMs() override;

    // The joystick slots, when enabled: the first four are the scripts' joysticks.
    Joysticks* getJoysticks() const { return joysticks_.get(); }

private:
    DunmarkLinuxAppData* record_;
    std::unique_ptr<SDLJoystickSource> joystickSource_;
    std::unique_ptr<Joysticks> joysticks_;  // goes before its source
};

}  // namespace vell
