/*
 * Stands in for a full entity world with a working update dispatcher and destroy list, while
 * script, context, loading, update-list and render-callback calls return null or do nothing. The
 * physics pointer is public and starts null, so it must be set before a component that needs
 * physics asks for it.
 */
#pragma once
// The entity world the physics benchmarks' components live in: it only hands out a physics world.

#include "scene/EntityDestroyList.h"
#include "scene/EntityWorld.h"
#include "scene/UpdateDispatcher.h"

namespace vell {

class BenchWorld : public EntityWorld {
public:
    BenchWorld() : dispatcher_(UpdateDispatcher::create()) {}
    // This body runs before the members are destroyed, so destroyList_ outlives the dispatcher.
    ~BenchWorld() override { UpdateDispatcher::destroy(dispatcher_); }
    UpdateDispatcher* getUpdateDispatcher() override { return dispatcher_; }
    EntityDestroyList* getDestroyList() override { return &destroyList_; }
    ScriptContext* getScriptContext() override { return nullptr; }
    VellContext* getContext() override { return nullptr; }
    PhysicsWorld* getPhysicsWorld() const override { return physics; }
    void beginEntityLoad() override {}
    void endEntityLoad() override {}
    void addToUpdateList(Entity*) override {}
    void removeFromUpdateList(Entity*) override {}
    void queueRenderCallback(void*, RenderCallback) override {}
    void stopOnFatalError() override {}
    bool hasFatalError() const override { return false; }
    uint32_t getRunFlags() const override { return 0; }
    uint64_t getFixedTickCount() const override { return 0; }
    void forgetViewportCamera(const ViewportCamera*) override {}
    ScreenMetrics getScreenMetrics() const override { return {}; }
    // Not owned: the destructor leaves it alone, so its creator must free it.
    PhysicsWorld* physics = nullptr;

private:
    UpdateDispatcher* dispatcher_;
    EntityDestroyList destroyList_;
};

}  // namespace vell
