/*
 * Keeps one node of a scene tree, with its components, children, name, tags and state flags, and
 * takes it through construction, updates and teardown. construct() makes two passes over the
 * subtree: the first registers components, the second runs script inits, and in both the children
 * come before the entity's own components. An entity with data providers becomes ready only when
 * their loaded messages have been counted down; one without becomes ready after its scripts.
 * deconstruct() undoes this before components are deleted or the subtree leaves its world. A
 * parent holds one reference to its child, and the update list holds the top of a moving subtree
 * while the flags mark what lies below as covered.
 */
#include "scene/Entity.h"

#include "core/CString.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/Mutex.h"
#include "core/RecordBlocks.h"
#include "scene/Component.h"
#include "scene/ComponentManager.h"
#include "scene/EntityContext.h"
#include "scene/EntityDestroyList.h"
#include "scene/EntityWorld.h"
#include "scene/ScriptCallScope.h"
#include "scene/ScriptContext.h"
#include "scene/ScriptObject.h"
#include "scene/SpatialComponent.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace vell {

Entity::Entity(EntityContext* context, uint32_t serial) : HeldBackMark(true), serial_(serial), context_(context) {}

Entity::Entity(EntityContext* context, EntityWorld* world)
    : HeldBackMark(true), serial_(0), context_(context), world_(world) {}

// Frees the array of slots, not the components in it: removeComponent and clear delete those. The
// user data entry must go too, as the table is keyed by the entity's address and would otherwise
// keep a key for a dead entity.
Entity::~Entity() {
    if (componentsInBlock_) delete[] componentBlock_;
    freeName();
    setUserData(nullptr);
    delete identity_;
}

// Made on the first write, so an entity without template data or tags carries only a null pointer.
// Code that merely reads tests identity_ itself and does not call this, which would allocate.
Entity::Identity& Entity::identity() {
    if (identity_ == nullptr) identity_ = new Identity();
    return *identity_;
}

namespace {

// The user data of the entities that have any; made once and never destroyed, as entities freed
// at exit still leave it.
struct UserDataTable {
    Mutex mutex;
    std::unordered_map<const Entity*, void*> values;
};

UserDataTable& userDataTable() {
    static UserDataTable* const made = new UserDataTable;
    return *made;
}

}  // namespace

void* Entity::getUserData() const {
    // The flag answers for entities without user data, which then take no lock and make no
    // look-up.
    if ((flags_ & EntityHasUserData) == 0) return nullptr;
    UserDataTable& table = userDataTable();
    MutexLock hold(table.mutex);
    const auto found = table.values.find(this);
    return found != table.values.end() ? found->second : nullptr;
}

// Null removes the entry. The flag and the table change together, so the flag is set exactly while
// the table has an entry for this entity.
void Entity::setUserData(void* data) {
    if (data == nullptr && (flags_ & EntityHasUserData) == 0) return;
    UserDataTable& table = userDataTable();
    MutexLock hold(table.mutex);
    if (data == nullptr) {
        table.values.erase(this);
        flags_ &= ~EntityHasUserData;
    } else {
        table.values[this] = data;
        flags_ |= EntityHasUserData;
    }
}

namespace {

// The record a name takes: its bytes and NUL brought up to the record blocks' 8-byte step, so
// that a rename to a name of the same record size writes over the old one.
uint32_t nameRecordBytes(uint32_t length) { return (length + 8) / 8 * 8; }

}  // namespace

void Entity::setName(const char* name) {
    // Cut first: a name that does not fit leaves the entity as it was, and name may be the
    // entity's own.
    char cut[kEntityNameSize];
    copyName(cut, name, sizeof(cut));
    const uint32_t length = stringLength(cut);
    // The record is kept when old and new names round to the same size: "box" and "crate" both
    // take 8 bytes, while a name of 8 characters needs 9 with its NUL and so takes 16. An empty
    // name holds no record at all.
    if (name_ == nullptr || length == 0 || nameRecordBytes(length) != nameRecordBytes(stringLength(name_))) {
        freeName();
        if (length > 0) name_ = static_cast<char*>(takeBlockRecord(nameRecordBytes(length)));
    }
    if (length > 0) std::memcpy(name_, cut, length + 1);
    // The id comes from the cut name, so a name that was shortened is found by the hash of its
    // short form.
    id_ = hashName(cut);
}

