/*
 * Owns the engine's subsystems, publishes them as services of the core context and carries them
 * through start, per-frame update and teardown. create builds the parts that need no platform;
 * setPlatform then installs audio, renderer and render targets once, and the file, container and
 * achievement parts are made on request. Screen values are kept in systemInfo_ and
 * screenPointSize_ and mirrored into services_ by updateScreen, which has to follow each change to
 * them. destroy takes things down in an order set by who still uses whom. Application events go to
 * a small listener table that may change while it is being notified.
 */
#include "scene/VellContext.h"

#include "scene/AchievementStore.h"
#include "assets/Collective.h"
#include "audio/Audio.h"
#include "core/CString.h"
#include "core/ContainerManager.h"
#include "core/CoreContext.h"
#include "core/FileManager.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/TaskManager.h"
#include "render/MaterialCache.h"
#include "render/RenderTargetSet.h"
#include "gpu/Renderer.h"
#include "gpu/RendererShader.h"
#include "scene/ComponentManager.h"
#include "scene/EntityContext.h"
#include "scene/InputManager.h"
#include "scene/LayerConfig.h"
#include "scene/ScriptMetaRegistry.h"

#include <new>

namespace vell {

namespace {

const char* const kModule = "VellContext";

uint32_t collectiveId() {
    // Built on the first call and kept, so adding and removing the service use the same id; the
    // two functions below work alike.
    static const NamedId id("Collective");
    return id;
}

uint32_t audioManagerId() {
    static const NamedId id("AudioManager");
    return id;
}

uint32_t rendererId() {
    static const NamedId id("Renderer");
    return id;
}

// Copies at most size - 1 characters of text; null gives the empty text.
void copyCut(char* destination, const char* text, uint32_t size) {
    copyBounded(destination, text != nullptr ? text : "", size);
}

// A debug line program: the named vertex part and the plain colour fragment part.
RendererShader* createDebugProgram(Renderer& renderer, const char* name) {
    ShaderProgramDesc description;
    description.vertexPartCount = 1;
    description.fragmentPartCount = 1;
    description.vertexParts[0] = name;
    description.fragmentParts[0] = "Color";
    // The caller owns the program; the context deletes its two in destroy.
    return renderer.createShaderProgram(description);
}

}  // namespace

VellContext::VellContext(CoreContext* core) : core_(core) {
    services_.core = core;
    services_.engine = this;
    // These are addresses of the context's own members, so they hold only while the context stays
    // where it was built.
    services_.tags = &tags_;
    services_.readerReports = &readerReports_;
}

VellContext* VellContext::create(CoreContext* core) {
    void* block = allocateFrom(*core->smallAllocator(), sizeof(VellContext));
    if (block == nullptr) fatal(kModule, "Out of memory for the engine context");
    auto* context = new (block) VellContext(core);
    context->systemInfo_.deviceId = getDeviceId();
    context->systemInfo_.machine = getMachineType();
    context->systemInfo_.platform = PlatformOSX;
    // Set before the subsystems are created from the core, so one that asks it for the engine
    // context finds this one, though with its later members still unset.
    core->setVellContext(context);

    context->collective_ = new Collective(core);
    core->addService(collectiveId(), context->collective_);

    context->componentManager_ = ComponentManager::create(core);
    // Takes the component manager, which must therefore exist first; destroy releases the two in
    // the opposite order.
    context->entityContext_ = EntityContext::create(core, context, context->componentManager_);
    context->layerConfig_ = LayerConfig::create();
    context->scriptMetaRegistry_ = ScriptMetaRegistry::create(core);
    context->input_ = InputManager::create(core);

    SceneServices& services = context->services_;
    services.collective = context->collective_;
    services.entities = context->entityContext_;
    services.input = context->input_;
    // Published once the pointers above are filled in. The service is the member itself, so later
    // changes by setPlatform and updateScreen show through the same address.
    core->addService(sceneServicesId(), &services);
    return context;
}

void VellContext::destroy(VellContext* context) {
    if (context == nullptr) return;
    // Kept in a local because it is still needed to free the memory after the context's destructor
    // has run.
    CoreContext* core = context->core_;

    // Cached templates hold entities, so the assets go while the entity pool and the scene
    // services they reach are still there.
    core->removeService(collectiveId());
    delete context->collective_;
    context->collective_ = nullptr;
    core->removeService(sceneServicesId());

    // The programs came from the renderer, so they go while it still exists. Deleting a null one
    // does nothing.
    delete context->debug3D_;
    delete context->debug2D_;
    context->debug3D_ = nullptr;
    context->debug2D_ = nullptr;

    LayerConfig::destroy(context->layerConfig_);
    EntityContext::destroy(context->entityContext_);
    ComponentManager::destroy(context->componentManager_);

    // The store's outstanding container requests are delivered before it goes, as far as the end's
    // bounded wait allows; the store's last saves wait for what is still under way, or are kept.
    if (context->containerManager_ != nullptr) context->containerManager_->settle();
    // Goes before the container manager, because the store was created with a reference to it.
    AchievementStore::destroy(context->achievementStore_);
    if (context->containerManager_ != nullptr) ContainerManager::destroy(context->containerManager_);

    if (context->fileManager_ != nullptr) FileManager::destroy(context->fileManager_);
    InputManager::destroy(context->input_);
    ScriptMetaRegistry::destroy(context->scriptMetaRegistry_);

    if (context->audio_ != nullptr) {
        core->removeService(audioManagerId());
        delete context->audio_;
    }
    // One object may serve as both renderer and render targets; it is deleted once.
    const bool targetsAreRenderer =
        context->renderTargets_ != nullptr && context->renderer_ != nullptr &&
        dynamic_cast<void*>(context->renderTargets_) == dynamic_cast<void*>(context->renderer_);
    // The comparison above must precede this delete: dynamic_cast to void* reads the live object
    // to find its full address, which makes two different base pointers to one object compare
    // equal.
    if (context->renderer_ != nullptr) {
        core->removeService(rendererId());
        // The cache was created on this renderer, so it is destroyed first.
        MaterialCache::destroy(context->materialCache_);
        delete context->renderer_;
    }
    // The set's destructor releases its GL objects: the player destroys the context while its
    // GL context is still current.
    if (!targetsAreRenderer) delete context->renderTargets_;

    // If the core has been given another context meanwhile, that one stays registered.
    if (core->vellContext() == context) core->setVellContext(nullptr);
    context->~VellContext();
    freeTo(*core->smallAllocator(), context, sizeof(VellContext));
}

// Works once. The audio, renderer and render target objects then belong to the context, which
// deletes them in destroy; a refused second call stores nothing from its setup.
bool VellContext::setPlatform(const PlatformSetup& setup) {
    if (platformInstalled_ != 0) {
        log(kModule, LogError, "The platform is installed already");
        return false;
    }
    platformInstalled_ = 1;
    systemInfo_.pixelDensity = setup.pixelDensity;
    systemInfo_.pixelsPerInch = setup.pixelsPerInch;
    systemInfo_.scaleMode = setup.scaleMode;
    copyCut(systemInfo_.detailLevel, setup.detailLevel, sizeof(systemInfo_.detailLevel));
    services_.runFlags = setup.runFlags;
    audio_ = setup.audio;
    renderTargets_ = setup.renderTargets;
    renderer_ = setup.renderer;
    // Each of the three objects may be null. The service and the material cache exist only when
    // their object does, and destroy tests the same pointers.
    if (audio_ != nullptr) core_->addService(audioManagerId(), audio_);
    if (renderer_ != nullptr) {
        core_->addService(rendererId(), renderer_);
        materialCache_ = MaterialCache::create(core_, renderer_);
    }
    // Carries the new density and scale mode into the shared services; the point size is whatever
    // was set before, if anything.
    updateScreen();
    return true;
}

// Creates the manager on the first call and returns the same one afterwards; until then update and
// destroy pass over it.
FileManager* VellContext::createFileManager() {
    if (fileManager_ == nullptr) fileManager_ = FileManager::create(core_);
    return fileManager_;
}

ContainerManager* VellContext::createContainerManager() {
    if (containerManager_ == nullptr) containerManager_ = ContainerManager::create(core_);
    return containerManager_;
}

AchievementStore* VellContext::createAchievementStore() {
    if (achievementStore_ != nullptr) return achievementStore_;
    // createContainerManager has to come first, as the store keeps working through that manager.
    // Failing here leaves nothing behind, so the call can be repeated later.
    if (containerManager_ == nullptr) {
        log(kModule, LogError, "The achievement store needs the container manager");
        return nullptr;
    }
    achievementStore_ = AchievementStore::create(*containerManager_);
    return achievementStore_;
}

void VellContext::finishRegistration() {
    componentManager_->finishRegistration();
    collective_->finishRegistration();
}

void VellContext::update() {
    // The release waits for this point, ahead of the collective's own update, and one release
    // answers however many requests were made since the last frame.
    if (assetCleanupRequested_ != 0) {
        collective_->releaseCachedAssets();
        assetCleanupRequested_ = 0;
    }
    collective_->update();
    if (TaskManager* tasks = core_->coreTaskManager(); tasks != nullptr) tasks->update();
    if (fileManager_ != nullptr) fileManager_->update();
    if (containerManager_ != nullptr) containerManager_->update();
    // Updated after the container manager, so anything that manager finished in this frame is
    // already there for the store.
    if (achievementStore_ != nullptr) achievementStore_->update();
}

void VellContext::setExtraParams(const char* text) {
    copyCut(systemInfo_.extraParams, text, sizeof(systemInfo_.extraParams));
}

void VellContext::setScreenPointSize(const Vector2& size) {
    screenPointSize_ = size;
    updateScreen();
}

// Stores the whole set before the single updateScreen, so the services never show a new size with
// an old density.
void VellContext::setScreenMetrics(const Vector2& size, int32_t scaleMode, float pixelDensity, float pixelsPerInch) {
    screenPointSize_ = size;
    systemInfo_.scaleMode = scaleMode;
    systemInfo_.pixelDensity = pixelDensity;
    systemInfo_.pixelsPerInch = pixelsPerInch;
    updateScreen();
}

Vector2 VellContext::getScreenPixelSize() const {
    // Points times density: 1280 by 720 at a density of 2 gives 2560 by 1440.
    return Vector2{screenPointSize_.x * systemInfo_.pixelDensity, screenPointSize_.y * systemInfo_.pixelDensity};
}

void VellContext::updateScreen() {
    // Computed from all three inputs, so a change to the size, the density or the pixels per inch
    // calls for a new run.
    systemInfo_.physicalSize =
        computePhysicalSize(screenPointSize_, systemInfo_.pixelDensity, systemInfo_.pixelsPerInch);
    services_.scaleMode = systemInfo_.scaleMode;
    services_.pixelDensity = systemInfo_.pixelDensity;
    services_.screenWidth = screenPointSize_.x;
    services_.screenHeight = screenPointSize_.y;
}

void VellContext::createDebugPrograms() {
    // Returns before the tried flags are set, so the programs can still be made once a renderer is
    // installed.
    if (renderer_ == nullptr) return;
    if (debug3D_ == nullptr) debug3D_ = createDebugProgram(*renderer_, "Debug3D");
    if (debug2D_ == nullptr) debug2D_ = createDebugProgram(*renderer_, "Debug2D");
    // Set even if a creation gave null: the getters below will then not try again, while another
    // call of this method will, since it looks only at the pointers.
    debug3DTried_ = debug2DTried_ = true;
}

RendererShader* VellContext::debug3DProgram() {
    // A null pointer alone cannot tell "not made yet" from "failed", so the flag limits this to
    // one attempt instead of one for each call. Without a renderer the attempt is not used up.
    if (debug3D_ == nullptr && !debug3DTried_ && renderer_ != nullptr) {
        debug3DTried_ = true;
        debug3D_ = createDebugProgram(*renderer_, "Debug3D");
    }
    return debug3D_;
}

RendererShader* VellContext::debug2DProgram() {
    if (debug2D_ == nullptr && !debug2DTried_ && renderer_ != nullptr) {
        debug2DTried_ = true;
        debug2D_ = createDebugProgram(*renderer_, "Debug2D");
    }
    return debug2D_;
}

bool VellContext::addApplicationEventListener(void* user, ApplicationEventCallback callback) {
    if (listenerCount_ == kMaxApplicationEventListeners) {
        log(kModule, LogError, "Out of application event listeners");
        return false;
    }
    // The serial identifies this registration rather than its user, so a user who leaves and
    // registers again counts as a new listener. Users are not checked for duplicates.
    listeners_[listenerCount_++] = Listener{user, callback, nextListenerSerial_++};
    return true;
}

void VellContext::removeApplicationEventListener(void* user) {
    for (uint32_t i = 0; i < listenerCount_; ++i) {
        if (listeners_[i].user != user) continue;
        // The last listener fills the gap, which changes the order: removing A from A, B, C leaves
        // C, B. Only the first match goes, so a user registered twice needs two calls.
        listeners_[i] = listeners_[--listenerCount_];
        listeners_[listenerCount_] = Listener{};
        return;
    }
    // Reached only when no listener has this user; such a call is treated as a programming error,
    // not ignored.
    fatal(kModule, "Application event listener not registered");
}

void VellContext::notifyApplicationEvent(int32_t event) {
    // The listeners registered now are due, each once; a callback may add or remove listeners
    // (itself or others), so every turn takes the first due listener still in the list, in the
    // list's current order. Listeners added meanwhile wait for the next event.
    uint32_t due[kMaxApplicationEventListeners];
    uint32_t dueCount = listenerCount_;
    // Serials are noted instead of indices, because a removal moves listeners between slots.
    for (uint32_t i = 0; i < dueCount; ++i) due[i] = listeners_[i].serial;
    for (;;) {
        const Listener* next = nullptr;
        for (uint32_t i = 0; i < listenerCount_ && next == nullptr; ++i) {
            for (uint32_t d = 0; d < dueCount; ++d) {
                if (due[d] != listeners_[i].serial) continue;
                // Struck off before the callback runs, so each turn shortens the list and the loop
                // must end. With serials 1, 2, 3 due, taking 1 leaves 3, 2; if that listener
                // removes itself, the table is C, B and C is called next.
                due[d] = due[--dueCount];
                next = &listeners_[i];
                break;
            }
        }
        // Serials may still be due here; they belong to listeners removed before their turn.
        if (next == nullptr) return;
        // A copy, since the callback may remove listeners and so overwrite the slot next points
        // to.
        const Listener listener = *next;
        listener.callback(listener.user, event);
    }
}

}  // namespace vell
