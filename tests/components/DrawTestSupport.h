#pragma once
// An engine context drawing into a recording renderer, with the asset types the drawing
// components load (draw styles, texture sets, textures, bitmaps, meshes) over a temporary game
// folder filled from tests/fixtures/draw, the drawing component types registered as the game
// registers them, three configured layers ("world" octree, "sky" and "hud" simple) and a world.

#include "RecordingRenderer.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "assets/Collective.h"
#include "assets/CollectiveWorker.h"
#include "assets/formats/AssetCreators.h"
#include "components/BackgroundControlComponent.h"
#include "components/BillboardComponent.h"
#include "components/ChainComponent.h"
#include "components/GenRockMeshComponent.h"
#include "components/MaterialComponent.h"
#include "components/MeshAssetComponent.h"
#include "components/MeshDataComponent.h"
#include "components/ParticleEmitterComponent.h"
#include "components/ParticleSystemComponent.h"
#include "components/RenderableComponent.h"
#include "components/SkyboxComponent.h"
#include "components/StaticMeshComponent.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "render/DrawStyleAssetCreator.h"
#include "render/OctreeRenderManager.h"
#include "render/RenderableObject.h"
#include "render/SimpleRenderManager.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/LayerConfig.h"
#include "scene/LayerSystem.h"
#include "scene/SpatialComponent.h"
#include "scene/VellContext.h"
#include "scene/World.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace vell::test {

inline constexpr uint8_t kWorldLayer = 0;
inline constexpr uint8_t kSkyLayer = 1;
inline constexpr uint8_t kHudLayer = 2;

// The drawing types, bases first, as the game registers them.
inline void registerDrawingTypes(ComponentManager& types) {
    RenderableComponent::registerType(types);
    MaterialComponent::registerType(types);
    MeshDataComponent::registerType(types);
    MeshAssetComponent::registerType(types);
    StaticMeshComponent::registerType(types);
    BackgroundControlComponent::registerType(types);
    SkyboxComponent::registerType(types);
    GenRockMeshComponent::registerType(types);
    BillboardComponent::registerType(types);
    ChainComponent::registerType(types);
    ParticleSystemComponent::registerType(types);
    ParticleEmitterComponent::registerType(types);
}

// Writes the asset files of the drawing tests below folder: styles "lit" and "sky", the set
// "checker" (albedo "checker" with nearest filtering), the set "targets" (albedo "@rt0"), the
// mesh "box", the text tables "menu" and "credits" and the configuration that finds them (and
// font faces in "fonts").
inline void writeDrawingAssets(const std::string& folder) {
    namespace fs = std::filesystem;
    auto write = [&](const std::string& relative, const std::string& content) {
        const fs::path path = fs::path(folder) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    };
    auto copy = [&](const std::string& fixture, const std::string& relative) {
        const fs::path path = fs::path(folder) / relative;
        fs::create_directories(path.parent_path());
        fs::copy_file(fixturePath(fixture), path, fs::copy_options::overwrite_existing);
    };
    write("files-config.json", R"({"types": [
        {"id": "DrawStyle", "paths": [{"path": "styles", "extensions": [".json"], "type": "text", "flags": ["source"]}]},
        {"id": "TextureSet", "paths": [{"path": "sets", "extensions": [".json"], "type": "text", "flags": ["source"]}]},
        {"id": "Texture", "paths": [{"path": "textures", "extensions": [".json"], "type": "text", "flags": ["source"]}]},
        {"id": "Bitmap", "paths": [{"path": "bitmaps", "extensions": [".png"], "type": "binary", "flags": ["source"]}]},
        {"id": "Mesh", "paths": [{"path": "meshes", "extensions": [".ctm"], "type": "binary", "flags": ["source"]}]},
        {"id": "FontFace", "paths": [{"path": "fonts", "extensions": [".ttf"], "type": "binary", "flags": ["source"]}]},
        {"id": "Text", "paths": [{"path": "text", "extensions": [".json"], "type": "text", "flags": ["source"]}]}]})");
    write("styles/lit.json", R"({"draw-style": {"vertex-shader": "DrawLit", "fragment-shader": "DrawLit"}})");
    write("styles/lit-instanced.json",
          R"({"draw-style": {"vertex-shader": "DrawLitInstanced", "fragment-shader": "DrawLit"}})");
    write("styles/sky.json", R"({"draw-style": {"vertex-shader": "DrawSky", "fragment-shader": "DrawSky"}})");
    write("styles/broken.json", R"({"draw-style": {"vertex-shader": "DrawLit", "fragment-shader": "Broken"}})");
    write("sets/checker.json",
          R"({"texture-set": {"inherit-defaults": false, "texture": {"channel": "albedo", "asset": "checker"}}})");
    write("sets/targets.json",
          R"({"texture-set": {"inherit-defaults": false, "texture": {"channel": "albedo", "asset": "@rt0"}}})");
    write("textures/checker.json", R"({"texture": {"filtering": "nearest"}})");
    for (const char* table : {"text/menu.json", "text/credits.json"})
        write(table, R"({"texts": {"entry": {"id": "title", "text": "Glimmerfen"}}})");
    copy("draw/checker.png", "bitmaps/checker.png");
    copy("draw/box.ctm", "meshes/box.ctm");
    for (const char* shader :
         {"DrawLit.vert", "DrawLitInstanced.vert", "DrawLit.frag", "DrawSky.vert", "DrawSky.frag", "Broken.frag"})
        copy(std::string("GLShaders/") + shader, std::string("GLShaders/") + shader);
}

