// The binding protocol: argument counts, frames and result counts, readers and pushers, the
// checks of self, and the component constants.

#include "ScriptTestSupport.h"

#include "core/Hash.h"
#include "scene/Component.h"
#include "scene/ComponentManager.h"
#include "script/bindings/ScriptApi.h"

#include <gmock/gmock.h>

#include <string>

namespace vell::test {
namespace {

using testing::EndsWith;

// Gives the native functions below their way to the script context, since Lua hands them only a
// lua_State. They form a small API for the tests: a function reads its arguments by position,
// pushes its results through the context and returns endCall(), which tells Lua how many results
// there are. The fixture publishes them as the global Protocol, next to script classes whose
// functions check the class of self. The tests then call all this from Lua and compare the result
// text or the end of the last error.
LuaScriptContext* context() { return LuaScriptContext::instance(); }

int pushUIntMax(lua_State*) {
    // All 32 bits set read as -1 in a signed integer, while 2147483647 is the largest value that
    // stays positive.
    context()->pushUInt(4294967295u);
    context()->pushUInt(2147483647u);
    return context()->endCall();
}

int readIntegers(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 2);
    context()->pushDouble(context()->getInt(1));
    // Pushed as a double because pushUInt() would turn values above 2147483647 negative and hide
    // what the reader returned.
    context()->pushDouble(context()->getUInt(2));
    return context()->endCall();
}

// A list of as many numbers as its argument says.
int makeList(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    int32_t count = context()->getInt(1);
    lua_createtable(state, count, 0);
    for (int32_t i = 1; i <= count; ++i) {
        // The key goes in through the raw Lua call, which the context does not count, and the
        // value through pushInt(), which it does. lua_settable() then pops both, and -3 is the
        // table beneath them.
        lua_pushinteger(state, i);
        context()->pushInt(i * 10);
        lua_settable(state, -3);
    }
    // The table has taken in the counted values, so they are folded into one result, the table
    // itself. With a count of 0 this still has to yield one result, an empty table.
    context()->foldResults(count);
    return context()->endCall();
}

int noResults(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 0);
    return context()->endCall();
}

int readLightUserdata(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    // A double holds whole numbers exactly up to 2^53, so a 32-bit type id stored as a pointer
    // value comes through unchanged.
    context()->pushDouble(static_cast<double>(reinterpret_cast<uintptr_t>(context()->getLightUserdata(1))));
    return context()->endCall();
}

int raiseLong(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    // The text is an argument of "%s" and not the format, so percent signs in it stay as they are.
    // There is no return statement because raiseError() does not come back.
    context()->raiseError("%s", context()->getString(1));
}

int makeUnregistered(lua_State*) {
    // The caller gets a null pointer to test, while the script sees nil.
    EXPECT_EQ(context()->pushNewUserdata("Nowhere", nullptr), nullptr);
    return context()->endCall();
}

// The pair of null pointers ends the list; new entries go before it.
const ScriptFunctionEntry kProtocol[] = {{"pushUIntMax", pushUIntMax}, {"readIntegers", readIntegers},
                                         {"makeList", makeList},       {"noResults", noResults},
                                         {"readLightUserdata", readLightUserdata},
                                         {"raiseLong", raiseLong},     {"makeUnregistered", makeUnregistered},
                                         {nullptr, nullptr}};

// Bound functions of the table classes: each names the native object it was given.
template <const char* ClassName>
int nameOf(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    // getObject() raises the Lua error for a wrong self, so the cast is reached only with an
    // accepted object. The native pointer travels as void*, which works because Component is the
    // sole base of TestComponent.
    context()->pushString(static_cast<Component*>(context()->getObject(1, ClassName))->getName());
    return context()->endCall();
}
// Named arrays, because a string literal cannot be a template argument for a const char*
// parameter.
constexpr char kLevel[] = "Level";
constexpr char kEntity[] = "Entity";
constexpr char kRenderable[] = "RenderableComponent";
constexpr char kComponent[] = "Component";
const ScriptFunctionEntry kLevelFunctions[] = {{"name", nameOf<kLevel>}, {nullptr, nullptr}};
const ScriptFunctionEntry kEntityFunctions[] = {{"name", nameOf<kEntity>}, {nullptr, nullptr}};
const ScriptFunctionEntry kComponentFunctions[] = {{"name", nameOf<kComponent>}, {nullptr, nullptr}};
const ScriptFunctionEntry kRenderableFunctions[] = {{"show", nameOf<kRenderable>}, {nullptr, nullptr}};

