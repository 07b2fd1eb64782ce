// The box scenes of BoxScenes.h (the game's crate mesh and texture set "crate", drawn by the game's
// own draw style "box", whose vertex shader reads the model matrix per instance) drawn by the
// headless player at 860 × 640 on llvmpipe, each against a raw baseline in the same run that draws
// the same boxes, at their render transforms of the frame, with the fewest GL calls: one program,
// one instanced draw of a box sorted front to back. Arguments: the scene (0 "static", 1 "falling",
// 2 "scripted"), the number of boxes (1,000 and 10,000: a 10 × 10 × 10 and a 25 × 20 × 20 grid) and
// the type of the layer "world" (0 "octree", 1 "simple").
// Each scene runs a fixed number of frames after a fixed warm-up, so that runs see the same
// frames. Counters, per frame:
// - samples: fragments passing the depth test (an occlusion query around the frame);
//   samples_x_raw against the baseline's (goal: at most 1.1);
// - draws: GL draw calls (draws_x_raw against the baseline's one);
// Frames run as the headless player runs them: the screen cleared, the tick, then the swap, which
// waits for the frame before this one only, so that the frame thread makes the next frame while the
// rasteriser draws the last one. The samples of a frame are read once the next frame's swap has
// waited for it.
// - frame_ms: the frame's wall time (clear, tick and swap); frame_x_raw against the baseline's;
// - main_cpu_ms: the frame thread's CPU time of the same; main_cpu_x_raw against the baseline's
//   clear, upload, draw and swap;
// - raster_cpu_ms: the rasteriser threads' CPU time (llvmpipe's, every thread's summed) over the
//   frame;
// - frame_x_sum: frame_ms over main_cpu_ms + raster_cpu_ms: 1 when the frame thread waits for the
//   drawing of each frame, less as the two overlap;
// - instance_rows: instance rows (one box's model matrix, 48 bytes) uploaded per frame: bytes of
//   vertex-buffer data given to GL, over 48;
// - rows_written: instance rows the static meshes wrote per frame, uploaded or not: 0 in a scene
//   where nothing moved (each view draws its kept list from the rows the renderer holds);
// - frame_allocs: operator new calls and the physics library's allocations of the frame thread
//   during the tick, over the frames after
//   the first, which is the first drawn inside an occlusion query: llvmpipe compiles the box
//   shader anew for it, allocating in the driver. Goal 0; falling boxes may still grow the list
//   of a render tree node the first time it holds more objects;
// - us_per_box: frame_ms over the boxes, in microseconds: the step's cost per object, to set
//   beside the same scene's at another size;
// - page_faults: the process's minor page faults (getrusage) over the frame, every thread's;
// - brk_calls: the program break's moves (brk system calls, counted by a seccomp trap) over the
//   frame: a heap trimmed and grown again each frame shows here and in page_faults;
// - peak_mib: the process's peak resident memory (VmHWM) since the scene's player was made
//   (the peak is reset first). Memory a scene run before it gave back may still be mapped:
//   for a scene's own figure run it alone (--benchmark_filter=BM_BoxScene/1). It counts what this
//   program maps beside the engine too (the other benchmarks' libraries and baselines).
// BM_BoxSceneEngine plays the same scenes on a GL table whose every entry does nothing, after a
// short warm-up on llvmpipe: the engine's own cost alone, counter engine_cpu_ms (the tick's CPU
// time on the frame thread) and engine_us_per_box. Its draw path is counted in instructions by
//   valgrind --tool=callgrind --toggle-collect='vell::LayerSystem::renderLayer*'
// over --benchmark_filter=BM_BoxSceneEngine/<scene>/<count>/<layer type>: the counts start at the
// first measured frame, and the total over kEngineFrames frames and the boxes is the draw path's
// instructions per box (collect and draw).
// BM_BoxScenePeakMemory gives the game's own figure: the peak resident memory (VmHWM, as the
// child's resource usage reports it) of a glimmerfen child playing the same scene headless at
// 860 × 640 for the warm-up and measured frames, counter peak_mib.
// BM_BoxSceneGrowth plays a scene so at 1,000 and at 10,000 boxes and gives what each box adds to
// the peak: kib_per_box, (peak at 10,000 − peak at 1,000) / 9,000 in KiB, and growth_x_goal against
// the scene's goal (static 4, falling 20, scripted 10 KiB a box). Its raw baseline is the child
// vell_box_raw (bench/child/BoxRawPlayer.cpp), which draws the same boxes with the same draw style
// by raw GL calls, as many frames, one in flight: raw_kib_per_box is what the GL driver alone keeps
// per box (mostly the software rasteriser's binned triangles, two frames of them), kib_per_box_x_raw
// the scene's growth against it and engine_kib_per_box the difference.

