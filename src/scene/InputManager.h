#pragma once
// The input of the current frame: active touches, the clicks (touches that ended) of this
// frame, 256 key states with the keys that changed this frame, four joysticks, the mouse
// position and the wheel movement. Fed by the game application once per frame before the world
// ticks, read by scripts. Input beyond a capacity is dropped, never written past it.

#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "scene/JoystickState.h"
#include "scene/SceneLimits.h"

#include <cstdint>

namespace vell {

class CoreContext;

struct TouchSample {
    int32_t id;
    int64_t time;  // the event's time stamp as the shell delivered it
    float x;
    float y;
};

// An active touch, or a click: where it began, where it is (or ended), and how far it travelled
// along its successive positions.
struct TouchRecord {
    TouchSample first;
    TouchSample current;
    float distance;
};

struct KeyState {
    uint8_t down;
    uint8_t released;  // went up during this frame
};

class InputManager {
public:
    // The record comes from the core context's small-block allocator; a failed allocation is
    // fatal. Everything starts zero: no touches, all keys up, no joystick callback.
    static InputManager* create(CoreContext* core);
    // Gives the record back to the small-block allocator.
    static void destroy(InputManager* input);

    // Starts a frame's input: clears the clicks, the changed keys and the released flags.
    void beginFrame();
    // Forgets all input: touches, clicks, changed keys and key states.
    void reset();

    // A touch with an id that is already active restarts that touch.
    void touchBegan(const TouchSample& sample);
    // Touch events with an id that is not active are ignored.
    void touchMoved(const TouchSample& sample);
    void touchEnded(const TouchSample& sample);
    void touchCancelled(int32_t id);
    void setMousePosition(const Vector2& position) { mousePosition_ = position; }
    void setWheelDelta(const Vector3& delta) { wheelDelta_ = delta; }
    // Records a change of a key's down state; setting the state it already has does nothing.
    void setKeyState(uint32_t code, bool down);

    uint32_t getNumTouches() const { return touchCount_; }
    // Null for an index at or past the count.
    const TouchRecord* getTouch(uint32_t index) const { return index < touchCount_ ? &touches_[index] : nullptr; }
    uint32_t getNumClicks() const { return clickCount_; }
    const TouchRecord* getClick(uint32_t index) const { return index < clickCount_ ? &clicks_[index] : nullptr; }
    bool isKeyDown(uint32_t code) const { return code < kKeyStateCount && keys_[code].down != 0; }
    // The key went up during this frame.
    bool isKeyPressed(uint32_t code) const { return code < kKeyStateCount && keys_[code].released != 0; }
    uint32_t getNumChangedKeys() const { return changedKeyCount_; }
    // The codes whose down state changed this frame, one per change, in order.
    const uint8_t* getChangedKeys() const { return changedKeys_; }
    const Vector2& getMousePosition() const { return mousePosition_; }
    const Vector3& getWheelDelta() const { return wheelDelta_; }

    void setJoystickCallback(void* user, JoystickCallback callback);
    // Asks the callback to refresh joystick index (0..3); nothing without a callback.
    void updateJoyState(uint32_t index);
    // Null for an index above 3.
    const JoystickState* getJoyState(uint32_t index) const {
        return index < kJoystickCount ? &joysticks_[index] : nullptr;
    }

    InputManager(const InputManager&) = delete;
    InputManager& operator=(const InputManager&) = delete;

private:
    explicit InputManager(CoreContext* core) : core_(core) {}
    ~InputManager() = default;
    TouchRecord* findTouch(int32_t id);
    void removeTouch(TouchRecord* touch);

    CoreContext* core_;
    TouchRecord touches_[kMaxTouches] = {};
    uint32_t touchCount_ = 0;
    TouchRecord clicks_[kMaxClicks] = {};
    uint32_t clickCount_ = 0;
    KeyState keys_[kKeyStateCount] = {};
    uint8_t changedKeys_[kMaxChangedKeys] = {};
    uint32_t changedKeyCount_ = 0;
    JoystickState joysticks_[kJoystickCount] = {};
    void* joystickUser_ = nullptr;
    JoystickCallback joystickCallback_ = nullptr;
    Vector2 mousePosition_;
    Vector3 wheelDelta_;
};

}  // namespace vell
