#include "navigation/NavMeshRasterizer.h"

#include "assets/formats/MeshData.h"
#include "core/math/BoundingBox.h"
#include "core/math/Matrix44.h"
#include "navigation/NavigationLimits.h"
#include "physics/StaticColliderMesh.h"
#include "physics/StaticOctreeCollisionContextImpl.h"

#include <cmath>

namespace vell {

namespace {

// Grid corners beyond this are refused before any conversion to int: they could not be placed
// in the tile broadphase, and the far edge minus the origin must stay exact in float.
constexpr double kMaxGridCoordinate = 1 << 20;

// The whole metre at or below the lowest bound: a mesh whose edge lies on a whole metre starts
// there, whichever its sign, so a square of 16 × 16 m needs 16 × 16 cells wherever it lies.
double originOf(double min) { return std::floor(min); }
// To the nearest whole number, halves away from zero.
double farEdgeOf(double max) { return max >= 0.0 ? std::trunc(max + 0.5) : std::trunc(max - 0.5); }

}  // namespace

NavRasterResult rasterizeNavMeshData(const MeshData& mesh, NavCell* cells, uint32_t capacity) {
    NavRasterResult result;
    StaticColliderMesh collider(mesh.vertexData.computeBounds());
    StaticOctreeCollisionContextImpl context;
    context.addCollider(&collider, mesh, kMatrix44Identity);
    context.build();
    const BoundingBox& bounds = context.getBounds();

    // The empty bounds (min above max) mean no triangles: an empty grid, nothing to report.
    const double minX = bounds.min.x, minY = bounds.min.y, maxX = bounds.max.x, maxY = bounds.max.y;
    if (!bounds.valid || !(minX <= maxX) || !(minY <= maxY)) {
        if (std::isnan(minX) || std::isnan(minY) || std::isnan(maxX) || std::isnan(maxY)) result.tooLarge = true;
        return result;
    }
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY) ||
        std::fabs(minX) > kMaxGridCoordinate || std::fabs(minY) > kMaxGridCoordinate ||
        std::fabs(maxX) > kMaxGridCoordinate || std::fabs(maxY) > kMaxGridCoordinate) {
        result.tooLarge = true;
        return result;
    }
    const double originX = originOf(minX), originY = originOf(minY);
    const double width = farEdgeOf(maxX) - originX, height = farEdgeOf(maxY) - originY;
    if (width < 0.0 || height < 0.0 || width * height > static_cast<double>(capacity)) {
        result.tooLarge = width * height > static_cast<double>(capacity);
        return result;
    }
    result.originX = static_cast<int32_t>(originX);
    result.originY = static_cast<int32_t>(originY);
    result.width = static_cast<uint32_t>(width);
    result.height = static_cast<uint32_t>(height);

    const float h = kNavRayHeight;
    // Sample offsets in order: (¼, ¼), (¼, ¾), (¾, ¼), (¾, ¾).
    static const float kSampleX[4] = {0.25f, 0.25f, 0.75f, 0.75f};
    static const float kSampleY[4] = {0.25f, 0.75f, 0.25f, 0.75f};
    for (uint32_t j = 0; j < result.height; ++j) {
        for (uint32_t i = 0; i < result.width; ++i) {
            NavCell cell;
            float sum = 0.0f;
            uint32_t hits = 0;
            for (uint32_t s = 0; s < 4; ++s) {
                const float x = static_cast<float>(result.originX + static_cast<int32_t>(i)) + kSampleX[s];
                const float y = static_cast<float>(result.originY + static_cast<int32_t>(j)) + kSampleY[s];
                const CollisionContext::NearestHit down = context.intersectNearest({x, y, h}, {x, y, -h}, 0.0f);
                if (!(down.fraction >= 0.0f)) continue;
                const CollisionContext::NearestHit up = context.intersectNearest({x, y, -h}, {x, y, h}, 0.0f);
                cell.bottomHeight = (1.0f - up.fraction) * -h + up.fraction * h;
                cell.topHeight = (1.0f - down.fraction) * h + down.fraction * -h;
                sum += cell.topHeight;
                ++hits;
            }
            cell.meanTopHeight = hits > 0 ? sum / static_cast<float>(hits) : 0.0f;
            cell.walkable = hits == 4;
            cells[j * result.width + i] = cell;
        }
    }
    return result;
}

}  // namespace vell
