// The GL renderer against raw GL doing the same work, in the same run, on llvmpipe (argument 0)
// and on a table whose every entry does nothing (argument 1; the engine's own cost alone):
// client-array element draws, the per-object and per-view uniforms of a program declaring every
// built-in, 1,000 and 10,000 alike boxes of a program with per-object matrix uniforms, a material binding four textures, a trilinear bitmap upload, a DXT1 level chain,
// and running empty pending-upload nodes. Draws and uploads are timed by the clock (llvmpipe
// works on its own threads too), the rest by CPU time; compare each with its Raw twin.

#include "AllocationCounter.h"
#include "HeadlessGL.h"

#include "assets/formats/Bitmap.h"
#include "assets/formats/MeshData.h"
#include "assets/formats/PVRTextureData.h"
#include "assets/formats/TextureChannel.h"
#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "render/Viewport.h"
#include "gpu/PendingUpload.h"
#include "gpu/TextureDescription.h"
#include "gpu/TextureLevelUploader.h"
#include "core/math/Transform.h"
#include "gpu/RendererMesh.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLIndexedMesh.h"
#include "render/gl/GLLimits.h"
#include "render/gl/GLMaterial.h"
#include "render/gl/GLRenderTargetSet.h"
#include "render/gl/GLRenderer.h"
#include "render/gl/GLShaderProgram.h"
#include "render/gl/GLShaderUtils.h"
#include "render/gl/GLStateCache.h"
#include "render/gl/GLTexture.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vell;

// One headless context, one renderer and the programs the benchmarks share.
struct GLBench : HeadlessRenderer {
    // Linked from the kEverything sources. The per-object and per-view benchmarks and their Raw
    // twins all use this one program, so both sides write the same uniforms.
    std::unique_ptr<GLShaderProgram> everything;
    // The program whose four samplers the material benchmarks set.
    std::unique_ptr<GLShaderProgram> sampling;

    // Built on the first call, which each benchmark makes before its timed loop. The object is
    // never deleted, so the renderer outlives the function-local statics, such as the textures of
    // FourTextures, that are destroyed at exit.
    static GLBench& get() {
        static GLBench* bench = new GLBench();
        return *bench;
    }

    // The viewport and environment set here supply the values of the per-view uniforms. The Raw
    // twins read them back through getViewport and getEnvironment, so both sides send the same
    // numbers.
    GLBench() : HeadlessRenderer(64) {
        everything = link(kEverythingVertex, kEverythingFragment);
        sampling = link(kSamplingVertex, kSamplingFragment);
        Viewport viewport;
        viewport.initSimple(Vector2{64.0f, 64.0f});
        viewport.perspective(1.0f, 0.5f, 100.0f);
        viewport.setLookAt(Vector3{1.0f, -4.0f, 2.0f}, Vector3{0.0f, 0.0f, 0.5f}, Vector3{0.0f, 0.0f, 1.0f});
        renderer->setViewport(viewport);
        LayerEnvironment environment;
        environment.fill = false;
        renderer->setEnvironment(environment);
    }

    // Compiles both stages, links them and deletes the shader objects, which are no longer needed
    // once the program is linked. A failed link aborts the process, so no benchmark runs with a
    // program that did not link.
    std::unique_ptr<GLShaderProgram> link(const char* vertex, const char* fragment) {
        uint32_t v = compileShader(vertex, int32_t(std::strlen(vertex)), GL_VERTEX_SHADER,
                                   "The benchmark's vertex shader");
        uint32_t f = compileShader(fragment, int32_t(std::strlen(fragment)), GL_FRAGMENT_SHADER,
                                   "The benchmark's fragment shader");
        auto program = std::make_unique<GLShaderProgram>(renderer.get());
        if (!program->linkShaders(v, f)) std::abort();
        deleteShader(v);
        deleteShader(f);
        return program;
    }

    // The real table or the no-op one, by the benchmark's argument.
    void useTable(const benchmark::State& state) { setGLFunctions(state.range(0) == 0 ? &context->functions() : &noOp); }
    // Must follow every useTable. The table is shared by all benchmarks, and their set-up (uniform
    // lookups, buffer creation) as well as the upload benchmarks, which never choose a table, need
    // the real one.
    void restore() { setGLFunctions(&context->functions()); }

