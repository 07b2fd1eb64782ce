#pragma once
// What entities and components need of the world they live in. The world implements it; entities
// hold it while attached under the world's root, and components reach it through their entity.

#include "core/math/Vector2.h"

#include <cstdint>

namespace vell {

class AudioSystem;
class Entity;
class EntityDestroyList;
class LayerSystem;
class LightManager;
class MessageDispatcher;
class PhysicsWorld;
class ScriptContext;
class UpdateDispatcher;
class VellContext;
struct RenderableObject;
struct ViewportCamera;

// The screen as views sized like it see it: its size in points, the pixels per point and the
// scale mode of the engine's system info.
struct ScreenMetrics {
    Vector2 pointSize;
    float pixelDensity = 1.0f;
    int32_t scaleMode = 1;
};

// A callback queued for the end of the frame's render-transform pass.
using RenderCallback = void (*)(void* user);

class EntityWorld {
public:
    virtual UpdateDispatcher* getUpdateDispatcher() = 0;
    virtual EntityDestroyList* getDestroyList() = 0;
    // Null when the world runs without scripts.
    virtual ScriptContext* getScriptContext() = 0;
    virtual VellContext* getContext() = 0;
    // Null when the world runs without physics.
    virtual PhysicsWorld* getPhysicsWorld() const { return nullptr; }

    // The count of constructed entities that are not yet ready.
    virtual void beginEntityLoad() = 0;
    virtual void endEntityLoad() = 0;

    // The entities whose render transforms the world updates once per frame.
    virtual void addToUpdateList(Entity* entity) = 0;
    virtual void removeFromUpdateList(Entity* entity) = 0;
    // Runs callback(user) once the frame's render transforms are all final, in queue order.
    virtual void queueRenderCallback(void* user, RenderCallback callback) = 0;

    // Sets the engine's fatal-error flag and stops the dispatch in progress.
    virtual void stopOnFatalError() = 0;
    virtual bool hasFatalError() const = 0;
    // The engine's run flags (RunFlags).
    virtual uint32_t getRunFlags() const = 0;
    virtual uint64_t getFixedTickCount() const = 0;
    // The dispatcher of the world's named messages; null when the world has none.
    virtual MessageDispatcher* getMessageDispatcher() const { return nullptr; }
    // Where the world's tick is (the World's TickPhase); 4, idle, outside a tick.
    virtual uint32_t getTickPhase() const { return 4; }
    // The world's sound-source manager; null when the engine has no sound device.
    virtual AudioSystem* getAudioSystem() const { return nullptr; }
    // The world's light manager; null when the world has none.
    virtual LightManager* getLightManager() const { return nullptr; }
    // The world's layers; null for a world that draws nothing.
    virtual LayerSystem* getLayerSystem() const { return nullptr; }
    // The world's pool of render-object records; null from a world that has none.
    virtual RenderableObject* allocateRenderableObject() { return nullptr; }
    virtual void freeRenderableObject(RenderableObject*) {}

    // Notes an entity a script made at where ("scripts/Game.lua:12"): one that is still in the
    // tree but not constructed at the end of the step is reported, once for each such place.
    virtual void noteScriptMadeEntity(Entity* /*entity*/, const char* /*where*/) {}

    // Forgets the camera record in every viewport slot that holds it (the viewport manager's
    // forgetCamera). A camera calls it before it deletes its record, so no view is filled
    // through freed memory.
    virtual void forgetViewportCamera(const ViewportCamera* camera) = 0;
    virtual ScreenMetrics getScreenMetrics() const = 0;

protected:
    EntityWorld() = default;
    virtual ~EntityWorld() = default;
};

enum RunFlags : uint32_t {
    RunFlagNoAudio = 1,  // the sound components register without sources, listeners or players
    RunFlagNoScriptInit = 2,
};

}  // namespace vell
