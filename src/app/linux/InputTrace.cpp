#include "app/linux/InputTrace.h"

#include "app/VellPlayer.h"
#include "app/VellPlayerImpl.h"
#include "scene/KeyCodes.h"

namespace vell {

namespace {

const char* const kTouchKinds[] = {"began", "moved", "ended", "cancelled"};

}  // namespace

InputTrace::InputTrace(VellPlayer& player, std::FILE* file) : file_(file) {
    InputTraceSink sink;
    sink.user = this;
    sink.key = [](void* user, uint32_t key, bool down) {
        auto* self = static_cast<InputTrace*>(user);
        const char* name = keyName(key);
        std::fprintf(self->file_, "%u key %s %s\n", self->frame_, name != nullptr ? name : "?", down ? "down" : "up");
    };
    sink.touch = [](void* user, uint32_t kind, const DunmarkTouchEvent& touch) {
        auto* self = static_cast<InputTrace*>(user);
        std::fprintf(self->file_, "%u touch %s %u %.3f %.3f\n", self->frame_, kind < 4 ? kTouchKinds[kind] : "?",
                     touch.id, static_cast<double>(touch.x), static_cast<double>(touch.y));
    };
    sink.mouse = [](void* user, const Vector2& position) {
        auto* self = static_cast<InputTrace*>(user);
        std::fprintf(self->file_, "%u mouse %.3f %.3f\n", self->frame_, static_cast<double>(position.x),
                     static_cast<double>(position.y));
    };
    sink.wheel = [](void* user, const Vector3& delta) {
        auto* self = static_cast<InputTrace*>(user);
        std::fprintf(self->file_, "%u wheel %.3f %.3f %.3f\n", self->frame_, static_cast<double>(delta.x),
                     static_cast<double>(delta.y), static_cast<double>(delta.z));
    };
    player.setInputTrace(sink);
}

}  // namespace vell
