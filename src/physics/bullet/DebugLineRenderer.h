#pragma once
// Collects coloured 3-D lines and draws them with the engine's "Debug3D" program.

#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <vector>

namespace vell {

class Renderer;
class VellContext;
struct Viewport;

class DebugLineRenderer {
public:
    struct Line {
        Vector3 from;
        Vector3 to;
        Vector4 colour;
    };

    explicit DebugLineRenderer(VellContext& context) : context_(&context) {}

    void addLine(const Vector3& from, const Vector3& to, const Vector4& colour) { lines_.push_back({from, to, colour}); }
    // Draws the lines in the order added, pulled towards the eye by a polygon offset of -2, -2.
    void draw(Renderer& renderer, const Viewport& viewport) const;
    void clear() { lines_.clear(); }
    const std::vector<Line>& lines() const { return lines_; }

private:
    VellContext* context_;
    std::vector<Line> lines_;
};

}  // namespace vell
