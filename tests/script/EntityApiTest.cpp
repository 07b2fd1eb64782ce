// The Entity and SpatialComponent script APIs on a real world: lookups, paths, components, child
// entities from templates, lifetime, the fixed-step rule and the transform functions.

#include "ScriptSceneSupport.h"

#include "scene/EntityDestroyList.h"
#include "scene/EntityUtils.h"

#include <gmock/gmock.h>

#include <cmath>

namespace vell::test {
namespace {

using testing::EndsWith;

class EntityApiTest : public ScriptSceneFixture {
protected:
    EntityApiTest() {
        // a ─ b ─ deep        (a has children b and c, b has deep; c has x/deep)
        //   └ c ─ x ─ deep
        //   └ s (spatial only)
        scene = addScene(R"({"entity": {"id": "a",
            "component": {"type": "spatial", "position": "1,2,3"},
            "component": {"type": "script", "class": "Hook"},
            "entity": {"id": "b", "component": {"type": "spatial"},
                "entity": {"id": "deep", "component": {"type": "script", "class": "Quiet", "name": "first"}}},
            "entity": {"id": "c",
                "entity": {"id": "x", "component": {"type": "spatial", "position": "0,5,0"},
                    "component": {"type": "renderable"},
                    "entity": {"id": "deep", "component": {"type": "renderable"}}}},
            "entity": {"id": "s", "component": {"type": "spatial"}}}})");
        setEntityGlobal("a", scene);
        setEntityGlobal("root", world->getRootEntity());
        writeGameFile("templates/crate.json", R"({"entity": {"id": "crate",
            "component": {"type": "spatial", "position": "1,1,1", "rotation": "0,1,0,0", "scale": "2,2,2"},
            "component": {"type": "script", "class": "Recorder"}}})");
    }
    Entity* child(const char* path) {
        NamePath names;
        names.parse(path);
        return resolveEntityPath(scene, names);
    }
    // The entity the expression gives, by its name ("nil" for nil).
    std::string name(const std::string& expression) {
        return eval("(function(e) return e and (e == root and 'root' or e:getId()) or 'nil' end)(" + expression + ")");
    }
    // Runs code in the phase's script method of a's Hook component, during one world tick.
    std::string runInPhase(const char* phase, const std::string& code) {
        EXPECT_TRUE(run(std::string("hooks = {") + phase + " = function(self) local ok, e = pcall(function() " + code +
                        " end) Probe.record(tostring(ok) .. ' ' .. tostring(e)) end}"));
        world->setFixedStep(10);
        EXPECT_TRUE(world->tick(10));
        run("hooks = nil");
        return takeRecords();
    }

    void expectVec3(const std::string& expression, const Vector3& expected) {
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(number("(" + expression + ")[" + std::to_string(i) + "]"), expected[i], 1e-5)
                << expression << " [" << i << "]";
    }

    Entity* scene = nullptr;
};

