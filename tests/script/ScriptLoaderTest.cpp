// Loading script classes and plain scripts from "scripts.json", their chunks and meta files.

#include "ScriptTestSupport.h"

#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"
#include "scene/ScriptMetaRegistry.h"
#include "script/ScriptLoader.h"

#include <filesystem>
#include <fstream>
#include <map>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

// These names must exist both as source and as bytecode, because makeResources picks either form.
// The failure cases below copy them too, always as source. Ghost and Broken are left out on
// purpose: one case needs the chunk to be absent, others write it themselves.
const char* const kChunks[] = {"Crate.lb", "HeavyCrate.lb", "Lamp.lb", "Setup.lb"};

// A resources folder in a temporary directory: LuaBin with the fixture chunks (as text or as
// `luajit -b` bytecode), LuaMeta and scripts.json from the fixture bundle, any file replaceable.
class ScriptLoaderTest : public ScriptFixture {
protected:
    // Builds the minimum the loader needs: two engine script classes, the component type "script"
    // that script classes derive from by default, and the type "plain", which serves as a wrong
    // base and as a name already taken.
    ScriptLoaderTest() {
        scripts->registerClass("Component", nullptr);
        scripts->registerDerivedClass("Component", "ScriptComponent", nullptr);
        components = ComponentManager::create(core);
        EXPECT_TRUE(components->beginType("ScriptComponent", static_cast<int32_t>(hashName("script")), 0));
        // The definitions belong to the type opened by beginType, so they are added before endType
        // closes it. These four properties are the 4u in the inherited counts checked below;
        // adding one here changes those expectations.
        PropertyDefinitions* definitions = components->getCurrentTypeProperties();
        definitions->addString("class", "");
        definitions->addString("file-path", "");
        definitions->addInt("ticker-priority", 0);
        definitions->addBool("sleeping", false, 5);
        components->endType(static_cast<int32_t>(hashName("script")));
        // A component type that is no script class.
        EXPECT_TRUE(components->beginType("PlainComponent", static_cast<int32_t>(hashName("plain")), 0));
        components->endType(static_cast<int32_t>(hashName("plain")));
        meta = ScriptMetaRegistry::create(core);
        // The loader is given relative names such as "LuaBin", and this base path makes them
        // resolve inside the temporary folder. The failure cases move the path to a folder of
        // their own.
        core->environment()->setBasePath(FilePath(folder.path().c_str()));
    }
    // Releases the two registries in reverse order of creation. The body runs before the members
    // and the base fixture are destroyed, so the folder and core still exist here.
    ~ScriptLoaderTest() override {
        ScriptMetaRegistry::destroy(meta);
        ComponentManager::destroy(components);
    }

