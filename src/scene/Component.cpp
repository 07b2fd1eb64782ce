/*
 * Implements what components share: names, property copying and import, listeners, tick
 * registrations, the script twin and access to engine services. Less common state sits in an
 * Extras block that is allocated on first need, so code that only reads it checks for null first.
 * Services are reached through the entity, then its world or context, and the lookups give null or
 * a neutral value when that link is absent. Most functions need a non-null entity. Ticks go
 * through the dispatcher remembered at registration, and script failures are passed to the world,
 * which stops.
 */
#include "scene/Component.h"

#include "assets/Asset.h"
#include "assets/Collective.h"
#include "core/CString.h"
#include "core/CoreContext.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/RecordBlocks.h"
#include "core/properties/PropertyImportPlace.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityWorld.h"
#include "scene/ScriptCallScope.h"
#include "scene/ScriptContext.h"
#include "scene/ScriptObject.h"
#include "scene/VellContext.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace vell {

namespace {

// A kind's position here is its slot in the Extras entries; the functions that register, remove
// and find ticks all rely on this one order.
constexpr uint32_t kTickKinds[4] = {TickPreTick, TickFixedTick, TickPostTick, TickPreRender};

}  // namespace

void Component::ownPropertiesChanged(PropertyContainer& properties, const uint8_t* indices, uint32_t count) {
    // The container is the component's member: only a component sets the flag that calls this.
    // offsetof of a class with virtual functions (and no virtual base) is what GCC lays out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr size_t kPropertiesAt = offsetof(Component, properties_);
#pragma GCC diagnostic pop
    // Steps back from the member to the object around it: were properties_ 48 bytes into the
    // component, a container at address 1048 would belong to the component at 1000. The virtual
    // call then reaches the derived class.
    auto* owner = reinterpret_cast<Component*>(reinterpret_cast<char*>(&properties) - kPropertiesAt);
    owner->onOwnPropertiesChanged(indices, count);
}

// Set before main: the containers call it from the first change on.
const bool Component::ownerHookSet_ = (PropertyContainer::setOwnerHook(&Component::ownPropertiesChanged), true);

const NamedId& componentDataLoadedId() {
    static const NamedId id("ComponentDataLoaded");
    return id;
}

Component::Component(Entity* entity, uint32_t id, const char* name) : entity_(entity), id_(id) { setName(name); }

// The name is cut to kComponentNameSize, terminator included. An empty name does not allocate
// Extras, it only clears a name already there, and getName then falls back to the type.
void Component::setName(const char* name) {
    char cut[kComponentNameSize];
    copyName(cut, name, sizeof(cut));
    flags_ &= ~ComponentNamedAfterType;
    if (cut[0] != '\0')
        extras().name = SharedName(cut);
    else if (extras_ != nullptr)
        extras_->name = SharedName();
}

void Component::setNamedAfterType() {
    setName(nullptr);
    // Has to follow setName, which clears this flag.
    flags_ |= ComponentNamedAfterType;
}

// An own name wins, then the type name when the component is flagged as named after it, then the
// instance name the type was registered with. The type name also serves when no entity, context,
// manager or registered type is found.
const char* Component::getName() const {
    if (extras_ != nullptr && !extras_->name.empty()) return extras_->name.c_str();
    if ((flags_ & ComponentNamedAfterType) != 0) return getTypeName();
    const EntityContext* context = entity_ != nullptr ? entity_->getEntityContext() : nullptr;
    const ComponentManager* manager = context != nullptr ? context->getComponentManager() : nullptr;
    const ComponentTypeInfo* type = manager != nullptr ? manager->getType(getTypeId()) : nullptr;
    return type != nullptr ? type->instanceName : getTypeName();
}

Component::~Component() {
    // The derived part is already destroyed here, so destroying the twin must not depend on the
    // derived class's members or overrides.
    if (ScriptObject* twin = getScriptObject()) twin->destroy();
}

