// Feeds arbitrary text to the reader of scripted input (--input): it either reads every event,
// frames never decreasing and every event a kind the shell pushes, or stops at a line it names
// and keeps no events.

#include "app/linux/InputScript.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vell::InputScript script = vell::InputScript::parse(reinterpret_cast<const char*>(data), size);
    if (!script.ok()) {
        if (!script.events.empty() || script.error.empty()) std::abort();
        return 0;
    }
    uint32_t frame = 0;
    for (const vell::ScriptedEvent& event : script.events) {
        if (event.frame < frame) std::abort();
        frame = event.frame;
        switch (event.event.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
            case SDL_MOUSEMOTION:
            case SDL_MOUSEWHEEL: break;
            default: std::abort();
        }
    }
    return 0;
}
