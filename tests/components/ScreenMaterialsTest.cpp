// The render-target and text materials over the recording renderer: what they create, lend,
// upload and free, and the frame a text material gives its image.

#include "ScreenTestSupport.h"

#include "render/MaterialCache.h"
#include "gpu/RendererMaterial.h"

#include <algorithm>

namespace vell::test {
namespace {

class ScreenMaterialsTest : public ScreenFixture {
protected:
    // An entity with a render-target material of the style (and set), constructed and delivered.
    RTMaterialComponent* rtMaterial(const char* name, const char* style = "lit", const char* set = nullptr) {
        Entity* e = entity(name);
        auto* m = add<RTMaterialComponent>(e);
        property(m, MaterialComponent::DrawStyleProperty).hashId() = HashId(style);
        if (set != nullptr) property(m, MaterialComponent::TextureSetProperty).hashId() = HashId(set);
        EXPECT_TRUE(e->construct());
        deliver();
        return m;
    }
    std::vector<std::string> callsStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : renderer->calls())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
};

TEST_F(ScreenMaterialsTest, ARenderTargetMaterialDrawsWithItsOwnMaterialAndTexture) {
    // The style arrives after registration: the own material is still made.
    RTMaterialComponent* m = rtMaterial("mirror");
    ASSERT_TRUE(m->getEntity()->isReady());
    ASSERT_NE(nullptr, m->getRendererMaterial());
    EXPECT_EQ(1u, count("createRenderTargetTexture 256x256"));
    EXPECT_EQ(RTMaterialComponent::kNotBound, m->getBoundSlot());
    const int32_t textures = renderer->liveTextureCount();
    m->getEntity()->detach();
    EXPECT_EQ(textures - 1, renderer->liveTextureCount());

    // With a texture set the shared material keeps the set's albedo (channel 2); the own one
    // has only the target texture, on channel 0.
    renderer->clearCalls();
    RTMaterialComponent* textured = rtMaterial("tv", "lit", "checker");
    ASSERT_NE(nullptr, textured->getRendererMaterial());
    EXPECT_NE(textured->getRendererMaterial(), MaterialCache::getMaterial(textured->getMaterialEntry()));
    EXPECT_EQ((std::vector<std::string>{"material addTexture 2", "material addTexture 0"}),
              callsStartingWith("material addTexture"));
    textured->getEntity()->detach();
}

TEST_F(ScreenMaterialsTest, BindAndUnbindLendTheTextureToTargets) {
    RTMaterialComponent* m = rtMaterial("screen");
    RendererTexture* texture = m->getTargetTexture();
    ASSERT_NE(nullptr, texture);

    renderer->clearCalls();
    m->unbind();  // not bound: nothing
    EXPECT_TRUE(lentTargets->calls().empty());
    for (uint32_t outside : {0u, 9u, 255u}) {
        m->bind(outside);
        EXPECT_EQ(RTMaterialComponent::kNotBound, m->getBoundSlot()) << outside;
    }
    EXPECT_TRUE(lentTargets->calls().empty()) << "targets 1 to 8 only";

    m->bind(2);
    m->bind(3);
    EXPECT_EQ(3, m->getBoundSlot());
    EXPECT_EQ(texture, lentTargets->getTargetTexture(2));
    EXPECT_EQ(texture, lentTargets->getTargetTexture(3));
    m->unbind();
    EXPECT_EQ(RTMaterialComponent::kNotBound, m->getBoundSlot());
    EXPECT_EQ(texture, lentTargets->getTargetTexture(2)) << "only the last target is unbound";
    EXPECT_EQ(nullptr, lentTargets->getTargetTexture(3));

    // Unregistration takes the texture back from every target still holding it (target 2 here,
    // which scripts can no longer unbind), but leaves a target lent another texture since.
    m->bind(5);
    RTMaterialComponent* other = rtMaterial("other");
    other->bind(5);
    m->getEntity()->detach();
    for (uint32_t target = 1; target <= kMaxOffscreenTargets; ++target)
        EXPECT_NE(texture, lentTargets->getTargetTexture(target)) << target;
    EXPECT_EQ(nullptr, lentTargets->getTargetTexture(2));
    EXPECT_EQ(other->getTargetTexture(), lentTargets->getTargetTexture(5));
    other->getEntity()->detach();
    EXPECT_EQ(nullptr, lentTargets->getTargetTexture(5));
}

TEST_F(ScreenMaterialsTest, ARenderTargetMaterialWithoutItsStyleHasNoMaterial) {
    RTMaterialComponent* m = rtMaterial("broken", "missing");
    EXPECT_FALSE(m->getEntity()->isReady());
    EXPECT_EQ(nullptr, m->getRendererMaterial());
    m->bind(1);
    EXPECT_EQ(RTMaterialComponent::kNotBound, m->getBoundSlot());
    EXPECT_EQ(nullptr, lentTargets->getTargetTexture(1));
    m->getEntity()->detach();
}

TEST_F(ScreenMaterialsTest, TheTextMaterialUploadsEachNewLayout) {
    useViewport(1000.0f, 500.0f);
    ImageComponent* image = textImage("label", "first");
    TextMaterialComponent* m = textMaterialOf(image);
    TextDataComponent* text = textDataOf(image);
    ASSERT_TRUE(image->getEntity()->construct());
    deliver();
    ASSERT_TRUE(image->getEntity()->isReady());
    ASSERT_TRUE(image->hasRenderObject());
    // Until the first layout the own material draws a transparent 2 × 2 texture.
    EXPECT_EQ(1u, count("createBitmapTexture"));
    ASSERT_NE(nullptr, m->getRendererMaterial());
    EXPECT_EQ(image->getRenderObject()->shader, m->getRendererMaterial()->getShader());
    const int32_t textures = renderer->liveTextureCount();

    // The layout starts at the pre-tick and is finished at the post-tick, where the material
    // uploads it: the frame draws it.
    ASSERT_TRUE(world->tick(16));
    EXPECT_EQ(2u, count("createBitmapTexture"));
    EXPECT_EQ(1u, count("material clearTextures"));
    EXPECT_FALSE(text->hasTextBitmap()) << "the pixels are released";
    EXPECT_EQ(textures, renderer->liveTextureCount()) << "the old texture is deleted";

    // A new text: a new layout, a new texture; an unchanged one uploads nothing.
    ASSERT_TRUE(world->tick(16));
    EXPECT_EQ(2u, count("createBitmapTexture"));
    change(text, TextDataComponent::TextProperty, [](PropertyValue& v) { v.string() = "second"; });
    ASSERT_TRUE(world->tick(16));
    EXPECT_EQ(3u, count("createBitmapTexture"));
    EXPECT_EQ(textures, renderer->liveTextureCount());

    image->getEntity()->detach();
    EXPECT_EQ(textures - 1, renderer->liveTextureCount());
}

TEST_F(ScreenMaterialsTest, TheTextFrameIsInPointsAndMovesTheImageByTheDescent) {
    // Pixel density 2: an image laid out at 144 dots per inch has s = 1 / 2.
    engine->setScreenMetrics(Vector2{1000.0f, 500.0f}, 1, 2.0f, 160.0f);
    useViewport(1000.0f, 500.0f, 2.0f);
    ImageComponent* image = textImage("label", "x");
    ASSERT_TRUE(image->getEntity()->construct());
    deliver();
    ASSERT_TRUE(image->getEntity()->isReady());
    TextMetrics metrics;
    metrics.width = 200;
    metrics.height = 40;
    metrics.descent = 6;
    metrics.uvOffset[1] = 1.0f;
    metrics.uvScale[0] = 1.0f;
    metrics.uvScale[1] = -1.0f;
    auto* state = const_cast<TextDataState*>(textDataOf(image)->getState());
    state->metrics = metrics;
    state->layoutDensity = 144.0f;

    const MaterialFrame* frame = textMaterialOf(image)->getFrame();
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(100.0f, frame->size.x);
    EXPECT_EQ(20.0f, frame->size.y);
    EXPECT_EQ(0.0f, frame->offset.x);
    EXPECT_EQ(3.0f, frame->offset.y);
    EXPECT_EQ(1.0f, frame->uvOffset.y);
    EXPECT_EQ(-1.0f, frame->uvScale.y);

    // The frame overrides "image-pixel-size": 100 × 20 points, moved up by 3 points.
    property(image, ImageComponent::ImagePixelSizeProperty).vector2 = Vector2{500.0f, 500.0f};
    Vector2 centre, half;
    image->calculateRelativeScreenPositionAndSize(centre, half);
    EXPECT_NEAR(0.1f, half.x, 1e-6f);
    EXPECT_NEAR(0.04f, half.y, 1e-6f);
    EXPECT_NEAR(0.0f, centre.x, 1e-6f);
    EXPECT_NEAR(0.012f, centre.y, 1e-6f);
    image->getEntity()->detach();
}

TEST_F(ScreenMaterialsTest, EntitiesWhoseMaterialNeverArrivedDeconstructCleanly) {
    const int32_t textures = renderer->liveTextureCount();
    // The style fails to load: the text material and the image never register.
    ImageComponent* image = textImage("unstyled", "text", "missing");
    image->getEntity()->construct();
    deliver();
    EXPECT_FALSE(image->getEntity()->isReady());
    EXPECT_FALSE(image->hasRenderObject());
    image->getEntity()->detach();

    // A text material without text data logs the lookup and is never ready.
    Entity* e = entity("textless");
    auto* m = add<TextMaterialComponent>(e);
    property(m, MaterialComponent::DrawStyleProperty).hashId() = HashId("lit");
    auto* lone = add<ImageComponent>(e);
    e->construct();
    deliver();
    EXPECT_TRUE(m->hasError());
    EXPECT_EQ(nullptr, m->getRendererMaterial());
    EXPECT_FALSE(lone->hasRenderObject());
    e->detach();
    EXPECT_EQ(textures, renderer->liveTextureCount());
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
}

}  // namespace
}  // namespace vell::test
