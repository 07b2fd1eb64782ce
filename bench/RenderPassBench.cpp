// One view of a simple layer holding 2048 render objects (half of them outside the frustum):
// collect, draw and end of frame through the simple render manager, against a raw loop that
// culls the same records from a flat array, sorts the visible ones by key and calls their draw
// callbacks.

#include "AllocationCounter.h"

#include "render/RenderTargetSet.h"
#include "gpu/Renderer.h"
#include "render/RenderableObject.h"
#include "render/SimpleRenderManager.h"
#include "render/LayerEnvironment.h"
#include "render/Viewport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using namespace vell;

// Each benchmark function builds its own Scene, which fixes a view in a renderer that draws
// nothing and fills a vector of objects whose draw callback only bumps a counter. The managed path
// registers those objects once, then repeats collect, draw and endFrame in that order. The raw
// path reads the same viewport, boxes, keys and callbacks directly, so both runs work on equal
// input. Set-up stays outside the timed loops, and both report their rate over the same number of
// objects.
constexpr uint32_t kObjects = 2048;

// A renderer that does nothing but keep the view.
class NullRenderer : public Renderer {
public:
    void initGL() override {}
    void setTextureQuality(int32_t) override {}
    int32_t getTextureQuality() const override { return 0; }
    void processPendingUploads() override {}
    void endFrame() override {}
    // Copies the view, because the one Scene passes in is a local that ends with its constructor.
    void setViewport(const Viewport& viewport) override { viewport_ = viewport; }
    void setEnvironment(const LayerEnvironment& environment) override { environment_ = environment; }
    const LayerEnvironment& getEnvironment() const override { return environment_; }
    void enableState(uint32_t) override {}
    void disableState(uint32_t) override {}
    void setDepthFunc(uint32_t) override {}
    void setFrontFace(uint32_t) override {}
    void setPolygonOffset(float, float) override {}
    void setBlendMode(uint32_t) override {}
    void resetBlendMode(uint32_t) override {}
    void setColor(const Vector4&) override {}
    void drawLineSegment(const Vector3*) override {}
    void drawLine(const Vector3&, const Vector3&) override {}
    void drawLine2D(const Vector2&, const Vector2&) override {}
    void drawBox(const Vector3&, const Vector3&) override {}
    void drawBoundingBox(const BoundingBox&) override {}
    void drawDebugQuad() override {}
    void drawArrays2D(uint32_t, const float*, int32_t) override {}
    void drawArrays2DTextured(uint32_t, const float*, const float*, int32_t) override {}
    void drawArrays3D(uint32_t, const float*, int32_t) override {}
    void drawArrays3DTextured(uint32_t, const float*, const float*, int32_t) override {}
    void drawArrays3DTexturedColored(uint32_t, const float*, const float*, const float*, int32_t) override {}
    void drawElements3D(uint32_t, const float*, const float*, const float*, const float*, int32_t, const uint32_t*,
                        int32_t) override {}
    void drawElements2D(uint32_t, const float*, const float*, int32_t, const uint32_t*, int32_t) override {}
    void drawInterleavedPNTC(uint32_t, const float*, int32_t, int32_t) override {}
    void drawInterleavedPTC(uint32_t, const float*, int32_t, int32_t) override {}
    // This and the other create functions return null, so a draw callback used with this renderer
    // must not dereference what they give back.
    RendererShader* createShaderProgram(const ShaderProgramDesc&) override { return nullptr; }
    RendererMaterial* createMaterial(RendererShader&) override { return nullptr; }
    RendererTexture* createBitmapTexture(const Bitmap&, const TextureDescription&) override { return nullptr; }
    RendererTexture* createRenderTargetTexture(int32_t, int32_t, const TextureDescription&) override { return nullptr; }
    RendererMesh* createMesh(const MeshData&, uint32_t) override { return nullptr; }
    void drawMesh(RendererMesh&) override {}
    void drawSkinnedMesh(RendererMesh&, const Matrix44*, int32_t) override {}
    void clearCurrentProgram() override {}
    const Viewport& getViewport() const override { return viewport_; }
    RendererShader* currentProgram() const override { return nullptr; }
    void setShadowMatrix(int32_t, const Viewport&) override {}

private:
    Viewport viewport_;
    LayerEnvironment environment_;
};

