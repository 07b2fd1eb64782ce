// The script context: the state it opens, chunks from source and bytecode, the class registry,
// script twins, calls into script methods and the error handler with its traceback.

#include "ScriptTestSupport.h"

#include "core/Log.h"
#include "scene/ScriptCallScope.h"

#include <gmock/gmock.h>

#include <cstring>

namespace vell::test {
namespace {

// A bound function of the "Entity" test class: its twin's native object is its name.
int entityGetName(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext* context = LuaScriptContext::instance();
    // The native object comes back untyped, and the cast holds because the tests that call this
    // create their Entity twins with a C string as native object.
    context->pushString(static_cast<const char*>(context->getObject(1, "Entity")));
    return context->endCall();
}

// Opens the frame of an engine call into the method of its twin (argument 1) and raises, leaving
// that frame open.
int entityFailInFrame(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext* context = LuaScriptContext::instance();
    // No matching end follows: the raise below has to unwind this frame, and
    // AFailedCallRestoresTheFrameStack checks that the depth is back at 0.
    EXPECT_TRUE(context->getScriptObject(1, "Entity")->beginMethodCall("getName"));
    // With 50 this reads "failed with 50% left". The function has no return statement after it, so
    // it relies on raiseError not returning.
    context->raiseError("failed with %d%% left", 50);
}

// Calls the script method named by argument 2 on the twin in argument 1, from inside a bound function.
int entityCallBack(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 2);
    LuaScriptContext* context = LuaScriptContext::instance();
    LuaScriptObject* object = context->getScriptObject(1, "Entity");
    const char* method = context->getString(2);
    // The call runs only if beginMethodCall found the method; a missing method gives false without
    // a call.
    bool called = object->beginMethodCall(method) && object->callMethod(0);
    // A failure of the nested call reaches the outer script as the value false, not as an error,
    // so the outer script goes on.
    context->pushBool(called);
    return context->endCall();
}

// The class name entityNameAs asks for: one buffer whose text the test changes.
char askedClass[kScriptClassNameSize] = "Entity";

// getName, with self read as an object of the class named in askedClass.
int entityNameAs(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext* context = LuaScriptContext::instance();
    // The class is taken from askedClass at each call, so a test changes what this accepts by
    // rewriting the buffer, without registering anything again.
    context->pushString(static_cast<const char*>(context->getObject(1, askedClass)));
    return context->endCall();
}

// The pair of nulls ends the table, so a new entry belongs above it.
const ScriptFunctionEntry kEntityFunctions[] = {{"getName", entityGetName},
                                                {"failInFrame", entityFailInFrame},
                                                {"callBack", entityCallBack},
                                                {"nameAs", entityNameAs},
                                                {nullptr, nullptr}};
// Script classes such as Door inherit "baseMethod" through ScriptComponent. The tests here look it
// up without calling it.
const ScriptFunctionEntry kComponentFunctions[] = {{"baseMethod", entityGetName}, {nullptr, nullptr}};

int boxConstruct(lua_State*) {
    LuaScriptContext* context = LuaScriptContext::instance();
    // The userdata carries no native object; the tests need just its class, its field lookup and
    // its finaliser.
    context->pushNewUserdata("Container", nullptr);
    return context->endCall();
}
// Runs when a Container is collected, at the latest when its state closes. It finds the context
// through instance(), so that must not be null even while the context is being destroyed.
int boxFinalise(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext* context = LuaScriptContext::instance();
    context->releaseInstance(1, context->getInstance(1, "Container"));
    return context->endCall();
}
const ScriptFunctionEntry kContainerFunctions[] = {{"size", entityGetName}, {nullptr, nullptr}};

// Registers the classes the tests share. These registrations belong to the context the fixture
// starts with, so a test that destroys it and creates another has to register again whatever it
// needs.
class ScriptContextTest : public ScriptFixture {
protected:
    ScriptContextTest() {
        scripts->registerClass("Entity", kEntityFunctions);
        scripts->registerClass("Component", nullptr);
        // Names Component as its base, so it comes after Component's registration.
        scripts->registerDerivedClass("Component", "ScriptComponent", kComponentFunctions);
        scripts->registerConstructibleClass("Container", boxConstruct, boxFinalise, kContainerFunctions);
    }