// Copies property values only; name, listeners, ticks and attrs depths stay as they are in the
// target. Depths have their own copyAttrsDepths.
void Component::copyTo(Component* other) const { properties_.copyValuesTo(other->properties_); }

Component::Extras& Component::extras() {
    if (extras_ == nullptr) extras_ = std::make_unique<Extras>();
    return *extras_;
}

// No array means that no property has a depth, so recording kNotFromAttrs without one needs no
// memory. Indices from kMaxProperties on are ignored.
void Component::setAttrsDepth(uint32_t property, uint8_t depth) {
    if (property >= kMaxProperties) return;
    if (extras_ == nullptr || extras_->attrsDepths == nullptr) {
        if (depth == kNotFromAttrs) return;
        extras().attrsDepths = std::make_unique<uint8_t[]>(kMaxProperties);
        // make_unique gives zeros; the fill makes every property other than the one being set read
        // as kNotFromAttrs.
        std::memset(extras_->attrsDepths.get(), kNotFromAttrs, kMaxProperties);
    }
    extras_->attrsDepths[property] = depth;
}

// Makes the depths equal to the other's, including having none: an own array is dropped when the
// other has no array. A new array needs no fill, as the copy overwrites all of it.
void Component::copyAttrsDepths(const Component& other) {
    if (other.extras_ == nullptr || other.extras_->attrsDepths == nullptr) {
        if (extras_ != nullptr) extras_->attrsDepths.reset();
        return;
    }
    std::unique_ptr<uint8_t[]>& depths = extras().attrsDepths;
    if (depths == nullptr) depths = std::make_unique<uint8_t[]>(kMaxProperties);
    std::memcpy(depths.get(), other.extras_->attrsDepths.get(), kMaxProperties);
}

void Component::exportComponentTree(DataTree& tree, DataNode* element) const {
    properties_.exportToTree(tree, element, 0);
}

void Component::exportComponentTreeDiff(DataTree& tree, DataNode* element, const Component* other) const {
    properties_.exportDifferencesToTree(tree, element, other->properties_, 0);
}

void Component::importComponentTree(DataTree& tree, DataNode* element, const PropertyImportPlace* place) {
    if (place != nullptr) {
        properties_.importFromTree(tree, element, place);
        return;
    }
    // Without a place from the caller, the component names itself and its entity. This one lives
    // on the stack, so it is valid only during the import.
    PropertyImportPlace own;
    own.entity = getEntityName();
    own.component = getName();
    properties_.importFromTree(tree, element, &own);
}

// Compares properties alone: two components with different names, listeners or ticks can be equal.
bool Component::equals(const Component* other) const { return properties_.equals(other->properties_); }

// The component keeps no paused state of its own; the call reaches just the registrations that
// exist at that moment.
void Component::setPaused(bool paused) {
    forEachRegistration(paused ? &UpdateDispatcher::pauseEntry : &UpdateDispatcher::unpauseEntry);
}

uint32_t Component::getEntityId() const { return entity_->getId(); }
const char* Component::getEntityName() const { return entity_->getName(); }
EntityWorld* Component::getWorld() const { return entity_->getWorld(); }
VellContext* Component::getContext() const { return entity_->getContext(); }
PhysicsWorld* Component::getPhysicsWorld() const {
    const EntityWorld* world = entity_->getWorld();
    return world != nullptr ? world->getPhysicsWorld() : nullptr;
}

