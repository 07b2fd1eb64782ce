/*
 * Tracks which keys and buttons are held and turns SDL's events into the game's presses, releases,
 * pointer positions and touches. Modifier keys are sorted out first and kept as flag bits; other
 * keys get their code from keyCodeForKey and are remembered by scancode until released. A motion
 * or a left or right button event updates the position and the pinch geometry before the touch
 * emulation compares the button and Alt state with the fingers already down and sends the
 * difference. Changing a modifier sends no touch by itself: its effect on the fingers shows at the
 * next such mouse event.
 */
#include "app/linux/DunmarkControllerLinux.h"

#include "app/DunmarkRecords.h"
#include "app/linux/DunmarkLinuxAppData.h"
#include "core/Clock.h"
#include "scene/KeyCodes.h"

namespace vell {

namespace {

enum TouchPhase : uint32_t { PhaseBegan = 0, PhaseMoved = 1, PhaseEnded = 2 };

struct ModifierKey {
    SDL_Keycode key;
    uint64_t flag;
    uint32_t code;
};

const ModifierKey kModifierKeys[] = {
    {SDLK_LSHIFT, ModifierLeftShift, KeyLeftShift}, {SDLK_RSHIFT, ModifierRightShift, KeyRightShift},
    {SDLK_RALT, ModifierRightAlt, KeyRightAlt},     {SDLK_LALT, ModifierLeftAlt, KeyLeftAlt},
    {SDLK_RGUI, ModifierRightGui, KeyRightMeta},    {SDLK_LGUI, ModifierLeftGui, KeyLeftMeta},
};

uint64_t hostMilliseconds(void*) { return ticksToMilliseconds(getTimeTicks()); }

}  // namespace

uint32_t keyCodeForKey(SDL_Keycode key, bool shift) {
    // The ranges rely on SDL numbering these keys consecutively: c gives 29 + 2 = 31, an unshifted
    // 7 gives 55 + 7 = 62 and F5 gives 75 + 4 = 79.
    if (key >= SDLK_a && key <= SDLK_z) return 29 + static_cast<uint32_t>(key - SDLK_a);
    // Shifted digits are punctuation, which the game reads as no key.
    if (key >= SDLK_0 && key <= SDLK_9) return shift ? kKeyNone : 55 + static_cast<uint32_t>(key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return 75 + static_cast<uint32_t>(key - SDLK_F1);
    switch (key) {
        case SDLK_TAB: return 25;
        case SDLK_RETURN: return 21;
        case SDLK_ESCAPE: return 23;
        case SDLK_SPACE: return 22;
        case SDLK_BACKSPACE: return 26;
        case SDLK_UP: return 9;
        case SDLK_DOWN: return 10;
        case SDLK_LEFT: return 7;
        case SDLK_RIGHT: return 8;
        default: return kKeyNone;
    }
}

DunmarkControllerLinux::DunmarkControllerLinux() : timeSource_(&hostMilliseconds) {
    for (uint32_t& code : pressedCodes_) code = kKeyNone;
}

void DunmarkControllerLinux::handleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN: keyDown(event.key); break;
        case SDL_KEYUP: keyUp(event.key); break;
        case SDL_MOUSEBUTTONDOWN: mouseButton(event.button, true); break;
        case SDL_MOUSEBUTTONUP: mouseButton(event.button, false); break;
        case SDL_MOUSEMOTION: mouseMoved(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)); break;
        case SDL_MOUSEWHEEL: {
            const float delta[3] = {event.wheel.preciseX, event.wheel.preciseY, 0.0f};
            DunmarkLinuxAppData::mouseWheel(delta);
            break;
        }
        default: break;
    }
}

// Sends only real changes, found by comparing with the key's own bit, yet returns true for any
// listed key so that keyDown and keyUp stop there.
bool DunmarkControllerLinux::modifierChanged(SDL_Keycode key, bool down) {
    for (const ModifierKey& modifier : kModifierKeys) {
        if (modifier.key != key) continue;
        const bool wasDown = (inputState_.keyboardFlags_ & modifier.flag) != 0;
        if (down && !wasDown) DunmarkLinuxAppData::keyDown(modifier.code);
        if (!down && wasDown) DunmarkLinuxAppData::keyUp(modifier.code);
        if (down) inputState_.keyboardFlags_ |= modifier.flag;
        else inputState_.keyboardFlags_ &= ~modifier.flag;
        // Left and right have separate bits, so with both Shifts held (0x2 | 0x4 = 0x6) letting go
        // of the left one leaves 0x4 and Shift still counts as down.
        inputState_.optionKeyDown_ = (inputState_.keyboardFlags_ & 0x60) != 0;
        inputState_.shiftKeyDown_ = (inputState_.keyboardFlags_ & 0x6) != 0;
        return true;
    }
    return false;
}

void DunmarkControllerLinux::keyDown(const SDL_KeyboardEvent& event) {
    if (event.repeat != 0) return;
    if (modifierChanged(event.keysym.sym, true)) return;
    const SDL_Scancode scancode = event.keysym.scancode;
    const bool known = scancode > SDL_SCANCODE_UNKNOWN && scancode < SDL_NUM_SCANCODES;
    if (known && pressedCodes_[scancode] != kKeyNone) return;  // already held
    const uint32_t code = keyCodeForKey(event.keysym.sym, inputState_.shiftKeyDown_);
    if (code == kKeyNone) return;
    if (known) pressedCodes_[scancode] = code;
    DunmarkLinuxAppData::keyDown(code);
}

