#pragma once
// The render manager of "simple" layers: every object is tested against each view, and the
// visible ones go through the drawing stage (DrawStage), which orders them and draws alike ones
// together as in every layer.

#include "render/DrawStage.h"
#include "render/RenderManager.h"

#include <cstddef>
#include <set>
#include <vector>

namespace vell {

class SimpleRenderManager : public RenderManager {
public:
    SimpleRenderManager() = default;
    ~SimpleRenderManager() override = default;

    // Leaves the draw list alone.
    void clear() override;
    // Adding an object already present changes nothing.
    void add(RenderableObject* object) override;
    // Boxes and keys are read afresh at every collect that does not keep the last view's list.
    void update(RenderableObject* object) override;
    void remove(RenderableObject* object) override;
    void collect(Renderer& renderer) override;
    void draw() override;
    // Forgets the renderer; the draw list stays until the next collect.
    void endFrame() override;
    void endViews() override { stages_.endFrame(); }
    void setFilter(void* user, FilterFn filter) override;
    const DrawCounts& drawCounts() const override { return stages_.current().counts(); }

    size_t objectCount() const { return objects_.size(); }

private:
    Renderer* renderer_ = nullptr;
    std::set<RenderableObject*> objects_;  // ascending by address
    // The objects as a list, walked by every view; stale after an add or remove.
    std::vector<RenderableObject*> order_;
    bool orderStale_ = true;
    uint64_t changes_ = 0;  // adds, removes, updates and filters so far: a view that keeps the last
                            // one's list needs none since
    ViewStages stages_;
    void* filterUser_ = nullptr;
    FilterFn filter_ = nullptr;
};

// The factory the world gives its layer system: simple layers get a SimpleRenderManager, octree
// layers an OctreeRenderManager over the cube with the given half extent.
RenderManager* createRenderManager(uint32_t type, float halfExtent, float minNodeSize);

}  // namespace vell