// Duplicates are not looked for: a listener added twice is called twice. The callback must not be
// null, because the first null callback marks the end of the list.
bool Component::addListener(void* data, ComponentListener callback) {
    const uint32_t count = getListenerCount();
    if (count == kMaxComponentListeners) {
        log("Component", LogError, "addListener: Too many listeners in Entity: '%s' Component: '%s'",
            getEntityName(), getName());
        return false;
    }
    // The entity as first listener costs one flag bit instead of the Extras block and its array.
    // It qualifies only while the list is empty, which keeps the calls in the order of adding.
    if (count == 0 && data == entity_ && callback == &Entity::onComponentMessage) {
        flags_ |= ComponentTellsEntity;
        return true;
    }
    Extras& more = extras();
    // The array has its full size from the start and zeroed entries, so it never moves and the
    // unused ones end the count.
    if (!more.listeners) more.listeners = std::make_unique<Listener[]>(kMaxComponentListeners);
    // The flagged entity takes a place in the count but not in the array: with it and two others
    // the count is 3, and the next listener goes to index 2.
    more.listeners[count - (flags_ & ComponentTellsEntity ? 1 : 0)] = {callback, data};
    return true;
}

uint32_t Component::getListenerCount() const {
    uint32_t count = (flags_ & ComponentTellsEntity) != 0 ? 1 : 0;
    const Listener* more = extras_ != nullptr ? extras_->listeners.get() : nullptr;
    if (more == nullptr) return count;
    // The limit is tested before the entry is read, so a full array is never read past its end.
    for (uint32_t i = 0; count < kMaxComponentListeners && more[i].callback != nullptr; ++i) ++count;
    return count;
}

// Needs i below getListenerCount. With the entity flagged, index 0 is the entity and index 2 reads
// array entry 1.
Component::Listener Component::listener(uint32_t i) const {
    if ((flags_ & ComponentTellsEntity) == 0) return extras_->listeners[i];
    return i == 0 ? Listener{&Entity::onComponentMessage, entity_} : extras_->listeners[i - 1];
}

void Component::notifyListeners(uint32_t messageId, const char* messageName) {
    // By index: a listener may add another while it is called.
    for (uint32_t i = 0; i < getListenerCount(); ++i) {
        // The count is taken afresh each round, so a listener added during the pass is called in
        // the same pass. The component must outlive every callback, since the loop reads it again
        // afterwards.
        const Listener called = listener(i);
        called.callback(called.data, messageId, messageName);
    }
}

// Both checks come before any change, so a failed call leaves earlier registrations in place.
// Kinds outside the mask keep theirs too: TickFixedTick with TickPreRender touches slots 1 and 3
// only.
bool Component::registerTicks(int32_t priority, uint32_t kindMask, ComponentTickCallback callback) {
    if (priority < kMinTickPriority || priority > kMaxTickPriority) {
        log("Component", LogError, "registerTicks: Priority %d out of range in Entity: '%s' Component: '%s'",
            static_cast<int>(priority), getEntityName(), getName());
        return false;
    }
    UpdateDispatcher* dispatcher = getUpdateDispatcher();
    if (dispatcher == nullptr) {
        log("Component", LogError, "registerTicks: No world for Entity: '%s' Component: '%s'", getEntityName(),
            getName());
        return false;
    }
    Extras& ticks = extras();
    // Kept because the entries belong to this dispatcher: removing, pausing and suspending go to
    // it without asking the world again.
    ticks.dispatcher = dispatcher;
    for (uint32_t slot = 0; slot < 4; ++slot) {
        if ((kindMask & kTickKinds[slot]) == 0) continue;
        // Registering a kind again replaces its entry; otherwise the old one would stay in the
        // dispatcher with no pointer left to remove it by.
        dispatcher->remove(ticks.entries[slot]);
        ticks.entries[slot] = dispatcher->add(priority, kTickKinds[slot], this, callback);
    }
    return true;
}

// Ends the registration as a whole, flags included; unregisterTickKinds removes entries and leaves
// the flags alone.
void Component::unregisterTicks() {
    flags_ &= ~(ComponentRegistered | ComponentError);
    unregisterTickKinds(TickPreTick | TickFixedTick | TickPostTick | TickPreRender);
}

void Component::unregisterTickKinds(uint32_t kindMask) {
    if (extras_ == nullptr) return;
    for (uint32_t slot = 0; slot < 4; ++slot) {
        if ((kindMask & kTickKinds[slot]) == 0 || extras_->entries[slot] == nullptr) continue;
        extras_->dispatcher->remove(extras_->entries[slot]);
        // Cleared so that a second removal, a pause or a resume skips this slot instead of using a
        // removed entry.
        extras_->entries[slot] = nullptr;
    }
}

