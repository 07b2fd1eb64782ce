#pragma once
// The engine context: the one object per process that owns the engine's managers (asset service,
// component manager, entity pool, layer configuration, script metadata, input, file and container
// managers, achievement store) and holds the platform objects the game hands it (sound device,
// render targets, renderer). It also keeps what the whole engine shares: the device and display
// record, the entity tag table, the application-event listeners, the run flags and the game's
// configuration trees.
//
// The game creates it after the core context, installs the platform, creates the file, container
// and achievement services, finishes registration, then calls update once per frame. Everything
// runs on the frame thread except getTagId, which any thread may call.

#include "core/FilePath.h"
#include "core/ReportOnce.h"
#include "core/math/Vector2.h"
#include "scene/EntityTagTable.h"
#include "scene/SceneLimits.h"
#include "scene/SceneServices.h"
#include "scene/SystemInfo.h"

#include <cstdint>

namespace vell {

class AchievementStore;
class Audio;
class Collective;
class ComponentManager;
class ContainerManager;
class CoreContext;
class DataTree;
class EntityContext;
class FileManager;
class InputManager;
class LayerConfig;
class MaterialCache;
class RenderTargetSet;
class Renderer;
class RendererShader;
class ScriptMetaRegistry;

// What the game application hands the engine context once its platform objects exist. The
// context takes ownership of the sound device, the render targets and the renderer.
struct PlatformSetup {
    uint32_t runFlags = 0;                    // RunFlags
    Audio* audio = nullptr;                   // null: no sound
    RenderTargetSet* renderTargets = nullptr;
    Renderer* renderer = nullptr;             // null: no rendering
    float pixelDensity = 1.0f;
    float pixelsPerInch = 0.0f;
    int32_t scaleMode = 1;
    char detailLevel[kDetailLevelSize] = {};
};

enum ApplicationEvent : int32_t {
    ApplicationEnterBackground = 0,
    ApplicationEnterForeground = 1,
};

using ApplicationEventCallback = void (*)(void* user, int32_t event);

class VellContext {
public:
    // Creates the asset service (registered as "Collective"), the component manager, the entity
    // pool, the layer configuration, the script meta registry and the input manager, in that
    // order, and registers the scene services record as "SceneServices". The record comes from
    // the core context's small-block allocator; a failed allocation is fatal.
    static VellContext* create(CoreContext* core);
    // Destroys everything the context owns and the platform objects it was given, in the reverse
    // of their dependencies: the asset service first, the renderer last.
    static void destroy(VellContext* context);

    // Takes the platform objects; registers the sound device as "AudioManager" and the renderer
    // as "Renderer", and makes the material cache over the renderer. Once only: a second call is
    // reported and refused (false), and its objects stay the caller's.
    bool setPlatform(const PlatformSetup& setup);
    // Each makes its service once; a later call returns the one already made.
    FileManager* createFileManager();
    ContainerManager* createContainerManager();
    // Over the container manager, so call it after createContainerManager (before, it is reported
    // and null). Null also when no achievement store implementation is registered.
    AchievementStore* createAchievementStore();
    // Closes registration in the component manager and the asset service.
    void finishRegistration();
    // The frame step: the asset cleanup if one was requested, the asset deliveries, then the
    // polls of the core, file and container task managers, then the achievement store.
    void update();

    CoreContext* getCoreContext() const { return core_; }
    const SystemInfo& getSystemInfo() const { return systemInfo_; }
    uint32_t getRunFlags() const { return services_.runFlags; }
    Collective* getCollective() const { return collective_; }
    ComponentManager* getComponentManager() const { return componentManager_; }
    LayerConfig* getLayerConfig() const { return layerConfig_; }
    EntityContext* getEntityContext() const { return entityContext_; }
    ScriptMetaRegistry* getScriptMetaRegistry() const { return scriptMetaRegistry_; }
    InputManager* getInput() const { return input_; }
    Audio* getAudio() const { return audio_; }
    RenderTargetSet* getRenderTargets() const { return renderTargets_; }
    Renderer* getRenderer() const { return renderer_; }
    MaterialCache* getMaterialCache() const { return materialCache_; }
    FileManager* getFileManager() const { return fileManager_; }
    ContainerManager* getContainerManager() const { return containerManager_; }
    AchievementStore* getAchievementStore() const { return achievementStore_; }
    // The record worlds, entity-tree files and templates read; kept up to date by this context.
    SceneServices* getSceneServices() { return &services_; }
    EntityTagTable& getTagTable() { return tags_; }

    // Background music folder, "Music" by default.
    const FilePath& getMusicPath() const { return musicPath_; }
    void setMusicPath(const FilePath& path) { musicPath_ = path; }

    // The game's free text for scripts; cut to kExtraParamsSize - 1 characters, null empties it.
    void setExtraParams(const char* text);
    void setScreenPointSize(const Vector2& size);
    void setScreenMetrics(const Vector2& size, int32_t scaleMode, float pixelDensity, float pixelsPerInch);
    Vector2 getScreenPointSize() const { return screenPointSize_; }
    // The point size times the pixel density.
    Vector2 getScreenPixelSize() const;

