// The box scenes' memory baseline: a scene's boxes drawn as the headless player draws them, with
// nothing of the engine around the draw. The game's draw style "box" as its files are written (its
// per-material values as uniforms), a unit box of 24 vertices, one instanced draw a frame front
// to back from the scene's camera, and the platform layer's headless swap, which keeps at most one
// frame in flight. BM_BoxSceneGrowth runs it as a child at 1,000 and 10,000 boxes: what its peak
// grows per box is the GL driver's share of a box, the rest of the player's is the engine's.
//
// usage: vell_box_raw GAME_DIR COUNT FRAMES WIDTH HEIGHT [moving]
// With "moving" the rows are given to GL again every frame, as a scene whose boxes move does.

#include "BoxScenes.h"
#include "RawBoxArrays.h"
#include "app/linux/EGLHeadlessContext.h"
#include "core/math/Vector2.h"
#include "render/Viewport.h"
#include "render/gl/GLFunctions.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <EGL/egl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vell;
using test::BoxGrid;
using test::kBoxSpacing;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "vell_box_raw: %s\n", what.c_str());
    std::exit(1);
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The parts a draw-style key names ("A;B"), joined from GLShaders/ with the stage's extension.
std::string stageSource(const std::string& game, const std::string& style, const char* key, const char* extension) {
    const size_t at = style.find(std::string("\"") + key + "\"");
    if (at == std::string::npos) fail(std::string("the draw style names no ") + key);
    const size_t open = style.find('"', style.find(':', at) + 1);
    const size_t close = style.find('"', open + 1);
    std::string source;
    std::stringstream parts(style.substr(open + 1, close - open - 1));
    for (std::string part; std::getline(parts, part, ';');)
        source += readText(game + "/GLShaders/" + part + extension) + "\n";
    return source;
}

