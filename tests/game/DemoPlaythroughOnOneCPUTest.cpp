// One scripted run, one picture, on any machine: the demo's play-through (as DemoPlaythroughTest
// plays it) run pinned to one CPU and run on every CPU this test may use, both at once, must draw
// the same last frame to the bit. On one CPU the background workers (the asset loader, the core
// tasks that rasterise the guard's nav meshes, the save's writer) run only when the frame thread
// lets them, so a result that came in on a frame set by the machine's speed (the save's end, on
// which the game quits) shows as another frame here. On failure both pictures and their
// difference are left in the build tree. Of the play-through's suite, so that
// the optimised pass plays it too.

#include "DemoTestSupport.h"

#include "core/ImageFiles.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace vell::test {
namespace {

const char* const kPlaythroughInput = VELL_SOURCE_DIR "/tests/game/playthrough.input";

struct PinnedRun {
    int status = -1;
    std::string log;
    std::string picture;
    int allowedCPUs = 0;  // the CPUs the player's process was allowed, read once it started
};

// Plays the run from a home of its own on the given CPUs: the process is started from a thread
// allowed only those, so the player and every thread it makes inherit them.
PinnedRun playOn(const DemoHome& home, const cpu_set_t& cpus) {
    PinnedRun run;
    run.picture = home.file("last.png");
    cpu_set_t own;
    CPU_ZERO(&own);
    sched_getaffinity(0, sizeof(own), &own);
    if (sched_setaffinity(0, sizeof(cpus), &cpus) != 0) {
        run.log = "sched_setaffinity failed";
        return run;
    }
    const int process = home.start({"--headless", "--frames", "1200", "--frame-ms", "16", "--input",
                                    kPlaythroughInput, "--screenshot", run.picture});
    sched_setaffinity(0, sizeof(own), &own);
    if (process < 0) {
        run.log = "the player did not start";
        return run;
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(process, sizeof(allowed), &allowed) == 0) run.allowedCPUs = CPU_COUNT(&allowed);
    // However long the run takes on one busy CPU: its end is what the test waits for.
    int status = 0;
    pid_t ended = -1;
    do {
        ended = waitpid(process, &status, 0);
    } while (ended < 0 && errno == EINTR);
    run.status = ended == process && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.log = home.output();
    return run;
}

TEST(DemoPlaythroughTest, DrawsTheSameLastFramePinnedToOneCPUAsOnAll) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }

    DemoHome pinnedHome;
    DemoHome freeHome;
    auto pinnedRun = std::async(std::launch::async, [&] { return playOn(pinnedHome, one); });
    auto freeRun = std::async(std::launch::async, [&] { return playOn(freeHome, all); });
    const PinnedRun pinned = pinnedRun.get();
    const PinnedRun free = freeRun.get();

    ASSERT_EQ(pinned.status, 0) << pinned.log;
    ASSERT_EQ(free.status, 0) << free.log;
    EXPECT_EQ(pinned.allowedCPUs, 1);
    EXPECT_EQ(free.allowedCPUs, CPU_COUNT(&all));
    EXPECT_TRUE(errorLines(pinned.log).empty()) << pinned.log;
    EXPECT_TRUE(errorLines(free.log).empty()) << free.log;

    const PictureDifference difference = comparePictures(pinned.picture, free.picture, 0);
    ASSERT_TRUE(difference.comparable) << "a picture is missing or of another size";
    if (difference.share == 0.0) return;
    const std::filesystem::path output = VELL_GAME_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(output);
    for (const auto& [picture, name] : {std::pair{pinned.picture, "one-cpu.png"}, std::pair{free.picture, "all-cpus.png"}})
        std::filesystem::copy_file(picture, output / name, std::filesystem::copy_options::overwrite_existing);
    savePNGFile(difference.mask.data(), difference.width, difference.height, 4,
                (output / "one-cpu-difference.png").c_str());
    ADD_FAILURE() << difference.share * 100.0 << " % of the pixels differ between the run on one CPU and the run on "
                  << CPU_COUNT(&all) << "; see " << output / "one-cpu.png" << ", " << output / "all-cpus.png"
                  << " and " << output / "one-cpu-difference.png";
}

}  // namespace
}  // namespace vell::test