    // Every uniform is added into vSum or gl_Position. A GLSL linker may drop a uniform that does
    // not affect the output, its location would then be -1, and the upload being timed would do
    // nothing.
    static constexpr const char* kEverythingVertex =
        "attribute vec3 aV; uniform vec3 u_ambientColor, u_groundColor, u_horizonColor, u_skyColor, u_sunColor,"
        " u_fogColor, u_skyDir, u_viewSkyDir, u_sunDir, u_viewSunDir, u_eyePosition;"
        " uniform vec2 u_layerFogParams, u_distanceFogParams, u_screenSize;"
        " uniform mat4 u_viewMatrix, u_projMatrix, u_viewProjMatrix, u_normalViewProjMatrix, u_mvpMatrix,"
        " u_shadow0MVP, u_shadow1MVP, u_shadow2MVP, u_shadow3MVP;"
        " uniform vec3 u_normalViewMatrix[3], u_normalModelMatrix[3], u_normalModelViewMatrix[3], u_matrix2D[2];"
        " uniform vec4 u_modelMatrix[3], u_modelViewMatrix[3]; varying vec4 vSum;"
        " void main(void) { vec4 p = vec4(aV, 1.0);"
        " vec3 s = u_ambientColor + u_groundColor + u_horizonColor + u_skyColor + u_sunColor + u_fogColor + u_skyDir"
        " + u_viewSkyDir + u_sunDir + u_viewSunDir + u_eyePosition + vec3(u_layerFogParams + u_distanceFogParams"
        " + u_screenSize, 0.0) + u_normalViewMatrix[0] + u_normalViewMatrix[1] + u_normalViewMatrix[2]"
        " + u_normalModelMatrix[0] + u_normalModelMatrix[1] + u_normalModelMatrix[2] + u_normalModelViewMatrix[0]"
        " + u_normalModelViewMatrix[1] + u_normalModelViewMatrix[2] + u_matrix2D[0] + u_matrix2D[1];"
        " vec4 m = u_modelMatrix[0] + u_modelMatrix[1] + u_modelMatrix[2] + u_modelViewMatrix[0]"
        " + u_modelViewMatrix[1] + u_modelViewMatrix[2] + u_viewMatrix * p + u_projMatrix * p"
        " + u_viewProjMatrix * p + u_normalViewProjMatrix * p + u_shadow0MVP * p + u_shadow1MVP * p"
        " + u_shadow2MVP * p + u_shadow3MVP * p; vSum = vec4(s, 0.0) + m; gl_Position = u_mvpMatrix * p; }";
    // The factor 1.0e-20 leaves the colour practically equal to u_color while still reading vSum,
    // so the vertex shader's sum, and with it the uniforms, stays in use.
    static constexpr const char* kEverythingFragment =
        "uniform vec4 u_color; varying vec4 vSum; void main(void) { gl_FragColor = u_color + 1.0e-20 * vSum; }";
    // Passes the position on as the texture coordinate. The material benchmarks only bind and
    // never draw with it.
    static constexpr const char* kSamplingVertex =
        "attribute vec2 aV; varying vec2 vUV; void main(void) { vUV = aV; gl_Position = vec4(aV, 0.0, 1.0); }";
    // All four samplers are read and summed so that each stays an active uniform with a location
    // of its own.
    static constexpr const char* kSamplingFragment =
        "uniform sampler2D tA, tN, tS, tE; varying vec2 vUV; void main(void) {"
        " gl_FragColor = texture2D(tA, vUV) + texture2D(tN, vUV) + texture2D(tS, vUV) + texture2D(tE, vUV); }";
};

// --- Element draws of 2048 quads from client memory -----------------------------------------

constexpr int kQuads = 2048;

// 2048 quads in 64 columns and 32 rows over clip space, with four vertices and six indices each:
// 8192 vertices and 12,288 indices. The arrays are tightly packed, which is why the raw draw can
// pass a stride of 0.
struct QuadGrid {
    std::vector<float> positions, normals, uvs, colours;
    std::vector<uint32_t> indices;
    QuadGrid() {
        for (int q = 0; q < kQuads; ++q) {
            // Quad 65 is column 1, row 1, so x = -1 + 2/64 = -0.96875 and y = -1 + 2/32 = -0.9375.
            // A cell is 0.03125 by 0.0625 and a quad 0.03 by 0.06, so neighbours do not overlap.
            float x = -1.0f + 2.0f * float(q % 64) / 64.0f, y = -1.0f + 2.0f * float(q / 64) / 32.0f;
            const float corners[4][2] = {{x, y}, {x + 0.03f, y}, {x + 0.03f, y + 0.06f}, {x, y + 0.06f}};
            for (const auto& c : corners) {
                positions.insert(positions.end(), {c[0], c[1], 0.0f});
                normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
                uvs.insert(uvs.end(), {c[0], c[1]});
                colours.insert(colours.end(), {1.0f, 1.0f, 1.0f, 1.0f});
            }
            // The first of this quad's four vertices. Two triangles share the diagonal from b to b
            // + 2: quad 1 gives 4, 5, 6 and 6, 7, 4.
            uint32_t b = uint32_t(q) * 4;
            indices.insert(indices.end(), {b, b + 1, b + 2, b + 2, b + 3, b});
        }
    }
};

void BM_GLDrawElements3D(benchmark::State& state) {
    GLBench& bench = GLBench::get();
    static const QuadGrid grid;
    // Bound while the real table is still installed, so the program is truly current and its
    // binding stays out of the measured loop.
    bench.renderer->builtInProgram()->bind();
    bench.useTable(state);
    for (auto _ : state) {
        bench.renderer->drawElements3D(DRAW_MODE_TRIANGLES, grid.positions.data(), grid.normals.data(),
                                       grid.uvs.data(), grid.colours.data(), kQuads * 4, grid.indices.data(),
                                       kQuads * 6);
        // The draw call may return before llvmpipe's threads have rasterised. Waiting inside the
        // loop puts their work into the measured time.
        gl().glFinish();
    }
    bench.restore();
}
BENCHMARK(BM_GLDrawElements3D)->Arg(0)->Arg(1)->UseRealTime();

