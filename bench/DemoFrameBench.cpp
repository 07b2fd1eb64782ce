// The demo's whole frame: the headless player over a copy of the built game at 860×640 (llvmpipe
// with a fixed thread count), on the scene "yard" and, in the same run, on a trivial scene of a
// camera and one crate, each after its warm-up frames. Every frame first waits for the background
// work ordered before it, as a headless run does; that wait is not timed.
// - BM_DemoFrame: tick and glFinish, on the wall clock (the benchmark's time) and on the frame
//   thread's CPU clock (frame_thread_cpu_ms), with operator new calls made on the frame thread
//   (frame_thread_allocs) and the CPU time of the driver's rasteriser threads (raster_cpu_ms,
//   steadier than the wall clock on a busy machine); the yard reports its ratios to the trivial
//   scene (x_trivial counters, the goal: 8 or less) and its loading time to "all entities
//   loaded". The yard runs twice: as the launcher's defaults leave it (no post-processing) and
//   with bloom chosen in the launcher ("yard+bloom").
// - BM_DemoSimulation: the frame without its render pass (achievements, engine update,
//   navigation, world tick).
// - BM_DemoPeakMemory: the peak resident memory (VmHWM, as the child's resource usage reports it)
//   of a glimmerfen child process running the scene headless; the goal: the yard 2× the trivial
//   scene or less, both under 512 MiB.
// Unoptimised builds run few frames: they only keep the benchmark from rotting.

#include "AllocationCounter.h"
#include "BenchShell.h"

#include "app/DunmarkContext.h"
#include "app/DunmarkRecords.h"
#include "app/GameCenterState.h"
#include "app/VellPlayer.h"
#include "app/VellPlayerImpl.h"
#include "app/linux/EGLHeadlessContext.h"
#include "app/linux/ShellGL.h"
#include "core/Hash.h"
#include "navigation/NavigationManager.h"
#include "render/gl/GLFunctions.h"
#include "scene/Entity.h"
#include "scene/JoystickState.h"
#include "scene/VellContext.h"
#include "scene/World.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace vell;

constexpr uint32_t kWidth = 860;
constexpr uint32_t kHeight = 640;
#ifdef NDEBUG
constexpr uint32_t kWarmUpFrames = 600;
constexpr uint32_t kChildFrames = 300;
#else
constexpr uint32_t kWarmUpFrames = 20;
constexpr uint32_t kChildFrames = 20;
#endif

enum DemoScene : int64_t { TrivialScene = 0, YardScene = 1, YardBloomScene = 2 };

const char* sceneName(int64_t scene) {
    return scene == YardBloomScene ? "yard+bloom" : scene == YardScene ? "yard" : "trivial";
}

// The game copy a scene runs over: the yard with bloom runs over the yard's.
int64_t gameOf(int64_t scene) { return scene == YardBloomScene ? YardScene : scene; }

// The trivial scene's own script: viewport 0 onto the screen through the camera "camera".
const char* const kViewScript = R"(
local DemoBenchView = Component.inheritFrom("ScriptComponent")
function DemoBenchView:init()
    local world = self:getWorld()
    world:createViewport(0)
    world:setViewportLayers(0, {"background", "world", "interface"})
    world:setViewportRenderTarget(0, 0, 0)
    world:setViewportCamera(0, world:findEntity("camera"):getComponentByType(CameraComponent.TYPE))
    world:setViewportRenderingOrder({0})
end
-- The screen's size is known from the first tick on.
function DemoBenchView:preTick(seconds)
    local world = self:getWorld()
    local size = world:getScreenPixelSize()
    if size[0] > 0 and size[1] > 0 and not self.sized then
        self.sized = true
        world:setViewportSize(0, size)
    end
end
)";

const char* const kTrivialStart = R"({"entity": {"id": "start",
  "component": {"type": "spatial"},
  "component": {"type": "script", "class": "DemoBenchView"},
  "entity": {"id": "camera",
    "component": {"type": "spatial", "position": "0,-6,3"},
    "component": {"type": "camera", "fov": 55, "near": 0.5, "far": 200},
    "component": {"type": "look-at", "target-entity": "^"}},
  "entity": {"id": "crate", "template": "crate"}}})";

// The yard's start: the game's own scene switch replaces this start scene by "yard" at the first
// tick, once the player has set up its rendering (the launcher's choices and the render targets,
// which the yard's bloom looks for). The yard then runs as the game runs it: as the scene
// "scene-root", whose shadow camera the world finds, with the sun's shadow pass.
const char* const kYardScript = R"(
local DemoBenchYard = Component.inheritFrom("ScriptComponent")
function DemoBenchYard:tick(seconds)
    if self.made then return end
    self.made = true
    -- A start scene has its viewport, which the switch removes.
    self:getWorld():createViewport(Demo.VIEWPORT)
    Demo.switchTo(self, "yard")
end
)";

