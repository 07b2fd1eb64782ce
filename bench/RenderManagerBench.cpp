// 10,000 static box meshes (4 meshes, 8 programs × 4 texture sets, a matrix each) drawn through
// the octree and the simple render manager, against a raw loop of glDrawElements over the same
// records pre-sorted by program and texture set, making the same glUseProgram, texture-binding
// and glUniform calls and testing every box against the frustum itself. With all boxes in view
// (argument 0) and with 60 % of them outside it (argument 1); on llvmpipe at 16 × 16 (argument 2
// = 0) and on a table whose every GL entry does nothing (1: the engine's own cost alone). Both
// managers end in the drawing stage, which keys every visible box afresh in each view (program,
// material, mesh and depth, so that a moved box or a changed blend is drawn in its place) where
// the raw loop walks a list sorted once: on the no-op table both managers are meant to cost at
// most 1.5 of the raw loop's instructions, all in view or 60 % outside (valgrind --tool=callgrind
// over one argument pair: the inclusive counts of collect and draw over rawView's, each over its
// calls). Counter "vs_raw" is the wall-time ratio of the same run, which a busy machine raises;
// counter "allocs/view" is the allocations of one view. The grid lies square to the view, every
// box at one depth, and a view like the last takes its order without sorting again; the box
// scenes (BoxScenesBench) have views to sort.
// The meshes are the benchmark's own GL buffers, drawn by the objects' callbacks. Last, the stage's
// sort alone over objects that each have a z-order of their own (BM_DrawStageDistinctZOrders).

#include "AllocationCounter.h"
#include "HeadlessGL.h"

#include "assets/formats/Bitmap.h"
#include "assets/formats/TextureChannel.h"
#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "render/DrawStage.h"
#include "render/OctreeRenderManager.h"
#include "render/RenderableObject.h"
#include "render/SimpleRenderManager.h"
#include "render/Viewport.h"
#include "gpu/RendererMaterial.h"
#include "gpu/TextureDescription.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLRenderTargetSet.h"
#include "render/gl/GLRenderer.h"
#include "render/gl/GLShaderProgram.h"
#include "render/gl/GLShaderUtils.h"
#include "render/gl/GLTexture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vell;

constexpr uint32_t kObjects = 10000;
constexpr uint32_t kPrograms = 8;
constexpr uint32_t kSets = 4;
constexpr uint32_t kMeshes = 4;
constexpr int32_t kSurface = 16;

struct Scene;

// One drawn box: its render record, its matrix and what it is drawn with.
struct Record {
    RenderableObject object;
    Scene* scene = nullptr;
    Matrix44 model;
    uint32_t mesh = 0;
    uint32_t program = 0;
    uint32_t set = 0;
};

struct Mesh {
    GLuint vertices = 0;
    GLuint indices = 0;
    GLsizei indexCount = 0;
};

void drawRecord(RenderableObject* o);
void bindRecordMaterial(RenderableObject* o);
constexpr RenderableFunctions kRecordFunctions{.drawFn = drawRecord, .bindMaterialFn = bindRecordMaterial};

// The context, renderer, programs, texture sets, materials, meshes and records all runs share.
struct Scene : HeadlessRenderer {
    std::vector<std::unique_ptr<GLShaderProgram>> programs;
    std::vector<GLint> mvpLocations;
    std::vector<GLint> samplerLocations;
    std::vector<std::unique_ptr<RendererTexture>> textures;
    std::vector<std::unique_ptr<RendererMaterial>> materials;  // program × kSets + set
    Mesh meshes[kMeshes];
    std::vector<Record> records;
    std::vector<const Record*> sorted;  // by program, then set

    static Scene& get() {
        static Scene* scene = new Scene();
        scene->context->makeCurrent();
        return *scene;
    }

    Scene() : HeadlessRenderer(kSurface), records(kObjects) {
        makePrograms();
        makeMaterials();
        makeMeshes();
        makeRecords();
    }