// An entry that is not null implies a dispatcher, since registerTicks stores the dispatcher first.
void Component::forEachRegistration(void (UpdateDispatcher::*operation)(TickEntry*)) {
    if (extras_ == nullptr) return;
    for (TickEntry* entry : extras_->entries)
        if (entry != nullptr) (extras_->dispatcher->*operation)(entry);
}

void Component::suspendTicks() { forEachRegistration(&UpdateDispatcher::suspendEntry); }
void Component::resumeTicks() { forEachRegistration(&UpdateDispatcher::resumeEntry); }

void Component::enablePreRenderTick() {
    if (TickEntry* entry = getTickRegistration(TickPreRender)) extras_->dispatcher->enablePreRender(entry);
}

void Component::disablePreRenderTick() {
    if (TickEntry* entry = getTickRegistration(TickPreRender)) extras_->dispatcher->disablePreRender(entry);
}

// Takes exactly one kind: a mask of several equals no table entry and gives null.
TickEntry* Component::getTickRegistration(uint32_t kind) const {
    if (extras_ == nullptr) return nullptr;
    for (uint32_t slot = 0; slot < 4; ++slot)
        if (kTickKinds[slot] == kind) return extras_->entries[slot];
    return nullptr;
}

UpdateDispatcher* Component::getUpdateDispatcher() const {
    EntityWorld* world = getWorld();
    return world != nullptr ? world->getUpdateDispatcher() : nullptr;
}

const char* Component::getClassName() const {
    const VellContext* context = getContext();
    const ComponentManager* components = context != nullptr ? context->getComponentManager() : nullptr;
    const ComponentTypeInfo* type = components != nullptr ? components->getType(getTypeId()) : nullptr;
    return type != nullptr ? type->className : "Component";
}

// True when a twin exists at the end, whether made here, earlier or meanwhile. A missing script
// context counts as failure just as a failed creation does, and both stop the world.
bool Component::createScriptObject() {
    ScriptContext* context = getScriptContext();
    if (getScriptObject() == nullptr && context != nullptr) {
        ScriptObject* made = context->createObject(getClassName(), this, getEntityName());
        // A script that ran while the twin was made (a finaliser) may have made one already.
        if (getScriptObject() == nullptr) {
            if (made != nullptr) extras().scriptObject = made;
        } else if (made != nullptr) {
            // The twin already in place is kept, as scripts may refer to it; the one just made is
            // given up so that the component has a single twin.
            made->destroy();
        }
    }
    if (getScriptObject() == nullptr) {
        stopOnScriptError();
        return false;
    }
    return true;
}

// True means the component may go on: the run flag skips the call altogether, and any result
// except Failed is accepted.
bool Component::callScriptInit() {
    if ((getRunFlags() & RunFlagNoScriptInit) != 0) return true;
    ScriptCallScope scope(this);
    if (scope.call(this, "init") != ScriptCallResult::Failed) return true;
    scope.stopOnScriptError();
    return false;
}

void Component::stopOnScriptError() {
    if (EntityWorld* world = getWorld()) world->stopOnFatalError();
}

// No world reads as no flags set, so callScriptInit does not skip its call then.
uint32_t Component::getRunFlags() const {
    EntityWorld* world = getWorld();
    return world != nullptr ? world->getRunFlags() : 0;
}

bool Component::hasFatalError() const {
    EntityWorld* world = getWorld();
    return world != nullptr && world->hasFatalError();
}

ScriptContext* Component::getScriptContext() const {
    EntityWorld* world = getWorld();
    return world != nullptr ? world->getScriptContext() : nullptr;
}

uint64_t Component::getFixedTickCount() const {
    EntityWorld* world = getWorld();
    return world != nullptr ? world->getFixedTickCount() : 0;
}

