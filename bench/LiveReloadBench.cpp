// What glimmerfen --watch costs.
// - BM_WatchedBoxFrame/<scene>/<watched>: the box scenes of BoxScenes.h (1,000 boxes, octree
//   layer) drawn by the headless player at 860 × 640 on llvmpipe, one frame an iteration (tick and
//   glFinish; the wait for background work is not timed), with watched 1 the game's folder watched
//   and polled before each tick as a watched run does, no file changing. Run the pairs
//   interleaved and repeated, and compare each scene's watched mean with its unwatched one:
//     vell_bench --benchmark_filter=BM_WatchedBoxFrame --benchmark_repetitions=6
//       --benchmark_enable_random_interleaving=true
//   counter frame_ms; the goal: no difference beyond the runs' own spread.
// - BM_WatchPoll: one poll of the watched demo folder when nothing changed (the whole per-frame
//   cost of watching), against the frame's 16 ms.
// - BM_DemoScriptReload: the demo at its title, one class script (StartScene, whose object is
//   live) saved anew and applied as the next frame applies it: read, compiled from its source,
//   the class replaced and its live objects' onReload looked for. Counter reload_ms; the goal:
//   under one frame of 16 ms in an optimised build.
// - BM_DemoDrawFileReload/<file>: the same for a shader part of the title scene (every program
//   built from it linked again), for its sky's image (decoded and queued for upload into the
//   same texture) and for the font of its labels (opened again, its labels laid out again);
//   counters reload_ms (the apply), next_frame_ms (the frame that draws with it, the upload, the
//   driver's own compile and the labels' layout included) and, paired with it, frame_ms (the
//   frame after, which reloads nothing).

#include "BenchSkip.h"
#include "BenchShell.h"
#include "BoxScenes.h"
#include "HeadlessGL.h"

#include "app/LiveReload.h"
#include "app/VellPlayer.h"
#include "app/VellPlayerImpl.h"
#include "app/linux/FileWatcher.h"
#include "app/linux/GameWatch.h"
#include "app/linux/ShellGL.h"
#include "scene/World.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace vell;
using namespace vell::test;

constexpr uint32_t kWidth = 860;
constexpr uint32_t kHeight = 640;
#ifdef NDEBUG
constexpr uint32_t kWarmUpFrames = 60;
constexpr int kFrames = 120;
#else
constexpr uint32_t kWarmUpFrames = 4;
constexpr int kFrames = 2;
#endif

const std::string& benchHome() {
    static const std::string home = makeBenchHome("vell-reload-bench");
    return home;
}

EGLHeadlessContext& context() {
    static std::unique_ptr<EGLHeadlessContext> made = makeSoftwareGLContext(int32_t(kWidth), int32_t(kHeight));
    return *made;
}

std::string boxFolder(int64_t scene) {
    const std::string folder = benchHome() + "/" + boxSceneName(scene) + "/";
    if (std::filesystem::exists(folder)) return folder;
    std::filesystem::copy(VELL_GAME_DIR, folder, std::filesystem::copy_options::recursive);
    writeBoxGame(folder, scene, 1000);
    return folder;
}

