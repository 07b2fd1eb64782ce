#pragma once
// A script fixture with the script API and a real world: the world's twin tells the context when a tick runs, and
// the world's core context feeds the random functions.

#include "ScriptTestSupport.h"

#include "scene/ComponentManager.h"
#include "scene/EntityContext.h"
#include "scene/EntityTagTable.h"
#include "scene/SceneServices.h"
#include "scene/SpatialComponent.h"
#include "scene/UpdateDispatcher.h"
#include "scene/World.h"
#include "script/bindings/ScriptApi.h"

namespace vell::test {

class ScriptWorldFixture : public ScriptFixture {
protected:
    ScriptWorldFixture() {
        registerScriptApi(*scripts);
        components = ComponentManager::create(core);
        SpatialComponent::registerType(*components);
        entities = EntityContext::create(core, nullptr, components);
        services.core = core;
        services.entities = entities;
        services.tags = &tags;
        world = World::create();
        WorldSetup setup;
        setup.services = &services;
        setup.scripts = scripts;
        worldReady = world->init(setup);
        setGlobal("world", world->getScriptObject());
    }
    ~ScriptWorldFixture() override {
        world->shutdown();
        World::free(world);
        EntityContext::destroy(entities);
        ComponentManager::destroy(components);
    }

    ComponentManager* components = nullptr;
    EntityContext* entities = nullptr;
    EntityTagTable tags;
    SceneServices services;
    World* world = nullptr;
    bool worldReady = false;
};

}  // namespace vell::test
