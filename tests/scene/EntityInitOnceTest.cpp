// A construction runs the scripts' "init" of what it registered, once: parts of the tree that were
// constructed on their own before keep the init they had then.

#include "SceneTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vell::test {
namespace {

using EntityInitOnceTest = SceneFixture;

struct Case {
    const char* name;
    // Of "parent", "child" and "grandchild" (each with one scripted component), in order:
    // "+name" constructs it, "-name" deconstructs it.
    std::vector<std::string> steps;
    int inits;  // the scripts' init calls over all steps
};

TEST_F(EntityInitOnceTest, EachRegistrationRunsItsInitOnce) {
    const Case cases[] = {
        {"a child constructed before its parent", {"+child", "+parent"}, 3},
        {"a grandchild constructed before its grandparent", {"+grandchild", "+parent"}, 3},
        {"a child and the grandchild constructed before the parent", {"+grandchild", "+child", "+parent"}, 3},
        {"a child constructed and deconstructed before its parent", {"+child", "-child", "+parent"}, 5},
        {"a parent constructed again", {"+parent", "-parent", "+parent"}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScriptContext scripts;
        scripts.methods = {"init"};
        world.scriptContext = &scripts;
        Entity* parent = child(root, "parent");
        Entity* middle = child(parent, "child");
        Entity* leaf = child(middle, "grandchild");
        for (Entity* e : {parent, middle, leaf}) probe(e, "probe-script", "brain");
        for (const std::string& step : c.steps) {
            Entity* e = step.substr(1) == "parent" ? parent : step.substr(1) == "child" ? middle : leaf;
            if (step[0] == '+') EXPECT_TRUE(e->construct()) << step;
            else e->deconstruct();
        }
        EXPECT_EQ(c.inits, std::count(scripts.events.begin(), scripts.events.end(), "begin init"));
        parent->detach();
        world.scriptContext = nullptr;
    }
}

}  // namespace
}  // namespace vell::test