    // Returns void because the ASSERT macros in its body leave the function with a plain return.
    // It is shared by the text and bytecode tests, which must give identical results.
    void checkBundle(bool bytecode);
    // Copies the chunks first and the bundle after them. Bytecode gets the same file name as
    // source, so the paths the loader sees do not depend on the form. The folder is created first
    // since copy_file makes no directories.
    void makeResources(bool bytecode) {
        fs::create_directories(folder.file("LuaBin"));
        for (const char* chunk : kChunks) {
            fs::copy_file(bytecode ? scriptBytecodePath(chunk) : scriptSourcePath(chunk),
                          folder.file(std::string("LuaBin/") + chunk), fs::copy_options::overwrite_existing);
        }
        fs::copy(fixturePath("script/bundle"), folder.path(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // Replaces a file of the folder, or adds one. Call it after makeResources: an output stream
    // creates no directories, and the bundle would overwrite a scripts.json written earlier.
    // Binary mode keeps line ends as given.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(folder.file(name), std::ios::binary) << text;
    }
    bool load() { return loadScripts(core, scripts, components, meta, "LuaBin", "LuaMeta", "scripts.json"); }

    // Gives only the properties the type declares itself, without inherited ones. It uses EXPECT
    // because ASSERT cannot be used in a function that returns a value; the name must therefore be
    // that of a registered type.
    const PropertyDefinitions& ownProperties(const char* typeName) {
        const ComponentTypeInfo* type = components->getType(hashName(typeName));
        EXPECT_NE(type, nullptr) << typeName;
        return type->ownDefinitions;
    }
    // Finds a property by the hash of its key. An index not below count() means the key is absent:
    // the test is marked failed and definition 0 is returned, so the caller never reads with the
    // out-of-range index.
    const PropertyDefinition& property(const char* typeName, const char* key) {
        const PropertyDefinitions& definitions = ownProperties(typeName);
        uint32_t index = definitions.indexOf(hashName(key));
        EXPECT_LT(index, definitions.count()) << key;
        return definitions.definition(index < definitions.count() ? index : 0);
    }

    TempDir folder;
    ComponentManager* components = nullptr;
    ScriptMetaRegistry* meta = nullptr;
};

// Loads the whole bundle into this fixture and checks every class, property and event.
void ScriptLoaderTest::checkBundle(bool bytecode) {
    {
        makeResources(bytecode);
        // Drops what earlier scripts recorded, so that the comparison after the load sees only
        // what the bundle's chunks did.
        records().clear();
        ASSERT_TRUE(load());
        // Comparing the whole list shows that the plain script ran exactly once during the load
        // and that no other chunk recorded anything.
        EXPECT_EQ(records(), std::vector<std::string>{"Setup ran"});
        // A repeated registration of Lamp is logged but is no failure, as load() returned true
        // just before.
        EXPECT_TRUE(logs.contains("Lua", "Class already registered: Lamp"));
        for (const char* name : {"Crate", "HeavyCrate", "Lamp"}) EXPECT_NE(scripts->findClass(name), nullptr) << name;
        // Setup is a plain script: its chunk runs, but it leaves neither a script class nor a
        // component type behind.
        EXPECT_EQ(scripts->findClass("Setup"), nullptr);
        EXPECT_FALSE(components->hasType(hashName("Setup")));

        // Without "is-class" a class with base "script"; without a meta file only inherited properties.
        const ComponentTypeInfo* lamp = components->getType(hashName("Lamp"));
        ASSERT_NE(lamp, nullptr);
        EXPECT_EQ(lamp->base->typeId, static_cast<int32_t>(hashName("script")));
        // The four come from the "script" type set up in the constructor: class, file-path,
        // ticker-priority and sleeping.
        EXPECT_EQ(lamp->inheritedPropertyCount, 4u);
        EXPECT_EQ(lamp->ownDefinitions.count(), 0u);
        // A class without events has no list at all, so callers get null and not a list with count
        // 0.
        EXPECT_EQ(meta->findEvents(hashName("Lamp")), nullptr);

        const ComponentTypeInfo* heavy = components->getType(hashName("HeavyCrate"));
        ASSERT_NE(heavy, nullptr);
        EXPECT_EQ(heavy->base->typeId, static_cast<int32_t>(hashName("Crate")));
        // Inheritance adds up over the chain: 4 from "script" plus Crate's 9 own properties gives
        // 13 for HeavyCrate, and its own property "heavy" is not among them.
        EXPECT_EQ(heavy->inheritedPropertyCount, 4u + ownProperties("Crate").count());
        EXPECT_TRUE(property("HeavyCrate", "heavy").defaultValue.boolValue);

        // The nine are mass, count, spin, size, kind, look, tag, weights and labels, each checked
        // below. A property added to the fixture's Crate needs this count raised.
        EXPECT_EQ(ownProperties("Crate").count(), 9u);
        EXPECT_EQ(property("Crate", "mass").defaultValue.floatValue, 1.0f);
        EXPECT_EQ(property("Crate", "count").defaultValue.intValue, 0);
        // The identity rotation, with w last. Putting the parts into a vector lets one comparison
        // print all four values when it fails.
        const Quaternion& spin = property("Crate", "spin").defaultValue.quaternion;
        EXPECT_EQ(std::vector<float>({spin.x, spin.y, spin.z, spin.w}), std::vector<float>({0, 0, 0, 1}));
        const PropertyDefinition& size = property("Crate", "size");
        EXPECT_EQ(std::vector<float>({size.defaultValue.vector3.x, size.defaultValue.vector3.y,
                                      size.defaultValue.vector3.z}),
                  std::vector<float>({1, 2, 3}));
        EXPECT_EQ(size.flags, 3);
        const PropertyDefinition& kind = property("Crate", "kind");
        EXPECT_EQ(kind.flags, 2);
        EXPECT_EQ(kind.enumNames, std::vector<std::string>({"wood", "metal", "glass"}));
        // An enum takes no default from a meta file (the "enum default" case below fails for
        // that), so its value is 0.
        EXPECT_EQ(kind.defaultValue.uintValue, 0u);
        const PropertyDefinition& look = property("Crate", "look");
        // Both the asset type and the default asset are held as hashes of their names, so they are
        // compared with hashName and not as text.
        EXPECT_EQ(look.assetType, static_cast<int32_t>(hashName("texture")));
        EXPECT_EQ(look.defaultValue.hashId().hash, hashName("crate.png"));
        // This default is the number 77 used directly as the hash. No name belongs to it, so its
        // text is empty, not null.
        EXPECT_EQ(property("Crate", "tag").defaultValue.hashId().hash, 77u);
        EXPECT_STREQ(property("Crate", "tag").defaultValue.hashId().text, "");
        EXPECT_EQ(property("Crate", "weights").defaultValue.floatList(), std::vector<float>({1.0f, 2.5f}));
        EXPECT_EQ(property("Crate", "labels").defaultValue.stringList(), std::vector<std::string>({"a", "b"}));

        const ScriptEventList* events = meta->findEvents(hashName("Crate"));
        ASSERT_NE(events, nullptr);
        // The count is asserted before the entries are read. Order matters too: "opened" is entry
        // 0, and entry 1 is the bare number 42, again with empty text.
        ASSERT_EQ(events->count, 2u);
        EXPECT_EQ(events->events[0].hash, hashName("opened"));
        EXPECT_STREQ(events->events[0].text, "opened");
        EXPECT_EQ(events->events[1].hash, 42u);
        EXPECT_STREQ(events->events[1].text, "");
        ASSERT_NE(meta->findEvents(hashName("HeavyCrate")), nullptr);
        // Events are not merged down the class chain as property counts are: Crate has two events,
        // yet HeavyCrate's list holds just its own one.
        EXPECT_EQ(meta->findEvents(hashName("HeavyCrate"))->count, 1u);
    }
}

// The two bundle tests are separate so that each starts with a new fixture; in a shared one, the
// second load would meet the classes of the first.
TEST_F(ScriptLoaderTest, LoadsTheBundleFromTextChunks) { checkBundle(false); }

TEST_F(ScriptLoaderTest, LoadsTheBundleFromBytecodeChunks) { checkBundle(true); }

TEST_F(ScriptLoaderTest, TheSameClassTwiceKeepsItsFirstEventList) {
    makeResources(false);
    // The JSON repeats the key "include" on purpose. The loader reads repeated keys as a list in
    // file order, so Lamp is loaded twice here.
    write("scripts.json", R"({"includes": {"include": {"id": "Lamp"}, "include": {"id": "Lamp"}}})");
    write("LuaMeta/Lamp.lua.json", R"({"events": {"event": {"id": "first"}}})");
    ASSERT_TRUE(loadScripts(core, scripts, components, meta, "LuaBin", "LuaMeta", "scripts.json"));
    // The registry is emptied by each load; within one load the first list of a class stays.
    ASSERT_NE(meta->findEvents(hashName("Lamp")), nullptr);
    EXPECT_EQ(meta->findEvents(hashName("Lamp"))->events[0].hash, hashName("first"));
    // Two includes of one class leave one entry, so the second pass neither adds a class nor fails
    // the load.
    EXPECT_EQ(meta->classCount(), 1u);
}

TEST_F(ScriptLoaderTest, AClassThatIsABaseIsNotRegisteredAgain) {
    makeResources(false);
    // Crate comes a third time after HeavyCrate was derived from it. Unlike the repeated Lamp
    // above, which nothing derives from, this repetition fails the load.
    write("scripts.json", R"({"includes": {"include": {"id": "Crate"}, "include": {"id": "HeavyCrate", "base-class": "Crate"},
                                          "include": {"id": "Crate"}}})");
    EXPECT_FALSE(load());
    EXPECT_TRUE(logs.contains("script_utils", "Failed to load script: Crate (LuaBin/Crate.lb)"));
    // The derived type still points at its base's live record.
    const ComponentTypeInfo* heavy = components->getType(hashName("HeavyCrate"));
    ASSERT_NE(heavy, nullptr);
    // Compares addresses, not ids: had Crate been registered again under a new record, the ids
    // would still match while HeavyCrate pointed at the old one.
    EXPECT_EQ(heavy->base, components->getType(hashName("Crate")));
    EXPECT_EQ(heavy->inheritedPropertyCount, 4u + ownProperties("Crate").count());
}