TEST_F(EntityApiTest, ResolvePath) {
    const std::string longName(48, 'n');
    std::string seventeen;
    for (int i = 0; i < 17; ++i) seventeen += "b/";
    const std::pair<std::string, const char*> cases[] = {
        {"", "a"},
        {"/", "root"},
        {"b", "b"},
        {"b/deep", "deep"},
        {"c/x/deep", "deep"},
        {"b/^/c", "nil"},
        {"c/missing/deep", "nil"},
        {"/a/c/x", "x"},
        {"^", "root"},
        {"^^", "nil"},
        {"^/a", "a"},
        {longName, "nil"},
        {seventeen + "b", "nil"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(name("a:resolvePath('" + path + "')"), expected) << path;
    EXPECT_EQ(name("a:resolvePath('b'):resolvePath('^/c')"), "c");
    EXPECT_EQ(name("root:resolvePath('^')"), "nil");
}

TEST_F(EntityApiTest, ChildrenAndIds) {
    EXPECT_EQ(eval("a:getId()"), "a");
    EXPECT_EQ(eval("a:getNumChildren()"), "3");
    EXPECT_EQ(name("a:getChildByIndex(0)"), "b");
    EXPECT_EQ(name("a:getChildByIndex(2)"), "s");
    // No child past the last one or before the first.
    EXPECT_EQ(name("a:getChildByIndex(3)"), "nil");
    EXPECT_EQ(name("a:getChildByIndex(-1)"), "nil");
    EXPECT_EQ(eval("#a:getChildren() .. ' ' .. a:getChildren()[3]:getId()"), "3 s");
    EXPECT_EQ(eval("#a:getChildById('s'):getChildren()"), "0");
    EXPECT_EQ(eval("select('#', a:getChildById('s'):getChildren())"), "1");
    EXPECT_EQ(name("a:getChildById('deep')"), "nil");
    // The deeper match in the earlier sibling's subtree comes first.
    EXPECT_EQ(name("a:findChildById('deep'):getParent()"), "b");
    EXPECT_EQ(name("a:getParent()"), "root");
    EXPECT_EQ(name("root:getParent()"), "nil");
    EXPECT_EQ(eval("a:getChildById('b') == a:getChildren()[1]"), "true") << "one twin an entity";
    EXPECT_FALSE(run("a.getChildById('b')"));
    EXPECT_THAT(lastError(), EndsWith("Got 1 arguments expected 2"));
}

TEST_F(EntityApiTest, Tags) {
    addTagByName(engine->getTagTable(), scene, "enemy");
    engine->getTagId("friend");
    EXPECT_EQ(eval("a:hasTag('enemy')"), "true");
    EXPECT_EQ(eval("a:hasTag('friend')"), "false");
    EXPECT_EQ(eval("a:hasTag('unknown')"), "false");
}

TEST_F(EntityApiTest, Components) {
    EXPECT_EQ(eval("a:getComponentByName('spatial') == a:getSpatial()"), "true");
    EXPECT_EQ(eval("a:getComponentById(HashId('spatial')) == a:getSpatial()"), "true");
    EXPECT_EQ(eval("a:getComponentByType(SpatialComponent.TYPE) == a:getSpatial()"), "true");
    EXPECT_EQ(eval("a:getScriptComponent():getEntity():getId()"), "a");
    EXPECT_EQ(eval("a:getComponentByType(ScriptComponent.TYPE) == a:getScriptComponent()"), "true");
    EXPECT_EQ(eval("a:getComponentByType(Hook.TYPE) == a:getScriptComponent()"), "true");
    EXPECT_EQ(eval("a:getComponentInheritedFrom(ScriptComponent.TYPE) == a:getScriptComponent()"), "true");
    EXPECT_EQ(eval("a:getMaterialComponent()"), "nil");
    EXPECT_EQ(eval("a:getChildById('c'):getSpatial()"), "nil");
    EXPECT_EQ(eval("a:getComponentByName('nothing')"), "nil");
    EXPECT_EQ(eval("#a:getAllComponentsInheritedFrom(SpatialComponent.TYPE)"), "1");
    EXPECT_EQ(eval("#a:getAllComponentsInheritedFrom(RenderableProbe.TYPE)"), "0");
    // The entity's own matches, then each child's subtree in child order.
    ASSERT_TRUE(run("all = a:getAllComponentsInheritedFromRecursive(SpatialComponent.TYPE)"));
    EXPECT_EQ(eval("#all == 4 and all[1] == a:getSpatial() and all[2] == a:resolvePath('b'):getSpatial() and "
                   "all[3] == a:resolvePath('c/x'):getSpatial() and all[4] == a:resolvePath('s'):getSpatial()"),
              "true");
    EXPECT_EQ(eval("#a:getAllComponentsInheritedFromRecursive(ScriptComponent.TYPE)"), "2");
    EXPECT_EQ(eval("a:getSpatial():getId()"), "spatial");
    EXPECT_FALSE(run("a:getComponentByType(3)"));
    EXPECT_THAT(lastError(), EndsWith("expected light user data 2"));
}

TEST_F(EntityApiTest, ShowHideAndPause) {
    auto visible = [&](const char* path) {
        return child(path)->getComponentById(hashName("renderable"))->getProperties().value(0).boolValue;
    };
    ASSERT_TRUE(run("a:hide()"));
    EXPECT_FALSE(visible("c/x"));
    EXPECT_FALSE(visible("c/x/deep"));
    ASSERT_TRUE(run("a:getChildById('c'):show()"));
    EXPECT_TRUE(visible("c/x/deep"));
    ASSERT_TRUE(run("a:getChildById('b'):hide()"));  // nothing renderable below: nothing changes
    EXPECT_TRUE(visible("c/x"));

    ASSERT_TRUE(run("a:pause()"));
    EXPECT_EQ(eval("a:isPaused() and a:resolvePath('c/x/deep'):isPaused()"), "true");
    ASSERT_TRUE(run("a:resume()"));
    EXPECT_EQ(eval("a:resolvePath('c/x/deep'):isPaused()"), "false");
}

TEST_F(EntityApiTest, CreateChildEntity) {
    auto spatialOf = [&](const char* path) { return child(path)->getSpatial(); };
    EXPECT_EQ(eval("a:createChildEntity('no-such-template', 'x')"), "nil");
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(run("a:createChildEntity('crate')"));
    EXPECT_THAT(lastError(), EndsWith("Invalid number of args, expected at least 3"));

    ASSERT_TRUE(run("plain = a:createChildEntity('crate', 'plain')"));
    ASSERT_TRUE(run("scaled = a:createChildEntity('crate', 'scaled', {scale = Vec3(3, 3, 3), other = 1})"));
    ASSERT_TRUE(run("placed = a:createChildEntity('crate', 'placed', Vec3(7, 8, 9))"));
    ASSERT_TRUE(run("turned = a:createChildEntity('crate', 'turned', Vec3(7, 8, 9), Quat(0, 0, 1, 0))"));
    struct Case {
        const char* name;
        Vector3 position;
        Quaternion rotation;
        Vector3 scale;
    };
    const Case cases[] = {
        {"plain", {1, 1, 1}, {0, 1, 0, 0}, {2, 2, 2}},
        {"scaled", {1, 1, 1}, {0, 1, 0, 0}, {3, 3, 3}},
        {"placed", {7, 8, 9}, {0, 1, 0, 0}, {2, 2, 2}},
        {"turned", {7, 8, 9}, {0, 0, 1, 0}, {2, 2, 2}},
    };
    for (const Case& c : cases) {
        SpatialComponent* spatial = spatialOf(c.name);
        ASSERT_NE(spatial, nullptr) << c.name;
        EXPECT_EQ(spatial->getLocalPosition(), c.position) << c.name;
        EXPECT_EQ(spatial->getLocalRotation().z, c.rotation.z) << c.name;
        EXPECT_EQ(spatial->getLocalScale(), c.scale) << c.name;
        EXPECT_FALSE(child(c.name)->isConstructed()) << c.name;
        EXPECT_EQ(eval(std::string(c.name) + ":getParent() == a"), "true");
    }
    // Not constructed yet: no "init" until construct.
    EXPECT_EQ(takeRecords(), "");
    EXPECT_EQ(eval("plain:construct()"), "true");
    EXPECT_EQ(takeRecords(), "plain init");

    // Option keys are strings; a number key fails without breaking the walk.
    EXPECT_FALSE(run("a:createChildEntity('crate', 'bad', {[1] = 2, scale = Vec3(1, 1, 1)})"));
    EXPECT_THAT(lastError(), EndsWith("Creation option keys must be strings"));
}

TEST_F(EntityApiTest, CreationMarksTheTemplateUsed) {
    writeGameFile("templates/other.json", R"({"entity": {"id": "other"}})");
    struct Case {
        const char* call;
        const char* templateName;
    };
    for (const Case& c : {Case{"a:createChildEntity('crate', 'one')", "crate"},
                          Case{"a:createChildEntityWithUniqueId('other')", "other"}}) {
        ASSERT_TRUE(run(c.call)) << c.call;
        Asset* asset = engine->getCollective()->getAsset(templateTypeId(), templateKey(c.templateName));
        ASSERT_NE(asset, nullptr) << c.call;
        EXPECT_TRUE(asset->isUsed()) << c.call;
        asset->release();
    }
}

TEST_F(EntityApiTest, CreateChildEntityWithUniqueId) {
    ASSERT_TRUE(run("holder = a:getChildById('s')"));
    for (const char* expected : {"crate", "crate0", "crate1"})
        EXPECT_EQ(eval("holder:createChildEntityWithUniqueId('crate'):getId()"), expected);
    EXPECT_EQ(eval("holder:createChildEntityWithUniqueId('crate', Vec3(4, 5, 6), Quat(0, 0, 0, 1)):getId()"),
              "crate2");
    SpatialComponent* placed = child("s/crate2")->getSpatial();
    EXPECT_EQ(placed->getLocalPosition(), (Vector3{4, 5, 6}));
    EXPECT_EQ(placed->getLocalRotation().w, 1.0f);
    EXPECT_EQ(placed->getLocalScale(), (Vector3{2, 2, 2}));
    // Both values are written: the template's rotation gives way to the identity.
    EXPECT_EQ(child("s/crate")->getSpatial()->getLocalRotation().w, 1.0f);
    // An uncached template hands its prototype out first, then names its children after itself.
    writeGameFile("templates/once.json", R"({"entity": {"id": "thing", "tags": "no-cache"}})");
    for (const char* expected : {"thing", "once", "once0"})
        EXPECT_EQ(eval("holder:createChildEntityWithUniqueId('once'):getId()"), expected);
    EXPECT_EQ(eval("holder:createChildEntityWithUniqueId('nothing')"), "nil");
    EXPECT_FALSE(run("holder:createChildEntityWithUniqueId('crate', Vec3(1, 1, 1))"));
    EXPECT_THAT(lastError(), EndsWith("Invalid number of args, expected: 1 or 3"));
}

TEST_F(EntityApiTest, LifetimeAndFreedEntities) {
    ASSERT_TRUE(run("b = a:getChildById('b')"));
    ASSERT_TRUE(run("b:markForDeletion() b:markForDeletion()"));
    EXPECT_EQ(world->getDestroyList()->getCount(), 1u);
    ASSERT_TRUE(world->tick(20));
    EXPECT_EQ(eval("a:getChildById('b')"), "nil");
    EXPECT_FALSE(run("b:getId()"));
    EXPECT_THAT(lastError(), EndsWith("Destroyed object as arg 1"));

    // Detaching lets go of an entity nobody else holds: its table is refused afterwards.
    ASSERT_TRUE(run("s = a:getChildById('s') s:detach()"));
    EXPECT_EQ(scene->getNumChildren(), 1u);
    EXPECT_FALSE(run("s:getNumChildren()"));
    EXPECT_THAT(lastError(), EndsWith("Destroyed object as arg 1"));

    // A failed function lets go of its hold on self too: the entity is freed when detached.
    ASSERT_TRUE(run("b2 = a:getChildById('c'):getChildById('x')"));
    EXPECT_FALSE(run("b2:setLocalPosition(Vec3(1, 1, 1))"));
    EXPECT_THAT(lastError(), EndsWith("Set allowed only from fixedTick."));
    const int32_t references = child("c/x")->getReferenceCount();
    EXPECT_EQ(references, 1) << "only the parent's link";
    ASSERT_TRUE(run("b2:detach()"));
    EXPECT_FALSE(run("b2:getId()"));
    EXPECT_THAT(lastError(), EndsWith("Destroyed object as arg 1"));

    ASSERT_TRUE(run("c = a:getChildById('c') c:deconstruct()"));
    EXPECT_FALSE(child("c")->isConstructed());
    EXPECT_EQ(eval("c:construct()"), "true");
}

// A constructed entity is not constructed again: its components would register twice (their
// event receivers among them) and leave once.
TEST_F(EntityApiTest, ASecondConstructIsRefused) {
    setEntityGlobal("o", addScene(R"({"entity": {"id": "o", "component": {"type": "script", "class": "Quiet"}}})"));
    EXPECT_EQ(eval("a:construct()"), "false");
    EXPECT_TRUE(logs.contains("Lua", "[string \"test\"]:1: construct: Entity 'a' is already constructed"));
    EXPECT_TRUE(scene->isConstructed());
    ASSERT_TRUE(run("a:detach()"));
    ASSERT_TRUE(run("o:getScriptComponent():sendEvent('poke')"));
    EXPECT_TRUE(errors.empty());
}

// Nor is a child constructed on its own before its parent.
TEST_F(EntityApiTest, AChildConstructedBeforeItsParentIsNotConstructedAgain) {
    setEntityGlobal("o", addScene(R"({"entity": {"id": "o", "component": {"type": "script", "class": "Quiet"}}})"));
    writeGameFile("templates/pair.json", R"({"entity": {"id": "pair",
        "entity": {"id": "inner", "component": {"type": "script", "class": "Hook"}}}})");
    ASSERT_TRUE(run("p = a:createChildEntity('pair', 'p') p:getChildById('inner'):construct()"));
    EXPECT_EQ(eval("p:construct()"), "true");
    ASSERT_TRUE(run("p:detach()"));
    ASSERT_TRUE(run("o:getScriptComponent():sendEvent('poke')"));
    EXPECT_TRUE(errors.empty());
}

