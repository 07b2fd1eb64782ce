#pragma once
// The render manager of "octree" layers: objects are filed in a TreeBroadphase so that a view
// looks only at the nodes its frustum reaches, and the visible ones go through the drawing stage
// (DrawStage), which orders them and draws alike ones together as in every layer. Objects
// without a valid box are kept beside the tree and offered to every view.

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
    // Builds this view's draw list; it stays until the next collect. Its storage grows to the
    // largest view and never shrinks, so views alike allocate nothing.
    void collect(Renderer& renderer) override;
    void draw() override;
    // Forgets the renderer.
    void endFrame() override;
    void endViews() override;
    void setFilter(void* user, FilterFn filter) override;
    const DrawCounts& drawCounts() const override;

    size_t objectCount() const;
    // The tree's box is −halfExtents … +halfExtents.
    const Vector3& halfExtents() const;
    float minNodeSize() const;

private:
    std::unique_ptr<OctreeRenderManagerImpl> impl_;
};

}  // namespace vell
