#pragma once
// Receives engine key codes (0..86; 87 is no key).

#include <cstdint>

namespace vell {

class DunmarkKeyboardInterface {
public:
    virtual ~DunmarkKeyboardInterface() = default;
    virtual void onKeyDown(uint32_t key) = 0;
    virtual void onKeyUp(uint32_t key) = 0;
};

}  // namespace vell
