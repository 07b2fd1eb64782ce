// The demo played through headless: tests/game/playthrough.input walks to the crate and pushes
// it, takes the three coins, opens the door, slides the tile, jumps, pauses and presses Escape.
// The run must end cleanly and leave a verified save, the coin achievement and a sound file that
// is not silent; a second run that chooses "Continue" and saves again at once must save what the
// first left: the yard restored all of it. The last frame is compared with
// tests/game/reference/playthrough.png.
//
// The input script states what the save must hold in comment lines (brackets, commas and colons
// may be added):
//   # expect position <x> <y> <z>       where the player is saved (within 0.5)
//   # expect crate-start <x> <y> <z>    where the pushed crate starts, if not at (0, -9, 0.5); the
//                                       crate must have moved 1 or more
//   # expect achievement <id>           the coin achievement's id in "gc-data"
// tests/game/continue.input chooses "Continue" on the start screen and presses Escape.
//
// Renewing the reference (then look at the picture before committing it):
//   VELL_RENEW_REFERENCE=1 build/test/tests/tests_game --gtest_filter='DemoPlaythroughTest.*'

#include "DemoTestSupport.h"

#include "app/AchievementStoreImpl.h"
#include "core/Container.h"
#include "core/ContainerRequest.h"
#include "core/DataTree.h"
#include "core/ImageFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vell::test {
namespace {

const char* const kPlaythroughInput = VELL_SOURCE_DIR "/tests/game/playthrough.input";
const char* const kContinueInput = VELL_SOURCE_DIR "/tests/game/continue.input";
const char* const kReference = VELL_SOURCE_DIR "/tests/game/reference/playthrough.png";
const char* const kSave = "demo-save";
// The picture's tolerance: at most this share of pixels may differ by more than 8/255.
constexpr double kMaxDifferingShare = 0.005;
constexpr int kChannelTolerance = 8;
// Sound above this peak (full scale 1) is not silence.
constexpr double kSilence = 1e-3;

// What a save holds in its root slot.
struct SaveData {
    int32_t score = 0;
    int32_t coins = 0;
    int32_t runs = 0;
    Vector3 position;
    Vector3 crate;
    bool guardReached = false;
    int32_t coinsMarkedTaken = 0;  // coins named as taken in the slot "coins-taken"
};

::testing::AssertionResult readSave(const DemoHome& home, SaveData& out) {
    int32_t status = ContainerStatusIdle;
    Container* save = loadSavedContainer(home.documents(), kSave, status);
    if (save == nullptr)
        return ::testing::AssertionFailure() << "\"" << kSave << "\" did not load (status " << status
                                             << "; 3 is a failed checksum, 4 a missing file)";
    DataNode* root = save->getRootSlot();
    out.score = save->getInt(save->findAttribute(root, "score"));
    out.coins = save->getInt(save->findAttribute(root, "coins"));
    out.runs = save->getInt(save->findAttribute(root, "runs"));
    out.position = save->getVec3(save->findAttribute(root, "position"));
    out.crate = save->getVec3(save->findAttribute(root, "crate"));
    out.guardReached = save->getBool(save->findAttribute(root, "guard-reached"));
    DataNode* taken = save->document()->findObject(root, "coins-taken");
    for (const char* coin : {"coin-0", "coin-1", "coin-2"})
        if (taken != nullptr && save->getBool(save->findAttribute(taken, coin))) ++out.coinsMarkedTaken;
    save->release();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult cleanRun(const GlimmerfenRun& run) {
    const std::vector<std::string> errors = errorLines(run.log);
    if (run.status == 0 && errors.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "exit " << run.status << ", " << errors.size() << " error lines";
    for (const std::string& line : errors) failure << "\n  " << line;
    return failure << "\n--- log ---\n" << run.log;
}

// The picture against the reference; on failure both pictures and their difference are left in
// the build tree.
void expectMatchesReference(const std::string& picture) {
    const std::filesystem::path output = VELL_GAME_TEST_OUTPUT_DIR;
    if (std::getenv("VELL_RENEW_REFERENCE") != nullptr) {
        std::filesystem::create_directories(std::filesystem::path(kReference).parent_path());
        std::filesystem::copy_file(picture, kReference, std::filesystem::copy_options::overwrite_existing);
        GTEST_SKIP() << "reference renewed: " << kReference << " (look at it before committing it)";
    }
    const PictureDifference difference = comparePictures(picture, kReference, kChannelTolerance);
    ASSERT_TRUE(difference.comparable) << "the picture or the reference " << kReference
                                       << " is missing or of another size";
    if (difference.share <= kMaxDifferingShare) return;
    std::filesystem::create_directories(output);
    std::filesystem::copy_file(picture, output / "playthrough-actual.png",
                               std::filesystem::copy_options::overwrite_existing);
    savePNGFile(difference.mask.data(), difference.width, difference.height, 4,
                (output / "playthrough-difference.png").c_str());
    ADD_FAILURE() << difference.share * 100.0 << " % of the pixels differ by more than " << kChannelTolerance
                  << "/255; see " << (output / "playthrough-actual.png") << " and "
                  << (output / "playthrough-difference.png");
}

TEST(DemoPlaythroughTest, TheScriptedRunSavesWhatItDidAndContinueReadsItBack) {
    const std::string script = readAll(kPlaythroughInput);
    ASSERT_FALSE(script.empty()) << kPlaythroughInput;
    const ScriptExpectations expect(script);
    Vector3 expectedPosition;
    ASSERT_TRUE(expect.point("position", expectedPosition)) << "the input states no \"# expect position x y z\"";
    Vector3 crateStart(0.0f, -9.0f, 0.5f);
    if (expect.has("crate-start")) {
        ASSERT_TRUE(expect.point("crate-start", crateStart));
    }
    const std::vector<std::string> achievement = expect.words("achievement");
    ASSERT_FALSE(achievement.empty()) << "the input states no \"# expect achievement <id>\"";

    DemoHome home;
    const std::string picture = home.file("out.png");
    const GlimmerfenRun first = home.run("--headless --frames 1200 --frame-ms 16 --input " +
                                         std::string(kPlaythroughInput) + " --screenshot " + picture);
    ASSERT_TRUE(cleanRun(first));

    SaveData save;
    ASSERT_TRUE(readSave(home, save));
    EXPECT_EQ(save.score, 3);
    EXPECT_EQ(save.coins, 3);
    EXPECT_EQ(save.runs, 1);
    EXPECT_GE(distance(save.crate, crateStart), 1.0f) << "the crate was not pushed";
    EXPECT_LE(distance(save.position, expectedPosition), 0.5f)
        << "player saved at " << save.position.x << "," << save.position.y << "," << save.position.z;
    EXPECT_TRUE(save.guardReached) << "the guard never reached its patrol point";
    EXPECT_EQ(save.coinsMarkedTaken, 3);

    // The coin's achievement, not reported anywhere (no Game Center), waits in "gc-data".
    int32_t status = ContainerStatusIdle;
    Container* achievements = loadSavedContainer(home.documents(), "gc-data", status);
    ASSERT_NE(achievements, nullptr) << "\"gc-data\" did not load (status " << status << ")";
    bool found = false;
    struct Search {
        const std::string* id;
        bool* found;
    } search{&achievement[0], &found};
    AchievementStoreImpl::readAchievementFile(*achievements, &search, [](void* user, const char* id, bool) {
        auto* s = static_cast<Search*>(user);
        if (*s->id == id) *s->found = true;
        return true;
    });
    achievements->release();
    EXPECT_TRUE(found) << "\"gc-data\" holds no achievement " << achievement[0];

    const double peak = peakAmplitude(home.soundFile());
    EXPECT_GT(peak, kSilence) << "the run's sound " << home.soundFile() << " is silent or unreadable";

    expectMatchesReference(picture);

    // A second run from the same home chooses "Continue" and saves again without moving: the
    // run is counted, and all else is as the first run left it.
    const GlimmerfenRun second = home.run("--headless --frames 400 --frame-ms 16 --input " +
                                          std::string(kContinueInput) + " --screenshot " + home.file("continue.png"));
    ASSERT_TRUE(cleanRun(second));
    SaveData continued;
    ASSERT_TRUE(readSave(home, continued));
    EXPECT_EQ(continued.runs, 2);
    EXPECT_EQ(continued.score, 3);
    EXPECT_EQ(continued.coins, 3);
    EXPECT_EQ(continued.coinsMarkedTaken, 3);
    EXPECT_LE(distance(continued.position, save.position), 0.1f)
        << "player saved at " << continued.position.x << "," << continued.position.y << "," << continued.position.z;
    EXPECT_LE(distance(continued.crate, save.crate), 0.1f)
        << "crate saved at " << continued.crate.x << "," << continued.crate.y << "," << continued.crate.z;
    EXPECT_EQ(continued.guardReached, save.guardReached);
}

}  // namespace
}  // namespace vell::test
