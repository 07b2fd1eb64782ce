/*
 * Keeps in rotation_ the rotation that points an entity's +y axis at another entity. Registration
 * resolves the target path and, only when that succeeds, starts a pre-render tick which rebuilds
 * the rotation from both render positions and a blend of the two up vectors. Without a target no
 * tick runs, and rotation_ holds the property's value, read at registration and refreshed by the
 * property listener. Unregistration gives back the watcher and any reference taken on the target.
 */
#include "scene/LookAtComponent.h"

#include "core/HashId.h"
#include "core/Log.h"
#include "core/NamePath.h"
#include "core/math/Rotation.h"
#include "core/properties/PropertyDefinitions.h"
#include "core/properties/PropertyTypes.h"
#include "scene/ComponentManager.h"
#include "scene/ComponentReport.h"
#include "scene/Entity.h"
#include "scene/EntityUtils.h"
#include "scene/SpatialComponent.h"

#include <cmath>

namespace vell {

namespace {

const NamedId& lookAtId() {
    static const NamedId id("look-at");
    return id;
}

// The rotation carries the bit the spatial's transform properties carry, so exports filtered by
// that mask include it.
constexpr int32_t kRotationPropertyFlags = 4;

// The walk starts at entity itself, so an entity counts as its own ancestor here.
bool isSelfOrAncestor(const Entity* candidate, const Entity* entity) {
    for (const Entity* e = entity; e != nullptr; e = e->getParent())
        if (e == candidate) return true;
    return false;
}

bool isFinite(const Quaternion& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Names the template file and the entity it was read as, once for all instances of that file.
void reportNoTarget(const Component& component, const NamePath& path) {
    char text[kEntityPathTextSize];
    path.toString(text, sizeof(text));
    reportAtComponent(component, "target-entity", "LookAtComponent", LogWarning,
                      "'%s' names no entity: nothing is looked at", text);
}

}  // namespace

// Example: eye (0,0,0), target (0,5,0) and up (0,0,1) give forward (0,1,0), right (1,0,0) and
// upward (0,0,1), which is the identity.
Quaternion lookRotation(const Vector3& eye, const Vector3& target, const Vector3& up) {
    Vector3 forward = target - eye;
    const float d = length(forward);
    forward = d < 0.001f ? Vector3{0.0f, 1.0f, 0.0f} : forward / d;
    const Vector3 right = normalise(cross(forward, up));
    // Rebuilt from right and forward, so an up vector that is not perpendicular to forward still
    // yields orthogonal axes; up only decides the roll about forward.
    const Vector3 upward = normalise(cross(right, forward));
    const Quaternion q = quaternionFromBasisVectors(right, forward, upward);
    return isFinite(q) ? q : kQuaternionIdentity;
}

LookAtComponent::LookAtComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {
    // Listening starts at construction, and this comes back as the user argument of
    // onPropertiesChanged.
    getMutableProperties().addListener(this, &LookAtComponent::onPropertiesChanged);
}

uint32_t LookAtComponent::typeId() { return lookAtId().id; }

void LookAtComponent::registerType(ComponentManager& manager) {
    manager.beginType("LookAtComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&LookAtComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // The order of these three matches PropertyIndex, through which the values are read.
    properties->addEntityPath("target-entity", NamePath{});
    properties->addQuaternion("look-at-rotation", kQuaternionIdentity, kRotationPropertyFlags);
    properties->addVector3("initial-up-vector", Vector3{0.0f, 0.0f, 1.0f});
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* LookAtComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new LookAtComponent(entity, instanceId, instanceName);
}

void LookAtComponent::onRegister() {
    setRegistered();
    const PropertyContainer& properties = getProperties();
    // Starting value only when a target is found: the first tick that sees both spatials
    // overwrites it.
    rotation_ = properties.value(LookAtRotationProperty).quaternion;
    const NamePath& path = properties.value(TargetEntityProperty).entityPath();
    // A self path means that no target is wanted, so it gives no warning, unlike a path that
    // resolves to nothing.
    if (!path.isSelf()) {
        Entity* entity = getEntity();
        target_ = resolveEntityPath(entity, path);
        if (target_ != nullptr) {
            target_->addWatcher();
            // A target elsewhere in the tree can be destroyed before this component unregisters:
            // hold it. The own entity and its ancestors are deconstructed after this component.
            retainsTarget_ = !isSelfOrAncestor(target_, entity);
            if (retainsTarget_) target_->retain();
            registerTicks(0, TickPreRender, &LookAtComponent::frameUpdate);
        } else {
            reportNoTarget(*this, path);
        }
    }
    // Equal vectors make the blend in frameUpdate yield the initial up vector for every alpha
    // until setUpVector is called.
    previousUp_ = currentUp_ = properties.value(InitialUpVectorProperty).vector3;
}

void LookAtComponent::onUnregister() {
    if (target_ != nullptr) {
        Entity* target = target_;
        // Cleared before the calls below, so whatever they run already sees no target. The
        // reference goes last because removeWatcher still needs the entity.
        target_ = nullptr;
        target->removeWatcher();
        if (retainsTarget_) target->release();
        retainsTarget_ = false;
    }
    unregisterTicks();
}

Vector3 LookAtComponent::getTargetPosition() const {
    if (target_ == nullptr || target_->getSpatial() == nullptr) return Vector3{};
    return target_->getSpatial()->getWorldPosition();
}

// Unlike frameUpdate this takes world positions and the unblended current up vector, and it leaves
// rotation_ alone.
Quaternion LookAtComponent::computeWorldRotation() const {
    const SpatialComponent* own = getSpatialConst();
    if (target_ == nullptr || own == nullptr || target_->getSpatial() == nullptr) return kQuaternionIdentity;
    return lookRotation(own->getWorldPosition(), target_->getSpatial()->getWorldPosition(), currentUp_);
}

void LookAtComponent::resetUpVector(const Vector3& up) { previousUp_ = currentUp_ = up; }

// Two calls between frames drop the older vector: the blend then runs from the first call's vector
// to the second's.
void LookAtComponent::setUpVector(const Vector3& up) {
    previousUp_ = currentUp_;
    currentUp_ = up;
}

void LookAtComponent::onPropertiesChanged(void* user, const uint8_t* indices, uint32_t count) {
    auto* self = static_cast<LookAtComponent*>(user);
    // Only the rotation is picked up here; the target path and the initial up vector are read in
    // onRegister. While the tick runs, a rotation written this way lasts until the next update.
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] == LookAtRotationProperty)
            self->rotation_ = self->getProperties().value(LookAtRotationProperty).quaternion;
}

void LookAtComponent::frameUpdate(void* component, const TickEvent* event) {
    auto* self = static_cast<LookAtComponent*>(component);
    const SpatialComponent* own = self->getSpatialConst();
    const SpatialComponent* target = self->target_ != nullptr ? self->target_->getSpatial() : nullptr;
    // rotation_ keeps its last value while either spatial is absent.
    if (own == nullptr || target == nullptr) return;
    const float a = event->alpha;
    // With alpha 0.25, going from (0,0,1) to (1,0,0) gives (0.25,0,0.75). The result is not unit
    // length, which is fine because lookRotation normalises the axes it derives from it.
    const Vector3 up = self->previousUp_ * (1.0f - a) + self->currentUp_ * a;
    self->rotation_ = lookRotation(own->getRenderPosition(), target->getRenderPosition(), up);
}

}  // namespace vell
