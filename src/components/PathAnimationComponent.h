#pragma once
// The "path-animation" component: moves its entity in world space along the path of another
// entity's "path" component at a constant speed, once or repeating. Scripts bind the path and
// start and stop the movement.

#include "components/PathFollower.h"
#include "scene/Component.h"

#include <cstdint>
#include <memory>

namespace vell {

class ComponentManager;

class PathAnimationComponent : public Component {
public:
    enum PropertyIndex : uint8_t { AutoPlayProperty = 0, RepeatProperty = 1, SpeedProperty = 2 };

    PathAnimationComponent(Entity* entity, uint32_t id, const char* name);
    ~PathAnimationComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "path-animation"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    // Registers the fixed-step tick (priority 0).
    void onRegister() override;
    // Drops the follower.
    void onUnregister() override;
    const char* getClassName() const override { return "PathAnimationComponent"; }

    // Follows the path of the entity's "path" component from time 0, playing at once with
    // "auto-play"; an entity without one (or null) leaves the component without a path.
    void setPath(Entity* entity);
    // Jumps to t seconds on the path and plays from there. Nothing without a path.
    void play(float t);
    // Stops and jumps to the current time's position. Nothing without a path.
    void stop();

    // Null without a path, or once the followed path has gone.
    const PathFollower* getFollower();

private:
    static void fixedTick(void* component, const TickEvent* event);
    // The follower while its path still exists; drops it otherwise.
    PathFollower* liveFollower();
    void jumpTo(const Vector3& position);

    std::unique_ptr<PathFollower> follower_;
};

}  // namespace vell
