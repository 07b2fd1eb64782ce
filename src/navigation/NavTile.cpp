/*
 * Places a nav grid in the world and answers questions about its cells. The matrix comes from the
 * rounded position and the yaw, and world points and boxes are computed through it. Mean points
 * and grid steps are cached, so refreshMatrix has to run again after the position, yaw or grid
 * changes. The per-cell link index is separate: it is built by the first query after links change.
 */
#include "navigation/NavTile.h"

#include "core/math/Transform.h"
#include "navigation/NavGrid.h"

#include <algorithm>
#include <cmath>

namespace vell {

Matrix44 tileMatrix(const Vector3& position, float yaw) {
    Matrix44 m = rotationMatrixAboutAxis(2, yaw);
    // Adding 0.5 before the floor sends halves upwards: 2.5 becomes 3 and -2.5 becomes -2.
    m.setTranslation({std::floor(position.x + 0.5f), std::floor(position.y + 0.5f), std::floor(position.z + 0.5f)});
    return m;
}

void NavTile::refreshMatrix() {
    matrix = tileMatrix(position, yaw);
    inverse = inverseMatrix44(matrix);
    meanPoints_.resize(hasCells() ? grid->cellCount() : 0);
    gridSteps_.assign(meanPoints_.size(), 0);
    for (uint32_t j = 0; j < height() && hasCells(); ++j)
        for (uint32_t i = 0; i < width(); ++i) {
            // cellPoint reads the matrix, which is why the matrix is set before this loop.
            meanPoints_[j * width() + i] = cellPoint(i, j, NavCellMean);
            const NavCell& here = grid->cell(i, j);
            auto step = [&](uint32_t column, uint32_t row) {
                const NavCell& there = grid->cell(column, row);
                return here.walkable && there.walkable &&
                       std::fabs(here.meanTopHeight - there.meanTopHeight) <= kMaxStepHeight;
            };
            // Cell (0, 0) whose row + 1 and column + 1 neighbours both pass gets 1 | 4 = 5. Each
            // bounds test comes before its step call, so no cell outside the grid is read.
            uint8_t steps = 0;
            if (j + 1 < height() && step(i, j + 1)) steps |= 1;
            if (j > 0 && step(i, j - 1)) steps |= 2;
            if (i + 1 < width() && step(i + 1, j)) steps |= 4;
            if (i > 0 && step(i - 1, j)) steps |= 8;
            gridSteps_[j * width() + i] = steps;
        }
}

const uint16_t* NavTile::cellLinks(uint32_t cell, uint32_t& count) {
    if (!linkIndexValid_) {
        const uint32_t cells = hasCells() ? grid->cellCount() : 0;
        // A counting sort: each cell's count is stored one slot later, so the running sum turns
        // counts into starts. Three cells with 0, 2 and 1 links give 0, 0, 2, 3, and cell 1 owns
        // entries 0 and 1.
        linkIndexStart_.assign(cells + 1, 0);
        auto endOn = [this](const NavTileExternalLink& link, const NavCellRef*& end) {
            end = link.endA.tile == this ? &link.endA : link.endB.tile == this ? &link.endB : nullptr;
            return end != nullptr;
        };
        const NavCellRef* end = nullptr;
        for (const auto& link : links)
            if (endOn(*link, end)) ++linkIndexStart_[cellIndex(*end, width()) + 1];
        for (uint32_t c = 0; c < cells; ++c) linkIndexStart_[c + 1] += linkIndexStart_[c];
        linkIndex_.assign(links.size(), 0);
        // A copy of the starts that advances as entries are placed; walking links in order keeps
        // that order within each cell.
        std::vector<uint16_t> fill(linkIndexStart_.begin(), linkIndexStart_.end() - (cells > 0 ? 1 : 0));
        for (size_t k = 0; k < links.size(); ++k)
            if (endOn(*links[k], end)) linkIndex_[fill[cellIndex(*end, width())]++] = static_cast<uint16_t>(k);
        linkIndexValid_ = true;
    }
    // A cell past the grid, or a tile without cells, gets null and a count of zero.
    if (cell + 1 >= linkIndexStart_.size()) {
        count = 0;
        return nullptr;
    }
    count = linkIndexStart_[cell + 1] - linkIndexStart_[cell];
    return linkIndex_.data() + linkIndexStart_[cell];
}

bool NavTile::isWalkable(uint32_t column, uint32_t row) const { return grid->cell(column, row).walkable; }

Vector3 NavTile::cellPoint(uint32_t column, uint32_t row, uint32_t kind) const {
    const NavCell& cell = grid->cell(column, row);
    const float h = kind == NavCellTop ? cell.topHeight : kind == NavCellBottom ? cell.bottomHeight : cell.meanTopHeight;
    const Vector3 local{static_cast<float>(grid->originX + static_cast<int32_t>(column)) + 0.5f,
                        static_cast<float>(grid->originY + static_cast<int32_t>(row)) + 0.5f, h};
    return transformPoint(matrix, local);
}

bool NavTile::isEdgeCell(uint32_t i, uint32_t j) const {
    if (!isWalkable(i, j)) return false;
    const uint32_t w = grid->width, h = grid->height;
    // Border cells return here, so the neighbour lookups below cannot step outside the grid.
    if (i == 0 || j == 0 || i + 1 == w || j + 1 == h) return true;
    return !isWalkable(i - 1, j) || !isWalkable(i + 1, j) || !isWalkable(i, j - 1) || !isWalkable(i, j + 1);
}

BoundingBox NavTile::worldBox() const {
    if (!localBounds.valid) return BoundingBox{};
    return localBounds.transform(matrix);
}

BoundingBox NavTile::worldBox(const Vector3& displacement) const {
    const BoundingBox box = worldBox();
    if (!box.valid) return box;
    const Vector3 grow{1.0f, 1.0f, 1.0f};
    // With x from 0 to 4 and a displacement of 3, grown spans -1 to 5, moved 2 to 8, and the
    // result -1 to 8.
    const BoundingBox grown = BoundingBox::fromMinMax(box.min - grow, box.max + grow);
    const BoundingBox moved = BoundingBox::fromMinMax(grown.min + displacement, grown.max + displacement);
    return BoundingBox::merged(grown, moved);
}

BoundingBox NavTile::cellBox(uint32_t column, uint32_t row) const {
    const Vector3 centre = cellPoint(column, row, NavCellMean);
    // The tile turns only about z, so the three kinds of point share x and y and differ in height
    // alone.
    const float bottom = cellPoint(column, row, NavCellBottom).z;
    const float top = cellPoint(column, row, NavCellTop).z;
    return BoundingBox::fromMinMax({centre.x - 0.5f, centre.y - 0.5f, std::min(bottom, top)},
                                   {centre.x + 0.5f, centre.y + 0.5f, std::max(bottom, top)});
}

}  // namespace vell