std::string demoFolder() {
    const std::string folder = benchHome() + "/demo/";
    if (std::filesystem::exists(folder)) return folder;
    std::filesystem::copy(VELL_GAME_DIR, folder, std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(folder + "scripts");
    std::filesystem::copy_file(VELL_SOURCE_DIR "/game/scripts/StartScene.lua", folder + "scripts/StartScene.lua");
    return folder;
}

// A headless player over a game folder, warmed up, optionally watching it.
class Player {
public:
    Player(const std::string& folder, bool watched) {
        benchHome();
        context().makeCurrent();
        shell_.info.pixelWidth = kWidth;
        shell_.info.pixelHeight = kHeight;
        shell_.info.pixelDensity = 1.0f;
        setScriptSourcesFirst(watched);
        player_.reset(VellPlayer::create(&shell_, folder.c_str()));
        player_->start();
        player_->setupRendering();
        if (watched) watch_ = GameWatch::create(folder, *player_->impl());
        for (uint32_t i = 0; i < kWarmUpFrames || !player_->impl()->world()->areAllEntitiesLoaded(); ++i) {
            if (i > 100 * kWarmUpFrames) std::abort();
            waitForBackgroundWork();
            frame();
        }
    }
    ~Player() {
        watch_.reset();
        player_.reset();
        setScriptSourcesFirst(false);
    }

    void waitForBackgroundWork() {
        player_->startBackgroundWork();
        while (!player_->isBackgroundIdle()) usleep(100);
    }
    void frame() {
        clearScreen(kWidth, kHeight);
        if (watch_ != nullptr) watch_->applyChanges();
        benchmark::DoNotOptimize(player_->tick(16));
        context().functions().glFinish();
    }
    VellPlayerImpl& impl() { return *player_->impl(); }

private:
    BenchShell shell_;
    std::unique_ptr<VellPlayer> player_;
    std::unique_ptr<GameWatch> watch_;
};

void BM_WatchedBoxFrame(benchmark::State& state) {
    const int64_t scene = state.range(0);
    const bool watched = state.range(1) != 0;
    Player player(boxFolder(scene), watched);
    double totalMs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        player.waitForBackgroundWork();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        player.frame();
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frame_ms"] = totalMs / double(state.iterations());
    state.SetLabel(std::string(boxSceneName(scene)) + (watched ? " watched" : " unwatched"));
}
BENCHMARK(BM_WatchedBoxFrame)
    ->ArgsProduct({{StaticBoxScene, FallingBoxScene, ScriptedBoxScene}, {0, 1}})
    ->Iterations(kFrames)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_WatchPoll(benchmark::State& state) {
    std::unique_ptr<FileWatcher> watcher = FileWatcher::create(VELL_GAME_DIR);
    if (watcher == nullptr) {
        skipUnavailable(state, "the game folder cannot be watched");
        return;
    }
    std::vector<std::string> changed;
    for (auto _ : state) {
        changed.clear();
        watcher->poll(changed);
        benchmark::DoNotOptimize(changed.data());
    }
    state.counters["folders"] = double(watcher->folderCount());
}
BENCHMARK(BM_WatchPoll)->Unit(benchmark::kMicrosecond);

void BM_DemoScriptReload(benchmark::State& state) {
    const std::string folder = demoFolder();
    Player player(folder, true);
    LiveReload reload(player.impl());
    std::stringstream source;
    source << std::ifstream(folder + "scripts/StartScene.lua").rdbuf();
    const std::vector<std::string> changed = {"scripts/StartScene.lua"};
    double totalMs = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        reload.apply(changed);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        player.waitForBackgroundWork();
        player.frame();
        state.ResumeTiming();
    }
    if (reload.failedCount() != 0 || reload.reloadedCount() != state.iterations())
        state.SkipWithError("a reload failed");
    state.counters["reload_ms"] = totalMs / double(state.iterations());
}
BENCHMARK(BM_DemoScriptReload)->Iterations(kFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

// Files of the demo's title scene whose reload rebuilds what the scene draws with.
const char* const kDemoDrawFiles[] = {"GLShaders/start-sky.frag", "images/start-sky.png", "fonts/DejaVuSans.ttf"};

void BM_DemoDrawFileReload(benchmark::State& state) {
    const std::string file = kDemoDrawFiles[state.range(0)];
    Player player(demoFolder(), true);
    LiveReload reload(player.impl());
    const std::vector<std::string> changed = {file};
    double reloadMs = 0.0;
    double nextFrameMs = 0.0;
    double frameMs = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        reload.apply(changed);
        const auto applied = std::chrono::steady_clock::now();
        player.frame();
        reloadMs += std::chrono::duration<double, std::milli>(applied - start).count();
        nextFrameMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - applied).count();
        state.PauseTiming();
        player.waitForBackgroundWork();
        const auto plain = std::chrono::steady_clock::now();
        player.frame();
        frameMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - plain).count();
        player.waitForBackgroundWork();
        state.ResumeTiming();
    }
    if (reload.failedCount() != 0 || reload.reloadedCount() != state.iterations())
        state.SkipWithError("a reload failed");
    state.counters["reload_ms"] = reloadMs / double(state.iterations());
    state.counters["next_frame_ms"] = nextFrameMs / double(state.iterations());
    state.counters["frame_ms"] = frameMs / double(state.iterations());
    state.SetLabel(file);
}
BENCHMARK(BM_DemoDrawFileReload)->DenseRange(0, 2)->Iterations(kFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
