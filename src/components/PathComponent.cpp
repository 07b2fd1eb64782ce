/*
 * Turns the positions of an entity and its named siblings into the polyline that PathFollower
 * walks. rebuild() does the whole job: it collects the control points and their box, then either
 * copies them or has a Spline resample them, and leaves points_ and bounds_ replaced. onRegister()
 * makes the first build, and the listener set in the constructor repeats it when a property
 * changes. Nothing here watches the markers, so one that moves later counts only from the next
 * rebuild().
 */
#include "components/PathComponent.h"

#include "components/AnimationLimits.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/TextForms.h"
#include "core/math/Spline.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"
#include "scene/ComponentReport.h"
#include "scene/Entity.h"
#include "scene/SpatialComponent.h"

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

const char* const kModule = "PathComponent";

const NamedId& pathId() {
    static const NamedId id("path");
    return id;
}

// A marker without a spatial stands at the origin.
Vector3 worldPosition(const Entity* entity) {
    const SpatialComponent* spatial = entity->getSpatial();
    return spatial != nullptr ? spatial->getWorldPosition() : Vector3{};
}

// The step, raised until the resampled points fit kMaxPathPoints.
float boundedStep(const Spline& spline, float step) {
    // The quotient gives a close first value in one go. The loop then adds 1% at a time, because
    // resampleCount() decides the size of the array and may still come out above the limit.
    const double length = spline.length();
    if (length / step > double(kMaxPathPoints - 2)) step = static_cast<float>(length / double(kMaxPathPoints - 2));
    while (spline.resampleCount(step) > kMaxPathPoints) step *= 1.01f;
    return step;
}

}  // namespace

PathComponent::PathComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {
    getMutableProperties().addListener(this, &PathComponent::onPropertiesChanged);
}

uint32_t PathComponent::typeId() { return pathId().id; }

void PathComponent::registerType(ComponentManager& manager) {
    manager.beginType("PathComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&PathComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // Added in the order of PropertyIndex, whose values rebuild() and the listener use to address
    // them.
    properties->addHashIdArray("path");
    properties->addFloat("step-length", 0.1f);
    properties->addFloat("tangent-length", 0.25f);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* PathComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new PathComponent(entity, instanceId, instanceName);
}

void PathComponent::onRegister() {
    setRegistered();
    rebuild();
}

void PathComponent::onUnregister() {
    points_.clear();
    // clear() alone would keep the capacity; this asks for the memory back.
    points_.shrink_to_fit();
    unregisterTicks();
}

void PathComponent::rebuild() {
    points_.clear();
    const Entity* entity = getEntityConst();
    // The entity's own position comes first, so the list is never empty and control[0] can seed
    // the box.
    std::vector<Vector3> control{worldPosition(entity)};
    Vector3 minimum = control[0], maximum = control[0];
    bounds_.valid = 0;
    const Entity* parent = entity->getParent();
    const HashIdList& markers = getProperties().value(PathProperty).hashIdList();
    if (markers.empty())
        reportAtComponent(*this, "path", kModule, LogWarning,
                          "names no points: the path is its own entity's position alone");
    for (const HashId& id : markers) {
        // A zero hash, an entity without a parent and an unknown name all end as a null marker,
        // which is reported and skipped. A name listed twice adds its position twice.
        const Entity* marker = id.hash != 0 && parent != nullptr ? parent->getChildById(id.hash) : nullptr;
        if (marker == nullptr) {
            reportAtComponentItem(*this, "path", id.text, kModule, LogWarning,
                                  "'%s' names no sibling of the path's entity: the path leaves it out", id.text);
            continue;
        }
        const Vector3 p = worldPosition(marker);
        control.push_back(p);
        minimum = {std::min(minimum.x, p.x), std::min(minimum.y, p.y), std::min(minimum.z, p.z)};
        maximum = {std::max(maximum.x, p.x), std::max(maximum.y, p.y), std::max(maximum.z, p.z)};
    }
    // Counted after the skipping: three names of which two are unknown leave 2 control points, a
    // straight segment without a spline.
    if (control.size() < 3) {
        points_ = control;
    } else {
        Spline spline;
        const float tangentLength = getProperties().value(TangentLengthProperty).floatValue;
        spline.build(control.data(), static_cast<uint32_t>(control.size()), tangentLength);
        float step = getProperties().value(StepLengthProperty).floatValue;
        // Written as a negation so that NaN, which fails every comparison, also becomes the
        // minimum.
        if (!(step >= kMinPathStep)) step = kMinPathStep;
        const float bounded = boundedStep(spline, step);
        if (bounded != step)
            log(kModule, LogWarning, "Path '%s': step %s raised to %s to stay within %u points", entity->getName(),
                NumberText(step).c_str(), NumberText(bounded).c_str(), kMaxPathPoints);
        // resample() writes into storage that must already exist, so the array is sized by the
        // count for the same step and afterwards cut to the points really written.
        points_.resize(spline.resampleCount(bounded));
        const ResampleResult result = spline.resample(points_.data(), static_cast<uint32_t>(points_.size()), bounded);
        if (result.ok) {
            points_.resize(result.count);
        } else {
            // Longer than the resampling can measure: the control points stand for the path.
            log(kModule, LogWarning, "Path '%s' could not be resampled; using its control points",
                entity->getName());
            points_ = control;
        }
    }
    bounds_.minimum = minimum;
    bounds_.maximum = maximum;
    bounds_.centre = (minimum + maximum) * 0.5f;
    // With minimum x 2 and maximum x 6 the centre is 4 and the half extent 2.
    bounds_.halfExtents = bounds_.centre - minimum;
    bounds_.valid = 1;
}

void PathComponent::onPropertiesChanged(void* user, const uint8_t* indices, uint32_t count) {
    auto* self = static_cast<PathComponent*>(user);
    // Changes before registration need no build, since onRegister() reads the values then current.
    if (!self->isRegistered()) return;
    for (uint32_t i = 0; i < count; ++i) {
        // Indices 0 to 2 all shape the path. One rebuild reads all three, so the first match ends
        // the loop.
        if (indices[i] <= TangentLengthProperty) {
            self->rebuild();
            return;
        }
    }
}

}  // namespace vell
