#pragma once
// The drawing fixture with the screen-space types added (render-target and text materials,
// images, text data and font assets, the profiler), a real core task worker for text layouts, the
// DejaVu Sans face as font "sans" and, with the recording renderer, recorded render targets.

#include "DrawTestSupport.h"

#include "components/FontAssetComponent.h"
#include "components/ImageComponent.h"
#include "components/ProfilerComponent.h"
#include "components/RTMaterialComponent.h"
#include "components/TextDataComponent.h"
#include "components/TextMaterialComponent.h"
#include "core/TaskManager.h"
#include "render/Viewport.h"

namespace vell::test {

class ScreenFixture : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        if (HasFatalFailure()) return;
        namespace fs = std::filesystem;
        fs::create_directories(fs::path(game.path()) / "fonts");
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", game.file("fonts/sans.ttf"));
        ComponentManager& types = *engine->getComponentManager();
        RTMaterialComponent::registerType(types);
        TextMaterialComponent::registerType(types);
        ImageComponent::registerType(types);
        TextDataComponent::registerType(types);
        FontAssetComponent::registerType(types);
        ProfilerComponent::registerType(types);
    }
    void TearDown() override {
        if (world != nullptr) World::free(world);
        world = nullptr;
        // Cancelled layouts deliver before the asset service goes.
        if (core != nullptr && core->coreTaskManager() != nullptr) core->coreTaskManager()->stop();
        DrawFixture::TearDown();
    }
    uint32_t coreContextFlags() const override { return CoreContextWithTaskManager; }
    // The recording renderer is the render-target set too (lent textures by target).
    RenderTargetSet* createRenderTargets() override {
        lentTargets = renderer;
        return renderer;
    }

    // The renderer's current view: width × height points, pixel density, scale mode (0: k = 0.5).
    void useViewport(float width, float height, float density = 1.0f, int32_t scaleMode = 1) {
        Viewport viewport;
        viewport.reset();
        viewport.init(Vector2{width, height}, scaleMode, density);
        if (renderer != nullptr) renderer->setViewport(viewport);
    }

    // Font "sans", text data with the text, a text material of the style and an image on "hud".
    ImageComponent* textImage(const char* name, const char* text, const char* style = "lit") {
        Entity* e = entity(name);
        auto* font = add<FontAssetComponent>(e);
        property(font, FontAssetComponent::AssetProperty).hashId() = HashId("sans");
        auto* data = add<TextDataComponent>(e);
        property(data, TextDataComponent::TextProperty).string() = text;
        auto* m = add<TextMaterialComponent>(e);
        property(m, MaterialComponent::DrawStyleProperty).hashId() = HashId(style);
        auto* image = add<ImageComponent>(e);
        setLayers(image, {"hud"});
        return image;
    }
    static TextDataComponent* textDataOf(Component* c) {
        return static_cast<TextDataComponent*>(c->getEntity()->getComponentByType(TextDataComponent::typeId()));
    }
    static TextMaterialComponent* textMaterialOf(Component* c) {
        return static_cast<TextMaterialComponent*>(
            c->getEntity()->getComponentByType(TextMaterialComponent::typeId()));
    }
    // Lets the worker run every submitted layout to its end and delivers the completions.
    void finishLayouts() {
        core->coreTaskManager()->stop();
        core->coreTaskManager()->start();
    }

    RecordingRenderer* lentTargets = nullptr;  // the recording renderer; null with another renderer
};

}  // namespace vell::test
