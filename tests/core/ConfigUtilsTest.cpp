/*
 * Checks how settings are looked up in JSON config files and what a reader gives when a value is
 * missing or of the wrong kind. A ConfigNode is a cursor, a node together with the tree it belongs
 * to; lookups yield further cursors into the same tree, or an empty one when nothing is found.
 * Readers store either the value or the caller's default and return whether the value came from
 * the config. The fixture keeps one loaded tree in its root cursor, so cursors taken from it are
 * usable only until the next load or release.
 */
#include "TestSupport.h"

#include "core/ConfigUtils.h"
#include "core/CoreContext.h"
#include "core/DataTree.h"
#include "core/Environment.h"
#include "core/FilePath.h"

#include <cstdlib>
#include <string>

using namespace vell;

namespace {

// A core context whose resources folder is tests/fixtures/config.
class ConfigUtilsTest : public ::testing::Test {
protected:
    // The documents folder is put in the environment before the context is created; the base path
    // can only follow, as it is set on the context's own environment object.
    void SetUp() override {
        setenv("VELL_DOCUMENTS_DIR", documents_.path().c_str(), 1);
        context_ = CoreContext::create(CoreContextDesc(), 0);
        context_->environment()->setBasePath(FilePath(test::fixturePath("config")));
    }
    // The tree is released while its context still exists. Tests that load nothing through the
    // fixture arrive here with an empty cursor, which releaseConfig has to accept.
    void TearDown() override {
        config_utils::releaseConfig(root_);
        CoreContext::destroy(context_);
    }

    // Replaces the tree of the previous load, so cursors into that one must not be used
    // afterwards. The returned reference is the fixture's own cursor, which TearDown releases;
    // callers don't. A failed load is recorded but doesn't end the test, because the fatal ASSERT
    // macros can't be used in a function that returns a value.
    ConfigNode& load(const char* name) {
        config_utils::releaseConfig(root_);
        EXPECT_TRUE(config_utils::loadConfig(*context_, name, root_)) << name;
        return root_;
    }

    // The name of the element a cursor stands on, or "<none>".
    static std::string nameOf(const ConfigNode& node) {
        // An empty cursor has no tree to ask for a name, so validity is tested first.
        return config_utils::isValid(node) ? node.tree->objectName(node.node) : "<none>";
    }

    test::TempDir documents_;
    CoreContext* context_ = nullptr;
    ConfigNode root_;
};

}  // namespace

TEST_F(ConfigUtilsTest, SelectsTheDeviceConfigByTag) {
    const ConfigNode& root = load("game-config.json");
    const ConfigNode configs = config_utils::findObject(root, "device-configs");
    ASSERT_TRUE(config_utils::isValid(configs));

    // Each tag goes through both lookups. For "ipad-3" no entry matches, so the plain search finds
    // nothing, while the device search tries again with "default" and reaches the entry named
    // "fallback".
    const struct {
        const char* tag;
        const char* tagged;  // findObjectWithTag
        const char* device;  // findDeviceConfig, falling back to "default"
    } cases[] = {
        {"mac", "desktop", "desktop"},  // items are trimmed; the earlier entry wins
        {"pc", "desktop", "desktop"},
        {"iphone", "handheld", "handheld"},
        {"ipad-2", "handheld", "handheld"},
        {"ipad-3", "<none>", "fallback"},
        {"Mac", "<none>", "fallback"},  // exact, case-sensitive
        {"default", "fallback", "fallback"},
        {"", "<none>", "fallback"},
    };
    // The tag search is given the element whose children carry the tags; the device search is
    // given the root and finds "device-configs" itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(nameOf(config_utils::findObjectWithTag(configs, c.tag)), c.tagged);
        EXPECT_EQ(nameOf(config_utils::findDeviceConfig(root, c.tag)), c.device);
    }

    // The chosen entry's settings, each with a default.
    const ConfigNode mac = config_utils::findDeviceConfig(root, "mac");
    // The starting values differ from the expected ones, so a reader that stored nothing would be
    // noticed.
    int32_t step = 0;
    bool joystick = false;
    float pixelsPerInch = 0.0f;
    uint32_t detail = 0;
    // The default differs from the stored value as well: 16 can only come from the file, 20 would
    // mean that the attribute was missed.
    EXPECT_TRUE(config_utils::readInt(mac, "fixed-step-ms", step, 20));
    EXPECT_EQ(step, 16);
    EXPECT_TRUE(config_utils::readBool(mac, "joystick-enabled", joystick, false));
    EXPECT_TRUE(joystick);
    EXPECT_TRUE(config_utils::readFloat(mac, "screen-pixels-per-inch", pixelsPerInch, 72.0f));
    EXPECT_FLOAT_EQ(pixelsPerInch, 110.5f);
    EXPECT_TRUE(config_utils::readUInt(mac, "detail-level", detail, 1));
    EXPECT_EQ(detail, 2u);

    const ConfigNode fallback = config_utils::findDeviceConfig(root, "ipad-3");
    // The variable still holds 16 from the entry before, so this also shows that a missing
    // attribute overwrites the old value with the default.
    EXPECT_FALSE(config_utils::readInt(fallback, "fixed-step-ms", step, 20));
    EXPECT_EQ(step, 20);
}