// An entity out of every world, held from C++: relative paths still resolve, absolute ones give
// nil, the fixed-step setters are refused even during the fixed step, and markForDeletion only
// logs.
TEST_F(EntityApiTest, ADetachedEntity) {
    Entity* held = child("b");
    held->retain();
    ASSERT_TRUE(run("d = a:getChildById('b') d:detach()"));
    EXPECT_EQ(name("d:resolvePath('deep')"), "deep");
    EXPECT_EQ(name("d:resolvePath('/a')"), "nil");
    EXPECT_EQ(name("d:resolvePath('/')"), "nil");
    EXPECT_THAT(runInPhase("tick", "d:setLocalPosition(Vec3(1, 1, 1))"), EndsWith("Set allowed only from fixedTick."));
    EXPECT_THAT(runInPhase("tick", "d:resetLocalPosition(Vec3(2, 2, 2))"), EndsWith("true nil"));
    EXPECT_EQ(held->getSpatial()->getLocalPosition(), (Vector3{2, 2, 2}));
    ASSERT_TRUE(run("d:markForDeletion()"));
    EXPECT_TRUE(logs.contains("Lua", "[string \"test\"]:1: markForDeletion: Entity 'b' is in no world"));
    EXPECT_FALSE(held->isMarkedForDeletion());
    EXPECT_EQ(world->getDestroyList()->getCount(), 0u);
    held->release();
}

