#pragma once
// A node of a world's entity tree: id and name, template identity, up to 8 tags and 16
// components, its spatial component, an ordered child list, a script twin and a reference count.
//
// An entity is built (components added, children attached), then constructed: its components
// register with the world's systems, data users only once the data providers of the entity have
// announced their data. Entities come from the entity context's pool and go back to it when the
// last reference is released; a constructed entity is deconstructed before it is freed.

#include "core/RecordBlocks.h"
#include "core/SharedName.h"
#include "scene/BoundCallScope.h"
#include "scene/SceneLimits.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vell {

class Component;
class EntityContext;
class EntityWorld;
class RenderCallbackQueue;
class ScriptContext;
class ScriptObject;
class SpatialComponent;
class VellContext;

enum EntityFlags : uint32_t {
    EntityConstructed = 0x1,
    EntityReady = 0x2,
    EntityMarked = 0x4,
    EntityRegistering = 0x8,
    EntityComponentError = 0x10,
    EntityInterpolate = 0x20,
    EntitySnap = 0x40,
    EntityListed = 0x80,
    EntityCovered = 0x100,
    EntityPaused = 0x200,
    EntityFailed = 0x400,
    EntityInitPending = 0x800,  // registered by a construction that has not run its scripts' init yet
    EntityHasUserData = 0x1000,  // setUserData gave it a value other than null
};

// The children of an entity in order: a view that is valid while the entity lives. Iterating,
// the child being visited must not be unlinked.
class EntityChildren {
public:
    explicit EntityChildren(const Entity* parent) : parent_(parent) {}

    // The first child, or null.
    Entity* front() const;
    // The child after this one, or null past the last.
    static Entity* nextOf(const Entity* child);
    uint32_t size() const;
    bool isEmpty() const { return front() == nullptr; }

    // Forward iteration for range-for.
    class Iterator {
    public:
        explicit Iterator(Entity* child) : child_(child) {}
        Entity& operator*() const { return *child_; }
        Entity* operator->() const { return child_; }
        Iterator& operator++() {
            child_ = nextOf(child_);
            return *this;
        }
        bool operator==(std::nullptr_t) const { return child_ == nullptr; }

    private:
        Entity* child_;
    };
    Iterator begin() const { return Iterator(front()); }
    std::nullptr_t end() const { return nullptr; }

private:
    const Entity* parent_;
};

// Its last release inside a bound function may wait: the entity is its own held-back item.
class Entity : private HeldBackMark {
public:
    // A pooled entity; the entity context makes them.
    Entity(EntityContext* context, uint32_t serial);
    // The root entity of a world: serial 0, no name.
    Entity(EntityContext* context, EntityWorld* world);
    ~Entity();
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // Identity and references.
    uint32_t getId() const { return id_; }
    // "" when the entity has none. Valid until the entity is renamed or freed.
    const char* getName() const { return name_ != nullptr ? name_ : ""; }
    // Fatal for a name of 48 characters or more; the entity keeps its name then.
    void setName(const char* name);
    uint32_t getSerial() const { return serial_; }
    EntityContext* getEntityContext() const { return context_; }
    VellContext* getContext() const;
    EntityWorld* getWorld() const { return world_; }
    void retain() { ++references_; }
    // Drops a reference; the last one returns the entity to its pool.
    void release();
    int32_t getReferenceCount() const { return references_; }
    void addWatcher() { ++watchers_; }
    void removeWatcher() { --watchers_; }

    // Template identity.
    void setTemplate(uint32_t templateId, const char* templateName);
    uint32_t getTemplateId() const { return identity_ != nullptr ? identity_->templateId : 0; }
    const char* getTemplateName() const { return identity_ != nullptr ? identity_->templateName.c_str() : ""; }
    bool hasTemplate() const { return getTemplateId() != 0; }
    bool hasTemplatedAncestor() const;
    uint32_t getTemplateData() const { return identity_ != nullptr ? identity_->templateData : 0; }
    void setTemplateData(uint32_t data);

    // Tags: indices into the engine's tag table. addTag does nothing when all 8 slots are used.
    void addTag(uint8_t tag);
    void removeTag(uint8_t tag);
    bool hasTag(uint8_t tag) const;
    // Copies the used tags in slot order; returns their count.
    uint32_t getTags(uint8_t* tags) const;
    void clearTags();

