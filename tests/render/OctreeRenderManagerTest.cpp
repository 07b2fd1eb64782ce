#include "AllocationCounter.h"
#include "DrawnObject.h"
#include "RecordingRenderer.h"

#include "core/TreeBroadphase.h"
#include "render/OctreeRenderManager.h"
#include "render/SimpleRenderManager.h"
#include "render/Viewport.h"
#include "gpu/RendererShader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <vector>
#include <string>

namespace vell {
namespace {

using test::DrawnObject;
using Calls = std::vector<std::string>;

size_t countOf(const Calls& calls, const std::string& prefix) {
    return static_cast<size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

class OctreeRenderManagerTest : public ::testing::Test {
protected:
    OctreeRenderManagerTest() : manager_({256, 256, 256}, 4.0f) { lookFrom({0, 0, 0}); }

    // Looking along +y from the eye.
    void lookFrom(const Vector3& eye) {
        Viewport view;
        view.init({800, 600}, 1, 1.0f);
        view.perspective(1.0f, 0.1f, 100.0f);
        view.setLookAt(eye, eye + Vector3(0, 1, 0), {0, 0, 1});
        renderer_.setViewport(view);
    }

    RendererShader* makeShader(const char* name) {
        ShaderProgramDesc desc;
        desc.vertexPartCount = 1;
        desc.vertexParts[0] = name;
        shaders_.emplace_back(renderer_.createShaderProgram(desc));
        return shaders_.back().get();
    }

    // Objects in front of the eye, each in a box of its own.
    DrawnObject& make(const std::string& name, int32_t sortKey, RendererShader* shader = nullptr,
                      uint32_t materialKey = 0) {
        DrawnObject& o = objects_.emplace_back(renderer_, name, sortKey);
        const float x = -5.0f + 0.002f * static_cast<float>(objects_.size() % 4000);
        o.setBox({x, 10, 0}, {x + 0.005f, 10.005f, 0.005f});
        o.object.shader = shader;
        o.object.materialKey = materialKey;
        manager_.add(&o.object);
        return o;
    }

    // The same at distance y in front of the eye.
    DrawnObject& makeAt(const std::string& name, float y, RendererShader* shader, uint32_t materialKey) {
        DrawnObject& o = make(name, 0, shader, materialKey);
        const float x = o.object.boundingBox().min.x;
        o.setBox({x, y, 0}, {x + 0.005f, y + 0.005f, 0.005f});
        manager_.update(&o.object);
        return o;
    }

    Calls drawOnce() {
        renderer_.clearCalls();
        manager_.collect(renderer_);
        manager_.draw();
        manager_.endFrame();
        return renderer_.calls();
    }

    test::RecordingRenderer renderer_;
    OctreeRenderManager manager_;
    std::deque<DrawnObject> objects_;
    std::vector<std::unique_ptr<RendererShader>> shaders_;
};

TEST_F(OctreeRenderManagerTest, BucketsDrawInRisingSortKeyOrder) {
    make("a", 2);
    make("b", -1);
    make("c", 2);
    const Calls calls = drawOnce();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ("draw b", calls[0]);
}

TEST_F(OctreeRenderManagerTest, FortyObjectsOfOneMaterialBindProgramAndMaterialOnce) {
    RendererShader* shader = makeShader("Lit");
    for (int i = 0; i < 40; ++i) make("o" + std::to_string(i), 0, shader, 7);
    const Calls calls = drawOnce();
    EXPECT_EQ(1u, countOf(calls, "bind Lit"));
    EXPECT_EQ(1u, countOf(calls, "bindMaterial"));
    EXPECT_EQ(40u, countOf(calls, "draw "));
    EXPECT_EQ(1u, countOf(calls, "clearCurrentProgram"));
    ASSERT_EQ(43u, calls.size());
    EXPECT_EQ("bind Lit", calls.front());
    EXPECT_EQ(0u, calls[1].rfind("bindMaterial", 0));
    EXPECT_EQ("clearCurrentProgram", calls.back());
}

// Forty objects of one material at scrambled distances: the opaque ones are drawn nearest first,
// the blended ones after them farthest first.
TEST_F(OctreeRenderManagerTest, ObjectsOfOneMaterialDrawInDepthOrder) {
    struct Case {
        const char* name;
        int blendedEvery;  // every nth object blends; 0: none
    };
    for (const Case& c : {Case{"opaque", 0}, Case{"blended", 1}, Case{"mixed", 3}}) {
        SCOPED_TRACE(c.name);
        manager_.clear();
        objects_.clear();
        RendererShader* shader = makeShader("Lit");
        std::vector<std::pair<float, std::string>> opaque, blended;
        for (int i = 0; i < 40; ++i) {
            const float y = 10.0f + float((i * 17) % 40);
            const std::string name = "o" + std::to_string(i);
            DrawnObject& o = makeAt(name, y, shader, 7);
            const bool blends = c.blendedEvery != 0 && i % c.blendedEvery == 0;
            if (blends) o.object.depthOrder = DepthOrderBackToFront;
            (blends ? blended : opaque).push_back({blends ? -y : y, name});
        }
        std::sort(opaque.begin(), opaque.end());
        std::sort(blended.begin(), blended.end());
        Calls expected;
        for (const auto& o : opaque) expected.push_back("draw " + o.second);
        for (const auto& o : blended) expected.push_back("draw " + o.second);
        Calls draws = drawOnce();
        std::erase_if(draws, [](const std::string& call) { return call.rfind("draw ", 0) != 0; });
        EXPECT_EQ(expected, draws);
    }
}

// Each batch of a run may rise in depth on its own while a later batch lies nearer: the run is
// still put in order. The objects share one leaf of the tree, so they are offered as they lie in
// memory.
TEST_F(OctreeRenderManagerTest, ALaterBatchNearerThanAnEarlierOneDrawsFirst) {
    RendererShader* shader = makeShader("Lit");
    std::vector<DrawnObject> pool;
    pool.reserve(40);
    for (int i = 0; i < 40; ++i) {
        DrawnObject& o = pool.emplace_back(renderer_, "o" + std::to_string(i), 0);
        const float y = (i < 32 ? 10.5f : 9.5f) + 0.01f * float(i);  // the first batch farther
        o.setBox({1, y, 1}, {1.005f, y + 0.005f, 1.005f});
        o.object.shader = shader;
        o.object.materialKey = 7;
        manager_.add(&o.object);
    }
    Calls expected;
    for (int i = 32; i < 40; ++i) expected.push_back("draw o" + std::to_string(i));
    for (int i = 0; i < 32; ++i) expected.push_back("draw o" + std::to_string(i));
    Calls draws = drawOnce();
    std::erase_if(draws, [](const std::string& call) { return call.rfind("draw ", 0) != 0; });
    EXPECT_EQ(expected, draws);
}

// A run whose objects all lie at one depth is already in depth order for its opaque objects, but
// its blended ones still go after them.
TEST_F(OctreeRenderManagerTest, BlendedObjectsAtOneDepthDrawAfterTheOpaqueOnes) {
    RendererShader* shader = makeShader("Lit");
    std::set<std::string> blended;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "o" + std::to_string(i);
        DrawnObject& o = makeAt(name, 20.0f, shader, 7);
        if (i % 3 == 1) {
            o.object.depthOrder = DepthOrderBackToFront;
            blended.insert("draw " + name);
        }
    }
    Calls draws = drawOnce();
    std::erase_if(draws, [](const std::string& call) { return call.rfind("draw ", 0) != 0; });
    ASSERT_EQ(40u, draws.size());
    const auto firstBlended =
        std::find_if(draws.begin(), draws.end(), [&](const std::string& d) { return blended.count(d) != 0; });
    EXPECT_EQ(blended, std::set<std::string>(firstBlended, draws.end()));
}

// Objects that share an instance key go to its function in one call, their material bound once; a
// different key starts another call; objects without a key draw alone.
TEST_F(OctreeRenderManagerTest, ObjectsOfOneInstanceKeyDrawInOneCall) {
    RendererShader* shader = makeShader("Lit");
    static const int meshA = 0, meshB = 0;
    static constexpr RenderableFunctions kInstanced =
        DrawnObject::functionsWith(nullptr, [](RenderableObject* const* objects, uint32_t count, InstanceRun&) {
            auto* first = static_cast<DrawnObject*>(objects[0]->owner);
            first->recorder->record("instances %s %u", first->name.c_str(), count);
            return 1u;
        });
    auto instanced = [&](const std::string& name, float y, const void* key) {
        DrawnObject& o = makeAt(name, y, shader, 7);
        o.object.instanceKey = key;
        o.object.functions = &kInstanced;
    };
    for (int i = 0; i < 40; ++i) instanced("a" + std::to_string(i), 10.0f + float(i) * 0.25f, &meshA);
    for (int i = 0; i < 3; ++i) instanced("b" + std::to_string(i), 30.0f + float(i), &meshB);
    for (int i = 0; i < 2; ++i) makeAt("p" + std::to_string(i), 40.0f + float(i), shader, 7);
    // The groups of the three meshes come in any order, each whole.
    const Calls calls = drawOnce();
    ASSERT_EQ(7u, calls.size()) << ::testing::PrintToString(calls);
    EXPECT_EQ("bind Lit", calls.front());
    EXPECT_EQ(0u, calls[1].rfind("bindMaterial ", 0));
    EXPECT_EQ("clearCurrentProgram", calls.back());
    Calls draws(calls.begin() + 2, calls.end() - 1);
    const auto p0 = std::find(draws.begin(), draws.end(), "draw p0");
    ASSERT_NE(draws.end(), p0);
    EXPECT_EQ("draw p1", *(p0 + 1));
    std::sort(draws.begin(), draws.end());
    EXPECT_EQ((Calls{"draw p0", "draw p1", "instances a0 40", "instances b0 3"}), draws);
}

TEST_F(OctreeRenderManagerTest, GroupsWithoutMaterialOrShaderBindNothingPerObject) {
    RendererShader* shader = makeShader("Flat");
    for (int i = 0; i < 3; ++i) make("keyless" + std::to_string(i), 0, shader, 0);
    for (int i = 0; i < 40; ++i) make("plain" + std::to_string(i), 1, nullptr, static_cast<uint32_t>(i + 1));
    const Calls calls = drawOnce();
    EXPECT_EQ(1u, countOf(calls, "bind Flat"));
    EXPECT_EQ(0u, countOf(calls, "bindMaterial"));
    EXPECT_EQ(1u, countOf(calls, "clearCurrentProgram"));
    EXPECT_EQ(43u, countOf(calls, "draw "));
    EXPECT_EQ("clearCurrentProgram", calls[4]);  // the key 0 bucket comes first
}

TEST_F(OctreeRenderManagerTest, CullsByTreeFilterAndOwnTest) {
    DrawnObject& inside = make("inside", 0);
    DrawnObject& behind = make("behind", 0);
    behind.setBox({-1, -11, -1}, {1, -9, 1});
    manager_.update(&behind.object);
    DrawnObject& outsideTree = make("far", 0);  // beyond the tree's box, held by its root
    outsideTree.setBox({-1, 300, -1}, {1, 301, 1});
    manager_.update(&outsideTree.object);
    lookFrom({0, 250, 0});
    EXPECT_EQ((Calls{"draw far"}), drawOnce());
    lookFrom({0, 0, 0});
    EXPECT_EQ((Calls{"draw inside"}), drawOnce());

    manager_.setFilter(&inside.object, [](void* user, RenderableObject* o) { return o != user; });
    EXPECT_EQ(Calls{}, drawOnce());
    manager_.setFilter(nullptr, nullptr);
    inside.object.visibilityMode = VisibilityCustom;  // no visibleFn: fails its own test
    EXPECT_EQ(Calls{}, drawOnce());
}

// With the whole tree in view no node needs a test, yet every object still passes its own: a
// point box, a custom test, the filter, a box that leaves the tree (held by the root), and a box
// moved out of view since it was filed deep in the tree.
TEST_F(OctreeRenderManagerTest, ObjectsOfNodesInsideTheViewStillPassTheirOwnTests) {
    make("box", 0);
    DrawnObject& point = make("point", 0);
    point.setBox({-100, -100, -100}, {-100, -100, -100});
    DrawnObject& refusing = make("refusing", 0);
    refusing.object.visibilityMode = VisibilityCustom;
    static constexpr RenderableFunctions kRefusing =
        DrawnObject::functionsWith([](const RenderableObject*, const Viewport*) { return false; });
    refusing.object.functions = &kRefusing;
    DrawnObject& always = make("always", 0);
    always.object.visibilityMode = VisibilityAlways;
    DrawnObject& filtered = make("filtered", 0);
    DrawnObject& aside = make("aside", 0);
    aside.setBox({3000, 0, 0}, {3001, 1, 1});
    DrawnObject& within = make("within", 0);
    within.setBox({200, 0, 0}, {300, 1, 1});  // leaves the tree, in view
    DrawnObject& moved = make("moved", 0);
    moved.setBox({-100, -100, -100}, {-99, -99, -99});
    for (DrawnObject* o : {&point, &aside, &within, &moved}) manager_.update(&o->object);
    moved.setBox({3000, 0, 0}, {3001, 1, 1});  // not updated: still filed where it was
    manager_.setFilter(&filtered.object, [](void* user, RenderableObject* o) { return o != user; });

    Viewport view;
    view.init({800, 600}, 1, 1.0f);
    view.perspective(1.0f, 0.5f, 5000.0f);
    view.setLookAt({0, -2000, 0}, {0, 0, 0}, {0, 0, 1});
    renderer_.setViewport(view);
    Calls calls = drawOnce();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ((Calls{"draw always", "draw box", "draw within"}), calls);
}

TEST_F(OctreeRenderManagerTest, ClearForgetsEverything) {
    DrawnObject& a = make("a", 0);
    manager_.clear();
    EXPECT_EQ(Calls{}, drawOnce());
    manager_.remove(&a.object);
    manager_.update(&a.object);
    EXPECT_EQ(0u, manager_.objectCount());
}

TEST_F(OctreeRenderManagerTest, DrawsTheCollectedListUntilEndFrame) {
    make("a", 0);
    renderer_.clearCalls();
    manager_.collect(renderer_);
    manager_.draw();
    manager_.draw();
    manager_.endFrame();
    manager_.draw();
    EXPECT_EQ((Calls{"draw a", "draw a"}), renderer_.calls());
}

// More sort keys and batches than the first pools hold: every object is still drawn.
TEST_F(OctreeRenderManagerTest, DrawsEveryObjectPastTheFirstPools) {
    RendererShader* shader = makeShader("Lit");
    for (int key = 0; key < 20; ++key) make("k" + std::to_string(key), key);
    for (int i = 0; i < 3000; ++i) make("m" + std::to_string(i), 50, shader, 0);
    const Calls calls = drawOnce();
    EXPECT_EQ(3020u, countOf(calls, "draw "));
    EXPECT_EQ("draw k0", calls.front());
    EXPECT_EQ("draw k19", calls[19]);
}

// The lists follow what a view makes, not the objects held, where room per object would take
// megabytes. A second view like
// the first finds the storage grown and allocates nothing.
TEST_F(OctreeRenderManagerTest, PoolsGrowWithTheViewNotWithTheObjectsHeld) {
    RendererShader* shader = makeShader("Lit");
    std::vector<DrawnObject> pool;
    pool.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        DrawnObject& o = pool.emplace_back(renderer_, "o", 0);
        const float x = -5.0f + 0.001f * static_cast<float>(i);
        o.setBox({x, 10, 0}, {x + 0.0005f, 10.0005f, 0.0005f});
        o.object.shader = shader;
        o.object.materialKey = 7;
    }