    // Loads a class from a source or bytecode file. The one name serves both as the class and as
    // the chunk name, which is why the traceback test expects "Door" as the source of a chunk
    // without a name of its own.
    bool defineFromFile(const std::string& path, const char* className) {
        std::string bytes = readAll(path);
        StaticDataStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return scripts->defineScriptClass(stream, className, className);
    }
};

TEST_F(ScriptContextTest, OpensOnlyTheBaseTableMathStringAndDebugLibraries) {
    EXPECT_EQ(eval("type(string.format) .. type(table.insert) .. type(math.sin) .. type(debug.getinfo)"),
              "functionfunctionfunctionfunction");
    // Each value goes through tostring because concatenating a nil would itself be an error.
    EXPECT_EQ(eval("tostring(io) .. tostring(os) .. tostring(package) .. tostring(jit) .. tostring(require)"),
              "nilnilnilnilnil");
}

TEST_F(ScriptContextTest, InstanceIsTheContextUntilItIsDestroyed) {
    EXPECT_EQ(ScriptContext::instance(), scripts);
    LuaScriptContext::destroy(scripts);
    scripts = nullptr;
    EXPECT_EQ(ScriptContext::instance(), nullptr);
}

// Finalisers reach the context through the instance: while a state closes, the instance is the
// context that owns it, even when another context came and went in between.
TEST_F(ScriptContextTest, AClosingStateFinalisesItsObjectsWithItsOwnContext) {
    // The global keeps the Container reachable, so that its finaliser is left to the closing of
    // the state.
    ASSERT_TRUE(run("kept = Container()"));
    // Creating and destroying a second context leaves the instance null, as the assertion below
    // confirms. Destroying the first must therefore make it the instance again before its state
    // closes, or boxFinalise would work through a null pointer.
    LuaScriptContext* other = LuaScriptContext::create(core);
    LuaScriptContext::destroy(other);
    ASSERT_EQ(ScriptContext::instance(), nullptr);
    LuaScriptContext::destroy(scripts);
    scripts = nullptr;
    EXPECT_EQ(ScriptContext::instance(), nullptr);
}

// The same class from its source, from stripped bytecode and from bytecode with debug information.
TEST_F(ScriptContextTest, DefinesAScriptClassFromSourceAndFromBytecode) {
    for (const std::string& path : {scriptSourcePath("Door.lb"), scriptBytecodePath("Door.lb"),
                                    scriptDebugBytecodePath("Door.lb")}) {
        SCOPED_TRACE(path);
        // Each form gets a context of its own: a class that is already registered is not loaded
        // again, so the second and third rounds would otherwise test nothing.
        LuaScriptContext::destroy(scripts);
        scripts = LuaScriptContext::create(core);
        // The old state went with its context, so the pointer has to be taken again before the
        // calls below use it.
        state = scripts->getState();
        static const ScriptFunctionEntry probe[] = {{"record", [](lua_State* s) {
                                                         records().push_back(luaL_checkstring(s, 1));
                                                         return 0;
                                                     }},
                                                    {nullptr, nullptr}};
        // The cast relies on ScriptFunctionEntry having luaL_Reg's layout, a name followed by a
        // function. luaL_openlib leaves the library's table on the stack, hence the pop after it.
        luaL_openlib(state, "Probe", reinterpret_cast<const luaL_Reg*>(probe), 0);
        lua_pop(state, 1);
        scripts->registerClass("Component", nullptr);
        scripts->registerDerivedClass("Component", "ScriptComponent", kComponentFunctions);
        records().clear();

        ASSERT_TRUE(defineFromFile(path, "Door"));
        const ScriptClassInfo* door = scripts->findClass("Door");
        ASSERT_NE(door, nullptr);
        // The chunk itself sets up the inheritance; the context has to recognise ScriptComponent
        // as the base from what the chunk built.
        EXPECT_EQ(door->base, scripts->findClass("ScriptComponent"));
        EXPECT_EQ(door->nativeKind, ScriptNativeComponent);

        auto* object = static_cast<LuaScriptObject*>(scripts->createObject("Door", nullptr, "front door"));
        ASSERT_NE(object, nullptr);
        // The order is begin, push the arguments, call, end. Self is not pushed here: begin is
        // made on the twin, so 3 is the first argument after it.
        ASSERT_TRUE(object->beginMethodCall("open"));
        scripts->pushInt(3);
        EXPECT_TRUE(object->callMethod(0));
        object->endMethodCall();
        EXPECT_EQ(records(), std::vector<std::string>{"open 3"});
        // The twin goes before the next round destroys the context it belongs to.
        object->destroy();
    }
}

TEST_F(ScriptContextTest, RefusesForeignAndTruncatedBytecodeWithTheLoadersMessage) {
    std::string bytecode = readAll(scriptBytecodePath("Door.lb"));
    // Guarantees that the byte changed at index 3 and the cut lengths below lie inside the data.
    ASSERT_GT(bytecode.size(), 16u);
    // Escape, "L", "J" is the signature that opens LuaJIT bytecode. Checking it first shows that
    // the refusals below are about bytecode and not about unreadable source text.
    ASSERT_EQ(bytecode.substr(0, 3), "\x1b\x4c\x4a");

    std::string foreign = bytecode;
    foreign[3] = 0x7f;  // another bytecode version
    StaticDataStream foreignStream(foreign.data(), static_cast<uint32_t>(foreign.size()));
    EXPECT_FALSE(scripts->defineScriptClass(foreignStream, "Door", "Door"));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs.records()[0].module, "Lua");
    EXPECT_NE(logs.records()[0].message.find("Door"), std::string::npos) << logs.records()[0].message;
    // A refused chunk must leave no half-registered class behind.
    EXPECT_EQ(scripts->findClass("Door"), nullptr);

