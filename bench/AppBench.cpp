// The game application's per-frame costs against the same work done raw:
// - 1024 keys and 1024 touches queued through the listeners and delivered to the input manager,
//   against a std::mutex-guarded array append of the same normalised events, a copy, and the same
//   input-manager calls for the copied events;
// - VellPlayer::tick on an empty world, against the same engine calls made directly (the
//   achievement step and the navigation step included).
// Both report allocations per iteration (0 expected).

#include "AllocationCounter.h"
#include "BenchShell.h"

#include "app/DunmarkContext.h"
#include "app/DunmarkRecords.h"
#include "app/GameCenterState.h"
#include "app/VellPlayer.h"
#include "app/VellPlayerImpl.h"
#include "app/linux/EGLHeadlessContext.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "navigation/NavigationManager.h"
#include "gpu/Renderer.h"
#include "render/gl/GLRenderTargetSet.h"
#include "scene/InputManager.h"
#include "scene/JoystickState.h"
#include "scene/VellContext.h"
#include "scene/World.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace {

using namespace vell;

// Events of each kind in one iteration, and also the capacity of the raw baseline's arrays.
constexpr uint32_t kEvents = 1024;

// One player over a copy of the game whose start scene is empty, drawn in a headless context.
struct PlayerBench {
    // Must exist and be current before the player sets up its rendering.
    std::unique_ptr<EGLHeadlessContext> context;
    BenchShell shell;
    std::string folder;
    // Created with the address of the shell above, so the two have to live equally long.
    VellPlayer* player = nullptr;

    // The player is built on first use, shared by all four benchmarks and not deleted, so no
    // teardown runs at exit. The context is made current on each call, because the caller may go
    // on to draw.
    static PlayerBench& get() {
        static PlayerBench* bench = new PlayerBench();
        bench->context->makeCurrent();
        return *bench;
    }

