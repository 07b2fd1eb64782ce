// The drawing order and grouping every layer type shares: the same objects in a "simple" and an
// "octree" layer are drawn by the same rule, and keep to it after their blend or place changes.

#include "AllocationCounter.h"
#include "DrawnObject.h"
#include "RecordingRenderer.h"

#include "gpu/RendererShader.h"
#include "render/DrawStage.h"
#include "render/SimpleRenderManager.h"
#include "render/Viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vell {
namespace {

using test::DrawnObject;
using Calls = std::vector<std::string>;

class DrawStageTest : public ::testing::TestWithParam<LayerType> {
protected:
    DrawStageTest() : manager_(createRenderManager(GetParam(), 256.0f, 4.0f)) {
        // Looking along +y from the origin.
        Viewport view;
        view.init({800, 600}, 1, 1.0f);
        view.perspective(1.0f, 0.1f, 100.0f);
        view.setLookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
        renderer_.setViewport(view);
    }

    RendererShader* makeShader(const char* name) {
        ShaderProgramDesc desc;
        desc.vertexPartCount = 1;
        desc.vertexParts[0] = name;
        shaders_.emplace_back(renderer_.createShaderProgram(desc));
        return shaders_.back().get();
    }

    // An object at distance y in front of the eye.
    DrawnObject& make(const std::string& name, float y, RendererShader* shader, uint32_t materialKey,
                      int32_t sortKey = 0) {
        DrawnObject& o = objects_.emplace_back(renderer_, name, sortKey);
        const float x = -0.5f + 0.001f * float(objects_.size() % 1000);
        o.setBox({x, y, 0}, {x + 0.005f, y + 0.005f, 0.005f});
        o.object.shader = shader;
        o.object.materialKey = materialKey;
        manager_->add(&o.object);
        return o;
    }

    void moveTo(DrawnObject& o, float y) {
        const float x = o.object.boundingBox().min.x;
        o.setBox({x, y, 0}, {x + 0.005f, y + 0.005f, 0.005f});
        manager_->update(&o.object);
    }

    Calls drawOnce() {
        renderer_.clearCalls();
        manager_->collect(renderer_);
        manager_->draw();
        manager_->endFrame();
        return renderer_.calls();
    }

    static Calls drawsOnly(Calls calls) {
        std::erase_if(calls, [](const std::string& call) { return call.rfind("draw ", 0) != 0; });
        return calls;
    }

