// The save-data script classes over the engine's real container and file managers, frame by frame
// through VellContext::update, in a temporary document folder: loading, saving, listing, node
// references that outlive their node, requests that overlap, and instances collected mid-request.

#include "ScriptSceneSupport.h"
#include "WaitFor.h"

#include "core/ContainerManager.h"
#include "core/Environment.h"
#include "core/FileManager.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace vell::test {
namespace {

using testing::HasSubstr;

// Gives the script scene real file and container managers that work in a temporary folder.
// Requests finish over engine frames, so a test starts one from Lua, runs frames until its outcome
// shows, and then checks the result.
class ContainerApiTest : public ScriptSceneFixture {
protected:
    ContainerApiTest() {
        // The document path is set before the managers are created, so they start out on the
        // temporary folder and not on the default one.
        core->environment()->setDocumentPath(FilePath(documents.path().c_str()));
        engine->createFileManager();
        engine->createContainerManager();
        addScene(R"({"entity": {"id": "saver", "component": {"type": "script", "class": "Quiet", "name": "saver"}}})");
        // Scripts reach the container manager through a script component, which is why the scene
        // needs the otherwise idle saver entity.
        EXPECT_TRUE(run("cm = world:findComponent('saver'):getContainerManager()"));
    }

    // Runs frames until the Lua condition holds.
    bool framesUntil(const std::string& condition) {
        // The condition is tested between frames, and the update between two tests is what moves
        // pending requests forward.
        return pollUntil([&] { return eval(condition) == "true"; }, [&] { engine->update(); });
    }

    std::string documentFile(const std::string& name) const { return documents.file(name); }

