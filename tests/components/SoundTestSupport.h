/*
 * Builds and takes down a small engine for sound tests, with its files in temporary folders and a
 * device that logs calls. start() has to come before entities and components are made, because
 * they need the engine and world it creates; a test then copies in sounds, builds entities,
 * constructs them and runs frames. The helpers share plain pointers, which TearDown frees in the
 * reverse order of their creation.
 */
#pragma once
// An engine context with a recording sound device, the "Audio" asset type over a temporary game
// folder, the sound, spatial-sound, listener and look-at component types, and a world.

#include "../audio/RecordingAudio.h"
#include "TestSupport.h"

#include "assets/Collective.h"
#include "audio/AudioAssetCreators.h"
#include "audio/AudioSystem.h"
#include "components/AudioPlayerComponent.h"
#include "components/ListenerComponent.h"
#include "components/SoundComponent.h"
#include "components/SpatialSoundComponent.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/LookAtComponent.h"
#include "scene/SceneServices.h"
#include "scene/SpatialComponent.h"
#include "scene/VellContext.h"
#include "scene/World.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace vell::test {

class SoundFixture : public ::testing::Test {
protected:
    // withDevice false: the engine has no sound device, so the world has no manager.
    void start(bool withDevice = true, uint32_t runFlags = 0) {
        core = CoreContext::create(CoreContextDesc{}, 0);
        core->environment()->setBasePath(FilePath(game.path()));
        core->environment()->setDocumentPath(FilePath(documents.path()));
        engine = VellContext::create(core);
        PlatformSetup platform;
        platform.runFlags = runFlags;
        if (withDevice) {
            device = new RecordingAudio();
            platform.audio = device;
        }
        engine->setPlatform(platform);
        // The file has to exist before the next call reads it. Its rule lets the key "a" find
        // sounds/a.wav or sounds/a.ogg in the game folder.
        writeFile("files-config.json", R"({"types": [{"id": "Audio", "paths": [{"path": "sounds",
            "extensions": [".wav", ".ogg"], "type": "binary", "flags": ["source"]}]}]})");
        engine->getCollective()->loadAssetsConfig({}, FilePath("files-config.json"));
        WAVAudioAssetCreator::registerAssetCreator(core);
        OGGAudioAssetCreator::registerAssetCreator(core);
        ComponentManager& types = *engine->getComponentManager();
        SpatialComponent::registerType(types);
        LookAtComponent::registerType(types);
        SoundComponent::registerType(types);
        SpatialSoundComponent::registerType(types);
        ListenerComponent::registerType(types);
        AudioPlayerComponent::registerType(types);
        world = World::create();
        WorldSetup setup;
        setup.services = engine->getSceneServices();
        // A failed assertion returns from start() only; the caller carries on unless it checks for
        // the failure itself.
        ASSERT_TRUE(world->init(setup));
    }
    // World first, then engine, then core, since each was built on the next. The null checks let
    // it run after a start() that stopped early, or a second time once a test has cleared the
    // pointers.
    void TearDown() override {
        if (world != nullptr) World::free(world);
        if (engine != nullptr) VellContext::destroy(engine);
        if (core != nullptr) CoreContext::destroy(core);
    }

    void writeFile(const std::string& relative, const std::string& content) {
        std::filesystem::path path = std::filesystem::path(game.path()) / relative;
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of the statement, so the content is
        // written out before the caller goes on to read it.
        std::ofstream(path, std::ios::binary) << content;
    }
    // Copies a sound fixture into the game's sound folder.
    void addSound(const std::string& fixture, const std::string& name) {
        std::filesystem::create_directories(game.file("sounds"));
        // Overwriting matters because the game folder outlives one start(): a test that starts
        // twice copies the same sound again.
        std::filesystem::copy_file(fixturePath("audio/" + fixture), game.file("sounds/" + name),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // An entity under the root with a spatial at the position, turned by the rotation.
    Entity* entity(const char* name, const Vector3& position = {}, const Quaternion& rotation = kQuaternionIdentity) {
        Entity* e = engine->getEntityContext()->createEntity(name);
        Component* spatial = add(e, SpatialComponent::typeId());
        static_cast<SpatialComponent*>(spatial)->resetLocalPosition(position);
        static_cast<SpatialComponent*>(spatial)->resetLocalRotation(rotation);
        // Attached but not constructed here: the caller adds its components and sets their
        // properties, then calls construct().
        e->attachTo(world->getRootEntity());
        return e;
    }
    Component* add(Entity* e, uint32_t type) {
        Component* c = engine->getComponentManager()->createComponent(e, type, nullptr);
        EXPECT_NE(nullptr, c);
        e->addComponent(c);
        return c;
    }
    template <class T>
    T* add(Entity* e) {
        return static_cast<T*>(add(e, T::typeId()));
    }
    // Tests that change a component already in use follow the write with notifyChanged, which
    // names the changed index.
    PropertyValue& property(Component* c, uint32_t index) { return c->getMutableProperties().mutableValue(index); }
    void setAssets(Component* c, std::initializer_list<const char*> keys) {
        HashIdList& list = property(c, SoundComponent::AssetsProperty).hashIdList();
        // Keys are appended in order, and a key's place in the list is the number that play()
        // takes.
        for (const char* key : keys) list.emplace_back(key);
    }
    // One frame: the postTick callbacks, then the sound update.
    void frame() { ASSERT_TRUE(world->tick(16)); }

    TempDir game;
    TempDir documents;
    CoreContext* core = nullptr;
    VellContext* engine = nullptr;
    RecordingAudio* device = nullptr;  // owned by the engine context
    World* world = nullptr;
};

}  // namespace vell::test