#include "AllocationCounter.h"
#include "BenchShell.h"
#include "BoxScenes.h"
#include "HeadlessGL.h"
#include "RawBoxArrays.h"

#include "app/VellPlayer.h"
#include "app/VellPlayerImpl.h"
#include "app/linux/EGLHeadlessContext.h"
#include "app/linux/ShellGL.h"
#include "components/MeshDataComponent.h"
#include "components/StaticMeshComponent.h"
#include "core/math/BoundingBox.h"
#include "core/math/Matrix44.h"
#include "render/Viewport.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLStateCache.h"
#include "scene/Entity.h"
#include "scene/SpatialComponent.h"
#include "gpu/Renderer.h"
#include "scene/VellContext.h"
#include "scene/World.h"

#include <EGL/egl.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#endif
#include <dlfcn.h>
#include <LinearMath/btAlignedAllocator.h>
#include <benchmark/benchmark.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vell;
using test::boxSceneName;
using test::FallingBoxScene;
using test::ScriptedBoxScene;
using test::StaticBoxScene;
using test::writeBoxGame;

const char* sceneName(int64_t scene) { return boxSceneName(scene); }
const char* layerTypeName(int64_t type) { return type == 0 ? "octree" : "simple"; }

constexpr uint32_t kWidth = 860;
constexpr uint32_t kHeight = 640;
#ifdef NDEBUG
constexpr uint32_t kWarmUpFrames = 120;
constexpr int kFrames = 240;
#else
constexpr uint32_t kWarmUpFrames = 10;
constexpr int kFrames = 5;
#endif

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "BM_BoxScene: %s\n", what);
    std::abort();
}

// Folders of the runs: documents, settings and one game copy per scene.
const std::string& benchHome() {
    static const std::string home = makeBenchHome("vell-box-bench");
    return home;
}

// One game copy per scene, size and layer type.
std::string gameFolder(int64_t scene, int count, const std::string& layerType) {
    const std::string folder =
        benchHome() + "/" + sceneName(scene) + "-" + std::to_string(count) + "-" + layerType + "/";
    if (std::filesystem::exists(folder)) return folder;
    std::filesystem::copy(VELL_GAME_DIR, folder, std::filesystem::copy_options::recursive);
    writeBoxGame(folder, scene, count, layerType);
    return folder;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The process's peak resident memory in MiB, and its reset to the current resident size.
double peakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A copy of the current GL table whose draw entries count their calls, and whose buffer entries
// count the vertex-buffer bytes given to GL.
GLFunctions gForward;
uint64_t gDrawCalls = 0;
uint64_t gVertexBytes = 0;

void countBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    if (target == GL_ARRAY_BUFFER && data != nullptr) gVertexBytes += uint64_t(size);
    gForward.glBufferData(target, size, data, usage);
}
void countBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    if (target == GL_ARRAY_BUFFER) gVertexBytes += uint64_t(size);
    gForward.glBufferSubData(target, offset, size, data);
}

template <auto Member, typename F>
struct CountingEntry;
template <auto Member, typename R, typename... A>
struct CountingEntry<Member, R (*)(A...)> {
    static R call(A... arguments) {
        ++gDrawCalls;
        return (gForward.*Member)(arguments...);
    }
};

bool isDrawEntry(std::string_view name) {
    return name.starts_with("glDrawArrays") || name.starts_with("glDrawElements") ||
           name.starts_with("glDrawRangeElements");
}