// A script class of an engine class's name would have its twins made with the engine's class and
// read as its objects: the load fails before the component type is registered, and the engine's
// class stays.
TEST_F(ScriptLoaderTest, AScriptIdThatIsAnEngineClassNameFailsTheLoad) {
    makeResources(false);
    for (const char* id : {"Component", "ScriptComponent"}) {
        SCOPED_TRACE(id);
        // Taken before the load, so that the comparison at the end of the loop can show the very
        // same record is still registered.
        const ScriptClassInfo* engineClass = scripts->findClass(id);
        // Gives the id a valid chunk. Without it the load would fail for a missing file and never
        // prove that the name is refused.
        fs::copy_file(scriptSourcePath("Lamp.lb"), folder.file(std::string("LuaBin/") + id + ".lb"));
        write("scripts.json", std::string(R"({"includes": {"include": {"id": "Lamp"}, "include": {"id": ")") + id +
                                  "\"}}}");
        EXPECT_FALSE(load());
        const std::string scriptId = "scripts.json: the script id " + std::string(id);
        EXPECT_TRUE(logs.contains("script_utils", scriptId + " is the name of an engine class"));
        EXPECT_FALSE(components->hasType(hashName(id)));
        // Includes are handled in order and a failure undoes nothing: Lamp, listed before the
        // refused id, stays defined although load() returned false.
        EXPECT_NE(scripts->findClass("Lamp"), nullptr);

        // The same name is now passed straight to the script context, which makes its own check
        // and logs under "Lua" instead of "script_utils". The chunk sets a global so that running
        // it would be noticed.
        const std::string text = "ran = true";
        // The stream gets the length without the closing zero. It is built on the string's own
        // memory, so the string is declared first and outlives it.
        StaticDataStream stream(text.data(), static_cast<uint32_t>(text.size()));
        EXPECT_FALSE(scripts->defineScriptClass(stream, id, id));
        EXPECT_TRUE(logs.contains("Lua", std::string(id) + " is the name of an engine class"));
        EXPECT_EQ(scripts->findClass(id), engineClass);
        // The global is still nil, so the name was refused before the chunk ran, not after.
        EXPECT_EQ(eval("ran"), "nil");
    }
}

