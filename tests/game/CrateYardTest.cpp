// The README's walk-through as a reader follows it: the crate yard copied into a folder outside
// the tree, built by its own CMake project through vell_game_data, and played headless. Each step
// of the walk-through shows in the run: the crates fall on the floor, the spinner turns at the
// rate its template sets, space writes the save, rings the chime and changes the text, and
// nothing is reported wrong. The README shows the example's files as they are.

#include "DemoTestSupport.h"

#include "core/Container.h"
#include "core/math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

const char* const kExample = VELL_SOURCE_DIR "/examples/crate-yard";
constexpr int kFrames = 170;
constexpr int kSpaceFrame = 100;

// The crate yard built from a copy outside the tree; the game's folder, or empty when a step failed.
std::string buildOutsideTheTree(const TempDir& dir) {
    fs::copy(kExample, dir.file("crate-yard"), fs::copy_options::recursive);
    const std::string log = dir.file("build.log");
    const std::string configure = "cmake -S " + dir.file("crate-yard") + " -B " + dir.file("build") +
                                  " -G Ninja -DVELL_DIR=" VELL_SOURCE_DIR " > " + log + " 2>&1";
    const std::string build = "cmake --build " + dir.file("build") + " >> " + log + " 2>&1";
    if (std::system(configure.c_str()) != 0 || std::system(build.c_str()) != 0) {
        ADD_FAILURE() << readAll(log);
        return "";
    }
    return dir.file("build/crate-yard");
}

GlimmerfenRun play(const DemoHome& home, const std::string& game, bool pressSpace, const std::string& shot) {
    writeAll(home.file("play.input"), pressSpace ? std::to_string(kSpaceFrame) + " keydown Space\n" +
                                                       std::to_string(kSpaceFrame + 1) + " keyup Space\n"
                                                 : std::string());
    return home.run("--headless --frames " + std::to_string(kFrames) + " --screenshot " + shot + " --input " +
                        home.file("play.input"),
                    game);
}

TEST(CrateYardTest, TheWalkThroughsGameBuildsOutsideTheTreeAndPlaysEachStep) {
    TempDir outside;
    const std::string game = buildOutsideTheTree(outside);
    ASSERT_FALSE(game.empty());
    EXPECT_TRUE(fs::exists(game + "/LuaBin/Yard.lb"));
    EXPECT_FALSE(fs::exists(game + "/CMakeLists.txt"));

    DemoHome saving;
    DemoHome watching;
    const std::string saved = saving.file("saved.png");
    const std::string unsaved = watching.file("unsaved.png");
    for (const auto& [home, space, shot] : {std::tuple{&saving, true, saved}, std::tuple{&watching, false, unsaved}}) {
        const GlimmerfenRun run = play(*home, game, space, shot);
        EXPECT_EQ(run.status, 0) << run.log;
        EXPECT_TRUE(errorLines(run.log).empty()) << run.log;
        EXPECT_EQ(run.log.find("warning"), std::string::npos) << run.log;
    }

    // The save holds where the crates came to rest and how far the spinner had turned.
    int32_t status = 0;
    Container* save = loadSavedContainer(saving.documents(), "crate-yard", status);
    ASSERT_NE(save, nullptr) << "status " << status;
    DataNode* root = save->getRootSlot();
    const float time = save->getNumber(save->findAttribute(root, "time"));
    EXPECT_NEAR(time, kSpaceFrame * 0.016f, 0.05f);
    const float startHeights[] = {2.0f, 4.0f, 6.0f};
    for (int i = 0; i < 3; ++i) {
        const std::string name = "crate-" + std::to_string(i + 1);
        const Vector3 crate = save->getVec3(save->findAttribute(root, name.c_str()));
        SCOPED_TRACE(name);
        // At rest on the floor (its centre half a metre up) or on another crate, never through it.
        const float layers = crate.z - 0.5f;  // crates of 1 m
        EXPECT_LT(crate.z, startHeights[i] - 0.4f);
        EXPECT_NEAR(layers, std::round(layers), 0.15f);
        EXPECT_GE(std::round(layers), 0.0f);
    }
    // "turns-per-second" is 0.5 in the template (the meta file's default is 0.25).
    const Vector3 axis = save->getVec3(save->findAttribute(root, "spinner-x-axis"));
    const double turned = std::atan2(axis.y, axis.x);
    const double expected = std::remainder(2.0 * M_PI * 0.5 * time, 2.0 * M_PI);
    EXPECT_NEAR(std::remainder(turned - expected, 2.0 * M_PI), 0.0, 0.03);
    save->release();

    // The chime rang, and only in the run that saved.
    constexpr double kSilence = 1e-3;
    EXPECT_GT(peakAmplitude(saving.soundFile()), kSilence);
    EXPECT_LT(peakAmplitude(watching.soundFile()), kSilence);

    // The two runs differ only in their text, at the top left of the screen.
    const PictureDifference difference = comparePictures(saved, unsaved, 8);
    ASSERT_TRUE(difference.comparable);
    EXPECT_GT(difference.share, 0.001);
    for (uint32_t y = difference.height / 8; y < difference.height; ++y)
        for (uint32_t x = 0; x < difference.width; ++x)
            ASSERT_EQ(difference.mask[4 * (y * difference.width + x)], 0) << "differs at " << x << "," << y;
}

TEST(CrateYardTest, TheReadmeShowsTheWalkThroughsFilesAsTheyAre) {
    const std::string readme = readAll(VELL_SOURCE_DIR "/README.md");
    for (const char* file : {"CMakeLists.txt", "templates/start.json", "templates/crate.json",
                             "LuaMeta/Spinner.lua.json", "scripts/Spinner.lua", "scripts/Yard.lua"}) {
        const std::string text = readAll(std::string(kExample) + "/" + file);
        ASSERT_FALSE(text.empty()) << file;
        EXPECT_NE(readme.find(text), std::string::npos) << file << " is not in the README as it is in the example";
    }
}

}  // namespace
}  // namespace vell::test
