// Reading a 100k-triangle OpenCTM mesh (MG2, as the engine writes it) through readCTMMesh against
// the raw library: ctmLoadCustom over the same bytes plus copying its arrays out.

#include "assets/formats/CTMMesh.h"
#include "assets/formats/MeshData.h"
#include "core/DataStream.h"

#include <benchmark/benchmark.h>
#include <openctm.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace vell;

// A wavy grid of 224 x 224 cells: 50625 vertices, 100352 triangles, with normals and UVs.
const MutableDataStream& gridFile() {
    // The grid is encoded on the first call and kept for the life of the process, so both
    // benchmarks read the same bytes. Both call gridFile() before their loops, which keeps
    // building and writing the mesh out of the measured time.
    static std::unique_ptr<MutableDataStream> file = [] {
        const uint32_t n = 224;
        MeshData mesh;
        mesh.drawMode = DRAW_MODE_TRIANGLES;
        VertexData& v = mesh.vertexData;
        v.allocate(VERTEX_POSITION_3D | VERTEX_NORMAL | VERTEX_UV0, (n + 1) * (n + 1));
        for (uint32_t i = 0; i < v.count; ++i) {
            // Vertices run row by row, n + 1 to a row: i = 226 gives column 226 % 225 = 1 and row
            // 226 / 225 = 1, so x = y = 1/224. The last column and row reach exactly 1.
            float x = float(i % (n + 1)) / n, y = float(i / (n + 1)) / n;
            float* p = v.getVertexAttribute(VERTEX_POSITION_3D, i);
            p[0] = x * 10;
            p[1] = y * 10;
            p[2] = 0.3f * std::sin(7 * x) * std::cos(5 * y);
            float* nrm = v.getVertexAttribute(VERTEX_NORMAL, i);
            nrm[0] = 0;
            nrm[1] = 0;
            nrm[2] = 1;
            float* uv = v.getVertexAttribute(VERTEX_UV0, i);
            uv[0] = x;
            uv[1] = y;
        }
        mesh.indexData.allocate(6 * n * n);
        uint32_t* out = mesh.indexData.indices;
        for (uint32_t r = 0; r < n; ++r)
            for (uint32_t c = 0; c < n; ++c) {
                // p and q are the cell's first vertices in this row and the next. Cell (0, 0) has
                // p = 0 and q = 225 and yields the triangles (0, 1, 226) and (226, 225, 0), which
                // share the diagonal and wind the same way.
                uint32_t p = r * (n + 1) + c, q = p + n + 1;
                const uint32_t cell[] = {p, p + 1, q + 1, q + 1, q, p};
                for (uint32_t index : cell) *out++ = index;
            }
        return writeCTMMeshToStream(mesh);
    }();
    return *file;
}

void BM_ReadCTMMesh(benchmark::State& state) {
    const MutableDataStream& file = gridFile();
    // Nothing here rewinds the stream between iterations, so the loop relies on readCTMMesh
    // reading the whole file each time it is given the same stream.
    StaticDataStream stream(file.data(), file.size());
    for (auto _ : state) {
        // Constructed inside the loop so that allocating the mesh's arrays is timed, as the
        // baseline's two new arrays are.
        MeshData mesh;
        if (!readCTMMesh(mesh, stream)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(mesh.vertexData.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file.size());
}
BENCHMARK(BM_ReadCTMMesh)->Unit(benchmark::kMillisecond);

struct RawReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t position;
};

// The read callback for ctmLoadCustom. It clamps to what is left: with size 10 and position 8, a
// request for 4 copies and returns 2. As position never passes size, the unsigned subtraction
// cannot wrap.
CTMuint rawRead(void* buffer, CTMuint count, void* user) {
    RawReader& r = *static_cast<RawReader*>(user);
    CTMuint n = count < r.size - r.position ? count : r.size - r.position;
    std::memcpy(buffer, r.data + r.position, n);
    r.position += n;
    return n;
}

void BM_ReadCTMRawBaseline(benchmark::State& state) {
    const MutableDataStream& file = gridFile();
    for (auto _ : state) {
        RawReader reader{file.data(), file.size(), 0};
        CTMcontext ctm = ctmNewContext(CTM_IMPORT);
        ctmLoadCustom(ctm, rawRead, &reader);
        CTMuint vertices = ctmGetInteger(ctm, CTM_VERTEX_COUNT);
        CTMuint triangles = ctmGetInteger(ctm, CTM_TRIANGLE_COUNT);
        // Eight floats a vertex, stored as three blocks: positions at 0, normals at 3 * vertices
        // and UVs at 6 * vertices. The copies below count bytes, hence 12, 12 and 8 a vertex.
        std::unique_ptr<float[]> floats(new float[vertices * 8]);
        std::unique_ptr<uint32_t[]> indices(new uint32_t[triangles * 3]);
        std::memcpy(floats.get(), ctmGetFloatArray(ctm, CTM_VERTICES), vertices * 12);
        std::memcpy(floats.get() + vertices * 3, ctmGetFloatArray(ctm, CTM_NORMALS), vertices * 12);
        std::memcpy(floats.get() + vertices * 6, ctmGetFloatArray(ctm, ctmGetNamedUVMap(ctm, "uv1")), vertices * 8);
        std::memcpy(indices.get(), ctmGetIntegerArray(ctm, CTM_INDICES), triangles * 12);
        // Freed only after the copies, because the arrays returned by the getters belong to the
        // context.
        ctmFreeContext(ctm);
        benchmark::DoNotOptimize(floats.get());
        benchmark::DoNotOptimize(indices.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file.size());
}
BENCHMARK(BM_ReadCTMRawBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