    test::RecordingRenderer renderer_;
    std::unique_ptr<RenderManager> manager_;
    std::deque<DrawnObject> objects_;
    std::vector<std::unique_ptr<RendererShader>> shaders_;
};

// Many objects over sort keys, programs, materials, depths and blending: the draws keep the order
// rule, each program is bound once for each run of a sort key, a material once for each run of
// its key, and a second view draws the same.
TEST_P(DrawStageTest, AnyMixIsDrawnByTheOrderRule) {
    RendererShader* programs[] = {nullptr, makeShader("A"), makeShader("B")};
    std::mt19937 rng(29);
    std::map<std::string, DrawnObject*> byName;
    for (int i = 0; i < 600; ++i) {
        const uint32_t p = rng() % 3;
        DrawnObject& o = make("o" + std::to_string(i), 2.0f + float(rng() % 9000) * 0.01f, programs[p], rng() % 3,
                              int32_t(rng() % 3) - 1);
        if (rng() % 3 == 0) o.object.depthOrder = DepthOrderBackToFront;
        byName["draw " + o.name] = &o;
    }
    const Calls calls = drawOnce();
    const Calls draws = drawsOnly(calls);
    ASSERT_EQ(600u, draws.size());
    auto depth = [](const DrawnObject* o) { return o->object.box.centre.y; };
    size_t programBinds = 1, runsOfProgram = 1;
    for (size_t i = 1; i < draws.size(); ++i) {
        const RenderableObject& a = byName[draws[i - 1]]->object;
        const RenderableObject& b = byName[draws[i]]->object;
        ASSERT_LE(a.sortKey, b.sortKey) << draws[i];
        if (a.sortKey != b.sortKey) continue;
        ASSERT_LE(a.depthOrder, b.depthOrder) << draws[i] << ": the opaque ones first";
        if (a.depthOrder == DepthOrderBackToFront && b.depthOrder == DepthOrderBackToFront) {
            ASSERT_GE(depth(byName[draws[i - 1]]), depth(byName[draws[i]])) << draws[i] << ": farthest first";
        }
        if (a.depthOrder == DepthOrderFrontToBack && b.depthOrder == DepthOrderFrontToBack && a.shader == b.shader &&
            a.materialKey == b.materialKey) {
            ASSERT_LE(depth(byName[draws[i - 1]]), depth(byName[draws[i]])) << draws[i] << ": nearest first";
        }
    }
    // Opaque objects of one sort key, program and material form one run.
    std::map<std::string, int> runs;
    for (size_t i = 0; i < draws.size(); ++i) {
        const RenderableObject& b = byName[draws[i]]->object;
        if (b.depthOrder != DepthOrderFrontToBack) continue;
        const std::string group = std::to_string(b.sortKey) + "/" + std::to_string(uintptr_t(b.shader)) + "/" +
                                  std::to_string(b.materialKey);
        const RenderableObject* a = i == 0 ? nullptr : &byName[draws[i - 1]]->object;
        if (a == nullptr || a->depthOrder != DepthOrderFrontToBack || a->sortKey != b.sortKey || a->shader != b.shader ||
            a->materialKey != b.materialKey)
            ++runs[group];
    }
    for (const auto& [group, count] : runs) EXPECT_EQ(1, count) << group;
    // Binds: one per run of program (a sort key ends a run).
    for (size_t i = 1; i < draws.size(); ++i) {
        const RenderableObject& a = byName[draws[i - 1]]->object;
        const RenderableObject& b = byName[draws[i]]->object;
        if (a.shader != b.shader || a.sortKey != b.sortKey) {
            ++runsOfProgram;
            if (b.shader != nullptr) ++programBinds;
        }
    }
    const size_t binds = size_t(std::count_if(calls.begin(), calls.end(),
                                              [](const std::string& c) { return c.rfind("bind ", 0) == 0; }));
    EXPECT_GE(programBinds, binds);
    EXPECT_LE(binds, runsOfProgram);
    EXPECT_EQ(calls, drawOnce());
}

// However the sort keys spread (one each, far apart, at the ends of their range, a few with long
// runs, some shared), the draws rise by sort key and, within one, go nearest first.
TEST_P(DrawStageTest, EverySpreadOfSortKeysIsDrawnInOrder) {
    struct Spread {
        const char* name;
        std::function<int32_t(int i, std::mt19937& rng)> sortKey;
    };
    const Spread spreads[] = {
        {"one each", [](int i, std::mt19937&) { return (i * 7919) % 300 - 150; }},
        {"far apart", [](int i, std::mt19937&) { return ((i * 7919) % 300 - 150) * 1000003; }},
        {"at the ends", [](int i, std::mt19937&) {
             const int32_t ends[] = {INT32_MIN, INT32_MAX, 0, -1, INT32_MIN + 1};
             return ends[i % 5];
         }},
        {"a few long runs", [](int, std::mt19937& rng) { return int32_t(rng() % 3) - 1; }},
        {"some shared", [](int, std::mt19937& rng) { return int32_t(rng() % 150); }},
    };
    RendererShader* shader = makeShader("Lit");
    for (const Spread& spread : spreads) {
        SCOPED_TRACE(spread.name);
        for (DrawnObject& o : objects_) manager_->remove(&o.object);
        objects_.clear();
        std::mt19937 rng(41);
        std::map<std::string, DrawnObject*> byName;
        for (int i = 0; i < 300; ++i) {
            // Depths a tenth apart: the key keeps depths to about one part in 4,000.
            DrawnObject& o = make("o" + std::to_string(i), 2.0f + float(rng() % 900) * 0.1f, shader, 7,
                                  spread.sortKey(i, rng));
            byName["draw " + o.name] = &o;
        }
        const Calls draws = drawsOnly(drawOnce());
        ASSERT_EQ(300u, draws.size());
        for (size_t i = 1; i < draws.size(); ++i) {
            const RenderableObject& a = byName[draws[i - 1]]->object;
            const RenderableObject& b = byName[draws[i]]->object;
            ASSERT_LE(a.sortKey, b.sortKey) << draws[i];
            if (a.sortKey == b.sortKey) {
                ASSERT_LE(a.box.centre.y, b.box.centre.y) << draws[i] << ": nearest first";
            }
        }
    }
}

// A blend turned on after the objects were added, and objects moved, take their places in the
// next view.
TEST_P(DrawStageTest, BlendAndPlaceChangesShowInTheNextView) {
    RendererShader* shader = makeShader("Lit");
    DrawnObject& near = make("near", 5.0f, shader, 7);
    DrawnObject& far = make("far", 9.0f, shader, 7);
    make("wall", 20.0f, shader, 8);
    EXPECT_EQ((Calls{"draw near", "draw far", "draw wall"}), drawsOnly(drawOnce()));

    near.object.depthOrder = DepthOrderBackToFront;
    far.object.depthOrder = DepthOrderBackToFront;
    EXPECT_EQ((Calls{"draw wall", "draw far", "draw near"}), drawsOnly(drawOnce()));

    moveTo(near, 12.0f);
    EXPECT_EQ((Calls{"draw wall", "draw near", "draw far"}), drawsOnly(drawOnce()));

    far.object.depthOrder = DepthOrderFrontToBack;
    EXPECT_EQ((Calls{"draw far", "draw wall", "draw near"}), drawsOnly(drawOnce()));
}

// Alike objects go to their instance function in one call in every layer type, and the counts
// say how many draws were made; blended ones only where nothing else lies between them.
TEST_P(DrawStageTest, AlikeObjectsDrawInOneCall) {
    RendererShader* shader = makeShader("Lit");
    static const int mesh = 0;
    static constexpr RenderableFunctions kInstanced =
        DrawnObject::functionsWith(nullptr, [](RenderableObject* const* objects, uint32_t count, InstanceRun&) {
            auto* first = static_cast<DrawnObject*>(objects[0]->owner);
            first->recorder->record("instances %s %u", first->name.c_str(), count);
            return 1u;
        });
    auto instanced = [&](const std::string& name, float y, bool blended) {
        DrawnObject& o = make(name, y, shader, 7);
        o.object.instanceKey = &mesh;
        if (blended) o.object.depthOrder = DepthOrderBackToFront;
        o.object.functions = &kInstanced;
    };
    for (int i = 0; i < 50; ++i) instanced("box" + std::to_string(i), 10.0f + float((i * 7) % 50), false);
    instanced("glassFar", 40.0f, true);
    instanced("glassNear", 30.0f, true);
    make("pane", 35.0f, shader, 7).object.depthOrder = DepthOrderBackToFront;
    Calls calls = drawOnce();
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const std::string& c) { return c.rfind("instances ", 0) != 0 && c.rfind("draw ", 0) != 0; }),
                calls.end());
    ASSERT_EQ(4u, calls.size()) << ::testing::PrintToString(calls);
    EXPECT_EQ(0u, calls[0].find("instances box")) << calls[0];
    EXPECT_EQ(" 50", calls[0].substr(calls[0].size() - 3));
    EXPECT_EQ((Calls{"instances glassFar 1", "draw pane", "instances glassNear 1"}), Calls(calls.begin() + 1, calls.end()));
    EXPECT_EQ(4u, manager_->drawCounts().draws);
    EXPECT_EQ(53u, manager_->drawCounts().objects);
}

