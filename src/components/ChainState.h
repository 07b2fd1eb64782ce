#pragma once
// The ribbon state of a chain: the route as it was at the last two fixed steps (at most
// kMaxChainPoints points each), the box that covers both, and the chain's drawing settings. A
// draw blends the two snapshots by the frame's interpolation factor and sends the ribbon, in
// the view frame, as one triangle strip.
//
// Frame thread only.

#include "components/DrawLimits.h"
#include "core/math/BoundingBox.h"
#include "core/math/Spline.h"
#include "core/math/Vector3.h"

#include <cstdint>

namespace vell {

class Renderer;
struct Viewport;

class ChainState {
public:
    // Floats of one ribbon vertex: position 3, uv 2, colour 4.
    static constexpr uint32_t kVertexFloats = 9;

    ChainState();

    // Empties the spline and both snapshots; the boxes stay.
    void reset();
    // Makes points the current snapshot (the current one becomes the previous; the first time
    // both), and sets the object box to the union of the old and the new box, each widened by the
    // width. More than kMaxChainPoints points are cut there.
    void takeSnapshot(const Vector3* points, uint32_t count);
    // Draws the ribbon through the snapshots blended by alpha in the renderer's current view; the
    // caller has set the program, the material and identity model matrices.
    void draw(Renderer& renderer, bool unsmoothed, bool planar, float alpha);

    // Builds the ribbon's vertices (kVertexFloats each) into out, which holds 2 × kMaxChainPoints
    // vertices; returns their count, 0 when there is nothing to draw.
    uint32_t buildVertices(const Viewport& viewport, bool unsmoothed, bool planar, float alpha, float* out);

    const BoundingBox& objectBox() const { return objectBox_; }
    uint32_t currentCount() const { return currentCount_; }
    uint32_t previousCount() const { return previousCount_; }
    const Vector3* currentPoints() const { return current_; }
    const Vector3* previousPoints() const { return previous_; }

    float width = 0.25f;         // half the ribbon's width
    float stepLength = 0.25f;    // point spacing of the smoothed ribbon
    float textureRepeat = 0.06f; // v added from one point to the next
    bool fade = false;           // fade both ends out
    float fadeDistance = 0.5f;   // length of each end's fade; 0 or less: no fade

private:
    Spline spline_;
    Vector3 current_[kMaxChainPoints];
    uint32_t currentCount_ = 0;
    Vector3 previous_[kMaxChainPoints];
    uint32_t previousCount_ = 0;
    BoundingBox previousBox_;
    BoundingBox objectBox_;
};

}  // namespace vell
