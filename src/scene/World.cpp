/*
 * Runs one world: init builds its parts, tick advances it by a frame, render draws it, and
 * shutdown takes the parts down in dependency order. A tick converts elapsed time into whole fixed
 * steps and carries the remainder over, both as time for the next frame and as the factor that
 * interpolates transforms for drawing. Listeners run through the dispatcher in phases, and the
 * fatal-error flag in the shared services record is tested after each dispatch to end the tick
 * early. Entities meet the drawing side through the update list, the render callback queue and a
 * pool of renderable records with stable addresses.
 */
#include "scene/World.h"

#include "audio/AudioSystem.h"
#include "core/Clock.h"
#include "core/CString.h"
#include "core/CoreContext.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/PageBlock.h"
#include "core/ReportOnce.h"
#include "core/math/Vector2.h"
#include "physics/PhysicsWorld.h"
#include "render/BillboardBatcher.h"
#include "render/DefaultLightManager.h"
#include "render/ParticleManager.h"
#include "render/RenderableObject.h"
#include "gpu/Renderer.h"
#include "scene/Component.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityDestroyList.h"
#include "scene/EntityUtils.h"
#include "scene/LayerSystem.h"
#include "scene/MessageDispatcher.h"
#include "scene/SceneServices.h"
#include "scene/ScriptContext.h"
#include "scene/ScriptObject.h"
#include "scene/UpdateDispatcher.h"
#include "render/Viewport.h"
#include "scene/ViewportCamera.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <string>