void Component::logError(const char* text) {
    // Marks the component as failed until unregisterTicks clears it. addListener and registerTicks
    // call log directly and so report without this mark.
    flags_ |= ComponentError;
    char message[kComponentErrorSize];
    std::snprintf(message, sizeof(message), "Entity: '%s' Component: '%s': %s", getEntityName(), getName(), text);
    // The text goes through a format of its own, so a percent sign in a name or in the message is
    // printed, not interpreted. snprintf has cut overlong messages to kComponentErrorSize.
    log("Component", LogError, "%s", message);
}

bool Component::hasSpatial() const { return entity_->hasSpatial(); }
SpatialComponent* Component::getSpatial() { return entity_->getSpatial(); }
const SpatialComponent* Component::getSpatialConst() const { return entity_->getSpatial(); }

// The entity context is asked only when there is no engine context; an engine context without a
// core gives null.
CoreContext* Component::getCoreContext() const {
    const VellContext* engine = getContext();
    if (engine != nullptr) return engine->getCoreContext();
    const EntityContext* entities = entity_->getEntityContext();
    return entities != nullptr ? entities->getCoreContext() : nullptr;
}

// The engine's collective is preferred. Failing that, the core's service registered under this
// name is used, and the cast requires that service to be a Collective.
Collective* Component::getCollective() const {
    const VellContext* engine = getContext();
    if (engine != nullptr && engine->getCollective() != nullptr) return engine->getCollective();
    CoreContext* core = getCoreContext();
    return core != nullptr ? static_cast<Collective*>(core->findService(hashName("Collective"))) : nullptr;
}

Random* Component::getRandom() const {
    CoreContext* core = getCoreContext();
    return core != nullptr ? core->random() : nullptr;
}

TaskManager* Component::getCoreTaskManager() const {
    CoreContext* core = getCoreContext();
    return core != nullptr ? core->coreTaskManager() : nullptr;
}

RenderTargetSet* Component::getRenderTargets() const {
    const VellContext* engine = getContext();
    return engine != nullptr ? engine->getRenderTargets() : nullptr;
}

// A density of 1 leaves sizes unscaled when there is no engine context.
float Component::getPixelDensity() const {
    const VellContext* engine = getContext();
    return engine != nullptr ? engine->getSystemInfo().pixelDensity : 1.0f;
}

Renderer* Component::getRenderer() const {
    const VellContext* engine = getContext();
    return engine != nullptr ? engine->getRenderer() : nullptr;
}

MaterialCache* Component::getMaterialCache() const {
    const VellContext* engine = getContext();
    return engine != nullptr ? engine->getMaterialCache() : nullptr;
}

LayerSystem* Component::getLayerSystem() const {
    const EntityWorld* world = getWorld();
    return world != nullptr ? world->getLayerSystem() : nullptr;
}

LightManager* Component::getLightManager() const {
    const EntityWorld* world = getWorld();
    return world != nullptr ? world->getLightManager() : nullptr;
}

// The object comes from the world and goes back to it through freeRenderableObject, so it must be
// returned while the entity is still in that world.
RenderableObject* Component::allocateRenderableObject() {
    EntityWorld* world = getWorld();
    return world != nullptr ? world->allocateRenderableObject() : nullptr;
}

void Component::freeRenderableObject(RenderableObject* object) {
    if (object == nullptr) return;
    if (EntityWorld* world = getWorld()) world->freeRenderableObject(object);
}

// Takes the core directly, so it needs no component. Null comes back when the core or its
// collective is absent; otherwise the result passes through assetCast with the requested type.
Asset* getAssetChecked(CoreContext* core, uint32_t assetType, const HashId& key) {
    if (core == nullptr) return nullptr;
    auto* collective = static_cast<Collective*>(core->findService(hashName("Collective")));
    if (collective == nullptr) return nullptr;
    return assetCast(collective->getAsset(assetType, key), assetType);
}

}  // namespace vell
