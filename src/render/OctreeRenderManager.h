#pragma once
// The render manager of "octree" layers: objects are filed in a TreeBroadphase so that a view
// looks only at the nodes its frustum reaches, and the visible ones are ordered per view into
// buckets by sort key, groups by shader and batches by material key, so that each shader is
// bound once per group and each material once per batch. Objects without a valid box are kept
// beside the tree and offered to every view.

#include "core/math/Vector3.h"
#include "render/RenderManager.h"

#include <cstddef>
#include <memory>

namespace vell {

class OctreeRenderManagerImpl;

class OctreeRenderManager : public RenderManager {
public:
    // The tree spans −halfExtents … +halfExtents.
    OctreeRenderManager(const Vector3& halfExtents, float minNodeSize);
    ~OctreeRenderManager() override;

    // Starts over with an empty tree over the same box.
    void clear() override;
    void add(RenderableObject* object) override;
    // Re-files the object by its box.
    void update(RenderableObject* object) override;
    void remove(RenderableObject* object) override;
    // Builds this view's buckets, groups and batches; they stay until the next collect. Their pools
    // double when a view needs more and never shrink, so views alike allocate nothing.
    void collect(Renderer& renderer) override;
    void draw() override;
    // Forgets the renderer.
    void endFrame() override;
    void setFilter(void* user, FilterFn filter) override;

    size_t objectCount() const;
    // The tree's box is −halfExtents … +halfExtents.
    const Vector3& halfExtents() const;
    float minNodeSize() const;

private:
    std::unique_ptr<OctreeRenderManagerImpl> impl_;
};

}  // namespace vell
