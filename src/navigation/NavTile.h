#pragma once
// One placed copy of a nav grid: its cells set down in the world at a whole-unit position and
// turned about z by a yaw, with its links to neighbouring tiles, side-blocking and filter flags, a
// cost multiplier and the cells blocking agents occupy. Tiles are made and deleted only by the
// navigation manager. Frame thread only.

#include "core/math/BoundingBox.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "navigation/NavGrid.h"
#include "navigation/NavigationLimits.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

namespace vell {

class Entity;
struct NavTile;

// One cell of one tile; a null tile means no cell.
struct NavCellRef {
    NavTile* tile = nullptr;
    uint32_t column = 0;
    uint32_t row = 0;
};

// Tile, column and row all equal.
inline bool sameCell(const NavCellRef& a, const NavCellRef& b) {
    return a.tile == b.tile && a.column == b.column && a.row == b.row;
}

// Two edge cells of two different tiles that an agent may step between.
struct NavTileExternalLink {
    NavCellRef endA;
    NavCellRef endB;
};

enum NavTileFlags : uint32_t {
    NavTilePosYBlocked = 0x1,
    NavTilePosXBlocked = 0x2,
    NavTileNegYBlocked = 0x4,
    NavTileNegXBlocked = 0x8,
    NavTileSideFlags = 0xF,
    NavTileOutOfBroadphase = 0x40,  // disabled or removed
    NavTileBlockInOut = 0x80,       // the side flags also refuse leaving
};

enum NavCellPointKind : uint32_t {
    NavCellTop = 0,
    NavCellBottom = 1,
    NavCellMean = 2,
};

struct NavTile {
    Vector3 position;          // only its whole-unit value places the tile
    Vector3 previousPosition;  // position at the last link rebuild
    float yaw = 0.0f;          // radians about z
    const NavGrid* grid = nullptr;  // shared with every tile of the same nav mesh
    // Every link with an end on this tile, ordered by the serials and cells of their ends.
    std::vector<std::shared_ptr<NavTileExternalLink>> links;
    Entity* entity = nullptr;  // null once the placing component has unregistered
    std::bitset<kMaxNavGridCells> occupied;  // row × width + column of cells blocking agents stand in
    float costMultiplier = 1.0f;
    BoundingBox localBounds;  // the grid's box in the tile's frame; not valid without cells
    uint32_t flags = 0;
    uint32_t filterFlags = ~0u;
    // Creation order within the manager: every order that decides ties follows it.
    uint32_t serial = 0;

    // Derived from position and yaw by refreshMatrix.
    Matrix44 matrix = kMatrix44Identity;
    Matrix44 inverse = kMatrix44Identity;

    // Search scratch: a cell's node in the search whose stamp it carries, side by side so that
    // one load answers both.
    struct SearchSlot {
        uint32_t stamp = 0;
        uint32_t node = 0;
    };
    SearchSlot searchSlots[kMaxNavGridCells] = {};

    // Rebuilds matrix, inverse and the cells' mean points from the rounded position and the yaw,
    // and the cells' grid steps from the grid.
    void refreshMatrix();
    // The mean-kind cell point, as refreshMatrix left it.
    const Vector3& meanPoint(uint32_t column, uint32_t row) const { return meanPoints_[row * width() + column]; }
    // Which of the cell's grid neighbours a search may step to, as refreshMatrix found them: bit
    // 0 row + 1, bit 1 row - 1, bit 2 column + 1, bit 3 column - 1; both cells walkable and their
    // mean heights at most a step apart. Occupancy is not included.
    uint8_t gridSteps(uint32_t cell) const { return gridSteps_[cell]; }
    // Call after changing links: the per-cell index of links is rebuilt on its next use.
    void linksChanged() { linkIndexValid_ = false; }
    // Positions in links of the links with an end on the cell, in link order.
    const uint16_t* cellLinks(uint32_t cell, uint32_t& count);
    bool hasCells() const { return grid != nullptr && grid->width != 0 && grid->height != 0; }
    uint32_t width() const { return grid != nullptr ? grid->width : 0; }
    uint32_t height() const { return grid != nullptr ? grid->height : 0; }
    bool isWalkable(uint32_t column, uint32_t row) const;
    // The cell's centre at the height of that kind, in world coordinates.
    Vector3 cellPoint(uint32_t column, uint32_t row, uint32_t kind) const;
    // Walkable and on the border or beside an unwalkable cell.
    bool isEdgeCell(uint32_t column, uint32_t row) const;
    // The box around the transformed local bounds; not valid without cells.
    BoundingBox worldBox() const;
    // The world box grown by 1, enlarged to hold itself moved by displacement.
    BoundingBox worldBox(const Vector3& displacement) const;
    // x and y ±0.5 around the cell's centre, z from its bottom to its top height.
    BoundingBox cellBox(uint32_t column, uint32_t row) const;

private:
    std::vector<Vector3> meanPoints_;
    std::vector<uint8_t> gridSteps_;
    std::vector<uint16_t> linkIndex_;       // link positions grouped by cell
    std::vector<uint16_t> linkIndexStart_;  // per cell, its first entry in linkIndex_; one past the last
    bool linkIndexValid_ = false;
};

// The rotation about z by yaw with the translation of the position rounded to whole units.
Matrix44 tileMatrix(const Vector3& position, float yaw);
// A cell's index in the tile's occupied set and search scratch.
inline uint32_t cellIndex(const NavCellRef& ref, uint32_t width) { return ref.row * width + ref.column; }

}  // namespace vell