    // The cuts fall just after the signature, in the middle, and one byte before the end, where
    // nearly everything has been read.
    for (size_t length : {size_t{5}, bytecode.size() / 2, bytecode.size() - 1}) {
        SCOPED_TRACE(length);
        logs.clear();
        StaticDataStream truncated(bytecode.data(), static_cast<uint32_t>(length));
        EXPECT_FALSE(scripts->runChunk(truncated, "Door"));
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_NE(logs.records()[0].message.find("Door"), std::string::npos) << logs.records()[0].message;
    }
    // Loader failures are told through the log and the return value; the error hook is for errors
    // raised while a script runs.
    EXPECT_TRUE(errors.empty());
}

TEST_F(ScriptContextTest, ADotCallOfAOneArgumentMethodReportsTheArgumentCount) {
    ScriptObject* entity = scripts->createObject("Entity", const_cast<char*>("hero"), "hero");
    ASSERT_NE(entity, nullptr);
    EXPECT_FALSE(run("Entity.getName()"));
    EXPECT_THAT(lastError(), testing::EndsWith("Got 0 arguments expected 1"));
    // The count is checked before the arguments are read, so the complaint is about 2 arguments
    // and not about 1 being no Entity.
    EXPECT_FALSE(run("Entity.getName(1, 2)"));
    EXPECT_THAT(lastError(), testing::EndsWith("Got 2 arguments expected 1"));
    EXPECT_TRUE(logs.contains("Lua", "[string \"test\"]:1: Got 0 arguments expected 1"));
    entity->destroy();
}

// The hook gets the traceback; the log has the error's one line only.
TEST_F(ScriptContextTest, TheErrorHandlerGivesATracebackWithOneMoreTabPerLevel) {
    // A method called from the engine has no name; stripped bytecode has neither lines nor names.
    auto expectTraceback = [&](const std::string& path, bool stripped, const std::string& source) {
        SCOPED_TRACE(path);
        errors.clear();
        // Defining is skipped if the class exists, so each form of the file needs the fresh
        // contexts made between the calls below.
        if (scripts->findClass("Door") == nullptr) {
            ASSERT_TRUE(defineFromFile(path, "Door"));
        }
        auto* door = static_cast<LuaScriptObject*>(scripts->createObject("Door", nullptr, "door"));
        ASSERT_TRUE(door->beginMethodCall("jam"));
        EXPECT_FALSE(door->callMethod(0));
        door->destroy();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0].message, testing::EndsWith("door jammed"));
        std::string expected = "=[C] (-1): ?\n=[C] (-1): error\n\t" + source + (stripped ? " (0): ?" : " (13): pushAgainst") +
                               "\n\t\t" + source + (stripped ? " (0): ?" : " (15): ?");
        EXPECT_EQ(errors[0].traceback, expected);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs.records()[0].message, errors[0].message);
        // The next call expects exactly one record again.
        logs.clear();
    };
    expectTraceback(scriptSourcePath("Door.lb"), false, "Door");
    LuaScriptContext::destroy(scripts);
    scripts = LuaScriptContext::create(core);
    scripts->registerClass("Component", nullptr);
    scripts->registerDerivedClass("Component", "ScriptComponent", kComponentFunctions);
    expectTraceback(scriptBytecodePath("Door.lb"), true, "Door");
    LuaScriptContext::destroy(scripts);
    scripts = LuaScriptContext::create(core);
    scripts->registerClass("Component", nullptr);
    scripts->registerDerivedClass("Component", "ScriptComponent", kComponentFunctions);
    // Bytecode with debug information brings the chunk name it was compiled with, the "@" and
    // source path, which wins over the name given at loading.
    expectTraceback(scriptDebugBytecodePath("Door.lb"), false, "@" + scriptSourcePath("Door.lb"));
}

