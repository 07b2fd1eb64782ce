#pragma once
// The "camera" component: field of view and clip distances, and the camera record through which
// viewports and the shadow pass fill a view from the entity's transform (times its look-at
// rotation, when the entity has a look-at component). The camera also keeps a viewport of its
// own, sized like the screen, for turning screen positions into rays and back.
//
// fov, near and far come as set operations (the simulation's value; animated cameras blend the
// drawn value towards it between fixed steps) and reset operations (every value at once).

#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "scene/Component.h"
#include "render/Viewport.h"

#include <cstdint>

namespace vell {

class ComponentManager;
class LookAtComponent;
struct ViewportCamera;

class CameraComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        FovProperty = 0,
        NearProperty = 1,
        FarProperty = 2,
        OrthoProperty = 3,
        AnimatedProperty = 4,
    };

    // fov, near and far in one record.
    struct Values {
        float fov = 0.0f;
        float near = 0.0f;
        float far = 0.0f;
    };

    CameraComponent(Entity* entity, uint32_t id, const char* name);
    ~CameraComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "camera"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    // Needs the entity's spatial; takes fov, near and far from the properties and creates the
    // camera record.
    void onRegister() override;
    // Takes the record out of the world's viewports, then deletes it.
    void onUnregister() override;
    const char* getClassName() const override { return "CameraComponent"; }

    // Null while the component is not registered, or when registration failed.
    ViewportCamera* getCamera() const { return camera_; }
    // getCamera of a component of this type: the world's way to the shadow camera's record.
    static ViewportCamera* cameraOf(Component* camera) { return static_cast<CameraComponent*>(camera)->getCamera(); }
    // The entity's look-at component, or null.
    LookAtComponent* getLookAt() const;

    // Initialise the own viewport with the world's screen metrics and fill it from the simulation
    // state or the rendered state.
    void updateViewportWorldState();
    void updateViewportRenderState();
    const Viewport& getViewport() const { return viewport_; }
    // Read the own viewport as the last update left it; points in normalised device coordinates.
    void getRayAtScreenPos(const Vector2& position, Vector3& origin, Vector3& direction) const;
    // False when the point cannot be shown.
    bool getScreenPos(const Vector3& point, Vector2& out) const;

    float getFov() const { return current_.fov; }
    void setFov(float fov) { current_.fov = fov; }
    void setNear(float near) { current_.near = near; }
    void setFar(float far) { current_.far = far; }
    void resetFov(float fov) { previous_.fov = current_.fov = render_.fov = fov; }
    void resetNear(float near) { previous_.near = current_.near = render_.near = near; }
    void resetFar(float far) { previous_.far = current_.far = render_.far = far; }
    const Values& getPreviousValues() const { return previous_; }
    const Values& getCurrentValues() const { return current_; }
    const Values& getRenderValues() const { return render_; }

    // Aims the shadow camera at the ground (z = 0) ahead of the main camera, from the light's
    // direction (unit length, from the ground towards the light), at the given distance; the
    // shadow camera's near and far become 1 and 256. Both entities need a look-at component
    // (fatal otherwise). A light parallel to the ground, a main camera looking straight up or
    // down, or a shadow fov of 0 give no finite placement: reported and refused (false). The
    // report begins with where, when given (the script line that asked).
    static bool updateShadowSetup(CameraComponent& shadowCamera, const CameraComponent& mainCamera,
                                  const Vector3& lightDirection, float distance, const char* where = nullptr);

    // Fill a viewport (reset and initialised) with projection and view. Without a spatial only
    // the projection is set.
    void fillRenderState(Viewport& viewport) const;
    void fillWorldState(Viewport& viewport) const;

private:
    static void tick(void* component, const TickEvent* event);
    static void fillRenderStateOf(ViewportCamera* camera, Viewport* viewport);
    static void fillWorldStateOf(ViewportCamera* camera, Viewport* viewport);
    void fill(Viewport& viewport, const Values& values, bool rendered) const;
    void initOwnViewport();

    Values previous_;
    Values current_;
    Values render_;
    Viewport viewport_;
    ViewportCamera* camera_ = nullptr;
};

// The entity's look-at component, verified to be one; null when it has none.
LookAtComponent* findLookAtComponent(const Entity* entity);

}  // namespace vell