// Draws the same arrays with the same program as BM_GLDrawElements3D. Enabling and disabling the
// attributes is part of each round, so every round starts from disabled arrays.
void BM_GLDrawElements3DRaw(benchmark::State& state) {
    GLBench& bench = GLBench::get();
    static const QuadGrid grid;
    bench.renderer->builtInProgram()->bind();
    bench.useTable(state);
    for (auto _ : state) {
        // gl() is read after useTable, so the reference is to the table chosen by the argument.
        const GLFunctions& f = gl();
        // A pointer given here is a client address only while no buffer is bound to
        // GL_ARRAY_BUFFER; with one bound, GL would take it as an offset into that buffer.
        // Positions, normals, uvs and colours go to locations 0, 1, 6 and 4.
        f.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, grid.positions.data());
        f.glEnableVertexAttribArray(0);
        f.glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, grid.normals.data());
        f.glEnableVertexAttribArray(1);
        f.glVertexAttribPointer(6, 2, GL_FLOAT, GL_FALSE, 0, grid.uvs.data());
        f.glEnableVertexAttribArray(6);
        f.glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, 0, grid.colours.data());
        f.glEnableVertexAttribArray(4);
        // With no element buffer bound, the last argument of glDrawElements is an address in
        // client memory and not an offset.
        f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        f.glDrawElements(GL_TRIANGLES, kQuads * 6, GL_UNSIGNED_INT, grid.indices.data());
        f.glDisableVertexAttribArray(0);
        f.glDisableVertexAttribArray(1);
        f.glDisableVertexAttribArray(6);
        f.glDisableVertexAttribArray(4);
        f.glFinish();
    }
    bench.restore();
}
BENCHMARK(BM_GLDrawElements3DRaw)->Arg(0)->Arg(1)->UseRealTime();

// --- Per-object uniforms --------------------------------------------------------------------

Matrix44 objectMatrix() {
    // Doubles x and moves by (1, 2, 3), so the products taken with it differ from the view
    // matrices themselves. Storage is by columns, which makes m[0] the x scale.
    Matrix44 m = kMatrix44Identity;
    m.setTranslation(Vector3{1.0f, 2.0f, 3.0f});
    m[0] = 2.0f;
    return m;
}

// Times only the engine's matrix products and uniform calls, by CPU time and without glFinish, as
// nothing is drawn. The program is bound beforehand because uniform calls write to the program in
// use.
void BM_GLSetObjectMatrices(benchmark::State& state) {
    GLBench& bench = GLBench::get();
    bench.everything->bind();
    const Matrix44 model = objectMatrix();
    const Matrix33 normal = kMatrix33Identity;
    bench.useTable(state);
    for (auto _ : state) {
        bench.everything->setObjectMatrices(model, normal);
        // Makes the compiler treat memory as read and written here, so stores made by the round
        // cannot be dropped or moved out of the loop.
        benchmark::ClobberMemory();
    }
    bench.restore();
}
BENCHMARK(BM_GLSetObjectMatrices)->Arg(0)->Arg(1);

// Sends the upper three rows of a column-major matrix as three vec4, so the shader can transform
// with one dot product per row. The fourth row, 0 0 0 1 for an affine matrix, is left out. For
// objectMatrix() the rows are 2 0 0 1, then 0 1 0 2, then 0 0 1 3, with the translation in each w.
void uploadRows(GLint location, const Matrix44& m) {
    const float rows[12] = {m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14]};
    gl().glUniform4fv(location, 3, rows);
}
// The same for a 3 × 3 matrix: entries three apart form a row, so the first vec3 is m[0], m[3],
// m[6].
void uploadRows(GLint location, const Matrix33& m) {
    const float rows[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
    gl().glUniform3fv(location, 3, rows);
}

// Writes out the nine uploads of one object by hand: model, normal, model-view, normal model-view,
// model-view-projection and four shadow matrices, with each product computed anew every round.
void BM_GLSetObjectMatricesRaw(benchmark::State& state) {
    GLBench& bench = GLBench::get();
    GLShaderProgram& program = *bench.everything;
    program.bind();
    const GLuint p = program.program();
    // Locations are looked up before useTable, since the no-op table would not ask the driver for
    // them.
    const GLint model = gl().glGetUniformLocation(p, "u_modelMatrix"),
                normalModel = gl().glGetUniformLocation(p, "u_normalModelMatrix"),
                modelView = gl().glGetUniformLocation(p, "u_modelViewMatrix"),
                normalModelView = gl().glGetUniformLocation(p, "u_normalModelViewMatrix"),
                mvp = gl().glGetUniformLocation(p, "u_mvpMatrix");
    GLint shadows[4];
    for (int i = 0; i < 4; ++i) {
        const char* names[] = {"u_shadow0MVP", "u_shadow1MVP", "u_shadow2MVP", "u_shadow3MVP"};
        shadows[i] = gl().glGetUniformLocation(p, names[i]);
    }
    // Opaque to the optimiser, as the engine's arguments are: no folding of known entries.
    Matrix44 m = objectMatrix();
    Matrix33 n = kMatrix33Identity;
    benchmark::DoNotOptimize(m);
    benchmark::DoNotOptimize(n);
    const Viewport& viewport = bench.renderer->getViewport();
    bench.useTable(state);
    for (auto _ : state) {
        const GLFunctions& f = gl();
        uploadRows(model, m);
        uploadRows(normalModel, n);
        // The object's matrix stands on the right, so a point is transformed by the model first
        // and by the view after it.
        uploadRows(modelView, viewport.view * m);
        uploadRows(normalModelView, viewport.viewRotation * n);
        const Matrix44 mvpMatrix = viewport.viewProjection * m;
        f.glUniformMatrix4fv(mvp, 1, GL_FALSE, mvpMatrix.m);
        for (int i = 0; i < 4; ++i) {
            const Matrix44 shadow = bench.renderer->shadowMatrix(i) * m;
            f.glUniformMatrix4fv(shadows[i], 1, GL_FALSE, shadow.m);
        }
        benchmark::ClobberMemory();
    }
    bench.restore();
}
BENCHMARK(BM_GLSetObjectMatricesRaw)->Arg(0)->Arg(1);

// --- 1,000 and 10,000 alike boxes of a program with per-object matrix uniforms ----------------
// The same boxes drawn by a program whose vertex shader declares u_mvpMatrix and
// u_normalModelMatrix: argument 1 of 0 links it as written (a per-object upload and a draw for
// each box), 1 as the renderer's programs load it (the matrices computed from the model rows, one
// instanced draw); the last argument is the number of boxes. The Raw twin draws them with one
// upload of the rows and one instanced draw of a program written to read them. Counter faults:
// the process's page faults per draw of all the boxes (the driver's storage for the rows among
// them).

constexpr uint32_t kAlikeBoxes = 10000;

// Adds minor and major faults of the whole process since its start, the driver's threads included.
// Only the difference of two calls says something about a loop. The structure starts zeroed, so a
// failing getrusage would give 0.
double pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt + usage.ru_majflt);
}

