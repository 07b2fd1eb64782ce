#pragma once
// One simulation: a tree of entities under a root entity, the systems its components register
// with, and the clock that drives them. The game calls tick with the elapsed milliseconds and
// then render, once per displayed frame. The tick runs the simulation in fixed steps with an
// accumulator, so that scripts, physics and animation see a constant step whatever the frame
// rate, while drawing interpolates between the last two steps.
//
// Frame thread only; nothing is locked and nothing allocates during a tick.

#include "core/BurstRoom.h"
#include "core/NamePath.h"
#include "render/RenderManager.h"
#include "scene/EntityWorld.h"
#include "scene/RenderCallbackQueue.h"
#include "scene/SceneLimits.h"
#include "scene/ViewportManager.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vell {

class AudioSystem;
class BillboardBatcher;
class Component;
class CoreContext;
class EntityDestroyList;
class InputManager;
class LayerSystem;
class LightManager;
class MessageDispatcher;
class ParticleManager;
class PhysicsWorld;
class RenderTargetSet;
class ScriptObject;
class Renderer;
struct RenderableObject;
struct SceneServices;
struct TickEntry;
struct TickEvent;
struct ViewportCamera;

// How the world reaches the camera record of a "camera" component.
using ViewportCameraGetter = ViewportCamera* (*)(Component* camera);

// What the world takes from the engine context and the game when it is initialised.
struct WorldSetup {
    SceneServices* services = nullptr;    // required: entities, input, run and fatal-error flags
    ScriptContext* scripts = nullptr;     // null: the world runs without scripts
    PhysicsWorld* physics = nullptr;      // null: no physics step; not owned
    int32_t physicsPriority = 0;          // the physics step's place among the fixedTick callbacks
    RenderManagerFactory renderManagers = nullptr;  // makes the layers' render managers
    ViewportCameraGetter cameraOf = nullptr;        // null: no shadow view
    ViewportCallbacks viewportCallbacks;            // run around every rendered viewport
};

// Where a tick is; scripts read it.
enum TickPhase : uint32_t {
    TickPhasePreTick = 0,
    TickPhaseFixedSteps = 1,
    TickPhasePostTick = 2,
    TickPhasePreRender = 3,
    TickPhaseIdle = 4,
};

class World : public EntityWorld {
public:
    // A world with the default timing and no parts.
    static World* create();
    // Creates the parts and the root entity. False when the world's script twin could not be made
    // (the parts exist; shut the world down).
    bool init(const WorldSetup& setup);
    // Releases the entities and the parts; the physics world and script context stay their owners'.
    // Calling it again does nothing.
    void shutdown();
    // Shuts the world down when that was not done, then frees it.
    static void free(World* world);

    // Advances the simulation; false when the engine's fatal-error flag ended the tick.
    bool tick(uint64_t milliseconds);
    // The shadow view, then every viewport in the rendering order.
    void render(RenderTargetSet& targets, Renderer& renderer);

    // A step below kMinFixedStepMs is reported and refused.
    void setFixedStep(uint64_t milliseconds);
    uint64_t getFixedStepMs() const { return fixedStep_; }
    // Scales the frame time that enters the accumulator; clamped to 0..kMaxStepMultiplier.
    void setFixedStepMultiplier(int64_t multiplier);
    uint32_t getFixedStepMultiplier() const { return multiplier_; }
    uint32_t getCurrentFrameNumber() const { return frameCount_; }
    uint32_t getTickPhase() const override { return tickPhase_; }
    uint64_t getSimulatedTimeMs() const { return static_cast<uint64_t>(fixedTickCount_) * fixedStep_; }
    // Milliseconds of the host clock since init.
    uint64_t getRealTimeMs() const;
    uint64_t getAccumulatorMs() const { return accumulator_; }
    uint64_t getElapsedTotalMs() const { return elapsedTotal_; }
    uint64_t getSimulatedTotalMs() const { return simulatedTotal_; }

    Entity* getRootEntity() const { return root_.get(); }
    SceneServices* getServices() const { return services_; }
    CoreContext* getCoreContext() const;
    ViewportManager* getViewportManager() const { return viewports_.get(); }
    LayerSystem* getLayerSystem() const override { return layers_.get(); }
    InputManager* getInput() const;
    PhysicsWorld* getPhysicsWorld() const override { return physics_; }
    MessageDispatcher* getMessageDispatcher() const override { return messages_.get(); }
    // The sound-source manager; null when the core context has no sound device ("AudioManager").
    AudioSystem* getAudioSystem() const override { return audio_.get(); }
    // The DefaultLightManager made at init.
    LightManager* getLightManager() const override { return lights_.get(); }
    ScriptObject* getScriptObject() const { return scriptObject_.get(); }
    // Made by init after the layer system; its drawLayer is a render callback of every layer and
    // its viewport pair runs around every viewport.
    BillboardBatcher* getBillboardBatcher() const { return billboards_.get(); }
    // Stepped in every fixed step after the fixedTick callbacks, interpolated after preRender.
    ParticleManager* getParticleManager() const { return particles_.get(); }

    void pausePhysics() { physicsPaused_ = 1; }
    void resumePhysics() { physicsPaused_ = 0; }
    bool isPhysicsPaused() const { return physicsPaused_ != 0; }

    bool areAllEntitiesLoaded() const { return entitiesLoading_ == 0; }
    int32_t getEntitiesLoading() const { return entitiesLoading_; }
    uint32_t getUpdateListSize() const { return static_cast<uint32_t>(updateList_.size()); }
    size_t getUpdateListCapacity() const { return updateList_.capacity(); }

