#pragma once
// Joysticks and game pads: enumerated once into 8 fixed slots with their axis, button and hat
// elements, and read whenever the game asks for a joystick's state. Axes are scaled to -1..1 over
// the range actually observed (odd axes negated); each hat becomes four direction buttons (up,
// right, down, left). A removed device frees its slot at the next read.
//
// Enumeration and shutdown on the main thread, reads on the frame thread; nothing is locked.

#include "app/linux/JoystickSource.h"
#include "app/linux/ShellLimits.h"

#include <cstdint>
#include <vector>

namespace vell {

struct JoystickState;

struct JoystickElement {
    uint32_t index = 0;  // the element's number on its device
    int32_t value = 0;   // last read
    int32_t declaredMin = 0;
    int32_t declaredMax = 0;
    int32_t observedMin = 0;  // start as declared, widen to every value read
    int32_t observedMax = 0;
};

struct JoystickSlot {
    bool inUse = false;
    char productName[kJoystickNameSize] = {};
    std::vector<JoystickElement> axes;
    std::vector<JoystickElement> buttons;
    std::vector<JoystickElement> hats;
};

class Joysticks {
public:
    // The source stays the caller's and must outlive the slots' use.
    explicit Joysticks(JoystickSource& source) : source_(&source) {}
    ~Joysticks() { shutdown(); }

    // Fills slots 0, 1, ... with the devices present now; later devices are not seen, and a
    // ninth is ignored. Elements past 32 axes or 64 buttons (hats counting four) are not used.
    void init();
    void shutdown();

    bool isConnected(uint32_t index) const { return index < kJoystickSlotCount && slots_[index].inUse; }
    // The slot of the first connected device with that product name, or -1.
    int32_t findSlot(const char* productName) const;
    const char* productName(uint32_t index) const { return isConnected(index) ? slots_[index].productName : ""; }
    uint32_t getNumAxes(uint32_t index) const;
    // Buttons plus four per hat.
    uint32_t getNumButtons(uint32_t index) const;
    // Poll, then write min(count, axes) scaled values; nothing for a free slot or an index past 7.
    void getAxes(uint32_t index, float* axes, uint32_t count);
    // Poll, then write the buttons (1 pressed) and each hat's four directions, stopping after
    // count bytes; nothing for a free slot or an index past 7.
    void getButtons(uint32_t index, uint8_t* buttons, uint32_t count);
    // Reads every element of every slot in use; a removed device's slot is closed.
    void poll();
    // The whole state of one joystick, as the shell hands it to the game, from one poll.
    void getState(uint32_t index, JoystickState& state);

    Joysticks(const Joysticks&) = delete;
    Joysticks& operator=(const Joysticks&) = delete;

private:
    void closeSlot(uint32_t index);
    // The last values read, without a poll.
    void writeAxes(uint32_t index, float* axes, uint32_t count) const;
    void writeButtons(uint32_t index, uint8_t* buttons, uint32_t count) const;
    void readElement(uint32_t slot, uint32_t kind, JoystickElement& element);

    JoystickSource* source_;
    JoystickSlot slots_[kJoystickSlotCount];
};

// The direction buttons (up, right, down, left) of a hat direction 0 to 7; none for any other.
void hatDirections(int32_t direction, uint8_t out[4]);
// An axis value over its observed range scaled to -1..1; the raw value when the range is empty.
float scaleAxis(const JoystickElement& axis);

}  // namespace vell
