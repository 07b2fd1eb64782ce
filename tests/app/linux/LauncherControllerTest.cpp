/*
 * Drives the launcher's option controller over a settings store in a temporary folder, and checks
 * what the pop-ups offer, what gets stored and what the game would start with. A run builds the
 * controller from the store and a setup, fits the anti-aliasing list to the renderer's sample
 * count, loads the stored record, makes selections, and ends by starting the game or exiting, both
 * of which save. The index picked in a list is also the number stored for it. Stored records are
 * compared as hex text, byte by byte. Tests that look at the file itself first wait for the
 * pending write, then open a second store on it.
 */
#include "TestSupport.h"
#include "WaitFor.h"

#include "app/linux/LauncherController.h"
#include "core/SystemDefaultDB.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace vell;

namespace {

using Items = std::vector<std::string>;

// Writes two digits per byte, high half first, so 0x80 gives "80" and a 16-byte record gives 32
// characters. Comparing text makes a failed check show the bytes.
std::string hex(const uint8_t* bytes, uint32_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// The record as stored, in hex.
std::string storedHex(const SystemDefaultDB& settings) {
    // Twice the size of a record, so that one stored too long would show its extra bytes in the
    // comparison.
    uint8_t bytes[32] = {};
    uint32_t count = settings.read(LauncherController::kSettingsKey, bytes, sizeof(bytes));
    return hex(bytes, count);
}

// The 16 bytes of a record with these fields (host byte order).
std::array<uint8_t, 16> record(uint32_t post, uint32_t texture, uint32_t aa, uint8_t full, uint8_t vsync,
                               uint8_t retina, uint8_t reserved = 0) {
    // Three 4-byte numbers fill bytes 0 to 11, three flags take bytes 12 to 14, and the last byte
    // is reserved. The numbers are copied as they lie in memory, so the result suits a store used
    // on the same machine.
    std::array<uint8_t, 16> bytes{};
    std::memcpy(&bytes[0], &post, 4);
    std::memcpy(&bytes[4], &texture, 4);
    std::memcpy(&bytes[8], &aa, 4);
    bytes[12] = full;
    bytes[13] = vsync;
    bytes[14] = retina;
    bytes[15] = reserved;
    return bytes;
}

class LauncherControllerTest : public ::testing::Test {
protected:
    // Declared before the store, so the folder exists when the store opens its file and is removed
    // only after the store is gone.
    test::TempDir dir_;
    SystemDefaultDB settings_{FilePath(dir_.file("settings.json"))};
};

}  // namespace

TEST_F(LauncherControllerTest, FirstRunShowsTheDefaultChoices) {
    LauncherController controller(settings_, LauncherSetup());
    // A limit of 8 samples gives the four anti-aliasing entries expected below.
    controller.refreshAntialiasingConfigs(8);
    controller.loadLauncherConfig();
    struct Case {
        LauncherPopUp popUp;
        Items items;
        const char* shown;
    };
    // With nothing stored, the defaults are items 1, 1, 0, 0, 0 and 1 in this order. For the
    // yes-or-no lines the item number equals the stored flag, which is why "Disable Retina" and
    // "Vertical sync disabled" stand second: their flags say "disable".
    const Case cases[] = {
        {LauncherPopUp::Display, {"Windowed", "Full Screen"}, "Full Screen"},
        {LauncherPopUp::Retina, {"Enable Retina", "Disable Retina"}, "Disable Retina"},
        {LauncherPopUp::Antialiasing,
         {"No anti-aliasing", "2x anti-aliasing", "4x anti-aliasing", "8x anti-aliasing"},
         "No anti-aliasing"},
        {LauncherPopUp::VerticalSync, {"Vertical sync enabled", "Vertical sync disabled"}, "Vertical sync enabled"},
        {LauncherPopUp::TextureQuality, {"High quality textures", "Low quality textures"}, "High quality textures"},
        {LauncherPopUp::PostProcessing, {"No post-processing", "Bloom enabled"}, "Bloom enabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(controller.items(c.popUp), c.items);
        EXPECT_EQ(controller.selectionText(c.popUp), c.shown);
    }
    EXPECT_FALSE(controller.choices().multisampling);
    EXPECT_EQ(controller.windowTitle(), "VellPlayer Launcher");
}

TEST_F(LauncherControllerTest, AntialiasingListFollowsTheRenderersSampleCount) {
    // Item n stands for 2 to the power n samples, and item 0 for none. The list stops at the
    // renderer's limit, so 4 offers items up to 2, and it never goes past item 3, which is 8
    // samples.
    const struct {
        int32_t maxSamples;
        Items items;
    } cases[] = {
        {0, {"No anti-aliasing"}},
        {4, {"No anti-aliasing", "2x anti-aliasing", "4x anti-aliasing"}},
        {8, {"No anti-aliasing", "2x anti-aliasing", "4x anti-aliasing", "8x anti-aliasing"}},
        // No index turns on more than 8 samples, so none is offered.
        {32, {"No anti-aliasing", "2x anti-aliasing", "4x anti-aliasing", "8x anti-aliasing"}},
    };
    for (const auto& c : cases) {
        LauncherController controller(settings_, LauncherSetup());
        controller.refreshAntialiasingConfigs(c.maxSamples);
        EXPECT_EQ(controller.items(LauncherPopUp::Antialiasing), c.items) << c.maxSamples;
    }
}

TEST_F(LauncherControllerTest, RetinaIsOfferedOnlyAtPixelDensityTwo) {
    // The density has to equal 2 and not merely reach it: 1.99 and 3 both leave the line disabled.
    const struct {
        float density;
        bool enabled;
    } cases[] = {{1.0f, false}, {1.5f, false}, {1.99f, false}, {2.0f, true}, {3.0f, false}};
    for (const auto& c : cases) {
        LauncherSetup setup;
        setup.pixelDensity = c.density;
        LauncherController controller(settings_, setup);
        EXPECT_EQ(controller.isEnabled(LauncherPopUp::Retina), c.enabled) << c.density;
        // The density touches the Retina line alone; the Display line stays usable in each case.
        EXPECT_TRUE(controller.isEnabled(LauncherPopUp::Display));
    }
}

TEST_F(LauncherControllerTest, StoredRecordIsReadAsIntegersAndBadIndicesTakeTheirDefaults) {
    // A record under 16 bytes counts as nothing stored, and bytes after the sixteenth are ignored.
    // Each index is judged by itself: 7, 2 and 4 lie outside lists of 2, 2 and 4 items, so they
    // become 1, 0 and 0, while the flags beside them are kept. The huge values have their top byte
    // set and would be missed if only the low byte were read. In the "8 samples" row byte 4 is the
    // texture index, byte 8 the anti-aliasing index and byte 13 the vertical sync flag.
    const struct {
        const char* name;
        std::vector<uint8_t> stored;
        LauncherConfigData expected;
        bool multisampling;
        int32_t samples;
    } cases[] = {
        {"nothing stored", {}, {1, 0, 0, true, false, true, 0}, false, 2},
        {"15 bytes", std::vector<uint8_t>(15, 0), {1, 0, 0, true, false, true, 0}, false, 2},
        {"all zero", std::vector<uint8_t>(16, 0), {0, 0, 0, false, false, false, 0}, false, 2},
        {"8 samples", {0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0}, {0, 1, 3, false, true, false, 0}, true, 8},
        {"2 samples, longer value", {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 9, 9},
         {1, 0, 1, true, true, true, 0}, true, 2},
        // Flag bytes other than 0 and 1 are true; indices outside their lists take the defaults.
        {"flag bytes 2, 0x80, 0xff", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0x80, 0xff, 0x55},
         {1, 0, 0, true, true, true, 0}, false, 2},
        {"indices out of range", {7, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0},
         {1, 0, 0, false, false, false, 0}, false, 2},
        {"huge indices", {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 1, 0, 0, 0, 0x80, 1, 0, 1, 0},
         {1, 0, 0, true, false, true, 0}, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case saves a record at its end, so each gets a folder and store of its own;
        // otherwise one case would read what the last one left.
        test::TempDir dir;
        SystemDefaultDB settings(FilePath(dir.file("settings.json")));
        // An empty list means no write at all, which tests a missing record and not one of zero
        // length.
        if (!c.stored.empty()) {
            ASSERT_TRUE(settings.write("LauncherConfig", c.stored.data(), uint32_t(c.stored.size())));
        }
        LauncherController controller(settings, LauncherSetup());
        controller.loadLauncherConfig();
        const LauncherConfigData& config = controller.config();
        EXPECT_EQ(config.postProcessingSelectionIndex_, c.expected.postProcessingSelectionIndex_);
        EXPECT_EQ(config.textureQualitySelectionIndex_, c.expected.textureQualitySelectionIndex_);
        EXPECT_EQ(config.antialiasingSelectionIndex_, c.expected.antialiasingSelectionIndex_);
        EXPECT_EQ(config.startInFullScreen_, c.expected.startInFullScreen_);
        EXPECT_EQ(config.disableVerticalSync_, c.expected.disableVerticalSync_);
        EXPECT_EQ(config.disableRetina_, c.expected.disableRetina_);
        EXPECT_EQ(controller.choices().multisampling, c.multisampling);
        // With anti-aliasing off the sample count keeps the setup's value, 2 here, so it says
        // nothing by itself about whether multisampling is on.
        EXPECT_EQ(controller.choices().samples, c.samples);
        // Saved again, the record is its clean form: flags 0 or 1, the reserved byte 0.
        ASSERT_TRUE(controller.saveLauncherConfig());
        uint8_t clean[16];
        // The expected bytes come from the cleaned fields and not from the input: flag bytes 2,
        // 0x80, 0xff and a reserved 0x55 are saved as 01 01 01 00, and the 18-byte value shrinks
        // to 16.
        c.expected.toBytes(clean);
        EXPECT_EQ(storedHex(settings), hex(clean, 16));
    }
}

TEST_F(LauncherControllerTest, SelectionsChangeTheRecordAndMultisampling) {
    LauncherSetup setup;
    // The setup asks for multisampling at 4 samples, which lets the test tell the setup's wish
    // from the choice made by the loaded record.
    setup.multisampling = true;
    setup.samples = 4;
    LauncherController controller(settings_, setup);
    controller.refreshAntialiasingConfigs(8);
    controller.loadLauncherConfig();
    EXPECT_FALSE(controller.choices().multisampling);  // first run: no anti-aliasing
    // Turning anti-aliasing off clears the switch but leaves the setup's count of 4 in place.
    EXPECT_EQ(controller.choices().samples, 4);

    // Each pick differs from the first-run choice of its line, so a selection that did nothing
    // would be noticed.
    const struct {
        LauncherPopUp popUp;
        uint32_t index;
        const char* shown;
    } picks[] = {
        {LauncherPopUp::Display, 0, "Windowed"},
        {LauncherPopUp::Retina, 0, "Enable Retina"},
        {LauncherPopUp::Antialiasing, 3, "8x anti-aliasing"},
        {LauncherPopUp::VerticalSync, 1, "Vertical sync disabled"},
        {LauncherPopUp::TextureQuality, 1, "Low quality textures"},
        {LauncherPopUp::PostProcessing, 0, "No post-processing"},
    };
    for (const auto& pick : picks) {
        controller.select(pick.popUp, pick.index);
        EXPECT_EQ(controller.selection(pick.popUp), pick.index);
        EXPECT_EQ(controller.selectionText(pick.popUp), pick.shown);
    }
    EXPECT_TRUE(controller.choices().multisampling);
    EXPECT_EQ(controller.choices().samples, 8);
    // Index 1 lowers the count from 8 to 2, so the number follows the latest pick and not the
    // highest one.
    controller.select(LauncherPopUp::Antialiasing, 1);
    EXPECT_EQ(controller.choices().samples, 2);
    controller.select(LauncherPopUp::Antialiasing, 0);
    EXPECT_FALSE(controller.choices().multisampling);
    EXPECT_EQ(controller.choices().samples, 2);  // left as it was

    // Starting both saves the record and returns the choices. The stored fields are the picks from
    // above, with anti-aliasing back at 0: texture quality 1, vertical sync disabled, the rest 0.
    LauncherChoices started = controller.startGame();
    EXPECT_FALSE(started.config.startInFullScreen_);
    EXPECT_EQ(storedHex(settings_), hex(record(0, 1, 0, 0, 1, 0).data(), 16));
    // The next run reads what this one stored, once the store's writer has written it.
    EXPECT_TRUE(test::waitUntil([&] { return !settings_.isWritePending(); }));
    // A second store on the same file sees only what has reached the disk, which is why the
    // pending write has to finish first.
    SystemDefaultDB reopened(FilePath(dir_.file("settings.json")));
    EXPECT_EQ(storedHex(reopened), storedHex(settings_));
}

// The watching line's choice is kept beside the record: a record stored before the line existed
// reads as it was, with watching off, and the record stays its 16 bytes.
TEST_F(LauncherControllerTest, TheWatchingLineIsKeptBesideTheRecordWhichOlderRunsStoredAndRead) {
    // A record without any trace of the watching line: low quality textures, 4x anti-aliasing
    // (index 2), windowed, vertical sync disabled.
    const std::array<uint8_t, 16> older = record(0, 1, 2, 0, 1, 0);
    ASSERT_TRUE(settings_.write("LauncherConfig", older.data(), 16));
    LauncherController controller(settings_, LauncherSetup());
    controller.refreshAntialiasingConfigs(8);
    controller.loadLauncherConfig();
    EXPECT_FALSE(controller.choices().watchGameFiles);
    EXPECT_EQ(controller.selectionText(LauncherPopUp::Watching), "Files not watched");
    EXPECT_EQ(controller.items(LauncherPopUp::Watching),
              (std::vector<std::string>{"Files not watched", "Watch files for edits"}));
    // The missing watching value doesn't send the rest back to the defaults; the stored index 2 is
    // still read.
    EXPECT_EQ(controller.config().antialiasingSelectionIndex_, 2u);
    EXPECT_TRUE(controller.isEnabled(LauncherPopUp::Watching));

    controller.select(LauncherPopUp::Watching, 1);
    EXPECT_EQ(controller.selectionText(LauncherPopUp::Watching), "Watch files for edits");
    const LauncherChoices started = controller.startGame();
    EXPECT_TRUE(started.watchGameFiles);
    EXPECT_EQ(storedHex(settings_), hex(older.data(), 16)) << "the record is the one older runs read";
    uint8_t watch[4] = {};
    // The choice is a single byte under a key of its own. The buffer has room for four, so the
    // returned count proves that no more than one was stored.
    EXPECT_EQ(settings_.read(LauncherController::kWatchSettingsKey, watch, sizeof watch), 1u);
    EXPECT_EQ(watch[0], 1);
    // The next run reads both.
    EXPECT_TRUE(test::waitUntil([&] { return !settings_.isWritePending(); }));
    SystemDefaultDB reopened(FilePath(dir_.file("settings.json")));
    // Built without fitting the anti-aliasing list first, and the stored index 2 still survives
    // the load.
    LauncherController next(reopened, LauncherSetup());
    next.loadLauncherConfig();
    EXPECT_TRUE(next.choices().watchGameFiles);
    EXPECT_EQ(next.config().antialiasingSelectionIndex_, 2u);
    // Switching the line back off proves that the choice follows the selection and isn't held by
    // the stored value.
    next.select(LauncherPopUp::Watching, 0);
    EXPECT_FALSE(next.choices().watchGameFiles);
}

TEST_F(LauncherControllerTest, SaveAndExitStoresTheFirstRunRecord) {
    LauncherController controller(settings_, LauncherSetup());
    controller.loadLauncherConfig();
    // Leaving without a game still saves, even though nothing was selected.
    controller.exitWithoutStartingGame();
    // On a machine that stores the low byte first, this reads as post-processing 1, texture
    // quality 0, anti-aliasing 0, then full screen on, vertical sync left enabled, Retina disabled
    // and the reserved byte 0.
    EXPECT_EQ(storedHex(settings_), "01000000000000000000000001000100");
}

// Two ways to get choices without a controller or a store, and they treat the same setup
// differently.
TEST(LauncherChoices, WithoutTheLauncherFirstRunOrZeroChoices) {
    LauncherSetup setup;
    setup.multisampling = true;
    setup.samples = 4;

    // These are the defaults a player would see in the launcher, so "No anti-aliasing" overrides
    // the setup's multisampling.
    LauncherChoices firstRun = firstRunChoices(setup);
    EXPECT_EQ(firstRun.config.postProcessingSelectionIndex_, 1u);
    EXPECT_TRUE(firstRun.config.startInFullScreen_);
    EXPECT_TRUE(firstRun.config.disableRetina_);
    EXPECT_FALSE(firstRun.multisampling);

    // Here no list has a say: the record is all zeros, and multisampling with its 4 samples passes
    // through from the setup unchanged. Anti-aliasing index 0 therefore doesn't mean "off" on this
    // path.
    LauncherChoices skipped = skippedLauncherChoices(setup);
    uint8_t bytes[16];
    skipped.config.toBytes(bytes);
    EXPECT_EQ(hex(bytes, 16), std::string(32, '0'));
    EXPECT_TRUE(skipped.multisampling);
    EXPECT_EQ(skipped.samples, 4);
}
