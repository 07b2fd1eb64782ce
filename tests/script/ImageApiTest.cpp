// The ImageComponent script class: the screen rectangle it reports, its sort key, the functions
// it reaches through RenderableComponent, and the argument-count errors.

#include "ScriptSceneSupport.h"

#include "components/ImageComponent.h"
#include "components/RenderableComponent.h"

#include <gmock/gmock.h>

namespace vell::test {
namespace {

class ImageApiTest : public ScriptSceneFixture {
protected:
    ImageApiTest() {
        ComponentManager* components = engine->getComponentManager();
        components->reopenRegistration();
        RenderableComponent::registerType(*components);
        ImageComponent::registerType(*components);
        components->finishRegistration();
        publishComponentConstants(*scripts, *components);
        // Without a material the image never registers: it has no render object.
        entity = addScene(R"({"entity": {"id": "picture", "component": {"type": "image"}}})", false);
        image = static_cast<ImageComponent*>(entity->getComponentInheritedFrom(ImageComponent::typeId()));
        if (!image->hasScriptObject()) {
            EXPECT_TRUE(image->createScriptObject());
        }
        setGlobal("i", image->getScriptObject());
    }

    Entity* entity = nullptr;
    ImageComponent* image = nullptr;
};

TEST_F(ImageApiTest, ScriptsAskWhereTheImageIsAndOrderIt) {
    // No renderer here, so no viewport: the zero rectangle, as two Vec2 results.
    EXPECT_EQ(eval("(function() local c, h = i:calculateRelativeScreenPositionAndSize() "
                   "return c[0] + c[1] + h[0] + h[1] end)()"),
              "0")
        << lastError();
    EXPECT_TRUE(run("i:setZOrder(5)"));  // no render object: nothing
    EXPECT_EQ(image->getRenderObject(), nullptr);
    EXPECT_EQ(eval("type(i.show)"), "function") << "show and hide come from RenderableComponent";

    EXPECT_FALSE(run("i.calculateRelativeScreenPositionAndSize()"));
    EXPECT_THAT(lastError(), testing::HasSubstr("Got 0 arguments expected 1"));
    EXPECT_FALSE(run("i:setZOrder()"));
    EXPECT_THAT(lastError(), testing::HasSubstr("Got 1 arguments expected 2"));
}

}  // namespace
}  // namespace vell::test
