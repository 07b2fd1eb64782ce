/*
 * Builds the registry inside the core context's small-block allocator, gives it back there, and
 * answers lookups from a map of event lists keyed by class id.
 */
#include "scene/ScriptMetaRegistry.h"

#include "core/CoreContext.h"
#include "core/Log.h"

#include <new>

namespace vell {

ScriptMetaRegistry* ScriptMetaRegistry::create(CoreContext* core) {
    void* block = allocateFrom(*core->smallAllocator(), sizeof(ScriptMetaRegistry));
    if (block == nullptr) fatal("ScriptMetaRegistry", "Out of memory for the script meta registry");
    return new (block) ScriptMetaRegistry(core);
}

void ScriptMetaRegistry::destroy(ScriptMetaRegistry* registry) {
    if (registry == nullptr) return;
    // The allocator is reached through the registry itself, so its core pointer is read before the
    // destructor ends the object.
    CoreContext* core = registry->core_;
    registry->~ScriptMetaRegistry();
    freeTo(*core->smallAllocator(), registry, sizeof(ScriptMetaRegistry));
}

const ScriptEventList* ScriptMetaRegistry::findEvents(uint32_t classId) const {
    auto found = events_.find(classId);
    return found == events_.end() ? nullptr : &found->second;
}

bool ScriptMetaRegistry::listsEvent(uint32_t eventHash) const {
    // The map is keyed by class, so finding an event means walking the lists.
    for (const auto& entry : events_)
        for (uint32_t i = 0; i < entry.second.count; ++i)
            if (entry.second.events[i].hash == eventHash) return true;
    return false;
}

}  // namespace vell