// Components of the test types: a static mesh is renderable but its twin's class is "Component".
class TestComponent : public Component {
public:
    // Keeps the pointers without copying the text, so the strings must outlive the component; the
    // tests pass literals. There is no owning entity.
    TestComponent(const char* typeName, uint32_t baseTypeId, const char* className)
        : Component(nullptr, hashName(typeName), typeName), typeName_(typeName), baseTypeId_(baseTypeId),
          className_(className) {}
    uint32_t getTypeId() const override { return hashName(typeName_); }
    const char* getTypeName() const override { return typeName_; }
    bool isInheritedFrom(uint32_t typeId) const override {
        // A base of 0 means none, and the test for it keeps a query for type 0 from matching. Only
        // one level is known: a static mesh over "renderable" answers for these two types and no
        // others.
        return typeId == getTypeId() || (baseTypeId_ != 0 && typeId == baseTypeId_);
    }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    void onRegister() override {}
    void onUnregister() override {}
    const char* getClassName() const override { return className_; }

private:
    const char* typeName_;
    uint32_t baseTypeId_;
    const char* className_;
};

class BindingProtocolTest : public ScriptFixture {
protected:
    BindingProtocolTest() {
        lua_newtable(state);
        // Fills the table on top of the stack, which lua_setglobal() then pops, leaving the stack
        // as it was.
        LuaScriptContext::setFunctions(state, kProtocol);
        lua_setglobal(state, "Protocol");
        scripts->registerClass("Level", kLevelFunctions);
        scripts->registerClass("Entity", kEntityFunctions);
        scripts->registerClass("Component", kComponentFunctions);
        scripts->registerDerivedClass("Component", "RenderableComponent", kRenderableFunctions);
        // A null list registers the class without functions of its own.
        scripts->registerDerivedClass("Component", "ScriptComponent", nullptr);

        components = ComponentManager::create(core);
        addType("RenderableComponent", "renderable", 0, {"visible", "layer-mask"});
        // Follows its base because its property indices go on from there: the base takes 0 and 1,
        // so mesh-key is 2 and cast-shadows 3. In the same way open-angle of "Door" becomes 4
        // after the four script properties.
        addType("StaticMeshComponent", "static-mesh", hashName("renderable"), {"mesh-key", "cast-shadows"});
        addType("ScriptComponent", "script", 0, {"class", "file-path", "ticker-priority", "sleeping"});
        addType("Door", "door", hashName("script"), {"open-angle"});
        addType("SpatialComponent", "spatial", 0, {"position"});
    }
    // Runs before the base fixture is torn down, while the core context given to create() is still
    // a live member.
    ~BindingProtocolTest() override { ComponentManager::destroy(components); }

    void addType(const char* className, const char* typeName, uint32_t base, std::initializer_list<const char*> keys) {
        ASSERT_TRUE(components->beginType(className, static_cast<int32_t>(hashName(typeName)),
                                          static_cast<int32_t>(base)));
        // The order of the keys sets the property indices that the constants test expects.
        for (const char* key : keys) components->getCurrentTypeProperties()->addFloat(key, 0.0f);
        components->endType(static_cast<int32_t>(hashName(typeName)));
    }

    // Makes a twin and stores its table as a global.
    ScriptObject* twin(const char* className, void* native, const char* global) {
        // The test must call destroy() on the returned object, and does so while the native
        // component on its stack still exists.
        ScriptObject* object = scripts->createObject(className, native, global);
        static_cast<LuaScriptObject*>(object)->pushTable(state);
        lua_setglobal(state, global);
        return object;
    }

    ComponentManager* components = nullptr;
};

