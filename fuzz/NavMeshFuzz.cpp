// Feeds arbitrary bytes to the OpenCTM reader and rasterises what it accepts as a nav mesh: NaN,
// huge and degenerate triangles included. The grid must fit the cell buffer (a guard cell after it
// stays untouched), an oversized mesh must give 0 × 0, and every cell must hold sound heights.

#include "assets/formats/CTMMesh.h"
#include "assets/formats/MeshData.h"
#include "core/DataStream.h"
#include "navigation/NavMeshRasterizer.h"
#include "navigation/NavigationLimits.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    vell::StaticDataStream stream(data, uint32_t(size));
    vell::MeshData mesh;
    if (!vell::readCTMMesh(mesh, stream)) return 0;

    vell::NavCell cells[vell::kMaxNavGridCells + 1];
    const float guard = 12345.0f;
    cells[vell::kMaxNavGridCells].topHeight = guard;
    const vell::NavRasterResult r = vell::rasterizeNavMeshData(mesh, cells, vell::kMaxNavGridCells);
    if (cells[vell::kMaxNavGridCells].topHeight != guard) std::abort();
    const uint64_t count = uint64_t(r.width) * r.height;
    if (count > vell::kMaxNavGridCells) std::abort();
    if (r.tooLarge && count != 0) std::abort();
    const float reach = 3.0f * vell::kNavRayHeight;
    for (uint64_t k = 0; k < count; ++k) {
        const vell::NavCell& cell = cells[k];
        // Heights come from rays between -20 and 20; an upward ray that misses gives -60.
        if (!(std::fabs(cell.topHeight) <= reach) || !(std::fabs(cell.bottomHeight) <= reach) ||
            !(std::fabs(cell.meanTopHeight) <= reach))
            std::abort();
    }
    return 0;
}