// The record's size is worked out from the name still in it, so this must run before those bytes
// are overwritten with a name of another record size.
void Entity::freeName() {
    if (name_ == nullptr) return;
    freeBlockRecord(name_, nameRecordBytes(stringLength(name_)));
    name_ = nullptr;
}

VellContext* Entity::getContext() const { return context_->getContext(); }

// When the last reference goes, an open call scope may take the entity and free it later;
// otherwise it is freed here. A caller must not use the entity after giving up its own reference.
void Entity::release() {
    if (--references_ == 0 && !BoundCallScope::deferFree(this)) context_->freeEntity(this);
}

void Entity::setTemplate(uint32_t templateId, const char* templateName) {
    char cut[kEntityNameSize];
    copyName(cut, templateName, sizeof(cut));
    Identity& own = identity();
    own.templateId = templateId;
    own.templateName = SharedName(cut);
}

// Zero on an entity without an identity changes nothing, which saves making one just to store the
// default.
void Entity::setTemplateData(uint32_t data) {
    if (data != 0 || identity_ != nullptr) identity().templateData = data;
}

// Starts at the parent: the entity's own template does not count.
bool Entity::hasTemplatedAncestor() const {
    for (const Entity* e = parent_; e != nullptr; e = e->parent_)
        if (e->hasTemplate()) return true;
    return false;
}

// Takes the first free slot, and changes nothing when there is none. A tag added twice fills two
// slots, and removeTag empties one of them, so hasTag stays true until both are removed.
void Entity::addTag(uint8_t tag) {
    for (uint8_t& slot : identity().tags) {
        if (slot == kNoTag) {
            slot = tag;
            return;
        }
    }
}

void Entity::removeTag(uint8_t tag) {
    if (identity_ == nullptr) return;
    for (uint8_t& slot : identity_->tags) {
        if (slot == tag) {
            slot = kNoTag;
            return;
        }
    }
}

// Free slots hold kNoTag, so without the second test a question about kNoTag would be answered
// true.
bool Entity::hasTag(uint8_t tag) const {
    if (identity_ == nullptr) return false;
    for (uint8_t slot : identity_->tags)
        if (slot == tag && slot != kNoTag) return true;
    return false;
}

// Writes the used slots one after another without gaps, in slot order. The caller's array needs
// room for as many tags as an identity has slots.
uint32_t Entity::getTags(uint8_t* tags) const {
    uint32_t count = 0;
    if (identity_ == nullptr) return 0;
    for (uint8_t slot : identity_->tags)
        if (slot != kNoTag) tags[count++] = slot;
    return count;
}

void Entity::clearTags() {
    if (identity_ != nullptr) std::memset(identity_->tags, kNoTag, sizeof(identity_->tags));
}

// On true the entity owns the component and will delete it; on false it stays with the caller, as
// clone shows.
bool Entity::addComponent(Component* component) {
    if (componentCount_ == kMaxEntityComponents) {
        log("Entity", LogError, "addComponent: Entity '%s' already has %u components, '%s' refused", getName(),
            kMaxEntityComponents, component->getName());
        return false;
    }
    // Counted and listened to, because registration waits for one loaded message from each
    // provider before it registers the data users.
    if (component->getRegistrationGroup() == RegistrationDataProvider) {
        ++dataProviders_;
        component->addListener(this, &Entity::onComponentMessage);
    }
    // The inline slots are full: the pointers move to a block made at the full limit at once, so
    // it never has to grow again. The entity stays with the block even if components are removed
    // later.
    if (componentCount_ == kInlineEntityComponents && !componentsInBlock_) {
        auto* block = new Component*[kMaxEntityComponents]();
        std::memcpy(block, inlineComponents_, sizeof(inlineComponents_));
        componentBlock_ = block;
        componentsInBlock_ = true;
    }
    componentSlots()[componentCount_++] = component;
    return true;
}

