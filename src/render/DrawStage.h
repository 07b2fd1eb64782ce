#pragma once
// The end of every render manager: the objects a manager found in a view get one key each and
// are drawn in key order, alike neighbours together. The order, the same in every layer type:
// rising sort key ("z-order"); within one sort key first the opaque objects, grouped by program,
// material and instance key (mesh), each group nearest first; then the blended ones (depth order
// DepthOrderBackToFront) farthest first, alike ones at one depth next to each other. A program
// is bound once for each run of objects of one sort key that use it, a material once for each
// run of its key, and a run of objects sharing instance key and function table goes to the
// table's instance function in one call.
//
// Where each thing that makes two draws differ lives:
// - In the key (and so in what a view compares with the last): the sort key, the depth order,
//   the program, the material key (the renderer material itself, so that two labels with
//   materials of their own never share a bind), the instance key (the mesh) and the depth.
// - Compared beside the key, by the instance function while it builds a run: the material's
//   render state (blend mode, depth test and mask, polygon offset, culling), its named uniforms
//   (a material a script set one on draws apart) and the per-draw values its program reads as
//   uniforms (time, phase).
// - In each instance's row: the model matrix, and the values the program takes from each
//   instance (its colour, its resolved lights: RendererShader::instanceValues), so that alike
//   objects in a few colours or under a few lamps stay in one run. A program that reads those
//   as plain uniforms compares them beside the key instead.
// Billboards batch by what their bucket binds: batch material, depth test and named uniforms.
//
// The keys are made afresh for every view unless the view is the last one's and the manager
// saw no change (keepsLastView): then the last list is drawn again as it stands, and each run it
// hands to an instance function comes with what that function kept for it (InstanceRun), marked
// kept, so that the rows of a still scene are neither made nor uploaded again.
//
// Frame thread only. The lists grow to the largest view and never shrink; the count of objects
// the manager holds, given to begin, caps their growth, so that a view of all of them takes no
// room to spare.

#include "core/math/Vector3.h"
#include "gpu/RenderLimits.h"
#include "render/InstanceRun.h"
#include "render/RenderableObject.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vell {

class Renderer;
struct Viewport;

// What a draw of the list did: the draws made (a draw function counts one, an instance function
// the draws it reports) and the objects drawn.
struct DrawCounts {
    uint32_t draws = 0;
    uint32_t objects = 0;
};

class DrawStage {
public:
    // Whether the last view's list, in its order, is this view's too, so that nothing need be
    // keyed or sorted: the view's matrices are the last one's, the manager's count of changes
    // (objects added, removed or updated) is the one remember was given, no object of the list
    // decides its visibility itself, and each object's sort key, depth order and instance key are
    // those it was keyed with.
    bool keepsLastView(const Viewport& view, uint64_t changes) const;
    // After order: what keepsLastView compares the next view with.
    void remember(const Viewport& view, uint64_t changes);
    // Starts a view's list: forgets the last one and takes the view's direction for the depths.
    // bound: how many objects the view can hold at most (the manager's count); a view past it
    // still takes them all.
    void begin(const Viewport& view, size_t bound);
    // Appends a visible object.
    void add(RenderableObject* object) {
        if (count_ == entries_.size()) grow();
        const uint64_t key = keyOf(*object);
        const uint32_t rank = rankOf(object->sortKey);
        inOrder_ &= rank > lastRank_ || (rank == lastRank_ && key >= lastKey_);
        lastRank_ = rank;
        lastKey_ = key;
        objects_[count_] = object;
        entries_[count_] = {key, rank, uint32_t(count_)};
        ++count_;
        ownVisibility_ |= object->visibilityMode == VisibilityCustom;
    }
    // Puts the list in drawing order. A list made of the same objects with the same sort keys and
    // keys in the same order as the last view's takes that view's order without sorting again.
    void order();
    // Draws the ordered list; may be called again for another render target of the view.
    void draw(Renderer& renderer);

    size_t size() const { return count_; }
    // What the last draw did.
    const DrawCounts& counts() const { return counts_; }

private:
    // What orders an object: its rank (the sort key), then its key; and its place in the order
    // added. Sixteen bytes, so that a sort moves as little as it can.
    struct Entry {
        uint64_t key;
        uint32_t rank;
        uint32_t index;
    };
    // The sort key as an unsigned number that rises with it, and back.
    static uint32_t rankOf(int32_t sortKey) { return uint32_t(sortKey) ^ 0x80000000u; }
    static int32_t sortKeyOf(uint32_t rank) { return int32_t(rank ^ 0x80000000u); }

