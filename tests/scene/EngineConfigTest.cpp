/*
 * Tests how the engine's JSON configuration is loaded, read and used to move the content root. A
 * fresh core starts each test at /game/resources, so a changed base path shows that a
 * configuration was applied. Loading fills a ConfigNode, getEngineConfigObject takes the engine's
 * object from it, and the path readers look up their keys in that object. The tests release a
 * loaded node after the last read from it.
 */
#include "TestSupport.h"

#include "core/ConfigUtils.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "scene/EngineConfig.h"

#include <string>
#include <vector>

namespace vell {
namespace {

using Reader = bool (*)(const ConfigNode&, FilePath&);

class EngineConfigTest : public ::testing::Test {
protected:
    EngineConfigTest() : core(CoreContext::create(CoreContextDesc{}, 0)) {
        core->environment()->setBasePath(FilePath("/game/resources"));
    }
    ~EngineConfigTest() override { CoreContext::destroy(core); }

    static FilePath fixture(const char* name) {
        return FilePath(test::fixturePath(std::string("engine_config/") + name));
    }
    std::string basePath() const { return core->environment()->basePath().c_str(); }

    CoreContext* core;
};

// A shipped game never has its content root moved by a file at the root of the file system: the
// file is read only when the game was started with the development option.
TEST_F(EngineConfigTest, TheRootMovesOnlyWhenAskedFor) {
    // This file does name another root, as the third call shows, so the false flag alone keeps the
    // base path unchanged.
    EXPECT_FALSE(applyEngineConfigRootPath(*core, false, fixture("full.json")));
    EXPECT_EQ("/game/resources", basePath());
    EXPECT_FALSE(applyEngineConfigRootPath(*core, false));
    EXPECT_EQ("/game/resources", basePath());

    EXPECT_TRUE(applyEngineConfigRootPath(*core, true, fixture("full.json")));
    EXPECT_EQ("/opt/glimmerfen/content", basePath());

    // A file that names no root still counts as applied: the base path becomes the fallback
    // "../../" instead of keeping the root set by the previous call.
    EXPECT_TRUE(applyEngineConfigRootPath(*core, true, fixture("no_root.json")));
    EXPECT_EQ("../../", basePath());

    struct Case {
        std::vector<const char*> arguments;
        bool requested;
    };
    // The option has to match a whole argument after the first. "--dev-config" at index 2 is found
    // behind "--headless", while "--dev-config=1" and "-dev-config" are different texts.
    const Case cases[] = {
        {{"glimmerfen"}, false},
        {{"glimmerfen", "--headless", "--dev-config"}, true},
        {{"--dev-config"}, false},  // the program's own name is not an option
        {{"glimmerfen", "--dev-config=1", "-dev-config"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.requested, isEngineConfigRequested(static_cast<int>(c.arguments.size()), c.arguments.data()));
}

TEST_F(EngineConfigTest, MissingOrBrokenFilesChangeNothing) {
    test::TempDir dir;
    // Nothing creates this file in the temporary directory, so the path leads to no file.
    const FilePath missing(dir.file("vell-config.json"));
    struct Case {
        FilePath path;
        std::string message;
    };
    const Case cases[] = {
        {missing, "Config file not found: " + std::string(missing.c_str())},
        {fixture("broken.json"), "Invalid config file: " + std::string(fixture("broken.json").c_str())},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps the message of one case from satisfying the check of
        // the next.
        test::LogCapture logs;
        ConfigNode config;
        EXPECT_FALSE(loadEngineConfig(*core, c.path, config));
        // A failed load leaves the node invalid, so this test has nothing to release.
        EXPECT_FALSE(config_utils::isValid(config));
        EXPECT_FALSE(applyEngineConfigRootPath(*core, true, c.path));
        EXPECT_EQ("/game/resources", basePath());
        EXPECT_TRUE(logs.contains("config_utils", c.message)) << c.message;
    }
}

TEST_F(EngineConfigTest, ReadersGiveEachPathOrItsDefault) {
    struct Case {
        Reader read;
        const char* value;         // in full.json
        const char* fallback;      // when the key is missing
    };
    const Case cases[] = {
        {&getEngineRootPath, "/opt/glimmerfen/content", "../../"},
        {&getRawTexturesPath, "raw/textures", ""},
        {&getDevTexturesPath, "dev/textures", ""},
        {&getDevSmallTexturesPath, "dev/textures-small", ""},
        {&getDevPvrTexturesPath, "dev/textures-pvr", ""},
        {&getDevMeshesPath, "dev/meshes", ""},
        {&getDevAudioPath, "dev/audio", ""},
        {&getDevFontsPath, "dev/fonts", ""},
        {&getDevImagesPath, "dev/images", ""},
    };
    ConfigNode full, other;
    ASSERT_TRUE(loadEngineConfig(*core, fixture("full.json"), full));
    // This file loads without error but holds no engine object. The invalid node taken from it
    // stands for a configuration in which every key is missing.
    ASSERT_TRUE(loadEngineConfig(*core, fixture("other_object.json"), other));
    const ConfigNode object = getEngineConfigObject(full);
    ASSERT_TRUE(config_utils::isValid(object));
    const ConfigNode absent = getEngineConfigObject(other);
    EXPECT_FALSE(config_utils::isValid(absent));
    for (const Case& c : cases) {
        // The old text exposes a reader that returns without writing. The second read likewise
        // starts from the first one's value, so the fallback, even an empty one, must overwrite
        // it.
        FilePath path("stale");
        EXPECT_TRUE(c.read(object, path));
        EXPECT_STREQ(c.value, path.c_str());
        // The result tells whether the key was found; the path is written in both cases.
        EXPECT_FALSE(c.read(absent, path));
        EXPECT_STREQ(c.fallback, path.c_str());
    }
    releaseEngineConfig(full);
    releaseEngineConfig(other);
    EXPECT_FALSE(config_utils::isValid(full));
}

// A folder longer than a path holds is never cut: it is too long, and named.
TEST_F(EngineConfigTest, LongValuesAreRefusedAndNamed) {
    ConfigNode config;
    ASSERT_TRUE(loadEngineConfig(*core, fixture("long.json"), config));
    const ConfigNode object = getEngineConfigObject(config);
    // Capturing starts after the load, so the message checked below comes from reading the value.
    test::LogCapture capture;
    FilePath path;
    // The key is present, so the reader returns true; that the value doesn't fit shows in the path
    // alone. A caller has to ask isTooLong() as well.
    EXPECT_TRUE(getDevAudioPath(object, path));
    EXPECT_TRUE(path.isTooLong());
    EXPECT_TRUE(capture.contains("FilePath", "The engine configuration's dev-audio-path '" + std::string(80, 'a') +
                                                 "...' is longer than 507 characters: nothing is read or written "
                                                 "there"));
    EXPECT_TRUE(getEngineRootPath(object, path));
    EXPECT_TRUE(path.isTooLong());
    releaseEngineConfig(config);
}

}  // namespace
}  // namespace vell