TEST_F(ScriptContextTest, ClassNamesUpTo27CharactersFit) {
    std::string fits(27, 'D');
    std::string tooLong(28, 'D');
    // X stands for the class name, here and in X_mt, its metatable.
    std::string code = "X = setmetatable({}, {__index = ScriptComponent}) X_mt = {__index = X}";
    auto define = [&](const std::string& name) {
        std::string chunk = code;
        // Searches from the start after each replacement, so it ends only because the names, made
        // of D, contain no X.
        for (size_t at; (at = chunk.find('X')) != std::string::npos;) chunk.replace(at, 1, name);
        StaticDataStream stream(chunk.data(), static_cast<uint32_t>(chunk.size()));
        return scripts->defineScriptClass(stream, name.c_str(), name.c_str());
    };
    EXPECT_TRUE(define(fits));
    EXPECT_NE(scripts->findClass(fits.c_str()), nullptr);
    EXPECT_FALSE(define(tooLong));
    EXPECT_TRUE(logs.contains("Lua", "Class name maximum length exceeded: " + tooLong));
    EXPECT_EQ(scripts->findClass(tooLong.c_str()), nullptr);
}

// The engine's own classes have the same bound: a longer name would give twins without their
// class's metatable, so registering one is a broken invariant.
TEST_F(ScriptContextTest, AnEngineClassNameLongerThan27CharactersIsFatal) {
    const std::string fits(27, 'E');
    scripts->registerDerivedClass("Component", fits.c_str(), kComponentFunctions);
    // Making a twin shows that a name of exactly 27 characters still finds its class and
    // metatable.
    ScriptObject* twin = scripts->createObject(fits.c_str(), const_cast<char*>("twin"), "twin");
    ASSERT_NE(twin, nullptr);
    twin->destroy();
    const std::string tooLong(28, 'E');
    // An over-long script class is logged and refused with false, but an engine class is fatal.
    // Both ways of registering one are checked.
    EXPECT_FATAL(scripts->registerDerivedClass("Component", tooLong.c_str(), kComponentFunctions),
                 "Class name maximum length exceeded: " + tooLong);
    EXPECT_FATAL(scripts->registerClass(tooLong.c_str(), kComponentFunctions),
                 "Class name maximum length exceeded: " + tooLong);
    EXPECT_EQ(scripts->findClass(tooLong.c_str()), nullptr);
}

TEST_F(ScriptContextTest, ASecondDefinitionOfAClassLoadsNothingAndSucceeds) {
    ASSERT_TRUE(defineFromFile(scriptSourcePath("Door.lb"), "Door"));
    // Had this text run, it would have left a global behind; the nil below proves that it did not.
    std::string again = "secondLoad = true";
    StaticDataStream stream(again.data(), static_cast<uint32_t>(again.size()));
    EXPECT_TRUE(scripts->defineScriptClass(stream, "Door", "Door"));
    EXPECT_TRUE(logs.contains("Lua", "Class already registered: Door"));
    EXPECT_EQ(eval("secondLoad"), "nil");
}