    void makePrograms() {
        const char* vertex =
            "attribute vec3 aV; uniform mat4 u_mvpMatrix; void main(void) { gl_Position = u_mvpMatrix * vec4(aV, 1.0); }";
        for (uint32_t p = 0; p < kPrograms; ++p) {
            const std::string fragment = "uniform sampler2D tA; void main(void) { gl_FragColor = texture2D(tA, vec2(0.5))"
                                         " + vec4(" + std::to_string(p) + ".0 * 0.01); }";
            uint32_t v = compileShader(vertex, int32_t(std::strlen(vertex)), GL_VERTEX_SHADER,
                                       "The benchmark's vertex shader");
            uint32_t f = compileShader(fragment.c_str(), int32_t(fragment.size()), GL_FRAGMENT_SHADER,
                                       "The benchmark's fragment shader");
            auto program = std::make_unique<GLShaderProgram>(renderer.get());
            if (!program->linkShaders(v, f)) std::abort();
            deleteShader(v);
            deleteShader(f);
            mvpLocations.push_back(gl().glGetUniformLocation(program->program(), "u_mvpMatrix"));
            samplerLocations.push_back(gl().glGetUniformLocation(program->program(), "tA"));
            programs.push_back(std::move(program));
        }
    }

    void makeMaterials() {
        for (uint32_t s = 0; s < kSets; ++s) {
            Bitmap bitmap;
            bitmap.create(2, 2, PixelRGBA);
            bitmap.fill(uint8_t(60 * s), 100, 200, 255);
            TextureDescription description;
            description.setLoadDefaults();
            description.filtering = FilterNearest;
            textures.emplace_back(renderer->createBitmapTexture(bitmap, description));
        }
        for (uint32_t p = 0; p < kPrograms; ++p)
            for (uint32_t s = 0; s < kSets; ++s) {
                materials.emplace_back(renderer->createMaterial(*programs[p]));
                materials.back()->addTexture(ChannelAlbedo, textures[s].get());
            }
        renderer->processPendingUploads();
    }

    // Boxes of 8 vertices and 12 triangles, of four sizes.
    void makeMeshes() {
        const GLFunctions& f = gl();
        const uint16_t indices[] = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4, 0, 1, 5, 5, 4, 0,
                                    2, 3, 7, 7, 6, 2, 0, 3, 7, 7, 4, 0, 1, 2, 6, 6, 5, 1};
        for (uint32_t m = 0; m < kMeshes; ++m) {
            const float h = 0.5f + 0.125f * float(m);
            const float v[] = {-h, -h, -h, h, -h, -h, h, h, -h, -h, h, -h, -h, -h, h, h, -h, h, h, h, h, -h, h, h};
            f.glGenBuffers(1, &meshes[m].vertices);
            f.glBindBuffer(GL_ARRAY_BUFFER, meshes[m].vertices);
            f.glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STATIC_DRAW);
            f.glGenBuffers(1, &meshes[m].indices);
            f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, meshes[m].indices);
            f.glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
            meshes[m].indexCount = GLsizei(sizeof indices / sizeof indices[0]);
        }
        f.glBindBuffer(GL_ARRAY_BUFFER, 0);
        f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

    // A 100 × 100 grid on the plane y = 0, x and z from −198 to 198.
    void makeRecords() {
        for (uint32_t i = 0; i < kObjects; ++i) {
            Record& r = records[i];
            r.scene = this;
            r.mesh = i % kMeshes;
            r.program = i % kPrograms;
            r.set = (i / kPrograms) % kSets;
            const Vector3 centre{-198.0f + 4.0f * float(i % 100), 0.0f, -198.0f + 4.0f * float(i / 100)};
            r.model = kMatrix44Identity;
            r.model.setTranslation(centre);
            RenderableObject& o = r.object;
            o.owner = &r;
            o.shader = programs[r.program].get();
            o.materialKey = r.set + 1;
            o.visibilityMode = VisibilityFrustum;
            o.setBox(BoundingBox::fromMinMax(centre - Vector3(1, 1, 1), centre + Vector3(1, 1, 1)));
            o.functions = &kRecordFunctions;
            sorted.push_back(&r);
        }
        std::stable_sort(sorted.begin(), sorted.end(), [](const Record* a, const Record* b) {
            return a->program != b->program ? a->program < b->program : a->set < b->set;
        });
    }

    // From below the grid's middle looking along +y: every box, or only the 40 % with the least x.
    void look(bool mostlyOutside) {
        Viewport view;
        view.initSimple(Vector2{float(kSurface), float(kSurface)});
        view.perspective(0.9f, 1.0f, 2000.0f);
        const Vector3 eye{mostlyOutside ? -330.0f : 0.0f, -600.0f, 0.0f};
        view.setLookAt(eye, eye + Vector3(0, 1, 0), {0, 0, 1});
        renderer->setViewport(view);
    }

    void useTable(bool noOpTable) { setGLFunctions(noOpTable ? &noOp : &context->functions()); }
    void restore() { setGLFunctions(&context->functions()); }

    void drawMesh(const Mesh& mesh) const {
        const GLFunctions& f = gl();
        f.glBindBuffer(GL_ARRAY_BUFFER, mesh.vertices);
        f.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        f.glEnableVertexAttribArray(0);
        f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indices);
        f.glDrawElements(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_SHORT, nullptr);
    }
};

