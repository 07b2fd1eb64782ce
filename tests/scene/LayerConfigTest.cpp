/*
 * Loads layer configuration files from the fixture folder and compares the resulting table of
 * names, settings and default layer with what each file should give. The fixture sets up an
 * Environment whose base path is that folder, and load reads a file through it into one
 * LayerConfig. Problems are judged by their weight: a bad attribute or element is logged and
 * passed over, an unusable file leaves the table as it was, and an id beyond the table is fatal.
 */
#include "TestSupport.h"

#include "core/Environment.h"
#include "core/FilePath.h"
#include "scene/LayerConfig.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

// The log tag the loader reports under.
const char* const kLoader = "layer_utils";

class LayerConfigTest : public ::testing::Test {
protected:
    LayerConfigTest() : environment_(FilePath(documents_.path())) {
        environment_.setBasePath(FilePath(test::fixturePath("layers")));
    }
    ~LayerConfigTest() override { LayerConfig::destroy(config_); }

    // Always fills the same config_, so a second load in a test starts from what the first one
    // left.
    void load(const char* name) { loadLayerConfig(environment_, *config_, FilePath(name)); }

    // Must stay above environment_: members are initialised in the order of declaration, and
    // environment_ is built from this path.
    test::TempDir documents_;
    Environment environment_;
    LayerConfig* config_ = LayerConfig::create();
};

TEST_F(LayerConfigTest, ReadsTheGamesLayers) {
    test::LogCapture capture;
    load("layers.json");
    EXPECT_EQ(0u, capture.size());

    struct Expected {
        uint8_t id;
        const char* name;
        uint32_t type;
        bool clearColour, clearDepth;
        float worldSize, minNodeSize;
    };
    // The last row is an unset layer: empty name, no type, neither clear, sizes 512 and 4. The
    // simple layers show the same two sizes.
    const Expected cases[] = {
        {0, "background", LayerTypeSimple, true, true, 512.0f, 4.0f},
        {1, "world", LayerTypeOctree, false, true, 1024.0f, 8.0f},
        {2, "interface", LayerTypeSimple, false, false, 512.0f, 4.0f},
        {3, "", LayerTypeNone, false, false, 512.0f, 4.0f},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.name);
        const LayerSettings& s = config_->getLayerSettings(c.id);
        EXPECT_STREQ(c.name, config_->getLayerName(c.id));
        EXPECT_EQ(c.type, s.type);
        EXPECT_EQ(c.clearColour, s.clearColour);
        EXPECT_EQ(c.clearDepth, s.clearDepth);
        EXPECT_EQ(c.worldSize, s.worldSize);
        EXPECT_EQ(c.minNodeSize, s.minNodeSize);
    }
    EXPECT_EQ(1, config_->getDefaultLayer());
    EXPECT_EQ(2, config_->getLayerIdByName("interface"));
    // Names are matched by exact case. An unknown name gives kEndOfIdList and not 0, because 0 is
    // a real layer.
    EXPECT_EQ(kEndOfIdList, config_->getLayerIdByName("Interface"));
}

