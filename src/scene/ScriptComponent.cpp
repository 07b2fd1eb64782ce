/*
 * Runs a script class as a component of an entity. onRegister makes the script twin, asks it which
 * methods it has, and registers just those ticks and application events, plus the events listed
 * for the class. Ticks, application events and messages then come in through onTick,
 * onApplicationEvent and receiveMessage, which call the twin inside a ScriptCallScope.
 * methodFlags_ and eventsAdded_ remember what was registered, so that onUnregister can undo it.
 * classHash_ has to be set before the events are looked up, as it is the key to the class's event
 * list.
 */
#include "scene/ScriptComponent.h"

#include "core/HashId.h"
#include "core/Log.h"
#include "core/ReportOnce.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityWorld.h"
#include "scene/MessageDispatcher.h"
#include "scene/ScriptCallScope.h"
#include "scene/ScriptMetaRegistry.h"
#include "scene/SceneServices.h"
#include "scene/ScriptObject.h"
#include "scene/VellContext.h"

namespace vell {

namespace {

const NamedId& scriptId() {
    static const NamedId id("script");
    return id;
}

// The flag of "sleeping": not editable, and the bit of value 4.
constexpr int32_t kSleepingFlags = 5;

// Ties a tick kind to its bit in methodFlags_ and to the script method it calls. Registering,
// refreshing and dispatching all read the one table; a new row also needs its bit in the mask that
// refreshTicks clears.
struct TickMethod {
    uint32_t kind;
    uint8_t flag;
    const char* method;
};

// In the order the ticks register: preRender, preTick, fixedTick, postTick.
constexpr TickMethod kTickMethods[] = {
    {TickPreRender, ScriptComponent::HasPreRenderTick, "preRenderTick"},
    {TickPreTick, ScriptComponent::HasPreTick, "preTick"},
    {TickFixedTick, ScriptComponent::HasTick, "tick"},
    {TickPostTick, ScriptComponent::HasPostTick, "postTick"},
};

}  // namespace

ScriptComponent::ScriptComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {
    hearOwnProperties();
}

ScriptComponent::~ScriptComponent() = default;

uint32_t ScriptComponent::typeId() { return scriptId().id; }

void ScriptComponent::registerType(ComponentManager& manager) {
    manager.beginType("ScriptComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&ScriptComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // The values are read back through index constants such as ClassProperty and SleepingProperty,
    // so a property added or moved here must stay in step with them.
    properties->addString("class", "");
    properties->addString("file-path", "");
    properties->addInt("ticker-priority", 0);
    properties->addBool("sleeping", false, kSleepingFlags);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* ScriptComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new ScriptComponent(entity, instanceId, instanceName);
}

// A component of script class B derived from A answers true for ScriptComponent, for B and for A.
// The test against 0 keeps a component whose class hash is still unset from matching type 0.
bool ScriptComponent::isInheritedFrom(uint32_t type) const {
    if (type == typeId() || (type == classHash_ && type != 0)) return true;
    // A script class derived from another script class inherits that class's type too.
    const ComponentManager* manager = getEntityConst()->getEntityContext()->getComponentManager();
    // Null when the class is not registered as a component type; then it has no ancestors to
    // compare.
    const ComponentTypeInfo* info = manager != nullptr ? manager->getType(classHash_) : nullptr;
    if (info == nullptr) return false;
    for (uint32_t i = 0; i < info->ancestorCount; ++i)
        if (static_cast<uint32_t>(info->ancestors[i]->typeId) == type) return true;
    return false;
}

// The text belongs to the class property, so the pointer is for use before that property changes.
const char* ScriptComponent::getClassName() const {
    return getProperties().value(ClassProperty).string().c_str();
}

// Only the hash is kept: the class's text is the property's, so no component holds a second copy.
void ScriptComponent::setClassFromProperty() { classHash_ = HashId(getClassName()).hash; }

// The cast is unchecked: other must be a ScriptComponent too. The hash lives outside the
// properties and so is copied separately.
void ScriptComponent::copyTo(Component* other) const {
    Component::copyTo(other);
    static_cast<ScriptComponent*>(other)->classHash_ = classHash_;
}

// The base import comes first because it reads the class property that is hashed next.
void ScriptComponent::importComponentTree(DataTree& tree, DataNode* element, const PropertyImportPlace* place) {
    Component::importComponentTree(tree, element, place);
    setClassFromProperty();
}

bool ScriptComponent::isSleeping() const { return getProperties().value(SleepingProperty).boolValue; }

// Only stores the value and announces it. The ticks are suspended or resumed in
// onOwnPropertiesChanged, so a change announced from elsewhere can take the same path.
void ScriptComponent::setSleeping(bool sleeping) {
    getMutableProperties().mutableValue(SleepingProperty).boolValue = sleeping;
    const uint8_t index = SleepingProperty;
    getMutableProperties().notifyChanged(&index, 1);
}

void ScriptComponent::onRegister() {
    setRegistered();
    // A component made without an entity-tree file learns its class from the property.
    if (classHash_ == 0) setClassFromProperty();
    VellContext* engine = getContext();

    // Run flag 2 forbids every call into scripts: no twin, no ticks, no application events.
    if ((getRunFlags() & RunFlagNoScriptInit) == 0) {
        // Without a twin the rest is skipped as well: no ticks, no application events and no
        // message receivers.
        if (!createScriptObject()) return;
        ScriptObject* object = getScriptObject();
        methodFlags_ = 0;
        uint32_t kinds = 0;
        for (const TickMethod& tick : kTickMethods) {
            if (!object->hasMethod(tick.method)) continue;
            methodFlags_ |= tick.flag;
            kinds |= tick.kind;
        }
        // One registration covers all the kinds found, at the priority the property has now;
        // onOwnPropertiesChanged does not act on later changes of it.
        if (kinds != 0) {
            registerTicks(getProperties().value(TickerPriorityProperty).intValue, kinds, &ScriptComponent::onTick);
            if (isSleeping()) suspendTicks();
        }
        if (object->hasMethod("onApplicationEnterBackground")) methodFlags_ |= HasEnterBackground;
        if (object->hasMethod("onApplicationEnterForeground")) methodFlags_ |= HasEnterForeground;
        // A listener the full table refused (reported) is not removed later.
        if ((methodFlags_ & (HasEnterBackground | HasEnterForeground)) != 0 && engine != nullptr &&
            !engine->addApplicationEventListener(this, &ScriptComponent::onApplicationEvent))
            methodFlags_ &= ~(HasEnterBackground | HasEnterForeground);
    }

    // Receivers are added under run flag 2 as well; receiveMessage returns at once for a component
    // that has no twin.
    EntityWorld* world = getWorld();
    MessageDispatcher* messages = world != nullptr ? world->getMessageDispatcher() : nullptr;
    ScriptMetaRegistry* meta = engine != nullptr ? engine->getScriptMetaRegistry() : nullptr;
    const ScriptEventList* events = meta != nullptr ? meta->findEvents(classHash_) : nullptr;
    if (messages != nullptr && events != nullptr) {
        for (uint32_t i = 0; i < events->count; ++i) {
            ShortHashId id;
            id.hash = events->events[i].hash;
            messages->addReceiver(id, this);
        }
        eventsAdded_ = 1;
    }
}

// Brings the registered ticks in line with the methods the twin has now. If preTick and tick were
// registered and the twin now has tick and postTick, gained is postTick and lost is preTick; the
// fixed tick is in neither and keeps its registration.
void ScriptComponent::refreshTicks() {
    ScriptObject* object = getScriptObject();
    if (!isRegistered() || object == nullptr) return;
    uint8_t flags = 0;
    uint32_t kinds = 0;
    uint32_t had = 0;
    for (const TickMethod& tick : kTickMethods) {
        if ((methodFlags_ & tick.flag) != 0) had |= tick.kind;
        if (!object->hasMethod(tick.method)) continue;
        flags |= tick.flag;
        kinds |= tick.kind;
    }
    const uint32_t gained = kinds & ~had;
    const uint32_t lost = had & ~kinds;
    if (gained == 0 && lost == 0) return;
    unregisterTickKinds(lost);
    // Only the four tick bits are replaced. The application event bits must survive, since
    // onUnregister reads them to decide whether to remove the listener.
    methodFlags_ = static_cast<uint8_t>((methodFlags_ & ~(HasPreTick | HasTick | HasPostTick | HasPreRenderTick)) | flags);
    if (gained != 0 &&
        registerTicks(getProperties().value(TickerPriorityProperty).intValue, gained, &ScriptComponent::onTick) &&
        isSleeping())
        suspendTicks();
}

// Undoes onRegister. The flags are cleared only after the listener check has read them.
void ScriptComponent::onUnregister() {
    VellContext* engine = getContext();
    if ((methodFlags_ & (HasEnterBackground | HasEnterForeground)) != 0 && engine != nullptr)
        engine->removeApplicationEventListener(this);
    if (eventsAdded_ != 0) {
        EntityWorld* world = getWorld();
        MessageDispatcher* messages = world != nullptr ? world->getMessageDispatcher() : nullptr;
        ScriptMetaRegistry* meta = engine != nullptr ? engine->getScriptMetaRegistry() : nullptr;
        // The list is looked up again rather than kept, so classHash_ must be the one onRegister
        // used for the same receivers to be removed.
        const ScriptEventList* events = meta != nullptr ? meta->findEvents(classHash_) : nullptr;
        if (messages != nullptr && events != nullptr) {
            for (uint32_t i = 0; i < events->count; ++i) {
                ShortHashId id;
                id.hash = events->events[i].hash;
                messages->removeReceiver(id, this);
            }
        }
        eventsAdded_ = 0;
    }
    methodFlags_ = 0;
    unregisterTicks();
}

void ScriptComponent::onTick(void* user, const TickEvent* event) {
    auto* self = static_cast<ScriptComponent*>(user);
    const char* method = nullptr;
    for (const TickMethod& tick : kTickMethods)
        if (tick.kind == event->kind) method = tick.method;
    // preRenderTick gets the event's alpha, the other methods get seconds: 16 milliseconds arrive
    // as 0.016.
    const double value = event->kind == TickPreRender ? event->alpha : event->milliseconds / 1000.0;
    EntityWorld* world = nullptr;
    // The script may have detached or freed the component, so self is not read after this call;
    // the world comes from callOnce, which noted it beforehand.
    if (ScriptCallScope::callOnce(self, method, value, world) == ScriptCallResult::Failed && world != nullptr) {
        // A failed preTick leaves a world alone that already has a fatal error; a failure in the
        // other kinds stops it regardless.
        if (event->kind != TickPreTick || !world->hasFatalError()) world->stopOnFatalError();
    }
}

// Sleeping stops ticks only: messages and application events still reach a sleeping component.
void ScriptComponent::onOwnPropertiesChanged(const uint8_t* indices, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (indices[i] != SleepingProperty) continue;
        if (isSleeping())
            suspendTicks();
        else
            resumeTicks();
    }
}

// One listener serves both events, so a class may have only one of the two methods. The call for
// the other returns Missing, which is ignored.
void ScriptComponent::onApplicationEvent(void* user, int32_t event) {
    auto* self = static_cast<ScriptComponent*>(user);
    const char* method = event == ApplicationEnterForeground   ? "onApplicationEnterForeground"
                         : event == ApplicationEnterBackground ? "onApplicationEnterBackground"
                                                               : nullptr;
    if (method == nullptr) return;
    ScriptCallScope scope(self);
    if (scope.call(self, method) == ScriptCallResult::Failed) scope.stopOnScriptError();
}

// The argument must be a Component or null, as sendEvent passes it. With null the method is called
// with no argument at all.
void ScriptComponent::receiveMessage(const ShortHashId* message, void* argument) {
    // An event sent as "#" and a number has no name and so calls no method.
    if (getScriptObject() == nullptr || message->text[0] == '\0') return;
    auto* sent = static_cast<Component*>(argument);
    ScriptCallScope scope(this);
    const ScriptCallResult result =
        sent != nullptr ? scope.call(this, message->text, {sent}) : scope.call(this, message->text);
    if (result == ScriptCallResult::Failed) scope.stopOnScriptError();
    // Missing means that no script ran, so the component can still be read for the report.
    if (result == ScriptCallResult::Missing) reportUnhandledEvent(message->text);
}

void ScriptComponent::reportUnhandledEvent(const char* event) const {
    VellContext* engine = getContext();
    const ScriptMetaRegistry* meta = engine != nullptr ? engine->getScriptMetaRegistry() : nullptr;
    const ScriptEventList* events = meta != nullptr ? meta->findEvents(classHash_) : nullptr;
    if (events == nullptr) return;
    ReportOnce* once = engine->getSceneServices()->readerReports;
    // Each pair of script file and event is reported once; without a ReportOnce the warning is
    // logged every time.
    if (once != nullptr && !once->first(ReportPlace("ScriptComponent").file(events->file.c_str()).item(event))) return;
    log("ScriptComponent", LogWarning,
        "%s: event '%s': the script class '%s' has no method '%s': the event calls nothing on it", events->file.c_str(),
        event, getClassName(), event);
}

// Without a world or its dispatcher the event is dropped silently. A null argument is allowed, and
// the scope then holds only the sender's entity.
void ScriptComponent::sendEvent(const ShortHashId& event, Component* argument) {
    EntityWorld* world = getWorld();
    MessageDispatcher* messages = world != nullptr ? world->getMessageDispatcher() : nullptr;
    if (messages == nullptr) return;
    // The whole dispatch is one operation: a receiver may detach the sender or the argument's
    // entity, and the later receivers still get the argument.
    ScriptCallScope scope(this, {argument});
    messages->dispatch(event, argument);
}

// With id 0 only the entity itself is searched, for its first script component. With another id
// the search climbs through the parents and stops at the nearest component with that id, even if
// it is not a script.
ScriptComponent* findScriptComponentInParents(Entity* entity, uint32_t instanceId, Component** notScript) {
    if (instanceId == 0) {
        for (uint32_t i = 0; i < entity->getComponentCount(); ++i) {
            Component* component = entity->getComponents()[i];
            if (component->isInheritedFrom(ScriptComponent::typeId())) return static_cast<ScriptComponent*>(component);
        }
        return nullptr;
    }
    // The walk ends before an entity that has no parent, so components on the root are not found
    // by id.
    for (Entity* e = entity; e != nullptr && e->hasParent(); e = e->getParent()) {
        Component* component = e->getComponentById(instanceId);
        if (component == nullptr) continue;
        if (!component->isInheritedFrom(ScriptComponent::typeId())) {
            if (notScript != nullptr) {
                *notScript = component;
                // notScript is written only here, so the caller should set it to null beforehand
                // to tell a wrong type from nothing found.
                return nullptr;
            }
            fatal("component_utils", "Cannot cast component '%s' to type '%s'", component->getName(),
                  typeIdName(ScriptComponent::typeId()).c_str());
        }
        return static_cast<ScriptComponent*>(component);
    }
    return nullptr;
}

}  // namespace vell
