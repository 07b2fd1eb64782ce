#pragma once
// Shared by the camera and look-at tests: the scene fixture with both types registered, entity
// builders that place spatials, and comparisons with glm.

#include "SceneTestSupport.h"

#include "core/NamePath.h"
#include "core/math/Matrix44.h"
#include "core/math/Quaternion.h"
#include "scene/CameraComponent.h"
#include "scene/LookAtComponent.h"

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <cmath>

namespace vell::test {

inline glm::vec3 toGlm(const Vector3& v) { return {v.x, v.y, v.z}; }

inline void expectMatrixNear(const glm::mat4& expected, const Matrix44& actual, float tolerance = 1e-5f) {
    const float* e = glm::value_ptr(expected);  // column-major like Matrix44
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(e[i], actual[i], tolerance * std::max(1.0f, std::fabs(e[i]))) << "element " << i;
}

inline void expectNear(const Vector3& expected, const Vector3& actual, float tolerance = 1e-5f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

inline void expectNear(const Quaternion& expected, const Quaternion& actual, float tolerance = 1e-4f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
    EXPECT_NEAR(expected.w, actual.w, tolerance);
}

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
