/*
 * Turns a camera entity's properties and transform into viewport projections and views, and places
 * a shadow camera from a light. Three value records carry fov, near and far: the setters write
 * current_, the fixed tick copies it to previous_, and the pre-render tick blends the two into
 * render_. Registration creates the record whose function pointers lead back to this component,
 * and fill does the work for both the simulated and the drawn state. The component's own viewport
 * is filled only by the update functions, so one of them must run before a ray or screen position
 * is asked for.
 */
#include "scene/CameraComponent.h"

#include "core/HashId.h"
#include "core/Log.h"
#include "core/TextForms.h"
#include "core/math/Rotation.h"
#include "core/math/Transform.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityWorld.h"
#include "scene/LookAtComponent.h"
#include "scene/SpatialComponent.h"
#include "scene/ViewportCamera.h"

#include <cmath>

namespace vell {

namespace {

const NamedId& cameraId() {
    static const NamedId id("camera");
    return id;
}

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;
constexpr int32_t kCameraTickPriority = -8;
// Shadow placement: the camera stands this high above the ground plus the light's z, and draws
// between these clip distances.
constexpr float kShadowCameraHeight = 40.0f;
constexpr float kShadowNear = 1.0f;
constexpr float kShadowFar = 256.0f;

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

LookAtComponent* findLookAtComponent(const Entity* entity) {
    return static_cast<LookAtComponent*>(findComponentOfTypeChecked(entity, LookAtComponent::typeId()));
}

CameraComponent::CameraComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {
    viewport_.reset();
}

CameraComponent::~CameraComponent() {
    // Normally gone already: the entity unregisters its components before deleting them.
    if (camera_ != nullptr) {
        // The world may hold the record's pointer, so it has to forget it before the delete.
        // getWorld goes through the entity, which must therefore still exist here.
        if (EntityWorld* world = getWorld()) world->forgetViewportCamera(camera_);
        delete camera_;
    }
}

uint32_t CameraComponent::typeId() { return cameraId().id; }

void CameraComponent::registerType(ComponentManager& manager) {
    manager.beginType("CameraComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&CameraComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // The properties are added in the order of PropertyIndex, whose numbers the component reads
    // values by; keep the two in step.
    properties->addFloat("fov", 60.0f);
    properties->addFloat("near", 0.1f);
    properties->addFloat("far", 500.0f);
    properties->addBool("ortho", false);
    properties->addBool("animated", false);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* CameraComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new CameraComponent(entity, instanceId, instanceName);
}

// Without a spatial the component stays marked registered, but logError flags it, camera_ stays
// null and no tick is registered.
void CameraComponent::onRegister() {
    setRegistered();
    if (!hasSpatial()) {
        logError("Spatial component required for CameraComponent");
        return;
    }
    const PropertyContainer& properties = getProperties();
    // Read only here: changing the property later neither starts nor stops the blending. Without
    // these ticks render_ changes only at registration and through the reset functions.
    if (properties.value(AnimatedProperty).boolValue)
        registerTicks(kCameraTickPriority, TickFixedTick | TickPreRender, &CameraComponent::tick);
    // All three records start equal, so a pre-render tick that comes before the first fixed tick
    // blends equal values instead of rising from zero.
    current_ = {properties.value(FovProperty).floatValue, properties.value(NearProperty).floatValue,
                properties.value(FarProperty).floatValue};
    previous_ = current_;
    render_ = current_;
    camera_ = new ViewportCamera{this, &CameraComponent::fillRenderStateOf, &CameraComponent::fillWorldStateOf,
                                 typeId()};
}

void CameraComponent::onUnregister() {
    if (camera_ != nullptr) {
        if (EntityWorld* world = getWorld()) world->forgetViewportCamera(camera_);
        delete camera_;
        camera_ = nullptr;
    }
    // Also clears the registered and error flags, so it is needed for cameras that never
    // registered a tick too.
    unregisterTicks();
}

// Looked up at each use rather than kept from registration, so a look-at component removed from
// the entity later is never read through.
LookAtComponent* CameraComponent::getLookAt() const { return findLookAtComponent(getEntityConst()); }

// On a fixed tick the current values become the start of the next blend. Any other event is
// handled as a pre-render tick: with previous fov 60, current fov 70 and alpha 0.25, the drawn fov
// is 0.75 * 60 + 0.25 * 70 = 62.5.
void CameraComponent::tick(void* component, const TickEvent* event) {
    auto* self = static_cast<CameraComponent*>(component);
    if (event->kind == TickFixedTick) {
        self->previous_ = self->current_;
        return;
    }
    const float a = event->alpha;
    const float b = 1.0f - a;
    self->render_.fov = b * self->previous_.fov + a * self->current_.fov;
    self->render_.near = b * self->previous_.near + a * self->current_.near;
    self->render_.far = b * self->previous_.far + a * self->current_.far;
}

void CameraComponent::fill(Viewport& viewport, const Values& values, bool rendered) const {
    // Read at every fill, so a changed property shows at the next one. The orthographic projection
    // takes fov as it stands, the perspective one in radians: 60 becomes about 1.047.
    if (getProperties().value(OrthoProperty).boolValue)
        viewport.orthographic(values.fov, values.near, values.far);
    else
        viewport.perspective(values.fov * kDegreesToRadians, values.near, values.far);
    const SpatialComponent* spatial = getSpatialConst();
    if (spatial == nullptr) return;
    // Matrix and position must come from the same state, rendered or simulated; mixing them would
    // turn the view by one moment and place it by another. The look-at rotation is multiplied on
    // the right, so it applies within the entity's own axes.
    Matrix33 rotation = matrix33FromMatrix44(rendered ? spatial->getRenderMatrix() : spatial->getWorldMatrix());
    if (const LookAtComponent* lookAt = getLookAt()) rotation = rotation * quaternionToMatrix33(lookAt->getRotation());
    viewport.setView(rendered ? spatial->getRenderPosition() : spatial->getWorldPosition(), rotation);
}

void CameraComponent::fillRenderState(Viewport& viewport) const { fill(viewport, render_, true); }
void CameraComponent::fillWorldState(Viewport& viewport) const { fill(viewport, current_, false); }

// The owner is the component onRegister stored in the record, so the cast gives that same
// component back.
void CameraComponent::fillRenderStateOf(ViewportCamera* camera, Viewport* viewport) {
    static_cast<const CameraComponent*>(camera->owner)->fillRenderState(*viewport);
}

void CameraComponent::fillWorldStateOf(ViewportCamera* camera, Viewport* viewport) {
    static_cast<const CameraComponent*>(camera->owner)->fillWorldState(*viewport);
}

// Runs before each fill, so a change of the world's screen metrics is picked up at the next
// update; without a world the default metrics serve.
void CameraComponent::initOwnViewport() {
    const EntityWorld* world = getWorld();
    const ScreenMetrics screen = world != nullptr ? world->getScreenMetrics() : ScreenMetrics{};
    viewport_.init(screen.pointSize, screen.scaleMode, screen.pixelDensity);
}

void CameraComponent::updateViewportWorldState() {
    initOwnViewport();
    fillWorldState(viewport_);
}

void CameraComponent::updateViewportRenderState() {
    initOwnViewport();
    fillRenderState(viewport_);
}

void CameraComponent::getRayAtScreenPos(const Vector2& position, Vector3& origin, Vector3& direction) const {
    viewport_.screenToRay(position, origin, direction);
}

bool CameraComponent::getScreenPos(const Vector3& point, Vector2& out) const {
    return viewport_.worldToScreen(point, out);
}

// All checks come before the first change, so a refused call leaves the shadow camera and its
// target as they were.
bool CameraComponent::updateShadowSetup(CameraComponent& shadowCamera, const CameraComponent& mainCamera,
                                        const Vector3& lightDirection, float distance, const char* where) {
    const char* before = where != nullptr ? where : "";
    const char* between = where != nullptr ? ": updateShadowSetup: " : "";
    auto* shadowLookAt =
        static_cast<LookAtComponent*>(getComponentChecked(shadowCamera.getEntityConst(), LookAtComponent::typeId()));
    auto* mainLookAt =
        static_cast<LookAtComponent*>(getComponentChecked(mainCamera.getEntityConst(), LookAtComponent::typeId()));
    SpatialComponent* shadowSpatial = shadowCamera.getSpatial();
    const SpatialComponent* mainSpatial = mainCamera.getSpatialConst();
    if (shadowSpatial == nullptr || mainSpatial == nullptr) {
        log("CameraComponent", LogError, "%s%sShadow setup needs the spatial components of both cameras", before,
            between);
        return false;
    }

    const Vector3 eye = mainSpatial->getWorldPosition();
    const Vector3 view = mainLookAt->getTargetPosition() - eye;
    const float viewLength = length(view);
    Vector2 ahead{view.x / viewLength, view.y / viewLength};
    // The first division leaves the horizontal part of the unit view; this one makes it unit
    // length again, so pitch does not shorten the reach. A view straight up or down divides zero
    // by zero, and the NaN is caught by the finite check below.
    ahead = ahead / std::sqrt(ahead.x * ahead.x + ahead.y * ahead.y);
    // A wider shadow fov brings the ground point nearer: distance 4000 and fov 60 give 4000 / 60 *
    // 0.45 = 30 units ahead of the eye.
    const float reach = distance / shadowCamera.current_.fov * 0.5f * 0.9f;
    const Vector3 ground{eye.x + ahead.x * reach, eye.y + ahead.y * reach, 0.0f};
    // Makes the height 40 plus the light's z: for z = 0.8, t is 51 and the camera stands at 40.8.
    // A z of zero makes t infinite, which the check refuses.
    const float t = kShadowCameraHeight / lightDirection.z + 1.0f;
    const Vector3 position = ground + lightDirection * t;
    if (!isFinite(ground) || !isFinite(position)) {
        log("CameraComponent", LogError,
            "%s%sShadow setup refused: no finite placement for light direction (%s, %s, %s) and view (%s, %s, %s)",
            before, between, NumberText(lightDirection.x).c_str(), NumberText(lightDirection.y).c_str(),
            NumberText(lightDirection.z).c_str(), NumberText(view.x).c_str(), NumberText(view.y).c_str(),
            NumberText(view.z).c_str());
        return false;
    }

    shadowCamera.setNear(kShadowNear);
    shadowCamera.setFar(kShadowFar);
    // The target moves to the ground point and the camera to a point along the light from it, so
    // the line between them follows the light. A missing target, or one without a spatial, is
    // skipped.
    Entity* shadowTarget = shadowLookAt->getTarget();
    if (shadowTarget != nullptr && shadowTarget->getSpatial() != nullptr)
        shadowTarget->getSpatial()->setWorldPosition(ground);
    shadowSpatial->setWorldPosition(position);
    return true;
}

}  // namespace vell
