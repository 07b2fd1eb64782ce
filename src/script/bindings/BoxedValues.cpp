/*
 * Keeps single values on the native heap, each owned by a script userdata, so that they outlive
 * the temporaries they were copied from. One set of templates (construct, finalise, set, get)
 * serves all five classes; the small Boxed structs supply the class name, the start value and the
 * matching context calls. A box is born in construct, is reached through argument 1 in set and
 * get, and is deleted in finalise.
 */
#include "script/bindings/BoxedValues.h"

#include "script/LuaScriptContext.h"

#include <lua.hpp>

namespace vell {

namespace {

LuaScriptContext* context() { return LuaScriptContext::instance(); }

// The heap object behind one userdata: the value, and a link back to the script instance that owns
// it.
template <class T>
struct Box {
    T value;
    ScriptInstance* instance = nullptr;
};

// What differs between the boxed classes: the name, the empty value and the pool's reader and pusher.
struct BoxedVec2 {
    using Value = Vector2;
    static constexpr const char* kName = "BoxedVec2";
    static Value zero() { return {0.0f, 0.0f}; }
    static const Value& read(int index) { return context()->getVec2(index); }
    static void push(const Value& value) { context()->pushVec2(value); }
};
struct BoxedVec3 {
    using Value = Vector3;
    static constexpr const char* kName = "BoxedVec3";
    static Value zero() { return {0.0f, 0.0f, 0.0f}; }
    static const Value& read(int index) { return context()->getVec3(index); }
    static void push(const Value& value) { context()->pushVec3(value); }
};
struct BoxedVec4 {
    using Value = Vector4;
    static constexpr const char* kName = "BoxedVec4";
    static Value zero() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static const Value& read(int index) { return context()->getVec4(index); }
    static void push(const Value& value) { context()->pushVec4(value); }
};
// Starts at (0, 0, 0, 0), not at the identity.
struct BoxedQuat {
    using Value = Quaternion;
    static constexpr const char* kName = "BoxedQuat";
    static Value zero() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static const Value& read(int index) { return context()->getQuat(index); }
    static void push(const Value& value) { context()->pushQuat(value); }
};
struct BoxedHashId {
    using Value = HashId;
    static constexpr const char* kName = "BoxedHashId";
    static Value zero() { return HashId(); }
    static const Value& read(int index) { return context()->getHashId(index); }
    static void push(const Value& value) { context()->pushHashId(value); }
};

template <class B>
int construct(lua_State*) {
    LuaScriptContext* c = context();
    int count = c->getArgumentCount();
    // The count includes a leading argument that is not the value, so a call with one value counts
    // 2 and finds it at index 2. The error text subtracts 1 to give the number the script's author
    // wrote.
    if (count != 1 && count != 2) c->raiseError("Got %d arguments expected 0 or 1", count - 1);
    typename B::Value value = count == 2 ? B::read(2) : B::zero();
    auto* box = new Box<typename B::Value>{value};
    box->instance = c->pushNewUserdata(B::kName, box);
    // Without an instance no finaliser will ever reach the box, so it is freed here.
    if (box->instance == nullptr) delete box;
    return c->endCall();
}

template <class B>
int finalise(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext* c = context();
    // An instance finalised already (a script may call "__gc" itself) has an empty payload.
    bool finalised = lua_type(state, 1) == LUA_TUSERDATA && lua_objlen(state, 1) == sizeof(ScriptInstance*) &&
                     *static_cast<ScriptInstance**>(lua_touserdata(state, 1)) == nullptr;
    // The payload is tested before getInstance, which needs a live instance; a second finalise
    // thus ends quietly and the box is not deleted twice.
    if (!finalised) {
        ScriptInstance* instance = c->getInstance(1, B::kName);
        // The box pointer is fetched before the release, so nothing is read from the instance
        // afterwards; the box itself goes last.
        auto* box = static_cast<Box<typename B::Value>*>(instance->nativeObject);
        c->releaseInstance(1, instance);
        delete box;
    }
    return c->endCall();
}

template <class B>
Box<typename B::Value>* self() {
    // The class name is what ties the untyped object to this Box type, so B must be the class the
    // function was registered for.
    return static_cast<Box<typename B::Value>*>(context()->getUserdataObject(1, B::kName));
}

template <class B>
int set(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 2);
    LuaScriptContext* c = context();
    Box<typename B::Value>* box = self<B>();
    // Copies the value out of its temporary slot; storing the reference would leave the box
    // following a slot that is reused after a pool reset.
    box->value = B::read(2);
    return c->endCall();
}

template <class B>
int get(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext* c = context();
    B::push(self<B>()->value);
    return c->endCall();
}

template <class B>
void registerBoxed(LuaScriptContext& c) {
    // Each B gets its own static table, since every instantiation of the template has its own
    // statics.
    static const ScriptFunctionEntry functions[] = {{"set", set<B>}, {"get", get<B>}, {nullptr, nullptr}};
    c.registerConstructibleClass(B::kName, construct<B>, finalise<B>, functions);
}

}  // namespace

void registerBoxedValues(LuaScriptContext& context) {
    registerBoxed<BoxedVec2>(context);
    registerBoxed<BoxedVec3>(context);
    registerBoxed<BoxedVec4>(context);
    registerBoxed<BoxedQuat>(context);
    registerBoxed<BoxedHashId>(context);
}

}  // namespace vell