    // Makes the debug line programs (vertex part "Debug3D" or "Debug2D", fragment part "Color")
    // through the renderer, once each.
    // Nothing without a renderer.
    void createDebugPrograms();
    // The debug line programs made so far; null until made.
    RendererShader* getDebug3DProgram() const { return debug3D_; }
    RendererShader* getDebug2DProgram() const { return debug2D_; }
    // The debug line programs for drawing, made at the first ask (a game that never draws debug
    // lines never compiles them); one that fails is not asked for again. Null without a renderer.
    // Render thread.
    RendererShader* debug3DProgram();
    RendererShader* debug2DProgram();

    void requestExit() { exitRequested_ = 1; }
    bool isExitRequested() const { return exitRequested_ != 0; }
    // On by default: the shell turns mouse input into touches.
    void enableTouchEmulation() { touchEmulation_ = 1; }
    void disableTouchEmulation() { touchEmulation_ = 0; }
    bool isTouchEmulationEnabled() const { return touchEmulation_ != 0; }
    // Shared with the worlds: a failed script call sets it through the scene services record.
    void setFatalError() { services_.fatalError = 1; }
    void clearFatalError() {
        services_.fatalError = 0;
        services_.fatalPlace[0] = '\0';
    }
    // The script call the failure that set the flag was reached from; "" when none.
    const char* getFatalPlace() const { return services_.fatalPlace; }
    bool hasFatalError() const { return services_.fatalError != 0; }
    // The next update releases every cached asset that nobody holds.
    void requestAssetCleanup() { assetCleanupRequested_ = 1; }

    // The trees stay their owner's.
    void setGameConfig(DataTree* tree) { gameConfig_ = tree; }
    DataTree* getGameConfig() const { return gameConfig_; }
    void setEngineConfig(DataTree* tree) { engineConfig_ = tree; }
    DataTree* getEngineConfig() const { return engineConfig_; }

    // Appends a listener; false (reported) when all kMaxApplicationEventListeners are taken.
    bool addApplicationEventListener(void* user, ApplicationEventCallback callback);
    // Removes the listener of that user, moving the last listener into its place. A user that
    // is not listed is fatal.
    void removeApplicationEventListener(void* user);
    uint32_t getApplicationEventListenerCount() const { return listenerCount_; }
    // Calls every listener in list order with ApplicationEnterBackground or ...Foreground. A
    // callback may add and remove listeners: each listener registered when the notification
    // began is called once unless it is removed before its turn; one added waits for the next.
    void notifyEnterBackground() { notifyApplicationEvent(ApplicationEnterBackground); }
    void notifyEnterForeground() { notifyApplicationEvent(ApplicationEnterForeground); }

    // The tag's index, added when new. A 65th name, or a name of kTagNameSize characters or
    // more, is fatal. Any thread.
    uint8_t getTagId(const char* name) { return tags_.getTagId(name); }
    // kNoTag when the name is not in the table.
    uint8_t findTagId(const char* name) const { return tags_.findTagId(name); }
    uint8_t findTagIndexById(uint32_t id) const { return tags_.findTagIndexById(id); }
    // The empty text for an index out of range.
    const char* getTagName(uint8_t index) const { return tags_.getTagName(index); }

    VellContext(const VellContext&) = delete;
    VellContext& operator=(const VellContext&) = delete;

private:
    struct Listener {
        void* user;
        ApplicationEventCallback callback;
        uint32_t serial;  // tells a registration apart from a later one of the same user
    };

    explicit VellContext(CoreContext* core);
    ~VellContext() = default;
    void notifyApplicationEvent(int32_t event);
    void updateScreen();

    CoreContext* core_;
    SystemInfo systemInfo_;
    Audio* audio_ = nullptr;
    RenderTargetSet* renderTargets_ = nullptr;
    Renderer* renderer_ = nullptr;
    MaterialCache* materialCache_ = nullptr;
    Vector2 screenPointSize_;
    Collective* collective_ = nullptr;
    ComponentManager* componentManager_ = nullptr;
    LayerConfig* layerConfig_ = nullptr;
    EntityContext* entityContext_ = nullptr;
    ContainerManager* containerManager_ = nullptr;
    FileManager* fileManager_ = nullptr;
    AchievementStore* achievementStore_ = nullptr;
    ScriptMetaRegistry* scriptMetaRegistry_ = nullptr;
    InputManager* input_ = nullptr;
    uint8_t platformInstalled_ = 0;
    uint8_t assetCleanupRequested_ = 0;
    RendererShader* debug3D_ = nullptr;
    RendererShader* debug2D_ = nullptr;
    bool debug3DTried_ = false;
    bool debug2DTried_ = false;
    Listener listeners_[kMaxApplicationEventListeners] = {};
    uint32_t listenerCount_ = 0;
    uint32_t nextListenerSerial_ = 0;
    FilePath musicPath_{"Music"};
    uint8_t exitRequested_ = 0;
    uint8_t touchEmulation_ = 1;
    DataTree* gameConfig_ = nullptr;
    DataTree* engineConfig_ = nullptr;
    SceneServices services_;  // run flags, the fatal-error flag and the screen metrics live here
    EntityTagTable tags_;
    ReportOnce readerReports_;
};

}  // namespace vell
