// The World script API on a real world and engine context: entity and component lookups,
// viewports and layers drawn through the recording renderer, settings kept in a settings file,
// device facts, configuration strings, collision filters on a Bullet world, input and joysticks.

#include "ScriptSceneSupport.h"
#include "WaitFor.h"

#include "RecordingRenderer.h"
#include "core/CoreContext.h"
#include "core/SystemDefaultDB.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "render/SimpleRenderManager.h"
#include "scene/InputManager.h"
#include "scene/LayerConfig.h"
#include "scene/LayerSystem.h"
#include "scene/ViewportManager.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vell::test {
namespace {

using testing::HasSubstr;

// Scripts reach the world through the Lua global "world". The tests compare an expression's value
// as text through eval, ask run whether a chunk succeeded, and take the message of a failed one
// from lastError. A test that needs named layers or physics calls rebuildWorld first; one that
// needs stored settings calls useSettingsFile first.
class WorldApiTest : public ScriptSceneFixture {
protected:
    // Two script components share the name "late", one on "other" and one on "target", so a search
    // by that name has to choose between them. The repeated "component" and "entity" keys stand
    // for separate children, and their written order matters to the lookup test.
    WorldApiTest() {
        // a ─ other ─ deep        (the grandchild "target" sits under the second child)
        //   └ mid ─ target
        scene = addScene(R"({"entity": {"id": "a",
            "component": {"type": "spatial"},
            "entity": {"id": "other", "component": {"type": "script", "class": "Quiet", "name": "late"},
                "entity": {"id": "deep"}},
            "entity": {"id": "mid", "entity": {"id": "target", "component": {"type": "script", "class": "Quiet", "name": "late"}}}}})");
    }
    // The pointer is null in a test that never opened a store. Otherwise the store leaves the core
    // before it is destroyed, so the core is not left with a pointer to freed memory. This body
    // runs before the members are destroyed, so the temporary folder still exists while the store
    // goes down.
    ~WorldApiTest() override {
        if (settings != nullptr) {
            core->removeService(hashName("SystemDefaultDB"));
            SystemDefaultDB::destroy(settings);
        }
    }

    // Replaces the world by one whose layers come from the game's "layers.json" (0 "background",
    // 1 "world", 2 "interface"), with physics when given.
    void rebuildWorld(PhysicsWorld* physics = nullptr) {
        World::free(world);
        Environment layerFiles(FilePath(documents.path()));
        layerFiles.setBasePath(FilePath(fixturePath("layers").c_str()));
        loadLayerConfig(layerFiles, *engine->getLayerConfig(), FilePath("layers.json"));
        world = World::create();
        WorldSetup setup;
        setup.services = engine->getSceneServices();
        setup.scripts = scripts;
        setup.physics = physics;
        setup.renderManagers = createRenderManager;
        ASSERT_TRUE(world->init(setup));
        engine->getLayerConfig()->createLayers(*world->getLayerSystem());
        // The Lua global still refers to the freed world's script object until this line, so no
        // script may run between the free above and here.
        setGlobal("world", world->getScriptObject());
    }

    // The fixture owns the store through the settings pointer, which this call overwrites. A test
    // that opens a second store must first remove the service and destroy the old one.
    void useSettingsFile(const std::string& path) {
        settings = new SystemDefaultDB(FilePath(path.c_str()));
        core->addService(hashName("SystemDefaultDB"), settings);
    }

    Entity* scene = nullptr;
    TempDir documents;
    SystemDefaultDB* settings = nullptr;
};