TEST_F(BindingProtocolTest, PushUIntTurnsTheUpperHalfNegative) {
    EXPECT_EQ(eval("select(1, Protocol.pushUIntMax())"), "-1");
    EXPECT_EQ(eval("select(2, Protocol.pushUIntMax())"), "2147483647");
    // Counts the values the call returns, so a lost or surplus result shows even if the first two
    // are right.
    EXPECT_EQ(eval("select('#', Protocol.pushUIntMax())"), "2");
}

TEST_F(BindingProtocolTest, IntegerReadersKeepTheLow32Bits) {
    // 4294967301 is 2^32 + 5, so its low 32 bits are 5. Likewise -1 reads as 4294967295 unsigned,
    // and 2147483648 has just the sign bit set, which is the smallest signed value.
    EXPECT_EQ(eval("select(1, Protocol.readIntegers(4294967301, -1))"), "5");
    EXPECT_EQ(eval("select(2, Protocol.readIntegers(0, -1))"), "4294967295");
    EXPECT_EQ(eval("select(1, Protocol.readIntegers(2147483648, 0))"), "-2147483648");
    EXPECT_FALSE(run("Protocol.readIntegers('x', 1)"));
    EXPECT_THAT(lastError(), testing::HasSubstr("number expected"));
}

TEST_F(BindingProtocolTest, AListIsOneTableWhateverItsLength) {
    EXPECT_EQ(eval("select('#', Protocol.makeList(0))"), "1");
    EXPECT_EQ(eval("type(Protocol.makeList(0)) .. #Protocol.makeList(0)"), "table0");
    EXPECT_EQ(eval("select('#', Protocol.makeList(3))"), "1");
    EXPECT_EQ(eval("table.concat(Protocol.makeList(3), ',')"), "10,20,30");
    // A frame left open by one of the calls would show here as a depth above 0.
    EXPECT_EQ(scripts->getFrameDepth(), 0u);
}

TEST_F(BindingProtocolTest, AFunctionWithoutResultsReturnsNothing) {
    EXPECT_EQ(eval("select('#', Protocol.noResults())"), "0");
    // Assigning to a local turns the missing value into nil; the count above is what tells no
    // result from a nil result.
    EXPECT_EQ(eval("(function() local x = Protocol.noResults() return x end)()"), "nil");
}

TEST_F(BindingProtocolTest, ReadersRefuseValuesOfTheWrongKind) {
    EXPECT_EQ(eval("Protocol.readLightUserdata(nil)"), "<error>");
    // The trailing 1 is the argument's position. A nil is refused as well and does not pass as a
    // null pointer.
    EXPECT_THAT(lastError(), EndsWith("expected light user data 1"));
    EXPECT_FALSE(run("Protocol.readLightUserdata({})"));
    EXPECT_THAT(lastError(), EndsWith("expected light user data 1"));
}

TEST_F(BindingProtocolTest, RaisedTextIsCutAndNotReadAsAFormat) {
    EXPECT_FALSE(run("Protocol.raiseLong(string.rep('%d', 400))"));
    std::string message = lastError();
    // Skips whatever stands before the raised text in the message.
    std::string text = message.substr(message.find("%d"));
    // 800 characters go in and 511 are kept. The number is odd, so the text ends in a lone percent
    // sign.
    EXPECT_EQ(text.size(), 511u);
    // Had the text been used as a format, other characters would stand in place of the "%d" pairs.
    EXPECT_EQ(text.find_first_not_of("%d"), std::string::npos);
}

TEST_F(BindingProtocolTest, AnInstanceOfAnUnregisteredClassIsNil) {
    EXPECT_EQ(eval("Protocol.makeUnregistered()"), "nil");
    EXPECT_TRUE(logs.contains("Lua", "Class not registered: Nowhere"));
}

