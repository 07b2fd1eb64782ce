// Every component that orders assets withdraws the order it placed, whatever its key property says
// by the time it goes: a script may rewrite the key while the asset is still loading.

#include "ScreenTestSupport.h"

#include <functional>

namespace vell::test {
namespace {

class AssetOrderTest : public ScreenFixture {};

struct KeyChangeCase {
    const char* name;
    // Adds the component that orders (and what it needs) to the entity; the component whose key changes.
    std::function<Component*(Entity*)> build;
    uint32_t keyProperty;
    const char* laterKey;
};

TEST_F(AssetOrderTest, AnOrderIsWithdrawnByTheKeyItWasPlacedWith) {
    const KeyChangeCase cases[] = {
        {"mesh", [this](Entity* e) -> Component* { return mesh(e, "box", false); },
         MeshAssetComponent::AssetProperty, "rock"},
        {"material's draw style", [this](Entity* e) -> Component* { return material(e, "lit"); },
         MaterialComponent::DrawStyleProperty, "sky"},
        {"material's texture set",
         [this](Entity* e) -> Component* { return material(e, "lit", "checker"); },
         MaterialComponent::TextureSetProperty, "targets"},
        {"font face",
         [this](Entity* e) -> Component* {
             auto* font = add<FontAssetComponent>(e);
             property(font, FontAssetComponent::AssetProperty).hashId() = HashId("sans");
             return font;
         },
         FontAssetComponent::AssetProperty, "serif"},
        {"text table",
         [this](Entity* e) -> Component* {
             property(add<FontAssetComponent>(e), FontAssetComponent::AssetProperty).hashId() = HashId("sans");
             auto* text = add<TextDataComponent>(e);
             property(text, TextDataComponent::AssetProperty).hashId() = HashId("menu");
             setLayers(add<ImageComponent>(e), {"hud"});
             return text;
         },
         TextDataComponent::AssetProperty, "credits"},
    };
    CollectiveWorker* loader = engine->getCollective()->worker();
    for (const KeyChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* e = entity(c.name);
        Component* orderer = c.build(e);
        ASSERT_TRUE(e->construct());
        ASSERT_GT(loader->queuedCount(), 0u) << "nothing is loading";
        change(orderer, c.keyProperty, [&](PropertyValue& value) { value.hashId() = HashId(c.laterKey); });
        e->detach();
        EXPECT_EQ(loader->queuedCount(), 0u) << "an order outlived its component";
        // A delivery to the freed component would be read here.
        deliver();
    }
}

}  // namespace
}  // namespace vell::test