namespace vell {

namespace {

const char* const kModule = "World";
const char* const kShadowCameraPath = "scene-root/camera-root/shadow-camera";

// The id is built at the first call and reused, so the lookup made for each rendered frame does
// not build it again.
const NamedId& cameraTypeId() {
    static const NamedId id("camera");
    return id;
}

}  // namespace

// The renderable records in blocks of address space reserved as the pool grows, up to
// kRenderablePoolSize records; a record never moves, and takes memory once it is first handed out.
// The records given back form a stack linked through themselves: a free record's function table
// is kFreeRecord (no drawable can name it) and its owner the next free record.
struct World::RenderablePool {
    static constexpr uint32_t kFirstBlock = 1024;
    static constexpr RenderableFunctions kFreeRecord{};
    PagedArray records{"The renderable pool", sizeof(RenderableObject), kRenderablePoolSize, kFirstBlock,
                       "kRenderablePoolSize", true};
    RenderableObject* firstFree = nullptr;  // the top of the stack
    uint32_t freeCount = 0;  // records given back, on the stack
    // Never goes down: records in use are usedCount - freeCount, so 10 handed out and 3 given back
    // means 7 in use.
    uint32_t usedCount = 0;  // records handed out at least once: the lowest ones
};

// Each overload gives a part back the way it was made: delete for what init made with new, the
// class's own destroy for what came from a create function.
void World::PartDeleter::operator()(RenderablePool* pool) const { delete pool; }
void World::PartDeleter::operator()(EntityDestroyList* list) const {
    list->clear();
    delete list;
}
void World::PartDeleter::operator()(UpdateDispatcher* dispatcher) const { UpdateDispatcher::destroy(dispatcher); }
void World::PartDeleter::operator()(ViewportManager* viewports) const { ViewportManager::destroy(viewports); }
void World::PartDeleter::operator()(LayerSystem* layers) const { LayerSystem::destroy(layers); }
void World::PartDeleter::operator()(AudioSystem* audio) const { AudioSystem::destroy(audio); }
void World::PartDeleter::operator()(LightManager* lights) const { delete lights; }
void World::PartDeleter::operator()(MessageDispatcher* messages) const { MessageDispatcher::destroy(messages); }
void World::PartDeleter::operator()(BillboardBatcher* batcher) const { BillboardBatcher::destroy(batcher); }
void World::PartDeleter::operator()(ParticleManager* particles) const { ParticleManager::destroy(particles); }
void World::PartDeleter::operator()(ScriptObject* object) const { object->destroy(); }
// The release matches the retain in init. During shutdown the root has been deconstructed already
// when this runs, so deconstruct must tolerate a second call.
void World::PartDeleter::operator()(Entity* root) const {
    root->deconstruct();
    root->release();
}

// Room is set aside up front so that ordinary frames need no allocation; walkUpdateList uses the
// same capacity as its floor when it shrinks the entity lists.
World::World() {
    pendingRemovals_.reserve(kUpdateListInitialCapacity);
    pendingAdditions_.reserve(kUpdateListInitialCapacity);
    updateList_.reserve(kUpdateListInitialCapacity);
    renderCallbacks_.reserve(kRenderCallbackInitialCapacity);
}

// Works after an explicit shutdown, or without init, because each step there tests its pointer,
// resets one that may be empty, or clears a list.
World::~World() { shutdown(); }

World* World::create() { return new World(); }

void World::free(World* world) { delete world; }

// False means only that the script object could not be made. The rest, including the root entity,
// is built even then.
bool World::init(const WorldSetup& setup) {
    services_ = setup.services;
    startTime_ = getTimeTicks();

    renderables_.reset(new RenderablePool());
    destroyList_.reset(new EntityDestroyList());

    dispatcher_.reset(UpdateDispatcher::create());
    // Physics is an ordinary fixed-tick listener, so its priority decides which other listeners
    // run before it in a step. The ticker is kept for removal in shutdown.
    physicsTicker_ = dispatcher_->add(setup.physicsPriority, TickFixedTick, this, &World::physicsTick);

    viewports_.reset(ViewportManager::create(*services_->core));
    layers_.reset(LayerSystem::create(setup.renderManagers));
    lights_.reset(new DefaultLightManager());
    billboards_.reset(BillboardBatcher::create());
    layers_->addRenderCallback(billboards_.get(), &BillboardBatcher::drawLayerCallback);
    CoreContext* core = services_->core;
    particles_.reset(ParticleManager::create(core));
    if (core != nullptr) {
        // Without a registered sound device audio_ stays null, and tick skips the audio update.
        if (auto* device = static_cast<Audio*>(core->findService(hashName("AudioManager"))))
            audio_.reset(AudioSystem::create(core, device));
    }

    scripts_ = setup.scripts;
    physics_ = setup.physics;

    messages_.reset(MessageDispatcher::create());
    cameraOf_ = setup.cameraOf;
    chainedViewportCallbacks_ = setup.viewportCallbacks;
    // The viewport manager gets the world's own pair of callbacks, which serve the billboard
    // batcher first and then pass the call on to the pair from the setup.
    viewportCallbacks_ = {this, &World::beforeViewport, &World::afterViewport};
    // Parsed once here, since render resolves this path every frame.
    shadowCameraPath_.parse(kShadowCameraPath);

    // A world without a script context counts as ready; only a failed object creation makes it
    // false.
    bool scriptReady = true;
    if (scripts_ != nullptr) {
        scriptObject_.reset(scripts_->createObject("World", this, "World"));
        scriptReady = scriptObject_ != nullptr;
    }

    Entity* root = services_->entities->createRootEntity(this);
    // The world's own reference, which keeps the root alive until root_ is reset.
    root->retain();
    root_.reset(root);
    return scriptReady;
}

void World::shutdown() {
    // The order matters: cameras are forgotten before their entities go, and the entities leave
    // the dispatcher and the destroy list before those go.
    if (viewports_ != nullptr) viewports_->clearCameras();
    // Done while root_ is still set, so code that runs during the teardown can still reach the
    // root through the world.
    if (root_ != nullptr) root_->deconstruct();
    root_.reset();
    scriptMadeCount_ = 0;
    destroyList_.reset();
    scriptObject_.reset();
    // Physics and scripts came with the setup and are not owned: the pointers are dropped, nothing
    // is deleted.
    physics_ = nullptr;
    scripts_ = nullptr;
    messages_.reset();
    if (dispatcher_ != nullptr) {
        dispatcher_->remove(physicsTicker_);
        physicsTicker_ = nullptr;
    }
    dispatcher_.reset();
    viewports_.reset();
    // After the entities: billboards release their batch materials and particle components their
    // systems when they unregister.
    particles_.reset();
    billboards_.reset();
    layers_.reset();
    lights_.reset();
    audio_.reset();
    renderables_.reset();
    updateList_.clear();
    pendingAdditions_.clear();
    pendingRemovals_.clear();
    renderCallbacks_.clear();
}

void World::setFixedStep(uint64_t milliseconds) {
    // The step divides the accumulator: a zero step would end the tick in a division by zero.
    if (milliseconds < kMinFixedStepMs) {
        log(kModule, LogError, "Fixed step of %llu ms refused; keeping %llu ms",
            static_cast<unsigned long long>(milliseconds), static_cast<unsigned long long>(fixedStep_));
        return;
    }
    // The accumulated time is kept across a change. With 15 ms left over and a multiplier of 1,
    // going from 16 to 5 ms makes the next 16 ms frame run 31 / 5 = 6 steps.
    fixedStep_ = milliseconds;
}

// Zero is valid and stops the fixed steps while the per-frame phases go on. The clamp comes before
// the cast to 32 bits, so a huge value cannot wrap into a small one.
void World::setFixedStepMultiplier(int64_t multiplier) {
    // A negative multiplier from a script would wrap to billions of steps in one frame.
    const int64_t clamped = std::clamp<int64_t>(multiplier, 0, kMaxStepMultiplier);
    if (clamped != multiplier)
        log(kModule, LogError, "Step multiplier %lld clamped to %lld", static_cast<long long>(multiplier),
            static_cast<long long>(clamped));
    multiplier_ = static_cast<uint32_t>(clamped);
}

// Measured from init by the clock, so neither the frame limit nor the step multiplier affects it,
// unlike the totals kept by tick.
uint64_t World::getRealTimeMs() const { return ticksToMilliseconds(getTimeTicks() - startTime_); }

CoreContext* World::getCoreContext() const { return services_ != nullptr ? services_->core : nullptr; }
InputManager* World::getInput() const { return services_ != nullptr ? services_->input : nullptr; }
VellContext* World::getContext() { return services_ != nullptr ? services_->engine : nullptr; }

// Only the first failure records its place: once the flag is set the text stays, so later failures
// caused by it do not hide the origin. The lookup therefore has to precede setting the flag. When
// no place is found the text is emptied, so that no stale one shows.
void World::stopOnFatalError() {
    if (services_->fatalError == 0 && !findRequestPlace(services_->fatalPlace, sizeof(services_->fatalPlace)))
        services_->fatalPlace[0] = '\0';
    services_->fatalError = 1;
    if (dispatcher_ != nullptr) dispatcher_->stop();
}

bool World::hasFatalError() const { return services_->fatalError != 0; }
uint32_t World::getRunFlags() const { return services_->runFlags; }

// Does nothing once the viewports are gone, so a camera's owner may call it late in the shutdown.
void World::forgetViewportCamera(const ViewportCamera* camera) {
    if (viewports_ != nullptr) viewports_->forgetCamera(camera);
}

ScreenMetrics World::getScreenMetrics() const {
    return {{services_->screenWidth, services_->screenHeight}, services_->pixelDensity, services_->scaleMode};
}

void World::physicsTick(void* user, const TickEvent* event) {
    auto* world = static_cast<World*>(user);
    // A pause holds back the ray tests as well as the step.
    if (world->physics_ == nullptr || world->physicsPaused_ != 0) return;
    world->physics_->step(event->milliseconds);
    world->physics_->processRayTestRequests();
    world->physics_->dispatchRayTestResults();
}

void World::beforeViewport(void* user, Renderer& renderer) {
    auto* world = static_cast<World*>(user);
    if (world->billboards_ != nullptr) world->billboards_->beginViewport(renderer);
    const ViewportCallbacks& chained = world->chainedViewportCallbacks_;
    if (chained.beforeViewport != nullptr) chained.beforeViewport(chained.user, renderer);
}

// The batcher finishes before the chained callback runs, so the two are not nested: it goes first
// on both sides of a viewport.
void World::afterViewport(void* user, Renderer& renderer) {
    auto* world = static_cast<World*>(user);
    if (world->billboards_ != nullptr) world->billboards_->endViewport();
    const ViewportCallbacks& chained = world->chainedViewportCallbacks_;
    if (chained.afterViewport != nullptr) chained.afterViewport(chained.user, renderer);
}

void World::recycleScriptTemporaries() {
    if (scripts_ != nullptr) scripts_->recycleVectors();
}

void World::applyPhysicsTransforms() {
    if (physics_ != nullptr) physics_->applyPendingTransforms();
}

bool World::tick(uint64_t milliseconds) {
    // After a long stall the excess time is dropped, which bounds the number of steps one frame
    // can ask for.
    const uint64_t frame = std::min(milliseconds, kMaxFrameMs);
    elapsedTotal_ += frame;
    // With a 16 ms step, 10 ms left over and a 25 ms frame at multiplier 1, 35 ms are available: 2
    // steps run, 3 ms remain and alpha is 3 / 16 = 0.1875. At multiplier 2 it is 60 ms: 3 steps,
    // 12 ms left, alpha 0.75.
    const uint64_t available = accumulator_ + frame * multiplier_;
    const uint64_t steps = available / fixedStep_;
    accumulator_ = available - steps * fixedStep_;
    const float alpha = static_cast<float>(accumulator_) / static_cast<float>(fixedStep_);

    tickPhase_ = TickPhasePreTick;
    if (scripts_ != nullptr) scripts_->gcStep();
    dispatcher_->dispatchPreTick(frame);
    // This and the later early returns leave tickPhase_ at the phase that failed and skip the
    // destroy list and the check of script-made entities.
    if (hasFatalError()) return false;
    recycleScriptTemporaries();
    // Done before the step loop as well as after each step, so the first step starts with the
    // changes from pre-tick listeners applied.
    applyPhysicsTransforms();

    tickPhase_ = TickPhaseFixedSteps;
    for (uint64_t i = 0; i < steps; ++i) {
        // Both totals advance before the dispatch, so a listener reading them sees the time at the
        // end of the step it is running.
        simulatedTotal_ += fixedStep_;
        ++fixedTickCount_;
        dispatcher_->dispatchFixedTick(fixedStep_);
        if (hasFatalError()) return false;
        // Inside the loop, so particles follow the step multiplier like the rest of the simulation
        // and stand still when no step runs.
        particles_->update(fixedStep_);
        recycleScriptTemporaries();
        applyPhysicsTransforms();
    }

    tickPhase_ = TickPhasePostTick;
    dispatcher_->dispatchPostTick(frame);
    if (hasFatalError()) return false;
    recycleScriptTemporaries();
    if (audio_ != nullptr) audio_->update();

    tickPhase_ = TickPhasePreRender;
    // Comes before the pre-render dispatch, so those listeners find transforms already
    // interpolated for this frame.
    walkUpdateList(alpha);
    dispatcher_->dispatchPreRender(alpha);
    if (hasFatalError()) return false;
    particles_->setInterpolation(alpha);

    tickPhase_ = TickPhaseIdle;
    // Runs after the last dispatch, when no listener of this tick is still at work. The check
    // after it then no longer counts entities destroyed here as live.
    destroyList_->process();
    checkScriptMadeEntities();
    return true;
}

void World::noteScriptMadeEntity(Entity* entity, const char* where) {
    if (entity == nullptr) return;
    ReportOnce* once = services_->readerReports;
    char place[kScriptMadePlaceSize];
    // Copied because the entry is read at the end of the tick, when the caller's text may be gone.
    // The cut copy is also the key for the report lookup; checkScriptMadeEntities uses the same
    // cut text, so long places match too.
    copyBounded(place, where, sizeof(place));
    // A line already named is not named again: what it makes needs no slot.
    if (once != nullptr && once->has(ReportPlace(kModule).scriptLine(place))) return;
    if (scriptMadeCount_ == kScriptMadeEntityCapacity) {
        // Those constructed since, or let go of, give their slots up.
        uint32_t kept = 0;
        // Compacts in place and keeps the order: kept never passes i, so no entry is overwritten
        // before it has been looked at.
        for (uint32_t i = 0; i < scriptMadeCount_; ++i)
            if (isLeftUnconstructed(scriptMade_[i])) scriptMade_[kept++] = scriptMade_[i];
        scriptMadeCount_ = kept;
    }
    if (scriptMadeCount_ == kScriptMadeEntityCapacity) {
        // Still full after compaction: the entity is only counted, for the summary message at the
        // end of the tick.
        ++scriptMadePastBound_;
        return;
    }
    ScriptMadeEntity& made = scriptMade_[scriptMadeCount_++];
    made.entity = entity;
    // No reference is held, so the entity may be gone by the time of the check. The serial tells
    // it apart from another entity at the same address.
    made.serial = entity->getSerial();
    std::memcpy(made.where, place, sizeof(place));
}

// One the script has let go of, or taken out of the tree, is its own business.
bool World::isLeftUnconstructed(const ScriptMadeEntity& made) const {
    // Must come first: the tests below read through the pointer, which is valid only for a live
    // entity.
    if (!services_->entities->isLive(made.entity, made.serial)) return false;
    return !made.entity->isConstructed() && made.entity->hasParent() && made.entity->getWorld() == this;
}

void World::checkScriptMadeEntities() {
    ReportOnce* once = services_->readerReports;
    uint32_t left = 0;
    for (uint32_t i = 0; i < scriptMadeCount_; ++i) {
        const ScriptMadeEntity& made = scriptMade_[i];
        if (!isLeftUnconstructed(made)) continue;
        // Counted before the once-only test, so an entity from a line already reported still
        // counts towards the summary below.
        ++left;
        if (once != nullptr && !once->first(ReportPlace(kModule).scriptLine(made.where))) continue;
        log(kModule, LogWarning,
            "%s: the entity '%s' made here is not constructed by the end of the step: it stays out of the world "
            "until construct is called on it",
            made.where, made.entity->getName());
    }
    // Those made while every slot held an unconstructed one were not followed: said when some of
    // those before them were indeed left so.
    if (scriptMadePastBound_ > 0 && left > 0 &&
        (once == nullptr || once->first(ReportPlace(kModule).item("entities past the check"))))
        log(kModule, LogWarning,
            "%u more entities made by scripts in this step are not checked for construction: they were made while "
            "%u made before them were not constructed",
            scriptMadePastBound_, kScriptMadeEntityCapacity);
    // Emptied every time, so an entity is checked at the end of one tick only and is not followed
    // into later ones.
    scriptMadeCount_ = 0;
    scriptMadePastBound_ = 0;
}

void World::walkUpdateList(float alpha) {
    // While walking, additions and removals wait in their own lists: the list stays as it is.
    walking_ = 1;
    // The raw pointer stays valid only while the vector does not reallocate, which is why changes
    // are deferred; the assertion after the loop checks that.
    Entity* const* const listed = updateList_.data();
    const size_t count = updateList_.size();
    for (size_t i = 0; i < count; ++i) listed[i]->updateRenderTransforms(alpha, &renderCallbacks_);
    assert(updateList_.data() == listed && updateList_.size() == count);
    walking_ = 0;
    const size_t removed = pendingRemovals_.size();
    // Removals go first, so an entity taken out and put back during the walk ends up listed once.
    for (Entity* entity : pendingRemovals_) removeListed(entity);
    pendingRemovals_.clear();
    // Grown once for all of them, so that the entities a frame uncovers are not copied over and over.
    const size_t added = pendingAdditions_.size();
    const size_t needed = updateList_.size() + added;
    // Growth is at least a doubling: with 100 listed, room for 128 and 40 to add, 140 are needed
    // and 256 are reserved. Reserving the exact number could mean a reallocation in every frame
    // that adds a few.
    if (needed > updateList_.capacity()) updateList_.reserve(std::max(needed, 2 * updateList_.capacity()));
    for (Entity* entity : pendingAdditions_) addToUpdateList(entity);
    pendingAdditions_.clear();
    // The busiest of the three lists stands for this frame's need when deciding whether to give
    // room back.
    const size_t used = std::max({count, removed, added});
    if (updateListBurst_.giveBack(used, updateList_.capacity(), kUpdateListInitialCapacity)) {
        for (std::vector<Entity*>* list : {&updateList_, &pendingRemovals_, &pendingAdditions_}) {
            std::vector<Entity*> room;
            // Clearing a vector keeps its capacity, so the contents move to a smaller one instead.
            // Their order is unchanged, which keeps the entities' stored slots right.
            room.reserve(std::max<size_t>(kUpdateListInitialCapacity, list->size()));
            room.assign(list->begin(), list->end());
            list->swap(room);
        }
    }
    // Run last, with walking_ back at 0, so a callback that adds or removes entities changes the
    // list directly.
    renderCallbacks_.run();
}

void World::addToUpdateList(Entity* entity) {
    if (walking_ != 0) {
        pendingAdditions_.push_back(entity);
        return;
    }
    // The slot is the index the entity is about to take; removeListed relies on it to avoid a
    // search.
    entity->setUpdateSlot(static_cast<uint32_t>(updateList_.size()));
    updateList_.push_back(entity);
}

void World::removeFromUpdateList(Entity* entity) {
    if (walking_ == 0)
        removeListed(entity);
    else
        pendingRemovals_.push_back(entity);
}

void World::removeListed(Entity* entity) {
    // By the slot the entity keeps, so that the entities a frame snaps leave in constant time each;
    // an entity listed more than once is looked for.
    const uint32_t count = static_cast<uint32_t>(updateList_.size());
    uint32_t slot = entity->getUpdateSlot();
    // The stored slot is only a hint, since it is not reset when an entity leaves the list, so it
    // is compared with the list before use.
    if (slot >= count || updateList_[slot] != entity) {
        slot = 0;
        while (slot < count && updateList_[slot] != entity) ++slot;
        // Removing an entity that is not listed does nothing.
        if (slot == count) return;
    }
    // The last entity fills the gap, so order is not kept: removing B from A, B, C, D gives A, D,
    // C, and D's slot becomes 1.
    Entity* last = updateList_.back();
    updateList_.pop_back();
    // The removed entity was itself the last, so there is no gap, and slot now lies past the end.
    if (slot == count - 1) return;
    updateList_[slot] = last;
    last->setUpdateSlot(slot);
}

// The queue is run at the end of walkUpdateList, so a callback queued later in the same tick waits
// for the next frame's walk.
void World::queueRenderCallback(void* user, RenderCallback callback) { renderCallbacks_.push(user, callback); }

uint32_t World::getFreeRenderableCount() const {
    if (renderables_ == nullptr) return 0;
    // Records given back plus those never handed out: with 10 handed out and 3 returned, the
    // result is the pool size less 7.
    return renderables_->freeCount + (kRenderablePoolSize - renderables_->usedCount);
}

RenderableObject* World::allocateRenderableObject() {
    RenderablePool& pool = *renderables_;
    RenderableObject* slot;
    if (pool.firstFree != nullptr) {
        slot = pool.firstFree;
        // The link to the next free record has to be read before the constructor below overwrites
        // the record.
        pool.firstFree = static_cast<RenderableObject*>(slot->owner);
        --pool.freeCount;
    } else {
        if (pool.usedCount == kRenderablePoolSize)
            fatal(kModule, "Renderable object pool exhausted: all %u records are in use (kRenderablePoolSize)",
                  kRenderablePoolSize);
        const uint32_t index = pool.usedCount++;
        // Grown before the address is taken, so the record's memory is there to construct in.
        pool.records.grow(pool.usedCount);
        slot = reinterpret_cast<RenderableObject*>(pool.records.at(index));
    }
    // Constructing anew also replaces the free mark in functions, so a later free of this record
    // is not taken for a second one.
    RenderableObject* object = new (slot) RenderableObject();
    object->owner = nullptr;
    return object;
}

// Records must come back before shutdown drops the pool; afterwards any pointer but null is fatal.
void World::freeRenderableObject(RenderableObject* object) {
    if (object == nullptr) return;
    uint32_t index = 0;
    // Found by address: a pointer from elsewhere, or into a record, is no record of the pool.
    if (renderables_ == nullptr || !renderables_->records.indexOf(object, index))
        fatal(kModule, "Renderable object %p is not from the pool", static_cast<void*>(object));
    RenderablePool& pool = *renderables_;
    if (object->functions == &RenderablePool::kFreeRecord)
        fatal(kModule, "Renderable object %p freed twice", static_cast<void*>(object));
    object->functions = &RenderablePool::kFreeRecord;
    // From here on owner is the stack link, so the record no longer tells whose it was.
    object->owner = pool.firstFree;
    pool.firstFree = object;
    ++pool.freeCount;
}

void World::render(RenderTargetSet& targets, Renderer& renderer) {
    // Looked up each frame, so the shadow camera may appear or vanish at run time; without one the
    // shadow matrix is not set.
    if (ViewportCamera* camera = findViewportCamera(root_.get(), shadowCameraPath_, cameraOf_)) {
        Viewport shadow;
        shadow.reset();
        shadow.initSimple(Vector2{static_cast<float>(kShadowMapSize), static_cast<float>(kShadowMapSize)});
        if (camera->fillRenderState != nullptr) camera->fillRenderState(camera, &shadow);
        // Set before the viewports are drawn, so that the matrix is in place for all of them.
        renderer.setShadowMatrix(0, shadow);
    }
    viewports_->render(*layers_, targets, renderer, services_->scaleMode, &viewportCallbacks_,
                       services_->pixelDensity);
    // Counts calls to render, not ticks.
    ++frameCount_;
}

// Null at any stage, be it the start entity, the path, the camera component or the getter, gives
// null. The getter turns the generic component into its camera record, so this code needs no
// knowledge of the component's class.
ViewportCamera* findViewportCamera(Entity* entity, const NamePath& path, ViewportCameraGetter cameraOf) {
    if (entity == nullptr || cameraOf == nullptr) return nullptr;
    Entity* found = resolveEntityPath(entity, path);
    if (found == nullptr) return nullptr;
    Component* camera = findComponentOfTypeChecked(found, cameraTypeId());
    return camera != nullptr ? cameraOf(camera) : nullptr;
}

}  // namespace vell
