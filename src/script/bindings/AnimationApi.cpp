/*
 * Bridges Lua calls to the native skeletal and path animation components. Each binding first goes
 * through skeletal or pathAnimation, naming the argument count it expects, then reads any further
 * arguments from stack index 2 on, calls the component and returns through endCall. Index 1 is the
 * object itself. A refused changeAnimation is no script error: it is logged and the script runs
 * on. The two register functions attach the bindings to classes derived from "Component".
 */
#include "script/bindings/AnimationApi.h"

#include "components/PathAnimationComponent.h"
#include "components/SkeletalAnimationComponent.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/ReportOnce.h"
#include "scene/Entity.h"
#include "scene/SceneServices.h"
#include "scene/VellContext.h"
#include "script/LuaScriptContext.h"
#include "script/ScriptErrors.h"
#include "script/ScriptLimits.h"
#include "script/bindings/ComponentCall.h"

#include <lua.hpp>

namespace vell {

namespace {

LuaScriptContext& context() { return *LuaScriptContext::instance(); }

// The expected count includes the object: isLooping, which takes nothing else, passes 1, and
// changeAnimation passes 5 for its four arguments.
SkeletalAnimationComponent* skeletal(lua_State* state, int expected) {
    return beginComponentCall<SkeletalAnimationComponent>(state, expected, "SkeletalAnimationComponent");
}

int isCurrentAnimation(lua_State* state) {
    SkeletalAnimationComponent* component = skeletal(state, 2);
    LuaScriptContext& c = context();
    c.pushBool(component->isCurrentAnimation(HashId(c.getString(2))));
    return c.endCall();
}

// Script order: name, start fraction, blend time, loop (any value: its truth).
int changeAnimation(lua_State* state) {
    SkeletalAnimationComponent* component = skeletal(state, 5);
    LuaScriptContext& c = context();
    const HashId id(c.getString(2));
    const float startFraction = c.getFloat(3);
    const float blendTime = c.getFloat(4);
    // The native order differs from the script's: the loop flag, last in the script at index 5,
    // comes second here. lua_toboolean takes only nil and false as false, so a script's 0 means
    // looping.
    if (!component->tryChangeAnimation(id, lua_toboolean(state, 5) != 0, startFraction, blendTime)) {
        // Ignored, and told once for the calling line and the name: a script may ask every frame.
        char where[kScriptErrorTextSize / 2] = "a script";
        innermostPosition(state, where, sizeof(where));
        VellContext* engine = component->getContext();
        ReportOnce* once = engine != nullptr ? engine->getSceneServices()->readerReports : nullptr;
        // The key joins the calling line and the name, so one line that asks for two bad names is
        // reported for both. Without a report registry the null test comes first and every refusal
        // is logged.
        if (once == nullptr || once->first(ReportPlace("changeAnimation").scriptLine(where).item(id.text))) {
            // A component without animations gets its own message, because there the name is not
            // what is wrong.
            if (component->getAnimationCount() == 0)
                log("SkeletalAnimationComponent", LogError, "%s: changeAnimation: No animations", where);
            else
                log("SkeletalAnimationComponent", LogError, "%s: changeAnimation: Invalid animation id: %s", where,
                    id.text);
        }
    }
    return c.endCall();
}

int isLooping(lua_State* state) {
    SkeletalAnimationComponent* component = skeletal(state, 1);
    context().pushBool(component->isLooping());
    return context().endCall();
}

int isAtEnd(lua_State* state) {
    SkeletalAnimationComponent* component = skeletal(state, 1);
    context().pushBool(component->isAtEnd());
    return context().endCall();
}

int activateSpatialAnimations(lua_State* state) {
    skeletal(state, 1)->activateSpatialAnimations();
    return context().endCall();
}

int deactivateSpatialAnimations(lua_State* state) {
    skeletal(state, 1)->deactivateSpatialAnimations();
    return context().endCall();
}

PathAnimationComponent* pathAnimation(lua_State* state, int expected) {
    return beginComponentCall<PathAnimationComponent>(state, expected, "PathAnimationComponent");
}

// The argument is the time on the path in seconds (a distance only at speed 1).
int play(lua_State* state) {
    PathAnimationComponent* component = pathAnimation(state, 2);
    component->play(context().getFloat(2));
    return context().endCall();
}

int stop(lua_State* state) {
    pathAnimation(state, 1)->stop();
    return context().endCall();
}

int setPath(lua_State* state) {
    PathAnimationComponent* component = pathAnimation(state, 2);
    // The cast itself checks nothing, so the class name given to getObject must stay that of the
    // type cast to.
    component->setPath(static_cast<Entity*>(context().getObject(2, "Entity")));
    return context().endCall();
}

}  // namespace

void registerSkeletalAnimationApi(LuaScriptContext& context) {
    // The pair of nulls marks the end of the table and must stay last; a new binding goes before
    // it.
    static const ScriptFunctionEntry functions[] = {
        {"isCurrentAnimation", isCurrentAnimation},
        {"changeAnimation", changeAnimation},
        {"isLooping", isLooping},
        {"isAtEnd", isAtEnd},
        {"activateSpatialAnimations", activateSpatialAnimations},
        {"deactivateSpatialAnimations", deactivateSpatialAnimations},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", "SkeletalAnimationComponent", functions);
}

void registerPathAnimationApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry functions[] = {
        {"play", play},
        {"stop", stop},
        {"setPath", setPath},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", "PathAnimationComponent", functions);
}

}  // namespace vell
