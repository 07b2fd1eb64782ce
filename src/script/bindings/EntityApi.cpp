/*
 * Gives scripts the Entity class: lookups in the tree, components, creation from templates,
 * lifetime, visibility and transforms. A bound function builds a Self, which checks the arguments
 * and holds the entity, then reads its values, calls the engine and returns endCall, the number of
 * results for Lua. Transform calls go through spatialOf, or through fixedStepSpatial where the
 * fixed-step rule applies. Creation runs in a set order: read all arguments, take the template,
 * make and attach the child, then give the template back and push the child. The child is left for
 * the script to construct.
 */
#include "script/bindings/EntityApi.h"

#include "assets/Asset.h"
#include "components/BoneSpatialComponent.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/NamePath.h"
#include "core/ReportOnce.h"
#include "core/math/Rotation.h"
#include "core/math/Transform.h"
#include "scene/Component.h"
#include "scene/Entity.h"
#include "scene/EntityHold.h"
#include "scene/EntityTree.h"
#include "scene/EntityUtils.h"
#include "scene/EntityWorld.h"
#include "scene/SceneServices.h"
#include "scene/SceneLimits.h"
#include "scene/SpatialComponent.h"
#include "scene/TemplateAsset.h"
#include "scene/VellContext.h"
#include "script/LuaScriptContext.h"
#include "script/ScriptErrors.h"
#include "script/ScriptLimits.h"
#include "script/bindings/EngineObjects.h"
#include "script/bindings/ScriptLineReport.h"

#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace vell {