GLuint compile(GLenum type, const std::string& source) {
    const GLFunctions& f = gl();
    const GLuint shader = f.glCreateShader(type);
    const char* text = source.c_str();
    f.glShaderSource(shader, 1, &text, nullptr);
    f.glCompileShader(shader);
    GLint compiled = GL_FALSE;
    f.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) fail("the box style does not compile");
    return shader;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vell;
    if (argc < 6) fail("usage: vell_box_raw GAME_DIR COUNT FRAMES WIDTH HEIGHT [moving]");
    const std::string game = argv[1];
    const int count = std::atoi(argv[2]);
    const int frames = std::atoi(argv[3]);
    const int width = std::atoi(argv[4]);
    const int height = std::atoi(argv[5]);
    const bool moving = argc > 6 && std::string(argv[6]) == "moving";
    if (count <= 0 || frames <= 0 || width <= 0 || height <= 0) fail("bad arguments");

    std::unique_ptr<EGLHeadlessContext> context = EGLHeadlessContext::create(width, height);
    if (!context) fail("no headless context");
    const GLFunctions& f = gl();
    const auto vertexAttribDivisor =
        reinterpret_cast<PFNGLVERTEXATTRIBDIVISORPROC>(eglGetProcAddress("glVertexAttribDivisor"));
    const auto drawElementsInstanced =
        reinterpret_cast<PFNGLDRAWELEMENTSINSTANCEDPROC>(eglGetProcAddress("glDrawElementsInstanced"));
    if (vertexAttribDivisor == nullptr || drawElementsInstanced == nullptr) fail("no instanced drawing");

    const std::string style = readText(game + "/draw-styles/box.json");
    const GLuint program = f.glCreateProgram();
    const GLuint vertex = compile(GL_VERTEX_SHADER, stageSource(game, style, "vertex-shader", ".vert"));
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, stageSource(game, style, "fragment-shader", ".frag"));
    f.glAttachShader(program, vertex);
    f.glAttachShader(program, fragment);
    const char* attributes[] = {"aV", "aN", "aM0", "aM1", "aM2"};
    for (GLuint i = 0; i < 5; ++i) f.glBindAttribLocation(program, i, attributes[i]);
    f.glLinkProgram(program);
    GLint linked = GL_FALSE;
    f.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) fail("the box style does not link");
    f.glUseProgram(program);

    // The scene's camera, as its start template places it.
    const BoxGrid grid(count);
    const float scale = grid.scale();
    const Vector3 eye{-12.0f * scale, -22.0f * scale, 14.0f * scale};
    Viewport view;
    view.initSimple(Vector2{float(width), float(height)});
    view.perspective(55.0f * 3.14159265f / 180.0f, 0.5f, float(int(200.0f * scale)));
    view.setLookAt(eye, Vector3{0.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, 1.0f});
    auto uniform = [&](const char* name) { return f.glGetUniformLocation(program, name); };
    f.glUniformMatrix4fv(uniform("u_viewMatrix"), 1, GL_FALSE, view.view.m);
    f.glUniformMatrix4fv(uniform("u_viewProjMatrix"), 1, GL_FALSE, view.viewProjection.m);
    f.glUniformMatrix4fv(uniform("u_projMatrix"), 1, GL_FALSE, view.projection.m);
    const Matrix33& r = view.viewRotation;
    const float rows[9] = {r.m[0], r.m[3], r.m[6], r.m[1], r.m[4], r.m[7], r.m[2], r.m[5], r.m[8]};
    f.glUniform3fv(uniform("u_normalViewMatrix"), 3, rows);
    f.glUniform3f(uniform("u_ambientColor"), 0.3f, 0.3f, 0.3f);
    f.glUniform3f(uniform("u_skyColor"), 0.5f, 0.6f, 0.7f);
    f.glUniform3f(uniform("u_groundColor"), 0.2f, 0.2f, 0.1f);
    f.glUniform3f(uniform("u_sunColor"), 0.6f, 0.6f, 0.5f);
    f.glUniform3f(uniform("u_sunDir"), 0.3f, 0.5f, 0.8f);
    f.glUniform3f(uniform("u_fogColor"), 0.5f, 0.6f, 0.7f);
    f.glUniform2f(uniform("u_distanceFogParams"), 100.0f, 100.0f);
    f.glUniform4f(uniform("u_color"), 1.0f, 1.0f, 1.0f, 1.0f);
    f.glUniform1i(uniform("tA"), 0);

    // A grey texture in place of the crate's.
    GLuint texture = 0;
    f.glGenTextures(1, &texture);
    f.glBindTexture(GL_TEXTURE_2D, texture);
    const std::vector<uint8_t> texels(64 * 64 * 4, 160);
    f.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

    // The unit box.
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    const float lo[3] = {-0.5f, -0.5f, -0.5f}, hi[3] = {0.5f, 0.5f, 0.5f};
    rawBoxShape(lo, hi, vertices, indices);
    // The boxes of the grid, front to back from the eye: rows 0 to 2 of each model matrix.
    std::vector<std::pair<float, Vector3>> boxes;
    const float halfX = float(grid.x - 1) * kBoxSpacing * 0.5f, halfY = float(grid.y - 1) * kBoxSpacing * 0.5f;
    const float halfZ = float(grid.z - 1) * kBoxSpacing * 0.5f;
    for (int i = 0; i < grid.count(); ++i) {
        const Vector3 p{float(i % grid.x) * kBoxSpacing - halfX, float(i / grid.x % grid.y) * kBoxSpacing - halfY,
                        float(i / (grid.x * grid.y)) * kBoxSpacing - halfZ};
        const Vector3 d{p.x - eye.x, p.y - eye.y, p.z - eye.z};
        boxes.push_back({d.x * d.x + d.y * d.y + d.z * d.z, p});
    }
    std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<float> instanceRows;
    for (const auto& [distance, p] : boxes) {
        const float row[12] = {1.0f, 0.0f, 0.0f, p.x, 0.0f, 1.0f, 0.0f, p.y, 0.0f, 0.0f, 1.0f, p.z};
        instanceRows.insert(instanceRows.end(), row, row + 12);
    }

    GLuint vertexArray = 0, buffers[3] = {};
    f.glGenVertexArrays(1, &vertexArray);
    f.glGenBuffers(3, buffers);
    bindRawBoxArrays(vertexArray, buffers, vertices, indices, vertexAttribDivisor);
    f.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instanceRows.size() * 4), instanceRows.data(), GL_STATIC_DRAW);

    f.glEnable(GL_DEPTH_TEST);
    f.glEnable(GL_CULL_FACE);
    f.glViewport(0, 0, width, height);
    f.glClearColor(0.5f, 0.6f, 0.7f, 1.0f);
    for (int frame = 0; frame < frames; ++frame) {
        f.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (moving)
            f.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instanceRows.size() * 4), instanceRows.data(), GL_STREAM_DRAW);
        drawElementsInstanced(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_SHORT, nullptr, GLsizei(boxes.size()));
        context->swapBuffers();
    }
    f.glFinish();
    // Everything made is given back before the context goes, as the player does.
    f.glBindVertexArray(0);
    f.glDeleteVertexArrays(1, &vertexArray);
    f.glDeleteBuffers(3, buffers);
    f.glDeleteTextures(1, &texture);
    f.glUseProgram(0);
    f.glDeleteShader(vertex);
    f.glDeleteShader(fragment);
    f.glDeleteProgram(program);
    // The context stays to the process's end: destroying it unloads the driver, and the blocks the
    // driver still reaches from its own globals would then show as leaks under the sanitizers.
    [[maybe_unused]] static EGLHeadlessContext* const kept = context.release();
    return 0;
}