// A run goes to the instance function of its first object's table, which may take every object
// in it for one of its own kind: objects of another table (another kind) never join the run,
// though they share its instance function and all the key holds.
TEST_P(DrawStageTest, ObjectsOfAnotherTableDrawInRunsOfTheirOwn) {
    RendererShader* shader = makeShader("Lit");
    static const int mesh = 0;
    static constexpr RenderableFunctions::InstancesFn instances = [](RenderableObject* const* objects,
                                                                     uint32_t count, InstanceRun&) {
        auto* first = static_cast<DrawnObject*>(objects[0]->owner);
        first->recorder->record("instances %s %u", first->name.c_str(), count);
        return 1u;
    };
    static constexpr RenderableFunctions kKindA = DrawnObject::functionsWith(nullptr, instances);
    static constexpr RenderableFunctions kKindB{.drawFn = &DrawnObject::draw, .drawInstancesFn = instances};
    const struct {
        const char* name;
        float y;
        const RenderableFunctions* functions;
    } objects[] = {{"a0", 10.0f, &kKindA}, {"b0", 11.0f, &kKindB}, {"a1", 12.0f, &kKindA}, {"a2", 13.0f, &kKindA},
                   {"b1", 14.0f, &kKindB}};
    for (const auto& o : objects) {
        DrawnObject& drawn = make(o.name, o.y, shader, 7);
        drawn.object.instanceKey = &mesh;
        drawn.object.functions = o.functions;
    }
    Calls calls = drawOnce();
    std::erase_if(calls, [](const std::string& c) { return c.rfind("instances ", 0) != 0; });
    EXPECT_EQ((Calls{"instances a0 1", "instances b0 1", "instances a1 2", "instances b1 1"}), calls);
}

