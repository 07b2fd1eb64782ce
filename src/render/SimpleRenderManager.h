#pragma once
// The render manager of "simple" layers: every object is tested against each view and the
// visible ones are drawn one by one in ascending sort-key order, without batching.

#include "render/RenderManager.h"

#include <cstdint>
#include <cstddef>
#include <set>
#include <vector>

namespace vell {

class RendererShader;

class SimpleRenderManager : public RenderManager {
public:
    SimpleRenderManager() = default;
    ~SimpleRenderManager() override = default;

    // Leaves the draw list alone.
    void clear() override;
    // Adding an object already present changes nothing.
    void add(RenderableObject* object) override;
    // Nothing: boxes are read afresh at every collect.
    void update(RenderableObject* object) override;
    void remove(RenderableObject* object) override;
    void collect(Renderer& renderer) override;
    void draw() override;
    // Forgets the renderer and empties the draw list, keeping its storage.
    void endFrame() override;
    void setFilter(void* user, FilterFn filter) override;

    size_t objectCount() const { return objects_.size(); }

private:
    // Objects of one key are drawn grouped by shader and material, so that consecutive draws
    // share their bindings; the order within one key is otherwise free.
    struct Entry {
        RenderableObject* object;
        int32_t key;
        const RendererShader* shader;
        uint32_t materialKey;
    };
    static Entry entryOf(RenderableObject* object);
    static bool before(const Entry& a, const Entry& b);
    static bool objectBefore(RenderableObject* a, RenderableObject* b) { return before(entryOf(a), entryOf(b)); }

    Renderer* renderer_ = nullptr;
    std::set<RenderableObject*> objects_;  // ascending by address
    // The objects in the order of the last view's draw list: a steady layer walks them already
    // sorted and sorts nothing. Stale after an add or remove.
    std::vector<RenderableObject*> order_;
    bool orderStale_ = true;
    // The draw list, the visible objects in drawing order: its first drawCount_ entries. It holds
    // room for every object of order_, so that a steady layer never grows it.
    std::vector<RenderableObject*> drawList_;
    size_t drawCount_ = 0;
    void* filterUser_ = nullptr;
    FilterFn filter_ = nullptr;
};

// The factory the world gives its layer system: simple layers get a SimpleRenderManager, octree
// layers an OctreeRenderManager over the cube with the given half extent.
RenderManager* createRenderManager(uint32_t type, float halfExtent, float minNodeSize);

}  // namespace vell
