#pragma once
// Turns the window's keyboard and mouse events into engine key codes, mouse positions, wheel
// deltas and, while touch emulation is on, one or two emulated touches; everything goes through
// the shell record's forwarding functions. Main thread only.

#include "core/math/Vector2.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_scancode.h>

#include <cstdint>

namespace vell {

// Modifier bits of the controller's flags, one per modifier key.
enum ModifierFlag : uint64_t {
    ModifierLeftShift = 0x2,
    ModifierRightShift = 0x4,
    ModifierRightAlt = 0x40,
    ModifierLeftAlt = 0x20,
    ModifierRightGui = 0x10,
    ModifierLeftGui = 0x8,
};

struct InputState {
    uint64_t keyboardFlags_ = 0;
    bool optionKeyDown_ = false;  // either Alt
    bool shiftKeyDown_ = false;
    bool leftMouseDown_ = false;
    bool rightMouseDown_ = false;
    Vector2 mousePosition_;  // window points, origin at the bottom left
    bool touching_ = false;  // finger 0 is down
    bool pinching_ = false;  // finger 1 is down
    Vector2 secondTouchPosition_;
    Vector2 pinchCenter_;
    Vector2 savedMousePosition_;
    Vector2 savedPinchCenter_;
};

// The engine key code of a key without modifiers (Shift changes nothing but digits, which then
// send no key); kKeyNone for keys the game does not read.
uint32_t keyCodeForKey(SDL_Keycode key, bool shift);

class DunmarkControllerLinux {
public:
    using TimeSource = uint64_t (*)(void* user);

    // Touch times come from the host's monotonic clock unless setTimeSource says otherwise.
    DunmarkControllerLinux();

    // One window event: keys, mouse buttons, motion and wheel. Others are ignored.
    void handleEvent(const SDL_Event& event);
    // The view's size in window points (the pinch centre, the flip of y); 0 x 0 when there is none.
    void setViewSize(float width, float height) {
        viewWidth_ = width;
        viewHeight_ = height;
    }
    void setTimeSource(TimeSource source, void* user) {
        timeSource_ = source;
        timeUser_ = user;
    }
    const InputState& inputState() const { return inputState_; }

private:
    void keyDown(const SDL_KeyboardEvent& event);
    void keyUp(const SDL_KeyboardEvent& event);
    // True when the key is a modifier (handled here, never a character key).
    bool modifierChanged(SDL_Keycode key, bool down);
    void mouseButton(const SDL_MouseButtonEvent& event, bool down);
    void mouseMoved(float x, float y);
    void updateMousePosition(float x, float y);
    void updateTouchEmulation();
    void sendTouch(uint32_t phase, uint32_t id, const Vector2& position, uint64_t time);

    InputState inputState_;
    // The key code each held scancode's press sent (kKeyNone: it sent nothing), so that its
    // release sends the same code whatever the modifiers are by then.
    uint32_t pressedCodes_[SDL_NUM_SCANCODES];
    float viewWidth_ = 0.0f;
    float viewHeight_ = 0.0f;
    TimeSource timeSource_ = nullptr;
    void* timeUser_ = nullptr;
};

}  // namespace vell
