// One generated rock of four subdivision steps (1538 vertices, 3072 triangles), as its task
// builds it off the frame thread: the quad-mesh steps, the random draws and the export into mesh
// data. Reported as time per rock.

#include "assets/formats/MeshData.h"
#include "components/GenRockMeshComponent.h"
#include "core/AllocatorCallbacks.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace vell {
namespace {

const AllocatorCallbacks kRockHeap{nullptr, [](void*, uint32_t size) { return std::malloc(size); },
                                   [](void*, void* pointer, uint32_t) { std::free(pointer); }};

void BM_GenerateRockFourSteps(benchmark::State& state) {
    RockSettings settings;
    settings.iterations = 4;
    for (auto _ : state) {
        MeshData mesh;
        GenRockMeshComponent::generate(settings, kRockHeap, mesh);
        benchmark::DoNotOptimize(mesh.vertexData.data);
    }
}
BENCHMARK(BM_GenerateRockFourSteps)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vell
