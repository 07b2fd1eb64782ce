#pragma once
// Shared by the camera and look-at tests: the scene fixture with both types registered, entity
// builders that place spatials; the comparisons with glm come from the maths tests.

#include "../core/math/MathTestSupport.h"
#include "SceneTestSupport.h"

#include "core/NamePath.h"
#include "core/math/Matrix44.h"
#include "core/math/Quaternion.h"
#include "scene/CameraComponent.h"
#include "scene/LookAtComponent.h"


namespace vell::test {

class CameraFixture : public SceneFixture {
protected:
    CameraFixture() {
        CameraComponent::registerType(*components);
        LookAtComponent::registerType(*components);
    }

    // An entity under the root with a spatial at position and rotation, not yet constructed.
    Entity* placed(const char* name, const Vector3& position, const Quaternion& rotation = kQuaternionIdentity,
                   Entity* parent = nullptr) {
        Entity* e = child(parent != nullptr ? parent : root, name);
        spatial(e)->resetLocalTransformation(position, rotation);
        return e;
    }
    CameraComponent* camera(Entity* e) {
        auto* c = static_cast<CameraComponent*>(components->createComponent(e, CameraComponent::typeId(), nullptr));
        e->addComponent(c);
        return c;
    }
    LookAtComponent* lookAt(Entity* e, const char* targetPath) {
        auto* c = static_cast<LookAtComponent*>(components->createComponent(e, LookAtComponent::typeId(), nullptr));
        if (targetPath != nullptr)
            c->getMutableProperties()
                .mutableValue(LookAtComponent::TargetEntityProperty)
                .entityPath()
                .parse(targetPath);
        e->addComponent(c);
        return c;
    }
    // One frame of the world: render transforms, then the preRender callbacks.
    void frame(float alpha) {
        world.renderPass(alpha);
        world.getUpdateDispatcher()->dispatchPreRender(alpha);
    }
};

}  // namespace vell::test