    // The key within one sort key. Opaque: the program's, material's and mesh's hashes, then the
    // depth's top 21 bits (nearest first). Blended: the top bit set, the depth's 32 bits reversed
    // (farthest first), then shorter hashes. Equal hashes of different values only cost binds:
    // the draw compares the values themselves.
    uint64_t keyOf(const RenderableObject& object) const {
        const float depth = depthOf(object);
        const uint64_t program = hashOf(reinterpret_cast<uintptr_t>(object.shader));
        const uint64_t material = hashOf(object.materialKey);
        const uint64_t mesh = hashOf(reinterpret_cast<uintptr_t>(object.instanceKey));
        if (object.depthOrder == DepthOrderBackToFront)
            return kBlendedBit | uint64_t{~risingBits(depth)} << 31 | (program >> 54) << 21 | (material >> 54) << 11 |
                   mesh >> 53;
        return (program >> 50) << 49 | (material >> 50) << 35 | (mesh >> 50) << 21 | risingBits(depth) >> 11;
    }
    static uint64_t hashOf(uint64_t value) { return value * 0x9E3779B97F4A7C15ull; }
    // An unsigned number that rises with the float, negative numbers included.
    static uint32_t risingBits(float value) {
        uint32_t bits;
        __builtin_memcpy(&bits, &value, sizeof(bits));
        return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    }
    // The distance of the box's centre in front of the eye; objects without a box are nearest.
    float depthOf(const RenderableObject& object) const {
        if (!object.boxValid) return -kNoDepth;
        const Vector3& c = object.box.centre;
        const float depth = -(depthRow_[0] * c.x + depthRow_[1] * c.y + depthRow_[2] * c.z + depthRow_[3]);
        return depth == depth ? depth : 0.0f;
    }
    const Entry* list() const { return sorted_ ? ordered_.data() : entries_.data(); }
    const RenderableObject& objectAt(const Entry* list, size_t i) const {
        return *objects_[placed_ ? i : list[i].index];
    }
    size_t roomFor(size_t n, size_t had) const;
    void grow();
    // Sizes a list of this view's to n, growing it as grow does.
    template <typename T>
    void fit(std::vector<T>& list, size_t n) const;
    bool sameAsOrdered() const;
    void sortEntries();
    void placeObjects();
    static void sortByKey(Entry* first, size_t count, Entry* spare);
    // Draws the run of objects from place i on that share a function table and instance key, the
    // list's run-th such run; returns the place after it.
    size_t drawInstances(size_t i, size_t run, uint32_t& draws);

    static constexpr uint64_t kBlendedBit = uint64_t{1} << 63;
    static constexpr float kNoDepth = 3.4028235e38f;

    // This view's, in the order added: the first count_. Once sorted, the sort's spare room.
    std::vector<Entry> entries_;
    // The same objects, in the same order; once drawn, in drawing order (placed_), so that a run
    // of them goes to its instance function as it lies.
    std::vector<RenderableObject*> objects_;
    size_t count_ = 0;
    size_t bound_ = 0;  // begin's
    // The last sorted view's entries in drawing order. The order follows from the entries alone,
    // so a view whose entries are these, each at the place it names, takes it as it stands.
    std::vector<Entry> ordered_;
    std::vector<uint32_t> rankCounts_;  // the counting pass's: one for each rank the list spans
    // What the instance functions keep for the list's runs, in drawing order, and the list each
    // was last drawn from: a record drawn from this list is kept.
    std::vector<InstanceRun> runs_;
    std::vector<uint64_t> runLists_;
    uint64_t list_ = 0;  // renewed by every begin
    // What the objects of the list were keyed with, in the list's order, for keepsLastView: one
    // record for each run of objects alike in instance key and depth order, whose sort key the
    // list's entries hold. Only what a drawable changes without telling the manager: program and
    // material key stay from registration to release (an add and a remove), a box or sort key
    // changes with an update.
    struct Keyed {
        const void* instanceKey;
        uint32_t end;  // the place after the run's last object
        uint32_t depthOrder;
    };
    std::vector<Keyed> keyed_;
    bool remembered_ = false;     // keyed_ and the fields below hold the last view's
    bool ownVisibility_ = false;  // an object of this view's list has VisibilityCustom
    uint64_t lastChanges_ = 0;
    float lastView_[32] = {};     // the last view's view and projection matrices
    bool sorted_ = false;   // ordered_ holds this view's order
    bool placed_ = true;    // objects_ lies in drawing order
    bool inOrder_ = true;   // the entries were added in drawing order
    uint32_t lastRank_ = 0;
    uint64_t lastKey_ = 0;
    float depthRow_[4] = {};
    DrawCounts counts_;
};

// The drawing stages of one layer, one for each view of a frame, so that each view keeps its own
// list from one frame to the next: the n-th view collected in a frame uses the n-th stage (the
// views past kKeptViewsPerLayer share the last). A layer whose frames are never ended (endFrame)
// draws every view through the first.
class ViewStages {
public:
    ViewStages() = default;
    ViewStages(const ViewStages&) = delete;
    ViewStages& operator=(const ViewStages&) = delete;

    // The stage of the view being collected; current() until the next.
    DrawStage& next() {
        current_ = &stages_[std::min(view_, kKeptViewsPerLayer - 1)];
        if (framed_) ++view_;
        return *current_;
    }
    // The frame's views are all drawn: the next view collected is the next frame's first.
    void endFrame() {
        framed_ = true;
        view_ = 0;
    }
    DrawStage& current() { return *current_; }
    const DrawStage& current() const { return *current_; }

private:
    DrawStage stages_[kKeptViewsPerLayer];
    DrawStage* current_ = &stages_[0];
    uint32_t view_ = 0;
    bool framed_ = false;
};

}  // namespace vell
