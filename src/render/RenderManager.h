#pragma once
// The per-layer store of render objects. Per view a manager passes through collect, draw (once
// per render target of the view, or not at all) and endFrame. Managers store addresses only and
// never free a record; removing or updating an object they do not hold changes nothing. The
// managers differ in how they find what a view sees; all of them order and draw it through the
// drawing stage (DrawStage).

#include <cstdint>

namespace vell {

class Renderer;
struct DrawCounts;
struct RenderableObject;

class RenderManager {
public:
    using FilterFn = bool (*)(void* user, RenderableObject* object);

    virtual ~RenderManager() = default;
    // Forgets every object.
    virtual void clear() = 0;
    virtual void add(RenderableObject* object) = 0;
    // The object's box or other state changed.
    virtual void update(RenderableObject* object) = 0;
    virtual void remove(RenderableObject* object) = 0;
    // Builds the draw list for the renderer's current viewport and remembers the renderer.
    virtual void collect(Renderer& renderer) = 0;
    virtual void draw() = 0;
    // Ends the view: forgets the renderer.
    virtual void endFrame() = 0;
    // Every view of the frame is drawn: the next collect is the next frame's first view. A
    // manager told so keeps each view's list (the n-th view of a frame, from one frame to the
    // next) apart; one never told keeps one list for all its views.
    virtual void endViews() = 0;
    // A filter consulted first for every candidate in collect; a null function removes it.
    virtual void setFilter(void* user, FilterFn filter) = 0;
    // What the last draw did.
    virtual const DrawCounts& drawCounts() const = 0;
};

// Which render manager a layer has.
enum LayerType : uint32_t {
    LayerTypeNone = 0,
    LayerTypeSimple = 1,
    LayerTypeOctree = 2,
};

// Makes the manager of a layer of the given LayerType, over the cube centred on the origin with
// the given half extent on every axis. Null for any other type.
using RenderManagerFactory = RenderManager* (*)(uint32_t type, float halfExtent, float minNodeSize);

}  // namespace vell