// Configures the three layers of the drawing tests.
inline void configureDrawingLayers(LayerConfig& config) {
    LayerSettings world;
    world.type = LayerTypeOctree;
    world.clearColour = false;
    world.clearDepth = true;
    world.worldSize = 256.0f;
    world.minNodeSize = 4.0f;
    config.setLayer(kWorldLayer, "world", world);
    LayerSettings sky;
    sky.type = LayerTypeSimple;
    sky.clearColour = true;
    sky.clearDepth = true;
    config.setLayer(kSkyLayer, "sky", sky);
    LayerSettings hud;
    hud.type = LayerTypeSimple;
    config.setLayer(kHudLayer, "hud", hud);
}

class DrawFixture : public ::testing::Test {
protected:
    void SetUp() override {
        writeDrawingAssets(game.path());
        core = CoreContext::create(CoreContextDesc{}, coreContextFlags());
        core->environment()->setBasePath(FilePath(game.path()));
        core->environment()->setDocumentPath(FilePath(documents.path()));
        engine = VellContext::create(core);
        PlatformSetup platform;
        platform.renderer = createRenderer();
        platform.renderTargets = createRenderTargets();
        ASSERT_TRUE(engine->setPlatform(platform));
        engine->getCollective()->loadAssetsConfig({}, FilePath("files-config.json"));
        OuterAssetCreators outer;
        outer.drawStyles = &DrawStyleAssetCreator::registerAssetCreator;
        registerAssetCreators(core, outer);
        ComponentManager& types = *engine->getComponentManager();
        SpatialComponent::registerType(types);
        registerExtraTypes(types);
        registerDrawingTypes(types);
        configureDrawingLayers(*engine->getLayerConfig());
        world = World::create();
        WorldSetup setup;
        setup.services = engine->getSceneServices();
        setup.renderManagers = &createRenderManager;
        setup.cameraOf = cameraOf;
        setup.physics = createPhysics();
        ASSERT_TRUE(world->init(setup));
        engine->getLayerConfig()->createLayers(*world->getLayerSystem());
        freeRecords = world->getFreeRenderableCount();
    }
    void TearDown() override {
        if (world != nullptr) World::free(world);
        if (engine != nullptr) VellContext::destroy(engine);
        if (core != nullptr) CoreContext::destroy(core);
    }

