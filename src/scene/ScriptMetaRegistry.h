#pragma once
// The metadata of the game's script classes (the events each class's meta file names). The
// engine context creates it with the core context and destroys it at the end; the script loader
// fills it.

#include "core/HashId.h"

#include <cstdint>
#include <map>
#include <string>

namespace vell {

class CoreContext;

// The events one script class receives, in the order its meta file lists them.
inline constexpr uint32_t kMaxScriptClassEvents = 16;

struct ScriptEventList {
    HashId events[kMaxScriptClassEvents];
    uint32_t count = 0;
    std::string file;  // the meta file, as reports name it ("LuaMeta/Door.lua.json")
};

class ScriptMetaRegistry {
public:
    // The record comes from the core context's small-block allocator; a failed allocation is fatal.
    static ScriptMetaRegistry* create(CoreContext* core);
    // Gives the record back to the allocator it came from. Null is ignored.
    static void destroy(ScriptMetaRegistry* registry);

    CoreContext* getCoreContext() const { return core_; }

    // Frees every event list.
    void clear() { events_.clear(); }
    // Stores the list under the class's type id; a class that already has one keeps its first.
    void addEvents(uint32_t classId, const ScriptEventList& list) { events_.emplace(classId, list); }
    // The event list of a script class, or null.
    const ScriptEventList* findEvents(uint32_t classId) const;
    // Whether some class lists the event: only script components receive events.
    bool listsEvent(uint32_t eventHash) const;
    uint32_t classCount() const { return static_cast<uint32_t>(events_.size()); }

    ScriptMetaRegistry(const ScriptMetaRegistry&) = delete;
    ScriptMetaRegistry& operator=(const ScriptMetaRegistry&) = delete;

private:
    explicit ScriptMetaRegistry(CoreContext* core) : core_(core) {}
    ~ScriptMetaRegistry() = default;

    CoreContext* core_;
    std::map<uint32_t, ScriptEventList> events_;
};

}  // namespace vell
