#pragma once
// Writes what each frame handed to the input manager, one line an event:
//   <frame> key <name> down|up
//   <frame> touch began|moved|ended|cancelled <id> <x> <y>      (normalised, 3 decimals)
//   <frame> mouse <x> <y>                                        (when it moved)
//   <frame> wheel <x> <y> <z>                                    (when not zero)

#include <cstdint>
#include <cstdio>

namespace vell {

class VellPlayer;

class InputTrace {
public:
    // Installs itself as the player's input trace; the file stays the caller's.
    InputTrace(VellPlayer& player, std::FILE* file);
    void setFrame(uint32_t frame) { frame_ = frame; }

private:
    std::FILE* file_;
    uint32_t frame_ = 0;
};

}  // namespace vell