TEST_F(ScriptContextTest, MethodsComeFromTheClassChainNotFromTheObjectsOwnTable) {
    ASSERT_TRUE(defineFromFile(scriptSourcePath("Door.lb"), "Door"));
    auto* door = static_cast<LuaScriptObject*>(scripts->createObject("Door", const_cast<char*>("door"), "door"));
    // Twins' tables are found as the tables under number keys in _G that have a "__self". The
    // function goes into the table itself, past the class, where a plain index from a script would
    // find it.
    ASSERT_TRUE(run("for k, v in pairs(_G) do if type(k) == 'number' and type(v) == 'table' and v.__self "
                    "then v.ownMethod = function() end end end"));
    // Measured before the failing lookups: a begin that returns false must leave neither a stack
    // value nor an open frame, since the caller makes no matching end.
    int top = lua_gettop(state);
    uint32_t depth = scripts->getFrameDepth();
    EXPECT_FALSE(door->hasMethod("ownMethod"));
    EXPECT_FALSE(door->beginMethodCall("ownMethod"));
    EXPECT_FALSE(door->beginMethodCall("missing"));
    EXPECT_EQ(lua_gettop(state), top);
    EXPECT_EQ(scripts->getFrameDepth(), depth);
    EXPECT_TRUE(door->hasMethod("open"));
    EXPECT_TRUE(door->hasMethod("baseMethod"));
    EXPECT_EQ(lua_gettop(state), top);
    door->destroy();
}

TEST_F(ScriptContextTest, ADestroyedTwinIsRefused) {
    ScriptObject* entity = scripts->createObject("Entity", const_cast<char*>("hero"), "hero");
    // The global keeps the Lua table alive after the twin is gone, which is the case under test.
    static_cast<LuaScriptObject*>(entity)->pushTable(state);
    lua_setglobal(state, "kept");
    EXPECT_EQ(eval("kept:getName()"), "hero");
    entity->destroy();
    EXPECT_FALSE(run("kept:getName()"));
    EXPECT_THAT(lastError(), testing::EndsWith("Destroyed object as arg 1"));
}

TEST_F(ScriptContextTest, ATwinMadeInAFreedTwinsPlaceLeavesTheOldTableRefused) {
    ScriptObject* hero = scripts->createObject("Entity", const_cast<char*>("hero"), "hero");
    setGlobal("kept", hero);
    // The address is kept for comparison alone and is not followed after the twin is destroyed.
    const void* place = hero;
    hero->destroy();
    ScriptObject* villain = scripts->createObject("Entity", const_cast<char*>("villain"), "villain");
    // An assertion, because only with the same address could the old table be mistaken for the new
    // twin's.
    ASSERT_EQ(static_cast<const void*>(villain), place) << "the freed twin's storage is used again";
    setGlobal("villain", villain);
    EXPECT_FALSE(run("kept:getName()"));
    EXPECT_THAT(lastError(), testing::EndsWith("Destroyed object as arg 1"));
    EXPECT_EQ(eval("villain:getName()"), "villain");
    villain->destroy();
}

// The twin finds its "__self" through its own reference when it goes, not through the table, which
// a script may have emptied.
TEST_F(ScriptContextTest, ASelfTakenOutOfItsTableIsRefusedOnceItsTwinIsDestroyed) {
    ScriptObject* hero = scripts->createObject("Entity", const_cast<char*>("hero"), "hero");
    setGlobal("kept", hero);
    // The "__self" now lives on in a plain table with no class, and the twin's own table has lost
    // it.
    ASSERT_TRUE(run("moved = {__self = kept.__self}; kept.__self = nil; collectgarbage('collect')"));
    // Called with a dot because moved has no metatable to find getName through; its "__self" is
    // enough to be accepted.
    EXPECT_EQ(eval("Entity.getName(moved)"), "hero");
    hero->destroy();
    ASSERT_TRUE(run("collectgarbage('collect')"));
    EXPECT_FALSE(run("Entity.getName(moved)"));
    EXPECT_THAT(lastError(), testing::EndsWith("Destroyed object as arg 1"));
}