    // Members are constructed before the constructor's body runs, so the folder exists by the time
    // its path is handed to the environment.
    TempDir documents;
};

TEST_F(ContainerApiTest, AMissingContainerIsNotFoundAndEmpty) {
    ASSERT_TRUE(run("c = cm:get('nothing')"));
    EXPECT_EQ(eval("c:isCompleted() or c:notFound()"), "false");  // known only after an update
    ASSERT_TRUE(framesUntil("c:notFound()"));
    EXPECT_EQ(eval("c:hasFailed()"), "false");
    // A container that was not found can still be read, and a missing attribute gives the caller's
    // default, here 42.
    EXPECT_EQ(eval("c:getInt(c:getSlot('player'), 'level', 42)"), "42");
}

TEST_F(ContainerApiTest, SaveAsThenGetReadsTheValuesBack) {
    ASSERT_TRUE(run(R"(
        c = cm:get('slot1')
    )"));
    // The document can be filled only once the first request has ended, since access is refused
    // while one is pending.
    ASSERT_TRUE(framesUntil("c:notFound()"));
    // Builds a slot with plain attributes and an array of mixed types, then starts the save. The
    // chunk ends with that request still running, which the next checks rely on.
    ASSERT_TRUE(run(R"(
        local player = c:getSlot('player')
        c:setInt(player, 'level', 7)
        c:setString(player, 'name', 'Ada')
        c:setVec3(player, 'at', Vec3(1, 2, 3))
        local items = c:createArray(player, 'items')
        c:addArrayString(items, 'sword')
        c:addArrayInt(items, 12)
        c:saveAs('slot1')
    )"));
    // One request at a time, and no document access while it runs.
    EXPECT_FALSE(run("c:saveAs('slot2')"));
    EXPECT_THAT(lastError(), testing::EndsWith("Cannot make container request, previous request is still pending."));
    EXPECT_FALSE(run("c:getSlot('player')"));
    EXPECT_THAT(lastError(), HasSubstr("still pending"));
    ASSERT_TRUE(framesUntil("c:isCompleted()"));

    // d is loaded as a separate object, so what it returns comes from the save and not from the
    // values that c still holds.
    ASSERT_TRUE(run("d = cm:get('slot1')"));
    ASSERT_TRUE(framesUntil("d:isCompleted()"));
    // The defaults differ from the stored values, so a read that failed quietly would show up.
    // Vector components count from 0, so index 1 of (1, 2, 3) is 2.
    const std::pair<const char*, const char*> cases[] = {
        {"d:getInt(d:getSlot('player'), 'level', 0)", "7"},
        {"d:getString(d:getSlot('player'), 'name', '')", "Ada"},
        {"d:getVec3(d:getSlot('player'), 'at', nil)[1]", "2"},
        {"d:getArraySize(d:getArray(d:getSlot('player'), 'items'))", "2"},
        {"d:getArrayString(d:getArray(d:getSlot('player'), 'items'), 0)", "sword"},
        {"d:getArrayInt(d:getArray(d:getSlot('player'), 'items'), 1)", "12"},
        {"d:isTypeOf(d:getSlot('player'), 'level', 'int')", "true"},
        {"d:isTypeOf(d:getSlot('player'), 'items', 'array')", "true"},
        {"d:isTypeOf(d:getSlot('player'), 'name', 'uint32')", "false"},
        {"d:isTypeOf(d:getSlot('player'), 'gone', 'string')", "false"},
        // A missing array is a null reference, which is not nil.
        {"type(d:getArray(d:getSlot('player'), 'missing'))", "userdata"},
        {"d:getArray(d:getSlot('player'), 'missing') == nil", "false"},
        {"d:getArraySize(d:getArray(d:getSlot('player'), 'missing'))", "0"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(eval(expression), expected) << expression;
    // An unknown type name is a script error, while a known type that does not match, or an
    // attribute that is absent, just gives false.
    EXPECT_FALSE(run("d:isTypeOf(d:getSlot('player'), 'level', 'integer')"));
    EXPECT_THAT(lastError(), testing::EndsWith("Invalid attr type: integer"));
    // The array holds two elements, so index 2 is the first one past its end.
    EXPECT_FALSE(run("d:getArrayString(d:getArray(d:getSlot('player'), 'items'), 2)"));
    EXPECT_THAT(lastError(), HasSubstr("out of range"));

    // "save" keeps the name it was loaded under.
    ASSERT_TRUE(run("d:setInt(d:getSlot('player'), 'level', 8) d:save()"));
    ASSERT_TRUE(framesUntil("d:isCompleted()"));
    // Loading once more under the first name proves that save wrote over slot1: the level is now 8
    // and no longer 7.
    ASSERT_TRUE(run("e = cm:get('slot1')"));
    ASSERT_TRUE(framesUntil("e:isCompleted()"));
    EXPECT_EQ(eval("e:getInt(e:getSlot('player'), 'level', 0)"), "8");
}

// Numbers and vectors come back from a save as they were set, to the bit; a value a save has no
// text for is refused and the attribute keeps what it held.
TEST_F(ContainerApiTest, NumbersAndVectorsReadBackExactlyAndWhatASaveCannotHoldIsRefused) {
    ASSERT_TRUE(run("c = cm:get('exact')"));
    ASSERT_TRUE(framesUntil("c:notFound()"));
    // The values are hard to print exactly: thirds and tenths have no finite binary form, 2^53 + 2
    // needs sixteen digits, and 5e-324 is the smallest positive double. The originals stay in Lua
    // globals to be compared with the loaded copies later.
    ASSERT_TRUE(run(R"(
        numbers = {1 / 3, 0.1, 1e300, -1e-300, 2^53 + 2, 5e-324, -(1 / 3)}
        at = Vec3(1234.56789, 1 / 3, -0.1)
        turn = Vec4(1e-7, -3.4e38, 16777217, 0.7071068)
        local s = c:getSlot('s')
        for i, n in ipairs(numbers) do c:setNumber(s, 'n' .. i, n) end
        c:setVec3(s, 'at', at)
        c:setVec4(s, 'turn', turn)
        c:setNumber(s, 'kept', 5)
        c:setVec2(s, 'kept2', Vec2(1, 2))
    )"));
    // Infinities and NaN are refused for numbers and for vector components alike. -1e39 is finite
    // as a double but lies beyond the range of a float, which ends near 3.4e38, so it is refused
    // as a vector component while setNumber accepts 1e300.
    const char* refused[] = {"c:setNumber(c:getSlot('s'), 'kept', 1 / 0)", "c:setNumber(c:getSlot('s'), 'kept', -1 / 0)",
                             "c:setNumber(c:getSlot('s'), 'kept', 0 / 0)",
                             "c:setVec2(c:getSlot('s'), 'kept2', Vec2(1, 1 / 0))",
                             "c:setVec3(c:getSlot('s'), 'at', Vec3(0 / 0, 0, 0))",
                             "c:setVec4(c:getSlot('s'), 'turn', Vec4(0, 0, 0, -1e39))"};
    for (const char* call : refused) {
        SCOPED_TRACE(call);
        EXPECT_FALSE(run(call));
        EXPECT_THAT(lastError(), HasSubstr("which a save cannot hold"));
    }
    ASSERT_TRUE(run("c:saveAs('exact')"));
    ASSERT_TRUE(framesUntil("c:isCompleted()"));
    ASSERT_TRUE(run("d = cm:get('exact')"));
    ASSERT_TRUE(framesUntil("d:isCompleted()"));
    // Values are compared inside Lua with no rounding or tolerance, and the first mismatch is
    // returned by name so that the failure shows it. The final "5 2" is the untouched kept number
    // and the second component of kept2, both of which a refused write had aimed at.
    EXPECT_EQ(eval(R"((function()
        local s = d:getSlot('s')
        for i, n in ipairs(numbers) do
            if d:getNumber(s, 'n' .. i, 0) ~= n then return 'n' .. i .. ' ' .. d:getNumber(s, 'n' .. i, 0) end
        end
        local v = d:getVec3(s, 'at', nil)
        local w = d:getVec4(s, 'turn', nil)
        for i = 0, 2 do if v[i] ~= at[i] then return 'at ' .. i end end
        for i = 0, 3 do if w[i] ~= turn[i] then return 'turn ' .. i end end
        return d:getNumber(s, 'kept', 0) .. ' ' .. d:getVec2(s, 'kept2', nil)[1]
    end)())"),
              "5 2");
}

TEST_F(ContainerApiTest, AFlippedChecksumFailsTheLoad) {
    ASSERT_TRUE(run("c = cm:get('flip')"));
    ASSERT_TRUE(framesUntil("c:notFound()"));
    // Leaves a complete save on disk first, so the single changed bit below is the only reason for
    // the load to fail.
    ASSERT_TRUE(run("c:setInt(c:getSlot('s'), 'v', 1) c:saveAs('flip')"));
    ASSERT_TRUE(framesUntil("c:isCompleted()"));
    const std::string file = documentFile("flip.json");
    ASSERT_TRUE(std::filesystem::exists(file));
    {
        // Opening for both reading and writing keeps the file's contents, where writing alone
        // would empty it. The enclosing block closes the stream, so the changed byte is on disk
        // before the load starts.
        std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekg(-1, std::ios::end);
        const char last = static_cast<char>(bytes.get());
        // Reading the byte moved the position past it, so the stream has to seek back before
        // writing. A file stream also needs a seek between a read and a write.
        bytes.seekp(-1, std::ios::end);
        bytes.put(static_cast<char>(last ^ 0x01));
    }
    ASSERT_TRUE(run("d = cm:get('flip')"));
    // A damaged save is reported as failed and not as missing, so a script can tell the two apart.
    ASSERT_TRUE(framesUntil("d:hasFailed()"));
}

// A save's reader takes so many levels of nesting and no more, so a script cannot nest deeper:
// slots, arrays and array items each go one level down, and what the script saves loads again.
TEST_F(ContainerApiTest, NestingDeeperThanASaveReadsBackIsAScriptError) {
    ASSERT_TRUE(run("c = cm:get('deep')"));
    ASSERT_TRUE(framesUntil("c:notFound()"));
    // Both tables offer the same operations, so one loop can drive plain slots and alternating
    // arrays and items. make builds a level and find walks back to it. nest starts at the root
    // slot, which is not counted as a level.
    ASSERT_TRUE(run(R"(
        slots = {
            make = function(c, node) return c:getChildSlot(node, 's') end,
            mark = function(c, node) c:setInt(node, 'v', 7) end,
            read = function(c, node) return c:getInt(node, 'v', 0) end,
        }
        slots.find = slots.make
        -- Arrays at odd levels, items at even ones: the deepest is an array.
        lists = {
            mark = function(c, node) c:addArrayInt(node, 7) end,
            read = function(c, node) return c:getArrayInt(node, 0) end,
            make = function(c, node, i)
                if i % 2 == 1 then return c:createArray(node, 'a') end
                return c:addArrayItem(node)
            end,
            find = function(c, node, i)
                if i % 2 == 1 then return c:getArray(node, 'a') end
                return c:getArrayItem(node, 0)
            end,
        }
        function nest(c, how, levels)
            local node = c:getRootSlot()
            for i = 1, levels do node = how(c, node, i) end
            return node
        end
    )"));
    for (const char* how : {"slots", "lists"}) {
        SCOPED_TRACE(how);
        const std::string deepest = std::string("nest(c, ") + how + ".make, 999)";
        // The deepest node is kept in a global so that the next call can try to go below it.
        // Storing a 7 there still works, because a plain value adds no level.
        ASSERT_TRUE(run("deepest = " + deepest + " " + how + ".mark(c, deepest)")) << lastError();
        // Level 1000 is even, so in the lists case this tries to add an item to the array at level
        // 999. The slots case ignores the number and asks for one more child slot.
        EXPECT_FALSE(run(std::string(how) + ".make(c, deepest, 1000)"));
        EXPECT_THAT(lastError(), HasSubstr("Container nodes nest at most 999 levels deep"));
    }
    ASSERT_TRUE(run("c:save()"));
    // Waiting for either outcome ends the wait as soon as a save fails, and the next line then
    // tells which one it was.
    ASSERT_TRUE(framesUntil("c:isCompleted() or c:hasFailed()"));
    ASSERT_EQ(eval("c:isCompleted()"), "true");
    ASSERT_TRUE(run("d = cm:get('deep')"));
    ASSERT_TRUE(framesUntil("d:isCompleted() or d:hasFailed()"));
    ASSERT_EQ(eval("d:isCompleted()"), "true") << "the save was refused by its reader";
    // A reader that rejected the file could have set it aside under this name, so its absence
    // backs up the completed load.
    EXPECT_FALSE(std::filesystem::exists(documentFile("deep.json.corrupt")));
    // Follows the same path through the loaded copy without creating anything, and finds the
    // marker at level 999.
    for (const char* how : {"slots", "lists"})
        EXPECT_EQ(eval(std::string(how) + ".read(d, nest(d, " + how + ".find, 999))"), "7") << how;
}

TEST_F(ContainerApiTest, StaleAndForeignReferencesAreRefused) {
    // Containers can be constructed directly, without the manager or any file. sa and sb are
    // references into two different ones.
    ASSERT_TRUE(run("a = Container() b = Container() sa = a:getSlot('x') a:setInt(sa, 'v', 1) sb = b:getSlot('y')"));
    EXPECT_EQ(eval("a:getInt(sa, 'v', 0)"), "1");
    // In the second row the slot is removed first, so sa refers to a node that is gone and the
    // read has to notice it. In the third, b creates the array without complaint and the error
    // comes from a, which is handed a node it does not own.
    const char* const refused[] = {
        "a:getInt(sb, 'v', 0)",               // from another container
        "a:removeSlot(a:getRootSlot(), 'x') a:getInt(sa, 'v', 0)",  // kept past its removal
        "a:getArraySize(b:createArray(sb, 'list'))",
    };
    for (const char* code : refused) {
        EXPECT_FALSE(run(code)) << code;
        EXPECT_THAT(lastError(), HasSubstr("not part of this container")) << code;
    }
    // Null reads as absent everywhere.
    EXPECT_EQ(eval("a:getInt(a:getArray(a:getRootSlot(), 'none'), 'v', 5)"), "5");
    // Writing through a null reference succeeds as a call and raises no error, matching the reads,
    // which treat it as absent.
    EXPECT_TRUE(run("a:setInt(a:getArray(a:getRootSlot(), 'none'), 'v', 5)"));
    // A constructed container has no request record to save with.
    EXPECT_FALSE(run("a:saveAs('x')"));
    EXPECT_THAT(lastError(), HasSubstr("no request record"));
}

TEST_F(ContainerApiTest, FileManagerRoundTripIsPlainJSON) {
    // create opens a new document in the file manager, saveContainer puts the container into it,
    // and write starts the request. The steps have to run in this order for the file to hold the
    // values.
    ASSERT_TRUE(run(R"(
        c = Container()
        local player = c:getSlot('player')
        c:setInt(player, 'level', 7)
        c:setBool(player, 'alive', true)
        fm = FileManager(world)
        fm:create()
        fm:saveContainer(c)
        -- Not a ".json" name: the container manager's start-up sweep takes "<name>.json.XXXXXX"
        -- files for killed saves, and this write's temporary file would be one.
        fm:write('out.dat')
    )"));
    EXPECT_EQ(eval("fm:isRequestPending()"), "true");
    ASSERT_TRUE(framesUntil("not fm:isRequestPending()"));
    EXPECT_EQ(eval("fm:hasSucceeded()"), "true") << logText();

    // An outside JSON tool reads the file, so the test does not depend on the engine's own reader
    // to judge the format. jq must be installed where the tests run.
    FILE* jq = popen(("jq -r '.player.level, .player.alive' '" + documentFile("out.dat") + "'").c_str(), "r");
    ASSERT_NE(jq, nullptr);
    char text[64] = {};
    // At most 63 of the 64 bytes are filled, and the string is built below from the length
    // actually read.
    const size_t read = fread(text, 1, sizeof(text) - 1, jq);
    // pclose waits for the command and returns its status, so a missing tool or a parse error
    // fails here. It must come after the read, since it also closes the pipe.
    EXPECT_EQ(pclose(jq), 0);
    EXPECT_EQ(std::string(text, read), "7\ntrue\n");

    // The same file manager is used again for reading, which is allowed once its previous request
    // has ended.
    ASSERT_TRUE(run("fm:open('out.dat')"));
    ASSERT_TRUE(framesUntil("not fm:isRequestPending()"));
    ASSERT_TRUE(run("g = fm:getContainer()")) << lastError();
    EXPECT_EQ(eval("g:getInt(g:getSlot('player'), 'level', 0)"), "7") << lastError();
    ASSERT_TRUE(run("fm:open('missing.json')"));
    ASSERT_TRUE(framesUntil("not fm:isRequestPending()"));
    EXPECT_EQ(eval("fm:notFound()"), "true");

    // The length is taken before any request is made, to show that the listing starts out as an
    // empty table and not as nil.
    ASSERT_TRUE(run("l = FileManager(world) first = #l:getListing() l:requestListing('')"));
    EXPECT_EQ(eval("first"), "0");
    ASSERT_TRUE(framesUntil("not l:isRequestPending()"));
    // The check looks for one name within the joined listing, so other files in the folder do not
    // disturb it.
    EXPECT_THAT(eval("table.concat(l:getListing(), ',')"), HasSubstr("out.dat"));
}

TEST_F(ContainerApiTest, ReplacedHandlesGoBackToTheManager) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // first open.
    std::ofstream(documentFile("small.json")) << R"({"a": 1})";
    FileManager* files = engine->getFileManager();
    ASSERT_TRUE(run("fm = FileManager(world)"));
    // Every open replaces the handle that fm held before, often while the earlier request is still
    // running. A handle that was not given back would add up over 5000 rounds and show in the
    // final count.
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(run("fm:open('small.json')"));
        engine->update();
    }
    // Opens that find every request record taken fail (reported); the handles stay few.
    ASSERT_TRUE(pollUntil([&] { return files->requestsInFlight() == 0; }, [&] { engine->update(); }));
    ASSERT_TRUE(run("fm:open('small.json')"));
    ASSERT_TRUE(framesUntil("not fm:isRequestPending()"));
    EXPECT_EQ(files->handleCount(), 1u);  // only the held one
    EXPECT_EQ(eval("fm:hasSucceeded()"), "true");
    EXPECT_EQ(eval("select(2, fm:getHandle()) >= 1"), "true");
}

TEST_F(ContainerApiTest, InstancesCollectedMidRequestReceiveNothing) {
    std::ofstream(documentFile("small.json")) << R"({"a": 1})";
    ContainerManager* containers = engine->getContainerManager();
    FileManager* files = engine->getFileManager();
    // Records already in use are taken as the baseline, so the wait below covers only what this
    // test adds.
    const uint32_t before = containers->requestsInUse();
    // The managers, containers and file managers are locals of the loop body, so nothing refers to
    // them once the loop ends. The collector runs while their requests are still pending, because
    // no frame has passed since they were made.
    ASSERT_TRUE(run(R"(
        for i = 1, 20 do
            local m = world:findComponent('saver'):getContainerManager()
            local c = m:get('nothing' .. i)
            m:getFileListing('')
            local f = FileManager(world)
            f:open('small.json')
            local g = FileManager(world)
            g:create()
            g:write('w' .. i .. '.json')
        end
        collectgarbage('collect')
        collectgarbage('collect')
    )"));
    // Requests whose owner is gone must still run to their end and give their records back, or
    // this wait would not succeed.
    ASSERT_TRUE(pollUntil([&] { return files->requestsInFlight() == 0 && containers->requestsInUse() == before; },
                          [&] { engine->update(); }));
    // No script object holds a file any more, so the count must reach zero, unlike the earlier
    // test where one handle is still held.
    EXPECT_EQ(files->handleCount(), 0u);
}

TEST_F(ContainerApiTest, WithoutFreeRequestRecordsRequestsFail) {
    ContainerManager* containers = engine->getContainerManager();
    // allocateRequest returns null when the pool is empty, which ends the loop with every free
    // record in this vector.
    std::vector<ContainerRequest*> taken;
    while (ContainerRequest* request = containers->allocateRequest()) taken.push_back(request);
    // The failed delete is reported by the manager and the failed get by the container it
    // returned. Both show at once, with no frame run in between.
    ASSERT_TRUE(run("m = world:findComponent('saver'):getContainerManager() m:delete('x') c = m:get('y')"));
    EXPECT_EQ(eval("m:hasRequestFailed()"), "true");
    EXPECT_EQ(eval("c:hasFailed()"), "true");
    EXPECT_THAT(logText(), HasSubstr("No container request record"));
    // The records were taken by hand, so the test returns them itself and leaves the manager as it
    // found it.
    for (ContainerRequest* request : taken) containers->releaseRequest(request);
}

}  // namespace
}  // namespace vell::test
