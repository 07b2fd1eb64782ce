#pragma once
// The shell's context as the game application sees it: the calls write the shell record.

#include "app/DunmarkContext.h"

namespace vell {

struct DunmarkLinuxAppData;

class DunmarkContextImpl : public DunmarkContext {
public:
    explicit DunmarkContextImpl(DunmarkLinuxAppData* record) : record_(record) {}
    ~DunmarkContextImpl() override = default;

    void configure(const DunmarkAppConfig& config) override;
    void setTouchEmulation(bool enabled) override;
    void setKeyboardListener(DunmarkKeyboardInterface* listener) override;
    void setMouseListener(DunmarkMouseInterface* listener) override;
    void setTouchListener(DunmarkTouchInterface* listener) override;
    // Joysticks join with their own layer; until then every index is unconnected.
    void getJoystickState(uint32_t index, JoystickState* state) override;
    const DunmarkDeviceInfo* getDeviceInfo() override;
    const DunmarkLauncherChoices* getLauncherConfig() override;
    void setDisplayCode(int32_t code) override;
    uint64_t getElapsedMs() override;

private:
    DunmarkLinuxAppData* record_;
};

}  // namespace vell
