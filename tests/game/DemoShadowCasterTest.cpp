// The yard's sun shadow is drawn from a layer of its own: the shadow view draws the "shadow" layer
// only, which holds the casters' second drawables (walls, crates, posts, pillars, rocks, the
// player, the guard's skinned body), each with a material that samples no texture. A drawable that
// samples the depth map (the receivers' materials) never enters the pass that writes the map, and
// the floor casts nothing.

#include "DemoPlayerFixture.h"

#include "app/VellPlayerImpl.h"
#include "components/MaterialComponent.h"
#include "components/RenderableComponent.h"
#include "scene/Entity.h"
#include "scene/LayerConfig.h"
#include "scene/VellContext.h"
#include "scene/ViewportManager.h"
#include "scene/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vell::test {
namespace {

constexpr uint8_t kShadowViewport = 29;  // Shadow.VIEWPORT
constexpr uint32_t kSettleFrames = 30;

using DemoShadowCasterTest = DemoPlayerFixture;

struct Drawable {
    std::string entity;
    std::string type;
    const RenderableComponent* component;
};

void collectDrawables(const Entity* entity, std::vector<Drawable>& out) {
    for (uint32_t i = 0; i < entity->getComponentCount(); ++i) {
        const Component* component = entity->getComponents()[i];
        if (component->isInheritedFrom(RenderableComponent::typeId()))
            out.push_back({entity->getName(), component->getTypeName(), static_cast<const RenderableComponent*>(component)});
    }
    for (uint32_t i = 0; i < entity->getNumChildren(); ++i) collectDrawables(entity->getChildByIndex(i), out);
}

TEST_F(DemoShadowCasterTest, TheShadowViewDrawsOnlyDepthOnlyCasters) {
    ASSERT_NO_FATAL_FAILURE(enterYard(kSettleFrames));
    const uint8_t shadow = player->impl()->engineContext()->getLayerConfig()->getLayerIdByName("shadow");
    uint32_t layerCount = 0;
    const uint8_t* layers = world().getViewportManager()->layerIds(kShadowViewport, layerCount);
    ASSERT_NE(layers, nullptr) << "the yard made no shadow view";
    ASSERT_EQ(layerCount, 1u);
    EXPECT_EQ(layers[0], shadow);

    std::vector<Drawable> drawables;
    collectDrawables(world().getRootEntity(), drawables);
    uint32_t casters = 0;
    uint32_t skinned = 0;
    for (const Drawable& d : drawables) {
        const RenderableComponent& c = *d.component;
        if (d.entity == "ground") {
            EXPECT_FALSE(c.isOnLayer(shadow)) << "the floor only receives";
        }
        if (!c.isOnLayer(shadow)) continue;
        ++casters;
        if (d.type == "skinned-mesh") ++skinned;
        EXPECT_EQ(c.getLayerMask(), 1u << shadow) << d.entity << ": a caster is drawn in the shadow view only";
        ASSERT_NE(c.getMaterialComponent(), nullptr) << d.entity;
        EXPECT_FALSE(c.getMaterialComponent()->hasTextureSet()) << d.entity << " samples textures in the shadow view";
        EXPECT_TRUE(c.hasRenderObject()) << d.entity << ": its caster never registered";
    }
    // Walls, ledge, door, sign, cart, 31 crates, 100 posts, scenery, 23 rocks, 3 pillars, the player.
    EXPECT_GE(casters, 160u);
    EXPECT_EQ(skinned, 1u) << "the guard's body casts";
}

}  // namespace
}  // namespace vell::test
