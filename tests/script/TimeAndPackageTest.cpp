// The TimeInfo and Package script classes: the text forms, comparisons and the local clock; a
// package file's assets ordered in the background and polled across engine frames.

#include "ScriptSceneSupport.h"
#include "WaitFor.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>
#include <utility>

namespace vell::test {
namespace {

using testing::EndsWith;


class TimeInfoApiTest : public ScriptFixture {
protected:
    TimeInfoApiTest() { registerScriptApi(*scripts); }
};

TEST_F(TimeInfoApiTest, TextFormsAndComparisons) {
    const std::pair<const char*, const char*> cases[] = {
        {"TimeInfo('2013,1,5,9,7,30'):toString()", "2013,1,5,9,7,30"},
        {"TimeInfo('2013,1,5,9,7,30'):formatToString()", "2013-02-05 09:07"},
        {"TimeInfo('2020,11,31,23,59,59'):formatToString()", "2020-12-31 23:59"},
        {"TimeInfo('2014,3,9'):toString()", "2014,3,9,0,0,0"},
        {"TimeInfo(''):toString()", "0,0,0,0,0,0"},
        // Out-of-range fields print whole, whatever their width.
        {"TimeInfo('2013,99999,-5,123456789,-2147483648,0'):formatToString()", "2013-100000--5 123456789:-2147483648"},
        {"(function() local t = TimeInfo('2013,1,5,9,7,30') t:fromString('') return t:toString() end)()",
         "2013,1,5,9,7,30"},
        {"(function() local t = TimeInfo('2013,1,5,9,7,30') t:fromString('2001,2') return t:toString() end)()",
         "2001,2,5,9,7,30"},
        {"(function() local t = TimeInfo('2013,1,5,9,7,30') return t:isBeforeThan(t) end)()", "true"},
        {"TimeInfo('2013,1,5,10,0,0'):isBeforeThan(TimeInfo('2013,1,5,9,59,59'))", "false"},
        {"TimeInfo('2013,1,5,9,59,59'):isBeforeThan(TimeInfo('2013,1,5,10,0,0'))", "true"},
        {"TimeInfo('2013,1,5,9,7,31'):isBeforeThan(TimeInfo('2013,1,5,9,7,30'))", "false"},
        {"TimeInfo('2012,11,31,23,59,59'):isBeforeThan(TimeInfo('2013,0,1,0,0,0'))", "true"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(eval(expression), expected) << expression;

    const std::pair<const char*, const char*> failures[] = {
        {"TimeInfo('1', '2')", "Invalid number of args, expected: 1 or 2"},
        {"TimeInfo():toString(1)", "Got 2 arguments expected 1"},
        {"TimeInfo():isBeforeThan(BoxedVec2())", "Expected TimeInfo as arg 2, got BoxedVec2"},
        {"TimeInfo({})", "string expected, got table)"},
    };
    for (const auto& [code, message] : failures) {
        EXPECT_FALSE(run(code)) << code;
        EXPECT_THAT(lastError(), EndsWith(message)) << code;
    }
}

// The constructor without text reads the local clock; two zones, one half an hour off the hour.
TEST_F(TimeInfoApiTest, NowIsTheLocalTime) {
    const char* previous = std::getenv("TZ");
    const std::string saved = previous != nullptr ? previous : "";
    const std::pair<const char*, long> zones[] = {{"UTC", 0}, {"Asia/Kolkata", 5 * 3600 + 30 * 60}};
    for (const auto& [zone, offset] : zones) {
        setenv("TZ", zone, 1);
        tzset();
        // The clock may pass a minute between the reads: the script's time is one of the two.
        const time_t before = std::time(nullptr);
        // Without the zone's file the C library falls back to UTC and the case would prove nothing.
        struct tm probe {};
        localtime_r(&before, &probe);
        EXPECT_EQ(probe.tm_gmtoff, offset) << zone << ": is tzdata installed?";
        const std::string text = eval("TimeInfo():toString()");
        const time_t after = std::time(nullptr);
        std::vector<std::string> expected;
        for (time_t t : {before, after}) {
            struct tm local {};
            localtime_r(&t, &local);
            expected.push_back(std::to_string(local.tm_year + 1900) + "," + std::to_string(local.tm_mon) + "," +
                               std::to_string(local.tm_mday) + "," + std::to_string(local.tm_hour) + "," +
                               std::to_string(local.tm_min) + "," + std::to_string(local.tm_sec));
        }
        EXPECT_TRUE(text == expected[0] || text == expected[1]) << zone << ": " << text << " vs " << expected[0];
    }
    if (previous != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

class PackageApiTest : public ScriptSceneFixture {
protected:
    PackageApiTest() {
        writeGameFile("templates/crate.json", R"({"entity": {"id": "crate", "component": {"type": "spatial"}}})");
        writeGameFile("templates/barrel.json", R"({"entity": {"id": "barrel"}})");
        writeGameFile("packages/level.json",
                      R"({"types": [{"id": "Template", "files": [{"id": "crate"}, {"id": "gone"}, {"id": "barrel"}]}]})");
        writeGameFile("packages/cached.json", R"({"types": [{"id": "Template", "files": [{"id": "crate"}]}]})");
    }
    bool pollPackage(const char* name) {
        return pollUntil([&] { return eval(std::string(name) + ":isLoadComplete()") == "true"; },
                         [&] { engine->update(); });
    }
};

TEST_F(PackageApiTest, AssetsLoadAcrossFramesAndReportTheMissingOne) {
    ASSERT_TRUE(run("level = Package(world, 'packages/level')"));
    EXPECT_EQ(eval("level:hasError()"), "false");
    EXPECT_EQ(eval("level:getErrorString()"), "");
    ASSERT_TRUE(run("level:loadAssets()"));
    ASSERT_TRUE(pollPackage("level")) << "the package never completed";
    EXPECT_EQ(eval("level:hasError()"), "true");
    EXPECT_EQ(eval("level:getErrorString()"), "Failed to load: gone");

    // Its assets are in the cache now: another package of them completes at once.
    ASSERT_TRUE(run("cached = Package(world, 'packages/cached') cached:loadAssets()"));
    EXPECT_EQ(eval("cached:isLoadComplete()"), "true");
    EXPECT_EQ(eval("cached:hasError()"), "false");
}

TEST_F(PackageApiTest, AMissingPackageFileIsAScriptError) {
    EXPECT_FALSE(run("Package(world, 'packages/none')"));
    EXPECT_THAT(lastError(), EndsWith("Package couldn't be loaded: packages/none"));
    EXPECT_FALSE(run("Package(world)"));
    EXPECT_THAT(lastError(), EndsWith("Got 2 arguments expected 3"));
    lua_gc(state, LUA_GCCOLLECT, 0);
}

// Under ASan: the finaliser withdraws the outstanding orders before the package goes, so the
// deliveries of later frames reach nothing freed.
TEST_F(PackageApiTest, ACollectedPackageWithLoadsPendingIsSafe) {
    ASSERT_TRUE(run("do local p = Package(world, 'packages/level') p:loadAssets() end"));
    lua_gc(state, LUA_GCCOLLECT, 0);
    ASSERT_TRUE(run("probe = Package(world, 'packages/cached') probe:loadAssets()"));
    // The templates the collected package ordered still load and are delivered to nobody.
    ASSERT_TRUE(pollPackage("probe"));
    for (int frame = 0; frame < 3; ++frame) engine->update();
    ASSERT_TRUE(run("again = Package(world, 'packages/level') again:loadAssets()"));
    ASSERT_TRUE(pollPackage("again"));
    EXPECT_EQ(eval("again:getErrorString()"), "Failed to load: gone");
}

}  // namespace
}  // namespace vell::test