// The normal is transformed by one dot product per row, the layout uploadRows sends, while the
// position uses a full column-major matrix.
const char* const kBoxVertex =
    "attribute vec4 aV; attribute vec3 aN; uniform mat4 u_mvpMatrix; uniform vec3 u_normalModelMatrix[3];"
    " varying vec3 vN; void main(void) { vN = vec3(dot(u_normalModelMatrix[0], aN), dot(u_normalModelMatrix[1], aN),"
    " dot(u_normalModelMatrix[2], aN)); gl_Position = u_mvpMatrix * aV; }";
// The three model rows arrive as attributes, one set per instance. The w of the world position is
// written as 1.0 because the fourth row is not sent, and the normal uses only the xyz of each row,
// which leaves the translation out.
const char* const kBoxRowsVertex =
    "attribute vec4 aV; attribute vec3 aN; attribute vec4 aM0; attribute vec4 aM1; attribute vec4 aM2;"
    " uniform mat4 u_viewProjMatrix; varying vec3 vN; void main(void) {"
    " vN = vec3(dot(aM0.xyz, aN), dot(aM1.xyz, aN), dot(aM2.xyz, aN));"
    " gl_Position = u_viewProjMatrix * vec4(dot(aM0, aV), dot(aM1, aV), dot(aM2, aV), 1.0); }";
// Maps normal components from -1..1 to colours in 0..1, so each of the box's directions gets its
// own colour.
const char* const kBoxFragment = "varying vec3 vN; void main(void) { gl_FragColor = vec4(vN * 0.5 + 0.5, 1.0); }";

// A unit box of 24 vertices (position, normal) and 36 indices, its models on 10 × 10 × 10 grids
// in view, and the three programs.
struct AlikeBoxes {
    MeshData data;
    // Made by the renderer and kept for the whole run; both box benchmarks draw this one mesh.
    RendererMesh* mesh = nullptr;
    std::vector<Matrix44> models;
    // asWritten goes through link, fromRows through linkSources, and rows is the hand-written
    // instanced program of the Raw twin.
    std::unique_ptr<GLShaderProgram> asWritten, fromRows, rows;

    // The first call creates GL objects, so it has to come before useTable: with the no-op table
    // installed they would never exist.
    static AlikeBoxes& get() {
        static AlikeBoxes* boxes = new AlikeBoxes();
        return *boxes;
    }

    AlikeBoxes() {
        GLBench& bench = GLBench::get();
        data.drawMode = DRAW_MODE_TRIANGLES;
        data.vertexData.allocate(VERTEX_POSITION_3D | VERTEX_NORMAL, 24);
        data.indexData.allocate(36);
        // Faces 0 to 2 lie on the positive x, y and z sides and faces 3 to 5 on the negative ones.
        // Each has four vertices of its own, since a corner shared by three faces would need three
        // normals.
        for (uint32_t face = 0; face < 6; ++face) {
            const int axis = int(face % 3);
            const float side = face < 3 ? 0.5f : -0.5f;
            for (uint32_t corner = 0; corner < 4; ++corner) {
                const uint32_t v = face * 4 + corner;
                float p[3], n[3] = {0.0f, 0.0f, 0.0f};
                p[axis] = side;
                // The corners walk round the face in the two remaining axes. On face 0 (x = 0.5)
                // the pairs of y and z are (-0.5, -0.5), (0.5, -0.5), (0.5, 0.5) and (-0.5, 0.5).
                p[(axis + 1) % 3] = (corner == 1 || corner == 2) ? 0.5f : -0.5f;
                p[(axis + 2) % 3] = corner >= 2 ? 0.5f : -0.5f;
                // side is plus or minus 0.5, so doubling it gives a normal of length 1.
                n[axis] = side * 2.0f;
                std::copy(p, p + 3, data.vertexData.getVertexAttribute(VERTEX_POSITION_3D, v));
                std::copy(n, n + 3, data.vertexData.getVertexAttribute(VERTEX_NORMAL, v));
            }
            const uint32_t b = face * 4;
            const uint32_t quad[6] = {b, b + 1, b + 2, b + 2, b + 3, b};
            std::copy(quad, quad + 6, data.indexData.indices + face * 6);
        }
        mesh = bench.renderer->createMesh(data, MeshKindIndexed);
        // The mesh's buffers are filled at this step, so it must run before the first draw and
        // before the Raw twin asks for the vertex array.
        bench.renderer->processPendingUploads();
        for (uint32_t i = 0; i < kAlikeBoxes; ++i) {
            Matrix44 m = kMatrix44Identity;
            // The unit box shrinks to an edge of 0.1 while neighbours stand 0.3 apart, which
            // leaves gaps of 0.2 within a grid.
            m[0] = m[5] = m[10] = 0.1f;
            // The digits of i choose the place: ones for x, tens for y, hundreds for z, and each
            // further thousand shifts the whole grid by 0.01 in z so that boxes do not coincide.
            // Box 1234 lands at x = 1.2 - 1.35 = -0.15, y = 0.9 - 1.35 = -0.45 and z = 0.6 - 0.85
            // + 0.01 = -0.24.
            m.setTranslation(Vector3{float(i % 10) * 0.3f - 1.35f, float(i / 10 % 10) * 0.3f - 1.35f,
                                     float(i / 100 % 10) * 0.3f - 0.85f + float(i / 1000) * 0.01f});
            models.push_back(m);
        }
        asWritten = bench.link(kBoxVertex, kBoxFragment);
        fromRows = std::make_unique<GLShaderProgram>(bench.renderer.get());
        // Aborts unless the program reports that it draws instanced; otherwise the instanced case
        // would measure something else under the same name.
        if (!fromRows->linkSources(kBoxVertex, kBoxFragment) || !fromRows->drawsInstanced()) std::abort();
        rows = bench.link(kBoxRowsVertex, kBoxFragment);
    }
};