    // A reset record from the pool; an empty pool is fatal.
    RenderableObject* allocateRenderableObject() override;
    // Returns a record to the pool; null does nothing. A record that is not one of the pool's, or
    // one that is already free, is fatal.
    void freeRenderableObject(RenderableObject* object) override;
    // Records not handed out, those never used included.
    uint32_t getFreeRenderableCount() const;

    // EntityWorld
    UpdateDispatcher* getUpdateDispatcher() override { return dispatcher_.get(); }
    EntityDestroyList* getDestroyList() override { return destroyList_.get(); }
    ScriptContext* getScriptContext() override { return scripts_; }
    VellContext* getContext() override;
    void beginEntityLoad() override { ++entitiesLoading_; }
    void endEntityLoad() override { --entitiesLoading_; }
    void addToUpdateList(Entity* entity) override;
    void removeFromUpdateList(Entity* entity) override;
    void queueRenderCallback(void* user, RenderCallback callback) override;
    void stopOnFatalError() override;
    bool hasFatalError() const override;
    uint32_t getRunFlags() const override;
    uint64_t getFixedTickCount() const override { return fixedTickCount_; }
    void forgetViewportCamera(const ViewportCamera* camera) override;
    ScreenMetrics getScreenMetrics() const override;
    void noteScriptMadeEntity(Entity* entity, const char* where) override;

    World(const World&) = delete;
    World& operator=(const World&) = delete;

private:
    struct RenderablePool;
    struct ScriptMadeEntity {
        Entity* entity;
        uint32_t serial;
        char where[kScriptMadePlaceSize];
    };
    // Releases each part the world owns the way that part is released.
    struct PartDeleter {
        void operator()(RenderablePool* pool) const;
        void operator()(EntityDestroyList* list) const;
        void operator()(UpdateDispatcher* dispatcher) const;
        void operator()(ViewportManager* viewports) const;
        void operator()(LayerSystem* layers) const;
        void operator()(MessageDispatcher* messages) const;
        void operator()(ScriptObject* object) const;
        void operator()(Entity* root) const;  // deconstructs the tree and releases the root
        void operator()(AudioSystem* audio) const;
        void operator()(LightManager* lights) const;
        void operator()(BillboardBatcher* batcher) const;
        void operator()(ParticleManager* particles) const;
    };
    template <typename T>
    using Part = std::unique_ptr<T, PartDeleter>;

    World();
    ~World() override;

    static void physicsTick(void* world, const TickEvent* event);
    // The viewport pair the world installs: the batcher's, then the one the setup gave.
    static void beforeViewport(void* world, Renderer& renderer);
    static void afterViewport(void* world, Renderer& renderer);
    void recycleScriptTemporaries();
    void applyPhysicsTransforms();
    void walkUpdateList(float alpha);
    void removeListed(Entity* entity);
    // Reports the noted entities still in the tree and not constructed, then forgets them all.
    bool isLeftUnconstructed(const ScriptMadeEntity& made) const;
    void checkScriptMadeEntities();

    SceneServices* services_ = nullptr;
    Part<Entity> root_;
    Part<ScriptObject> scriptObject_;
    uint64_t fixedStep_ = kDefaultFixedStepMs;
    uint64_t accumulator_ = 0;
    uint64_t startTime_ = 0;
    uint32_t fixedTickCount_ = 0;
    uint32_t frameCount_ = 0;
    uint64_t elapsedTotal_ = 0;
    uint64_t simulatedTotal_ = 0;
    uint32_t multiplier_ = 1;
    Part<RenderablePool> renderables_;
    Part<EntityDestroyList> destroyList_;
    Part<UpdateDispatcher> dispatcher_;
    Part<ViewportManager> viewports_;
    Part<LayerSystem> layers_;
    Part<AudioSystem> audio_;
    Part<LightManager> lights_;
    ScriptContext* scripts_ = nullptr;
    PhysicsWorld* physics_ = nullptr;
    uint8_t physicsPaused_ = 0;
    TickEntry* physicsTicker_ = nullptr;
    Part<MessageDispatcher> messages_;
    ViewportCameraGetter cameraOf_ = nullptr;
    ViewportCallbacks viewportCallbacks_;
    ViewportCallbacks chainedViewportCallbacks_;  // the setup's, run after the batcher's
    Part<BillboardBatcher> billboards_;
    Part<ParticleManager> particles_;
    NamePath shadowCameraPath_;
    uint32_t tickPhase_ = TickPhaseIdle;
    int32_t entitiesLoading_ = 0;
    uint8_t walking_ = 0;
    // Grown as needed and never shrunk, so that a steady frame allocates nothing. Entities keep
    // their slot in the update list as an index, never a pointer into it.
    std::vector<Entity*> pendingRemovals_;
    std::vector<Entity*> pendingAdditions_;
    std::vector<Entity*> updateList_;
    // The three lists give back the room the first frames' snaps took.
    BurstRoom updateListBurst_;
    RenderCallbackQueue renderCallbacks_;
    uint32_t scriptMadeCount_ = 0;
    uint32_t scriptMadePastBound_ = 0;  // made in this step while every slot held an unconstructed one
    ScriptMadeEntity scriptMade_[kScriptMadeEntityCapacity];
};

// The camera record of the "camera" component of the entity the path leads to from entity; null
// when the path, the component or the getter is missing.
ViewportCamera* findViewportCamera(Entity* entity, const NamePath& path, ViewportCameraGetter cameraOf);

}  // namespace vell