    // The renderer handed to the engine context, which owns it.
    virtual Renderer* createRenderer() {
        renderer = new RecordingRenderer();
        return renderer;
    }
    // The render targets handed to the engine context, which owns them; none by default.
    virtual RenderTargetSet* createRenderTargets() { return nullptr; }
    // The core context's flags (CoreContextWithTaskManager for a real task worker).
    virtual uint32_t coreContextFlags() const { return 0; }
    // Types registered after the spatial and before the drawing types.
    virtual void registerExtraTypes(ComponentManager&) {}
    // The physics world the world steps (owned by the fixture that makes it); none by default.
    virtual PhysicsWorld* createPhysics() { return nullptr; }

    // An entity under the root with a spatial at the position (not yet constructed).
    Entity* entity(const char* name, const Vector3& position = {}) {
        Entity* e = engine->getEntityContext()->createEntity(name);
        auto* spatial = static_cast<SpatialComponent*>(add(e, SpatialComponent::typeId()));
        spatial->resetLocalPosition(position);
        e->attachTo(world->getRootEntity());
        return e;
    }
    // An entity without spatial, under the root.
    Entity* bareEntity(const char* name) {
        Entity* e = engine->getEntityContext()->createEntity(name);
        e->attachTo(world->getRootEntity());
        return e;
    }
    Component* add(Entity* e, uint32_t type, const char* name = nullptr) {
        Component* c = engine->getComponentManager()->createComponent(e, type, name);
        EXPECT_NE(nullptr, c);
        e->addComponent(c);
        return c;
    }
    template <class T>
    T* add(Entity* e, const char* name = nullptr) {
        return static_cast<T*>(add(e, T::typeId(), name));
    }
    PropertyValue& property(Component* c, uint32_t index) { return c->getMutableProperties().mutableValue(index); }
    // Writes a property and tells the component's listeners, as scripts do.
    template <typename Write>
    void change(Component* c, uint32_t index, Write write) {
        write(property(c, index));
        const uint8_t changed = static_cast<uint8_t>(index);
        c->getMutableProperties().notifyChanged(&changed, 1);
    }

    MaterialComponent* material(Entity* e, const char* style, const char* set = nullptr, const char* name = nullptr) {
        auto* m = add<MaterialComponent>(e, name);
        property(m, MaterialComponent::DrawStyleProperty).hashId() = HashId(style);
        if (set != nullptr) property(m, MaterialComponent::TextureSetProperty).hashId() = HashId(set);
        return m;
    }
    MeshAssetComponent* mesh(Entity* e, const char* asset, bool preload, const char* name = nullptr) {
        auto* m = add<MeshAssetComponent>(e, name);
        property(m, MeshAssetComponent::AssetProperty).hashId() = HashId(asset);
        property(m, MeshAssetComponent::LoadBehaviourProperty).uintValue = preload ? MeshLoadPreload : MeshLoadAsync;
        return m;
    }
    void setLayers(Component* c, std::initializer_list<const char*> names) {
        StringList& list = property(c, RenderableComponent::LayersProperty).stringList();
        for (const char* name : names) list.emplace_back(name);
    }

    // Runs the frame's asset step (which wakes the loader and delivers what it finished) until
    // the loader has nothing left, then once more for its last orders.
    void deliver() {
        Collective* collective = engine->getCollective();
        ASSERT_TRUE(pollUntil([&] { return collective->worker()->isIdle(); }, [&] { collective->update(); }))
            << "the asset loader never went idle";
        collective->update();
    }
    // Objects the layer's render manager holds.
    size_t objectsOn(uint8_t layer) const {
        RenderManager* manager = world->getLayerSystem()->getRenderManager(layer);
        if (auto* simple = dynamic_cast<SimpleRenderManager*>(manager)) return simple->objectCount();
        return static_cast<OctreeRenderManager*>(manager)->objectCount();
    }
    size_t count(const std::string& call) const {
        size_t n = 0;
        for (const std::string& c : renderer->calls()) n += c == call;
        return n;
    }

    TempDir game;
    TempDir documents;
    CoreContext* core = nullptr;
    VellContext* engine = nullptr;
    RecordingRenderer* renderer = nullptr;  // owned by the engine context; null with another renderer
    World* world = nullptr;
    ViewportCameraGetter cameraOf = nullptr;
    uint32_t freeRecords = 0;
};

}  // namespace vell::test