// A class script whose id is a component type's name of the engine's, or the script type's own,
// would replace that type: the load fails and the type stays.
TEST_F(ScriptLoaderTest, AScriptIdThatIsAnEngineComponentTypeFailsTheLoad) {
    makeResources(false);
    // These are names of component types, not of script classes: the classes are "Component" and
    // "ScriptComponent". The test therefore reaches the check against component types and not the
    // one against class names.
    for (const char* id : {"plain", "script"}) {
        SCOPED_TRACE(id);
        const ComponentTypeInfo* engineType = components->getType(hashName(id));
        ASSERT_NE(engineType, nullptr);
        fs::copy_file(scriptSourcePath("Lamp.lb"), folder.file(std::string("LuaBin/") + id + ".lb"));
        write("scripts.json", std::string(R"({"includes": {"include": {"id": ")") + id + "\"}}}");
        EXPECT_FALSE(load());
        EXPECT_TRUE(logs.contains("script_utils", "scripts.json: the script id " + std::string(id) +
                                                      " is the name of an engine component type"));
        // The same address as before the load shows that the type was not replaced by a new record
        // under the same id.
        EXPECT_EQ(components->getType(hashName(id)), engineType);
    }
    // A script class's own type is registered again when its scripts load again.
    write("scripts.json", R"({"includes": {"include": {"id": "Lamp"}}})");
    ASSERT_TRUE(load());
    // The second load finds the type that the first one registered and must accept it, so the
    // refusal above applies to engine types only.
    ASSERT_TRUE(load());
    EXPECT_NE(scripts->findClass("Lamp"), nullptr);
}