    // What filing them takes in a bare tree like the manager's.
    uint64_t treeBytes = test::allocatedBytes();
    {
        TreeBroadphase<RenderableObject*> tree(BoundingBox::fromMinMax({-256, -256, -256}, {256, 256, 256}), 4.0f);
        for (DrawnObject& o : pool) tree.add(&o.object, o.object.boundingBox());
        treeBytes = test::allocatedBytes() - treeBytes;
    }
    uint64_t bytes = test::allocatedBytes();
    for (DrawnObject& o : pool) manager_.add(&o.object);
    manager_.collect(renderer_);
    bytes = test::allocatedBytes() - bytes;
    EXPECT_LT(bytes, treeBytes + 1024 * 1024);

    const uint64_t allocations = test::allocationCount();
    manager_.collect(renderer_);
    EXPECT_EQ(allocations, test::allocationCount());
    manager_.draw();
    manager_.endFrame();
    const Calls& calls = renderer_.calls();
    EXPECT_EQ(10000u, countOf(calls, "draw "));
    EXPECT_EQ(1u, countOf(calls, "bindMaterial"));
}

// Objects without a valid box (a skybox, a custom-tested image) are drawn wherever the view looks.
TEST_F(OctreeRenderManagerTest, ObjectsWithoutBoxShowInEveryView) {
    DrawnObject& sky = objects_.emplace_back(renderer_, "sky", -10);
    manager_.add(&sky.object);
    DrawnObject& image = objects_.emplace_back(renderer_, "image", -5);
    image.object.visibilityMode = VisibilityCustom;
    static constexpr RenderableFunctions kShown =
        DrawnObject::functionsWith([](const RenderableObject*, const Viewport*) { return true; });
    image.object.functions = &kShown;
    manager_.add(&image.object);
    make("rock", 0);
    lookFrom({0, 50, 0});
    EXPECT_EQ((Calls{"draw sky", "draw image"}), drawOnce());

    // A box given later files the object in the tree.
    sky.setBox({-1, 60, -1}, {1, 61, 1});
    manager_.update(&sky.object);
    EXPECT_EQ((Calls{"draw sky", "draw image"}), drawOnce());
    sky.setBox({-1, -61, -1}, {1, -60, 1});
    manager_.update(&sky.object);
    EXPECT_EQ((Calls{"draw image"}), drawOnce());
    EXPECT_EQ(3u, manager_.objectCount());
}

TEST(RenderManagerFactoryTest, OctreeLayersGetTheOctreeManager) {
    std::unique_ptr<RenderManager> octree(createRenderManager(LayerTypeOctree, 256.0f, 4.0f));
    std::unique_ptr<RenderManager> simple(createRenderManager(LayerTypeSimple, 256.0f, 4.0f));
    EXPECT_NE(nullptr, dynamic_cast<OctreeRenderManager*>(octree.get()));
    EXPECT_NE(nullptr, dynamic_cast<SimpleRenderManager*>(simple.get()));
    EXPECT_EQ(nullptr, createRenderManager(LayerTypeNone, 256.0f, 4.0f));
}

}  // namespace
}  // namespace vell
