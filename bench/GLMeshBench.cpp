// GPU-mesh upload on llvmpipe against raw GL doing the same work, in the same run: a mesh of
// 65,536 vertices with position, normal, tangent and uv0 (64-byte records, filling the staging
// storage) and 65,536 indices is created, uploaded at the pending-upload step and deleted; the
// raw twin makes the same buffers and vertex array from records already interleaved. Both wait
// for the driver (glFinish). The upload is meant to cost at most 1.3 of the raw twin (counter
// "vs_raw" of BM_GLMeshUpload, measured in the same run).

#include "HeadlessGL.h"

#include "assets/formats/MeshData.h"
#include "gpu/RendererMesh.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLRenderTargetSet.h"
#include "render/gl/GLRenderer.h"

#include <EGL/egl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace vell;

constexpr uint32_t kVertices = 65536;
constexpr uint32_t kChannels = VERTEX_POSITION_3D | VERTEX_NORMAL | VERTEX_TANGENT | VERTEX_UV0;
constexpr uint32_t kStride = 64;

// The benchmarks' own context, renderer and mesh, made once.
struct MeshBench : HeadlessRenderer {
    MeshData mesh;
    std::vector<float> interleaved;

    static MeshBench& get() {
        static MeshBench* bench = new MeshBench();
        return *bench;
    }

    MeshBench() : HeadlessRenderer(64) {
        mesh.drawMode = DRAW_MODE_TRIANGLES;
        mesh.vertexData.allocate(kChannels, kVertices);
        float* data = mesh.vertexData.getAttribute(0);
        for (uint32_t i = 0; i < mesh.vertexData.floatCount(); ++i) data[i] = float(i % 1000) * 0.001f;
        mesh.indexData.allocate(kVertices);
        for (uint32_t i = 0; i < kVertices; ++i) mesh.indexData.indices[i] = (i * 7) % kVertices;

        // Position x, y, z, 1; normal and a zero; tangent; uv0 and two zeros.
        interleaved.assign(size_t(kVertices) * kStride / 4, 0.0f);
        const VertexData& v = mesh.vertexData;
        for (uint32_t i = 0; i < kVertices; ++i) {
            float* r = &interleaved[size_t(i) * 16];
            for (int k = 0; k < 3; ++k) r[k] = v.getVertexAttribute(VERTEX_POSITION_3D, i)[k];
            r[3] = 1.0f;
            for (int k = 0; k < 3; ++k) r[4 + k] = v.getVertexAttribute(VERTEX_NORMAL, i)[k];
            for (int k = 0; k < 4; ++k) r[8 + k] = v.getVertexAttribute(VERTEX_TANGENT, i)[k];
            for (int k = 0; k < 2; ++k) r[12 + k] = v.getVertexAttribute(VERTEX_UV0, i)[k];
        }
    }
};

// Makes the benchmarks' context current while it lives, then restores the context that was
// current before (the other GL benchmarks keep their own).
class UseMeshContext {
public:
    explicit UseMeshContext(MeshBench& bench)
        : display_(eglGetCurrentDisplay()),
          draw_(eglGetCurrentSurface(EGL_DRAW)),
          read_(eglGetCurrentSurface(EGL_READ)),
          context_(eglGetCurrentContext()),
          table_(currentGLFunctions()) {
        if (!bench.context->makeCurrent()) std::abort();
    }
    ~UseMeshContext() {
        if (context_ == EGL_NO_CONTEXT) return;
        eglMakeCurrent(display_, draw_, read_, context_);
        setGLFunctions(table_);
    }
    UseMeshContext(const UseMeshContext&) = delete;
    UseMeshContext& operator=(const UseMeshContext&) = delete;

private:
    EGLDisplay display_;
    EGLSurface draw_;
    EGLSurface read_;
    EGLContext context_;
    const GLFunctions* table_;
};

// The engine's upload of the mesh, waited for, and the mesh deleted.
void engineUpload(MeshBench& bench) {
    RendererMesh* mesh = bench.renderer->createMesh(bench.mesh, MeshKindIndexed);
    bench.renderer->processPendingUploads();
    gl().glFinish();
    delete mesh;
}

// The same buffers and vertex array from the records already interleaved, waited for and deleted.
void rawUpload(MeshBench& bench) {
    const GLsizeiptr bytes = GLsizeiptr(bench.interleaved.size() * 4);
    const struct {
        GLuint location;
        GLint components;
        uintptr_t offset;
    } attributes[] = {{0, 4, 0}, {1, 3, 16}, {2, 4, 32}, {3, 4, 48}};
    const GLFunctions& f = gl();
    GLuint buffers[2] = {}, array = 0;
    f.glGenBuffers(1, &buffers[0]);
    f.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    f.glBufferData(GL_ARRAY_BUFFER, bytes, bench.interleaved.data(), GL_STATIC_DRAW);
    f.glGenVertexArrays(1, &array);
    f.glBindVertexArray(array);
    for (const auto& a : attributes) {
        f.glVertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE, kStride,
                                reinterpret_cast<const void*>(a.offset));
        f.glEnableVertexAttribArray(a.location);
    }
    f.glBindBuffer(GL_ARRAY_BUFFER, 0);
    f.glGenBuffers(1, &buffers[1]);
    f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    f.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(kVertices) * 4, bench.mesh.indexData.indices, GL_STATIC_DRAW);
    f.glBindVertexArray(0);
    f.glFinish();
    f.glDeleteVertexArrays(1, &array);
    f.glDeleteBuffers(2, buffers);
}

// The engine's upload over the raw one, each the best of alternating rounds so that a busy
// machine disturbs both alike.
double uploadRatio(MeshBench& bench) {
    using Clock = std::chrono::steady_clock;
    double raw = 1e9, ours = 1e9;
    for (int round = 0; round < 12; ++round) {
        auto start = Clock::now();
        rawUpload(bench);
        raw = std::min(raw, std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        engineUpload(bench);
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return ours / raw;
}

void BM_GLMeshUpload(benchmark::State& state) {
    MeshBench& bench = MeshBench::get();
    UseMeshContext use(bench);
    for (auto _ : state) engineUpload(bench);
    state.counters["vs_raw"] = uploadRatio(bench);
}
BENCHMARK(BM_GLMeshUpload)->UseRealTime();

void BM_GLMeshUploadRaw(benchmark::State& state) {
    MeshBench& bench = MeshBench::get();
    UseMeshContext use(bench);
    for (auto _ : state) rawUpload(bench);
}
BENCHMARK(BM_GLMeshUploadRaw)->UseRealTime();

}  // namespace
