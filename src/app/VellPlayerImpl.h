#pragma once
// The game application's engine: built in a fixed order at start-up, driven one frame at a time,
// torn down in the reverse order. The input queues fill on the shell's event thread and empty
// at the start of each frame; the player's input mutex guards them (taken by VellPlayer).

#include "app/AppLimits.h"
#include "app/DunmarkRecords.h"
#include "app/GameIdentity.h"
#include "core/ConfigUtils.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "render/RenderTargetConfig.h"
#include "gpu/RenderLimits.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vell {

class AudioPlayerFactory;
class CoreContext;
class DunmarkContext;
class GLRenderTargetSet;
class LuaScriptContext;
class NavigationManager;
class PhysicsWorld;
class SystemDefaultDB;
class VellContext;
class World;

// A queued key: up 0 for a press, 1 for a release. Entries never written hold {87, 2}; only the
// count tells which entries are queued, so delivered ones are left as they are.
struct QueuedKey {
    uint32_t key;
    uint32_t up;
};

enum QueuedTouchKind : uint32_t {
    TouchBegan = 0,
    TouchMoved = 1,
    TouchEnded = 2,
    TouchCancelled = 3,
    TouchUnused = 4,
};

// A queued touch with its position normalised to -1..1.
struct QueuedTouch {
    uint32_t kind;
    DunmarkTouchEvent touch;
};

// What reached the input manager, one call per delivered event (for --trace-input).
struct InputTraceSink {
    void* user = nullptr;
    void (*key)(void* user, uint32_t key, bool down) = nullptr;
    void (*touch)(void* user, uint32_t kind, const DunmarkTouchEvent& touch) = nullptr;
    void (*mouse)(void* user, const Vector2& position) = nullptr;  // only when it moved
    void (*wheel)(void* user, const Vector3& delta) = nullptr;     // only when not zero
};

class VellPlayerImpl {
public:
    explicit VellPlayerImpl(DunmarkContext* context);
    // The teardown: world, scripts, services, engine context, core context.
    ~VellPlayerImpl();
    VellPlayerImpl(const VellPlayerImpl&) = delete;
    VellPlayerImpl& operator=(const VellPlayerImpl&) = delete;

    // Builds the engine over the resources folder; may set config.joystickEnabled. Configuration
    // errors end the process; script failures set the fatal flag.
    void startUp(const char* resourcesPath, bool devConfig, DunmarkAppConfig& config);
    void setupScripts();
    void createWorld();
    // Instantiates the template "start" under the world's root; a missing one sets the fatal flag.
    void loadScene();
    // With the GL context current: debug programs, render targets (first call only), texture
    // quality, extra parameters and the renderer's GL state.
    void setupRendering();

    // Queue operations; the caller holds the input mutex. Full queues drop the newest entry.
    void queueKey(uint32_t key, uint32_t up);
    void queueTouch(uint32_t kind, const DunmarkTouchEvent& normalised);
    void setMousePosition(const Vector2& normalised) { mousePosition_ = normalised; }
    void addWheelDelta(const Vector3& delta);
    // Hands the queues to the input manager and empties them; nothing while the fatal flag is set.
    void deliverInput();

    void updateScreenMetrics(uint32_t width, uint32_t height, int32_t scaleMode, float density, float ppi);
    // One engine frame; false when a script asked to exit. A fatal error ends the process.
    bool frame(uint64_t milliseconds);

    // True when the asset loader and the core task manager have nothing queued and nothing
    // running, and the container and file managers run no read that was started before the last
    // update.
    bool isBackgroundIdle() const;
    // True when the container and file managers run no request at all (writes and saves
    // included) that was started before the last update.
    bool areWritesIdle() const;
    // Wakes the asset loader and the core task manager for everything queued so far.
    void startBackgroundWork();
    // Puts the core task manager (nav-mesh rasterising, generated meshes, text layout) in lockstep
    // (TaskManager.h) or out of it. The asset loader needs none: woken only by its update or
    // startBackgroundWork, it finds nothing queued at an update that follows a wait for
    // isBackgroundIdle.
    void setLockstep(bool lockstep);

    void setInputTrace(const InputTraceSink& sink) { trace_ = sink; }

    // Window points (origin bottom left) to -1..1 over the view; a zero pixel size gives (0, 0).
    static Vector2 normalise(float x, float y, const DunmarkDeviceInfo& info);

    bool hasFatalError() const { return fatalError_; }
    uint64_t fixedStepMs() const { return fixedStep_; }
    const std::vector<std::string>& variantTags() const { return variantTags_; }
    float pixelsPerInch() const { return pixelsPerInch_; }
    const char* detailLevel() const { return detailLevel_; }
    uint32_t renderTargetCount() const { return renderTargetCount_; }
    const RenderTargetConfig* renderTargetDescs() const { return renderTargets_; }
    uint32_t queuedKeyCount() const { return keyCount_; }
    uint32_t queuedTouchCount() const { return touchCount_; }
    CoreContext* coreContext() const { return core_; }
    VellContext* engineContext() const { return engine_; }
    World* world() const { return world_; }
    // The "SystemDefaultDB" service: the player's settings store.
    SystemDefaultDB* settings() const { return settings_; }
    PhysicsWorld* physicsWorld() const { return physics_; }
    NavigationManager* navigationManager() const { return navigation_; }

    // The name, folders and web site the game gave itself (or Glimmerfen's).
    const GameIdentity& identity() const { return identity_; }

private:
    // Reads the game's name from its configuration; sets its folders and its titles in the record.
    void applyGameIdentity(DunmarkAppConfig& config);
    void readDeviceConfig(const ConfigNode& device, DunmarkAppConfig& config);
    void registerEngineTypes();
    void endOnFatalError();

    DunmarkContext* context_;
    CoreContext* core_ = nullptr;
    VellContext* engine_ = nullptr;
    LuaScriptContext* scripts_ = nullptr;
    PhysicsWorld* physics_ = nullptr;
    NavigationManager* navigation_ = nullptr;
    AudioPlayerFactory* playerFactory_ = nullptr;
    SystemDefaultDB* settings_ = nullptr;
    World* world_ = nullptr;
    GLRenderTargetSet* targets_ = nullptr;  // owned by the engine context once installed
    uint64_t fixedStep_ = 16;
    bool fatalError_ = false;
    // The frames after the scene's load that give the heap's free memory back as they end.
    static constexpr uint32_t kFreshFrames = 2;
    uint32_t freshFrames_ = 0;
    bool renderTargetsConfigured_ = false;
    bool lowQualitySounds_ = false;

    QueuedKey keys_[kInputQueueCapacity];
    uint32_t keyCount_ = 0;
    QueuedTouch touches_[kInputQueueCapacity];
    uint32_t touchCount_ = 0;
    Vector2 mousePosition_;
    Vector2 deliveredMousePosition_;
    Vector3 wheel_;

    GameIdentity identity_;  // the record's titles point into it
    ConfigNode gameConfig_;  // owns the parsed "game-config.json" for the whole run
    std::vector<std::string> variantTags_;
    float pixelsPerInch_ = 0.0f;
    char detailLevel_[kDetailLevelTextSize] = {};
    RenderTargetConfig renderTargets_[kMaxOffscreenTargets];
    uint32_t renderTargetCount_ = 0;
    InputTraceSink trace_;
};

}  // namespace vell