// Deletes the component, so the caller's pointer is dead afterwards. The others close up and keep
// their order, which is also the order of registration: taking B from A, B, C leaves A, C.
void Entity::removeComponent(Component* component) {
    Component** list = componentSlots();
    uint32_t index = 0;
    while (index < componentCount_ && list[index] != component) ++index;
    if (index == componentCount_)
        fatal("Entity", "removeComponent: Component '%s' is not in entity '%s'", component->getName(), getName());
    // A registered component leaves the world's systems before it is deleted.
    if (component->isRegistered()) component->onUnregister();
    for (uint32_t i = index + 1; i < componentCount_; ++i) list[i - 1] = list[i];
    list[--componentCount_] = nullptr;
    if (component->getRegistrationGroup() == RegistrationDataProvider) --dataProviders_;
    // The cached spatial component must not outlive the component it points to, as the render
    // update uses it without a search.
    if (spatial_ != nullptr && static_cast<Component*>(spatial_) == component) spatial_ = nullptr;
    delete component;
}

Component* Entity::getComponentById(uint32_t instanceId) const {
    Component* const* list = componentSlots();
    for (uint32_t i = 0; i < componentCount_; ++i)
        if (list[i]->getId() == instanceId) return list[i];
    return nullptr;
}

// Looks at the entity's own components first, then goes depth first through the children, so the
// nearest match on a branch wins.
Component* Entity::findComponentById(uint32_t instanceId) const {
    if (Component* found = getComponentById(instanceId)) return found;
    for (const Entity& child : getChildren())
        if (Component* found = child.findComponentById(instanceId)) return found;
    return nullptr;
}

// Either id matches, the type's or the class's. With several matches the one added first is given.
Component* Entity::getComponentByType(uint32_t typeId) const {
    Component* const* list = componentSlots();
    for (uint32_t i = 0; i < componentCount_; ++i)
        if (list[i]->getTypeId() == typeId || list[i]->getClassId() == typeId) return list[i];
    return nullptr;
}

// Adds to the list without emptying it, so results of several calls can be gathered in one.
void Entity::getComponentsByType(uint32_t typeId, std::vector<Component*>& list) const {
    Component* const* own = componentSlots();
    for (uint32_t i = 0; i < componentCount_; ++i)
        if (own[i]->getTypeId() == typeId || own[i]->getClassId() == typeId) list.push_back(own[i]);
}

Component* Entity::getComponentInheritedFrom(uint32_t typeId) const {
    Component* const* list = componentSlots();
    for (uint32_t i = 0; i < componentCount_; ++i)
        if (list[i]->isInheritedFrom(typeId)) return list[i];
    return nullptr;
}

void Entity::getAllComponentsInheritedFrom(uint32_t typeId, std::vector<Component*>& list) const {
    Component* const* own = componentSlots();
    for (uint32_t i = 0; i < componentCount_; ++i)
        if (own[i]->isInheritedFrom(typeId)) list.push_back(own[i]);
}

// Keeps the rule of one reference per parent: taken when an entity without a parent gets one,
// passed on unchanged when it moves between parents, and given up when the parent becomes null.
// That last release may free this entity, so nothing may touch it afterwards.
void Entity::setParent(Entity* parent) {
    if (parent_ == parent) return;
    if (parent_ != nullptr) {
        parent_->unlinkChild(this);
        if (parent != nullptr) {
            parent_ = parent;
            parent->linkLastChild(this);
            return;
        }
        parent_ = nullptr;
        release();
        return;
    }
    parent_ = parent;
    parent->linkLastChild(this);
    retain();
}

void Entity::attachTo(Entity* parent) {
    if (parent->world_ != nullptr) setWorld(parent->world_);
    setParent(parent);
}

