#pragma once
// Base of every component: a unit of data and behaviour carried by an entity. It holds the owner,
// the instance id and name, the typed property values, the script twin, a few listeners, the
// registered and error flags and up to four registrations with the world's tick scheduler.
//
// Components are made only by the component manager and deleted by their entity.

#include "core/HashId.h"
#include "core/RecordBlocks.h"
#include "core/SharedName.h"
#include "core/properties/PropertyContainer.h"
#include "scene/SceneLimits.h"
#include "scene/UpdateDispatcher.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vell {

class Asset;
class Collective;
class CoreContext;
class DataTree;
class Entity;
class EntityWorld;
class LayerSystem;
class LightManager;
class MaterialCache;
class PhysicsWorld;
class Random;
class Renderer;
class RenderTargetSet;
class ScriptContext;
class TaskManager;
class ScriptObject;
class SpatialComponent;
class VellContext;
struct DataNode;
struct HashId;
struct PropertyImportPlace;
struct RenderableObject;

// When a component registers, relative to the data it and its siblings load.
enum RegistrationGroup : int32_t {
    RegistrationIndependent = 0,  // when the entity is constructed
    RegistrationDataProvider = 1, // when constructed; announces "ComponentDataLoaded" when its data arrive
    RegistrationDataUser = 2,     // once every data provider of the entity has announced
    RegistrationScripted = 3,     // when constructed; its script "init" runs in the second stage
};

enum ComponentFlags : uint32_t {
    ComponentRegistered = 1,
    ComponentError = 2,
    ComponentTellsEntity = 4,  // its first listener is its entity's
    ComponentNamedAfterType = 8,  // its name is its type key (getTypeName)
};

using ComponentListener = void (*)(void* data, uint32_t messageId, const char* messageName);
// A component's tick callback receives the component itself.
using ComponentTickCallback = void (*)(void* component, const TickEvent* event);

// The message a data provider announces once its data have arrived.
const NamedId& componentDataLoadedId();

class Component {
public:
    Component(Entity* entity, uint32_t id, const char* name);
    // Deletes the script twin, then the properties.
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    // Components come from blocks of records of their size (core/RecordBlocks.h): a scene loads
    // its objects' components one by one, and made each on its own they left the heap with many
    // times their size in free blocks between them.
    static void* operator new(size_t bytes) { return takeBlockRecord(bytes); }
    static void operator delete(void* component, size_t bytes) { freeBlockRecord(component, bytes); }

    // Type identity: the hash of the JSON type name, and that name.
    virtual uint32_t getTypeId() const = 0;
    virtual const char* getTypeName() const = 0;
    // True for its own type id; abstract intermediate classes also answer for theirs.
    virtual bool isInheritedFrom(uint32_t typeId) const { return typeId == getTypeId(); }
    virtual int32_t getRegistrationGroup() const = 0;
    // Registration with the world's systems. onRegister starts with setRegistered; onUnregister
    // ends with unregisterTicks.
    virtual void onRegister() = 0;
    virtual void onUnregister() = 0;
    // Copies every property value into other, which has the same property layout.
    virtual void copyTo(Component* other) const;
    virtual bool isCloneable() const { return true; }
    // The type a copy is created with.
    virtual uint32_t getClassId() const { return getTypeId(); }
    // The script class of the twin: by default the class name its type registered, whose twin is
    // the script class of that name or of its nearest registered ancestor.
    virtual const char* getClassName() const;
    virtual bool isReadyForDeletion() const { return true; }
    // Writes the properties that differ from their defaults as attributes of the element.
    virtual void exportComponentTree(DataTree& tree, DataNode* element) const;
    // Writes the properties that differ from other's.
    virtual void exportComponentTreeDiff(DataTree& tree, DataNode* element, const Component* other) const;
    // Reads the element's attributes into the properties; reports name the place, by default the
    // entity's and the component's names.
    virtual void importComponentTree(DataTree& tree, DataNode* element, const PropertyImportPlace* place = nullptr);
    virtual bool equals(const Component* other) const;
    // Sets or clears the paused bit of every tick registration.
    virtual void setPaused(bool paused);