void drawRecord(RenderableObject* o) {
    auto* r = static_cast<Record*>(o->owner);
    o->shader->setModelMatrix(r->model);
    r->scene->drawMesh(r->scene->meshes[r->mesh]);
}

void bindRecordMaterial(RenderableObject* o) {
    auto* r = static_cast<Record*>(o->owner);
    r->scene->materials[r->program * kSets + r->set]->bind();
}

bool boxVisible(const RenderBox& b, const Frustum& frustum) {
    for (uint32_t i = 0; i < kFrustumPlaneCount; ++i) {
        const Plane& p = frustum.plane(i);
        const float d = dot(p.normal, b.centre) + p.w;
        const float r = std::fabs(p.normal.x) * b.halfExtents.x + std::fabs(p.normal.y) * b.halfExtents.y +
                        std::fabs(p.normal.z) * b.halfExtents.z;
        if (d + r < 0.0f) return false;
    }
    return true;
}

// One view of the same calls, straight: program and material switched where the sorted records
// change them, every box tested.
void rawView(Scene& scene) {
    const GLFunctions& f = gl();
    const Viewport& view = scene.renderer->getViewport();
    uint32_t program = ~0u, set = ~0u;
    for (const Record* r : scene.sorted) {
        if (!boxVisible(r->object.box, view.frustum)) continue;
        if (r->program != program) {
            program = r->program;
            set = ~0u;
            f.glUseProgram(scene.programs[program]->program());
        }
        if (r->set != set) {
            set = r->set;
            f.glUniform1i(scene.samplerLocations[program], 0);
            f.glActiveTexture(GL_TEXTURE0);
            f.glBindTexture(GL_TEXTURE_2D, static_cast<GLTexture*>(scene.textures[set].get())->getName());
        }
        const Matrix44 mvp = view.viewProjection * r->model;
        f.glUniformMatrix4fv(scene.mvpLocations[program], 1, GL_FALSE, mvp.m);
        scene.drawMesh(scene.meshes[r->mesh]);
    }
    f.glFinish();
}

void managerView(Scene& scene, RenderManager& manager) {
    manager.collect(*scene.renderer);
    manager.draw();
    manager.endFrame();
    gl().glFinish();
}

// The manager's view over the raw loop's, each the best of alternating rounds so that a busy
// machine disturbs both alike.
double viewRatio(Scene& scene, RenderManager& manager) {
    using Clock = std::chrono::steady_clock;
    double raw = 1e9, ours = 1e9;
    for (int round = 0; round < 8; ++round) {
        auto start = Clock::now();
        rawView(scene);
        raw = std::min(raw, std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        managerView(scene, manager);
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return ours / raw;
}

// The counter "vs_raw" is viewRatio, measured in the same run.
void runManager(benchmark::State& state, RenderManager& manager) {
    Scene& scene = Scene::get();
    for (Record& r : scene.records) manager.add(&r.object);
    scene.look(state.range(0) != 0);
    scene.useTable(state.range(1) != 0);
    // One view first, so that the measured ones find their storage grown.
    managerView(scene, manager);
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = test::allocationCount();
        manager.collect(*scene.renderer);
        manager.draw();
        manager.endFrame();
        allocations += test::allocationCount() - before;
        gl().glFinish();
    }
    state.counters["allocs/view"] = double(allocations) / double(state.iterations());
    state.counters["vs_raw"] = viewRatio(scene, manager);
    scene.restore();
}

void BM_OctreeManagerView(benchmark::State& state) {
    OctreeRenderManager manager({256, 256, 256}, 4.0f);
    runManager(state, manager);
}
BENCHMARK(BM_OctreeManagerView)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SimpleManagerView(benchmark::State& state) {
    SimpleRenderManager manager;
    runManager(state, manager);
}
BENCHMARK(BM_SimpleManagerView)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RawDrawElementsView(benchmark::State& state) {
    Scene& scene = Scene::get();
    scene.look(state.range(0) != 0);
    scene.useTable(state.range(1) != 0);
    for (auto _ : state) rawView(scene);
    scene.restore();
}
BENCHMARK(BM_RawDrawElementsView)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond)->UseRealTime();

