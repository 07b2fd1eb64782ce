#pragma once
// A rasterised nav mesh: a rectangle of 1 × 1 cells in the mesh's x-y plane with the heights that
// vertical rays through each cell met and a walkable flag.

#include <cstdint>
#include <memory>

namespace vell {

struct NavCell {
    float bottomHeight = 0.0f;   // upward ray of the last sample that hit; 0 when none hit
    float topHeight = 0.0f;      // downward ray of the last sample that hit; 0 when none hit
    float meanTopHeight = 0.0f;  // mean of the downward-ray heights of the samples that hit
    bool walkable = false;       // all four samples hit
};

// Row-major cells: column i, row j has index j × width + i and covers x from originX + i to
// originX + i + 1, y from originY + j to originY + j + 1.
struct NavGrid {
    int32_t originX = 0;
    int32_t originY = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::unique_ptr<NavCell[]> cells;

    uint32_t cellCount() const { return width * height; }
    const NavCell& cell(uint32_t column, uint32_t row) const { return cells[row * width + column]; }
};

}  // namespace vell