// The arguments are the table, the program and the number of boxes. Rows, matrices and draws are
// all issued inside the loop, so their cost on the engine's side is included.
void BM_GLAlikeBoxes(benchmark::State& state) {
    GLBench& bench = GLBench::get();
    AlikeBoxes& boxes = AlikeBoxes::get();
    GLShaderProgram& program = state.range(1) == 0 ? *boxes.asWritten : *boxes.fromRows;
    const uint32_t count = uint32_t(state.range(2));
    bench.useTable(state);
    // Read after the set-up, so faults from building the boxes and programs are not counted.
    const double faultsBefore = pageFaults();
    for (auto _ : state) {
        program.bind();
        if (state.range(1) == 0) {
            for (uint32_t i = 0; i < count; ++i) {
                // The model's upper 3 × 3 part can serve as the normal matrix because the scale is
                // the same on all axes: directions are kept and only the length changes.
                program.setObjectMatrices(boxes.models[i], matrix33FromMatrix44(boxes.models[i]));
                bench.renderer->drawMesh(*boxes.mesh);
            }
        } else if (!bench.renderer->drawMeshInstanced(*boxes.mesh, boxes.models.data(), count)) {
            // SkipWithError does not leave the loop by itself, hence the break. The code after the
            // loop still runs and puts the real table back.
            state.SkipWithError("the boxes were not drawn instanced");
            break;
        }
        gl().glFinish();
        bench.renderer->endFrame();
    }
    state.counters["faults"] = (pageFaults() - faultsBefore) / double(state.iterations());
    // Draw calls per round: one per box for the program as written, one in total when instanced.
    state.counters["draws"] = state.range(1) == 0 ? double(count) : 1.0;
    bench.restore();
}
// Eight runs, named in the order table/program/count: 1/0/1000 is the engine's own cost of a
// thousand separate draws.
BENCHMARK(BM_GLAlikeBoxes)->ArgsProduct({{0, 1}, {0, 1}, {1000, 10000}})->UseRealTime();