TEST_F(EntityApiTest, TheFixedStepRulePerPhase) {
    struct Case {
        const char* phase;
        const char* code;
        const char* result;
    };
    const char* refused = "Set allowed only from fixedTick.";
    const Case cases[] = {
        {"tick", "a:setLocalPosition(Vec3(1, 1, 1))", "true nil"},
        {"preTick", "a:setLocalPosition(Vec3(1, 1, 1))", refused},
        {"postTick", "a:setLocalRotation(Quat(0, 0, 0, 1))", refused},
        {"preRenderTick", "a:setWorldPositionRotation(Vec3(1, 1, 1), Quat(0, 0, 0, 1))", refused},
        {"preTick", "a:getSpatial():setLocalScale(Vec3(1, 1, 1))", refused},
        {"postTick", "a:getSpatial():setWorldPosition(Vec3(1, 1, 1))", refused},
        {"tick", "a:getSpatial():setLocalScale(Vec3(1, 1, 1))", "true nil"},
        {"preTick", "a:resetLocalPosition(Vec3(1, 1, 1))", "true nil"},
        {"postTick", "a:setLocalTransformation(Vec3(1, 1, 1), Quat(0, 0, 0, 1))", "true nil"},
        {"preRenderTick", "a:getSpatial():resetLocalRotation(Quat(0, 0, 0, 1))", "true nil"},
    };
    for (const Case& c : cases)
        EXPECT_THAT(runInPhase(c.phase, c.code), EndsWith(c.result)) << c.phase << ": " << c.code;
    // Outside the tick, and for a detached entity, the setters are refused too.
    EXPECT_FALSE(run("a:setLocalPosition(Vec3(0, 0, 0))"));
    EXPECT_THAT(lastError(), EndsWith("Set allowed only from fixedTick."));
    EXPECT_EQ(scene->getSpatial()->getLocalPosition(), (Vector3{1, 1, 1}));
}