GLFunctions countingTable(const GLFunctions& real) {
    gForward = real;
    GLFunctions table = real;
#define VELL_COUNT_DRAWS(name)                                                               \
    if (isDrawEntry(#name) && real.name != nullptr)                                           \
        table.name = &CountingEntry<&GLFunctions::name, decltype(GLFunctions::name)>::call;
    VELL_GL_FUNCTIONS(VELL_COUNT_DRAWS)
#undef VELL_COUNT_DRAWS
    table.glBufferData = &countBufferData;
    table.glBufferSubData = &countBufferSubData;
    return table;
}

// The entries the benchmark needs beyond the engine's table: occlusion queries and instancing
// (GL 3.3, which llvmpipe exceeds).
struct BenchGL {
    decltype(&::glGenQueries) genQueries = nullptr;
    decltype(&::glDeleteQueries) deleteQueries = nullptr;
    decltype(&::glBeginQuery) beginQuery = nullptr;
    decltype(&::glEndQuery) endQuery = nullptr;
    decltype(&::glGetQueryObjectuiv) getQueryObjectuiv = nullptr;
    decltype(&::glDrawElementsInstanced) drawElementsInstanced = nullptr;
    decltype(&::glVertexAttribDivisor) vertexAttribDivisor = nullptr;

    BenchGL() {
        const char* version = reinterpret_cast<const char*>(gl().glGetString(GL_VERSION));
        const double number = version != nullptr ? std::atof(version) : 0.0;
        if (number < 3.3) fail("GL 3.3 or later needed");
        load(genQueries, "glGenQueries");
        load(deleteQueries, "glDeleteQueries");
        load(beginQuery, "glBeginQuery");
        load(endQuery, "glEndQuery");
        load(getQueryObjectuiv, "glGetQueryObjectuiv");
        load(drawElementsInstanced, "glDrawElementsInstanced");
        load(vertexAttribDivisor, "glVertexAttribDivisor");
    }
    template <typename F>
    static void load(F& entry, const char* name) {
        entry = reinterpret_cast<F>(eglGetProcAddress(name));
        if (entry == nullptr) fail(name);
    }
};

// The boxes' shape for the baseline: position and normal, four vertices a face.
const char* const kRawVertex = R"(#version 120
attribute vec3 aV; attribute vec3 aN; attribute vec4 aM0; attribute vec4 aM1; attribute vec4 aM2;
uniform mat4 u_viewProj; varying vec3 vN;
void main(void) {
    vec4 p = vec4(aV, 1.0);
    vec3 world = vec3(dot(aM0, p), dot(aM1, p), dot(aM2, p));
    vN = vec3(dot(aM0.xyz, aN), dot(aM1.xyz, aN), dot(aM2.xyz, aN));
    gl_Position = u_viewProj * vec4(world, 1.0);
})";
const char* const kRawFragment = R"(#version 120
varying vec3 vN;
void main(void) { gl_FragColor = vec4(vec3(0.3 + 0.7 * max(dot(normalize(vN), vec3(0.3, 0.5, 0.8)), 0.0)), 1.0); })";