// An engine class's twin starts with room for "__self" alone and a script class's with room for a
// few fields: both take as many fields as a script gives them, and stay the same object.
TEST_F(ScriptContextTest, TwinsTakeManyFieldsWhateverRoomTheyStartWith) {
    const std::string code = "Mover = setmetatable({}, {__index = ScriptComponent}) Mover_mt = {__index = Mover}";
    StaticDataStream stream(code.data(), static_cast<uint32_t>(code.size()));
    ASSERT_TRUE(scripts->defineScriptClass(stream, "Mover", "Mover"));
    struct Case {
        const char* className;
        const char* name;
    };
    for (const Case& c : {Case{"Entity", "hero"}, Case{"Mover", "mover"}}) {
        SCOPED_TRACE(c.className);
        ScriptObject* twin = scripts->createObject(c.className, const_cast<char*>(c.name), c.name);
        setGlobal("twin", twin);
        ASSERT_TRUE(run("same = twin; for i = 1, 40 do twin['field' .. i] = i end"));
        // 1 to 40 add up to 40 * 41 / 2 = 820, so a field lost or overwritten while the table grew
        // would show.
        EXPECT_EQ(number("(function() local sum = 0 for i = 1, 40 do sum = sum + twin['field' .. i] end "
                         "return sum end)()"),
                  820.0);
        EXPECT_EQ(eval("rawequal(same, twin)"), "true");
        // Read back through "__self" as an object of its own class.
        std::strcpy(askedClass, c.className);
        // Called through Entity because Mover does not inherit nameAs.
        EXPECT_EQ(eval("Entity.nameAs(twin)"), c.name);
        twin->destroy();
    }
    // The buffer is shared by the tests, so it goes back to its starting text.
    std::strcpy(askedClass, "Entity");
}

TEST_F(ScriptContextTest, AClassNameAskedForFromTheSameBufferIsReadAfresh) {
    ScriptObject* hero = scripts->createObject("Entity", const_cast<char*>("hero"), "hero");
    setGlobal("hero", hero);
    std::strcpy(askedClass, "Entity");
    EXPECT_EQ(eval("hero:nameAs()"), "hero");
    // The address stays the same while the text changes: a check remembered by pointer alone would
    // still accept the Entity here.
    std::strcpy(askedClass, "Component");
    EXPECT_EQ(eval("hero:nameAs()"), "<error>");
    EXPECT_THAT(lastError(), testing::EndsWith("Expected Component as arg 1, got Entity"));
    std::strcpy(askedClass, "Entity");
    EXPECT_EQ(eval("hero:nameAs()"), "hero");
    hero->destroy();
}

TEST_F(ScriptContextTest, MissingFieldsOfAConstructibleClassAreNil) {
    EXPECT_EQ(eval("Container.foo"), "nil");
    EXPECT_EQ(eval("Container().foo"), "nil");
    EXPECT_EQ(eval("type(Container().size)"), "function");
    // A missing field must give nil quietly, without an error reaching the hook on the way.
    EXPECT_TRUE(errors.empty()) << errors[0].message;
}

TEST_F(ScriptContextTest, AFailedCallRestoresTheFrameStack) {
    ScriptObject* entity = scripts->createObject("Entity", const_cast<char*>("hero"), "hero");
    setGlobal("hero", entity);
    EXPECT_FALSE(run("hero:failInFrame()"));
    EXPECT_THAT(lastError(), testing::EndsWith("failed with 50% left"));
    EXPECT_EQ(scripts->getFrameDepth(), 0u);
    entity->destroy();
}

// An engine call finds the method its class has at the time of the call, whichever class the call
// before it was on, and leaves the stack as it found it.
TEST_F(ScriptContextTest, AnEngineCallFindsTheMethodItsClassHasNow) {
    scripts->registerDerivedClass("Entity", "Hero", nullptr);
    scripts->registerDerivedClass("Entity", "Villain", nullptr);
    // Each call adds its class's letter and its number to the global, so the final string shows
    // which function ran and in what order.
    ASSERT_TRUE(run("calls = '' function Hero.act(self, n) calls = calls .. 'h' .. n end "
                    "function Villain.act(self, n) calls = calls .. 'v' .. n end"));
    ScriptObject* hero = scripts->createObject("Hero", const_cast<char*>("hero"), "hero");
    ScriptObject* villain = scripts->createObject("Villain", const_cast<char*>("villain"), "villain");
    const int top = lua_gettop(state);
    auto act = [&](ScriptObject* object, double n) {
        const ScriptArgument argument(n);
        return object->callMethod("act", &argument, 1);
    };
    // The calls alternate between classes so that a method remembered from the previous call would
    // add the wrong letter.
    EXPECT_EQ(act(hero, 1), ScriptCallResult::Done);
    EXPECT_EQ(act(villain, 2), ScriptCallResult::Done);
    EXPECT_EQ(act(hero, 3), ScriptCallResult::Done);
    ASSERT_TRUE(run("function Hero.act(self, n) calls = calls .. 'H' .. n end"));
    EXPECT_EQ(act(hero, 4), ScriptCallResult::Done);
    ASSERT_TRUE(run("Hero.act = nil"));
    // With Hero.act removed and none in Entity, the method is Missing, which is distinct from one
    // that ran and Failed.
    EXPECT_EQ(act(hero, 5), ScriptCallResult::Missing);
    // Defined on the base: Hero, with no act of its own, now gets "e6", while Villain's own still
    // comes first and gives "v7".
    ASSERT_TRUE(run("Entity.act = function(self, n) calls = calls .. 'e' .. n end"));
    EXPECT_EQ(act(hero, 6), ScriptCallResult::Done);
    EXPECT_EQ(act(villain, 7), ScriptCallResult::Done);
    ASSERT_TRUE(run("function Villain.act(self, n) error('villain ' .. n) end"));
    EXPECT_EQ(act(villain, 8), ScriptCallResult::Failed);
    EXPECT_THAT(lastError(), testing::EndsWith("villain 8"));
    EXPECT_EQ(lua_gettop(state), top);
    // 5 and 8 are absent because the first found no method and the second raised before adding
    // anything.
    EXPECT_EQ(eval("calls"), "h1v2h3H4e6v7");
    hero->destroy();
    villain->destroy();
}

