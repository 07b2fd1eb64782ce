#pragma once
// A real world with the animation and path component types, an asset service that serves
// "PRSAnimation" files from the game folder (the animation fixtures among them), and entity trees
// read from entity documents.

#include "../scene/WorldTestSupport.h"

#include "assets/formats/PRSAnimationAsset.h"
#include "components/AnimationControllerComponent.h"
#include "components/BoneSpatialComponent.h"
#include "components/PathAnimationComponent.h"
#include "components/PathComponent.h"
#include "components/SkeletalAnimationComponent.h"
#include "components/SpatialAnimationComponent.h"
#include "render/SimpleRenderManager.h"

#include <cmath>

namespace vell::test {

inline void expectNear(const Vector3& expected, const Vector3& actual, float tolerance = 1e-5f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}
inline void expectNear(const Quaternion& expected, const Quaternion& actual, float tolerance = 1e-5f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
    EXPECT_NEAR(expected.w, actual.w, tolerance);
}

class AnimationWorld : public EngineFixture {
protected:
    AnimationWorld() {
        writeGameFile("animation-config.json", R"({"types": [{"id": "PRSAnimation", "paths": [{"path":
            "animations", "extensions": [".json"], "type": "text", "flags": ["source"]}]}]})");
        collective->loadAssetsConfig({}, FilePath("animation-config.json"));
        PRSAnimationAssetCreator::registerAssetCreator(core);
        std::filesystem::create_directories(std::filesystem::path(game.path()) / "animations");
        std::filesystem::copy_file(fixturePath("animation/walk.json"), game.file("animations/walk.json"));

        SpatialAnimationComponent::registerType(*components);
        AnimationControllerComponent::registerType(*components);
        PathComponent::registerType(*components);
        PathAnimationComponent::registerType(*components);
        BoneSpatialComponent::registerType(*components);
        SkeletalAnimationComponent::registerType(*components);

        world = World::create();
        WorldSetup setup;
        setup.services = &services;
        setup.renderManagers = &createRenderManager;
        EXPECT_TRUE(world->init(setup));
    }
    ~AnimationWorld() override {
        world->shutdown();
        World::free(world);
    }

    // Reads an entity document, puts it under the world's root (whose link becomes its only
    // reference) and constructs it; constructed tells whether every component registered cleanly.
    Entity* load(const std::string& json, bool constructed = true) {
        Entity* e = importText(json);
        if (e == nullptr) return nullptr;
        e->attachTo(world->getRootEntity());
        e->release();
        EXPECT_EQ(constructed, e->construct());
        return e;
    }
    // n fixed steps of the world's 16 ms.
    void steps(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) ASSERT_TRUE(world->tick(world->getFixedStepMs()));
    }
    static Entity* child(Entity* parent, const char* id) {
        Entity* e = parent->getChildById(hashName(id));
        EXPECT_NE(nullptr, e) << id;
        return e;
    }
    template <class T>
    static T* component(Entity* e) {
        return static_cast<T*>(e->getComponentByType(T::typeId()));
    }
    PRSAnimationAsset* walk() {
        return static_cast<PRSAnimationAsset*>(collective->getAsset(hashName("PRSAnimation"), HashId("walk")));
    }

    World* world = nullptr;
};

}  // namespace vell::test
