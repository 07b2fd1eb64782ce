/*
 * Lets scripts reach the entity and world of a script component, send events from it and put it to
 * sleep or wake it. The functions fetch the native component from argument 1, act on it and finish
 * through endCall. sendEvent also compares the event with the script meta registry and logs a
 * warning when it is not listed, but sends it either way.
 */
#include "script/bindings/ScriptComponentApi.h"

#include "core/HashId.h"
#include "core/Log.h"
#include "core/ReportOnce.h"
#include "scene/SceneServices.h"
#include "scene/ScriptComponent.h"
#include "scene/ScriptMetaRegistry.h"
#include "scene/VellContext.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"
#include "script/LuaScriptObject.h"
#include "script/ScriptErrors.h"
#include "script/ScriptLimits.h"
#include "script/bindings/ContainerApi.h"
#include "script/bindings/EngineObjects.h"

#include <lua.hpp>

#include <cstdio>

namespace vell {

namespace {

const char* const kClass = "ScriptComponent";
ScriptClassSlot selfClass{kClass};

LuaScriptContext& context() { return *LuaScriptContext::instance(); }

// The expected count includes self. The cast checks nothing at run time, so the type rests on what
// getObject accepts for selfClass.
ScriptComponent* begin(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<ScriptComponent*>(c.getObject(1, selfClass));
}

int getEntity(lua_State* state) {
    ScriptComponent* component = begin(state, 1);
    pushEntityObject(context(), component->getEntity());
    return context().endCall();
}

int getWorld(lua_State* state) {
    ScriptComponent* component = begin(state, 1);
    // Gives null when the component has no world or its world is not a World; pushObject then
    // receives null.
    auto* world = dynamic_cast<World*>(component->getWorld());
    context().pushObject(world != nullptr ? world->getScriptObject() : nullptr);
    return context().endCall();
}

// An event no class's meta file lists reaches no script: told once for the calling line, whatever
// names it sends later.
void checkEventListed(lua_State* state, const ScriptComponent* component, const ShortHashId& event) {
    VellContext* engine = component->getContext();
    const ScriptMetaRegistry* meta = engine != nullptr ? engine->getScriptMetaRegistry() : nullptr;
    // A null engine also leaves meta null and returns here, so engine can be used below without
    // another check.
    if (meta == nullptr || meta->listsEvent(event.hash)) return;
    char where[kScriptErrorTextSize / 2] = "a script";
    innermostPosition(state, where, sizeof(where));
    ReportOnce* once = engine->getSceneServices()->readerReports;
    // Without a ReportOnce the warning is logged on every call.
    if (once != nullptr && !once->first(ReportPlace("sendEvent").scriptLine(where))) return;
    log("ScriptComponent", LogWarning,
        "%s: sendEvent: no script class's meta file lists the event '%s': no script receives it", where, event.text);
}

// Accepts two argument counts, so it checks them itself instead of using begin. A third argument
// of nil counts as left out: the component gets a null argument in both cases.
int sendEvent(lua_State* state) {
    LuaScriptContext& c = context();
    int count = c.getArgumentCount();
    if (count != 2 && count != 3) c.raiseError("Invalid number of args, expected: 2 or 3");
    auto* component = static_cast<ScriptComponent*>(c.getObject(1, selfClass));
    ShortHashId event(c.getString(2));
    checkEventListed(state, component, event);
    Component* argument = nullptr;
    if (count == 3 && !lua_isnil(c.getState(), 3)) argument = static_cast<Component*>(c.getObject(3, "Component"));
    component->sendEvent(event, argument);
    return c.endCall();
}

int sleep(lua_State* state) {
    begin(state, 1)->setSleeping(true);
    return context().endCall();
}

int awake(lua_State* state) {
    begin(state, 1)->setSleeping(false);
    return context().endCall();
}

}  // namespace

void registerScriptComponentApi(LuaScriptContext& context) {
    // The table is passed without a length; the closing null pair marks its end.
    static const ScriptFunctionEntry functions[] = {
        {"getEntity", getEntity}, {"getWorld", getWorld},
        {"sendEvent", sendEvent}, {"getContainerManager", getContainerManager},
        {"sleep", sleep},         {"awake", awake},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", kClass, functions);
}

}  // namespace vell