void Entity::detach() {
    // A subtree that leaves its world leaves that world's systems first: its components must not
    // stay registered with a world that no longer reaches them.
    if (isConstructed()) deconstruct();
    setWorld(nullptr);
    // Comes last, as giving up the parent's reference may free this entity.
    setParent(nullptr);
}

void Entity::setWorld(EntityWorld* world) {
    world_ = world;
    for (Entity& child : getChildren()) child.setWorld(world);
}

// The first child's previousSibling_ points at the last child, so appending needs no walk. With A
// and B linked, A's previous is B; adding C sets B's next to C, C's previous to B and A's previous
// to C. A single child is its own previous. The last child's nextSibling_ is null, which ends a
// forward walk.
void Entity::linkLastChild(Entity* child) {
    if (firstChild_ == nullptr) {
        firstChild_ = child;
    } else {
        Entity* last = firstChild_->previousSibling_;
        last->nextSibling_ = child;
        child->previousSibling_ = last;
    }
    firstChild_->previousSibling_ = child;
    child->nextSibling_ = nullptr;
    ++childCount_;
}

// Keeps the first child's link to the last one right. When the first goes, the second inherits
// that link; when the last goes, the first child is pointed at the one before it. The child's
// parent_ is left alone and is the caller's to change.
void Entity::unlinkChild(Entity* child) {
    Entity* following = child->nextSibling_;
    if (child == firstChild_)
        firstChild_ = following;
    else
        child->previousSibling_->nextSibling_ = following;
    if (following != nullptr)
        following->previousSibling_ = child->previousSibling_;
    else if (firstChild_ != nullptr)
        firstChild_->previousSibling_ = child->previousSibling_;
    child->previousSibling_ = nullptr;
    child->nextSibling_ = nullptr;
    --childCount_;
}

// Walks the list, so the cost grows with the index. An index past the end gives null.
Entity* Entity::getChildByIndex(uint32_t index) const {
    Entity* child = firstChild_;
    while (child != nullptr && index-- > 0) child = child->nextSibling_;
    return child;
}

Entity* Entity::getChildById(uint32_t id) const {
    for (Entity& child : getChildren())
        if (child.id_ == id) return &child;
    return nullptr;
}

// Depth first: a child is tested before its descendants, and its whole subtree before the next
// sibling. So a deep match under the first child wins over the second child itself.
Entity* Entity::findChildById(uint32_t id) const {
    for (Entity& child : getChildren()) {
        if (child.id_ == id) return &child;
        if (Entity* found = child.findChildById(id)) return found;
    }
    return nullptr;
}

// The whole subtree registers before the first init runs, so a script can already work with
// registered components elsewhere in it, apart from data users still waiting for their data.
bool Entity::construct() {
    // A failed registration is that entity's own: the scripts that did register still get their init.
    const bool registered = registerComponents();
    const bool initialised = initScripts();
    return registered && initialised;
}