// The baseline's GL objects and the boxes it draws.
class RawBoxes {
public:
    explicit RawBoxes(const BenchGL& ext) : ext_(ext) {
        const GLFunctions& f = gl();
        program_ = f.glCreateProgram();
        for (const auto& [type, source] : {std::pair{GL_VERTEX_SHADER, kRawVertex}, {GL_FRAGMENT_SHADER, kRawFragment}}) {
            const GLuint shader = f.glCreateShader(type);
            f.glShaderSource(shader, 1, &source, nullptr);
            f.glCompileShader(shader);
            f.glAttachShader(program_, shader);
            f.glDeleteShader(shader);
        }
        const char* names[] = {"aV", "aN", "aM0", "aM1", "aM2"};
        for (GLuint i = 0; i < 5; ++i) f.glBindAttribLocation(program_, i, names[i]);
        f.glLinkProgram(program_);
        GLint linked = GL_FALSE;
        f.glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) fail("the baseline program does not link");
        viewProj_ = f.glGetUniformLocation(program_, "u_viewProj");
        f.glGenVertexArrays(1, &vertexArray_);
        f.glGenBuffers(3, buffers_);
    }
    ~RawBoxes() {
        const GLFunctions& f = gl();
        f.glDeleteBuffers(3, buffers_);
        f.glDeleteVertexArrays(1, &vertexArray_);
        f.glDeleteProgram(program_);
    }

    // The unit box of the mesh's bounds.
    void setBox(const BoundingBox& bounds) {
        std::vector<float> vertices;
        std::vector<uint16_t> indices;
        rawBoxShape(&bounds.min.x, &bounds.max.x, vertices, indices);
        bindRawBoxArrays(vertexArray_, buffers_, vertices, indices,
                         [&](GLuint index, GLuint divisor) { ext_.vertexAttribDivisor(index, divisor); });
        gl().glBindVertexArray(0);
        indexCount_ = GLsizei(indices.size());
    }

    // The boxes' world matrices, front to back from the eye, as rows 0 to 2 each.
    void setInstances(const std::vector<Matrix44>& models, const Vector3& eye) {
        order_.clear();
        for (const Matrix44& m : models) {
            const float dx = m.m[12] - eye.x, dy = m.m[13] - eye.y, dz = m.m[14] - eye.z;
            order_.push_back({dx * dx + dy * dy + dz * dz, &m});
        }
        std::sort(order_.begin(), order_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        rows_.clear();
        for (const auto& [distance, m] : order_) {
            const float r[12] = {m->m[0], m->m[4], m->m[8],  m->m[12], m->m[1], m->m[5],
                                 m->m[9], m->m[13], m->m[2], m->m[6], m->m[10], m->m[14]};
            rows_.insert(rows_.end(), r, r + 12);
        }
    }

    // Uploads the instances and draws them in one call into the bound target.
    void draw(const Matrix44& viewProjection) {
        const GLFunctions& f = gl();
        f.glUseProgram(program_);
        f.glUniformMatrix4fv(viewProj_, 1, GL_FALSE, viewProjection.m);
        f.glBindBuffer(GL_ARRAY_BUFFER, buffers_[2]);
        f.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(rows_.size() * 4), rows_.data(), GL_STREAM_DRAW);
        f.glBindVertexArray(vertexArray_);
        ext_.drawElementsInstanced(GL_TRIANGLES, indexCount_, GL_UNSIGNED_SHORT, nullptr, GLsizei(rows_.size() / 12));
        f.glBindVertexArray(0);
        f.glBindBuffer(GL_ARRAY_BUFFER, 0);
        f.glUseProgram(0);
    }

private:
    const BenchGL& ext_;
    GLuint program_ = 0;
    GLint viewProj_ = -1;
    GLuint vertexArray_ = 0;
    GLuint buffers_[3] = {};
    GLsizei indexCount_ = 0;
    std::vector<std::pair<float, const Matrix44*>> order_;
    std::vector<float> rows_;
};

// One scene's player in the process's headless context.
class ScenePlayer {
public:
    ScenePlayer(int64_t scene, int count, int64_t layerType, uint32_t warmUpFrames = kWarmUpFrames) {
        benchHome();
        shell_.info.pixelWidth = kWidth;
        shell_.info.pixelHeight = kHeight;
        shell_.info.pixelDensity = 1.0f;
        const std::string folder = gameFolder(scene, count, layerTypeName(layerType));
        player_.reset(VellPlayer::create(&shell_, folder.c_str()));
        player_->start();
        player_->setupRendering();
        for (uint32_t i = 0; i < warmUpFrames || !loaded(); ++i) {
            if (i > 100 * kWarmUpFrames) fail("the scene does not load");
            waitForBackgroundWork();
            drawFrame();
        }
    }

    void waitForBackgroundWork() {
        player_->startBackgroundWork();
        while (!player_->isBackgroundIdle()) usleep(100);
    }
    void drawFrame() {
        clearScreen(kWidth, kHeight);
        tick();
        gl().glFinish();
    }
    // One frame's tick, without the screen's clear and the wait for the GL work.
    void tick() { benchmark::DoNotOptimize(player_->tick(16)); }
    bool loaded() const { return world()->areAllEntitiesLoaded(); }
    World* world() const { return player_->impl()->world(); }
    // The view the last frame drew (the only one).
    const Viewport& view() const { return player_->impl()->engineContext()->getRenderer()->getViewport(); }