namespace {

const char* const kClass = "Entity";
// Used for self and for the bone argument alike. It takes its name from the constant that
// registration uses, so both sides name the same class.
ScriptClassSlot selfClass{kClass};

// Dereferenced without a test, so an instance must exist before any function here runs. In
// registerEntityApi the parameter of the same name hides this helper.
LuaScriptContext& context() { return *LuaScriptContext::instance(); }

// Self of a bound function, after the count check. The entity is held until the function
// returns, so a function that lets go of it (detach, a script's "init") frees it only afterwards.
struct Self {
    // The order of the two fields matters: members are initialised as declared, and the hold is
    // built from the entity pointer, so entity has to stay first.
    Self(lua_State* state, int expected) : entity(open(state, expected)), hold(entity) {}
    static Entity* open(lua_State* state, int expected) {
        // The count includes self. Functions with optional arguments pass 0 to skip this check and
        // test the count themselves.
        if (expected > 0) LuaScriptContext::checkArgumentCount(state, expected);
        LuaScriptContext& c = context();
        return static_cast<Entity*>(c.getObject(1, selfClass));
    }
    Entity* entity;
    EntityHold hold;
};

SpatialComponent& spatialOf(const Entity* entity) {
    SpatialComponent* spatial = entity->getSpatial();
    // The dereference below relies on raiseError not returning.
    if (spatial == nullptr) context().raiseError("Entity '%s' has no spatial component", entity->getName());
    return *spatial;
}

// The spatial of a fixed-step setter, checked before any value is read.
SpatialComponent& fixedStepSpatial(const Entity* entity) {
    // A missing spatial is reported before a wrong phase, so an entity without one gives the same
    // error in every phase.
    SpatialComponent& spatial = spatialOf(entity);
    checkFixedStep(context(), entity);
    return spatial;
}

uint32_t typeArgument(int index) {
    // The type id travels as the pointer value itself, not as an address to read. The cast keeps
    // the low 32 bits, and a null pointer becomes type 0.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context().getLightUserdata(index)));
}

// Whether the path's text stays within what a NamePath holds: at most 16 names of at most 47
// characters. Longer paths name nothing (the parser would drop or cut names).
bool pathFits(const char* text) {
    const char* p = text;
    // A path starts with one slash, or with a run of carets and an optional slash, or directly
    // with a name. None of these leading signs count as names, so "^^/a" goes on to the count with
    // just "a".
    if (*p == '/') {
        ++p;
    } else if (*p == '^') {
        while (*p == '^') ++p;
        if (*p == '/') ++p;
    }
    // Nothing but a prefix, as in "/" or "^^", or an empty text: there is no name to measure, so
    // it fits.
    if (*p == '\0') return true;
    uint32_t names = 1;
    uint32_t length = 0;
    for (; *p != '\0'; ++p) {
        // Each slash opens a new name, even an empty one: "a/b" counts two names, "a//b" three and
        // "a/" two.
        if (*p == '/') {
            ++names;
            // The limit on characters holds for each name separately. The last allowed character
            // brings length to kEntityNameSize - 1; one more reaches kEntityNameSize and refuses
            // the whole path, which leaves room for the ending zero.
            length = 0;
        } else if (++length >= kEntityNameSize) {
            return false;
        }
    }
    return names <= kMaxNamePathNames;
}

// Pushes a list of components as one table, keys 1 to n.
void pushComponentList(LuaScriptContext& c, Component* const* list, uint32_t count) {
    lua_State* state = c.getState();
    lua_createtable(state, static_cast<int>(count), 0);
    for (uint32_t i = 0; i < count; ++i) {
        // The stack holds table, key, value when lua_settable runs, hence index -3. It pops key
        // and value, leaving the table on top for the next round.
        lua_pushinteger(state, static_cast<lua_Integer>(i + 1));
        pushComponentObject(c, list[i]);
        lua_settable(state, -3);
    }
    // The number of values pushed through the context in the loop, all of which have moved into
    // the table. An empty list passes 0 and gives an empty table.
    c.foldResults(static_cast<int>(count));
}

// Collects the entity's components inheriting the type, then those of each child's subtree.
void collectInheritedRecursive(const Entity* entity, uint32_t type, std::vector<Component*>& list) {
    // An entity's own components come before those of its children, depth first and in child
    // order. The list is only appended to, so one list serves the whole walk.
    entity->getAllComponentsInheritedFrom(type, list);
    for (const Entity& child : entity->getChildren()) collectInheritedRecursive(&child, type, list);
}

// The first component whose type id or class id is the type.
Component* firstOfType(const Entity* entity, uint32_t type) { return entity->getComponentByType(type); }

// The template of that name, retained, for a child of entity (self, argument 1); null when there
// is none, which is told once for the calling line, by the function's name.
// The once-only record of the entity's engine, or null.
ReportOnce* reportsOf(const Entity* entity) {
    // A null engine, null services or a null record all end in null, which callers may pass on to
    // the report.
    VellContext* engine = entity->getContext();
    const SceneServices* services = engine != nullptr ? engine->getSceneServices() : nullptr;
    return services != nullptr ? services->readerReports : nullptr;
}

TemplateAsset* findTemplate(lua_State* state, const Entity* entity, const char* name, const char* function) {
    HashId key;
    std::strncpy(key.text, name, sizeof(key.text) - 1);
    // Hashed from the copied text, not from the argument, so that a name cut to fit the buffer
    // still has the hash of the text stored beside it.
    key.hash = hashName(key.text);
    VellContext* engine = entity->getContext();
    CoreContext* core = engine != nullptr ? engine->getCoreContext() : nullptr;
    // Raised before the template is taken, so there is nothing to give back at this point.
    if (core == nullptr) context().raiseError("No engine context behind arg %d", 1);
    std::string failure;
    auto* asset = static_cast<TemplateAsset*>(getAssetOfType(core, templateTypeId(), key, &failure));
    // Null with an empty failure text is returned without a report; a script then just receives
    // nil.
    if (asset != nullptr || failure.empty()) return asset;
    char where[kScriptErrorTextSize / 2] = "a script";
    innermostPosition(state, where, sizeof(where));
    ReportOnce* once = engine->getSceneServices()->readerReports;
    // Without a record every failure is logged. With one, the key joins the function's name and
    // the script position, so the same line in a loop is told once while another line is still
    // told.
    if (once == nullptr || once->first(ReportPlace(function).scriptLine(where)))
        log("Lua", LogWarning, "%s: %s: could not load %s: it makes nothing and gives nil", where, function,
            failure.c_str());
    return nullptr;
}

// The values a script may give for a new child. The flags tell a given value from a default: a
// value whose flag is false is not written, and the child keeps what its template set.
struct CreationValues {
    Vector3 position{0.0f, 0.0f, 0.0f};
    Quaternion rotation = kQuaternionIdentity;
    Vector3 scale{1.0f, 1.0f, 1.0f};
    bool hasPosition = false;
    bool hasRotation = false;
    bool hasScale = false;
};

// A new child of parent from the template (marked used), attached but not constructed; null when
// the template gives no entity.
Entity* instantiateChildEntity(LuaScriptContext& c, TemplateAsset* asset, Entity* parent, const char* name,
                               const CreationValues& values) {
    // The caller keeps its reference to the template; finishCreation gives it back whether or not
    // a child was made.
    asset->markUsed();
    Entity* child = asset->instantiate(name);
    if (child == nullptr) return nullptr;
    // Attached before the release below: the link to the parent must exist before this function
    // lets go of its own reference.
    child->attachTo(parent);
    child->createScriptObject(&c);
    if (SpatialComponent* spatial = child->getSpatial()) {
        PropertyContainer& properties = spatial->getMutableProperties();
        // Writes one property in place and then reports its index. The write goes straight into
        // the container, so without notifyChanged its observers would not be told. Values that
        // were not given cause neither a write nor a notice.
        auto write = [&](bool given, uint8_t index, auto assign) {
            if (!given) return;
            assign(properties.mutableValue(index));
            properties.notifyChanged(&index, 1);
        };
        write(values.hasPosition, SpatialComponent::PositionProperty,
              [&](PropertyValue& v) { v.vector3 = values.position; });
        write(values.hasRotation, SpatialComponent::RotationProperty,
              [&](PropertyValue& v) { v.quaternion = values.rotation; });
        write(values.hasScale, SpatialComponent::ScaleProperty, [&](PropertyValue& v) { v.vector3 = values.scale; });
    }
    // The parent's link keeps the tree alive.
    child->release();
    return child;
}

// Pushes the new child, after the fatal-error check, and gives the template back. The world
// notes where the child was made, for a child left unconstructed.
void finishCreation(LuaScriptContext& c, lua_State* state, Entity* parent, TemplateAsset* asset, Entity* child) {
    // Released before the check below, because an error raised first would skip the release and
    // leave the template held for good.
    asset->release();
    EntityWorld* world = parent->getWorld();
    // A parent outside any world has no error state to ask and no place to note the child; the
    // child is still pushed.
    if (world != nullptr && world->hasFatalError()) c.raiseError("Error in entity creation");
    if (world != nullptr && child != nullptr) {
        char where[kScriptMadePlaceSize] = "a script";
        innermostPosition(state, where, sizeof(where));
        world->noteScriptMadeEntity(child, where);
    }
    // Null is pushed as nil, the script's sign that the template gave no entity.
    pushEntityObject(c, child);
}

// --- identity, tags and hierarchy ---

int getId(lua_State* state) {
    Self self(state, 1);
    context().pushString(self.entity->getName());
    return context().endCall();
}

int hasTag(lua_State* state) {
    Self self(state, 2);
    LuaScriptContext& c = context();
    const char* tag = c.getString(2);
    VellContext* engine = self.entity->getContext();
    // An entity without an engine has no tag table to look in and answers false for any tag.
    c.pushBool(engine != nullptr && hasTagByName(engine->getTagTable(), self.entity, tag));
    return c.endCall();
}

int getNumChildren(lua_State* state) {
    Self self(state, 1);
    context().pushUInt(self.entity->getNumChildren());
    return context().endCall();
}

int getChildByIndex(lua_State* state) {
    Self self(state, 2);
    LuaScriptContext& c = context();
    // Indexes count from 0, unlike the keys of the getChildren table, which start at 1. The value
    // is read as signed so that -1 is refused before the cast, which would make it 4294967295.
    int32_t index = c.getInt(2);
    // Outside 0..count-1 there is no child.
    Entity* child = index >= 0 && static_cast<uint32_t>(index) < self.entity->getNumChildren()
                        ? self.entity->getChildByIndex(static_cast<uint32_t>(index))
                        : nullptr;
    pushEntityObject(c, child);
    return c.endCall();
}

int getChildren(lua_State* state) {
    Self self(state, 1);
    LuaScriptContext& c = context();
    // Taken before the first twin is made: a script running inside (a finaliser) may change the
    // list; what it lets go of stays in memory until the call ends.
    std::vector<Entity*> children;
    children.reserve(self.entity->getNumChildren());
    for (Entity& child : self.entity->getChildren()) children.push_back(&child);
    lua_createtable(state, static_cast<int>(children.size()), 0);
    // Runs one ahead of the children stored: after three children it is 4, so key - 1 below gives
    // the 3 values pushed. No children gives an empty table, not nil.
    lua_Integer key = 1;
    for (Entity* child : children) {
        lua_pushinteger(state, key++);
        pushEntityObject(c, child);
        lua_settable(state, -3);
    }
    c.foldResults(static_cast<int>(key - 1));
    return c.endCall();
}

int getChildById(lua_State* state) {
    Self self(state, 2);
    LuaScriptContext& c = context();
    // Only the hash of the name reaches the entity; the text is not compared here.
    pushEntityObject(c, self.entity->getChildById(hashName(c.getString(2))));
    return c.endCall();
}

int findChildById(lua_State* state) {
    Self self(state, 2);
    LuaScriptContext& c = context();
    pushEntityObject(c, self.entity->findChildById(hashName(c.getString(2))));
    return c.endCall();
}

int getParent(lua_State* state) {
    Self self(state, 1);
    pushEntityObject(context(), self.entity->getParent());
    return context().endCall();
}

int resolvePath(lua_State* state) {
    Self self(state, 2);
    LuaScriptContext& c = context();
    const char* text = c.getString(2);
    Entity* found = nullptr;
    // Tested before parsing, so an oversized path gives nil like one that leads nowhere, instead
    // of resolving to some other entity by a cut name.
    if (pathFits(text)) {
        NamePath path;
        path.parse(text);
        found = resolveEntityPath(self.entity, path);
    }
    pushEntityObject(c, found);
    return c.endCall();
}

// --- components ---

int getSpatial(lua_State* state) {
    Self self(state, 1);
    pushComponentObject(context(), self.entity->getSpatial());
    return context().endCall();
}

int getScriptComponent(lua_State* state) {
    Self self(state, 1);
    pushComponentObject(context(), firstOfType(self.entity, hashName("script")));
    return context().endCall();
}

int getMaterialComponent(lua_State* state) {
    Self self(state, 1);
    pushComponentObject(context(), firstOfType(self.entity, hashName("material")));
    return context().endCall();
}

int getComponentByName(lua_State* state) {
    Self self(state, 2);
    LuaScriptContext& c = context();
    // Ends in the same lookup as the binding getComponentById: here the text is hashed first,
    // there the argument already carries its hash.
    pushComponentObject(c, self.entity->getComponentById(hashName(c.getString(2))));
    return c.endCall();
}

int getComponentById(lua_State* state) {
    Self self(state, 2);
    LuaScriptContext& c = context();
    pushComponentObject(c, self.entity->getComponentById(c.getHashId(2).hash));
    return c.endCall();
}

int getComponentByType(lua_State* state) {
    Self self(state, 2);
    LuaScriptContext& c = context();
    pushComponentObject(c, firstOfType(self.entity, typeArgument(2)));
    return c.endCall();
}

int getComponentInheritedFrom(lua_State* state) {
    Self self(state, 2);
    LuaScriptContext& c = context();
    pushComponentObject(c, self.entity->getComponentInheritedFrom(typeArgument(2)));
    return c.endCall();
}

int getAllComponentsInheritedFrom(lua_State* state) {
    Self self(state, 2);
    LuaScriptContext& c = context();
    uint32_t type = typeArgument(2);
    // The fixed size relies on an entity never having more than kMaxEntityComponents components.
    // The list is filled completely before pushComponentList makes the first twin, so making twins
    // cannot disturb the loop over the components.
    Component* list[kMaxEntityComponents];
    uint32_t count = 0;
    for (uint32_t i = 0; i < self.entity->getComponentCount(); ++i)
        if (self.entity->getComponents()[i]->isInheritedFrom(type)) list[count++] = self.entity->getComponents()[i];
    pushComponentList(c, list, count);
    return c.endCall();
}

int getAllComponentsInheritedFromRecursive(lua_State* state) {
    Self self(state, 2);
    LuaScriptContext& c = context();
    // Taken before the first twin is made, as in getChildren.
    std::vector<Component*> list;
    collectInheritedRecursive(self.entity, typeArgument(2), list);
    pushComponentList(c, list.data(), static_cast<uint32_t>(list.size()));
    return c.endCall();
}

// --- creation, lifetime and state ---

int createChildEntity(lua_State* state) {
    // The number of arguments varies, so Self skips its count check. With self as 1, the template
    // name is 2, the child name 3, and 4 is either an option table or a position that a rotation
    // may follow as 5.
    Self self(state, 0);
    LuaScriptContext& c = context();
    int count = c.getArgumentCount();
    if (count < 3) c.raiseError("Invalid number of args, expected at least 3");
    const char* templateName = c.getString(2);
    const char* childName = c.getString(3);
    CreationValues values;
    // The table form needs exactly four arguments. With five, argument 4 is read as a position
    // whatever its type; arguments past the fifth are ignored.
    if (count == 4 && lua_istable(state, 4)) {
        // A nil key starts the walk. In each round lua_next leaves the key at -2 and its value at
        // -1.
        lua_pushnil(state);
        while (lua_next(state, 4) != 0) {
            // The key is tested before it is read as text: converting a number key in place
            // would break the walk.
            if (lua_type(state, -2) != LUA_TSTRING) c.raiseError("Creation option keys must be strings");
            const char* key = lua_tostring(state, -2);
            if (std::strcmp(key, "position") == 0) {
                values.position = c.getFiniteVec3(-1);
                values.hasPosition = true;
            } else if (std::strcmp(key, "rotation") == 0) {
                values.rotation = c.getFiniteQuat(-1);
                values.hasRotation = true;
            } else if (std::strcmp(key, "scale") == 0) {
                values.scale = c.getFiniteVec3(-1);
                values.hasScale = true;
            }
            // Pops the value only. The key has to stay on the stack, since lua_next takes it to
            // find the following entry. Keys other than the three above pass without an error.
            lua_pop(state, 1);
        }
    } else if (count >= 4) {
        values.position = c.getFiniteVec3(4);
        values.hasPosition = true;
        if (count >= 5) {
            values.rotation = c.getFiniteQuat(5);
            values.hasRotation = true;
        }
    }
    // Taken only after every argument has been read: a bad value raises an error, and raised later
    // it would leave the template's reference held.
    TemplateAsset* asset = findTemplate(state, self.entity, templateName, "createChildEntity");
    if (asset == nullptr) {
        c.pushNil();
        return c.endCall();
    }
    Entity* child = instantiateChildEntity(c, asset, self.entity, childName, values);
    finishCreation(c, state, self.entity, asset, child);
    return c.endCall();
}

int createChildEntityWithUniqueId(lua_State* state) {
    Self self(state, 0);
    LuaScriptContext& c = context();
    int count = c.getArgumentCount();
    // The count includes self but the message does not: 2 or 4 on the stack are 1 or 3 as the
    // script writes them. A position without a rotation is therefore refused.
    if (count != 2 && count != 4) c.raiseError("Invalid number of args, expected: 1 or 3");
    const char* templateName = c.getString(2);
    CreationValues values;
    // Set even when the script gives neither value, so the child is then placed at the origin with
    // the identity rotation, overriding the template's own placement. In createChildEntity omitted
    // values leave the template's placement alone. Scale has no flag set here and stays the
    // template's.
    values.hasPosition = values.hasRotation = true;
    if (count == 4) {
        values.position = c.getFiniteVec3(3);
        values.rotation = c.getFiniteQuat(4);
    }
    TemplateAsset* asset = findTemplate(state, self.entity, templateName, "createChildEntityWithUniqueId");
    if (asset == nullptr) {
        c.pushNil();
        return c.endCall();
    }
    // The base is the name of the template's root entity; an uncached template that handed its
    // prototype out names its children after itself.
    const Entity* prototype = asset->getPrototype();
    const char* base = prototype != nullptr ? prototype->getName() : asset->key().text;
    char name[kEntityNameSize];
    // Called before the child is made and attached, while the parent's children are still just
    // those the name must differ from. The base text belongs to the template or its prototype, so
    // it is used while the template is still held.
    makeUniqueChildName(self.entity, base, 0, name, sizeof(name));
    Entity* child = instantiateChildEntity(c, asset, self.entity, name, values);
    finishCreation(c, state, self.entity, asset, child);
    return c.endCall();
}

int construct(lua_State* state) {
    Self self(state, 1);
    // Constructed again, its components would register twice and leave once.
    if (self.entity->isConstructed()) {
        reportAtScriptLine(state, reportsOf(self.entity), "Lua", LogWarning, "construct", nullptr,
                           "Entity '%s' is already constructed", self.entity->getName());
        context().pushBool(false);
    } else {
        // The script receives the entity's own result, so false can mean a failed construction as
        // well as one that was already done.
        context().pushBool(self.entity->construct());
    }
    return context().endCall();
}

int deconstruct(lua_State* state) {
    Self self(state, 1);
    self.entity->deconstruct();
    return context().endCall();
}

int detach(lua_State* state) {
    Self self(state, 1);
    // A root has no parent to leave, so detaching it does nothing and is no error. If the parent's
    // link was what kept the entity alive, the hold in Self carries it to the end of the call.
    if (self.entity->hasParent()) self.entity->detach();
    return context().endCall();
}

int markForDeletion(lua_State* state) {
    Self self(state, 1);
    // Without a world the call only warns and leaves the entity unmarked.
    if (self.entity->getWorld() == nullptr)
        reportAtScriptLine(state, reportsOf(self.entity), "Lua", LogWarning, "markForDeletion", nullptr,
                           "Entity '%s' is in no world", self.entity->getName());
    else
        self.entity->markForDeletion();
    return context().endCall();
}

void setRenderablesVisible(Entity* entity, bool visible) {
    // Static, so the id is built once and shared by all calls and by the whole recursion.
    static const NamedId renderable("renderable");
    for (uint32_t i = 0; i < entity->getComponentCount(); ++i) {
        Component* component = entity->getComponents()[i];
        if (!component->isInheritedFrom(renderable)) continue;
        PropertyContainer& properties = component->getMutableProperties();
        // Relies on the inherited renderable properties coming first, with visibility at index 0,
        // in every component that passes the type test. The same index goes to notifyChanged.
        properties.mutableValue(0).boolValue = visible;
        const uint8_t index = 0;
        properties.notifyChanged(&index, 1);
    }
    // The whole subtree is set to one value and earlier states are not kept: after hide and show,
    // a renderable that was already hidden before comes back visible.
    for (Entity& child : entity->getChildren()) setRenderablesVisible(&child, visible);
}

int show(lua_State* state) {
    Self self(state, 1);
    setRenderablesVisible(self.entity, true);
    return context().endCall();
}

int hide(lua_State* state) {
    Self self(state, 1);
    setRenderablesVisible(self.entity, false);
    return context().endCall();
}

int pause(lua_State* state) {
    Self self(state, 1);
    self.entity->pause();
    return context().endCall();
}

int resume(lua_State* state) {
    Self self(state, 1);
    self.entity->resume();
    return context().endCall();
}

int isPaused(lua_State* state) {
    Self self(state, 1);
    context().pushBool(self.entity->isPaused());
    return context().endCall();
}

// --- transform ---

int getWorldPosition(lua_State* state) {
    Self self(state, 1);
    context().pushVec3(spatialOf(self.entity).getWorldPosition());
    return context().endCall();
}

int setWorldPosition(lua_State* state) {
    Self self(state, 2);
    // The set form is refused outside the fixed steps, while the reset form that follows works in
    // any phase. The other transform pairs keep this rule, except setLocalTransformation and
    // setTransformationFromBone, which use spatialOf and so have no phase check.
    fixedStepSpatial(self.entity).setWorldPosition(context().getFiniteVec3(2));
    return context().endCall();
}

int resetWorldPosition(lua_State* state) {
    Self self(state, 2);
    spatialOf(self.entity).resetWorldPosition(context().getFiniteVec3(2));
    return context().endCall();
}

int setWorldPositionRotation(lua_State* state) {
    Self self(state, 3);
    // Fetched on its own line so that both the spatial and the phase are checked before argument 2
    // or 3 is read.
    SpatialComponent& spatial = fixedStepSpatial(self.entity);
    spatial.setWorldPositionRotation(context().getFiniteVec3(2), context().getFiniteQuat(3));
    return context().endCall();
}

int resetWorldPositionRotation(lua_State* state) {
    Self self(state, 3);
    spatialOf(self.entity).resetWorldPositionRotation(context().getFiniteVec3(2), context().getFiniteQuat(3));
    return context().endCall();
}

int getLocalPosition(lua_State* state) {
    Self self(state, 1);
    context().pushVec3(spatialOf(self.entity).getLocalPosition());
    return context().endCall();
}

int setLocalPosition(lua_State* state) {
    Self self(state, 2);
    fixedStepSpatial(self.entity).setLocalPosition(context().getFiniteVec3(2));
    return context().endCall();
}

int resetLocalPosition(lua_State* state) {
    Self self(state, 2);
    spatialOf(self.entity).resetLocalPosition(context().getFiniteVec3(2));
    return context().endCall();
}

int getRenderPosition(lua_State* state) {
    Self self(state, 1);
    context().pushVec3(spatialOf(self.entity).getRenderPosition());
    return context().endCall();
}

int getLocalRotation(lua_State* state) {
    Self self(state, 1);
    context().pushQuat(spatialOf(self.entity).getLocalRotation());
    return context().endCall();
}

int setLocalRotation(lua_State* state) {
    Self self(state, 2);
    fixedStepSpatial(self.entity).setLocalRotation(context().getFiniteQuat(2));
    return context().endCall();
}

int resetLocalRotation(lua_State* state) {
    Self self(state, 2);
    spatialOf(self.entity).resetLocalRotation(context().getFiniteQuat(2));
    return context().endCall();
}

int getWorldRotation(lua_State* state) {
    Self self(state, 1);
    context().pushQuat(spatialOf(self.entity).getWorldRotation());
    return context().endCall();
}

int setWorldRotation(lua_State* state) {
    Self self(state, 2);
    fixedStepSpatial(self.entity).setWorldRotation(context().getFiniteQuat(2));
    return context().endCall();
}

int resetWorldRotation(lua_State* state) {
    Self self(state, 2);
    spatialOf(self.entity).resetWorldRotation(context().getFiniteQuat(2));
    return context().endCall();
}

// The rotation whose matrix has the three vectors as columns.
Quaternion basisRotation() {
    LuaScriptContext& c = context();
    // Arguments 2, 3 and 4 are where the x, y and z axes end up. (1,0,0), (0,1,0), (0,0,1) give
    // the identity; (0,1,0), (-1,0,0), (0,0,1) give a quarter turn about z that takes x to y. The
    // vectors are not normalised or made orthogonal here, so a script should pass perpendicular
    // unit vectors.
    return quaternionFromMatrix33(matrix33FromColumns(c.getFiniteVec3(2), c.getFiniteVec3(3), c.getFiniteVec3(4)));
}

int setWorldRotationFromBasisVectors(lua_State* state) {
    Self self(state, 4);
    SpatialComponent& spatial = fixedStepSpatial(self.entity);
    spatial.setWorldRotation(basisRotation());
    return context().endCall();
}

int resetWorldRotationFromBasisVectors(lua_State* state) {
    Self self(state, 4);
    SpatialComponent& spatial = spatialOf(self.entity);
    spatial.resetWorldRotation(basisRotation());
    return context().endCall();
}

int getLocalScale(lua_State* state) {
    Self self(state, 1);
    context().pushVec3(spatialOf(self.entity).getLocalScale());
    return context().endCall();
}

int setLocalScale(lua_State* state) {
    Self self(state, 2);
    fixedStepSpatial(self.entity).setLocalScale(context().getFiniteVec3(2));
    return context().endCall();
}

int resetLocalScale(lua_State* state) {
    Self self(state, 2);
    spatialOf(self.entity).resetLocalScale(context().getFiniteVec3(2));
    return context().endCall();
}

// Blends, yet is allowed in every phase.
int setLocalTransformation(lua_State* state) {
    Self self(state, 3);
    spatialOf(self.entity).setLocalTransformation(context().getFiniteVec3(2), context().getFiniteQuat(3));
    return context().endCall();
}

int resetLocalTransformation(lua_State* state) {
    Self self(state, 3);
    spatialOf(self.entity).resetLocalTransformation(context().getFiniteVec3(2), context().getFiniteQuat(3));
    return context().endCall();
}

int checkUpdated(lua_State* state) {
    Self self(state, 1);
    // No state is consulted: once self has passed its check the answer is true. Three script names
    // share this function.
    context().pushBool(true);
    return context().endCall();
}

int getLocalPoint(lua_State* state) {
    Self self(state, 2);
    // The inverse of the world matrix takes world space to the entity's space. For an entity at
    // (10,0,0) without rotation or scale, the world point (12,0,0) becomes (2,0,0), and
    // getWorldPoint takes it back. The point only feeds the result and is not stored in the
    // entity, so it is read without the finite check the setters use.
    const Matrix44 inverse = inverseMatrix44(spatialOf(self.entity).getWorldMatrix());
    context().pushVec3(transformPoint(inverse, context().getVec3(2)));
    return context().endCall();
}

int getWorldPoint(lua_State* state) {
    Self self(state, 2);
    context().pushVec3(transformPoint(spatialOf(self.entity).getWorldMatrix(), context().getVec3(2)));
    return context().endCall();
}

int getLocalVector(lua_State* state) {
    Self self(state, 2);
    const Matrix44 inverse = inverseMatrix44(spatialOf(self.entity).getWorldMatrix());
    // The matrix is the one getLocalPoint uses, but the argument goes through the direction
    // transform, for offsets and axes where the entity's position should not count.
    context().pushVec3(transformDirection(inverse, context().getVec3(2)));
    return context().endCall();
}

int getWorldVector(lua_State* state) {
    Self self(state, 2);
    context().pushVec3(transformDirection(spatialOf(self.entity).getWorldMatrix(), context().getVec3(2)));
    return context().endCall();
}

// Turns the entity by q about the pivot p, both in its own space: L × T(p) × R(q) × T(p)⁻¹.
int resetRotationAroundPoint(lua_State* state) {
    Self self(state, 3);
    SpatialComponent& spatial = spatialOf(self.entity);
    // Both values are read with the finite check because they end up in the stored local matrix.
    const Vector3 pivot = context().getFiniteVec3(2);
    const Quaternion rotation = context().getFiniteQuat(3);
    const Vector3 one{1.0f, 1.0f, 1.0f};
    const Matrix44 toPivot = transformMatrixFromTRS(pivot, kQuaternionIdentity, one);
    const Matrix44 fromPivot = transformMatrixFromTRS(-pivot, kQuaternionIdentity, one);
    const Matrix44 turn = quaternionToMatrix44(rotation);
    // Read from the right: move the pivot to the origin, turn, move back, then apply the old local
    // matrix. With pivot (1,0,0) and a quarter turn taking x to y, the entity's origin goes
    // (0,0,0), (-1,0,0), (0,-1,0), (1,-1,0), while the pivot maps to itself. The turn stands right
    // of the local matrix, which keeps pivot and rotation in the entity's own space; on the left
    // they would be in the parent's.
    spatial.resetLocalMatrix(spatial.getLocalMatrix() * toPivot * turn * fromPivot);
    return context().endCall();
}

// The bone entity's world matrix times its bone offset. A bone entity carries a "bone-spatial"
// component; one without it ends the process.
Matrix44 boneMatrix(const Entity* bone) {
    // The static cast is sound only because the lookup just before it asks for this very type id.
    auto& boneSpatial = static_cast<BoneSpatialComponent&>(*getComponentChecked(bone, BoneSpatialComponent::typeId()));
    Matrix44 matrix;
    boneSpatial.getWorldMatrix(matrix);
    return matrix;
}

int setTransformationFromBone(lua_State* state) {
    Self self(state, 2);
    SpatialComponent& spatial = spatialOf(self.entity);
    // The entity's own spatial is fetched first, so a missing one is reported before the bone
    // argument is looked at. The bone is checked against the same class slot as self.
    spatial.setTransformationFromBone(boneMatrix(static_cast<Entity*>(context().getObject(2, selfClass))));
    return context().endCall();
}

int resetTransformationFromBone(lua_State* state) {
    Self self(state, 2);
    SpatialComponent& spatial = spatialOf(self.entity);
    spatial.resetTransformationFromBone(boneMatrix(static_cast<Entity*>(context().getObject(2, selfClass))));
    return context().endCall();
}

}  // namespace

