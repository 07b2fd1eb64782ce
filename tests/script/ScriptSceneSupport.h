#pragma once
// A scripted game in a temporary resources folder: an engine context with templates, the script
// API, the script component and its classes loaded from the fixture bundle (bytecode made by
// `luajit -b`), the component constants, and a real world whose entity trees are read from text.

#include "ScriptSceneBase.h"

#include "assets/Collective.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/MessageDispatcher.h"
#include "scene/TemplateAsset.h"
#include "scene/VellContext.h"
#include "script/LuaScriptObject.h"

#include <filesystem>
#include <string>

namespace vell::test {

// The class scripts of the scene bundle (tests/fixtures/script/scene).
inline const char* const kSceneChunks[] = {"Recorder.lb", "TickOnly.lb", "Quiet.lb", "Detacher.lb",
                                           "Pusher.lb",   "Reader.lb",   "AllTypes.lb", "Hook.lb"};

// A component type derived from nothing with a "visible" flag, standing in for drawables.
class VisibleProbe : public Component {
public:
    VisibleProbe(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {}
    static uint32_t typeId() { return hashName("renderable"); }
    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "renderable"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    void onRegister() override { setRegistered(); }
    void onUnregister() override { unregisterTicks(); }
    static Component* create(Entity* entity, uint32_t id, const char* name) { return new VisibleProbe(entity, id, name); }
};

class ScriptSceneFixture : public ScriptSceneBase {
protected:
    explicit ScriptSceneFixture(uint32_t runFlags = 0) {
        makeResources();
        createEngine();
        PlatformSetup platform;
        platform.runFlags = runFlags;
        engine->setPlatform(platform);
        engine->getCollective()->loadAssetsConfig({}, FilePath("files-config.json"));
        TemplateAssetCreator::registerAssetCreator(core);
        registerTypes([](ComponentManager& components) {
            components.beginType("RenderableProbe", static_cast<int32_t>(VisibleProbe::typeId()), 0);
            components.setFactory(&VisibleProbe::create);
            components.getCurrentTypeProperties()->addBool("visible", true);
            components.endType(static_cast<int32_t>(VisibleProbe::typeId()));
        });
        createWorld(WorldSetup{});
    }

    // LuaBin with the bundle's chunks as `luajit -b` bytecode, LuaMeta and scripts.json, and the
    // asset configuration with templates.
    void makeResources() {
        namespace fs = std::filesystem;
        fs::create_directories(game.file("LuaBin"));
        for (const char* chunk : kSceneChunks)
            fs::copy_file(scriptBytecodePath(chunk), game.file(std::string("LuaBin/") + chunk));
        fs::copy(fixturePath("script/scene"), game.path(), fs::copy_options::recursive);
        writeGameFile("files-config.json", R"({"types": [{"id": "Template", "paths": [{"path": "templates",
            "extensions": [".json"], "type": "text", "flags": ["source"]}]}]})");
    }
};

}  // namespace vell::test
