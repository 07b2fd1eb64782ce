/*
 * Keeps the opened joysticks in fixed slots and turns their raw readings into the axis and button
 * lists the game sees. init opens the devices and sizes the element lists; poll later refreshes
 * every slot in use and frees those whose device is gone. The public reads poll first and then
 * copy from the stored values. Because a poll can close the very slot being read, the connection
 * is tested again after it.
 */
#include "app/linux/Joysticks.h"

#include "core/CString.h"
#include "core/Log.h"
#include "scene/JoystickState.h"
#include "scene/SceneLimits.h"

#include <algorithm>
#include <cstring>

namespace vell {

namespace {

const char* const kModule = "Joysticks";
constexpr int32_t kAxisMin = -32768;
constexpr int32_t kAxisMax = 32767;
constexpr uint32_t kHatButtons = 4;

// Numbers the elements from 0 and starts the observed range at the declared one. The old list is
// cleared first, so a reused slot keeps nothing of its former device.
void addElements(std::vector<JoystickElement>& list, uint32_t count, int32_t min, int32_t max) {
    list.clear();
    for (uint32_t i = 0; i < count; ++i) {
        JoystickElement element;
        element.index = i;
        element.declaredMin = element.observedMin = min;
        element.declaredMax = element.observedMax = max;
        list.push_back(element);
    }
}

}  // namespace

void hatDirections(int32_t direction, uint8_t out[4]) {
    // Rows up, right, down, left; columns the directions 0 (north) to 7, clockwise.
    static const uint8_t kTable[4][8] = {
        {1, 1, 0, 0, 0, 0, 0, 1},
        {0, 1, 1, 1, 0, 0, 0, 0},
        {0, 0, 0, 1, 1, 1, 0, 0},
        {0, 0, 0, 0, 0, 1, 1, 1},
    };
    // A diagonal sets two buttons: direction 1, north-east, gives up and right, or 1, 1, 0, 0. A
    // centred hat reads -1 and gives four zeros; the range test also keeps it from indexing the
    // table.
    for (uint32_t i = 0; i < 4; ++i) out[i] = direction >= 0 && direction < 8 ? kTable[i][direction] : 0;
}

float scaleAxis(const JoystickElement& axis) {
    const int64_t lo = axis.observedMin;
    const int64_t hi = axis.observedMax;
    // An empty range would divide by zero below.
    if (hi == lo) return static_cast<float>(axis.value);
    // Maps lo to -1 and hi to 1. Over -32768..32767 a raw 0 becomes 65536 / 65535 - 1, about
    // 0.000015, so a centred stick is not exactly 0. The 64-bit lo keeps the subtraction from
    // overflowing.
    return static_cast<float>(static_cast<double>(axis.value - lo) * 2.0 / static_cast<double>(hi - lo) - 1.0);
}

void Joysticks::init() {
    const uint32_t count = source_->deviceCount();
    uint32_t slot = 0;
    // device counts what the source reports, slot only what was opened. A device that fails to
    // open leaves no gap: if device 0 fails, device 1 gets slot 0.
    for (uint32_t device = 0; device < count; ++device) {
        if (slot == kJoystickSlotCount) {
            log(kModule, LogWarning, "More than %u joysticks: device %u ignored", kJoystickSlotCount, device);
            continue;
        }
        JoystickDeviceInfo info;
        if (!source_->open(device, slot, info)) {
            log(kModule, LogError, "Joystick %u could not be opened", device);
            continue;
        }
        JoystickSlot& s = slots_[slot];
        s.inUse = true;
        // The name must be copied now, as the source keeps it only until its next call.
        copyBounded(s.productName, info.name != nullptr ? info.name : "", kJoystickNameSize);
        const uint32_t axes = std::min(info.axisCount, kJoystickMaxAxes);
        const uint32_t buttons = std::min(info.buttonCount, kJoystickMaxButtons);
        // Buttons are served first and hats get what is left, four places each: with 30 buttons
        // (64 - 30) / 4 = 8 hats fit.
        const uint32_t hats = std::min(info.hatCount, (kJoystickMaxButtons - buttons) / kHatButtons);
        if (axes != info.axisCount || buttons != info.buttonCount || hats != info.hatCount)
            log(kModule, LogWarning, "Joystick %s: %u axes, %u buttons and %u hats used of %u, %u and %u", s.productName,
                axes, buttons, hats, info.axisCount, info.buttonCount, info.hatCount);
        addElements(s.axes, axes, kAxisMin, kAxisMax);
        addElements(s.buttons, buttons, 0, 1);
        addElements(s.hats, hats, 0, 7);
        ++slot;
    }
}

void Joysticks::shutdown() {
    for (uint32_t i = 0; i < kJoystickSlotCount; ++i) closeSlot(i);
}

void Joysticks::closeSlot(uint32_t index) {
    JoystickSlot& slot = slots_[index];
    // Makes closing repeatable: shutdown may run by hand and again from the destructor, yet the
    // source sees one close for each open.
    if (!slot.inUse) return;
    slot.inUse = false;
    slot.axes.clear();
    slot.buttons.clear();
    slot.hats.clear();
    source_->close(index);
}

int32_t Joysticks::findSlot(const char* productName) const {
    for (uint32_t i = 0; i < kJoystickSlotCount; ++i)
        if (slots_[i].inUse && std::strcmp(slots_[i].productName, productName) == 0) return static_cast<int32_t>(i);
    return -1;
}

uint32_t Joysticks::getNumAxes(uint32_t index) const {
    return isConnected(index) ? static_cast<uint32_t>(slots_[index].axes.size()) : 0;
}

uint32_t Joysticks::getNumButtons(uint32_t index) const {
    if (!isConnected(index)) return 0;
    return static_cast<uint32_t>(slots_[index].buttons.size() + kHatButtons * slots_[index].hats.size());
}

void Joysticks::readElement(uint32_t slot, uint32_t kind, JoystickElement& element) {
    int32_t value = 0;
    if (!source_->read(slot, kind, element.index, value)) {
        element.value = 0;
        return;
    }
    // The range only grows, so a device that reports past its declared limits still scales within
    // -1..1. A failed read returned above and leaves the range as it was.
    element.observedMin = std::min(element.observedMin, value);
    element.observedMax = std::max(element.observedMax, value);
    element.value = value;
}

void Joysticks::poll() {
    // Must come before the reads, which would otherwise return the values of the previous poll.
    source_->update();
    for (uint32_t i = 0; i < kJoystickSlotCount; ++i) {
        JoystickSlot& slot = slots_[i];
        if (!slot.inUse) continue;
        if (!source_->isAttached(i)) {
            closeSlot(i);
            continue;
        }
        for (JoystickElement& element : slot.buttons) readElement(i, JoystickButton, element);
        for (JoystickElement& element : slot.axes) readElement(i, JoystickAxis, element);
        for (JoystickElement& element : slot.hats) readElement(i, JoystickHat, element);
    }
}

void Joysticks::getAxes(uint32_t index, float* axes, uint32_t count) {
    if (!isConnected(index)) return;
    poll();
    // Checks the connection again, since the poll may just have closed this slot; axes is then
    // left unwritten.
    writeAxes(index, axes, count);
}

void Joysticks::writeAxes(uint32_t index, float* axes, uint32_t count) const {
    if (!isConnected(index)) return;
    const JoystickSlot& slot = slots_[index];
    const uint32_t n = std::min(count, static_cast<uint32_t>(slot.axes.size()));
    // Odd axes change sign: axis 1 at its highest raw value is written as -1, axis 0 as 1.
    for (uint32_t i = 0; i < n; ++i) axes[i] = (i & 1) != 0 ? -scaleAxis(slot.axes[i]) : scaleAxis(slot.axes[i]);
}

void Joysticks::getButtons(uint32_t index, uint8_t* buttons, uint32_t count) {
    if (!isConnected(index)) return;
    poll();
    writeButtons(index, buttons, count);
}

void Joysticks::writeButtons(uint32_t index, uint8_t* buttons, uint32_t count) const {
    if (!isConnected(index)) return;
    const JoystickSlot& slot = slots_[index];
    uint32_t written = 0;
    for (const JoystickElement& button : slot.buttons) {
        if (written == count) return;
        buttons[written++] = button.value != 0 ? 1 : 0;
    }
    // Hat buttons follow the real ones: with 10 buttons and one hat, entries 10 to 13 are up,
    // right, down and left. The count may run out in the middle of a hat.
    for (const JoystickElement& hat : slot.hats) {
        uint8_t directions[kHatButtons];
        hatDirections(hat.value, directions);
        for (uint8_t direction : directions) {
            if (written == count) return;
            buttons[written++] = direction;
        }
    }
}

// One poll serves both lists: the axes and buttons come from the same reading.
void Joysticks::getState(uint32_t index, JoystickState& state) {
    state.connected = isConnected(index);
    // Taken before the poll, which changes no list of a slot that stays open, so the counts still
    // match what is written below.
    state.axisCount = getNumAxes(index);
    state.buttonCount = getNumButtons(index);
    if (state.connected) poll();
    writeAxes(index, state.axes, state.axisCount);
    writeButtons(index, state.buttons, state.buttonCount);
    // A device removed during the reads is reported as gone.
    if (!isConnected(index)) {
        state.connected = false;
        state.axisCount = 0;
        state.buttonCount = 0;
    }
}

}  // namespace vell
