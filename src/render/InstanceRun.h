#pragma once
// What a drawing stage keeps, from one view to the next, for one run of objects it hands to an
// instance function (RenderableFunctions::drawInstancesFn): the function may keep there what it
// worked out for the run (the number of the rows it gave the renderer, where each of its draws
// began) and give it again while the run is the one it was worked out for.
//
// Frame thread only.

#include <cstdint>
#include <vector>

namespace vell {

struct InstanceRun {
    // One draw the function made: objects [begin, end) of the run, from rows it gave the
    // renderer under rowsId (RowsIds) when fromRows, else one by one. Its values (where the
    // program takes some from each instance) begin at values[valuesAt]: one row for all of its
    // objects when valuesAlike, else one for each.
    struct Draw {
        uint32_t begin;
        uint32_t end;
        bool fromRows;
        bool valuesAlike;
        uint32_t valuesAt;
        uint64_t rowsId;
    };

    // Set by the stage: the objects are those of the last call with this record, in the same
    // order, and the layer's manager was told of no change (add, remove, update) since. What
    // else the draws depend on is for the function to check (inputs).
    bool kept = false;
    // The function's own: what the kept draws were worked out under (inputs 0: nothing is kept;
    // lights: a light manager's render version, 0 for none), the draws, and the values they read.
    // The models the renderer holds under each draw's rowsId; where it no longer does, they are
    // written again from the objects, whose rows are still those they were drawn with.
    uint64_t inputs = 0;
    uint64_t lights = 0;
    std::vector<Draw> draws;
    std::vector<float> values;
};

// Numbers naming rows given to the renderer: rows given under one number always hold the same
// values, so the renderer need not compare or upload them again.
class RowsIds {
public:
    // count numbers never given before; 0 is never one.
    static uint64_t take(uint32_t count) {
        const uint64_t first = next_;
        next_ += count;
        return first;
    }

private:
    static inline uint64_t next_ = 1;
};

}  // namespace vell
