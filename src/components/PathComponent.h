#pragma once
// The "path" component: the world positions of its own entity and of the named sibling marker
// entities, joined by a spline and resampled into points a fixed distance apart. The control
// points are taken once per build; the path is built at registration and again when "path",
// "step-length" or "tangent-length" change.

#include "core/math/Vector3.h"
#include "scene/Component.h"

#include <cstdint>
#include <vector>

namespace vell {

class ComponentManager;

struct PathBounds {
    uint8_t valid = 0;
    Vector3 minimum;
    Vector3 maximum;
    Vector3 centre;
    Vector3 halfExtents;
};

class PathComponent : public Component {
public:
    enum PropertyIndex : uint8_t { PathProperty = 0, StepLengthProperty = 1, TangentLengthProperty = 2 };

    PathComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "path"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    void onRegister() override;
    // Frees the points.
    void onUnregister() override;

    // Takes the control points again and resamples them. Markers that are no children of the
    // entity's parent are left out; below three control points they are the points themselves.
    void rebuild();

    uint32_t getPointCount() const { return static_cast<uint32_t>(points_.size()); }
    // (0, 0, 0) for an index past the points.
    Vector3 getPoint(uint32_t index) const { return index < points_.size() ? points_[index] : Vector3{}; }
    const Vector3* getPoints() const { return points_.data(); }
    // The box of the control points of the last build.
    const PathBounds& getBounds() const { return bounds_; }

private:
    static void onPropertiesChanged(void* user, const uint8_t* indices, uint32_t count);

    std::vector<Vector3> points_;  // world positions
    PathBounds bounds_;
};

}  // namespace vell