// One row of the table below. The load must fail in each row; an empty message list means only the
// failure itself, and whatever the loop checks for a given file, is tested.
struct FailureCase {
    const char* name;
    const char* includeFile;  // null: the file is missing
    std::map<std::string, std::string> files;  // written into the folder
    std::vector<std::pair<std::string, std::string>> messages;  // module, message
    std::vector<const char*> registered;                       // classes that stay defined
};

// Used by the cases where the include list is fine and only the meta file is broken, so that the
// failure can come from nothing else.
const char* const kLampOnly = R"({"includes": {"include": {"id": "Lamp"}}})";
// Serves as the file to write, as the text expected in the log, and as the key by which the loop
// decides that the meta file checks apply.
const std::string kLampMeta = "LuaMeta/Lamp.lua.json";
const std::string kBrokenChunk = "LuaBin/Broken.lb";

// Builds an object with the key "event" repeated. The comma goes before each entry but the first:
// a count of 2 gives e0, a comma, then e1. The ids differ, so the number of events is what fails
// and not a duplicate.
std::string manyEvents(int count) {
    std::string text = R"({"events": {)";
    for (int i = 0; i < count; ++i) text += std::string(i ? "," : "") + R"("event": {"id": "e)" + std::to_string(i) + "\"}";
    return text + "}}";
}

// Same scheme as manyEvents, with int properties p0, p1 and so on. A count of 29 ends at p28.
std::string manyProperties(int count) {
    std::string text = R"({"properties": {)";
    for (int i = 0; i < count; ++i) {
        text += std::string(i ? "," : "") + R"("property": {"type": "int", "id": "p)" + std::to_string(i) + "\"}";
    }
    return text + "}}";
}

