/*
 * Builds the engine from the game's configuration files, loads the first scene and then runs the
 * game frame by frame. Start-up goes from the configuration to services, asset and component
 * types, platform objects, scripts and last the world, since each stage uses what earlier ones
 * made. Input collects in fixed queues that are emptied into the input manager before a frame.
 * Script, world and scene failures set a shared fatal flag, which the next frame turns into the
 * end of the process, while configuration errors end it at once. The destructor takes the parts
 * down from the world to the core context.
 */
#include "app/VellPlayerImpl.h"

#include "app/AchievementStoreImpl.h"
#include "app/DunmarkContext.h"
#include "app/GameCenterState.h"
#include "app/GameIdentity.h"
#include "app/LiveReload.h"
#include "assets/Collective.h"
#include "assets/CollectiveWorker.h"
#include "assets/formats/AssetCreators.h"
#include "assets/formats/PRSAnimationAsset.h"
#include "audio/AudioAssetCreators.h"
#include "audio/openal/ALAudio.h"
#include "audio/openal/StreamingAudioPlayer.h"
#include "components/AudioPlayerComponent.h"
#include "components/BackgroundControlComponent.h"
#include "components/BillboardComponent.h"
#include "components/BoneSpatialComponent.h"
#include "components/ChainComponent.h"
#include "components/DirLightComponent.h"
#include "components/FontAssetComponent.h"
#include "components/GenRockMeshComponent.h"
#include "components/ImageComponent.h"
#include "components/LightAnimatorComponent.h"
#include "components/LightEmitterComponent.h"
#include "components/ListenerComponent.h"
#include "components/MaterialComponent.h"
#include "components/MeshAssetComponent.h"
#include "components/MeshDataComponent.h"
#include "components/OmniLightComponent.h"
#include "components/ParticleEmitterComponent.h"
#include "components/ParticleSystemComponent.h"
#include "components/PathAnimationComponent.h"
#include "components/PathComponent.h"
#include "components/RTMaterialComponent.h"
#include "components/RenderableComponent.h"
#include "components/SkeletalAnimationComponent.h"
#include "components/SkinnedMeshComponent.h"
#include "components/SkyboxComponent.h"
#include "components/SoundComponent.h"
#include "components/SpatialAnimationComponent.h"
#include "components/SpatialSoundComponent.h"
#include "components/StaticMeshComponent.h"
#include "components/TextDataComponent.h"
#include "components/TextMaterialComponent.h"
#include "core/CString.h"
#include "core/ContainerManager.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FileManager.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/SystemDefaultDB.h"
#include "core/TaskManager.h"
#include "navigation/NavBaseComponent.h"
#include "navigation/NavTileComponent.h"
#include "navigation/NavTileMeshComponent.h"
#include "navigation/NavigationComponent.h"
#include "navigation/NavigationManager.h"
#include "physics/bullet/BulletCharacterControllerComponent.h"
#include "physics/bullet/BulletCollisionComponent.h"
#include "physics/bullet/BulletCollisionShapeManager.h"
#include "physics/bullet/BulletHingeConstraintComponent.h"
#include "physics/bullet/BulletPhysicsComponent.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "physics/bullet/BulletPointConstraintComponent.h"
#include "physics/bullet/BulletSliderConstraintComponent.h"
#include "render/DrawStyleAssetCreator.h"
#include "render/SimpleRenderManager.h"
#include "render/gl/GLRenderTargetSet.h"
#include "render/gl/GLRenderer.h"
#include "scene/AchievementStore.h"
#include "scene/CameraComponent.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityTree.h"
#include "scene/EngineConfig.h"
#include "scene/EntityUtils.h"
#include "scene/InputManager.h"
#include "scene/KeyCodes.h"
#include "scene/LayerConfig.h"
#include "scene/LookAtComponent.h"
#include "scene/ScriptComponent.h"
#include "scene/SpatialComponent.h"
#include "scene/TemplateAsset.h"
#include "scene/VellContext.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"
#include "script/ScriptLoader.h"
#include "script/bindings/ScriptApi.h"
#include "script/bindings/SoundApi.h"

