/*
 * Writes a text line for each key, touch, mouse and wheel callback the player makes, stamped with
 * the current frame. The constructor fills a sink with plain callbacks that find their trace
 * through the user pointer. The owner calls setFrame before a frame's events, or they carry the
 * previous number.
 */
#include "app/linux/InputTrace.h"

#include "app/VellPlayer.h"
#include "app/VellPlayerImpl.h"
#include "core/TextForms.h"
#include "scene/KeyCodes.h"

namespace vell {

namespace {

const char* const kTouchKinds[] = {"began", "moved", "ended", "cancelled"};

// Returned by value: the temporary lives until the fprintf call that uses its c_str() has
// finished.
NumberText coordinate(float value) {
    return NumberText(value, 3);
}

}  // namespace

InputTrace::InputTrace(VellPlayer& player, std::FILE* file) : file_(file) {
    InputTraceSink sink;
    // The callbacks capture nothing and get the object's address here, so the trace must not move
    // or die while the player can still call them.
    sink.user = this;
    sink.key = [](void* user, uint32_t key, bool down) {
        auto* self = static_cast<InputTrace*>(user);
        const char* name = keyName(key);
        std::fprintf(self->file_, "%u key %s %s\n", self->frame_, name != nullptr ? name : "?", down ? "down" : "up");
    };
    sink.touch = [](void* user, uint32_t kind, const DunmarkTouchEvent& touch) {
        auto* self = static_cast<InputTrace*>(user);
        std::fprintf(self->file_, "%u touch %s %u %s %s\n", self->frame_, kind < 4 ? kTouchKinds[kind] : "?", touch.id,
                     coordinate(touch.x).c_str(), coordinate(touch.y).c_str());
    };
    sink.mouse = [](void* user, const Vector2& position) {
        auto* self = static_cast<InputTrace*>(user);
        std::fprintf(self->file_, "%u mouse %s %s\n", self->frame_, coordinate(position.x).c_str(),
                     coordinate(position.y).c_str());
    };
    sink.wheel = [](void* user, const Vector3& delta) {
        auto* self = static_cast<InputTrace*>(user);
        std::fprintf(self->file_, "%u wheel %s %s %s\n", self->frame_, coordinate(delta.x).c_str(),
                     coordinate(delta.y).c_str(), coordinate(delta.z).c_str());
    };
    player.setInputTrace(sink);
}

}  // namespace vell