// --- The stage's sort with a z-order for every object ------------------------------------
// n boxes in a row, each with a sort key of its own (in shuffled order), collected and ordered by
// the drawing stage from two eyes in turn, so that every view sorts anew (a view like the last
// would take its order unsorted). Nothing is drawn. Its cost must grow as n log n or slower: 8,000
// over 2,000 within 5 ×. Counter "vs_std_sort" is its time over std::sort of the same (sort key,
// depth) pairs, the raw baseline, timed in alternating rounds of the same run.

struct ZOrderRow {
    std::vector<RenderableObject> objects;
    Viewport views[2];

    explicit ZOrderRow(uint32_t n) : objects(n) {
        std::vector<int32_t> zOrders(n);
        for (uint32_t i = 0; i < n; ++i) zOrders[i] = int32_t(i) - int32_t(n / 2);
        uint32_t seed = 12345;
        for (uint32_t i = n; i > 1; --i) {
            seed = seed * 1664525u + 1013904223u;
            std::swap(zOrders[i - 1], zOrders[seed % i]);
        }
        for (uint32_t i = 0; i < n; ++i) {
            RenderableObject& o = objects[i];
            const Vector3 centre{-float(n) + 2.0f * float(i), 0.0f, 0.0f};
            o.sortKey = zOrders[i];
            o.visibilityMode = VisibilityAlways;
            o.setBox(BoundingBox::fromMinMax(centre - Vector3(1, 1, 1), centre + Vector3(1, 1, 1)));
        }
        for (uint32_t v = 0; v < 2; ++v) {
            views[v].initSimple(Vector2{64.0f, 64.0f});
            views[v].perspective(0.9f, 1.0f, 100000.0f);
            // Turned a little each way, so that every box's depth differs between the two.
            const Vector3 eye{0.0f, -5000.0f, 0.0f};
            views[v].setLookAt(eye, eye + Vector3(v == 0 ? -0.05f : 0.05f, 1, 0), {0, 0, 1});
        }
    }

    void stageView(DrawStage& stage, uint32_t v) {
        stage.begin(views[v], objects.size());
        for (RenderableObject& o : objects) stage.add(&o);
        stage.order();
    }

    // The raw baseline: the pairs of this view sorted by std::sort.
    void rawView(std::vector<std::pair<int64_t, RenderableObject*>>& pairs, uint32_t v) {
        const Matrix44& m = views[v].view;
        pairs.clear();
        for (RenderableObject& o : objects) {
            const Vector3& c = o.box.centre;
            const float depth = -(m.m[2] * c.x + m.m[6] * c.y + m.m[10] * c.z + m.m[14]);
            pairs.emplace_back(int64_t(o.sortKey) * 4294967296 + int64_t(depth), &o);
        }
        std::sort(pairs.begin(), pairs.end());
    }
};

void BM_DrawStageDistinctZOrders(benchmark::State& state) {
    ZOrderRow row(uint32_t(state.range(0)));
    DrawStage stage;
    std::vector<std::pair<int64_t, RenderableObject*>> pairs;
    row.stageView(stage, 0);
    row.stageView(stage, 1);
    uint32_t v = 0;
    for (auto _ : state) {
        row.stageView(stage, v);
        v ^= 1u;
        benchmark::DoNotOptimize(stage.size());
    }
    using Clock = std::chrono::steady_clock;
    double raw = 1e9, ours = 1e9;
    for (int round = 0; round < 16; ++round) {
        auto start = Clock::now();
        row.rawView(pairs, round & 1);
        benchmark::DoNotOptimize(pairs.data());
        raw = std::min(raw, std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        row.stageView(stage, round & 1);
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["vs_std_sort"] = ours / raw;
    state.counters["ns/object"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DrawStageDistinctZOrders)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

}  // namespace