// A view that moves every frame sorts every frame; once the lists have grown it allocates nothing.
TEST_P(DrawStageTest, AMovingViewAllocatesNothingOnceGrown) {
    RendererShader* shader = makeShader("Lit");
    for (int i = 0; i < 200; ++i) {
        DrawnObject& o = make("o" + std::to_string(i), 5.0f + float((i * 37) % 200) * 0.1f, shader, uint32_t(i % 3),
                              i % 2);
        if (i % 4 == 0) o.object.depthOrder = DepthOrderBackToFront;
    }
    renderer_.setRecording(false);
    auto lookFrom = [&](float x) {
        Viewport view;
        view.init({800, 600}, 1, 1.0f);
        view.perspective(1.0f, 0.1f, 100.0f);
        view.setLookAt({x, 0, 0}, {x * 0.5f, 1, 0}, {0, 0, 1});
        renderer_.setViewport(view);
    };
    for (int frame = 0; frame < 3; ++frame) {
        lookFrom(0.01f * float(frame));
        drawOnce();
    }
    const uint64_t allocations = test::allocationCount();
    for (int frame = 3; frame < 6; ++frame) {
        lookFrom(0.01f * float(frame));
        drawOnce();
    }
    EXPECT_EQ(allocations, test::allocationCount());
    EXPECT_EQ(200u, manager_->drawCounts().objects);
}

// A layer drawn in two views a frame (the frame ended by endViews) keeps each view's list: once
// each view has its own, each run reaches its instance function kept, in every draw of the view.
// A change the manager is told of makes both views work their runs out again, once.
TEST_P(DrawStageTest, EachViewOfAFrameKeepsItsOwnList) {
    RendererShader* shader = makeShader("Lit");
    static const int mesh = 0;
    static std::vector<std::string> seen;
    static constexpr RenderableFunctions kInstanced =
        DrawnObject::functionsWith(nullptr, [](RenderableObject* const*, uint32_t count, InstanceRun& run) {
            seen.push_back(std::string(run.kept ? "kept " : "new ") + std::to_string(count));
            return 1u;
        });
    for (int i = 0; i < 20; ++i) {
        DrawnObject& o = make("box" + std::to_string(i), 10.0f + float(i), shader, 7);
        o.object.instanceKey = &mesh;
        o.object.functions = &kInstanced;
    }
    Viewport views[2];
    for (int v = 0; v < 2; ++v) {
        views[v].init({800, 600}, 1, 1.0f);
        views[v].perspective(1.0f, 0.1f, 100.0f);
        views[v].setLookAt({0.2f * float(v), 0, 0}, {0, 1, 0}, {0, 0, 1});
    }
    // Each view drawn into two targets.
    auto frame = [&] {
        seen.clear();
        for (const Viewport& view : views) {
            renderer_.setViewport(view);
            manager_->collect(renderer_);
            manager_->draw();
            manager_->draw();
            manager_->endFrame();
        }
        manager_->endViews();
        return seen;
    };
    const Calls firstFrame{"new 20", "kept 20", "new 20", "kept 20"};
    const Calls still{"kept 20", "kept 20", "kept 20", "kept 20"};
    // Until its first frame ends the manager knows of no frames: both views share one list.
    EXPECT_EQ(firstFrame, frame());
    EXPECT_EQ(firstFrame, frame());
    EXPECT_EQ(still, frame());
    EXPECT_EQ(still, frame());
    moveTo(objects_[3], 10.5f);
    EXPECT_EQ(firstFrame, frame());
    EXPECT_EQ(still, frame());
}