// The callback takes owner to be a uint64_t counter, so an object using this table must have owner
// pointing at one.
constexpr RenderableFunctions kCountedDraw{
    .drawFn = [](RenderableObject* object) { ++*static_cast<uint64_t*>(object->owner); }};

// The objects hold pointers to the drawn member, so a copied or moved Scene would still count into
// the old one. The vector gets its full size at the start, which keeps the objects' addresses
// stable for whoever registers them.
struct Scene {
    Scene() : objects(kObjects) {
        Viewport view;
        view.init({1280, 720}, 1, 1.0f);
        view.perspective(1.0f, 0.1f, 500.0f);
        view.setLookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
        // The view must be complete here, since later changes to the local would not reach the
        // renderer's copy.
        renderer.setViewport(view);
        for (uint32_t i = 0; i < kObjects; ++i) {
            RenderableObject& o = objects[i];
            o.owner = &drawn;
            // Scatters the keys over -500 to 499 so that they don't arrive sorted: i = 1 gives 919
            // - 500 = 419, i = 2 gives 838 - 500 = 338. Keys repeat after 1000 objects, so the
            // sort also meets equal ones.
            o.sortKey = static_cast<int32_t>((i * 7919u) % 1000u) - 500;
            o.visibilityMode = VisibilityFrustum;
            // Every other object behind the eye.
            const float y = (i % 2 == 0 ? 1.0f : -1.0f) * (10.0f + static_cast<float>(i % 100));
            // For i = 3 the centre is x = -5, y = -13, behind an eye that looks along +y; i = 4
            // gives x = -4, y = 14, in front of it.
            const float x = static_cast<float>(i % 17) - 8.0f;
            o.setBox(BoundingBox::fromMinMax({x - 0.5f, y - 0.5f, -0.5f}, {x + 0.5f, y + 0.5f, 0.5f}));
            o.functions = &kCountedDraw;
        }
    }
    NullRenderer renderer;
    std::vector<RenderableObject> objects;
    uint64_t drawn = 0;
};

void BM_SimpleLayerView(benchmark::State& state) {
    Scene scene;
    SimpleRenderManager manager;
    // The manager is declared after the scene and so is destroyed before the objects registered
    // here.
    for (RenderableObject& o : scene.objects) manager.add(&o);
    manager.collect(scene.renderer);  // the draw list grows once
    manager.endFrame();
    // Read after the warm-up view, so the difference covers the timed loop alone.
    const uint64_t allocationsBefore = vell::test::allocationCount();
    for (auto _ : state) {
        manager.collect(scene.renderer);
        manager.draw();
        manager.endFrame();
        benchmark::ClobberMemory();
    }
    const uint64_t allocations = vell::test::allocationCount() - allocationsBefore;
    // Divides as doubles to keep rare allocations visible: 5 over 1000 views shows as 0.005, not
    // 0.
    state.counters["allocs_per_view"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    // Counts the culled objects too, as each view has to consider them.
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_SimpleLayerView);

void BM_SimpleLayerViewRawBaseline(benchmark::State& state) {
    Scene scene;
    std::vector<RenderableObject*> all;
    for (RenderableObject& o : scene.objects) all.push_back(&o);
    std::sort(all.begin(), all.end());
    std::vector<std::pair<int32_t, RenderableObject*>> list;
    // Room for every object means emplace_back cannot reallocate in the timed loop, and clear
    // keeps that capacity.
    list.reserve(kObjects);
    for (auto _ : state) {
        const Viewport& view = scene.renderer.getViewport();
        list.clear();
        for (RenderableObject* o : all)
            if (o->boxValid && boxInFrustum(o->box, view)) list.emplace_back(o->sortKey, o);
        // Compares keys only, so objects with equal keys may be drawn in either order.
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : list) entry.second->functions->drawFn(entry.second);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_SimpleLayerViewRawBaseline);

}  // namespace
