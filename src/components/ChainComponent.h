#pragma once
// The "chain" component: a textured ribbon of constant width along a route of world-space points
// that scripts set point by point. Each fixed step takes a snapshot of the route; each frame
// draws the ribbon through the last two snapshots blended by the interpolation factor, facing the
// camera or lying flat in the x-y plane ("planar"), optionally fading out towards both ends.
//
// Frame thread only.

#include "components/SingleObjectDrawable.h"
#include "core/math/Vector3.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vell {

class ChainState;
struct TickEvent;

class ChainComponent : public SingleObjectDrawable {
public:
    enum PropertyIndex : uint8_t {
        ChainWidthProperty = RenderablePropertyCount,
        ChainStepLengthProperty = RenderablePropertyCount + 1,
        ChainTextureRepeatProperty = RenderablePropertyCount + 2,
        FadeProperty = RenderablePropertyCount + 3,
        FadeDistanceProperty = RenderablePropertyCount + 4,
        PlanarProperty = RenderablePropertyCount + 5,
    };

    ChainComponent(Entity* entity, uint32_t id, const char* name);
    ~ChainComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "chain"; }
    const char* getClassName() const override { return "ChainComponent"; }
    // Without a shader program ("No shader program") the chain is not set up and never drawn.
    void onRegister() override;
    void onUnregister() override;

    // A render object and a route of two or more points.
    bool hasRenderObject() const override;
    // Takes a snapshot first, so the first drawn frame shows no interpolation jump.
    void addToLayers() override;

    // Empties the route; the snapshots keep their points until the next fixed step.
    void resetRoute();
    // Appends a point; past kMaxChainPoints points the point is refused (warned once a route).
    void addRoutePoint(const Vector3& point);
    // Registered: empties both snapshots and the route. Before registration nothing.
    void reset();

    const std::vector<Vector3>& getRoute() const { return route_; }
    ChainState* getState() const { return state_.get(); }
    float getInterpolation() const { return alpha_; }

private:
    static void onFixedTick(void* component, const TickEvent* event);
    static void onPreRender(void* component, const TickEvent* event);
    // What every record of the kind is drawn with.
    static const RenderableFunctions kDrawFunctions;
    static void draw(RenderableObject* object);
    void copySettings();
    void snapshot();
    void drawChain();

    std::unique_ptr<ChainState> state_;
    float alpha_ = 0.0f;
    std::vector<Vector3> route_;
    bool routeFullWarned_ = false;
};

}  // namespace vell
