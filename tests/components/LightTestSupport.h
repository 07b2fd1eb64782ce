#pragma once
// A real world with the light component types and its light manager, and entities made of a
// spatial and a light.

#include "AnimationTestSupport.h"

#include "components/DirLightComponent.h"
#include "components/LightAnimatorComponent.h"
#include "components/OmniLightComponent.h"
#include "core/math/BoundingBox.h"
#include "render/DefaultLightManager.h"
#include "gpu/RendererShader.h"

#include <string>

namespace vell::test {

// A point-sized box at p.
inline BoundingBox pointBox(const Vector3& p) { return BoundingBox::fromMinMax(p, p); }

class LightWorld : public AnimationWorld {
protected:
    LightWorld() {
        LightEmitterComponent::registerType(*components);
        DirLightComponent::registerType(*components);
        OmniLightComponent::registerType(*components);
        LightAnimatorComponent::registerType(*components);
        manager = static_cast<DefaultLightManager*>(world->getLightManager());
    }

    // An entity at position with one component of the given type and attributes, and more.
    Entity* lamp(const char* id, const char* position, const char* type, const std::string& attributes,
                 const std::string& more = "", bool constructed = true) {
        std::string json = std::string(R"({"entity": {"id": ")") + id + R"(", "component": {"type": "spatial",
            "position": ")" + position + R"("}, "component": {"type": ")" + type + "\"" +
                           (attributes.empty() ? "" : ", " + attributes) + "}" + more + "}}";
        return load(json, constructed);
    }
    static void setEnabled(LightEmitterComponent* light, bool enabled) {
        light->getMutableProperties().mutableValue(LightEmitterComponent::EnabledProperty).boolValue = enabled;
        const uint8_t index = LightEmitterComponent::EnabledProperty;
        light->getMutableProperties().notifyChanged(&index, 1);
    }
    // What the manager resolves for a point-sized box at p.
    MaterialUniforms resolveAt(const Vector3& p) {
        MaterialUniforms out;
        manager->resolveLights(pointBox(p), p, out);
        return out;
    }

    DefaultLightManager* manager = nullptr;
};

}  // namespace vell::test