// A view like the last, of a layer that saw no change, keeps the last list; each thing the list
// was keyed with, changed between the two views, makes the view key and sort anew.
TEST(DrawStageKeepTest, OnlyAnUnchangedViewOfUnchangedObjectsKeepsTheLastList) {
    struct Case {
        const char* name;
        bool kept;
        std::function<void(RenderableObject&, Viewport&, uint64_t&)> change;
    };
    static const int meshA = 0, meshB = 0;
    const Case cases[] = {
        {"nothing", true, [](RenderableObject&, Viewport&, uint64_t&) {}},
        {"a change the manager counted", false, [](RenderableObject&, Viewport&, uint64_t& c) { ++c; }},
        {"the camera", false,
         [](RenderableObject&, Viewport& v, uint64_t&) { v.setLookAt({0.1f, 0, 0}, {0, 1, 0}, {0, 0, 1}); }},
        {"the sort key", false, [](RenderableObject& o, Viewport&, uint64_t&) { o.sortKey = 5; }},
        {"the depth order", false, [](RenderableObject& o, Viewport&, uint64_t&) { o.depthOrder = DepthOrderBackToFront; }},
        {"the instance key", false, [](RenderableObject& o, Viewport&, uint64_t&) { o.instanceKey = &meshB; }},
        {"its own visibility", false,
         [](RenderableObject& o, Viewport&, uint64_t&) { o.visibilityMode = VisibilityCustom; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RenderableObject> objects(60);
        for (size_t i = 0; i < objects.size(); ++i) {
            objects[i].visibilityMode = VisibilityFrustum;
            objects[i].materialKey = 7;
            objects[i].instanceKey = &meshA;
            objects[i].setBox(BoundingBox::fromMinMax({float(i % 7), 2.0f + float(i % 5), 0},
                                                      {float(i % 7) + 1, 3.0f + float(i % 5), 1}));
        }
        Viewport view;
        view.init({800, 600}, 1, 1.0f);
        view.perspective(1.0f, 0.1f, 100.0f);
        view.setLookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
        uint64_t changes = 3;
        DrawStage stage;
        auto collect = [&] {
            stage.begin(view, objects.size());
            for (RenderableObject& o : objects) stage.add(&o);
            stage.order();
            stage.remember(view, changes);
        };
        collect();
        // The visibility mode is read when the list is made: a list with such an object is never kept.
        if (std::string(c.name) == "its own visibility") {
            c.change(objects[17], view, changes);
            collect();
        } else {
            c.change(objects[17], view, changes);
        }
        EXPECT_EQ(c.kept, stage.keepsLastView(view, changes));
    }
}

// A drawing stage fed by hand: objects one program apart at depths a quarter apart, so that the
// order rule alone (rising sort key, then nearest first) fixes their draws.
class BareStage {
public:
    BareStage() {
        view_.init({800, 600}, 1, 1.0f);
        view_.perspective(1.0f, 0.1f, 100.0f);
        view_.setLookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
        renderer_.setViewport(view_);
    }

    // Objects named prefix0.. at depths 2, 2.25, ..., with sortKey(i) as their sort key.
    std::vector<DrawnObject*> make(const std::string& prefix, int count, const std::function<int32_t(int)>& sortKey) {
        std::vector<DrawnObject*> made;
        for (int i = 0; i < count; ++i) {
            DrawnObject& o = objects_.emplace_back(renderer_, prefix + std::to_string(i), sortKey(i));
            const float y = 2.0f + 0.25f * float(i);
            o.setBox({-0.1f, y, 0}, {0.1f, y + 0.01f, 0.01f});
            made.push_back(&o);
        }
        return made;
    }

    // One view of the objects, added in the order given; its draws.
    Calls view(const std::vector<DrawnObject*>& added, size_t bound) {
        stage_.begin(view_, bound);
        for (DrawnObject* o : added) stage_.add(&o->object);
        stage_.order();
        renderer_.clearCalls();
        stage_.draw(renderer_);
        return renderer_.calls();
    }

    // The draws the order rule makes of the objects.
    static Calls byRule(std::vector<DrawnObject*> objects) {
        std::sort(objects.begin(), objects.end(), [](const DrawnObject* a, const DrawnObject* b) {
            if (a->object.sortKey != b->object.sortKey) return a->object.sortKey < b->object.sortKey;
            return a->object.box.centre.y < b->object.box.centre.y;
        });
        Calls draws;
        for (const DrawnObject* o : objects) draws.push_back("draw " + o->name);
        return draws;
    }

    // The objects in an order of the seed's.
    static std::vector<DrawnObject*> shuffled(std::vector<DrawnObject*> objects, uint32_t seed) {
        std::shuffle(objects.begin(), objects.end(), std::mt19937(seed));
        return objects;
    }

private:
    test::RecordingRenderer renderer_;
    Viewport view_;
    std::deque<DrawnObject> objects_;
    DrawStage stage_;
};

// However far apart the sort keys lie (a pass of the sort for each byte they span), and whatever
// bound the views were given, even one the second view is past, each view is drawn by the rule.
TEST(DrawStageBoundTest, EveryViewIsDrawnByTheRuleWhateverItsBound) {
    struct Spread {
        const char* name;
        std::function<int32_t(int)> sortKey;
    };
    const Spread spreads[] = {
        {"one sort key", [](int) { return 0; }},
        {"a few", [](int i) { return i % 3; }},
        {"a byte", [](int i) { return (i * 37 % 120) * 2; }},
        {"two bytes", [](int i) { return (i * 37 % 120) * 300 - 1000; }},
        {"three bytes", [](int i) { return (i * 37 % 120) * 70000; }},
        {"four bytes", [](int i) { return (i * 37 % 120) * 17000000 - 1000000000; }},
    };
    const size_t bounds[] = {0, 10, 80, 120, 1000};
    for (const Spread& spread : spreads) {
        for (const size_t bound : bounds) {
            SCOPED_TRACE(std::string(spread.name) + ", bound " + std::to_string(bound));
            BareStage stage;
            const std::vector<DrawnObject*> all = stage.make("o", 120, spread.sortKey);
            const std::vector<DrawnObject*> some(all.begin(), all.begin() + 80);
            EXPECT_EQ(BareStage::byRule(some), stage.view(BareStage::shuffled(some, 3), bound));
            EXPECT_EQ(BareStage::byRule(all), stage.view(BareStage::shuffled(all, 5), bound));
            EXPECT_EQ(BareStage::byRule(all), stage.view(BareStage::shuffled(all, 5), bound));
            EXPECT_EQ(BareStage::byRule(all), stage.view(BareStage::shuffled(all, 7), bound));
        }
    }
}

// A view whose objects are keyed as the last sorted view's were, one for one, takes that order;
// it draws its own objects, and a view keyed otherwise sorts anew.
TEST(DrawStageBoundTest, AViewKeyedAsTheLastDrawsItsOwnObjects) {
    BareStage stage;
    auto sortKey = [](int i) { return (i * 7) % 5; };
    const std::vector<DrawnObject*> first = stage.make("first", 100, sortKey);
    const std::vector<DrawnObject*> twins = stage.make("twin", 100, sortKey);
    const std::vector<DrawnObject*> other = stage.make("other", 100, [](int i) { return -((i * 7) % 5); });
    const std::vector<size_t> places = [] {
        std::vector<size_t> p(100);
        for (size_t i = 0; i < p.size(); ++i) p[i] = i;
        std::shuffle(p.begin(), p.end(), std::mt19937(11));
        return p;
    }();
    auto inPlaces = [&](const std::vector<DrawnObject*>& objects) {
        std::vector<DrawnObject*> added;
        for (size_t p : places) added.push_back(objects[p]);
        return added;
    };
    EXPECT_EQ(BareStage::byRule(first), stage.view(inPlaces(first), 100));
    EXPECT_EQ(BareStage::byRule(twins), stage.view(inPlaces(twins), 100));
    EXPECT_EQ(BareStage::byRule(other), stage.view(inPlaces(other), 100));
    EXPECT_EQ(BareStage::byRule(first), stage.view(inPlaces(first), 100));
}

INSTANTIATE_TEST_SUITE_P(EveryLayerType, DrawStageTest, ::testing::Values(LayerTypeSimple, LayerTypeOctree),
                         [](const ::testing::TestParamInfo<LayerType>& info) {
                             return info.param == LayerTypeSimple ? "Simple" : "Octree";
                         });

}  // namespace
}  // namespace vell