// The arguments here are the table and the number of boxes; there is no program to choose, so the
// count is range(1).
void BM_GLAlikeBoxesRaw(benchmark::State& state) {
    GLBench& bench = GLBench::get();
    AlikeBoxes& boxes = AlikeBoxes::get();
    // The cast relies on the mesh having been created with MeshKindIndexed, and gives access to
    // its vertex array and index count.
    const auto& mesh = static_cast<const GLIndexedMesh&>(*boxes.mesh);
    const GLuint p = boxes.rows->program();
    const GLint viewProjection = gl().glGetUniformLocation(p, "u_viewProjMatrix");
    const uint32_t count = uint32_t(state.range(1));
    // Three rows of four floats per box, 48 bytes: 480,000 bytes for 10,000 boxes.
    std::vector<float> rows(size_t(count) * 12);
    GLuint buffer = 0;
    gl().glGenBuffers(1, &buffer);
    gl().glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Reserves storage without contents; each round overwrites all of it with glBufferSubData.
    // This happens before useTable so that the buffer is real in both cases.
    gl().glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(rows.size() * 4), nullptr, GL_STREAM_DRAW);
    const Viewport& v = bench.renderer->getViewport();
    bench.useTable(state);
    const double faultsBefore = pageFaults();
    for (auto _ : state) {
        const GLFunctions& f = gl();
        f.glUseProgram(p);
        f.glUniformMatrix4fv(viewProjection, 1, GL_FALSE, v.viewProjection.m);
        for (uint32_t i = 0; i < count; ++i) {
            const Matrix44& m = boxes.models[i];
            // The transposition is repeated every round although the models never change, because
            // the engine too is handed matrices and not finished rows.
            const float r[12] = {m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14]};
            std::copy(r, r + 12, rows.data() + 12 * i);
        }
        // Has to stay bound until the attribute pointers are set, as glVertexAttribPointer records
        // the buffer bound at that moment. Unbinding it afterwards does not change what was
        // recorded.
        f.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        f.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(rows.size() * 4), rows.data());
        f.glBindVertexArray(mesh.vertexArray());
        for (GLuint r = 0; r < 3; ++r) {
            f.glEnableVertexAttribArray(kModelRowsLocation + r);
            // Stride 48 steps from box to box and 16 × r selects the row: row 1 of box 2 starts at
            // byte 2 × 48 + 16 = 112.
            f.glVertexAttribPointer(kModelRowsLocation + r, 4, GL_FLOAT, GL_FALSE, 48,
                                    reinterpret_cast<const void*>(uintptr_t(16 * r)));
            // A divisor of 1 advances the row once per instance. With 0 it would advance per
            // vertex, and the corners of one box would use the matrices of different boxes.
            f.glVertexAttribDivisor(kModelRowsLocation + r, 1);
        }
        f.glBindBuffer(GL_ARRAY_BUFFER, 0);
        // The null pointer is offset 0 in the element buffer, whose binding is part of the vertex
        // array's state.
        f.glDrawElementsInstanced(GL_TRIANGLES, GLsizei(mesh.indexCount()), GL_UNSIGNED_INT, nullptr,
                                  GLsizei(count));
        // The vertex array belongs to the mesh that BM_GLAlikeBoxes draws too, so the row
        // attributes are switched off again.
        for (GLuint r = 0; r < 3; ++r) f.glDisableVertexAttribArray(kModelRowsLocation + r);
        f.glBindVertexArray(0);
        f.glFinish();
    }
    state.counters["faults"] = (pageFaults() - faultsBefore) / double(state.iterations());
    bench.restore();
    // Comes after restore, since the no-op table would delete nothing.
    gl().glDeleteBuffers(1, &buffer);
    // The loop bound a program, buffers and a vertex array directly through GL. What the state
    // cache remembers may no longer match the context, so it is made to forget it.
    glState().invalidate();
    state.counters["draws"] = 1.0;
}
BENCHMARK(BM_GLAlikeBoxesRaw)->ArgsProduct({{0, 1}, {1000, 10000}})->UseRealTime();

// --- Program bind with its 19 per-view uniforms ---------------------------------------------

void BM_GLProgramBind(benchmark::State& state) {
    GLBench& bench = GLBench::get();
    bench.useTable(state);
    for (auto _ : state) {
        bench.everything->bind();
        benchmark::ClobberMemory();
    }
    bench.restore();
}
BENCHMARK(BM_GLProgramBind)->Arg(0)->Arg(1);

void BM_GLProgramBindRaw(benchmark::State& state) {
    GLBench& bench = GLBench::get();
    const GLuint p = bench.everything->program();
    // The order fixes the indices used in the loop: l[13], for example, is u_normalViewMatrix,
    // which is an array of three vec3 and so goes through uploadRows and not through
    // glUniformMatrix4fv.
    const char* names[19] = {"u_ambientColor", "u_groundColor", "u_horizonColor", "u_skyColor", "u_sunColor",
                             "u_fogColor", "u_layerFogParams", "u_distanceFogParams", "u_skyDir", "u_viewSkyDir",
                             "u_sunDir", "u_viewSunDir", "u_viewMatrix", "u_normalViewMatrix", "u_projMatrix",
                             "u_viewProjMatrix", "u_normalViewProjMatrix", "u_eyePosition", "u_screenSize"};
    GLint l[19];
    for (int i = 0; i < 19; ++i) l[i] = gl().glGetUniformLocation(p, names[i]);
    const Viewport& v = bench.renderer->getViewport();
    const LayerEnvironment& e = bench.renderer->getEnvironment();
    bench.useTable(state);
    for (auto _ : state) {
        const GLFunctions& f = gl();
        // Tells the renderer which program is in use, because the glUseProgram that follows goes
        // past it.
        bench.renderer->setCurrentProgram(bench.everything.get());
        f.glUseProgram(p);
        f.glUniform3f(l[0], e.ambient.x, e.ambient.y, e.ambient.z);
        f.glUniform3f(l[1], e.ground.x, e.ground.y, e.ground.z);
        f.glUniform3f(l[2], e.horizon.x, e.horizon.y, e.horizon.z);
        f.glUniform3f(l[3], e.sky.x, e.sky.y, e.sky.z);
        f.glUniform3f(l[4], e.sun.x, e.sun.y, e.sun.z);
        f.glUniform3f(l[5], e.colour.x, e.colour.y, e.colour.z);
        f.glUniform2f(l[6], e.layerFogStart, e.layerFogRange);
        f.glUniform2f(l[7], e.distanceFogStart, e.distanceFogRange);
        f.glUniform3f(l[8], e.skyDirection.x, e.skyDirection.y, e.skyDirection.z);
        // The sky and sun directions are turned into view space inside the loop, so these two
        // products count as part of the raw work.
        const Vector3 sky = v.viewRotation * e.skyDirection;
        f.glUniform3f(l[9], sky.x, sky.y, sky.z);
        f.glUniform3f(l[10], e.sunDirection.x, e.sunDirection.y, e.sunDirection.z);
        const Vector3 sun = v.viewRotation * e.sunDirection;
        f.glUniform3f(l[11], sun.x, sun.y, sun.z);
        f.glUniformMatrix4fv(l[12], 1, GL_FALSE, v.view.m);
        uploadRows(l[13], v.viewRotation);
        f.glUniformMatrix4fv(l[14], 1, GL_FALSE, v.projection.m);
        f.glUniformMatrix4fv(l[15], 1, GL_FALSE, v.viewProjection.m);
        f.glUniformMatrix4fv(l[16], 1, GL_FALSE, v.rotationViewProjection.m);
        f.glUniform3f(l[17], v.eyePosition.x, v.eyePosition.y, v.eyePosition.z);
        f.glUniform2f(l[18], v.width, v.height);
        benchmark::ClobberMemory();
    }
    bench.restore();
}
BENCHMARK(BM_GLProgramBindRaw)->Arg(0)->Arg(1);

