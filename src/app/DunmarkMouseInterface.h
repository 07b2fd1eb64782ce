#pragma once
// Receives the mouse position (two floats, window points, origin at the bottom left) and wheel
// deltas (three floats).

namespace vell {

class DunmarkMouseInterface {
public:
    virtual ~DunmarkMouseInterface() = default;
    virtual void onMouseMoved(const float* position) = 0;
    virtual void onMouseWheel(const float* delta) = 0;
};

}  // namespace vell