    PlayerBench() {
        // The variables are set before the context is created, since the graphics driver reads
        // them while starting up. With Mesa they select software rendering and limit its
        // rasteriser to two threads, which makes the times depend less on the machine.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("LP_NATIVE_VECTOR_WIDTH", "128", 1);
        setenv("LP_NUM_THREADS", "2", 1);
        const std::string home = std::filesystem::temp_directory_path() / ("vell-app-bench-" + std::to_string(getpid()));
        // Documents and settings go to the temporary folder, so a run neither reads nor changes
        // the user's own.
        setenv("VELL_DOCUMENTS_DIR", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        folder = home + "/game/";
        // Clears what an earlier process with the same id may have left, so the copy starts from
        // an empty folder.
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        std::filesystem::copy(VELL_GAME_DIR, folder, std::filesystem::copy_options::recursive);
        // Replaces the start scene in the copy only; the game's own folder stays as it is. The
        // stream closes at the end of the statement, before the player opens the folder.
        std::ofstream(folder + "templates/start.json") << R"({"entity": {"id": "start"}})";
        context = EGLHeadlessContext::create(64, 64);
        if (!context) std::abort();
        // The size has to agree with the 64 × 64 context and with the figures in the direct-call
        // baseline.
        shell.info.pixelWidth = 64;
        shell.info.pixelHeight = 64;
        player = VellPlayer::create(&shell, folder.c_str());
        player->start();
        player->setupRendering();
        // A few frames run here, so the work of the first ticks stays out of the measurements.
        for (int i = 0; i < 4; ++i) player->tick(16);
    }
};

void BM_InputQueues(benchmark::State& state) {
    PlayerBench& bench = PlayerBench::get();
    VellPlayer& player = *bench.player;
    VellPlayerImpl& impl = *player.impl();
    const DunmarkTouchEvent touch{0, 1, 10.0f, 20.0f};
    // The moves below need a touch that has begun. It is delivered at once, so the queues are
    // empty when counting starts.
    player.onTouchBegan(&touch);
    impl.deliverInput();
    const uint64_t allocationsBefore = vell::test::allocationCount();
    for (auto _ : state) {
        // Cycles through 64 key codes, so 1024 events press each of them 16 times.
        for (uint32_t i = 0; i < kEvents; ++i) player.onKeyDown(i & 63);
        for (uint32_t i = 0; i < kEvents; ++i) player.onTouchMoved(&touch);
        // Empties the queues in the same iteration that filled them, so each round starts with the
        // full capacity.
        impl.deliverInput();
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_iteration"] = benchmark::Counter(
        static_cast<double>(vell::test::allocationCount() - allocationsBefore) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_InputQueues)->Unit(benchmark::kMicrosecond);

// The raw floor: each event appended under a std::mutex (touches normalised over the view as the
// player must), both arrays copied out, and the copies handed to the same input manager.
void BM_InputQueuesRawBaseline(benchmark::State& state) {
    PlayerBench& bench = PlayerBench::get();
    // The engine's own input manager, so both benchmarks pay the same price for handling the
    // delivered events.
    InputManager& input = *bench.player->impl()->engineContext()->getInput();
    const DunmarkDeviceInfo& info = bench.shell.info;
    struct Key {
        uint32_t key, up;
    };
    struct Touch {
        uint32_t kind;
        DunmarkTouchEvent touch;
    };
    // Static arrays of fixed size, so the baseline neither allocates nor puts this much on the
    // stack.
    static Key keys[kEvents];
    static Touch touches[kEvents];
    static Key keysOut[kEvents];
    static Touch touchesOut[kEvents];
    std::mutex mutex;
    uint32_t keyCount = 0;
    uint32_t touchCount = 0;
    const DunmarkTouchEvent touch{0, 1, 10.0f, 20.0f};
    // Begins the touch with identifier 0, the one the moves below refer to.
    input.touchBegan(TouchSample{0, 1, 0.0f, 0.0f});
    const uint64_t allocationsBefore = vell::test::allocationCount();
    for (auto _ : state) {
        for (uint32_t i = 0; i < kEvents; ++i) {
            // The lock is taken for each event, not once for the loop, because listener calls
            // arrive one at a time.
            std::lock_guard<std::mutex> lock(mutex);
            if (keyCount < kEvents) keys[keyCount++] = Key{i & 63, 0};
        }
        for (uint32_t i = 0; i < kEvents; ++i) {
            std::lock_guard<std::mutex> lock(mutex);
            // Points become pixels through the density, and dividing by half the view and
            // subtracting 1 maps them to -1 to 1. With a density of 1 and a view of 64 pixels, x =
            // 10 gives 10 / 32 - 1 = -0.6875 and y = 20 gives -0.375.
            const float d = info.pixelDensity;
            const float x = touch.x * d / (static_cast<float>(info.pixelWidth) * 0.5f) - 1.0f;
            const float y = touch.y * d / (static_cast<float>(info.pixelHeight) * 0.5f) - 1.0f;
            if (touchCount < kEvents) touches[touchCount++] = Touch{1, DunmarkTouchEvent{touch.id, touch.time, x, y}};
        }
        uint32_t keysCopied = 0;
        uint32_t touchesCopied = 0;
        {
            // Copying and resetting the counts share one lock, so an event could not slip in
            // between and be lost. The input manager is called after the lock is released, which
            // keeps it short.
            std::lock_guard<std::mutex> lock(mutex);
            for (uint32_t i = 0; i < keyCount; ++i) keysOut[i] = keys[i];
            for (uint32_t i = 0; i < touchCount; ++i) touchesOut[i] = touches[i];
            keysCopied = keyCount;
            touchesCopied = touchCount;
            keyCount = 0;
            touchCount = 0;
        }
        // Opens the new input frame before any copied event reaches the manager.
        input.beginFrame();
        for (uint32_t i = 0; i < touchesCopied; ++i) {
            const DunmarkTouchEvent& t = touchesOut[i].touch;
            input.touchMoved(TouchSample{static_cast<int32_t>(t.id), static_cast<int64_t>(t.time), t.x, t.y});
        }
        input.setMousePosition(Vector2{0.0f, 0.0f});
        input.setWheelDelta(Vector3{0.0f, 0.0f, 0.0f});
        // The stored flag is 0 for a press, so the comparison passes true for a key that is down.
        for (uint32_t i = 0; i < keysCopied; ++i) input.setKeyState(keysOut[i].key, keysOut[i].up == 0);
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_iteration"] = benchmark::Counter(
        static_cast<double>(vell::test::allocationCount() - allocationsBefore) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_InputQueuesRawBaseline)->Unit(benchmark::kMicrosecond);

void BM_PlayerTick(benchmark::State& state) {
    VellPlayer& player = *PlayerBench::get().player;
    const uint64_t allocationsBefore = vell::test::allocationCount();
    for (auto _ : state) {
        // Advances the game by 16 ms; using the result keeps the call from being optimised away.
        benchmark::DoNotOptimize(player.tick(16));
    }
    state.counters["allocs_per_frame"] = benchmark::Counter(
        static_cast<double>(vell::test::allocationCount() - allocationsBefore) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlayerTick)->Unit(benchmark::kMicrosecond);

// The tick's engine calls made directly on the same engine.
void BM_PlayerTickDirectCalls(benchmark::State& state) {
    VellPlayerImpl& impl = *PlayerBench::get().player->impl();
    VellContext& engine = *impl.engineContext();
    World& world = *impl.world();
    InputManager& input = *engine.getInput();
    // The direct calls need the GL class itself. The unchecked cast holds because the player draws
    // through OpenGL here.
    auto& targets = static_cast<GLRenderTargetSet&>(*engine.getRenderTargets());
    Renderer& renderer = *engine.getRenderer();
    NavigationManager& navigation = *impl.navigationManager();
    const uint64_t allocationsBefore = vell::test::allocationCount();
    for (auto _ : state) {
        // The calls follow a frame's order: input and screen size first, then services, navigation
        // and world, then drawing. Changing the order would change the work being compared.
        input.beginFrame();
        input.setMousePosition(Vector2{0.0f, 0.0f});
        input.setWheelDelta(Vector3{0.0f, 0.0f, 0.0f});
        targets.setScreenSize(64, 64);
        engine.setScreenMetrics(Vector2{64.0f, 64.0f}, 1, 1.0f, 72.0f);
        GameCenterState::instance().update();
        engine.update();
        navigation.update();
        // Navigation results are handed over before the world ticks, so the world sees them in the
        // same frame.
        navigation.deliverResults();
        benchmark::DoNotOptimize(world.tick(16));
        targets.invalidateBinding();
        // Pending uploads are processed before the world draws, so that drawing finds its data in
        // place.
        renderer.processPendingUploads();
        world.render(targets, renderer);
        renderer.endFrame();
        targets.endFrame();
    }
    state.counters["allocs_per_frame"] = benchmark::Counter(
        static_cast<double>(vell::test::allocationCount() - allocationsBefore) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlayerTickDirectCalls)->Unit(benchmark::kMicrosecond);

}  // namespace