    uint32_t getId() const { return id_; }
    // The instance name: its own, else its type key where it was named so, else (made without
    // one) its type's class name.
    const char* getName() const;
    // Gives the component a name of its own, cut to kComponentNameSize - 1 characters (a longer
    // one is fatal); null or empty leaves it its type's.
    void setName(const char* name);
    // Names the component after its type key, keeping no name of its own.
    void setNamedAfterType();
    Entity* getEntity() { return entity_; }
    const Entity* getEntityConst() const { return entity_; }
    uint32_t getEntityId() const;
    const char* getEntityName() const;
    // Null while the entity is not in a world.
    EntityWorld* getWorld() const;
    VellContext* getContext() const;
    // The world's physics world; null outside a world or in a world without physics.
    PhysicsWorld* getPhysicsWorld() const;
    const PropertyContainer& getProperties() const { return properties_; }
    // Where the value of a property was written when an instance's "attrs" element wrote it, for
    // reports: how many entities above this component's entity that instance is (0: the entity is
    // the instance); kNotFromAttrs when the value is the template's or the component's own.
    static constexpr uint8_t kNotFromAttrs = 0xFF;
    uint8_t getAttrsDepth(uint32_t property) const {
        return extras_ != nullptr && extras_->attrsDepths != nullptr && property < kMaxProperties
                   ? extras_->attrsDepths[property]
                   : kNotFromAttrs;
    }
    void setAttrsDepth(uint32_t property, uint8_t depth);
    // Takes the other's, a component of the same type whose copy this is.
    void copyAttrsDepths(const Component& other);
    PropertyContainer& getMutableProperties() { return properties_; }

    bool isRegistered() const { return (flags_ & ComponentRegistered) != 0; }
    void setRegistered() { flags_ |= ComponentRegistered; }
    bool hasError() const { return (flags_ & ComponentError) != 0; }

    // Appends a listener; false (reported) when all kMaxComponentListeners are taken.
    bool addListener(void* data, ComponentListener callback);
    // Calls every listener in the order they were added.
    void notifyListeners(uint32_t messageId, const char* messageName);
    uint32_t getListenerCount() const;

    // Adds one scheduler entry for each of the kinds 1, 2, 4 and 8 set in kindMask, in that order,
    // with this component as user data. A priority outside -8..8, or a component outside a world,
    // is reported and registers nothing (false).
    bool registerTicks(int32_t priority, uint32_t kindMask, ComponentTickCallback callback);
    // Clears the registered and error flags and removes every registration.
    void unregisterTicks();
    // Removes the registrations of the kinds set in kindMask only; the flags stay.
    void unregisterTickKinds(uint32_t kindMask);
    void suspendTicks();
    void resumeTicks();
    void enablePreRenderTick();
    void disablePreRenderTick();
    // The registration of a kind (1, 2, 4 or 8), or null.
    TickEntry* getTickRegistration(uint32_t kind) const;
    UpdateDispatcher* getUpdateDispatcher() const;

    // Creates the script twin of class getClassName(); a failure stops the world (false).
    bool createScriptObject();
    bool hasScriptObject() const { return getScriptObject() != nullptr; }
    ScriptObject* getScriptObject() const { return extras_ != nullptr ? extras_->scriptObject : nullptr; }
    // Runs the twin's "init" method when its class has one; a failure stops the world (false).
    bool callScriptInit();
    // Raises the engine's fatal error and stops the dispatch in progress.
    void stopOnScriptError();
    uint32_t getRunFlags() const;
    bool hasFatalError() const;
    ScriptContext* getScriptContext() const;
    uint64_t getFixedTickCount() const;
    // Sets the error flag and reports "Entity: '<entity>' Component: '<name>': <text>".
    void logError(const char* text);
    // Sets the error flag alone, for a failure reported where its data was written (reportAtComponent).
    void markError() { flags_ |= ComponentError; }