TEST_F(EntityApiTest, TransformFunctions) {
    ASSERT_TRUE(run("x = a:resolvePath('c/x')"));
    ASSERT_TRUE(run("x:resetLocalRotation(Quat(0, 0, 0.70710678, 0.70710678)) x:resetLocalScale(Vec3(2, 2, 2))"));
    // A point through the world and back.
    expectVec3("x:getLocalPoint(x:getWorldPoint(Vec3(1, 2, 3)))", {1, 2, 3});
    expectVec3("x:getWorldPoint(Vec3(1, 0, 0))", {0, 7, 0});
    expectVec3("x:getWorldVector(Vec3(1, 0, 0))", {0, 2, 0});
    expectVec3("x:getLocalVector(Vec3(0, 2, 0))", {1, 0, 0});
    EXPECT_EQ(eval("x:checkPositionUpdated() and x:checkRotationUpdated() and x:checkScaleUpdated()"), "true");

    // Turning about the origin keeps the position and composes on the right.
    ASSERT_TRUE(run("x:resetRotationAroundPoint(Vec3(0, 0, 0), Quat(0, 0, 0.70710678, 0.70710678))"));
    expectVec3("x:getLocalPosition()", {0, 5, 0});
    EXPECT_NEAR(std::abs(number("Quat.getZ(x:getLocalRotation())")), 1.0, 1e-5);
    ASSERT_TRUE(run("x:resetRotationAroundPoint(Vec3(1, 0, 0), Quat(0, 0, 0, 1))"));
    expectVec3("x:getLocalPosition()", {0, 5, 0});
    // About a pivot off the origin the entity swings round it: (1, 0, 0) of its own space, turned a
    // half turn about z there, carries its origin to (2, 0, 0) of its own space.
    ASSERT_TRUE(run("x:resetLocalRotation(Quat(0, 0, 0, 1)) x:resetLocalScale(Vec3(1, 1, 1))"));
    ASSERT_TRUE(run("x:resetRotationAroundPoint(Vec3(1, 0, 0), Quat(0, 0, 1, 0))"));
    expectVec3("x:getLocalPosition()", {2, 5, 0});

    // The world getters see the parent (a at 1,2,3; c has no spatial, so x hangs below nothing).
    EXPECT_EQ(eval("Vec3.toString(a:getChildById('b'):getWorldPosition())"), "1,2,3");
    EXPECT_EQ(eval("Vec3.toString(x:getWorldPosition())"), "2,5,0");
    EXPECT_FALSE(run("a:getChildById('c'):getLocalPosition()"));
    EXPECT_THAT(lastError(), EndsWith("Entity 'c' has no spatial component"));
}

