#pragma once
// Turns a mesh into nav-grid cells: four vertical ray pairs per 1 × 1 cell against a static
// collision context built from the mesh. Runs on any thread; touches only its arguments.

#include "navigation/NavGrid.h"

#include <cstdint>

namespace vell {

struct MeshData;

struct NavRasterResult {
    int32_t originX = 0;
    int32_t originY = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // The bounds were not finite or the grid would exceed the cell buffer: no cells were written.
    bool tooLarge = false;
};

// Writes width × height cells, row-major, into cells (capacity entries). A mesh without
// triangles gives 0 × 0 silently; bounds that are not finite, or a grid of more than capacity
// cells, give 0 × 0 with tooLarge set. Nothing is ever written past capacity.
NavRasterResult rasterizeNavMeshData(const MeshData& mesh, NavCell* cells, uint32_t capacity);

}  // namespace vell