TEST_F(LayerConfigTest, ReportsAndSkipsWhatItCannotUse) {
    test::LogCapture capture;
    load("layers_edge.json");

    // A repeated id keeps the later element.
    EXPECT_STREQ("second", config_->getLayerName(3));
    EXPECT_TRUE(config_->getLayerSettings(3).clearColour);
    // An unknown type is kept by name with no layer behind it.
    EXPECT_EQ(4, config_->getLayerIdByName("cubes"));
    EXPECT_EQ(LayerTypeNone, config_->getLayerSettings(4).type);
    EXPECT_TRUE(capture.contains(kLoader, "Unrecognized layer type: cube"));
    // Elements missing an attribute are skipped, with one report per missing attribute.
    EXPECT_EQ(kEndOfIdList, config_->getLayerIdByName("no-id"));
    EXPECT_EQ(kEndOfIdList, config_->getLayerIdByName("no-type"));
    EXPECT_STREQ("", config_->getLayerName(7));
    // Keeps only the reports about missing attributes, in the order they were logged. The
    // comparison below therefore also fixes the order and the number of reports, not just their
    // text.
    std::vector<std::string> missing;
    for (const test::LogRecord& r : capture.records())
        if (r.message.find("attribute missing") != std::string::npos || r.message == "Layer name required")
            missing.push_back(r.message);
    const std::vector<std::string> expectedMissing = {
        "Layer id attribute missing",  "Layer type attribute missing", "Layer type attribute missing",
        "Layer name required",
    };
    EXPECT_EQ(expectedMissing, missing);
    // Names are cut to 15 characters.
    EXPECT_STREQ("a-name-longer-t", config_->getLayerName(8));
    // The lookup works on the stored, shortened name.
    EXPECT_EQ(8, config_->getLayerIdByName("a-name-longer-t"));
    // Values of the wrong kind are reported and left at their defaults.
    EXPECT_FALSE(config_->getLayerSettings(9).clearDepth);
    EXPECT_EQ(512.0f, config_->getLayerSettings(9).worldSize);
    EXPECT_TRUE(capture.contains(kLoader, "Invalid value of 'clear-depth' in layer 9"));
    EXPECT_TRUE(capture.contains(kLoader, "Invalid value of 'world-size' in layer 9"));
    EXPECT_TRUE(capture.contains(kLoader, "Layer id is not a number"));
    // A bad id costs the whole element, unlike a bad size or flag, since without an id there is no
    // slot to put the layer in.
    EXPECT_EQ(kEndOfIdList, config_->getLayerIdByName("text-id"));
    EXPECT_EQ(12, config_->getLayerIdByName("text-number"));
    // No "is-default" that is true: the default layer stays 0.
    EXPECT_EQ(0, config_->getDefaultLayer());
    // 31 is the highest id the table takes; the next test shows 32 to be fatal.
    EXPECT_EQ(LayerTypeOctree, config_->getLayerSettings(31).type);
}

TEST_F(LayerConfigTest, IdsPastTheTableAreFatalEvenWhereAByteWouldWrap) {
    EXPECT_FATAL(load("layers_id_32.json"), "Layer id out of range: 32");
    // 256 must not land on layer 0.
    EXPECT_FATAL(load("layers_id_256.json"), "Layer id out of range: 256");
    // 256 cut to eight bits is 0. Layer 0 still having its own name shows that the range is
    // checked on the full number, before any narrowing.
    EXPECT_STREQ("zero", config_->getLayerName(0));
    // setLayer gives the same message without a file being read, so callers that fill the table by
    // hand meet the same limit.
    EXPECT_FATAL(config_->setLayer(32, "x", LayerSettings{}), "Layer id out of range: 32");
}

TEST_F(LayerConfigTest, UnreadableFilesLeaveTheConfigurationUnchanged) {
    // A good file goes in first. Without it the layers would be at their defaults before and after
    // a failed load, and a table wiped by the failure would look unchanged.
    load("layers.json");
    struct Case {
        const char* file;
        const char* message;  // from the loader, or null
    };
    const Case cases[] = {
        {"missing.json", "Layer config file not found: missing.json"},
        {"layers_no_tag.json", "Invalid layer config file; layers-tag missing in layers_no_tag.json"},
        {"layers_broken.json", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new capture for each file, so that a report from an earlier case can't satisfy this
        // one.
        test::LogCapture capture;
        load(c.file);
        if (c.message != nullptr) {
            EXPECT_TRUE(capture.contains(kLoader, c.message));
        }
        // For the file without an expected message this is the only check on the log: something
        // was reported, under whatever tag.
        EXPECT_NE(0u, capture.size());
        EXPECT_STREQ("background", config_->getLayerName(0));
        EXPECT_EQ(LayerTypeOctree, config_->getLayerSettings(1).type);
        EXPECT_EQ(kEndOfIdList, config_->getLayerIdByName("loose"));
    }
}

TEST_F(LayerConfigTest, ResetKeepsTheDefaultLayer) {
    load("layers.json");
    config_->reset();
    EXPECT_EQ(LayerTypeNone, config_->getLayerSettings(1).type);
    EXPECT_STREQ("", config_->getLayerName(1));
    // The default still names layer 1 although that layer has no type any more, so after a reset
    // the default layer can't be taken to exist.
    EXPECT_EQ(1, config_->getDefaultLayer());
}

}  // namespace
}  // namespace vell
