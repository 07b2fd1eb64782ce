/*
 * Checks which objects the manager draws, in what order, and with which program and material
 * bindings around them. Objects on the test's side write "draw" and their name into a recording
 * renderer, which logs its own bind and clear calls in the same list, so a test compares one
 * sequence of strings. A pass is collect, draw and endFrame in that order: collect picks the
 * visible objects for the renderer's viewport, draw replays that list, and endFrame drops it. Most
 * tests run the whole pass through the fixture's drawOnce.
 */
#include "DrawnObject.h"
#include "RecordingRenderer.h"
#include "TestSupport.h"

#include "gpu/RendererShader.h"
#include "render/SimpleRenderManager.h"
#include "render/Viewport.h"

#include <gtest/gtest.h>

#include <memory>

namespace vell {
namespace {

using test::DrawnObject;
using Calls = std::vector<std::string>;

class SimpleRenderManagerTest : public ::testing::Test {
protected:
    SimpleRenderManagerTest() {
        // Looking along +y from the origin.
        Viewport view;
        // The width of 800 is also what the custom visibility function in the culling test looks
        // for.
        view.init({800, 600}, 1, 1.0f);
        view.perspective(1.0f, 0.1f, 100.0f);
        // With z up and a depth range of 0.1 to 100, a box around y = 10 is in view and one around
        // y = -10 is behind the eye.
        view.setLookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
        renderer_.setViewport(view);
        // Drops anything recorded during the setup, so a test that reads calls() without drawOnce
        // starts from an empty list.
        renderer_.clearCalls();
    }

    // One collect, draw and endFrame; the calls they made.
    Calls drawOnce() {
        renderer_.clearCalls();
        manager_.collect(renderer_);
        manager_.draw();
        manager_.endFrame();
        return renderer_.calls();
    }