TEST_F(WorldApiTest, FindEntityAndComponentSearchDepthFirstBelowTheRoot) {
    // Searching for "late" meets "other", the first child, before it gets down to "target" under
    // "mid", so the component found belongs to "other".
    const std::pair<const char*, const char*> cases[] = {
        {"world:findEntity('')", "nil"},  // the root's own name: the root is not tested
        {"world:findEntity('target'):getId()", "target"},
        {"world:findEntity('deep'):getId()", "deep"},
        {"world:findEntity('missing')", "nil"},
        {"world:findComponent('late'):getEntity():getId()", "other"},
        {"world:findComponent('nothing')", "nil"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(eval(expression), expected) << expression;
}

TEST_F(WorldApiTest, ViewportsAndLayersAreDrawnThroughTheRecordingRenderer) {
    rebuildWorld();
    // The layer list is deliberately not in id order and holds an unknown name, to show that order
    // and position survive: the ids become 2, 255, 0. The call for a single render target comes
    // after the list {2, 1, 4} and cuts it down to one entry, target 0 followed by the end mark.
    ASSERT_TRUE(run(R"(
        world:createViewport(3)
        world:setViewportSize(3, Vec2(320, 200))
        world:setViewportLayers(3, {'interface', 'nope', 'background'})
        world:setViewportRenderTargets(3, {2, 1, 4})
        world:setViewportRenderTarget(3, 0, 0)
        world:setViewportRenderingOrder({3})
    )"));
    uint32_t count = 0;
    const uint8_t* layers = world->getViewportManager()->layerIds(3, count);
    // The count must be asserted before the three ids are read, since the pointer alone does not
    // tell how many there are.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(layers[0], 2);
    EXPECT_EQ(layers[1], 255);  // a name no layer has
    EXPECT_EQ(layers[2], 0);
    const ViewportRenderTarget* targets = world->getViewportManager()->renderTargets(3);
    EXPECT_EQ(targets[0].target, 0);
    EXPECT_EQ(targets[1].target, kEndOfIdList);

    RecordingRenderer renderer;
    // One recorder serves as both arguments, so everything drawn lands in a single list of calls
    // in order.
    world->render(renderer, renderer);
    std::string calls;
    for (const std::string& call : renderer.calls()) calls += call + "\n";
    EXPECT_THAT(calls, HasSubstr("setViewport 320x200"));
    // Two layers drawn into target 0, the unknown one skipped.
    size_t binds = 0;
    // Each search starts one character past the last match; starting at the match itself would
    // find it again forever. The expected two are "interface" and "background", as id 255 draws
    // nothing.
    for (size_t at = calls.find("bindTarget 0 0"); at != std::string::npos; at = calls.find("bindTarget 0 0", at + 1))
        ++binds;
    EXPECT_EQ(binds, 2u) << calls;

    // Layer names are matched with their case, so "World" gets the same 255 as a name that does
    // not exist.
    EXPECT_EQ(eval("world:getLayerIdByName('world')"), "1");
    EXPECT_EQ(eval("world:getLayerIdByName('World')"), "255");
}

TEST_F(WorldApiTest, ListsPastTheirTablesAreScriptErrors) {
    rebuildWorld();
    // A render target table has 32 places, one of them kept for the end mark, so 32 targets are
    // one too many. The rendering order is tried with 33 entries, and the touch and click queries
    // with index 0.
    const char* const cases[] = {
        "local t = {} for i = 1, 32 do t[i] = 1 end world:createViewport(1) world:setViewportRenderTargets(1, t)",
        "local t = {} for i = 1, 33 do t[i] = 0 end world:setViewportRenderingOrder(t)",
        "world:getTouchFirstPosition(0)",
        "world:getClickDuration(0)",
    };
    for (const char* code : cases) {
        EXPECT_FALSE(run(code)) << code;
        EXPECT_NE(lastError(), "") << code;
    }
    // 31 targets and the end mark fit.
    EXPECT_TRUE(run("local t = {} for i = 1, 31 do t[i] = 1 end world:createViewport(2) "
                    "world:setViewportRenderTargets(2, t)"));
    EXPECT_EQ(world->getViewportManager()->renderTargets(2)[31].target, kEndOfIdList);
}

TEST_F(WorldApiTest, SettingsWrittenByOneStoreAreReadByTheNext) {
    // The path is kept because two stores are opened on it in turn, the second knowing only what
    // the first wrote to disk.
    const std::string file = documents.file("settings.json");
    useSettingsFile(file);
    const std::pair<const char*, const char*> before[] = {
        {"world:readSettingsBool('never', true)", "true"},
        {"world:readSettingsString('never', 'fallback')", "fallback"},
    };
    // With no file yet, a read answers with the default passed by the script.
    for (const auto& [expression, expected] : before) EXPECT_EQ(eval(expression), expected) << expression;
    ASSERT_TRUE(run("world:writeSettingsBool('sound', false) world:writeSettingsString('name', 'Ada') "
                    "world:writeSettingsString('empty', '')"));
    // The file holds each value's bytes in hexadecimal by key, a boolean as the text "false", once
    // the store's writer has written it.
    ASSERT_TRUE(waitUntil([&] { return !settings->isWritePending(); }));
    std::string stored = readAll(file);
    // White space is dropped so that the comparison does not depend on how the writer indents its
    // JSON.
    stored.erase(std::remove_if(stored.begin(), stored.end(), [](char c) { return std::isspace(c) != 0; }),
                 stored.end());
    // "Ada" is the bytes 41 64 61 and "false" is 66 61 6c 73 65. The keys come out in alphabetical
    // order, although the script wrote "sound" first.
    EXPECT_EQ(stored, R"({"empty":"","name":"416461","sound":"66616c7365"})");

    // The next run: a new store over the same file.
    core->removeService(hashName("SystemDefaultDB"));
    SystemDefaultDB::destroy(settings);
    useSettingsFile(file);
    // The defaults differ from the stored values, so an answer shows where it came from. Two cases
    // are special: a stored empty string reads as the default, and "Ada" read as a boolean is
    // false rather than the default true.
    const std::pair<const char*, const char*> after[] = {
        {"world:readSettingsBool('sound', true)", "false"},
        {"world:readSettingsString('name', 'x')", "Ada"},
        {"world:readSettingsString('empty', 'default')", "default"},
        {"world:readSettingsBool('name', true)", "false"},
    };
    for (const auto& [expression, expected] : after) EXPECT_EQ(eval(expression), expected) << expression;
}

// The store bounds what it takes: a script writing past a bound gets an error naming it, and the
// store keeps what it had.
TEST_F(WorldApiTest, ASettingPastTheStoresBoundsIsAScriptError) {
    useSettingsFile(documents.file("settings.json"));
    ASSERT_TRUE(run("world:writeSettingsString('name', 'Ada')"));
    // The last case passes the total bound, not the one for a value. Each part takes 60 * 1024 + 5
    // = 61,445 bytes with its key; four of them and the 7 bytes of "name" and "Ada" make 245,787,
    // under 262,144, and the fifth would bring it to 307,232.
    const std::pair<const char*, const char*> cases[] = {
        {"world:writeSettingsString('big', string.rep('x', 32 * 1024 * 1024))", "its value is larger than 64 KiB"},
        {"world:writeSettingsString(string.rep('k', 257), 'v')", "its key is longer than 256 bytes"},
        {"world:writeSettingsBool(string.rep('k', 257), true)", "its key is longer than 256 bytes"},
        {"for i = 1, 5 do world:writeSettingsString('part' .. i, string.rep('x', 60 * 1024)) end",
         "the settings would hold more than 256 KiB of keys and values"},
    };
    for (const auto& [code, why] : cases) {
        EXPECT_FALSE(run(code)) << code;
        EXPECT_THAT(lastError(), testing::HasSubstr(std::string("is not stored: ") + why)) << code;
    }
    EXPECT_EQ(eval("world:readSettingsString('big', 'none')"), "none");
    // The loop failed on its fifth pass only: "part5" is absent, while "part4", written earlier by
    // the same failed script, stays at its full length.
    EXPECT_EQ(eval("world:readSettingsString('part5', 'none')"), "none");
    EXPECT_EQ(eval("#world:readSettingsString('part4', '')"), std::to_string(60 * 1024));
    EXPECT_EQ(eval("world:readSettingsString('name', '')"), "Ada");
}

// An argument the reference gives a kind is refused in any other kind, naming the kind it wanted,
// and nothing is written: a setting keeps its value.
TEST_F(WorldApiTest, AnArgumentOfAnotherKindIsAScriptErrorAndWritesNothing) {
    useSettingsFile(documents.file("settings.json"));
    // The component is put in a Lua global, without "local", so that the later chunks can still
    // reach it as "script".
    ASSERT_TRUE(run("world:writeSettingsBool('sound', false) world:writeSettingsString('name', 'Ada') "
                    "script = world:findComponent('late')"));
    // The argument counts include the object before the colon: writeSettingsBool('sound') passes
    // the world and the key, which makes 2, and the value would be the third.
    const std::pair<const char*, const char*> cases[] = {
        {"world:writeSettingsBool('sound', 0.9)", "boolean expected, got number"},
        {"world:writeSettingsBool('sound', 'true')", "boolean expected, got string"},
        {"world:writeSettingsBool('sound', nil)", "boolean expected, got nil"},
        {"world:writeSettingsBool('sound')", "Got 2 arguments expected 3"},
        {"world:writeSettingsString('name', {})", "string expected, got table"},
        {"world:writeSettingsString('name', true)", "string expected, got boolean"},
        {"world:writeSettingsString(false, 'Ada')", "string expected, got boolean"},
        {"world:readSettingsString({}, 'x')", "string expected, got table"},
        {"world:setLayerScissorsEnabled(0, 1)", "boolean expected, got number"},
        {"world:setAllowBackgroundMusic('yes')", "boolean expected, got string"},
        {"script:setPropertyByName('sleeping', 1)", "boolean expected, got number"},
        {"script:setProperty(3, 'false')", "boolean expected, got string"},
    };
    for (const auto& [code, error] : cases) {
        EXPECT_FALSE(run(code)) << code;
        EXPECT_THAT(lastError(), HasSubstr(error)) << code;
    }
    // The default is the opposite of the stored value, so "false" can only come from the store and
    // proves that the refused writes left it alone.
    EXPECT_EQ(eval("world:readSettingsBool('sound', true)"), "false");
    EXPECT_EQ(eval("world:readSettingsString('name', '')"), "Ada");
    EXPECT_EQ(eval("script:getPropertyByName('sleeping')"), "false");
    // A default is read for its truth, as the reference says.
    EXPECT_EQ(eval("world:readSettingsBool('never', 1)"), "true");
}

TEST_F(WorldApiTest, DeviceFactsAndConfigurationStrings) {
    EXPECT_EQ(eval("#world:generateProfileId()"), "8");
    EXPECT_EQ(eval("world:getSystemInfo('Machine')"), "nil");
    EXPECT_EQ(eval("type(world:getSystemInfo('machine'))"), "string");
    EXPECT_EQ(eval("world:getSystemInfo('scale-factor')"), "1");
    EXPECT_EQ(eval("world:getGameConfigString('x')"), "nil");  // no game configuration
    EXPECT_EQ(eval("world:isKeyDown('no-such-key')"), "false");
    EXPECT_EQ(eval("world:getNumBatchesRendered()"), "0");

    const std::string text = R"({"graphics": {"quality": "high", "deep": {"name": "abc"}}})";
    std::unique_ptr<JSONDataTree> config(JSONDataTree::createFromText(text.data(), static_cast<uint32_t>(text.size()), "config"));
    // The engine gets a plain pointer while the unique_ptr keeps ownership, so the configuration
    // has to be taken back from the engine before the end of the test.
    engine->setGameConfig(config.get());
    // Once a configuration is set, a path that leads nowhere gives an empty string, whether the
    // gap is in the middle or at the end. Without a configuration the answer was nil.
    const std::pair<const char*, const char*> cases[] = {
        {"world:getGameConfigString('graphics', 'quality')", "high"},
        {"world:getGameConfigString('graphics', 'deep', 'name')", "abc"},
        {"world:getGameConfigString('graphics', 'missing', 'name')", ""},
        {"world:getGameConfigString('graphics', 'none')", ""},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(eval(expression), expected) << expression;
    EXPECT_FALSE(run("world:getGameConfigString()"));
    lastError();
    engine->setGameConfig(nullptr);
}

TEST_F(WorldApiTest, ProfileIdsPadWithBlanks) {
    // The id changes with the millisecond clock; one hash in 16 falls below 2^28 and shows a
    // leading blank. Every id is 8 characters of blanks and lower-case hexadecimal digits.
    bool wellFormed = true;
    // The wait ends on the first leading blank or on the first malformed id. The two flags checked
    // afterwards tell these apart, and a wait that runs out leaves blank false.
    const bool blank = waitUntil([&] {
        const std::string id = eval("world:generateProfileId()");
        wellFormed = wellFormed && id.size() == 8;
        // The cast is needed because std::isdigit is undefined for a negative char other than EOF.
        for (char c : id) wellFormed = wellFormed && (c == ' ' || std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'));
        return !wellFormed || id[0] == ' ';
    });
    EXPECT_TRUE(blank);
    EXPECT_TRUE(wellFormed);
}

TEST_F(WorldApiTest, LaunchURLRunsTheSystemOpener) {
    const std::string bin = documents.file("bin");
    std::filesystem::create_directories(bin);
    const std::string record = documents.file("opened.txt");
    {
        // The inner block closes the stub before it is run; Linux refuses to execute a file that
        // is still open for writing.
        std::ofstream stub(bin + "/xdg-open");
        // The stub prints each argument on a line of its own. It writes to a temporary name and
        // renames it at the end, so the record never exists half written and its existence is
        // enough to wait for.
        stub << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record << ".tmp' && mv '" << record << ".tmp' '" << record
             << "'\n";
    }
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    const std::string previous = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // The stub's folder goes first in PATH, so it is found ahead of a real xdg-open, while the
    // rest stays reachable for the mv inside the stub.
    setenv("PATH", (bin + ":" + previous).c_str(), 1);
    const bool ran = run("world:launchURL('https://example.org/a b')");
    // PATH is restored before the assertions, because a failed ASSERT_TRUE returns at once and
    // would leave the change to later tests.
    setenv("PATH", previous.c_str(), 1);
    ASSERT_TRUE(ran);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(record); })) << "the opener never ran";
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    // A single line shows that the blank in the address did not split it into two arguments.
    EXPECT_EQ(text.str(), "https://example.org/a b\n");
}

TEST_F(WorldApiTest, CollisionFiltersStopAtTheFirstGap) {
    BulletPhysicsWorld physics(*engine);
    // The new world is handed a pointer to a local of this test, which ends before the fixture
    // does. That is why the last line builds a world without physics while this one is still
    // alive.
    rebuildWorld(&physics);
    // Index 3 is missing, so reading stops after "ground" and "player" and "enemy" is not counted.
    ASSERT_TRUE(run("world:setCollisionFilters({[1] = 'ground', [2] = 'player', [4] = 'enemy'})"));
    EXPECT_EQ(physics.collisionFilterCount(), 2u);
    ASSERT_TRUE(run("world:setCollisionFilters({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', "
                    "'n', 'o', 'p'})"));
    EXPECT_EQ(physics.collisionFilterCount(), 16u);
    // Keys run from 1 to 16 and names must be strings. The count of 16 checked after the loop
    // shows that a refused table does not disturb the filters already set.
    const char* const refused[] = {
        "world:setCollisionFilters({[17] = 'x'})",
        "world:setCollisionFilters({[0] = 'x'})",
        "world:setCollisionFilters({name = 'x'})",
        "world:setCollisionFilters({[1] = 5})",
        "world:setCollisionFilters('x')",
    };
    for (const char* code : refused) {
        EXPECT_FALSE(run(code)) << code;
        EXPECT_NE(lastError(), "") << code;
    }
    EXPECT_EQ(physics.collisionFilterCount(), 16u);
    rebuildWorld();  // the physics world goes first
}

// A joystick callback standing in for the shell: joystick 1 has 3 axes and 5 buttons.
void fakeJoystick(void* calls, uint32_t index, JoystickState* state) {
    // The first parameter is the pointer registered with the callback, here the test's counter. It
    // is raised before the index is looked at, so calls for absent joysticks count too.
    ++*static_cast<int*>(calls);
    *state = JoystickState{};
    if (index != 1) return;
    state->connected = true;
    state->axisCount = 3;
    state->axes[0] = -1.0f;
    state->axes[2] = 0.5f;
    state->buttonCount = 5;
    state->buttons[4] = 1;
}

TEST_F(WorldApiTest, JoystickStatesComeThroughTheCallback) {
    int calls = 0;
    engine->getInput()->setJoystickCallback(&calls, fakeJoystick);
    ASSERT_TRUE(run("for i = 0, 5 do world:updateJoyState(i) end"));
    // Indices 0 to 3 each reach the callback once.
    EXPECT_EQ(calls, 4);  // indices 4 and 5 reach nothing
    // Index 0 was asked for but reported as not connected; 4 and -1 lie outside the range. All
    // three answer nil.
    EXPECT_EQ(eval("world:getJoyState(0)"), "nil");
    EXPECT_EQ(eval("world:getJoyState(4)"), "nil");
    EXPECT_EQ(eval("world:getJoyState(-1)"), "nil");
    // The Lua lists start at 1, so axes[0] of the state is axes[1] here, and buttons[4] is
    // buttons[5]. Buttons arrive as booleans, not as the numbers the state holds.
    const std::pair<const char*, const char*> cases[] = {
        {"world:getJoyState(1).numAxes", "3"},
        {"world:getJoyState(1).numButtons", "5"},
        {"#world:getJoyState(1).axes", "3"},
        {"world:getJoyState(1).axes[1]", "-1"},
        {"world:getJoyState(1).axes[3]", "0.5"},
        {"world:getJoyState(1).buttons[5]", "true"},
        {"world:getJoyState(1).buttons[1]", "false"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(eval(expression), expected) << expression;
    // The engine would otherwise keep a pointer to the local counter after the test returns.
    engine->getInput()->setJoystickCallback(nullptr, nullptr);
}

TEST_F(WorldApiTest, WithoutSoundsOrAchievementsTheAnswersAreEmpty) {
    const std::pair<const char*, const char*> cases[] = {
        {"world:areSoundsEnabled()", "false"},
        {"world:isGameCenterAvailable()", "false"},
        {"world:getReportedAchievement()", "nil"},
        {"world:isAchievementCompleted('a')", "false"},
        {"world:doesRenderTargetExist(0)", "false"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(eval(expression), expected) << expression;
    // Calls that have no service behind them must still succeed without a script error. The exit
    // request only raises a flag on the engine, so the script and the test carry on after it.
    EXPECT_TRUE(run("world:enableSounds() world:reportAchievement('a') world:showAchievements() "
                    "world:setLightIntensityMultiplier(2) world:setFixedStepMultiplier(2) world:requestExit()"));
    EXPECT_EQ(world->getFixedStepMultiplier(), 2u);
    EXPECT_TRUE(engine->isExitRequested());
}

}  // namespace
}  // namespace vell::test