bool Entity::registerComponents() {
    // Making the components' twins allocates script memory, where the collector may run a
    // script's finaliser: what it lets go of is freed once registration is over.
    BoundCallScope registering;
    flags_ |= EntityConstructed | EntityInitPending;
    // Opens a load in the world that must be closed once: by initScriptsHeld or
    // completeRegistration when the entity becomes ready, or by deconstruct when it never did.
    if (world_ != nullptr) world_->beginEntityLoad();
    // Under a listed or covered parent the parent's walk reaches this entity: one listed before
    // (placed before its construction) leaves the list, or the walk would reach it twice.
    if (parent_ != nullptr && (parent_->flags_ & (EntityListed | EntityCovered)) != 0) {
        if ((flags_ & EntityListed) != 0) {
            if (world_ != nullptr) world_->removeFromUpdateList(this);
            flags_ &= ~EntityListed;
        }
        // Set before the children register, as each child looks at its parent's flags to learn
        // that it is covered too.
        flags_ |= EntityCovered;
    }

    // A child that fails marks this entity failed; its siblings and this entity's components still
    // register, so a mistake in one entity's data does not leave the others half made.
    for (Entity& child : getChildren()) {
        // A child constructed on its own before stays as it is.
        if (child.isConstructed()) continue;
        if (!child.registerComponents()) flags_ |= EntityFailed;
    }

    if (dataProviders_ != 0) {
        // The count is set before any component registers, because a provider may announce its
        // data from inside onRegister.
        pendingLoads_ = dataProviders_;
        // Holds completion back while the loop runs. If two providers both announce inside
        // onRegister, the count goes from 2 to 0 in the callback, but data users must not register
        // until the loop has reached every provider; the test after the loop then completes it.
        flags_ |= EntityRegistering;
        for (uint32_t i = 0; i < componentCount_; ++i) {
            Component* component = componentSlots()[i];
            if (component->hasError()) {
                flags_ |= EntityComponentError;
                continue;
            }
            // Left for completeRegistration, when the data it uses has been announced.
            if (component->getRegistrationGroup() == RegistrationDataUser) continue;
            component->onRegister();
            if (component->hasError()) flags_ |= EntityComponentError;
        }
        flags_ &= ~EntityRegistering;
        if (pendingLoads_ == 0) completeRegistration();
    } else {
        // With no provider there is nothing to wait for, so data users register here with the
        // rest, in the order they were added.
        for (uint32_t i = 0; i < componentCount_; ++i) {
            Component* component = componentSlots()[i];
            if (component->hasError()) {
                flags_ |= EntityComponentError;
                continue;
            }
            component->onRegister();
            if (component->hasError()) flags_ |= EntityComponentError;
        }
    }
    return (flags_ & (EntityComponentError | EntityFailed)) == 0;
}

bool Entity::initScripts() {
    // A script may detach or let go of this entity or an ancestor: a held entity stays alive until
    // its scripts have run.
    const bool held = references_ > 0;
    if (held) retain();
    const bool initialised = initScriptsHeld();
    if (held) release();
    return initialised;
}

bool Entity::initScriptsHeld() {
    // A child's scripts may detach any of its siblings: the children are taken and held before the
    // first one runs, and those the scripts took away are passed over.
    constexpr uint32_t kInlineChildren = 16;
    Entity* inlineChildren[kInlineChildren];
    std::vector<Entity*> manyChildren;
    Entity** taken = inlineChildren;
    if (childCount_ > kInlineChildren) {
        manyChildren.resize(childCount_);
        taken = manyChildren.data();
    }
    uint32_t count = 0;
    for (Entity& child : getChildren()) {
        child.retain();
        taken[count++] = &child;
    }
    // The parent's walk passes over a child without this flag, so clearing it before any script
    // runs keeps this entity from being initialised a second time.
    flags_ &= ~EntityInitPending;
    bool initialised = true;
    // Unlike registration, this stops at the first failure: later siblings and this entity's own
    // scripts get no init.
    for (uint32_t i = 0; i < count && initialised; ++i) {
        Entity* child = taken[i];
        // A child constructed on its own before ran its init then.
        if (child->parent_ != this || (child->flags_ & (EntityConstructed | EntityInitPending)) !=
                                          (EntityConstructed | EntityInitPending))
            continue;
        if (!child->initScripts()) {
            flags_ |= EntityFailed;
            initialised = false;
        }
    }
    // Runs after a failure too, and for children that were passed over, since each one taken was
    // retained. A child its scripts detached may be freed here.
    for (uint32_t i = 0; i < count; ++i) taken[i]->release();
    if (!initialised) return false;
    for (uint32_t i = 0; i < componentCount_; ++i) {
        // A script that took the entity out of its world ends the initialisation.
        if (!isConstructed()) return true;
        // The slots and the count are read again on each pass, as a script may add a component and
        // so move the slots from the inline array to the block.
        Component* component = componentSlots()[i];
        if (component->getRegistrationGroup() != RegistrationScripted) continue;
        if (!component->callScriptInit()) {
            flags_ |= EntityFailed;
            return false;
        }
    }
    // An entity with providers is left to completeRegistration. The test of the ready flag keeps
    // the world's load from being closed twice.
    if (dataProviders_ == 0 && (flags_ & EntityReady) == 0) {
        flags_ |= EntityReady;
        if (world_ != nullptr) world_->endEntityLoad();
    }
    return true;
}