    // Takes ownership of the component. A 17th component is reported and refused (false): the
    // caller keeps it.
    bool addComponent(Component* component);
    // Removes and deletes the component, keeping the order of the others. Fatal when the entity
    // does not hold it.
    void removeComponent(Component* component);
    Component* const* getComponents() const { return componentSlots(); }
    uint32_t getComponentCount() const { return componentCount_; }
    Component* getComponentById(uint32_t instanceId) const;
    // The same over the entity, then depth first through the children in order.
    Component* findComponentById(uint32_t instanceId) const;
    // Matches the type id or the class id.
    Component* getComponentByType(uint32_t typeId) const;
    void getComponentsByType(uint32_t typeId, std::vector<Component*>& list) const;
    Component* getComponentInheritedFrom(uint32_t typeId) const;
    void getAllComponentsInheritedFrom(uint32_t typeId, std::vector<Component*>& list) const;
    SpatialComponent* getSpatial() const { return spatial_; }
    bool hasSpatial() const { return spatial_ != nullptr; }
    void setSpatial(SpatialComponent* spatial) { spatial_ = spatial; }

    // Tree. setParent moves the entity (keeping the link's reference), links it (taking one) or,
    // with null, unlinks it (dropping the link's reference, which may free it).
    void setParent(Entity* parent);
    // Gives the subtree the parent's world, then links it.
    void attachTo(Entity* parent);
    // Deconstructs a constructed subtree, clears its world, then unlinks it.
    void detach();
    // Sets the world of the entity and all its descendants.
    void setWorld(EntityWorld* world);
    bool hasParent() const { return parent_ != nullptr; }
    Entity* getParent() const { return parent_; }
    EntityChildren getChildren() const { return EntityChildren(this); }
    uint32_t getNumChildren() const { return childCount_; }
    // Null past the last child.
    Entity* getChildByIndex(uint32_t index) const;
    Entity* getChildById(uint32_t id) const;
    // Depth first in child order: a child, its subtree, then the next child.
    Entity* findChildById(uint32_t id) const;

    // Lifecycle.
    // Registers the components of the subtree, then runs the scripts' "init"; false when a
    // component, a child or a script failed. A component that fails to register stops neither the
    // other components and entities nor their scripts' "init"; a failed "init" stops the rest. A
    // child constructed on its own before is not registered again.
    bool construct();
    bool registerComponents();
    bool initScripts();
    void completeRegistration();
    // The listener given to data providers.
    static void onComponentMessage(void* entity, uint32_t messageId, const char* messageName);
    void deconstruct();
    // How many deconstructions of a constructed entity the process has seen: holders of entities
    // look for lost ones only after it moved.
    static uint64_t deconstructionCount() { return deconstructions_.load(std::memory_order_relaxed); }
    bool isConstructed() const { return (flags_ & EntityConstructed) != 0; }
    bool isReady() const { return (flags_ & EntityReady) != 0; }
    bool hasFailed() const { return (flags_ & EntityFailed) != 0; }
    uint32_t getFlags() const { return flags_; }
    uint32_t getDataProviderCount() const { return dataProviders_; }
    uint32_t getPendingLoads() const { return pendingLoads_; }
    // Deletes the components, releases the children and deletes the script twin; a constructed
    // entity is deconstructed first.
    void clear();
    // A retained, unconstructed, unattached copy of the subtree made through the entity context's
    // component manager, named newName.
    Entity* clone(const char* newName) const;
    // Hands the entity to its world's destroy list, once.
    void markForDeletion();
    bool isMarkedForDeletion() const { return (flags_ & EntityMarked) != 0; }
    // Whether every component of the subtree is ready to go.
    bool isReadyForDeletion() const;
    void pause() { setPaused(true); }
    void resume() { setPaused(false); }
    void setPaused(bool paused);
    bool isPaused() const { return (flags_ & EntityPaused) != 0; }

    // Script twin, class "Entity".
    bool createScriptObject(ScriptContext* scriptContext);
    bool hasScriptObject() const { return scriptObject_ != nullptr; }
    ScriptObject* getScriptObject() const { return scriptObject_; }
    // Deletes the script twins of the subtree.
    void releaseScriptObjects();

    // Render interpolation through the world's update list.
    void enableInterpolation() { listForInterpolation(EntityInterpolate); }
    void requestSnap() { listForInterpolation(EntitySnap); }
    // Snaps or interpolates the render transforms of the subtree, parents first.
    void updateRenderTransforms(float alpha) { updateRenderTransforms(alpha, nullptr); }
    // The same, queueing the render listeners' calls to queue (null: to the world).
    void updateRenderTransforms(float alpha, RenderCallbackQueue* queue);
    void coverDescendants();
    void uncoverDescendants();

