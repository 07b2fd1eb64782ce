#include "navigation/NavTile.h"

#include "core/math/Transform.h"
#include "navigation/NavGrid.h"

#include <algorithm>
#include <cmath>

namespace vell {

Matrix44 tileMatrix(const Vector3& position, float yaw) {
    Matrix44 m = rotationMatrixAboutAxis(2, yaw);
    m.setTranslation({std::floor(position.x + 0.5f), std::floor(position.y + 0.5f), std::floor(position.z + 0.5f)});
    return m;
}

void NavTile::refreshMatrix() {
    matrix = tileMatrix(position, yaw);
    inverse = inverseMatrix44(matrix);
}

bool NavTile::hasCells() const { return grid != nullptr && grid->width != 0 && grid->height != 0; }
uint32_t NavTile::width() const { return grid != nullptr ? grid->width : 0; }
uint32_t NavTile::height() const { return grid != nullptr ? grid->height : 0; }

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
    const BoundingBox grown = BoundingBox::fromMinMax(box.min - grow, box.max + grow);
    const BoundingBox moved = BoundingBox::fromMinMax(grown.min + displacement, grown.max + displacement);
    return BoundingBox::merged(grown, moved);
}

BoundingBox NavTile::cellBox(uint32_t column, uint32_t row) const {
    const Vector3 centre = cellPoint(column, row, NavCellMean);
    const float bottom = cellPoint(column, row, NavCellBottom).z;
    const float top = cellPoint(column, row, NavCellTop).z;
    return BoundingBox::fromMinMax({centre.x - 0.5f, centre.y - 0.5f, std::min(bottom, top)},
                                   {centre.x + 0.5f, centre.y + 0.5f, std::max(bottom, top)});
}

}  // namespace vell