// Runs at the end of registerComponents when all data came at once, otherwise from the last
// provider's message. In the second case the entity's scripts may have had their init before its
// data users register.
void Entity::completeRegistration() {
    BoundCallScope registering;
    for (uint32_t i = 0; i < componentCount_; ++i) {
        Component* component = componentSlots()[i];
        if (component->getRegistrationGroup() == RegistrationDataUser) component->onRegister();
    }
    flags_ |= EntityReady;
    if (world_ != nullptr) world_->endEntityLoad();
}

void Entity::onComponentMessage(void* user, uint32_t messageId, const char*) {
    auto* entity = static_cast<Entity*>(user);
    if (messageId != componentDataLoadedId().id) return;
    // Only a construction that is still waiting counts the announcement: one that arrives after
    // deconstruction, or once the entity is ready, completes nothing.
    if ((entity->flags_ & (EntityConstructed | EntityReady)) != EntityConstructed) return;
    if (entity->pendingLoads_ == 0) return;
    // With two providers, one announcing inside onRegister takes the count from 2 to 1; the other,
    // announcing later, takes it to 0 with the registering flag clear, and completion happens
    // here.
    if (--entity->pendingLoads_ == 0 && (entity->flags_ & EntityRegistering) == 0) entity->completeRegistration();
}

std::atomic<uint64_t> Entity::deconstructions_{0};

void Entity::deconstruct() {
    // Done before the test below, as a child may be constructed on its own under a parent that is
    // not.
    for (Entity& child : getChildren()) child.deconstruct();
    if (!isConstructed()) return;
    deconstructions_.fetch_add(1, std::memory_order_relaxed);
    // Backwards, so that components leave in the reverse of the order they were added.
    for (uint32_t i = componentCount_; i-- > 0;) componentSlots()[i]->onUnregister();
    if ((flags_ & EntityListed) != 0 && world_ != nullptr) world_->removeFromUpdateList(this);
    // An entity that never became ready still has its load open in the world. This must be settled
    // before the ready flag is cleared, or a finished load would be closed again.
    if (!isReady() && world_ != nullptr) world_->endEntityLoad();
    pendingLoads_ = 0;
    flags_ &= ~(EntityConstructed | EntityReady | EntityInterpolate | EntitySnap | EntityListed | EntityCovered |
                EntityInitPending);
}

void Entity::clear() {
    // Whatever of the subtree is still constructed leaves the world's systems before anything is
    // deleted or released.
    deconstruct();
    Component** list = componentSlots();
    for (uint32_t i = 0; i < componentCount_; ++i) {
        delete list[i];
        list[i] = nullptr;
    }
    componentCount_ = 0;
    dataProviders_ = 0;
    spatial_ = nullptr;
    // Gives up the reference this parent held on each child. A child that something else still
    // holds lives on with no parent and no world, so both links are cut before the release.
    while (Entity* child = firstChild_) {
        unlinkChild(child);
        child->parent_ = nullptr;
        child->setWorld(nullptr);
        child->release();
    }
    if (scriptObject_ != nullptr) {
        scriptObject_->destroy();
        scriptObject_ = nullptr;
    }
}