    bool hasSpatial() const;
    SpatialComponent* getSpatial();
    const SpatialComponent* getSpatialConst() const;

    // Shortcuts through the entity to its world and the engine; each is null where the link is
    // missing (no world, no engine context, no renderer).
    CoreContext* getCoreContext() const;
    // The engine context's asset service, else the core context's service "Collective".
    Collective* getCollective() const;
    Random* getRandom() const;
    // The core context's task manager ("CoreTaskManager"); null without one.
    TaskManager* getCoreTaskManager() const;
    Renderer* getRenderer() const;
    // The engine context's render targets; null without them.
    RenderTargetSet* getRenderTargets() const;
    // Device pixels per point of the engine context's display; 1 outside an engine context.
    float getPixelDensity() const;
    MaterialCache* getMaterialCache() const;
    LayerSystem* getLayerSystem() const;
    // The world's light manager; null outside a world or in a world without one.
    LightManager* getLightManager() const;
    // A record from the world's pool (an empty pool is fatal); null outside a world.
    RenderableObject* allocateRenderableObject();
    // Returns a record to the world's pool; null does nothing.
    void freeRenderableObject(RenderableObject* object);

protected:
    // Has onOwnPropertiesChanged hear of every change of the component's properties, before their
    // listeners: a flag in the container, where a listener of its own took a record.
    void hearOwnProperties() { properties_.setHearsOwner(true); }
    // The properties of those indices changed (after hearOwnProperties). Nothing here.
    virtual void onOwnPropertiesChanged(const uint8_t* indices, uint32_t count) {
        (void)indices;
        (void)count;
    }

private:
    // The containers' owner hook: the component whose container changed hears of it.
    static void ownPropertiesChanged(PropertyContainer& properties, const uint8_t* indices, uint32_t count);
    static const bool ownerHookSet_;

    struct Listener {
        ComponentListener callback;
        void* data;
    };

    void forEachRegistration(void (UpdateDispatcher::*operation)(TickEntry*));

    // What a call into the component's script reads (entity, flags) comes first, together.
    Entity* entity_;
    uint32_t id_;
    uint32_t flags_ = 0;
    PropertyContainer properties_;
    // The listeners: the entity's (a data provider's first, Entity::onComponentMessage) is the flag
    // ComponentTellsEntity, as the component knows its entity; the others are in a block of the
    // extras, made when the first is added. An entry without a callback is free.
    Listener listener(uint32_t i) const;
    // What few components have, made by the first of them a component needs.
    struct Extras {
        // A scene's ticking components each take one as they register: made one by one, the
        // records of 10,000 scripted objects raised the scene's peak by about 9 MB.
        static void* operator new(size_t bytes) { return takeBlockRecord(bytes); }
        static void operator delete(void* record, size_t bytes) { freeBlockRecord(record, bytes); }
        // The depths, only for components whose values an instance's "attrs" wrote.
        std::unique_ptr<uint8_t[]> attrsDepths;
        // The listeners but the entity's.
        std::unique_ptr<Listener[]> listeners;
        // The registrations of the kinds 1, 2, 4 and 8, and the scheduler that owns them, kept so
        // they can be removed whatever became of the world link since: most components never tick.
        UpdateDispatcher* dispatcher = nullptr;
        TickEntry* entries[4] = {};
        // The script twin: the components a script reaches or that tick have one, most of a
        // scene's objects none.
        ScriptObject* scriptObject = nullptr;
        // A name of its own: most components answer with their class's.
        SharedName name;
    };
    Extras& extras();
    std::unique_ptr<Extras> extras_;
};

// The asset of that type and key, got synchronously through the core context's "Collective"
// service with one reference for the caller and checked to be of that type (a mismatch is fatal);
// null when there is no such service, or the asset does not exist or failed to load.
Asset* getAssetChecked(CoreContext* core, uint32_t assetType, const HashId& key);

}  // namespace vell