// The fallback is an entry of the file, not something built in: a matching tag still selects its
// entry, but an unknown one gives an empty cursor.
TEST_F(ConfigUtilsTest, WithoutADefaultEntryNothingIsSelected) {
    const ConfigNode& root = load("no-default.json");
    EXPECT_EQ(nameOf(config_utils::findDeviceConfig(root, "mac")), "desktop");
    EXPECT_FALSE(config_utils::isValid(config_utils::findDeviceConfig(root, "ipad-3")));
    EXPECT_FALSE(config_utils::isValid(config_utils::findObjectWithTag(root, "mac")));  // tags one level down
}

TEST_F(ConfigUtilsTest, ReadersGiveTheValueOrTheDefault) {
    const ConfigNode& root = load("game-config.json");
    // The size passed to readString includes the terminator, so 16 bytes hold at most 15
    // characters.
    char title[16];
    EXPECT_TRUE(config_utils::readString(root, "title", title, sizeof(title), "none"));
    EXPECT_STREQ(title, "Glimmerfen and ");  // 40 characters cut to 15
    // The default is cut to the buffer just like a stored text. The result tells only where the
    // text came from: the cut title above returned true, the cut default returns false.
    EXPECT_FALSE(config_utils::readString(root, "subtitle", title, sizeof(title), "a default text that is long"));
    EXPECT_STREQ(title, "a default text ");

    uint32_t u = 0;
    EXPECT_FALSE(config_utils::readUInt(root, "missing", u, 77));
    EXPECT_EQ(u, 77u);
    uint64_t u64 = 0;
    // A default of 2 to the power of 40 doesn't fit in 32 bits, so it would be lost if the reader
    // narrowed it on the way.
    EXPECT_FALSE(config_utils::readUInt64(root, "missing", u64, 1ull << 40));
    EXPECT_EQ(u64, 1ull << 40);
    int32_t i = 0;
    EXPECT_TRUE(config_utils::readInt(root, "physics-priority", i, 0));
    EXPECT_EQ(i, -2);

    EXPECT_TRUE(config_utils::hasAttribute(root, "title"));
    EXPECT_FALSE(config_utils::hasAttribute(root, "device-configs"));  // an element, not an attribute
    // The third argument is the default and the fourth the text to compare with. All 40 characters
    // take part here, unlike in the 16-byte buffer above.
    EXPECT_TRUE(config_utils::stringEquals(root, "title", "x", "Glimmerfen and the forty-character title"));
    // With the attribute missing, the default itself is compared: "x" equals "x", but not "X" in
    // the next check, as case counts.
    EXPECT_TRUE(config_utils::stringEquals(root, "subtitle", "x", "x"));
    EXPECT_FALSE(config_utils::stringEquals(root, "subtitle", "x", "X"));

    const ConfigNode targets = config_utils::findArray(root, "render-target-configs");
    // A fatal check, since the items are indexed next. Valid indices are 0 and 1; index 2 gives an
    // empty cursor.
    ASSERT_EQ(config_utils::arraySize(targets), 2u);
    float scale = 0.0f;
    EXPECT_TRUE(config_utils::readFloat(config_utils::arrayItem(targets, 0), "scale", scale, 0.0f));
    EXPECT_FLOAT_EQ(scale, 0.5f);
    EXPECT_TRUE(config_utils::stringEquals(config_utils::arrayItem(targets, 1), "name", "", "@rt1"));
    EXPECT_FALSE(config_utils::isValid(config_utils::arrayItem(targets, 2)));
    EXPECT_FALSE(config_utils::isValid(config_utils::findArray(root, "device-configs")));

    // The empty cursor reads as a node without attributes.
    const ConfigNode none;
    // The variable held -2 from the earlier read, so the 5 shows that the default is stored even
    // without a tree.
    EXPECT_FALSE(config_utils::readInt(none, "physics-priority", i, 5));
    EXPECT_EQ(i, 5);
    EXPECT_FALSE(config_utils::isValid(config_utils::findObject(none, "device-configs")));
    EXPECT_EQ(config_utils::arraySize(none), 0u);
}