    // The render matrices of every drawn box, and the bounds of their mesh.
    std::vector<Matrix44> boxMatrices(BoundingBox& bounds) const {
        std::vector<Matrix44> models;
        collectBoxes(*world()->getRootEntity(), bounds, models);
        if (models.empty()) fail("no boxes");
        return models;
    }

private:
    static void collectBoxes(Entity& entity, BoundingBox& bounds, std::vector<Matrix44>& models) {
        auto* mesh = static_cast<StaticMeshComponent*>(entity.getComponentByType(StaticMeshComponent::typeId()));
        if (mesh != nullptr && mesh->getMeshComponent() != nullptr && entity.getSpatial() != nullptr) {
            bounds = *mesh->getMeshComponent()->getBoundingBox();
            models.push_back(entity.getSpatial()->getRenderMatrix());
        }
        for (Entity& child : entity.getChildren()) collectBoxes(child, bounds, models);
    }

    BenchShell shell_;
    std::unique_ptr<VellPlayer> player_;
};

// The physics library's allocations on this thread, counted beside operator new's.
thread_local uint64_t tPhysicsAllocations = 0;
void* countedPhysicsAlloc(size_t size) {
    ++tPhysicsAllocations;
    return std::malloc(size);
}
void physicsFree(void* block) { std::free(block); }

uint64_t frameAllocations() { return test::threadAllocationCount() + tPhysicsAllocations; }

std::unique_ptr<EGLHeadlessContext>& context() {
    static std::unique_ptr<EGLHeadlessContext> made = [] {
        benchHome();
        std::unique_ptr<EGLHeadlessContext> c = EGLHeadlessContext::create(int32_t(kWidth), int32_t(kHeight));
        if (!c) fail("no headless context");
        keepGLDriverLoaded();
        return c;
    }();
    return made;
}

// The brk system calls of the process, every thread's: a seccomp filter traps those made from
// the C library's brk (the heap's calls come through it), and the trap counts each and makes it
// again from elsewhere, giving its result to the caller. Programs this one starts have the
// library elsewhere, so their calls pass.
std::atomic<uint64_t> gBrkCalls{0};

void onTrappedSystemCall(int, siginfo_t* info, void* context) {
    if (info->si_syscall != SYS_brk) return;
    auto* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    gBrkCalls.fetch_add(1, std::memory_order_relaxed);
    registers[REG_RAX] = syscall(SYS_brk, registers[REG_RDI]);
}

// False where the kernel refuses the filter; brk_calls then stays 0.
bool countBrkCalls() {
    static const bool installed = [] {
        const auto brk = reinterpret_cast<uintptr_t>(dlsym(RTLD_DEFAULT, "brk"));
        if (brk == 0) return false;
        struct sigaction action {};
        action.sa_sigaction = &onTrappedSystemCall;
        action.sa_flags = SA_SIGINFO;
        if (sigaction(SIGSYS, &action, nullptr) != 0) return false;
        const auto low = uint32_t(brk), high = uint32_t(brk >> 32);
        constexpr uint32_t kIp = offsetof(seccomp_data, instruction_pointer);
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_brk, 0, 6),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kIp + 4),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, high, 0, 4),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kIp),
            BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, low, 0, 2),
            BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, low + 64, 1, 0),  // the function's system call lies near its start
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
        return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
    }();
    return installed;
}

// The CPU time in ms of the rasteriser's threads (llvmpipe's, named "llvmpipe-N"), summed.
double rasterCpuMs() {
    double total = 0.0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (!name.starts_with("llvmpipe")) continue;
        uint64_t runNs = 0;
        std::ifstream(task.path() / "schedstat") >> runNs;
        total += double(runNs) * 1e-6;
    }
    return total;
}

uint64_t minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return uint64_t(usage.ru_minflt);
}

double wallMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

struct FrameFigures {
    double wallMs = 0.0;
    double cpuMs = 0.0;
    double rasterMs = 0.0;
    double rows = 0.0;
    double written = 0.0;
    double samples = 0.0;
    double draws = 0.0;
    double allocs = 0.0;
    double faults = 0.0;
    double brks = 0.0;
};