TEST_F(BindingProtocolTest, SelfMustBeOfTheFunctionsClass) {
    TestComponent level("level", 0, "Level"), entity("entity", 0, "Entity");
    ScriptObject* levelTwin = twin("Level", &level, "theLevel");
    ScriptObject* entityTwin = twin("Entity", &entity, "theEntity");
    EXPECT_EQ(eval("Level.name(theLevel)"), "level");
    EXPECT_EQ(eval("Entity.name(theLevel)"), "<error>");
    EXPECT_THAT(lastError(), EndsWith("Expected Entity as arg 1, got Level"));
    EXPECT_EQ(eval("Level.name(theEntity)"), "<error>");
    EXPECT_THAT(lastError(), EndsWith("Expected Level as arg 1, got Entity"));
    // Tables that only look like twins.
    EXPECT_EQ(eval("Level.name({})"), "<error>");
    EXPECT_THAT(lastError(), EndsWith("Expected Level object as arg 1"));
    // The check looks for __self in the table itself: a plain table holding a copy passes, extra
    // keys and all, but one that reaches it only through __index is refused in the next case.
    EXPECT_EQ(eval("Level.name({__self = theLevel.__self, extra = 1})"), "level");
    EXPECT_EQ(eval("Level.name(setmetatable({}, {__index = theLevel}))"), "<error>");
    EXPECT_THAT(lastError(), EndsWith("Expected Level object as arg 1"));
    entityTwin->destroy();
    levelTwin->destroy();
}

TEST_F(BindingProtocolTest, ComponentClassesAcceptComponentsThatInheritTheirType) {
    publishComponentConstants(*scripts, *components);
    TestComponent mesh("static-mesh", hashName("renderable"), "Component");
    TestComponent spatial("spatial", 0, "SpatialComponent");
    // The fixture knows "SpatialComponent" only as a component type; the script class is added
    // here before a twin of it is made.
    scripts->registerDerivedClass("Component", "SpatialComponent", nullptr);
    ScriptObject* meshTwin = twin("Component", &mesh, "mesh");
    ScriptObject* spatialTwin = twin("SpatialComponent", &spatial, "spatial");
    // The twin's class is "Component", yet it is accepted because the native object's type
    // inherits "renderable". The spatial component has no such base and fails below.
    EXPECT_EQ(eval("RenderableComponent.show(mesh)"), "static-mesh");
    EXPECT_EQ(eval("Component.name(spatial)"), "spatial");
    EXPECT_EQ(eval("RenderableComponent.show(spatial)"), "<error>");
    EXPECT_THAT(lastError(), EndsWith("Expected RenderableComponent as arg 1, got SpatialComponent"));
    spatialTwin->destroy();
    meshTwin->destroy();
}

TEST_F(BindingProtocolTest, ComponentConstantsNameTheTypeAndItsPropertyIndices) {
    publishComponentConstants(*scripts, *components);
    // The type id as the pointer value of a light userdata.
    lua_getglobal(state, "Door");
    lua_getfield(state, -1, "TYPE");
    EXPECT_EQ(lua_type(state, -1), LUA_TLIGHTUSERDATA);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lua_touserdata(state, -1)), hashName("door"));
    // Removes the constant and the class table beneath it.
    lua_pop(state, 2);
    EXPECT_EQ(number("Protocol.readLightUserdata(Door.TYPE)"), static_cast<double>(hashName("door")));

    // Constant names are the property keys in capitals with "_" for "-", such as file-path and
    // ID_FILE_PATH. The joined digits are the indices in order of registration.
    EXPECT_EQ(eval("ScriptComponent.ID_CLASS .. ScriptComponent.ID_FILE_PATH .. ScriptComponent.ID_TICKER_PRIORITY"
                   " .. ScriptComponent.ID_SLEEPING"),
              "0123");
    EXPECT_EQ(eval("Door.ID_OPEN_ANGLE"), "4");
    EXPECT_EQ(eval("StaticMeshComponent.ID_MESH_KEY .. StaticMeshComponent.ID_CAST_SHADOWS"), "23");
    // A type's table lists its own properties only; index 0 has to be taken from
    // RenderableComponent.
    EXPECT_EQ(eval("StaticMeshComponent.ID_VISIBLE"), "nil");
    // A registered class keeps its functions beside the constants; a type without a global gets
    // a table of its constants only.
    EXPECT_EQ(eval("type(RenderableComponent.show) .. RenderableComponent.ID_LAYER_MASK"), "function1");
    // The three keys are TYPE, ID_MESH_KEY and ID_CAST_SHADOWS.
    EXPECT_EQ(eval("(function() local n = 0 for k in pairs(StaticMeshComponent) do n = n + 1 end return n end)()"),
              "3");
}

}  // namespace
}  // namespace vell::test