// The caller gets the copy with one reference to give up. Tags and template data come along with
// the identity, while user data, the paused flag and the constructed state do not. Components that
// are not cloneable or cannot be created are left out.
Entity* Entity::clone(const char* newName) const {
    Entity* copy = context_->createEntity(newName);
    copy->retain();
    if (identity_ != nullptr) copy->identity() = *identity_;
    ComponentManager* manager = context_->getComponentManager();
    for (uint32_t i = 0; i < componentCount_; ++i) {
        const Component* source = componentSlots()[i];
        if (!source->isCloneable()) continue;
        Component* component = manager->createComponent(copy, source->getClassId(), source->getName());
        if (component == nullptr) continue;
        source->copyTo(component);
        component->copyAttrsDepths(*source);
        // A refused component still belongs to this function.
        if (!copy->addComponent(component)) delete component;
    }
    for (const Entity& child : getChildren()) {
        Entity* childCopy = child.clone(child.getName());
        childCopy->attachTo(copy);
        // attachTo took the parent's reference, so the one clone handed out is given back and the
        // copy alone holds its child.
        childCopy->release();
    }
    return copy;
}

// Marking twice lists the entity once. Without a world or a destroy list only the flag is set.
void Entity::markForDeletion() {
    if (isMarkedForDeletion()) return;
    flags_ |= EntityMarked;
    EntityDestroyList* list = world_ != nullptr ? world_->getDestroyList() : nullptr;
    if (list != nullptr) list->add(this);
}

// One component anywhere in the subtree that is not ready holds back the whole of it.
bool Entity::isReadyForDeletion() const {
    for (uint32_t i = 0; i < componentCount_; ++i)
        if (!componentSlots()[i]->isReadyForDeletion()) return false;
    for (const Entity& child : getChildren())
        if (!child.isReadyForDeletion()) return false;
    return true;
}

// Pausing reaches the components each time, but resuming does so only when this entity was itself
// paused. The children are told in either case, so a paused child under a running parent is
// resumed too.
void Entity::setPaused(bool paused) {
    if (paused) {
        flags_ |= EntityPaused;
        for (uint32_t i = 0; i < componentCount_; ++i) componentSlots()[i]->setPaused(true);
    } else if (isPaused()) {
        flags_ &= ~EntityPaused;
        for (uint32_t i = 0; i < componentCount_; ++i) componentSlots()[i]->setPaused(false);
    }
    for (Entity& child : getChildren()) child.setPaused(paused);
}

// True means that a twin exists, including one made earlier, in which case the context is not used
// and may be null.
bool Entity::createScriptObject(ScriptContext* scriptContext) {
    if (scriptObject_ == nullptr && scriptContext != nullptr) {
        ScriptObject* made = scriptContext->createObject("Entity", this, getName());
        // A script that ran while the twin was made (a finaliser) may have made one already.
        if (scriptObject_ == nullptr)
            scriptObject_ = made;
        else if (made != nullptr)
            made->destroy();
    }
    return scriptObject_ != nullptr;
}

void Entity::releaseScriptObjects() {
    if (scriptObject_ != nullptr) {
        scriptObject_->destroy();
        scriptObject_ = nullptr;
    }
    for (Entity& child : getChildren()) child.releaseScriptObjects();
}

// Needs world_ to be set. Descendants are covered straight away, since the walk from this entity
// reaches them.
void Entity::listInWorld() {
    world_->addToUpdateList(this);
    flags_ |= EntityListed;
    coverDescendants();
}

// An entry of its own for a descendant would have the walk update it twice, so it is taken off the
// list before being marked as covered.
void Entity::coverDescendants() {
    for (Entity& child : getChildren()) {
        if ((child.flags_ & EntityListed) != 0) {
            if (world_ != nullptr) world_->removeFromUpdateList(&child);
            child.flags_ &= ~EntityListed;
        }
        child.flags_ |= EntityCovered;
        child.coverDescendants();
    }
}

// Used when the entity above leaves the list. If A was listed, its child B is still and B's child
// C interpolates, B just loses its cover and C goes on the list. The search stops at such an
// entity, whose own descendants stay covered by it.
void Entity::uncoverDescendants() {
    for (Entity& child : getChildren()) {
        child.flags_ &= ~EntityCovered;
        if ((child.flags_ & EntityInterpolate) != 0) {
            if (world_ != nullptr) world_->addToUpdateList(&child);
            child.flags_ |= EntityListed;
            child.coverDescendants();
        } else {
            child.uncoverDescendants();
        }
    }
}