void BM_BoxScene(benchmark::State& state) {
    const int64_t scene = state.range(0);
    const int count = int(state.range(1));
    const int64_t layerType = state.range(2);
    EGLHeadlessContext& ctx = *context();
    ctx.makeCurrent();
    const bool brkCounted = countBrkCalls();
    resetPeak();
    btAlignedAllocSetCustom(countedPhysicsAlloc, physicsFree);
    auto player = std::make_unique<ScenePlayer>(scene, count, layerType);
    const BenchGL ext;
    // A query per frame of two: a frame's samples are read once the next frame's swap has waited
    // for it.
    GLuint queries[2] = {};
    ext.genQueries(2, queries);
    const GLFunctions counting = countingTable(ctx.functions());
    const auto readSamples = [&](GLuint query) {
        GLuint samples = 0;
        ext.getQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
        return double(samples);
    };

    FrameFigures engine;
    int frame = 0;
    ctx.swapBuffers();
    const double rasterBefore = rasterCpuMs();
    for (auto _ : state) {
        state.PauseTiming();
        player->waitForBackgroundWork();
        setGLFunctions(&counting);
        const uint64_t drawsBefore = gDrawCalls;
        const uint64_t bytesBefore = gVertexBytes;
        const uint64_t writtenBefore = StaticMeshComponent::instanceRowsWritten();
        const GLuint query = queries[frame % 2];
        state.ResumeTiming();
        const double cpuBefore = threadCpuMs();
        const double wallBefore = wallMs();
        clearScreen(kWidth, kHeight);
        ext.beginQuery(GL_SAMPLES_PASSED, query);
        const uint64_t allocsBefore = frameAllocations();
        const uint64_t faultsBefore = minorFaults();
        const uint64_t brksBefore = gBrkCalls.load();
        player->tick();
        if (frame > 0) engine.allocs += double(frameAllocations() - allocsBefore);
        ext.endQuery(GL_SAMPLES_PASSED);
        ctx.swapBuffers();
        engine.faults += double(minorFaults() - faultsBefore);
        engine.brks += double(gBrkCalls.load() - brksBefore);
        engine.cpuMs += threadCpuMs() - cpuBefore;
        engine.wallMs += wallMs() - wallBefore;
        state.PauseTiming();
        engine.draws += double(gDrawCalls - drawsBefore);
        engine.rows += double(gVertexBytes - bytesBefore) / 48.0;
        engine.written += double(StaticMeshComponent::instanceRowsWritten() - writtenBefore);
        if (frame > 0) engine.samples += readSamples(queries[(frame + 1) % 2]);
        ++frame;
        setGLFunctions(&ctx.functions());
        state.ResumeTiming();
    }
    engine.rasterMs = rasterCpuMs() - rasterBefore;
    gl().glFinish();
    engine.samples += readSamples(queries[(frame + 1) % 2]);
    const double frames = double(state.iterations());
    const double peak = peakMiB();
    // BOX_BENCH_SHOTS names a folder for a picture of each scene's last frame.
    if (const char* shots = std::getenv("BOX_BENCH_SHOTS")) {
        clearScreen(kWidth, kHeight);
        player->tick();
        gl().glFinish();
        saveScreenshot(kWidth, kHeight, (std::string(shots) + "/" + sceneName(scene) + "-" + std::to_string(count) + ".png").c_str());
    }

    // The baseline over the last frame's boxes, in the same view.
    BoundingBox bounds;
    const std::vector<Matrix44> models = player->boxMatrices(bounds);
    const Viewport view = player->view();
    FrameFigures raw;
    {
        RawBoxes boxes(ext);
        boxes.setBox(bounds);
        glState().invalidate();
        gl().glFinish();
        const double rasterBefore = rasterCpuMs();
        for (int i = 0; i < kFrames; ++i) {
            const double cpuBefore = threadCpuMs();
            const double wallBefore = wallMs();
            clearScreen(kWidth, kHeight);
            gl().glEnable(GL_DEPTH_TEST);
            gl().glEnable(GL_CULL_FACE);
            ext.beginQuery(GL_SAMPLES_PASSED, queries[i % 2]);
            boxes.setInstances(models, view.eyePosition);
            boxes.draw(view.viewProjection);
            ext.endQuery(GL_SAMPLES_PASSED);
            ctx.swapBuffers();
            raw.cpuMs += threadCpuMs() - cpuBefore;
            raw.wallMs += wallMs() - wallBefore;
            if (i > 0) raw.samples += readSamples(queries[(i + 1) % 2]);
            raw.draws += 1.0;
        }
        raw.rasterMs = rasterCpuMs() - rasterBefore;
        gl().glFinish();
        raw.samples += readSamples(queries[(kFrames + 1) % 2]);
        glState().invalidate();
    }
    ext.deleteQueries(2, queries);
    player.reset();
    btAlignedAllocSetCustom(nullptr, nullptr);

    state.counters["boxes"] = double(models.size());
    state.counters["samples"] = engine.samples / frames;
    state.counters["samples_x_raw"] = (engine.samples / frames) / (raw.samples / kFrames);
    state.counters["draws"] = engine.draws / frames;
    state.counters["draws_x_raw"] = (engine.draws / frames) / (raw.draws / kFrames);
    state.counters["frame_ms"] = engine.wallMs / frames;
    state.counters["frame_x_raw"] = (engine.wallMs / frames) / (raw.wallMs / kFrames);
    state.counters["main_cpu_ms"] = engine.cpuMs / frames;
    state.counters["main_cpu_x_raw"] = (engine.cpuMs / frames) / (raw.cpuMs / kFrames);
    state.counters["raster_cpu_ms"] = engine.rasterMs / frames;
    state.counters["raster_cpu_x_raw"] = (engine.rasterMs / frames) / (raw.rasterMs / kFrames);
    state.counters["frame_x_sum"] = engine.wallMs / (engine.cpuMs + engine.rasterMs);
    state.counters["instance_rows"] = engine.rows / frames;
    state.counters["rows_written"] = engine.written / frames;
    state.counters["frame_allocs"] = engine.allocs / std::max(frames - 1.0, 1.0);
    state.counters["us_per_box"] = engine.wallMs / frames * 1e3 / double(models.size());
    state.counters["page_faults"] = engine.faults / frames;
    state.counters["brk_calls"] = engine.brks / frames;
    state.counters["peak_mib"] = peak;
    state.SetLabel(std::string(sceneName(scene)) + " " + std::to_string(count) + " " + layerTypeName(layerType) +
                   (brkCounted ? "" : " (brk calls not counted)"));
}
BENCHMARK(BM_BoxScene)
    ->ArgsProduct({{StaticBoxScene, FallingBoxScene, ScriptedBoxScene}, {1000, 10000}, {0, 1}})
    ->Iterations(kFrames)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