TEST_F(EntityApiTest, SpatialComponentFunctions) {
    ASSERT_TRUE(run("x = a:resolvePath('c/x'):getSpatial()"));
    EXPECT_EQ(eval("Vec3.toString(x:getLocalScale())"), "1,1,1");
    EXPECT_EQ(eval("Vec3.toString(x:getLocalScale(nil))"), "1,1,1");
    EXPECT_FALSE(run("x:getLocalScale(1, 2)"));
    EXPECT_THAT(lastError(), EndsWith("Got 3 arguments expected 1"));
    ASSERT_TRUE(run("x:resetLocalRotation(Quat(0, 1, 0, 0))"));
    EXPECT_EQ(eval("Quat.toString(x:getLocalRotation())"), "0,1,0,0");
    // The drawn position moves at the next interpolation or snap.
    ASSERT_TRUE(run("x:resetLocalPosition(Vec3(4, 4, 4))"));
    EXPECT_EQ(eval("Vec3.toString(x:getRenderPosition())"), "0,0,0");
    ASSERT_TRUE(run("x:resetRenderTransformation()"));
    EXPECT_EQ(eval("Vec3.toString(x:getRenderPosition())"), "4,4,4");
    // A parent without a spatial: the world position is the local one.
    EXPECT_THAT(runInPhase("tick", "x:setWorldPosition(Vec3(6, 7, 8))"), EndsWith("true nil"));
    EXPECT_EQ(child("c/x")->getSpatial()->getLocalPosition(), (Vector3{6, 7, 8}));
    ASSERT_TRUE(run("x:resetWorldPosition(Vec3(1, 1, 1))"));
    EXPECT_EQ(eval("Vec3.toString(x:getWorldPosition())"), "1,1,1");
    // Under a parent with a spatial, the world position is converted.
    ASSERT_TRUE(run("a:getChildById('b'):getSpatial():resetWorldPosition(Vec3(0, 0, 0))"));
    EXPECT_EQ(eval("Vec3.toString(a:getChildById('b'):getLocalPosition())"), "-1,-2,-3");
    EXPECT_FALSE(run("a:getSpatial():getLocalPosition(1)"));
    EXPECT_THAT(lastError(), EndsWith("Got 2 arguments expected 1"));
}

}  // namespace
}  // namespace vell::test
