// Matrix products and transform composition against glm doing the same work on the same data.

#include "core/math/Matrix44.h"
#include "core/math/Quaternion.h"
#include "core/math/Transform.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <random>
#include <vector>

namespace {

// Each iteration works on 256 elements, so the reported item rate counts single products or
// compositions. The inputs hold one more element, 257, because product i multiplies elements i and
// i + 1, and i = 255 reads index 256.
constexpr size_t kCount = 256;

// Holds the same random values twice, once in vell's types and once in glm's. Index i means the
// same matrix or transform in both sets, so the vectors must be filled in step.
struct Inputs {
    std::vector<vell::Matrix44> matrices;
    std::vector<glm::mat4> glmMatrices;
    std::vector<vell::Vector3> positions, scales;
    std::vector<vell::Quaternion> rotations;
    std::vector<glm::vec3> glmPositions, glmScales;
    std::vector<glm::quat> glmRotations;

    Inputs() {
        // The fixed seed gives both libraries, and repeated runs of the same build, identical
        // numbers.
        std::mt19937 engine(7);
        std::uniform_real_distribution<float> u(-2.0f, 2.0f);
        for (size_t i = 0; i < kCount + 1; ++i) {
            vell::Matrix44 m;
            for (float& e : m.m) e = u(engine);
            matrices.push_back(m);
            glm::mat4 g;
            // glm indexes by column first, so flat element 4 * c + r lands in column c, row r;
            // element 13 becomes g[3][1].
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) g[c][r] = m.m[4 * c + r];
            glmMatrices.push_back(g);

            vell::Vector3 p{u(engine), u(engine), u(engine)}, s{u(engine), u(engine), u(engine)};
            vell::Quaternion q = vell::normalise(vell::Quaternion{u(engine), u(engine), u(engine), u(engine)});
            positions.push_back(p);
            scales.push_back(s);
            rotations.push_back(q);
            glmPositions.emplace_back(p.x, p.y, p.z);
            glmScales.emplace_back(s.x, s.y, s.z);
            // glm's constructor takes w first, unlike the x, y, z, w order used for vell's
            // quaternion above.
            glmRotations.emplace_back(q.w, q.x, q.y, q.z);
        }
    }
};

// The data is built on the first call and then shared by all four benchmarks. Each one calls this
// before its timed loop, which keeps the construction out of the measurement.
const Inputs& inputs() {
    static const Inputs in;
    return in;
}

void BM_Matrix44Multiply(benchmark::State& state) {
    const Inputs& in = inputs();
    std::vector<vell::Matrix44> out(kCount);
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i) out[i] = in.matrices[i] * in.matrices[i + 1];
        // Exposing the pointer and then clobbering memory forces the compiler to really write all
        // the results in every iteration.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Matrix44Multiply);

void BM_Matrix44MultiplyGlmBaseline(benchmark::State& state) {
    const Inputs& in = inputs();
    std::vector<glm::mat4> out(kCount);
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i) out[i] = in.glmMatrices[i] * in.glmMatrices[i + 1];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Matrix44MultiplyGlmBaseline);

void BM_TransformFromTRS(benchmark::State& state) {
    const Inputs& in = inputs();
    std::vector<vell::Matrix44> out(kCount);
    for (auto _ : state) {
        // Rotations were normalised when the inputs were built, so neither library has to handle a
        // non-unit quaternion here.
        for (size_t i = 0; i < kCount; ++i)
            out[i] = vell::transformMatrixFromTRS(in.positions[i], in.rotations[i], in.scales[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_TransformFromTRS);

// glm's cheapest composition: translate and scale touch only the columns they change.
void BM_TransformFromTRSGlmBaseline(benchmark::State& state) {
    const Inputs& in = inputs();
    std::vector<glm::mat4> out(kCount);
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i)
            out[i] = glm::scale(glm::translate(glm::mat4(1.0f), in.glmPositions[i]) * glm::mat4_cast(in.glmRotations[i]),
                                in.glmScales[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_TransformFromTRSGlmBaseline);

}  // namespace