// --- A material binding four textures --------------------------------------------------------

struct FourTextures {
    // Declared before the material, so it is destroyed after it: the material was given plain
    // pointers to these textures.
    std::vector<std::unique_ptr<RendererTexture>> textures;
    std::unique_ptr<GLMaterial> material;
    // The textures are only 4 × 4, as nothing is sampled and just the binding is timed.
    explicit FourTextures(GLBench& bench) {
        Bitmap bitmap;
        bitmap.create(4, 4, PixelRGBA);
        bitmap.fill(10, 20, 30, 255);
        TextureDescription description;
        description.setLoadDefaults();
        material.reset(static_cast<GLMaterial*>(bench.renderer->createMaterial(*bench.sampling)));
        for (int32_t channel : {ChannelAlbedo, ChannelNormal, ChannelSpec, ChannelEmission}) {
            textures.emplace_back(bench.renderer->createBitmapTexture(bitmap, description));
            // The pointer stays good while the vector grows, since only the unique_ptr moves and
            // not the texture it owns.
            material->addTexture(uint32_t(channel), textures.back().get());
        }
        // Runs the uploads queued by the four textures now, so none of that work falls into a
        // measured loop.
        bench.renderer->processPendingUploads();
    }
};

void BM_GLMaterialBind(benchmark::State& state) {
    GLBench& bench = GLBench::get();
    static FourTextures four(bench);
    // A sampler's unit is a uniform of the program in use, so the program must be bound before the
    // material.
    bench.sampling->bind();
    bench.useTable(state);
    for (auto _ : state) {
        four.material->bind();
        benchmark::ClobberMemory();
    }
    bench.restore();
}
BENCHMARK(BM_GLMaterialBind)->Arg(0)->Arg(1);

// Takes the sampler locations and texture names from a material built the same way, so the raw
// calls touch equivalent objects.
void BM_GLMaterialBindRaw(benchmark::State& state) {
    GLBench& bench = GLBench::get();
    static FourTextures four(bench);
    bench.sampling->bind();
    GLint locations[4];
    GLuint names[4];
    for (uint32_t i = 0; i < 4; ++i) {
        locations[i] = four.material->binding(i).location;
        names[i] = four.material->binding(i).name;
    }
    bench.useTable(state);
    for (auto _ : state) {
        const GLFunctions& f = gl();
        for (GLint i = 0; i < 4; ++i) {
            // The sampler takes the plain unit number i, whereas glActiveTexture takes the enum
            // GL_TEXTURE0 + i.
            f.glUniform1i(locations[i], i);
            f.glActiveTexture(GL_TEXTURE0 + GLenum(i));
            f.glBindTexture(GL_TEXTURE_2D, names[i]);
        }
        benchmark::ClobberMemory();
    }
    bench.restore();
}
BENCHMARK(BM_GLMaterialBindRaw)->Arg(0)->Arg(1);

// --- Uploads ---------------------------------------------------------------------------------

constexpr uint32_t kUploadSide = 1024;

// One 1024 × 1024 RGBA image, 4,194,304 bytes, shared by both upload benchmarks and filled before
// their loops. The byte pattern wraps at 256: byte 40 is 280 - 256 = 24.
const Bitmap& uploadBitmap() {
    static const Bitmap* bitmap = [] {
        auto* b = new Bitmap();
        b->create(kUploadSide, kUploadSide, PixelRGBA);
        for (size_t i = 0; i < b->byteSize(); ++i) b->pixels()[i] = uint8_t(i * 7);
        return b;
    }();
    return *bitmap;
}