// A call made from inside a bound function has its own error handler.
TEST_F(ScriptContextTest, AnErrorInANestedCallReachesTheHandler) {
    ASSERT_TRUE(defineFromFile(scriptSourcePath("Door.lb"), "Door"));
    ScriptObject* door = scripts->createObject("Door", const_cast<char*>("door"), "door");
    ScriptObject* entity = scripts->createObject("Entity", const_cast<char*>("hero"), "hero");
    static_cast<LuaScriptObject*>(door)->pushTable(state);
    lua_setglobal(state, "door");
    static_cast<LuaScriptObject*>(entity)->pushTable(state);
    lua_setglobal(state, "hero");
    // The door's class is no Entity: the outer call is refused.
    EXPECT_FALSE(run("Entity.callBack(door, 'jam')"));
    EXPECT_THAT(lastError(), testing::EndsWith("Expected Entity as arg 1, got Door"));
    // Hero derives from Entity, so its twin passes callBack's check for an Entity, which the door
    // did not.
    scripts->registerDerivedClass("Entity", "Hero", nullptr);
    ASSERT_TRUE(run("function Hero.shout(self) error('hoarse') end"));
    ScriptObject* hero = scripts->createObject("Hero", const_cast<char*>("hero"), "hero");
    static_cast<LuaScriptObject*>(hero)->pushTable(state);
    lua_setglobal(state, "loud");
    EXPECT_EQ(eval("Entity.callBack(loud, 'shout')"), "false");
    // One entry: the nested call's handler reported it, and the outer call, which ended normally
    // with false, added none.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].message.find("hoarse"), std::string::npos);
    EXPECT_EQ(scripts->getFrameDepth(), 0u);
    hero->destroy();
    entity->destroy();
    door->destroy();
}

TEST_F(ScriptContextTest, GlobalCallsCountTheirArguments) {
    ASSERT_TRUE(run("function greet(a, b) Probe.record(a .. b) end"));
    // A global that does not exist opens no frame, so there is no endGlobalCall for it.
    EXPECT_FALSE(scripts->beginGlobalCall("absent"));
    EXPECT_EQ(scripts->getFrameDepth(), 0u);
    ASSERT_TRUE(scripts->beginGlobalCall("greet"));
    scripts->pushString("hello ");
    scripts->pushString("world");
    // The 0 is not the number of arguments: two were pushed since the begin and both arrive, so
    // the context counts them itself.
    EXPECT_TRUE(scripts->callGlobal(0));
    scripts->endGlobalCall();
    EXPECT_EQ(records(), std::vector<std::string>{"hello world"});
    EXPECT_EQ(scripts->getFrameDepth(), 0u);
}

TEST_F(ScriptContextTest, AnUnregisteredClassMakesNoTwin) {
    // An unknown class is logged and gives null instead of being fatal, so callers have to check
    // the result.
    EXPECT_EQ(scripts->createObject("Nobody", nullptr, "x"), nullptr);
    EXPECT_TRUE(logs.contains("Lua", "Class not registered: Nobody"));
}

}  // namespace
}  // namespace vell::test
