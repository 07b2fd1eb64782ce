// The reader of "render-target-configs": the entry tagged with the machine, each target's keys
// with their defaults, and what it refuses.

#include "TestSupport.h"

#include "core/ConfigUtils.h"
#include "core/DataTree.h"
#include "render/RenderTargetConfig.h"

#include <memory>

namespace vell::test {
namespace {

// Returns the number of targets the reader reports, and leaves the targets themselves in configs.
// Taking the array by reference fixes its length at kMaxOffscreenTargets, so a shorter one does
// not compile. The tree is freed on return, so the tests look only at the plain values left in
// configs.
uint32_t read(const char* fixture, const char* machine, RenderTargetConfig (&configs)[kMaxOffscreenTargets]) {
    std::string text = readAll(fixturePath(fixture));
    std::unique_ptr<DataTree> tree(DataTree::createFromText(text.data(), uint32_t(text.size()), fixture));
    EXPECT_NE(tree, nullptr);
    return readRenderTargetConfigs(ConfigNode{tree->root(), tree.get()}, machine, configs);
}

TEST(RenderTargetConfigTest, TheFirstEntryTaggedWithTheMachineGivesTheTargets) {
    RenderTargetConfig configs[kMaxOffscreenTargets];
    // Must exist before the read, because the two reports checked at the end are logged during it.
    LogCapture logs;
    // Stops the test on a wrong count, so the loop below does not compare entries that were not
    // read.
    ASSERT_EQ(read("render/game-config.json", kRenderTargetConfigTag, configs), 5u);
    struct Expected {
        uint32_t kind, sizeMode;
        float ratio;
        uint32_t width, height;
        bool linear;
    };
    const Expected expected[] = {
        {TargetColourDepth, TargetSizeRelative, 0.5f, 0, 0, false},
        {TargetCubeColourDepth, TargetSizeAbsolute, 1.0f, 512, 128, true},
        {TargetDepthTexture, TargetSizeAbsolute, 1.0f, 256, 256, true},
        {TargetCustom, TargetSizeRelative, 1.0f, 0, 0, true},
        {TargetNone, TargetSizeRelative, 1.0f, 0, 0, true},
    };
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(configs[i].kind, expected[i].kind);
        EXPECT_EQ(configs[i].sizeMode, expected[i].sizeMode);
        EXPECT_EQ(configs[i].scaleRatio, expected[i].ratio);
        EXPECT_EQ(configs[i].width, expected[i].width);
        EXPECT_EQ(configs[i].height, expected[i].height);
        EXPECT_EQ(configs[i].linearFiltering, expected[i].linear);
    }
    // Index 5 is the first slot past the five targets returned, and it must still say TargetNone.
    EXPECT_EQ(configs[5].kind, uint32_t(TargetNone));
    // The unknown type "hdr" and the non-boolean "filtering" of rt4 are reported.
    EXPECT_EQ(logs.size(), 2u);
}

TEST(RenderTargetConfigTest, OtherMachinesAndMissingListsGiveNoTargets) {
    RenderTargetConfig configs[kMaxOffscreenTargets];
    // The file of the first test, read under another tag, gives that tag's own list: one target
    // for "ios", none for "linux".
    EXPECT_EQ(read("render/game-config.json", "ios", configs), 1u);
    EXPECT_EQ(configs[0].kind, uint32_t(TargetDepthTexture));
    EXPECT_EQ(read("render/game-config.json", "linux", configs), 0u);
    EXPECT_EQ(read("config/no-default.json", "mac", configs), 0u);
}

TEST(RenderTargetConfigTest, MoreThanEightTargetsAreCutToEight) {
    RenderTargetConfig configs[kMaxOffscreenTargets];
    LogCapture logs;
    // The result is the number of targets kept, not the number listed, so a caller may loop up to
    // it without leaving the array.
    EXPECT_EQ(read("render/game-config-many.json", "mac", configs), 8u);
    EXPECT_EQ(logs.size(), 1u);
    // Index 7 is the last slot kept, so the eighth target is still read in full before the cut.
    EXPECT_EQ(configs[7].kind, uint32_t(TargetColourDepth));
}

}  // namespace
}  // namespace vell::test