const char* const kYardStart = R"({"entity": {"id": "start",
  "component": {"type": "spatial"},
  "component": {"type": "script", "class": "DemoBenchYard"}}})";

// Folders of the runs: documents, settings and one game copy per scene.
const std::string& benchHome() {
    static const std::string home = makeBenchHome("vell-demo-bench");
    return home;
}

std::string gameFolder(int64_t scene) {
    scene = gameOf(scene);
    const std::string folder = benchHome() + "/" + sceneName(scene) + "/";
    if (std::filesystem::exists(folder)) return folder;
    std::filesystem::copy(VELL_GAME_DIR, folder, std::filesystem::copy_options::recursive);
    const bool yard = scene == YardScene;
    const std::string script = yard ? "DemoBenchYard" : "DemoBenchView";
    std::ofstream(folder + "templates/start.json") << (yard ? kYardStart : kTrivialStart);
    // Lua source loads like bytecode; the class joins the game's script list.
    std::ofstream(folder + "LuaBin/" + script + ".lb") << (yard ? kYardScript : kViewScript);
    std::ifstream in(folder + "scripts.json");
    std::stringstream text;
    text << in.rdbuf();
    const std::string scripts = std::regex_replace(text.str(), std::regex("\"includes\"\\s*:\\s*\\{"),
                                                   "\"includes\": {\"include\": {\"id\": \"" + script + "\"},",
                                                   std::regex_constants::format_first_only);
    std::ofstream(folder + "scripts.json") << scripts;
    return folder;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The CPU time of the GL driver's rasteriser threads (llvmpipe names them "llvmpipe-N"), summed;
// 0 with another driver.
double rasterThreadsCpuMs() {
    double total = 0.0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string name;
        std::getline(std::ifstream(entry.path() / "comm"), name);
        if (name.rfind("llvmpipe", 0) != 0) continue;
        // The CPU clock of another thread of this process, by its thread id (the kernel's
        // encoding of a per-thread scheduler clock).
        const auto tid = static_cast<unsigned>(std::stoi(entry.path().filename().string()));
        const auto clock = static_cast<clockid_t>((~tid << 3) | 6u);
        timespec t{};
        if (clock_gettime(clock, &t) == 0)
            total += static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
    }
    return total;
}

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One player at a time, over its scene's game copy, in one headless context for the process.
class DemoPlayer {
public:
    static DemoPlayer& get(int64_t scene) {
        benchHome();
        if (context_ == nullptr) {
            context_ = EGLHeadlessContext::create(static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)).release();
            if (context_ == nullptr) std::abort();
            // The driver stays loaded past the context, as in the game's headless run, so that its
            // caches stay reachable at the leak check. At exit the player and the context go
            // before the driver's own exit handlers (registered while the context was made) and
            // before the leak check: the scripts' objects live in Lua's memory, which the leak
            // checker does not search, until the player closes its script state.
            keepGLDriverLoaded();
            std::atexit(&release);
        }
        context_->makeCurrent();
        if (current_ != nullptr && current_->scene_ != scene) {
            delete current_;
            current_ = nullptr;
        }
        if (current_ == nullptr) current_ = new DemoPlayer(scene);
        return *current_;
    }

    // Waits (bounded) for the background work ordered so far.
    void waitForBackgroundWork() {
        player_->startBackgroundWork();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!player_->isBackgroundIdle() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // The timed part of a frame: the screen's clear, the tick and the GL work it ordered.
    void drawFrame() {
        clearScreen(kWidth, kHeight);
        benchmark::DoNotOptimize(player_->tick(16));
        gl().glFinish();
    }
    // The frame without its render pass.
    void simulate() {
        VellPlayerImpl& impl = *player_->impl();
        GameCenterState::instance().update();
        impl.engineContext()->update();
        impl.navigationManager()->update();
        impl.navigationManager()->deliverResults();
        benchmark::DoNotOptimize(impl.world()->tick(16));
    }

    double loadMs() const { return loadMs_; }
    uint32_t loadFrames() const { return loadFrames_; }

private:
    static void release() {
        context_->makeCurrent();
        delete current_;
        current_ = nullptr;
        delete context_;
        context_ = nullptr;
    }

    static inline EGLHeadlessContext* context_ = nullptr;
    static inline DemoPlayer* current_ = nullptr;

    explicit DemoPlayer(int64_t scene) : scene_(scene) {
        shell_.info.pixelWidth = kWidth;
        shell_.info.pixelHeight = kHeight;
        shell_.info.pixelDensity = 1.0f;
        shell_.choices.postProcessing = scene == YardBloomScene ? 1 : 0;
        const std::string folder = gameFolder(scene);
        player_.reset(VellPlayer::create(&shell_, folder.c_str()));
        const double start = wallMs();
        player_->start();
        player_->setupRendering();
        while (!loaded() && loadFrames_ < kWarmUpFrames) {
            waitForBackgroundWork();
            drawFrame();
            ++loadFrames_;
        }
        loadMs_ = wallMs() - start;
        for (uint32_t i = loadFrames_; i < kWarmUpFrames; ++i) {
            waitForBackgroundWork();
            drawFrame();
        }
    }

    // Every entity of the scene loaded (the yard's made by the scene switch, a frame or two in:
    // it is the running scene once "scene-root" holds its "layout").
    bool loaded() const {
        World* world = player_->impl()->world();
        if (gameOf(scene_) == YardScene) {
            const Entity* scene = world->getRootEntity()->getChildById(hashName("scene-root"));
            if (scene == nullptr || scene->getChildById(hashName("layout")) == nullptr) return false;
        }
        return world->areAllEntitiesLoaded();
    }

    int64_t scene_;
    BenchShell shell_;
    std::unique_ptr<VellPlayer> player_;
    double loadMs_ = 0.0;
    uint32_t loadFrames_ = 0;
};