TEST_F(ScriptLoaderTest, BrokenIncludeAndMetaFilesFailTheLoad) {
    // The closing report for a Lamp that could not be loaded. Rows list it after the specific
    // reason, since both must be in the log; where it stands alone, the row does not pin down a
    // reason.
    const std::pair<std::string, std::string> lampFailed{"script_utils", "Failed to load script: Lamp (LuaBin/Lamp.lb)"};
    // Some rows need a second look. 33 semicolons separate 34 empty enum names. The id
    // "../LuaBin/Lamp" leads to a chunk that does exist, yet is reported as missing. In "no id",
    // Lamp stays because it is listed before the broken include. "1,x,3" breaks in the middle part
    // only.
    const std::vector<FailureCase> cases = {
        {"missing include file", nullptr, {}, {}, {}},
        {"not JSON", "{\"includes\": ", {}, {}, {}},
        {"no includes", R"({"include": {"id": "Lamp"}})", {}, {{"script_utils", "scripts.json has no \"includes\" object."}}, {}},
        {"no id", R"({"includes": {"include": {"id": "Lamp"}, "include": {"is-class": true}, "include": {"id": "Crate"}}})",
         {}, {{"script_utils", "scripts.json: an \"include\" has no \"id\"."}}, {"Lamp"}},
        {"base listed later",
         R"({"includes": {"include": {"id": "HeavyCrate", "base-class": "Crate"}, "include": {"id": "Crate"}}})",
         {}, {{"script_utils", "Failed to load script: HeavyCrate (LuaBin/HeavyCrate.lb)"}}, {}},
        {"base that is no script class", R"({"includes": {"include": {"id": "Lamp", "base-class": "plain"}}})", {},
         {{"script_utils", "Script class Lamp: base class plain is no script class"}, lampFailed}, {}},
        {"missing chunk", R"({"includes": {"include": {"id": "Ghost"}}})", {},
         {{"script_utils", "scripts.json lists the script Ghost, but there is no LuaBin/Ghost.lb (compiled from scripts/Ghost.lua)"}}, {}},
        {"id leaving the chunk folder", R"({"includes": {"include": {"id": "../LuaBin/Lamp"}}})", {},
         {{"script_utils", "scripts.json lists the script ../LuaBin/Lamp, but there is no LuaBin/../LuaBin/Lamp.lb (compiled from "
           "scripts/../LuaBin/Lamp.lua)"}}, {}},
        {"event without id", kLampOnly, {{kLampMeta, R"({"events": {"event": {"name": "x"}}})"}},
         {{"script_meta", "Event id required."}, lampFailed}, {}},
        {"17 events", kLampOnly, {{kLampMeta, manyEvents(17)}}, {lampFailed}, {}},
        {"more properties than the container holds", kLampOnly, {{kLampMeta, manyProperties(29)}}, {lampFailed}, {}},
        {"no type", kLampOnly, {{kLampMeta, R"({"properties": {"property": {"id": "a"}}})"}},
         {{"script_meta", "Property type required."}, lampFailed}, {}},
        {"unknown type", kLampOnly, {{kLampMeta, R"({"properties": {"property": {"type": "vec5", "id": "a"}}})"}},
         {{"script_meta", "LuaMeta/Lamp.lua.json: property 'a': \"vec5\" is not a property kind (one of bool, int, "
           "uint, enum, float, vec2, vec3, vec4, quat, string, hashid, hashidpath, asset, float[], vec2[], vec3[], "
           "string[], hashid[])"}, lampFailed}, {}},
        {"no property id", kLampOnly, {{kLampMeta, R"({"properties": {"property": {"type": "int"}}})"}},
         {{"script_meta", "Property id required."}, lampFailed}, {}},
        {"enum default", kLampOnly,
         {{kLampMeta, R"({"properties": {"property": {"type": "enum", "id": "a", "enums": "x", "default-value": "x"}}})"}},
         {{"script_meta", "enum-type doesn't support default value"}, lampFailed}, {}},
        {"enum without names", kLampOnly, {{kLampMeta, R"({"properties": {"property": {"type": "enum", "id": "a"}}})"}},
         {{"script_meta", "<enums> required for property a"}, lampFailed}, {}},
        {"34 enum names", kLampOnly,
         {{kLampMeta, R"({"properties": {"property": {"type": "enum", "id": "a", "enums": ")" + std::string(33, ';') +
                          "\"}}}"}},
         {lampFailed}, {}},
        {"asset without type", kLampOnly, {{kLampMeta, R"({"properties": {"property": {"type": "asset", "id": "a"}}})"}},
         {{"script_meta", "<asset-type> required for property a"}, lampFailed}, {}},
        {"default that does not convert", kLampOnly,
         {{kLampMeta, R"({"properties": {"property": {"type": "vec3", "id": "a", "default-value": "1,x,3"}}})"}},
         {lampFailed}, {}},
        {"list default that does not convert", kLampOnly,
         {{kLampMeta, R"({"properties": {"property": {"type": "float[]", "id": "a", "default-value": "1;x"}}})"}},
         {lampFailed}, {}},
        {"meta file not JSON", kLampOnly, {{kLampMeta, "{\"events\""}}, {lampFailed}, {}},
        {"property id of 32 characters", kLampOnly,
         {{kLampMeta, R"({"properties": {"property": {"type": "int", "id": ")" + std::string(32, 'k') + "\"}}}"}},
         {{"script_meta", "Property id " + std::string(32, 'k') + " is longer than 31 characters."}, lampFailed}, {}},
        {"class chunk with a syntax error", R"({"includes": {"include": {"id": "Lamp"}, "include": {"id": "Broken"}}})",
         {{kBrokenChunk, "Broken = {}\nlocal x = = 1\n"}},
         {{"Lua", "LuaBin/Broken.lb:2: unexpected symbol near '='"}}, {"Lamp"}},
        {"plain chunk with a syntax error", R"({"includes": {"include": {"id": "Broken", "is-class": false}}})",
         {{kBrokenChunk, "local x = = 1\n"}}, {{"Lua", "LuaBin/Broken.lb:1: unexpected symbol near '='"}}, {}},
    };
    // The rows share the fixture's script context and registries, so classes defined in one row
    // are still there in the next. Only the folder and the log start afresh.
    for (const FailureCase& failure : cases) {
        SCOPED_TRACE(failure.name);
        // A folder per row keeps one row's broken files from reaching the next. It is removed at
        // the end of the pass, so the base path has to be set again each time.
        TempDir caseFolder;
        core->environment()->setBasePath(FilePath(caseFolder.path().c_str()));
        fs::create_directories(caseFolder.file("LuaBin"));
        fs::create_directories(caseFolder.file("LuaMeta"));
        // The bundle is not copied here, so the only meta file present is the one a row supplies.
        for (const char* chunk : kChunks) fs::copy_file(scriptSourcePath(chunk), caseFolder.file(std::string("LuaBin/") + chunk));
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before load() reads it.
        if (failure.includeFile != nullptr) std::ofstream(caseFolder.file("scripts.json")) << failure.includeFile;
        for (const auto& [name, text] : failure.files) std::ofstream(caseFolder.file(name)) << text;
        logs.clear();
        EXPECT_FALSE(load());
        // The listed messages must be present, in no set order, and further log lines are allowed.
        for (const auto& [module, message] : failure.messages) EXPECT_TRUE(logs.contains(module, message)) << message;
        if (failure.files.count(kBrokenChunk) != 0) {
            // Lua's report names the chunk's file and line; nothing names it again.
            size_t naming = 0;
            // Adds 1 for each log record that contains the chunk's path, so two records naming it
            // would give 2 and fail.
            for (const LogRecord& record : logs.records()) naming += record.message.find(kBrokenChunk) != std::string::npos;
            EXPECT_EQ(naming, 1u);
        }
        // The EXPECT_NE below works as an exclusive or. For the row whose text is not JSON the
        // right side is true, so the "In ..." line must be missing; for the other meta file rows
        // it is false, so the line must be there.
        if (failure.files.count(kLampMeta) != 0) {
            // A file that does not parse is reported by the data tree instead.
            // The file is named as it is in the game's folder.
            EXPECT_NE(logs.contains("script_meta", std::string("In ") + kLampMeta + "."),
                      failure.files.at(kLampMeta) == "{\"events\"");
            EXPECT_TRUE(logs.contains("script_utils", "Parse error in script meta-file " + kLampMeta + "."));
            // A meta file that fails leaves no event list behind, not even for the events read
            // before the fault, as with 17 events.
            EXPECT_EQ(meta->findEvents(hashName("Lamp")), nullptr);
        }
        for (const char* name : failure.registered) EXPECT_NE(scripts->findClass(name), nullptr) << name;
        // This message holds the full path of the row's temporary folder, which is unknown when
        // the table is built, so it is checked here.
        if (failure.includeFile == nullptr) {
            EXPECT_TRUE(logs.contains("script_utils", "File not found: " + caseFolder.file("scripts.json") + "."));
        }
    }
}

