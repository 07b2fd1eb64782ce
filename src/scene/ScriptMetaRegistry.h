#pragma once
// The metadata of the game's script classes (the events each class's meta file names). The
// engine context creates it with the core context and destroys it at the end; the script loader
// fills it.

namespace vell {

class CoreContext;

class ScriptMetaRegistry {
public:
    // The record comes from the core context's small-block allocator; a failed allocation is fatal.
    static ScriptMetaRegistry* create(CoreContext* core);
    // Gives the record back to the allocator it came from. Null is ignored.
    static void destroy(ScriptMetaRegistry* registry);

    CoreContext* getCoreContext() const { return core_; }

    ScriptMetaRegistry(const ScriptMetaRegistry&) = delete;
    ScriptMetaRegistry& operator=(const ScriptMetaRegistry&) = delete;

private:
    explicit ScriptMetaRegistry(CoreContext* core) : core_(core) {}
    ~ScriptMetaRegistry() = default;

    CoreContext* core_;
};

}  // namespace vell