// Always runs on the real table. Creating the texture only queues its upload;
// processPendingUploads carries it out.
void BM_GLBitmapUploadTrilinear(benchmark::State& state) {
    GLBench& bench = GLBench::get();
    const Bitmap& bitmap = uploadBitmap();
    TextureDescription description;
    description.setLoadDefaults();
    for (auto _ : state) {
        std::unique_ptr<RendererTexture> texture(bench.renderer->createBitmapTexture(bitmap, description));
        bench.renderer->processPendingUploads();
        // Deleted before the wait, so the cost of the deletion is measured as in the Raw twin.
        texture.reset();
        gl().glFinish();
    }
}
BENCHMARK(BM_GLBitmapUploadTrilinear)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GLBitmapUploadTrilinearRaw(benchmark::State& state) {
    // Called only for its effect: the first call creates the context this function issues its GL
    // calls in.
    GLBench::get();
    const Bitmap& bitmap = uploadBitmap();
    for (auto _ : state) {
        const GLFunctions& f = gl();
        // The copy the texture keeps until its upload, as the engine makes it.
        Bitmap copy;
        copy.createCopy(bitmap);
        GLuint name = 0;
        f.glGenTextures(1, &name);
        f.glBindTexture(GL_TEXTURE_2D, name);
        f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        f.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kUploadSide, kUploadSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       copy.pixels());
        // Builds the smaller levels from level 0, so it has to follow glTexImage2D. A side of 1024
        // gives 11 levels, down to 1 × 1.
        f.glGenerateMipmap(GL_TEXTURE_2D);
        f.glBindTexture(GL_TEXTURE_2D, 0);
        f.glDeleteTextures(1, &name);
        f.glFinish();
    }
}
BENCHMARK(BM_GLBitmapUploadTrilinearRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

// A DXT1 chain of a 1024 × 1024 texture: arbitrary block bytes, level after level.
struct DXT1Chain {
    // The blocks of all levels, one after another, in a single allocation.
    std::vector<uint8_t> bytes;
    // Each entry points into bytes, so bytes must not be resized once these are filled, and a copy
    // of the struct would still point at the original's storage.
    std::vector<TextureLevelUpload> levels;
    DXT1Chain() {
        uint32_t side = kUploadSide;
        std::vector<uint32_t> sizes;
        for (;; side /= 2) {
            // DXT1 stores 4 × 4 texels in 8 bytes, and a part block counts as a whole one. Side
            // 1024 needs 256 × 256 × 8 = 524,288 bytes; sides 4, 2 and 1 need 8 each.
            sizes.push_back(((side + 3) / 4) * ((side + 3) / 4) * 8);
            // Checked after the push, so the 1 × 1 level is included. Testing it in the loop's
            // condition would lose that level.
            if (side == 1) break;
        }
        size_t total = 0;
        for (uint32_t size : sizes) total += size;
        // Sized once, 699,064 bytes for the 11 levels, before any pointer into it is taken.
        bytes.resize(total);
        for (size_t i = 0; i < total; ++i) bytes[i] = uint8_t(i * 13);
        size_t at = 0;
        side = kUploadSide;
        for (uint32_t k = 0; k < sizes.size(); ++k, side = side > 1 ? side / 2 : 1) {
            // The offset at is the sum of the sizes before this level: level 1 starts at byte
            // 524,288 and level 2 at 655,360.
            levels.push_back({0, k, PVRFormatDXT1, side, side, sizes[k], bytes.data() + at});
            at += sizes[k];
        }
    }
};

void BM_GLDXT1ChainUpload(benchmark::State& state) {
    GLBench& bench = GLBench::get();
    static const DXT1Chain chain;
    TextureDescription description;
    description.setLoadDefaults();
    for (auto _ : state) {
        std::unique_ptr<RendererTexture> texture(bench.renderer->createLevelTexture());
        // The levels are handed over directly and not queued, so no pending-upload step follows as
        // it does for the bitmap.
        bench.renderer->uploadLevels(*texture, description, chain.levels.data(), uint32_t(chain.levels.size()));
        texture.reset();
        gl().glFinish();
    }
}
BENCHMARK(BM_GLDXT1ChainUpload)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GLDXT1ChainUploadRaw(benchmark::State& state) {
    GLBench::get();
    static const DXT1Chain chain;
    for (auto _ : state) {
        const GLFunctions& f = gl();
        GLuint name = 0;
        f.glGenTextures(1, &name);
        f.glBindTexture(GL_TEXTURE_2D, name);
        f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Each level needs its own call with its exact byte size; GL rejects a compressed image
        // whose size does not match its dimensions and format.
        for (const TextureLevelUpload& level : chain.levels)
            f.glCompressedTexImage2D(GL_TEXTURE_2D, GLint(level.level), GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
                                     GLsizei(level.width), GLsizei(level.height), 0, GLsizei(level.size), level.data);
        f.glBindTexture(GL_TEXTURE_2D, 0);
        f.glDeleteTextures(1, &name);
        f.glFinish();
    }
}
BENCHMARK(BM_GLDXT1ChainUploadRaw)->Unit(benchmark::kMicrosecond)->UseRealTime();

// --- 10,000 empty pending nodes --------------------------------------------------------------

constexpr int kNodes = 10000;

// Does nothing, so that the benchmark measures queueing and calling alone.
void emptyRun(void*) {}

void BM_GLPendingNodes(benchmark::State& state) {
    GLBench& bench = GLBench::get();
    // Sized once and never grown, so the nodes keep their addresses while the queue works with
    // them. Every node is queued once per round and the queue is run before the next round queues
    // it again.
    static std::vector<PendingUpload> nodes(kNodes, PendingUpload{nullptr, &emptyRun, nullptr});
    // Read after the vector exists, so its own allocation is not counted.
    const uint64_t allocationsBefore = vell::test::allocationCount();
    for (auto _ : state) {
        for (PendingUpload& node : nodes) bench.renderer->queueTextureUpload(node);
        bench.renderer->processPendingUploads();
    }
    const uint64_t allocations = vell::test::allocationCount() - allocationsBefore;
    state.SetItemsProcessed(int64_t(state.iterations()) * kNodes);
    // The inverted rate is time divided by nodes, in seconds: 10,000 nodes in 50 microseconds give
    // 5e-9, which is 5 ns per node.
    state.counters["ns_per_node"] = benchmark::Counter(double(kNodes) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The total over all rounds, not an average, so even a single allocation in the whole loop
    // shows.
    state.counters["allocs"] = double(allocations);
}
BENCHMARK(BM_GLPendingNodes);

}  // namespace