TEST_F(ScriptLoaderTest, GlobalCallsReachTheGameFunctions) {
    ASSERT_TRUE(run("function main_init() Probe.record('init') end\n"
                    "function main_tick(elapsed) Probe.record('tick ' .. elapsed) end\n"
                    "function main_render() Probe.record('render') end"));
    records().clear();
    // The stack height is compared after the three calls, since a value left behind by one of them
    // would pile up with each frame.
    int base = lua_gettop(state);
    EXPECT_TRUE(callInit(scripts));
    // 0.25 has an exact binary form, so Lua prints it as "0.25" and the recorded text can be
    // compared literally.
    EXPECT_TRUE(callTick(scripts, 0.25));
    EXPECT_TRUE(callRender(scripts));
    EXPECT_EQ(records(), std::vector<std::string>({"init", "tick 0.25", "render"}));
    EXPECT_EQ(lua_gettop(state), base);

    // Covers two ways to fail: init and tick are missing altogether, while render exists but
    // raises an error. Each ends in a fatal error that names the function.
    ASSERT_TRUE(run("main_init = nil; main_tick = nil; main_render = function() error('broken') end"));
    EXPECT_FATAL(callInit(scripts), "callInit: failed to call func main_init");
    EXPECT_FATAL(callTick(scripts, 1.0), "callTick: failed to call main_tick");
    EXPECT_FATAL(callRender(scripts), "callRender: error while calling main_render");
    // The fatal text names only the function; the script's own message is found in the last
    // reported script error.
    EXPECT_NE(lastError().find("broken"), std::string::npos);
}

}  // namespace
}  // namespace vell::test