void DunmarkControllerLinux::keyUp(const SDL_KeyboardEvent& event) {
    if (modifierChanged(event.keysym.sym, false)) return;
    const SDL_Scancode scancode = event.keysym.scancode;
    if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return;
    // The code the press sent, never a second look-up: Shift may have changed what the key means.
    const uint32_t code = pressedCodes_[scancode];
    // With 7 pressed and then Shift, the slot still holds 62 and that is what gets released, where
    // a new look-up would give kKeyNone. Clearing the slot lets the next press of the key through.
    pressedCodes_[scancode] = kKeyNone;
    if (code != kKeyNone) DunmarkLinuxAppData::keyUp(code);
}

void DunmarkControllerLinux::mouseButton(const SDL_MouseButtonEvent& event, bool down) {
    if (event.button != SDL_BUTTON_LEFT && event.button != SDL_BUTTON_RIGHT) return;
    // The position comes first, so an emulated touch begins or ends where the click happened even
    // if no motion event preceded it.
    updateMousePosition(static_cast<float>(event.x), static_cast<float>(event.y));
    const bool left = event.button == SDL_BUTTON_LEFT;
    (left ? inputState_.leftMouseDown_ : inputState_.rightMouseDown_) = down;
    const uint32_t code = left ? KeyMouseLeft : KeyMouseRight;
    if (down) DunmarkLinuxAppData::keyDown(code);
    else DunmarkLinuxAppData::keyUp(code);
    updateTouchEmulation();
}

void DunmarkControllerLinux::mouseMoved(float x, float y) {
    updateMousePosition(x, y);
    const float position[2] = {inputState_.mousePosition_.x, inputState_.mousePosition_.y};
    DunmarkLinuxAppData::mouseMoved(position);
    updateTouchEmulation();
}

void DunmarkControllerLinux::updateMousePosition(float x, float y) {
    InputState& s = inputState_;
    // SDL counts y down from the top; the game's points count up from the bottom.
    s.mousePosition_ = Vector2{x, viewHeight_ - y};
    if (s.touching_) {
        if (s.shiftKeyDown_) {
            // Shift drags the pair of fingers as a whole: the centre moves by the mouse's travel
            // since the last update without Shift. From centre (400, 300) and mouse (500, 300),
            // moving to (520, 310) puts the centre at (420, 310), and the second finger goes from
            // (300, 300) to (320, 310).
            s.pinchCenter_ = Vector2{s.savedPinchCenter_.x + (s.mousePosition_.x - s.savedMousePosition_.x),
                                     s.savedPinchCenter_.y + (s.mousePosition_.y - s.savedMousePosition_.y)};
        } else {
            // Without Shift the centre stays put and the saved points follow, so a later Shift
            // drag starts from here without a jump.
            s.savedMousePosition_ = s.mousePosition_;
            s.savedPinchCenter_ = s.pinchCenter_;
        }
    } else {
        // With no finger down the centre returns to the middle of the view. A press gets here
        // before touching_ is set, so an emulated gesture starts from that centre.
        s.savedMousePosition_ = s.mousePosition_;
        s.pinchCenter_ = Vector2{viewWidth_ * 0.5f, viewHeight_ * 0.5f};
        s.savedPinchCenter_ = s.pinchCenter_;
    }
    s.secondTouchPosition_ = Vector2{2.0f * s.pinchCenter_.x - s.mousePosition_.x,
                                     2.0f * s.pinchCenter_.y - s.mousePosition_.y};
}

void DunmarkControllerLinux::sendTouch(uint32_t phase, uint32_t id, const Vector2& position, uint64_t time) {
    const DunmarkTouchEvent touch{id, time, position.x, position.y};
    if (phase == PhaseBegan) DunmarkLinuxAppData::touchBegan(touch);
    else if (phase == PhaseMoved) DunmarkLinuxAppData::touchMoved(touch);
    else DunmarkLinuxAppData::touchEnded(touch);
}

// Finger 1 begins only once finger 0 is down and ends with it at the latest, so pinching_ implies
// touching_. Both fingers get the same time within one call.
void DunmarkControllerLinux::updateTouchEmulation() {
    const DunmarkLinuxAppData* record = DunmarkLinuxAppData::instance();
    if (record == nullptr || !record->touchEmulation) return;
    InputState& s = inputState_;
    const uint64_t t = timeSource_(timeUser_);
    if (s.leftMouseDown_ && s.touching_) {
        sendTouch(PhaseMoved, 0, s.mousePosition_, t);
        if (s.pinching_) {
            if (s.optionKeyDown_) {
                sendTouch(PhaseMoved, 1, s.secondTouchPosition_, t);
            } else {
                // Alt was let go during the drag: finger 1 lifts while finger 0 stays down.
                sendTouch(PhaseEnded, 1, s.secondTouchPosition_, t);
                s.pinching_ = false;
            }
        } else if (s.optionKeyDown_) {
            sendTouch(PhaseBegan, 1, s.secondTouchPosition_, t);
            s.pinching_ = true;
        }
    } else if (s.leftMouseDown_) {
        sendTouch(PhaseBegan, 0, s.mousePosition_, t);
        s.touching_ = true;
        if (s.optionKeyDown_) {
            sendTouch(PhaseBegan, 1, s.secondTouchPosition_, t);
            s.pinching_ = true;
        }
    } else if (s.touching_) {
        sendTouch(PhaseEnded, 0, s.mousePosition_, t);
        s.touching_ = false;
        if (s.pinching_) {
            sendTouch(PhaseEnded, 1, s.secondTouchPosition_, t);
            s.pinching_ = false;
        }
    }
}

}  // namespace vell