// Per-frame means of the trivial scene's last measurement, for the yard's ratios.
struct FrameMeans {
    bool measured = false;
    double wallMs = 0.0;
    double cpuMs = 0.0;
    double allocs = 0.0;
    double rasterMs = 0.0;
};
FrameMeans gTrivialFrame;
FrameMeans gTrivialSimulation;

template <typename Step>
FrameMeans measureFrames(benchmark::State& state, DemoPlayer& player, Step step) {
    double wall = 0.0;
    double cpu = 0.0;
    uint64_t allocs = 0;
    const double rasterBefore = rasterThreadsCpuMs();
    for (auto _ : state) {
        state.PauseTiming();
        player.waitForBackgroundWork();
        state.ResumeTiming();
        const uint64_t allocsBefore = test::threadAllocationCount();
        const double cpuBefore = threadCpuMs();
        const double wallBefore = wallMs();
        step();
        wall += wallMs() - wallBefore;
        cpu += threadCpuMs() - cpuBefore;
        allocs += test::threadAllocationCount() - allocsBefore;
    }
    const double raster = rasterThreadsCpuMs() - rasterBefore;
    const double n = static_cast<double>(state.iterations());
    return FrameMeans{true, wall / n, cpu / n, static_cast<double>(allocs) / n, raster / n};
}

void report(benchmark::State& state, const FrameMeans& means, const FrameMeans& trivial) {
    state.counters["frame_thread_cpu_ms"] = means.cpuMs;
    state.counters["frame_thread_allocs"] = means.allocs;
    if (means.rasterMs > 0.0) state.counters["raster_cpu_ms"] = means.rasterMs;
    if (state.range(0) != TrivialScene && trivial.measured) {
        state.counters["wall_x_trivial"] = means.wallMs / trivial.wallMs;
        state.counters["cpu_x_trivial"] = means.cpuMs / trivial.cpuMs;
        if (trivial.rasterMs > 0.0) state.counters["raster_x_trivial"] = means.rasterMs / trivial.rasterMs;
        state.counters["allocs_minus_trivial"] = means.allocs - trivial.allocs;
    }
    state.SetLabel(sceneName(state.range(0)));
}

void BM_DemoFrame(benchmark::State& state) {
    DemoPlayer& player = DemoPlayer::get(state.range(0));
    const FrameMeans means = measureFrames(state, player, [&] { player.drawFrame(); });
    report(state, means, gTrivialFrame);
    if (state.range(0) == TrivialScene) gTrivialFrame = means;
    state.counters["load_ms"] = player.loadMs();
    state.counters["load_frames"] = player.loadFrames();
}
BENCHMARK(BM_DemoFrame)->Arg(TrivialScene)->Arg(YardScene)->Arg(YardBloomScene)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DemoSimulation(benchmark::State& state) {
    DemoPlayer& player = DemoPlayer::get(state.range(0));
    const FrameMeans means = measureFrames(state, player, [&] { player.simulate(); });
    report(state, means, gTrivialSimulation);
    if (state.range(0) == TrivialScene) gTrivialSimulation = means;
}
BENCHMARK(BM_DemoSimulation)->Arg(TrivialScene)->Arg(YardScene)->UseRealTime()->Unit(benchmark::kMillisecond);

double gTrivialPeakMiB = 0.0;

// The peak resident memory in MiB of a glimmerfen child running the scene headless.
void BM_DemoPeakMemory(benchmark::State& state) {
    const int64_t scene = state.range(0);
    const std::string picture = benchHome() + "/" + sceneName(scene) + ".png";
    const double peak = reportGlimmerfenPeak(state, "--headless --frames " + std::to_string(kChildFrames) +
                                                        " --screenshot " + picture + " --resources " + gameFolder(scene));
    if (peak < 0.0) return;
    if (scene == TrivialScene) gTrivialPeakMiB = peak;
    else if (gTrivialPeakMiB > 0.0) state.counters["peak_x_trivial"] = peak / gTrivialPeakMiB;
    state.SetLabel(sceneName(scene));
}
BENCHMARK(BM_DemoPeakMemory)->Arg(TrivialScene)->Arg(YardScene)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