void registerEntityApi(LuaScriptContext& context) {
    // The names are what scripts call, so renaming one breaks scripts while renaming the function
    // behind it does not. A bound function missing here cannot be reached from a script. The null
    // pair must stay last, since it ends the table.
    static const ScriptFunctionEntry functions[] = {
        {"getId", getId},
        {"hasTag", hasTag},
        {"getNumChildren", getNumChildren},
        {"getChildByIndex", getChildByIndex},
        {"getChildren", getChildren},
        {"getChildById", getChildById},
        {"findChildById", findChildById},
        {"getParent", getParent},
        {"resolvePath", resolvePath},
        {"getSpatial", getSpatial},
        {"getScriptComponent", getScriptComponent},
        {"getMaterialComponent", getMaterialComponent},
        {"getComponentByName", getComponentByName},
        {"getComponentById", getComponentById},
        {"getComponentByType", getComponentByType},
        {"getComponentInheritedFrom", getComponentInheritedFrom},
        {"getAllComponentsInheritedFrom", getAllComponentsInheritedFrom},
        {"getAllComponentsInheritedFromRecursive", getAllComponentsInheritedFromRecursive},
        {"createChildEntity", createChildEntity},
        {"createChildEntityWithUniqueId", createChildEntityWithUniqueId},
        {"construct", construct},
        {"deconstruct", deconstruct},
        {"detach", detach},
        {"markForDeletion", markForDeletion},
        {"show", show},
        {"hide", hide},
        {"pause", pause},
        {"resume", resume},
        {"isPaused", isPaused},
        {"getWorldPosition", getWorldPosition},
        {"setWorldPosition", setWorldPosition},
        {"resetWorldPosition", resetWorldPosition},
        {"setWorldPositionRotation", setWorldPositionRotation},
        {"resetWorldPositionRotation", resetWorldPositionRotation},
        {"getLocalPosition", getLocalPosition},
        {"setLocalPosition", setLocalPosition},
        {"resetLocalPosition", resetLocalPosition},
        {"getRenderPosition", getRenderPosition},
        {"getLocalRotation", getLocalRotation},
        {"setLocalRotation", setLocalRotation},
        {"resetLocalRotation", resetLocalRotation},
        {"getWorldRotation", getWorldRotation},
        {"setWorldRotation", setWorldRotation},
        {"setWorldRotationFromBasisVectors", setWorldRotationFromBasisVectors},
        {"resetWorldRotation", resetWorldRotation},
        {"resetWorldRotationFromBasisVectors", resetWorldRotationFromBasisVectors},
        {"getLocalScale", getLocalScale},
        {"setLocalScale", setLocalScale},
        {"resetLocalScale", resetLocalScale},
        {"setLocalTransformation", setLocalTransformation},
        {"resetLocalTransformation", resetLocalTransformation},
        {"checkPositionUpdated", checkUpdated},
        {"checkRotationUpdated", checkUpdated},
        {"checkScaleUpdated", checkUpdated},
        {"getLocalPoint", getLocalPoint},
        {"getWorldPoint", getWorldPoint},
        {"getLocalVector", getLocalVector},
        {"getWorldVector", getWorldVector},
        {"resetRotationAroundPoint", resetRotationAroundPoint},
        {"setTransformationFromBone", setTransformationFromBone},
        {"resetTransformationFromBone", resetTransformationFromBone},
        {nullptr, nullptr},
    };
    // Registered without a base class, unlike the component classes, which derive from Component
    // or RenderableComponent.
    context.registerClass(kClass, functions);
}

}  // namespace vell