    test::RecordingRenderer renderer_;
    SimpleRenderManager manager_;
};

TEST_F(SimpleRenderManagerTest, DrawsInRisingSortKeyOrder) {
    // Added as 3, -5, 0 and drawn as -5, 0, 3: keys are compared as signed numbers, and the order
    // of adding does not matter.
    DrawnObject a(renderer_, "a", 3), b(renderer_, "b", -5), c(renderer_, "c", 0);
    for (DrawnObject* o : {&a, &b, &c}) manager_.add(&o->object);
    EXPECT_EQ((Calls{"draw b", "draw c", "draw a"}), drawOnce());
}

TEST_F(SimpleRenderManagerTest, AddsOnceAndForgetsOnRemoveOrClear) {
    DrawnObject a(renderer_, "a"), b(renderer_, "b", 1);
    manager_.add(&a.object);
    // The second add of the same object must not make it draw twice.
    manager_.add(&a.object);
    manager_.add(&b.object);
    EXPECT_EQ((Calls{"draw a", "draw b"}), drawOnce());
    manager_.remove(&a.object);
    EXPECT_EQ((Calls{"draw b"}), drawOnce());
    manager_.clear();
    EXPECT_EQ(Calls{}, drawOnce());
    manager_.remove(&b.object);  // after clear, harmless
    // An update of an object that is not listed must not add it, so the count below stays 0.
    manager_.update(&b.object);
    EXPECT_EQ(0u, manager_.objectCount());
}

TEST_F(SimpleRenderManagerTest, WrapsShadedObjectsInTheirProgram) {
    ShaderProgramDesc desc;
    desc.vertexPartCount = 1;
    desc.vertexParts[0] = "Lit";
    std::unique_ptr<RendererShader> shader(renderer_.createShaderProgram(desc));
    // The three cases are no shader, a shader with material key 0, and a shader with a material
    // key. Only the last calls bindMaterial. The program is cleared and bound again between the
    // last two because their sort keys differ.
    DrawnObject plain(renderer_, "plain", 0), shaded(renderer_, "shaded", 1), material(renderer_, "material", 2);
    shaded.object.shader = shader.get();
    material.object.shader = shader.get();
    material.object.materialKey = 77;
    for (DrawnObject* o : {&plain, &shaded, &material}) manager_.add(&o->object);
    EXPECT_EQ((Calls{"draw plain", "bind Lit", "draw shaded", "clearCurrentProgram", "bind Lit",
                     "bindMaterial material", "draw material", "clearCurrentProgram"}),
              drawOnce());
}

// Neighbours of one sort key share their program and material bindings; a new sort key or
// material key binds again.
TEST_F(SimpleRenderManagerTest, BindsOnceForARunOfOneProgramAndMaterial) {
    ShaderProgramDesc desc;
    desc.vertexPartCount = 1;
    desc.vertexParts[0] = "Lit";
    std::unique_ptr<RendererShader> shader(renderer_.createShaderProgram(desc));
    DrawnObject a(renderer_, "a", 0), b(renderer_, "b", 0), c(renderer_, "c", 1), d(renderer_, "d", 2),
        e(renderer_, "e", 2);
    for (DrawnObject* o : {&a, &b, &c, &d, &e}) {
        o->object.shader = shader.get();
        o->object.materialKey = 77;
        manager_.add(&o->object);
    }
    // These keys replace the 77 set in the loop, after the objects were added, and the pass must
    // still use them. That leaves three runs: a and b with 77, c with 78, d and e with 0.
    c.object.materialKey = 78;
    d.object.materialKey = 0;
    e.object.materialKey = 0;
    const Calls calls = drawOnce();
    // Call 0 is the first bind, so calls 1 to 3 are the run of a and b. Objects of equal sort key
    // may come in either order, and the material is bound through whichever comes first.
    const Calls ab = {calls.begin() + 1, calls.begin() + 4};
    EXPECT_TRUE(ab == (Calls{"bindMaterial a", "draw a", "draw b"}) || ab == (Calls{"bindMaterial b", "draw b", "draw a"}))
        << ::testing::PrintToString(calls);
    EXPECT_EQ((Calls{"clearCurrentProgram", "bind Lit", "bindMaterial c", "draw c", "clearCurrentProgram", "bind Lit"}),
              Calls(calls.begin() + 4, calls.begin() + 10));
    // Ten calls are accounted for above. The other three are the draws of d and e and the closing
    // clearCurrentProgram; clearing and binding again between d and e would make 15.
    EXPECT_EQ(13u, calls.size());
}

TEST_F(SimpleRenderManagerTest, CullsByTheBoxAsItIsAtCollect) {
    DrawnObject inside(renderer_, "inside"), behind(renderer_, "behind", 1), straddling(renderer_, "straddling", 2),
        point(renderer_, "point", 3), unset(renderer_, "unset", 4), custom(renderer_, "custom", 5);
    inside.setBox({-1, 9, -1}, {1, 11, 1});
    behind.setBox({-1, -11, -1}, {1, -9, 1});
    straddling.setBox({-1, -1, -1}, {1, 1, 1});  // around the eye, through the near plane
    point.setBox({0, 10, 0}, {0, 10, 0});          // degenerate: never drawn
    // Asks for the frustum test without ever setting a box, so it must stay hidden.
    unset.object.visibilityMode = VisibilityFrustum;
    custom.object.visibilityMode = VisibilityCustom;
    static constexpr RenderableFunctions kCustom =
        DrawnObject::functionsWith([](const RenderableObject*, const Viewport* v) { return v->width == 800.0f; });
    // The object keeps a pointer to the table, which is why kCustom is static.
    custom.object.functions = &kCustom;
    for (DrawnObject* o : {&inside, &behind, &straddling, &point, &unset, &custom}) manager_.add(&o->object);
    EXPECT_EQ((Calls{"draw inside", "draw straddling", "draw custom"}), drawOnce());

    // Moved behind the eye without an update: culled at the next collect.
    inside.object.setBox(BoundingBox::fromMinMax({-1, -11, -1}, {1, -9, 1}));
    EXPECT_EQ((Calls{"draw straddling", "draw custom"}), drawOnce());
}

TEST_F(SimpleRenderManagerTest, FilterHidesWithoutRemoving) {
    DrawnObject a(renderer_, "a"), b(renderer_, "b", 1);
    manager_.add(&a.object);
    manager_.add(&b.object);
    // The first argument comes back as user on each call. Returning true keeps an object, so only
    // b, the one equal to user, is hidden.
    manager_.setFilter(&b.object, [](void* user, RenderableObject* o) { return o != user; });
    EXPECT_EQ((Calls{"draw a"}), drawOnce());
    // Without a filter b is drawn again, though it was never added a second time.
    manager_.setFilter(nullptr, nullptr);
    EXPECT_EQ((Calls{"draw a", "draw b"}), drawOnce());
}

TEST_F(SimpleRenderManagerTest, DrawsTheCollectedListUntilEndFrame) {
    DrawnObject a(renderer_, "a");
    manager_.add(&a.object);
    manager_.collect(renderer_);
    manager_.draw();
    // A second draw without a new collect replays the same list; the third, after endFrame, finds
    // nothing. That makes two recorded calls from three draws.
    manager_.draw();
    manager_.endFrame();
    manager_.draw();
    EXPECT_EQ((Calls{"draw a", "draw a"}), renderer_.calls());
}

}  // namespace
}  // namespace vell