#include <cstring>

namespace vell {

namespace {

const char* const kModule = "vell_player";
// The machine and platform names the game's data selects desktop settings by.
const char* const kMachineName = "mac";
const char* const kPlatformTag = "osx";
// The start-up and the destructor both hash this name, so the service is removed under the key it
// was added with.
const char* const kPlayerFactoryService = "AudioPlayerFactory";

}  // namespace

VellPlayerImpl::VellPlayerImpl(DunmarkContext* context) : context_(context) {
    // Filler values: an up flag of 2 is neither press nor release. Delivery reads only the first
    // keyCount_ and touchCount_ entries, so these are not delivered.
    for (QueuedKey& key : keys_) key = QueuedKey{kKeyNone, 2};
    for (QueuedTouch& touch : touches_) touch = QueuedTouch{TouchUnused, DunmarkTouchEvent{}};
}

// Runs once, before loadScene and setupRendering. config is the player's own record, filled in
// here and handed to the shell after the return. A script or world failure does not stop this
// method with an error; it leaves fatalError_ set for the caller to ask about.
void VellPlayerImpl::startUp(const char* resourcesPath, bool devConfig, DunmarkAppConfig& config) {
    core_ = CoreContext::create(CoreContextDesc{}, CoreContextWithTaskManager);
    engine_ = VellContext::create(core_);
    // The base path comes first because the engine configuration may then move the content root,
    // and both must be settled before game-config.json is opened.
    core_->environment()->setBasePath(FilePath::fromOutside(resourcesPath, "The game's folder"));
    applyEngineConfigRootPath(*core_, devConfig);

    // Read first: the game's name gives its documents and settings folders, which the settings
    // store and the engine's services are made over.
    if (!config_utils::loadConfig(*core_, "game-config.json", gameConfig_)) fatal(kModule, "Game config file error!");
    applyGameIdentity(config);

    // "mesh" collision shapes read the meshes of the entities' mesh-data components.
    auto* physics = new BulletPhysicsWorld(*engine_);
    physics->getShapeManager().setMeshAccessor(&MeshDataComponent::meshOf);
    physics_ = physics;
    navigation_ = NavigationManager::create(engine_);
    core_->addService(hashName(NavigationManager::serviceName()), navigation_);

    settings_ = SystemDefaultDB::create();
    core_->addService(hashName("SystemDefaultDB"), settings_);

    // The engine gets the bare tree while gameConfig_ stays its owner, which is why the destructor
    // clears this pointer.
    engine_->setGameConfig(gameConfig_.tree);

    ConfigNode device = config_utils::findDeviceConfig(gameConfig_, kMachineName);
    if (!config_utils::isValid(device))
        fatal(kModule, "game-config.json has no device config for this machine: no entry of \"device-configs\" "
                       "tagged \"%s\" or \"default\"", kMachineName);
    // Must precede the variant tags, the sound device and the platform record below: they use the
    // detail level, the sound quality and the pixels per inch read here.
    readDeviceConfig(device, config);

    const float density = context_->getDeviceInfo()->pixelDensity;
    // The tags pick the asset variants. A density of 1 gives "scale-one"; 1.5 is not below the
    // limit, so it gives "scale-two", as 2 does.
    variantTags_ = {detailLevel_, kPlatformTag, "packed", density < 1.5f ? "scale-one" : "scale-two"};
    // A start-up file that is missing or does not parse ends the start-up after its report.
    if (!engine_->getCollective()->loadAssetsConfig(variantTags_, FilePath("files-config.json")))
        fatal(kModule, "The game cannot start without its asset types");

    // Without a sound device (none present, or it refuses to open) the game runs silent.
    // The context (and the memory of its voices) waits for the first sound or music player.
    ALDeviceOpener opener;
    opener.deferContext = true;
    ALAudio* audio = ALAudio::create(lowQualitySounds_, opener);
    if (audio == nullptr) log(kModule, LogWarning, "No sound device: the game runs silent");
    auto* playerFactory = new StreamingAudioPlayerFactory();
    // The factory is registered as a service even without a device; audio is then null and is
    // handed on as it is.
    playerFactory->setDevice(audio);
    playerFactory_ = playerFactory;
    core_->addService(hashName(kPlayerFactoryService), playerFactory_);

    registerEngineTypes();

    // Made before the renderer, which takes the render targets in its constructor; the platform
    // record carries the same object to the engine.
    targets_ = GLRenderTargetSet::create();
    PlatformSetup platform;
    platform.audio = audio;
    platform.renderTargets = targets_;
    platform.renderer = new GLRenderer(core_, targets_);
    platform.pixelDensity = density;
    platform.pixelsPerInch = pixelsPerInch_;
    platform.scaleMode = 1;
    // The record has a detail level buffer of its own, so the text is copied and bounded by that
    // buffer's size.
    copyBounded(platform.detailLevel, detailLevel_, sizeof(platform.detailLevel));
    engine_->setPlatform(platform);

    engine_->createFileManager();
    engine_->createContainerManager();
    // The store's maker is set before the engine is asked to create the store.
    AchievementStore::setFactory(&AchievementStoreImpl::make);
    engine_->createAchievementStore();
    engine_->finishRegistration();

    LayerConfig* layers = engine_->getLayerConfig();
    layers->reset();
    if (!loadLayerConfig(*core_->environment(), *layers, FilePath("layers.json")))
        fatal(kModule, "The game cannot start without its render layers");

    // The world needs the script context, as createWorld looks up the class "World" in it. When
    // the scripts fail, world_ stays null, start() skips loadScene and the first frame ends the
    // game.
    setupScripts();
    if (!fatalError_) createWorld();
}

// The shell keeps the titles and the address whole.
static_assert(kMaxGameNameLength + sizeof(" on the web") <= kShellTextSize);
// The strict comparison leaves a byte for the terminator. In the check above, sizeof already
// counts it: " on the web" is 11 characters and takes 12 bytes, so a name of n characters needs n
// + 12.
static_assert(kMaxGameWebSiteLength < kShellTextSize);

// Reads the game's names into identity_ and lends them to the shell's record. The record holds
// plain pointers into these strings, so identity_ must not change while the shell may still read
// them.
void VellPlayerImpl::applyGameIdentity(DunmarkAppConfig& config) {
    std::string error;
    if (!readGameIdentity(gameConfig_, identity_, error)) fatal(kModule, "%s", error.c_str());
    // Set for every start, so that a game that names nothing gets the default folders back.
    (void)setGameFolderName(identity_.folder.c_str());
    // The document folder follows from the folder name set just above, so the two calls cannot be
    // swapped.
    core_->environment()->setDocumentPath(getGameDocumentFolder());
    config.title = identity_.title.c_str();
    config.webSiteMenuTitle = identity_.webSiteTitle.c_str();
    config.webSiteURL = identity_.webSite.c_str();
}

// Takes the settings of the chosen device entry, each with a default for a missing attribute. The
// values kept in members are used later: the sound quality, detail level and pixels per inch
// further on in startUp, the fixed step in createWorld.
void VellPlayerImpl::readDeviceConfig(const ConfigNode& device, DunmarkAppConfig& config) {
    // In milliseconds; without the attribute a step is 16 ms.
    config_utils::readUInt64(device, "fixed-step-ms", fixedStep_, 16);
    bool joysticks = false;
    config_utils::readBool(device, "joystick-enabled", joysticks, false);
    config.joystickEnabled = joysticks;
    config_utils::readBool(device, "low-quality-sounds", lowQualitySounds_, false);
    config_utils::readString(device, "detail-level", detailLevel_, sizeof(detailLevel_), "hires");
    float ppi = 72.0f;
    config_utils::readFloat(device, "screen-pixels-per-inch", ppi, 72.0f);
    // The configured figure is for a density of 1: the default of 72 on a screen of density 2
    // becomes 144.
    pixelsPerInch_ = ppi * context_->getDeviceInfo()->pixelDensity;
    // 0 and 1 scale alike; any other value written there, a fraction or a text too, stops the start.
    float scaleFactor = 1.0f;
    // The factor is checked but not stored, and the platform record's scale mode is a fixed 1. An
    // absent attribute passes, 1 passes, and 0.5 ends the start.
    if (config_utils::hasAttribute(device, "screen-scale-factor")) {
        // The return value separates a text from a number; scaleFactor alone could not, since 1 is
        // also the default.
        const bool number = config_utils::readFloat(device, "screen-scale-factor", scaleFactor, 1.0f);
        if (!number) fatal(kModule, "game-config.json: screen-scale-factor is not a number: it is 0 or 1");
        if (scaleFactor != 0.0f && scaleFactor != 1.0f)
            fatal(kModule, "game-config.json: Unsupported screen-scale-factor %g: it is 0 or 1", scaleFactor);
    }
}

void VellPlayerImpl::registerEngineTypes() {
    // These creators are handed over as function pointers, so registerAssetCreators receives them
    // from here together with the core context.
    OuterAssetCreators outer;
    outer.templates = &TemplateAssetCreator::registerAssetCreator;
    outer.drawStyles = &DrawStyleAssetCreator::registerAssetCreator;
    outer.prsAnimations = &PRSAnimationAssetCreator::registerAssetCreator;
    outer.wavAudio = &WAVAudioAssetCreator::registerAssetCreator;
    outer.oggAudio = &OGGAudioAssetCreator::registerAssetCreator;
    registerAssetCreators(core_, outer);

    // The component types in their registration order; those not built yet join in their places.
    // The animation controller is not among them.
    ComponentManager& components = *engine_->getComponentManager();
    SpatialComponent::registerType(components);
    SpatialAnimationComponent::registerType(components);
    ScriptComponent::registerType(components);
    MaterialComponent::registerType(components);
    RTMaterialComponent::registerType(components);
    TextMaterialComponent::registerType(components);
    MeshDataComponent::registerType(components);
    MeshAssetComponent::registerType(components);
    GenRockMeshComponent::registerType(components);
    RenderableComponent::registerType(components);
    StaticMeshComponent::registerType(components);
    SkinnedMeshComponent::registerType(components);
    ImageComponent::registerType(components);
    TextDataComponent::registerType(components);
    BillboardComponent::registerType(components);
    ChainComponent::registerType(components);
    ParticleSystemComponent::registerType(components);
    ParticleEmitterComponent::registerType(components);
    FontAssetComponent::registerType(components);
    BackgroundControlComponent::registerType(components);
    SkyboxComponent::registerType(components);
    LookAtComponent::registerType(components);
    CameraComponent::registerType(components);
    LightEmitterComponent::registerType(components);
    OmniLightComponent::registerType(components);
    DirLightComponent::registerType(components);
    LightAnimatorComponent::registerType(components);
    SoundComponent::registerType(components);
    SpatialSoundComponent::registerType(components);
    ListenerComponent::registerType(components);
    BoneSpatialComponent::registerType(components);
    SkeletalAnimationComponent::registerType(components);
    PathAnimationComponent::registerType(components);
    PathComponent::registerType(components);
    BulletCollisionComponent::registerType(components);
    BulletPhysicsComponent::registerType(components);
    // Constraints and the character; "vehicle" and "vehicle-wheel" have no implementation to register.
    BulletPointConstraintComponent::registerType(components);
    BulletHingeConstraintComponent::registerType(components);
    BulletSliderConstraintComponent::registerType(components);
    BulletCharacterControllerComponent::registerType(components);
    NavBaseComponent::registerType(components);
    NavTileComponent::registerType(components);
    NavTileMeshComponent::registerType(components);
    NavigationComponent::registerType(components);
    AudioPlayerComponent::registerType(components);
}

// Creates the script context, binds the engine's functions to it and loads the game's scripts.
// Runs after the engine has finished its own registration, and leaves the component registration
// closed again on success and on failure.
void VellPlayerImpl::setupScripts() {
    scripts_ = LuaScriptContext::create(core_);
    // Both sets of bindings are in place before a script file is loaded, so scripts can rely on
    // them from the start.
    registerScriptApi(*scripts_);
    registerAudioPlayerApi(*scripts_);
    ComponentManager* components = engine_->getComponentManager();
    // startUp has already closed the registration through the engine; it is opened again for the
    // component types that come with the scripts.
    components->reopenRegistration();
    if (!loadScripts(core_, scripts_, components, engine_->getScriptMetaRegistry(), "LuaBin", "LuaMeta",
                     "scripts.json", scriptSourcesFirst() ? "scripts" : nullptr)) {
        // Recorded here and in the engine, because the player's code asks this flag while
        // loadScene also asks the engine. The steps below still run, so the registration is not
        // left open.
        fatalError_ = true;
        engine_->setFatalError();
    }
    components->finishRegistration();
    // Follows the closing of the registration, so the constants cover the script types as well as
    // the built-in ones.
    publishComponentConstants(*scripts_, *components);
}

// Makes the world from the services, scripts and physics that startUp has prepared, then gives it
// its time step and layers.
void VellPlayerImpl::createWorld() {
    int32_t physicsPriority = 0;
    config_utils::readInt(gameConfig_, "physics-priority", physicsPriority, 0);
    world_ = World::create();
    WorldSetup setup;
    setup.services = engine_->getSceneServices();
    // The world's script twin needs the script class "World"; a script API without it runs the
    // world without scripts.
    setup.scripts = scripts_->findClass("World") != nullptr ? scripts_ : nullptr;
    setup.physics = physics_;
    setup.physicsPriority = physicsPriority;
    setup.renderManagers = &createRenderManager;
    setup.cameraOf = &CameraComponent::cameraOf;
    // On failure world_ keeps its pointer, so the destructor still frees the world, but it gets
    // neither a step nor layers.
    if (!world_->init(setup)) {
        fatalError_ = true;
        engine_->setFatalError();
        return;
    }
    world_->setFixedStep(fixedStep_);
    // Turns the configuration read from layers.json into layers of this world, which is why
    // startUp loads that file before it calls this method.
    engine_->getLayerConfig()->createLayers(*world_->getLayerSystem());
}

// Makes the scene from the template "start" and puts it under the world's root. It reports failure
// through fatalError_ instead of ending the process, so the next frame does that.
void VellPlayerImpl::loadScene() {
    Asset* asset = getAssetOfType(core_, templateTypeId(), templateKey("start"));
    if (asset == nullptr || world_ == nullptr) {
        log("VellPlayer", LogError, "loadScene: Couldn't load template start, the first scene");
        fatalError_ = true;
    } else {
        // The first scene is made once: the template's own tree becomes the scene when nothing
        // else holds the template, and the template leaves the cache; a later use of "start" reads
        // the file again.
        Entity* scene = static_cast<TemplateAsset*>(asset)->instantiateLast("scene-root");
        if (scene != nullptr) {
            // The scene joins the world before its script object is made and before it is
            // constructed, so both steps find it already in the tree. The release afterwards gives
            // up only this method's reference.
            scene->attachTo(world_->getRootEntity());
            // The world has no script context when createWorld found no script class "World"; the
            // scene then gets no script object either.
            if (world_->getScriptContext() != nullptr) scene->createScriptObject(scripts_);
            scene->construct();
            scene->release();
        }
        // Two separate holds are dropped: this one is the reference taken by getAssetOfType, the
        // next call removes the collective's own.
        asset->release();
        engine_->getCollective()->releaseAsset(templateTypeId(), templateKey("start"));
        // What the load parsed and built is freed by now: the first frames draw on fresh pages.
        releaseFreeMemory();
        // Starts the countdown in frame() that gives free memory back after each of the first
        // frames.
        freshFrames_ = kFreshFrames;
    }
    // Construction can fail inside the engine without a result here, so the engine's flag is
    // copied into the one that frame() checks.
    if (engine_->hasFatalError()) fatalError_ = true;
}

// The render targets are configured on the first call only. A later call still applies the
// launcher's choices and runs initGL again.
void VellPlayerImpl::setupRendering() {
    if (!renderTargetsConfigured_) {
        // Only this machine's entry: there is no "default" fallback for render targets.
        renderTargetCount_ = readRenderTargetConfigs(gameConfig_, kRenderTargetConfigTag, renderTargets_);
        // Without an entry for this machine the count is 0 and the targets keep the state they
        // were created in.
        if (renderTargetCount_ > 0) targets_->configure(renderTargetCount_, renderTargets_);
        renderTargetsConfigured_ = true;
    }
    const DunmarkLauncherChoices* choices = context_->getLauncherConfig();
    Renderer* renderer = engine_->getRenderer();
    // Without launcher choices the quality is 0, and the line below passes an empty parameter
    // text. Bloom needs a postProcessing of exactly 1.
    renderer->setTextureQuality(choices != nullptr ? static_cast<int32_t>(choices->textureQuality) : 0);
    engine_->setExtraParams(choices != nullptr && choices->postProcessing == 1 ? "bloom-enabled" : "");
    renderer->initGL();
}

// Called with the player's input mutex held. When the queue is full the new event is dropped and
// the earlier ones keep their order; up is 0 for a press and 1 for a release.
void VellPlayerImpl::queueKey(uint32_t key, uint32_t up) {
    if (keyCount_ >= kInputQueueCapacity) return;
    keys_[keyCount_++] = QueuedKey{key, up};
}

// Expects coordinates that normalise() has already converted. A full queue drops the new touch,
// whatever its kind, until the next delivery empties it.
void VellPlayerImpl::queueTouch(uint32_t kind, const DunmarkTouchEvent& normalised) {
    if (touchCount_ >= kInputQueueCapacity) return;
    touches_[touchCount_++] = QueuedTouch{kind, normalised};
}

// Wheel turns add up between ticks: turns of 1 and 2 reach the input manager as a single 3.
void VellPlayerImpl::addWheelDelta(const Vector3& delta) {
    wheel_.x += delta.x;
    wheel_.y += delta.y;
    wheel_.z += delta.z;
}

// Empties everything queued since the last tick into the input manager; the caller holds the input
// mutex. Order is kept among touches and among keys, but not between the kinds: touches go first,
// then the mouse, the wheel and the keys. After a fatal error nothing is delivered and the queues
// stay as they are.
void VellPlayerImpl::deliverInput() {
    if (fatalError_) return;
    InputManager* input = engine_->getInput();
    input->beginFrame();
    for (uint32_t i = 0; i < touchCount_; ++i) {
        const QueuedTouch& queued = touches_[i];
        const TouchSample sample{static_cast<int32_t>(queued.touch.id), static_cast<int64_t>(queued.touch.time),
                                 queued.touch.x, queued.touch.y};
        switch (queued.kind) {
            case TouchBegan: input->touchBegan(sample); break;
            case TouchMoved: input->touchMoved(sample); break;
            case TouchEnded: input->touchEnded(sample); break;
            // Cancelled touches take this branch and pass on the id alone, as their position is
            // not used.
            default: input->touchCancelled(sample.id); break;
        }
        if (trace_.touch != nullptr) trace_.touch(trace_.user, queued.kind, queued.touch);
    }
    touchCount_ = 0;
    // The manager gets the position on every tick, while the trace reports it only when it differs
    // from the one delivered before. Several moves within a tick therefore show up as one.
    input->setMousePosition(mousePosition_);
    if (trace_.mouse != nullptr &&
        (mousePosition_.x != deliveredMousePosition_.x || mousePosition_.y != deliveredMousePosition_.y))
        trace_.mouse(trace_.user, mousePosition_);
    deliveredMousePosition_ = mousePosition_;
    // Set on every tick, also when zero, so that a turn of the wheel does not carry over into the
    // next frame.
    input->setWheelDelta(wheel_);
    if (trace_.wheel != nullptr && (wheel_.x != 0.0f || wheel_.y != 0.0f || wheel_.z != 0.0f))
        trace_.wheel(trace_.user, wheel_);
    wheel_ = Vector3{0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < keyCount_; ++i) {
        // A press and a release queued in the same tick are both delivered, in that order, which
        // leaves the key up.
        input->setKeyState(keys_[i].key, keys_[i].up == 0);
        if (trace_.key != nullptr) trace_.key(trace_.user, keys_[i].key, keys_[i].up == 0);
    }
    keyCount_ = 0;
}

// width and height are in pixels. The render targets take them as they are, while the engine gets
// them divided by the density: 1720 by 1280 at a density of 2 becomes 860 by 640. density must not
// be zero.
void VellPlayerImpl::updateScreenMetrics(uint32_t width, uint32_t height, int32_t scaleMode, float density,
                                         float ppi) {
    if (targets_ != nullptr) targets_->setScreenSize(width, height);
    engine_->setScreenMetrics(Vector2{static_cast<float>(width) / density, static_cast<float>(height) / density},
                              scaleMode, density, ppi);
}

// The failing part has logged its cause; the fatal path ends the process (non-zero) and lets the
// tests trap the end. A failure a script call reached, at once or through a request it made that
// failed later (a load), is named with that call here too: no script runs at this point.
void VellPlayerImpl::endOnFatalError() {
    // An empty place means that no script call led to the failure, or that the engine was not
    // made; the plain message is used then.
    const char* place = engine_ != nullptr ? engine_->getFatalPlace() : "";
    if (place[0] != '\0')
        fatal(kModule, "The game stopped on a fatal error (reached from the script call at %s)", place);
    fatal(kModule, "The game stopped on a fatal error");
}

// Runs one frame: services, the world's tick, then drawing. The player has delivered the input and
// set the screen metrics before it. Returns false once an exit has been requested, which is looked
// at only after the frame has been drawn.
bool VellPlayerImpl::frame(uint64_t milliseconds) {
    // Failures noted during start-up or scene loading end the process here, before any part is
    // updated.
    if (fatalError_) endOnFatalError();
    // Achievements first; then new nav grids, and the path results, reach their components before
    // the scripts of this frame run.
    GameCenterState::instance().update();
    engine_->update();
    navigation_->update();
    navigation_->deliverResults();
    // A failed tick ends the game in the same frame, so a world in that state is not rendered.
    if (!world_->tick(milliseconds)) {
        fatalError_ = true;
        endOnFatalError();
    }
    RenderTargetSet* targets = engine_->getRenderTargets();
    Renderer* renderer = engine_->getRenderer();
    targets_->invalidateBinding();
    // Pending uploads go before the world's drawing, so that this frame can already use them.
    renderer->processPendingUploads();
    world_->render(*targets, *renderer);
    renderer->endFrame();
    targets_->endFrame();
    // The scene's first frames make its programs and its first buffers; what they free goes back
    // too, before the frames after them draw.
    if (freshFrames_ > 0) {
        --freshFrames_;
        releaseFreeMemory();
    }
    return !engine_->isExitRequested();
}

// Answers false at the first part that is still at work: the asset worker, the core tasks, the
// containers, then the files. A part that does not exist counts as idle.
bool VellPlayerImpl::isBackgroundIdle() const {
    if (!engine_->getCollective()->worker()->isIdle()) return false;
    const TaskManager* tasks = core_->coreTaskManager();
    if (tasks != nullptr && !tasks->isIdle()) return false;
    // Files and saves: only reads; a finished request waits for the frame's update, and one
    // submitted since the last update starts there.
    const ContainerManager* containers = engine_->getContainerManager();
    if (containers != nullptr && containers->isBusy()) return false;
    const FileManager* files = engine_->getFileManager();
    return files == nullptr || !files->isBusy();
}

// Asks isWorking, which takes in writes and saves, where isBackgroundIdle asks isBusy about reads
// alone. Asset loads and core tasks are not looked at, so a loop that needs both has to ask both.
bool VellPlayerImpl::areWritesIdle() const {
    const ContainerManager* containers = engine_->getContainerManager();
    if (containers != nullptr && containers->isWorking()) return false;
    const FileManager* files = engine_->getFileManager();
    return files == nullptr || !files->isWorking();
}

// Wakes the asset worker and lets the task manager take up its queue. It does not wait for either;
// the caller polls isBackgroundIdle for that.
void VellPlayerImpl::startBackgroundWork() {
    engine_->getCollective()->worker()->wake();
    if (TaskManager* tasks = core_->coreTaskManager(); tasks != nullptr) tasks->advance();
}

void VellPlayerImpl::setLockstep(bool lockstep) {
    if (TaskManager* tasks = core_->coreTaskManager(); tasks != nullptr) tasks->setLockstep(lockstep);
}

// Maps a point to the range -1 to 1 on both axes, without turning y over. With 1720 pixels at a
// density of 2, x = 0 gives -1, x = 430 gives 860 / 860 - 1 = 0 and x = 860 gives 1. A screen
// without size gives the centre, which avoids a division by zero.
Vector2 VellPlayerImpl::normalise(float x, float y, const DunmarkDeviceInfo& info) {
    if (info.pixelWidth == 0 || info.pixelHeight == 0) return Vector2{0.0f, 0.0f};
    const float d = info.pixelDensity;
    return Vector2{x * d / (static_cast<float>(info.pixelWidth) * 0.5f) - 1.0f,
                   y * d / (static_cast<float>(info.pixelHeight) * 0.5f) - 1.0f};
}

// Also has to cope with a start-up that stopped half-way, so the parts are checked before they are
// taken down.
VellPlayerImpl::~VellPlayerImpl() {
    config_utils::releaseConfig(gameConfig_);
    if (engine_ != nullptr) {
        // The configuration tree has just been released, so the engine must not keep its pointer
        // to it.
        engine_->setGameConfig(nullptr);
        engine_->setEngineConfig(nullptr);
    }
    if (core_ != nullptr && engine_ != nullptr) {
        // The world goes first because it was set up with the script context and the physics
        // world, which are destroyed right after it.
        World::free(world_);
        world_ = nullptr;
        if (scripts_ != nullptr) LuaScriptContext::destroy(scripts_);
        scripts_ = nullptr;
        delete physics_;
        physics_ = nullptr;
        // The world's components have left the manager; its tasks are cancelled here and their
        // completions only let go of their assets when the task manager stops.
        if (navigation_ != nullptr) {
            // A service is removed from the core before its object is destroyed, so that no lookup
            // can return a dead one. The player factory and the settings store below follow the
            // same order.
            core_->removeService(hashName(NavigationManager::serviceName()));
            NavigationManager::destroy(navigation_);
            navigation_ = nullptr;
        }
        if (playerFactory_ != nullptr) {
            core_->removeService(hashName(kPlayerFactoryService));
            delete playerFactory_;
            playerFactory_ = nullptr;
        }
        if (settings_ != nullptr) {
            core_->removeService(hashName("SystemDefaultDB"));
            SystemDefaultDB::destroy(settings_);
        }
        // Stopped while the engine still exists: the completions run here release assets, and the
        // asset service goes with the engine context below.
        core_->coreTaskManager()->stop();
        // The engine context deletes the sound device after the asset service.
        VellContext::destroy(engine_);
        engine_ = nullptr;
    }
    // The core goes last, since the services were registered with it and the engine was created
    // over it. It stands outside the block above so that it is also destroyed when there is no
    // engine.
    if (core_ != nullptr) CoreContext::destroy(core_);
}

}  // namespace vell
