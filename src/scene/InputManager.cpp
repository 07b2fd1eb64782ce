/*
 * Keeps one frame's touches, clicks, key changes and joystick states in fixed arrays. beginFrame
 * comes first and clears only what lasts a single frame, then the event methods fill the arrays,
 * and readers look at the result until the next beginFrame. A touch stays in the active list from
 * touchBegan until it ends or is cancelled, and only an ended one is copied to the clicks.
 */
#include "scene/InputManager.h"

#include "core/CoreContext.h"
#include "core/Log.h"

#include <cmath>
#include <new>

namespace vell {

namespace {

const char* const kModule = "InputManager";

float travelled(const TouchSample& from, const TouchSample& to) {
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

InputManager* InputManager::create(CoreContext* core) {
    void* block = allocateFrom(*core->smallAllocator(), sizeof(InputManager));
    if (block == nullptr)
        fatal(kModule, "Input state allocation failed: %u bytes", static_cast<uint32_t>(sizeof(InputManager)));
    return new (block) InputManager(core);
}

void InputManager::destroy(InputManager* input) {
    if (input == nullptr) return;
    CoreContext* core = input->core_;
    input->~InputManager();
    freeTo(*core->smallAllocator(), input, sizeof(InputManager));
}

void InputManager::beginFrame() {
    clickCount_ = 0;
    changedKeyCount_ = 0;
    // Only the release flag is cleared: down stays, so a key held over several frames keeps
    // reading as down.
    for (KeyState& key : keys_) key.released = 0;
}

void InputManager::reset() {
    touchCount_ = 0;
    clickCount_ = 0;
    changedKeyCount_ = 0;
    for (KeyState& key : keys_) key = KeyState{};
}

TouchRecord* InputManager::findTouch(int32_t id) {
    for (uint32_t i = 0; i < touchCount_; ++i)
        if (touches_[i].current.id == id) return &touches_[i];
    return nullptr;
}

// Fills the gap with the last touch, so the list stays dense but its order changes: removing the
// first of three puts the third at index 0.
void InputManager::removeTouch(TouchRecord* touch) { *touch = touches_[--touchCount_]; }

void InputManager::touchBegan(const TouchSample& sample) {
    TouchRecord* touch = findTouch(sample.id);
    if (touch == nullptr) {
        // A refused touch never enters the list, so its later move and end events find nothing and
        // make no click.
        if (touchCount_ == kMaxTouches) {
            log(kModule, LogWarning, "Too many active touches: touch %d ignored", sample.id);
            return;
        }
        touch = &touches_[touchCount_++];
    }
    *touch = TouchRecord{sample, sample, 0.0f};
}

void InputManager::touchMoved(const TouchSample& sample) {
    TouchRecord* touch = findTouch(sample.id);
    if (touch == nullptr) return;
    touch->distance += travelled(touch->current, sample);
    touch->current = sample;
}

void InputManager::touchEnded(const TouchSample& sample) {
    TouchRecord* touch = findTouch(sample.id);
    if (touch == nullptr) return;
    // Adds the last stretch of the way before the click is copied. The pointer stays good because
    // moving a touch does not reorder the list.
    touchMoved(sample);
    if (clickCount_ < kMaxClicks)
        clicks_[clickCount_++] = *touch;
    else
        log(kModule, LogWarning, "Too many clicks in one frame: click of touch %d dropped", sample.id);
    removeTouch(touch);
}

void InputManager::touchCancelled(int32_t id) {
    if (TouchRecord* touch = findTouch(id)) removeTouch(touch);
}

void InputManager::setKeyState(uint32_t code, bool down) {
    if (code >= kKeyStateCount) {
        log(kModule, LogWarning, "Key code out of range: %u", code);
        return;
    }
    KeyState& key = keys_[code];
    if ((key.down != 0) == down) return;
    // The flag outlives a new press in the same frame, so up then down leaves the key both
    // released and down, with its code listed twice.
    if (!down) key.released = 1;
    key.down = down ? 1 : 0;
    if (changedKeyCount_ < kMaxChangedKeys)
        changedKeys_[changedKeyCount_++] = static_cast<uint8_t>(code);
    else
        log(kModule, LogWarning, "Too many key changes in one frame: change of key %u not listed", code);
}

void InputManager::setJoystickCallback(void* user, JoystickCallback callback) {
    joystickUser_ = user;
    joystickCallback_ = callback;
}

void InputManager::updateJoyState(uint32_t index) {
    if (index >= kJoystickCount || joystickCallback_ == nullptr) return;
    joystickCallback_(joystickUser_, index, &joysticks_[index]);
}

}  // namespace vell
