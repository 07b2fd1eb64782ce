/*
 * Keeps a layer's objects filed and turns them into a draw list for each view. A counter of
 * changes lets collect recognise a view whose earlier list still holds; otherwise the unfiled
 * objects and those the tree reports pass the same filter and box test into the current stage,
 * which then orders them. collect must come before draw, which needs the renderer stored there,
 * and endFrame drops that renderer again. The public class only forwards to the implementation,
 * which is also the visitor the tree calls back.
 */
#include "render/OctreeRenderManager.h"

#include "render/DrawStage.h"
#include "render/RenderableObject.h"
#include "core/TreeBroadphase.h"
#include "render/Viewport.h"
#include "gpu/Renderer.h"

#include <set>

namespace vell {

// An object is filed either in the tree or in unfiled_, not in both: add takes it out of one when
// it puts it in the other. Only pointers are held, so an object must be removed before it is
// destroyed.
class OctreeRenderManagerImpl final : public TreeBroadphaseVisibilityUser<RenderableObject*> {
public:
    OctreeRenderManagerImpl(const Vector3& halfExtents, float minNodeSize)
        : halfExtents_(halfExtents),
          minNodeSize_(minNodeSize),
          tree_(std::make_unique<Tree>(BoundingBox::fromMinMax(-halfExtents, halfExtents), minNodeSize)) {}

    void clear() {
        tree_ = std::make_unique<Tree>(BoundingBox::fromMinMax(-halfExtents_, halfExtents_), minNodeSize_);
        unfiled_.clear();
        // Without this, a view like the last could draw its kept list, with objects that are no
        // longer filed.
        ++changes_;
    }

    void add(RenderableObject* object) {
        ++changes_;
        if (object->boxValid) {
            unfiled_.erase(object);
            tree_->add(object, object->boundingBox());
        } else {
            tree_->remove(object);
            unfiled_.insert(object);
        }
    }

    void update(RenderableObject* object) {
        ++changes_;
        const bool inTree = tree_->contains(object);
        // An object that was not added is not filed by an update. The counter has risen even so,
        // which costs no more than building a list again.
        if (!inTree && unfiled_.count(object) == 0) return;
        if (inTree && object->boxValid) {
            tree_->update(object, object->boundingBox());
            return;
        }
        // Reached when the box has become valid or invalid, or is still invalid; add moves the
        // object to the side it now belongs on.
        add(object);
    }

    void remove(RenderableObject* object) {
        ++changes_;
        tree_->remove(object);
        unfiled_.erase(object);
    }

    void collect(Renderer& renderer) {
        // Set before the early return below, since draw needs the renderer for a kept list too.
        renderer_ = &renderer;
        view_ = &renderer.getViewport();
        // A view like the last, of a layer where nothing changed, draws the last list again.
        stage_ = &stages_.next();
        // With a filter set the list is built every time, because the filter's answers may change
        // without changes_ showing it.
        if (filter_ == nullptr && stage_->keepsLastView(*view_, changes_)) return;
        test_ = FrustumBoxTest(view_->frustum);
        // The count covers tree and unfiled objects, so it bounds what this view can add.
        stage_->begin(*view_, objectCount());
        for (RenderableObject* object : unfiled_) objectVisible(object);
        tree_->queryVisible(view_->frustum, *this);
        stage_->order();
        stage_->remember(*view_, changes_);
    }

    void objectVisible(RenderableObject* object) override {
        if (filter_ != nullptr && !filter_(filterUser_, object)) return;
        if (!test_.isVisible(*object, *view_)) return;
        stage_->add(object);
    }

    // A node's objects in one call. Each still passes its own test, even in a node inside the
    // frustum: its box may have moved since it was filed.
    void objectsVisible(RenderableObject* const* objects, size_t count) override {
        for (size_t i = 0; i < count; ++i) objectVisible(objects[i]);
    }

    // Outside a view (before collect, after endFrame) there is nothing to draw into.
    void draw() {
        if (renderer_ != nullptr) stages_.current().draw(*renderer_);
    }

    void endFrame() { renderer_ = nullptr; }
    void endViews() { stages_.endFrame(); }

    void setFilter(void* user, RenderManager::FilterFn filter) {
        filterUser_ = user;
        filter_ = filter;
        // Keeps a list made under one filter from being reused under another, or after the filter
        // is cleared.
        ++changes_;
    }

    size_t objectCount() const { return tree_->objectCount() + unfiled_.size(); }
    const Vector3& halfExtents() const { return halfExtents_; }
    float minNodeSize() const { return minNodeSize_; }
    const DrawCounts& drawCounts() const { return stages_.current().counts(); }

private:
    using Tree = TreeBroadphase<RenderableObject*>;

    Vector3 halfExtents_;
    float minNodeSize_;
    std::unique_ptr<Tree> tree_;
    std::set<RenderableObject*> unfiled_;  // objects without a valid box, ascending by address
    ViewStages stages_;
    DrawStage* stage_ = nullptr;  // the view's, while collecting
    void* filterUser_ = nullptr;
    RenderManager::FilterFn filter_ = nullptr;
    // Has to rise in every method that alters what a view may draw, or a stage would repeat an
    // outdated list.
    uint64_t changes_ = 0;  // adds, removes, updates and filters so far
    Renderer* renderer_ = nullptr;
    const Viewport* view_ = nullptr;  // the renderer's viewport, read once per collect
    // collect replaces this initial value before it tests an object.
    FrustumBoxTest test_{Frustum{}};  // its planes
};

OctreeRenderManager::OctreeRenderManager(const Vector3& halfExtents, float minNodeSize)
    : impl_(std::make_unique<OctreeRenderManagerImpl>(halfExtents, minNodeSize)) {}

// Defined here because the unique_ptr can delete the implementation only where its type is
// complete.
OctreeRenderManager::~OctreeRenderManager() = default;

void OctreeRenderManager::clear() { impl_->clear(); }
void OctreeRenderManager::add(RenderableObject* object) { impl_->add(object); }
void OctreeRenderManager::update(RenderableObject* object) { impl_->update(object); }
void OctreeRenderManager::remove(RenderableObject* object) { impl_->remove(object); }
void OctreeRenderManager::collect(Renderer& renderer) { impl_->collect(renderer); }
void OctreeRenderManager::draw() { impl_->draw(); }
void OctreeRenderManager::endFrame() { impl_->endFrame(); }
void OctreeRenderManager::endViews() { impl_->endViews(); }
void OctreeRenderManager::setFilter(void* user, FilterFn filter) { impl_->setFilter(user, filter); }
size_t OctreeRenderManager::objectCount() const { return impl_->objectCount(); }
const Vector3& OctreeRenderManager::halfExtents() const { return impl_->halfExtents(); }
float OctreeRenderManager::minNodeSize() const { return impl_->minNodeSize(); }
const DrawCounts& OctreeRenderManager::drawCounts() const { return impl_->drawCounts(); }

}  // namespace vell