TEST_F(ConfigUtilsTest, ValuesOfTheWrongKindAreReportedAndReadAsMissing) {
    const char text[] =
        "{\"step\": \"fast\", \"scale\": [1], \"enabled\": 1, \"name\": 5, \"level\": true, \"big\": null,"
        " \"devices\": {\"a\": {\"tags\": 3}, \"b\": {\"tags\": \"mac\"}}}";
    // The length leaves out the array's terminating null. This tree belongs to the unique_ptr, so
    // the cursor made from it below only borrows it and must not go to releaseConfig.
    std::unique_ptr<DataTree> tree(DataTree::createFromText(text, sizeof(text) - 1, "player.json"));
    ASSERT_NE(tree, nullptr);
    const ConfigNode root{tree->root(), tree.get()};
    // Opened before the first read so that the messages of the reads are recorded.
    test::LogCapture capture;

    int32_t step = 0;
    float scale = 0.0f;
    bool enabled = false;
    char name[8];
    uint32_t level = 0;
    uint64_t big = 0;
    EXPECT_FALSE(config_utils::readInt(root, "step", step, 16));
    EXPECT_FALSE(config_utils::readFloat(root, "scale", scale, 1.5f));
    // Kinds are not converted into each other: the number 1 is no bool here, and true is no number
    // for "level" below.
    EXPECT_FALSE(config_utils::readBool(root, "enabled", enabled, true));
    EXPECT_FALSE(config_utils::readString(root, "name", name, sizeof(name), "dflt"));
    EXPECT_FALSE(config_utils::readUInt(root, "level", level, 3));
    EXPECT_FALSE(config_utils::readUInt64(root, "big", big, 9));
    EXPECT_EQ(step, 16);
    EXPECT_FLOAT_EQ(scale, 1.5f);
    EXPECT_TRUE(enabled);
    EXPECT_STREQ(name, "dflt");
    EXPECT_EQ(level, 3u);
    EXPECT_EQ(big, 9u);
    EXPECT_TRUE(capture.contains("config_utils", "Config attribute step is not a number; using the default"));
    EXPECT_TRUE(capture.contains("config_utils", "Config attribute enabled is not a bool; using the default"));
    EXPECT_TRUE(capture.contains("config_utils", "Config attribute name is not a string; using the default"));

    // An entry whose tags are not a text has no tags.
    EXPECT_EQ(nameOf(config_utils::findObjectWithTag(config_utils::findObject(root, "devices"), "mac")), "b");
}

TEST_F(ConfigUtilsTest, MissingAndBrokenFilesAreReported) {
    test::LogCapture capture;
    // The fixture's address is just a recognisable non-null value, not a real node: a failed load
    // that cleared or replaced the cursor would change it.
    ConfigNode out{reinterpret_cast<DataNode*>(this), nullptr};  // must stay as it was

    EXPECT_FALSE(config_utils::loadConfig(*context_, "absent.json", out));
    EXPECT_TRUE(capture.contains("config_utils", "Config file not found: " + test::fixturePath("config/absent.json")));

    EXPECT_FALSE(config_utils::loadConfig(*context_, "broken.json", out));
    EXPECT_TRUE(capture.contains("config_utils", "Invalid config file: " + test::fixturePath("config/broken.json")));

    EXPECT_FALSE(config_utils::loadConfig(*context_, "../properties/all-types.json", out));  // outside the folder
    EXPECT_EQ(out.node, reinterpret_cast<DataNode*>(this));
    EXPECT_EQ(out.tree, nullptr);

    // An absolute path inside the resources folder loads.
    ConfigNode loaded;
    // This cursor is local, so TearDown doesn't know of it and the test releases it itself. The
    // release also empties the cursor, as the last check shows.
    ASSERT_TRUE(config_utils::loadConfigFile(*context_, FilePath(test::fixturePath("config/no-default.json")), loaded));
    EXPECT_TRUE(config_utils::isValid(loaded));
    config_utils::releaseConfig(loaded);
    EXPECT_FALSE(config_utils::isValid(loaded));
}