    // The entity's place in its world's update list while it is listed there; kept by the world.
    uint32_t getUpdateSlot() const { return updateSlot_; }
    void setUpdateSlot(uint32_t slot) { updateSlot_ = slot; }

    // A value for the game's own use, which the engine never reads; null until set. Few entities
    // carry one, so it is kept in a table beside the pool, not in every entity.
    void* getUserData() const;
    void setUserData(void* data);

private:
    friend class BoundCallScope;
    friend class EntityChildren;

    static std::atomic<uint64_t> deconstructions_;
    bool initScriptsHeld();
    // Once listed (or covered by a listed ancestor) only the mode changes, every step.
    void listForInterpolation(uint32_t mode) {
        if ((flags_ & (EntityListed | EntityCovered)) == 0 && world_ != nullptr) listInWorld();
        flags_ = (flags_ & ~(EntityInterpolate | EntitySnap)) | mode;
    }
    void listInWorld();
    // The entity's own render transform when it is not simply interpolated: snapped, or paused.
    void updateOwnRenderTransform(RenderCallbackQueue* queue);
    void updateChildRenderTransforms(float alpha, RenderCallbackQueue* queue);
    void setFlagsInSubtree(uint32_t set);
    void freeName();
    // The component list: in the record itself up to kInlineEntityComponents, else in the block.
    Component** componentSlots() { return componentsInBlock_ ? componentBlock_ : inlineComponents_; }
    Component* const* componentSlots() const { return componentsInBlock_ ? componentBlock_ : inlineComponents_; }
    // The child list: siblings linked forward, and back from each child but the first, whose
    // previous is the last child.
    void linkLastChild(Entity* child);
    void unlinkChild(Entity* child);

    // Ordered so that the small fields fill one another's padding, the first one that of the
    // held-back item: every entity of the pool takes the whole record. What the render-transform
    // walk reads lies together at the end.
    uint8_t componentCount_ = 0;  // up to kMaxEntityComponents
    int16_t references_ = 0;
    int16_t watchers_ = 0;
    uint32_t id_ = 0;
    uint32_t serial_;
    EntityContext* context_;
    EntityWorld* world_ = nullptr;
    // The name and its NUL in a record of the record blocks: most names are short, and many
    // entities have none (null).
    char* name_ = nullptr;
    // The template identity and the tags, in a record of the record blocks made by the first of
    // them: the entities a template's file places inside it have neither, nor have most others.
    struct Identity {
        static void* operator new(size_t bytes) { return takeBlockRecord(bytes); }
        static void operator delete(void* record, size_t bytes) { freeBlockRecord(record, bytes); }
        uint32_t templateId = 0;
        uint32_t templateData = 0;
        // Cut to kEntityNameSize - 1 characters; every entity of a template holds the same name.
        SharedName templateName;
        uint8_t tags[kMaxEntityTags];
        Identity() { std::memset(tags, kNoTag, sizeof(tags)); }
    };
    Identity& identity();
    Identity* identity_ = nullptr;
    uint8_t dataProviders_ = 0;
    uint8_t pendingLoads_ = 0;
    bool componentsInBlock_ = false;  // kept once made, as long as the entity lives
    uint32_t updateSlot_ = 0;
    union {
        Component* inlineComponents_[kInlineEntityComponents] = {};
        Component** componentBlock_;  // kMaxEntityComponents slots
    };
    Entity* parent_ = nullptr;
    Entity* previousSibling_ = nullptr;
    ScriptObject* scriptObject_ = nullptr;
    SpatialComponent* spatial_ = nullptr;
    Entity* firstChild_ = nullptr;
    Entity* nextSibling_ = nullptr;
    uint32_t flags_ = 0;
    uint32_t childCount_ = 0;
};

inline Entity* EntityChildren::front() const { return parent_->firstChild_; }
inline Entity* EntityChildren::nextOf(const Entity* child) { return child->nextSibling_; }
inline uint32_t EntityChildren::size() const { return parent_->childCount_; }

// The entity's component of typeId, verified to be of that type; null when it has none. A
// component that fails the verification is fatal.
Component* findComponentOfTypeChecked(const Entity* entity, uint32_t typeId);
// The entity's first component that inherits from typeId; none, or one that denies the
// inheritance, is fatal.
Component& getComponentOfTypeChecked(const Entity* entity, uint32_t typeId);
// The same, but a missing component is fatal too.
Component* getComponentChecked(const Entity* entity, uint32_t typeId);
// The component of that type and instance id; missing or of another type is fatal.
Component* getComponentChecked(const Entity* entity, uint32_t typeId, uint32_t instanceId);

}  // namespace vell
