#pragma once
// A scripted world with physics: an engine context with the spatial, script, collision and physics
// types, the script classes of the physics tests (bytecode made by `luajit -b`) as component
// types, the script API with the component constants, a Bullet world and a World stepping it.
// Entity trees are read from text and attached below the world's root.

#include "ScriptSceneBase.h"

#include "physics/bullet/BulletCollisionComponent.h"
#include "physics/bullet/BulletPhysicsComponent.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "scene/ComponentManager.h"
#include "scene/VellContext.h"
#include "scene/World.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vell::test {

class PhysicsScriptFixture : public ScriptSceneBase {
protected:
    // extraTypes registers more component types before the script classes; without physics the
    // World gets no physics world.
    explicit PhysicsScriptFixture(void (*extraTypes)(ComponentManager&) = nullptr, bool withPhysics = true) {
        namespace fs = std::filesystem;
        fs::create_directories(game.file("LuaBin"));
        std::string includes;
        for (const char* name : {"PhysicsSensor", "EnterOnly", "Hook"}) {
            fs::copy_file(scriptBytecodePath(std::string(name) + ".lb"), game.file(std::string("LuaBin/") + name + ".lb"));
            includes += std::string(includes.empty() ? "" : ", ") + R"("include": { "id": ")" + name + R"(" })";
        }
        std::ofstream(game.file("scripts.json")) << R"({"includes": {)" << includes << "}}";
        createEngine();
        registerTypes([extraTypes](ComponentManager& components) {
            BulletCollisionComponent::registerType(components);
            BulletPhysicsComponent::registerType(components);
            if (extraTypes != nullptr) extraTypes(components);
        });
        physics = std::make_unique<BulletPhysicsWorld>(*engine);
        WorldSetup setup;
        setup.physics = withPhysics ? physics.get() : nullptr;
        createWorld(setup);
    }
    ~PhysicsScriptFixture() override {
        // Scripts go before the physics world: finalised requests withdraw their queued tests.
        closeWorldAndScripts();
        physics.reset();
    }

    // One fixed step of the world (16 ms by default).
    bool fixedStep() { return world->tick(16); }

    std::unique_ptr<BulletPhysicsWorld> physics;
};

}  // namespace vell::test