constexpr uint32_t kEngineWarmUpFrames = 4;
constexpr int kEngineFrames = 10;

void BM_BoxSceneEngine(benchmark::State& state) {
    const int64_t scene = state.range(0);
    const int count = int(state.range(1));
    EGLHeadlessContext& ctx = *context();
    ctx.makeCurrent();
    auto player = std::make_unique<ScenePlayer>(scene, count, state.range(2), kEngineWarmUpFrames);
    const GLFunctions noOp = noOpGLTable();
    double cpuMs = 0.0;
    CALLGRIND_ZERO_STATS;
    for (auto _ : state) {
        state.PauseTiming();
        player->waitForBackgroundWork();
        setGLFunctions(&noOp);
        state.ResumeTiming();
        const double before = threadCpuMs();
        player->tick();
        cpuMs += threadCpuMs() - before;
        state.PauseTiming();
        setGLFunctions(&ctx.functions());
        state.ResumeTiming();
    }
    glState().invalidate();
    player.reset();
    const double frames = double(state.iterations());
    state.counters["engine_cpu_ms"] = cpuMs / frames;
    state.counters["engine_us_per_box"] = cpuMs / frames * 1e3 / double(count);
    state.SetLabel(std::string(sceneName(scene)) + " " + std::to_string(count) + " " + layerTypeName(state.range(2)));
}
BENCHMARK(BM_BoxSceneEngine)
    ->ArgsProduct({{StaticBoxScene, FallingBoxScene, ScriptedBoxScene}, {1000, 10000}, {0, 1}})
    ->Iterations(kEngineFrames)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The peak resident memory in MiB of a glimmerfen child playing the scene headless.