void Entity::updateRenderTransforms(float alpha, RenderCallbackQueue* queue) {
    // The common case inline: a constructed entity that moves. The others take the call.
    if ((flags_ & (EntitySnap | EntityConstructed | EntityPaused)) == EntityConstructed && spatial_ != nullptr)
        spatial_->interpolateRenderTransformation(alpha, queue);
    else
        updateOwnRenderTransform(queue);
    if (firstChild_ != nullptr) updateChildRenderTransforms(alpha, queue);
}

[[gnu::noinline]] void Entity::updateChildRenderTransforms(float alpha, RenderCallbackQueue* queue) {
    for (Entity& child : getChildren()) child.updateRenderTransforms(alpha, queue);
}

// Out of line, so that the walk over moving entities does not pay for it.
[[gnu::noinline]] void Entity::updateOwnRenderTransform(RenderCallbackQueue* queue) {
    // A snap is done once: the render transform is reset, the entity leaves the list if it was on
    // it, and the flag is cleared so that the next call takes the usual way. Descendants that
    // still interpolate must be listed again, or no walk would reach them.
    if ((flags_ & EntitySnap) != 0) {
        if (spatial_ != nullptr) spatial_->resetRenderTransformation(queue);
        if ((flags_ & EntityListed) != 0) {
            if (world_ != nullptr) world_->removeFromUpdateList(this);
            flags_ &= ~EntityListed;
            uncoverDescendants();
        }
        flags_ &= ~EntitySnap;
    } else if (isConstructed() && isPaused() && spatial_ != nullptr) {
        // Repeated on each call while the pause lasts, so a paused entity is never drawn between
        // two positions.
        spatial_->resetRenderTransformation(queue);
    }
}

// The search matches ids only, so the inheritance test guards the cast that callers make on the
// result. A missing component is no error here and gives null.
Component* findComponentOfTypeChecked(const Entity* entity, uint32_t typeId) {
    Component* component = entity->getComponentByType(typeId);
    if (component != nullptr && !component->isInheritedFrom(typeId))
        fatal("component_utils", "Cannot cast component '%s' to type '%s'", component->getName(),
              typeIdName(typeId).c_str());
    return component;
}

// Searches by inheritance, so a component of a derived type answers a request for its base type. A
// missing one is fatal, which is why this can give a reference.
Component& getComponentOfTypeChecked(const Entity* entity, uint32_t typeId) {
    Component* component = entity->getComponentInheritedFrom(typeId);
    if (component == nullptr)
        fatal("entity_utils", "Component type '%s' requested for entity '%s'", typeIdName(typeId).c_str(),
              entity->getName());
    if (!component->isInheritedFrom(typeId))
        fatal("component_utils", "Cannot cast component '%s' to type '%s'", component->getName(),
              typeIdName(typeId).c_str());
    return *component;
}

// The strict form of findComponentOfTypeChecked: it matches the type's or class's own id, not a
// base type's, and a missing component is fatal.
Component* getComponentChecked(const Entity* entity, uint32_t typeId) {
    Component* component = findComponentOfTypeChecked(entity, typeId);
    if (component == nullptr)
        fatal("entity_utils", "Component type '%s' requested for entity '%s'", typeIdName(typeId).c_str(),
              entity->getName());
    return component;
}

// The instance id alone picks the component, and the type is tested afterwards, so a right id with
// a wrong type is fatal and the search does not go on to another component.
Component* getComponentChecked(const Entity* entity, uint32_t typeId, uint32_t instanceId) {
    Component* component = entity->getComponentById(instanceId);
    if (component == nullptr)
        fatal("entity_utils", "Component type '%s' id '%d' requested for entity '%s'",
              typeIdName(typeId).c_str(), static_cast<int>(instanceId), entity->getName());
    if (!component->isInheritedFrom(typeId))
        fatal("component_utils", "Cannot cast component '%s' to type '%s'", component->getName(),
              typeIdName(typeId).c_str());
    return component;
}

}  // namespace vell
