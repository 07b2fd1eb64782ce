/*
 * Lets scripts read where an image lies on the screen and change its sort key. Each bound function
 * fetches its component through begin, calls it, and returns endCall's result, which Lua takes as
 * the number of results.
 */
#include "script/bindings/ImageApi.h"

#include "components/ImageComponent.h"
#include "script/LuaScriptContext.h"

#include <lua.hpp>

namespace vell {

namespace {

const char* const kClass = "ImageComponent";
// Built from the same string that registerImageApi registers, so lookup and registration agree on
// the class.
ScriptClassSlot selfClass{kClass};

LuaScriptContext& context() { return *LuaScriptContext::instance(); }

ImageComponent* begin(lua_State* state, int expected) {
    // The count includes the object itself, so setZOrder with one value expects 2.
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<ImageComponent*>(c.getObject(1, selfClass));
}

int calculateRelativeScreenPositionAndSize(lua_State* state) {
    ImageComponent* image = begin(state, 1);
    LuaScriptContext& c = context();
    Vector2 centre;
    Vector2 halfSize;
    image->calculateRelativeScreenPositionAndSize(centre, halfSize);
    // Results reach the script in push order: centre first, then half size.
    c.pushVec2(centre);
    c.pushVec2(halfSize);
    return c.endCall();
}

int setZOrder(lua_State* state) {
    ImageComponent* image = begin(state, 2);
    image->setZOrder(context().getInt(2));
    return context().endCall();
}

}  // namespace

void registerImageApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry functions[] = {
        {"calculateRelativeScreenPositionAndSize", calculateRelativeScreenPositionAndSize},
        {"setZOrder", setZOrder},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("RenderableComponent", kClass, functions);
}

}  // namespace vell