void BM_BoxScenePeakMemory(benchmark::State& state) {
    const int64_t scene = state.range(0);
    const int count = int(state.range(1));
    const std::string picture = benchHome() + "/" + sceneName(scene) + "-" + std::to_string(count) + "-child.png";
    reportGlimmerfenPeak(state, "--headless --size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                    " --frames " + std::to_string(kWarmUpFrames + uint32_t(kFrames)) +
                                    " --screenshot " + picture + " --resources " + gameFolder(scene, count, "octree"));
    state.SetLabel(std::string(sceneName(scene)) + " " + std::to_string(count));
}
// What a box adds to the game's peak: two children, at 1,000 and at 10,000 boxes.
void BM_BoxSceneGrowth(benchmark::State& state) {
    const int64_t scene = state.range(0);
    const auto peakAt = [&](int count) {
        const std::string picture = benchHome() + "/" + sceneName(scene) + "-" + std::to_string(count) + "-growth.png";
        return glimmerfenPeakMiB("--headless --size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                 " --frames " + std::to_string(kWarmUpFrames + uint32_t(kFrames)) + " --screenshot " +
                                 picture + " --resources " + gameFolder(scene, count, "octree"));
    };
    // The raw baseline draws the boxes where the scene starts them; moving boxes give their rows
    // to GL every frame.
    const auto rawPeakAt = [&](int count) {
        return childPeakMiB(VELL_BOX_RAW, gameFolder(scene, count, "octree") + " " + std::to_string(count) + " " +
                                              std::to_string(kWarmUpFrames + uint32_t(kFrames)) + " " +
                                              std::to_string(kWidth) + " " + std::to_string(kHeight) +
                                              (scene == StaticBoxScene ? "" : " moving"));
    };
    // The driver keeps the shaders it compiles in the cache of the benchmark's home, and the first
    // child of a program compiles them with the compiler's memory in its peak: a 1,000-box peak
    // shows it, a 10,000-box one hides it, and the growth came out that much too small. A run of
    // each child first, not measured, leaves both measured runs the compiled shaders.
    peakAt(1000);
    rawPeakAt(1000);
    double small = 0.0, large = 0.0, rawSmall = 0.0, rawLarge = 0.0;
    for (auto _ : state) {
        small = peakAt(1000);
        large = peakAt(10000);
        rawSmall = rawPeakAt(1000);
        rawLarge = rawPeakAt(10000);
    }
    if (small < 0.0 || large < 0.0) {
        state.SkipWithError("a glimmerfen child did not run to its end");
        return;
    }
    if (rawSmall < 0.0 || rawLarge < 0.0) {
        state.SkipWithError("a vell_box_raw child did not run to its end");
        return;
    }
    const double goalKiB = scene == StaticBoxScene ? 4.0 : scene == FallingBoxScene ? 20.0 : 10.0;
    const double kibPerBox = (large - small) * 1024.0 / 9000.0;
    const double rawKibPerBox = (rawLarge - rawSmall) * 1024.0 / 9000.0;
    state.counters["peak_1000_mib"] = small;
    state.counters["peak_10000_mib"] = large;
    state.counters["kib_per_box"] = kibPerBox;
    state.counters["growth_x_goal"] = kibPerBox / goalKiB;
    state.counters["raw_kib_per_box"] = rawKibPerBox;
    state.counters["engine_kib_per_box"] = kibPerBox - rawKibPerBox;
    state.counters["kib_per_box_x_raw"] = kibPerBox / rawKibPerBox;
    state.SetLabel(sceneName(scene));
}
BENCHMARK(BM_BoxSceneGrowth)
    ->Arg(StaticBoxScene)
    ->Arg(FallingBoxScene)
    ->Arg(ScriptedBoxScene)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_BoxScenePeakMemory)
    ->ArgsProduct({{StaticBoxScene, FallingBoxScene, ScriptedBoxScene}, {1000, 10000}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
