// The GL renderer's device state, background fill, immediate draws and pending-upload lists,
// checked on llvmpipe by reading GL state and pixels back.

#include "GLRendererTestSupport.h"

#include "assets/formats/Bitmap.h"
#include "assets/formats/MeshData.h"
#include "gpu/PendingUpload.h"
#include "gpu/RendererMaterial.h"
#include "gpu/RendererTexture.h"
#include "gpu/TextureDescription.h"

#include <EGL/egl.h>

#include <functional>
#include <thread>

namespace vell::test {
namespace {

bool enabled(GLenum capability) {
    return gl().glIsEnabled(capability) == GL_TRUE;
}

// Meant for state with a single value. GL writes as many integers as the name has, so asking for
// the viewport, which has four, would write past the variable.
GLint integer(GLenum name) {
    GLint value = 0;
    gl().glGetIntegerv(name, &value);
    return value;
}

// Not in the renderer's table: the renderer never masks colour writes.
void colourMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    using Fn = void (*)(GLboolean, GLboolean, GLboolean, GLboolean);
    // The address is looked up once, at the first call, and kept for later ones.
    static const Fn mask = reinterpret_cast<Fn>(eglGetProcAddress("glColorMask"));
    mask(r, g, b, a);
}

// The depth mask is a stored value and not a capability, so glIsEnabled cannot tell it and it has
// to be read as a boolean.
bool depthWrites() {
    GLboolean value = GL_FALSE;
    gl().glGetBooleanv(GL_DEPTH_WRITEMASK, &value);
    return value == GL_TRUE;
}

TEST_F(GLRendererTest, AFreshRendererHoldsItsDefaults) {
    // Shares the fixture's core and targets but is built here without initGL, so the values
    // checked come from construction alone.
    GLRenderer fresh(core, targets);
    for (int32_t i = 0; i < int32_t(kShadowMatrixCount); ++i) EXPECT_EQ(fresh.shadowMatrix(i), kMatrix44Identity);
    EXPECT_EQ(fresh.getTextureQuality(), 0);
    EXPECT_EQ(fresh.currentProgram(), nullptr);
    EXPECT_EQ(fresh.getEnvironment().colour, (Vector3{0.1f, 0.1f, 0.1f}));
    EXPECT_EQ(fresh.getEnvironment().distanceFogRange, 16.0f);
    EXPECT_TRUE(fresh.getEnvironment().fill);
    EXPECT_EQ(fresh.getViewport().viewProjection, kMatrix44Identity);
    EXPECT_EQ(fresh.getViewport().width, 0.0f);
}

TEST_F(GLRendererTest, InitGLSetsTheDefaultStateAndBuildsOneProgram) {
    // Moves several settings away from what initGL should leave, so the checks below cannot pass
    // merely because the state was already right.
    gl().glEnable(GL_BLEND);
    gl().glDepthMask(GL_FALSE);
    gl().glFrontFace(GL_CW);
    gl().glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The fixture's renderer has been initialised before, so a second run must keep the same
    // program, with no glCreateProgram call recorded.
    GLShaderProgram* built = renderer->builtInProgram();
    GLCallRecorder recorder;
    renderer->initGL();
    EXPECT_EQ(recorder.count("glCreateProgram"), 0u);
    EXPECT_EQ(renderer->builtInProgram(), built);
    // With alignment 1, rows are read tightly packed. A row of two RGB pixels is 6 bytes; at
    // alignment 4, GL would step 8 bytes to reach the next row and read the wrong data.
    EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
    EXPECT_FALSE(enabled(GL_BLEND));
    EXPECT_TRUE(enabled(GL_CULL_FACE));
    EXPECT_TRUE(enabled(GL_DEPTH_TEST));
    EXPECT_FALSE(enabled(GL_STENCIL_TEST));
    EXPECT_FALSE(enabled(GL_POLYGON_OFFSET_FILL));
    EXPECT_TRUE(depthWrites());
    EXPECT_EQ(integer(GL_FRONT_FACE), GL_CCW);
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(integer(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
}

TEST_F(GLRendererTest, StateSwitchesSetWhatTheirTableSays) {
    // Pairs a state code with a question to the driver that is true while the state is on.
    // Blending is left to the next test, because it changes depth writes too.
    struct Case {
        uint32_t state;
        std::function<bool()> on;
    };
    const Case cases[] = {
        {RenderStateDepthWrite, [] { return depthWrites(); }},
        {RenderStateDepthTest, [] { return enabled(GL_DEPTH_TEST); }},
        {RenderStateCullFace, [] { return enabled(GL_CULL_FACE); }},
        {RenderStatePolygonOffset,
         [] { return enabled(GL_POLYGON_OFFSET_FILL) && enabled(GL_POLYGON_OFFSET_LINE) && enabled(GL_POLYGON_OFFSET_POINT); }},
        {RenderStateScissorTest, [] { return enabled(GL_SCISSOR_TEST); }},
    };
    // Switches on first and then off, so each answer is seen to change whatever the state was
    // before. The code is streamed because the loop would not show which case failed.
    for (const Case& c : cases) {
        renderer->enableState(c.state);
        EXPECT_TRUE(c.on()) << c.state;
        renderer->disableState(c.state);
        EXPECT_FALSE(c.on()) << c.state;
    }
    // Code 6 lies just past the states in use and is refused by both functions, not ignored.
    EXPECT_THROW(renderer->enableState(6), FatalError);
    EXPECT_THROW(renderer->disableState(6), FatalError);
}

TEST_F(GLRendererTest, BlendingOnAndOffLeavesDepthWritesOn) {
    // Runs from both starting values to show that the earlier mask is not remembered. Enabling
    // blending turns depth writes off, and disabling it turns them on even if they were off
    // before.
    for (bool writesBefore : {true, false}) {
        gl().glDepthMask(writesBefore ? GL_TRUE : GL_FALSE);
        renderer->enableState(RenderStateBlend);
        EXPECT_TRUE(enabled(GL_BLEND));
        EXPECT_FALSE(depthWrites());
        renderer->disableState(RenderStateBlend);
        EXPECT_FALSE(enabled(GL_BLEND));
        EXPECT_TRUE(depthWrites());
    }
}

TEST_F(GLRendererTest, BlendModesSetAndResetTheirFactors) {
    struct Case {
        uint32_t mode;
        GLint source, destination, equation;
    };
    // Source factor, destination factor and equation for modes 1 to 11. Mode 5 subtracts the
    // source from what is there: 0.25 drawn over 0.75 leaves 0.5. Mode 11 adds the source scaled
    // by one minus the destination: 0.5 over 0.5 gives 0.75, so the result cannot pass 1.
    const Case cases[] = {
        {1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
        {2, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
        {3, GL_ONE, GL_ONE, GL_FUNC_ADD},
        {4, GL_SRC_ALPHA, GL_ONE, GL_FUNC_ADD},
        {5, GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT},
        {6, GL_ZERO, GL_SRC_ALPHA, GL_FUNC_ADD},
        {7, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
        {8, GL_ZERO, GL_SRC_COLOR, GL_FUNC_ADD},
        {9, GL_ZERO, GL_ONE_MINUS_SRC_COLOR, GL_FUNC_ADD},
        {10, GL_ONE_MINUS_DST_COLOR, GL_ZERO, GL_FUNC_ADD},
        {11, GL_ONE_MINUS_DST_COLOR, GL_ONE, GL_FUNC_ADD},
    };
    for (const Case& c : cases) {
        renderer->setBlendMode(c.mode);
        EXPECT_EQ(integer(GL_BLEND_SRC_RGB), c.source) << c.mode;
        EXPECT_EQ(integer(GL_BLEND_DST_RGB), c.destination) << c.mode;
        EXPECT_EQ(integer(GL_BLEND_EQUATION_RGB), c.equation) << c.mode;
        // Whatever mode was set, a reset leads back to the factors of mode 1, which are also those
        // initGL sets.
        renderer->resetBlendMode(c.mode);
        EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA) << c.mode;
        EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA) << c.mode;
        EXPECT_EQ(integer(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD) << c.mode;
    }
    // Modes start at 1 and end at 11, so 0 and 12 are the nearest codes outside. One is tried on
    // each function.
    EXPECT_THROW(renderer->setBlendMode(0), FatalError);
    EXPECT_THROW(renderer->resetBlendMode(12), FatalError);
}

TEST_F(GLRendererTest, DepthFunctionAndFrontFace) {
    renderer->setDepthFunc(DepthFuncAlways);
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_ALWAYS);
    renderer->setDepthFunc(DepthFuncLess);
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LESS);
    // Depth function codes are checked strictly, unlike the front face below, where an unknown
    // code does not throw.
    EXPECT_THROW(renderer->setDepthFunc(2), FatalError);
    renderer->setFrontFace(1);
    EXPECT_EQ(integer(GL_FRONT_FACE), GL_CW);
    for (uint32_t code : {0u, 7u}) {
        // Goes to clockwise first, so that the counter-clockwise result must come from the next
        // call. Codes 0 and 7 both give it: 1 alone is seen to select clockwise.
        renderer->setFrontFace(1);
        renderer->setFrontFace(code);
        EXPECT_EQ(integer(GL_FRONT_FACE), GL_CCW) << code;
    }
}

TEST_F(GLRendererTest, SomeOperationsMakeNoGLCall) {
    LayerEnvironment environment;
    // With fill off, setting the environment just stores it; with fill on, it would paint the
    // background straight away.
    environment.fill = false;
    environment.colour = {0.5f, 0.25f, 1.0f};
    GLCallRecorder recorder;
    // Mode 1 is the default blending that is already in place, so neither setting nor resetting it
    // has anything to tell GL.
    renderer->resetBlendMode(1);
    renderer->setBlendMode(1);
    renderer->setEnvironment(environment);
    renderer->clearCurrentProgram();
    renderer->setTextureQuality(2);
    renderer->endFrame();
    // The text after << is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(recorder.calls().empty()) << recorder.calls().front();
    EXPECT_EQ(renderer->getEnvironment().colour, environment.colour);
    EXPECT_EQ(renderer->getTextureQuality(), 2);
}

TEST_F(GLRendererTest, TheFillPaintsTheFogColourInsideTheScissorOnly) {
    // Depth 0.25 everywhere first, so that an untouched depth buffer can be told.
    gl().glClearDepth(0.25);
    gl().glClear(GL_DEPTH_BUFFER_BIT);
    gl().glClearDepth(1.0);
    // On the 128 pixel surface this covers x from 32 to 95 and y from 64 to 95. The points read
    // below sit on both sides of those edges, such as 32 and 31 in x or 95 and 96 in y.
    targets->setScissor(Vector2{0.25f, 0.5f}, Vector2{0.5f, 0.25f});
    renderer->enableState(RenderStateScissorTest);
    // Both are turned off so that finding them on at the end shows the fill itself enabled them.
    renderer->disableState(RenderStateCullFace);
    renderer->disableState(RenderStateDepthTest);
    LayerEnvironment environment;
    environment.colour = {1.0f, 0.5f, 0.25f};
    // The paint happens inside this call, so scissor and other state must be set before it.
    renderer->setEnvironment(environment);
    renderer->disableState(RenderStateScissorTest);

    RGBAImage image = screen();
    EXPECT_TRUE(pixelNear(image, 64, 80, {255, 128, 64, 255}));
    EXPECT_TRUE(pixelNear(image, 32, 64, {255, 128, 64, 255}));
    EXPECT_TRUE(pixelNear(image, 95, 95, {255, 128, 64, 255}));
    EXPECT_TRUE(pixelNear(image, 31, 80, {0, 0, 0, 255}));
    EXPECT_TRUE(pixelNear(image, 64, 96, {0, 0, 0, 255}));
    EXPECT_TRUE(pixelNear(image, 64, 63, {0, 0, 0, 255}));
    float depth = 0.0f;
    // Still the 0.25 from the start, so the fill wrote no depth and later geometry is not hidden
    // by it.
    gl().glReadPixels(64, 80, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(depth, 0.25f, 1e-6f);
    EXPECT_EQ(renderer->currentProgram(), nullptr);
    EXPECT_TRUE(enabled(GL_CULL_FACE));
    EXPECT_TRUE(enabled(GL_DEPTH_TEST));
}

// An opaque fill clears what the quad would paint instead of shading it, whenever the two give
// the same bytes; with blending on it is still the quad. Either way depth stays, the clear
// colour is kept, and culling and the depth test are on afterwards.
TEST_F(GLRendererTest, AnOpaqueFillClearsWhatTheQuadWouldPaint) {
    // set and reset bracket one fill with some GL state, quad says whether a draw is expected
    // instead of a clear, and the two colours are what must be read at the named pixels.
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<void()> reset;
        bool quad;
        std::vector<int> inside;   // at (20, 20)
        std::vector<int> outside;  // at (100, 100)
    };
    const std::vector<int> fill{255, 128, 64, 255};
    const std::vector<int> black{0, 0, 0, 255};
    // The cases follow from what glClear obeys. It ignores the viewport, so the area must be
    // limited by other means to match the quad: a viewport from -64 with size 128 shows pixels 0
    // to 63 only. It obeys the colour mask, hence pure red. It ignores blending, so there the quad
    // must be drawn.
    const Case cases[] = {
        {"whole target", [] {}, [] {}, false, fill, fill},
        {"viewport in a corner", [] { gl().glViewport(0, 0, 64, 64); },
         [] { gl().glViewport(0, 0, kGLTestSurfaceSize, kGLTestSurfaceSize); }, false, fill, black},
        {"viewport reaching past the target", [] { gl().glViewport(-64, -64, 128, 128); },
         [] { gl().glViewport(0, 0, kGLTestSurfaceSize, kGLTestSurfaceSize); }, false, fill, black},
        {"red and alpha writes only", [] { colourMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE); },
         [] { colourMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }, false, {255, 0, 0, 255}, {255, 0, 0, 255}},
        {"blending", [&] { renderer->enableState(RenderStateBlend); },
         [&] { renderer->disableState(RenderStateBlend); }, true, fill, fill},
    };
    LayerEnvironment environment;
    environment.colour = {1.0f, 0.5f, 0.25f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the whole screen to black for each case, so colour left by the previous fill
        // cannot pass for this one's.
        targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour);
        gl().glClearDepth(0.25);
        gl().glClear(GL_DEPTH_BUFFER_BIT);
        gl().glClearDepth(1.0);
        // A colour that no fill uses, set after the last clear of the preparation, so that a fill
        // that left its own clear colour behind would be caught below.
        gl().glClearColor(0.0f, 0.25f, 0.5f, 0.75f);
        renderer->disableState(RenderStateCullFace);
        c.set();
        {
            // The inner scope keeps the recorder to the fill alone; the state changes around it
            // and the reads after it are not counted.
            GLCallRecorder recorder;
            renderer->setEnvironment(environment);
            EXPECT_EQ(recorder.count("glDrawArrays"), c.quad ? 1u : 0u);
            EXPECT_EQ(recorder.count("glUseProgram"), c.quad ? 1u : 0u);
        }
        c.reset();
        RGBAImage image = screen();
        // Zero tolerance, because clearing may replace the quad only where both give identical
        // bytes.
        EXPECT_TRUE(pixelNear(image, 20, 20, c.inside, 0));
        EXPECT_TRUE(pixelNear(image, 100, 100, c.outside, 0));
        float depth = 0.0f;
        gl().glReadPixels(20, 20, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        EXPECT_NEAR(depth, 0.25f, 1e-6f);
        GLfloat clearColour[4] = {};
        gl().glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
        // These four values are exact in binary floating point, so comparing for equality is
        // sound.
        EXPECT_EQ(std::vector<float>(clearColour, clearColour + 4), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
        // The scissor test was off before the fill and has to be off again afterwards, even where
        // the painted area was smaller than the target.
        EXPECT_FALSE(enabled(GL_SCISSOR_TEST));
        EXPECT_EQ(renderer->currentProgram(), nullptr);
        EXPECT_TRUE(enabled(GL_CULL_FACE));
        EXPECT_TRUE(enabled(GL_DEPTH_TEST));
    }
}

TEST_F(GLRendererTest, AFillWithoutTheBuiltInProgramIsSkippedAndReported) {
    GLRenderer bare(core, targets);  // initGL never ran: no built-in program
    LogCapture logs;
    GLCallRecorder recorder;
    // Two fills but one report: the lack of a program is logged the first time and not repeated,
    // which would otherwise fill the log frame after frame.
    bare.setEnvironment(LayerEnvironment{});
    bare.setEnvironment(LayerEnvironment{});
    EXPECT_TRUE(recorder.calls().empty());
    EXPECT_EQ(logs.size(), 1u);
}

// Each immediate draw paints a triangle over the middle of the screen in the built-in
// program's colour; its arrays are all disabled afterwards.
TEST_F(GLRendererTest, EveryImmediateDrawPaintsItsShapeAndDisablesItsArrays) {
    // A triangle with its right angle at the lower left, covering (-0.5, -0.5) to (0.5, 0.5).
    const float p2[] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f};
    // The same triangle as the 2D array with z at 0, so one set of pixel checks serves all the
    // draws.
    const float p3[] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, -0.5f, 0.5f, 0.0f};
    const float uv[] = {0, 0, 1, 0, 0, 1};
    const float c4[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const float n3[] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    const uint32_t indices[] = {0, 1, 2};
    // Vertex layouts of the interleaved draws. PNTC is position 3, normal 3, texture coordinate 2
    // and colour 4, which makes 12 floats or 48 bytes; PTC leaves out the normal and has 9 floats
    // or 36 bytes. Those byte counts are the strides passed below.
    float pntc[3 * 12];
    float ptc[3 * 9];
    for (int v = 0; v < 3; ++v) {
        // For v = 1 this takes x and y from p3[3] and p3[4], giving 0.5 and -0.5, and the texture
        // coordinate from uv[2] and uv[3], giving 1 and 0. The normal is fixed at +z and the
        // colour at white.
        const float vertex[12] = {p3[3 * v], p3[3 * v + 1], 0, 0, 0, 1, uv[2 * v], uv[2 * v + 1], 1, 1, 1, 1};
        std::copy(vertex, vertex + 12, pntc + 12 * v);
        const float short_[9] = {p3[3 * v], p3[3 * v + 1], 0, uv[2 * v], uv[2 * v + 1], 1, 1, 1, 1};
        std::copy(short_, short_ + 9, ptc + 9 * v);
    }
    const uint32_t tri = DRAW_MODE_TRIANGLES;
    struct Case {
        const char* name;
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"drawArrays2D", [&] { renderer->drawArrays2D(tri, p2, 3); }},
        {"drawArrays2DTextured", [&] { renderer->drawArrays2DTextured(tri, p2, uv, 3); }},
        {"drawArrays3D", [&] { renderer->drawArrays3D(tri, p3, 3); }},
        {"drawArrays3DTextured", [&] { renderer->drawArrays3DTextured(tri, p3, uv, 3); }},
        {"drawArrays3DTexturedColored", [&] { renderer->drawArrays3DTexturedColored(tri, p3, uv, c4, 3); }},
        {"drawElements3D", [&] { renderer->drawElements3D(tri, p3, n3, uv, c4, 3, indices, 3); }},
        {"drawElements2D", [&] { renderer->drawElements2D(tri, p2, uv, 3, indices, 3); }},
        {"drawInterleavedPNTC", [&] { renderer->drawInterleavedPNTC(tri, pntc, 48, 3); }},
        {"drawInterleavedPTC", [&] { renderer->drawInterleavedPTC(tri, ptc, 36, 3); }},
    };
    for (const Case& c : cases) {
        // Depth must go too: every shape lies in the same plane, and under the less-than test a
        // second triangle at equal depth would be rejected.
        targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
        // The vertex colours are white, so reading green shows that the program's own colour
        // decides the result.
        useBuiltIn(Vector4{0.0f, 1.0f, 0.0f, 1.0f});
        c.draw();
        RGBAImage image = screen();
        // A coordinate of -0.5 falls on pixel 32 and 0.5 on pixel 96, and the hypotenuse runs
        // where x + y = 128. So (60, 60) with sum 120 is inside and (70, 70) with sum 140 is
        // outside.
        EXPECT_TRUE(pixelNear(image, 40, 40, {0, 255, 0, 255})) << c.name;   // inside, near the right angle
        EXPECT_TRUE(pixelNear(image, 60, 60, {0, 255, 0, 255})) << c.name;   // inside, by the hypotenuse
        EXPECT_TRUE(pixelNear(image, 70, 70, {0, 0, 0, 255})) << c.name;     // past the hypotenuse
        EXPECT_TRUE(pixelNear(image, 20, 64, {0, 0, 0, 255})) << c.name;     // left of the triangle
        // The arrays live in the caller's memory. One left enabled would be read again by a later
        // draw that does not set it, possibly after that memory is gone.
        for (GLuint location = 0; location < kVertexAttributeCount; ++location) {
            GLint on = GL_TRUE;
            gl().glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
            EXPECT_EQ(on, GL_FALSE) << c.name << " left array " << location << " enabled";
        }
    }
    EXPECT_THROW(renderer->drawArrays2D(5, p2, 3), FatalError);
}

TEST_F(GLRendererTest, ElementDrawsWithoutOptionalArraysEnableOnlyPositions) {
    const float p3[] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, -0.5f, 0.5f, 0.0f};
    const uint32_t indices[] = {0, 1, 2};
    // Comes before the recorder so that binding the program does not show up in the exact call
    // list below.
    useBuiltIn(Vector4{1.0f, 1.0f, 1.0f, 1.0f});
    GLCallRecorder recorder;  // a new table: the renderer binds vertex array 0 for client arrays again
    // Null normals, texture coordinates and colours must be skipped, leaving one pointer and one
    // enable for positions. The buffer bind matters because GL takes the index argument as an
    // address only while no element buffer is bound; otherwise it is a byte offset.
    renderer->drawElements3D(DRAW_MODE_TRIANGLES, p3, nullptr, nullptr, nullptr, 3, indices, 3);
    EXPECT_EQ(recorder.calls(), (std::vector<std::string>{"glBindVertexArray", "glVertexAttribPointer", "glEnableVertexAttribArray",
                                                          "glBindBuffer", "glDrawElements",
                                                          "glDisableVertexAttribArray"}));
}

TEST_F(GLRendererTest, DebugShapesDrawTheirLines) {
    GLCallRecorder recorder;
    useBuiltIn(Vector4{1.0f, 1.0f, 1.0f, 1.0f});
    // Drops the calls made by binding the program, leaving just those of the box.
    recorder.clear();
    renderer->drawBox(Vector3{0.5f, 0.5f, 0.5f}, Vector3{0.5f, 0.5f, 0.5f});
    // A box has 12 edges, and each goes out as a draw of its own.
    EXPECT_EQ(recorder.count("glDrawArrays"), 12u);
    targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour);
    renderer->drawLine2D(Vector2{-1.0f, 0.0f}, Vector2{1.0f, 0.0f});
    renderer->drawLine(Vector3{0.0f, -1.0f, 0.0f}, Vector3{0.0f, 1.0f, 0.0f});
    // Culling is off so that the quad's absence from the image is due to its being seen edge-on
    // and not to the way it faces.
    renderer->disableState(RenderStateCullFace);
    renderer->drawDebugQuad();  // in the plane y = 0: seen edge-on, nothing
    renderer->enableState(RenderStateCullFace);
    RGBAImage image = screen();
    // A line at y = 0 runs exactly between pixel rows 63 and 64, and the rasteriser may choose
    // either, so both are accepted. The vertical line is treated alike in x.
    EXPECT_TRUE(pixelNear(image, 10, 64, {255, 255, 255, 255}, 0) || pixelNear(image, 10, 63, {255, 255, 255, 255}, 0));
    EXPECT_TRUE(pixelNear(image, 64, 10, {255, 255, 255, 255}, 0) || pixelNear(image, 63, 10, {255, 255, 255, 255}, 0));
    EXPECT_TRUE(pixelNear(image, 10, 30, {0, 0, 0, 255}, 0));
}

TEST_F(GLRendererTest, ShadowMatricesAreTheBiasTimesTheViewProjection) {
    Viewport viewport;
    viewport.reset();
    // Matrices are stored column by column, with the translation in the last four numbers. The
    // bias halves and adds 0.5, taking -1..1 to 0..1: the scale 2 becomes 1, and the translation 1
    // becomes 0.5 + 0.5 = 1. Multiplying the other way round would give 2 * 0.5 + 1 = 2 there, so
    // the order is checked as well.
    viewport.viewProjection = Matrix44{{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1}};
    renderer->setShadowMatrix(2, viewport);
    const Matrix44 expected{{1, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1}};
    EXPECT_EQ(renderer->shadowMatrix(2), expected);
    // Writing slot 2 must leave the other slots alone, and index 4 is out of range and throws.
    EXPECT_EQ(renderer->shadowMatrix(0), kMatrix44Identity);
    EXPECT_THROW(renderer->setShadowMatrix(4, viewport), FatalError);
}

// A resource whose run function records its name, queued on one of the three lists.
struct Probe {
    // Points to the test's list, which the probe does not own and which has to outlive it.
    std::vector<std::string>* log;
    std::string name;
    PendingUpload node;
    // Static, because the upload node holds a plain function pointer and hands the object back
    // through the untyped argument.
    static void run(void* user) {
        auto* probe = static_cast<Probe*>(user);
        probe->log->push_back(probe->name);
    }
    // The node stores the address of this very object, so a probe must not be copied or moved once
    // built: the copy's node would still run the original.
    Probe(std::vector<std::string>* ran, std::string text) : log(ran), name(std::move(text)), node{this, &run, nullptr} {}
};

TEST_F(GLRendererTest, AFrameRunsTexturesThenMaterialsThenMeshesNewestFirst) {
    std::vector<std::string> ran;
    Probe mesh1(&ran, "mesh1"), material1(&ran, "material1"), texture1(&ran, "texture1"), texture2(&ran, "texture2"),
        material2(&ran, "material2"), cancelled(&ran, "cancelled");
    // Queued in nearly the reverse of the expected order, so the sequence by kind has to come from
    // the renderer and not from the order of the calls.
    renderer->queueMeshUpload(mesh1.node);
    renderer->queueMaterialUpdate(material1.node);
    renderer->queueTextureUpload(texture1.node);
    renderer->queueTextureUpload(cancelled.node);
    renderer->queueTextureUpload(texture2.node);
    renderer->queueMaterialUpdate(material2.node);
    // This node sits between texture1 and texture2, so cancelling has to join its neighbours;
    // losing one of them would show in the list below.
    renderer->cancelTextureUpload(cancelled.node);
    renderer->processPendingUploads();
    EXPECT_EQ(ran, (std::vector<std::string>{"texture2", "texture1", "material2", "material1", "mesh1"}));
    ran.clear();
    // A second run finds the lists empty: work is done once and has to be queued again to be
    // repeated.
    renderer->processPendingUploads();
    EXPECT_TRUE(ran.empty());
    // Cancelling a node whose work ran leaves the list alone.
    renderer->queueTextureUpload(texture1.node);
    // The node of texture2 has already run and is in no list. Cancelling it must not disturb
    // texture1, which is waiting.
    renderer->cancelTextureUpload(texture2.node);
    renderer->processPendingUploads();
    EXPECT_EQ(ran, (std::vector<std::string>{"texture1"}));
}

TEST_F(GLRendererTest, AResourceDeletedBeforeTheFrameNeverRuns) {
    Bitmap bitmap;
    bitmap.create(2, 2, PixelRGBA);
    bitmap.fill(1, 2, 3, 4);
    TextureDescription description;
    description.setLoadDefaults();
    // The factory has queued an upload that refers to the new texture. Deletion has to take it out
    // of the list, or the next frame would run it on freed memory.
    delete renderer->createBitmapTexture(bitmap, description);
    delete renderer->createRenderTargetTexture(4, 4, description);
    GLCallRecorder recorder;
    renderer->processPendingUploads();
    EXPECT_TRUE(recorder.calls().empty());
}

TEST_F(GLRendererTest, FactoriesOnAWorkerThreadCallNoGL) {
    Bitmap bitmap;
    bitmap.create(2, 2, PixelRGB);
    bitmap.fillZero();
    TextureDescription description;
    description.setLoadDefaults();
    // Built on this thread and ahead of the recorder, since making a program does call GL.
    auto shader = program("Plain", "ColorOnly");
    ASSERT_NE(shader, nullptr);
    // Declared outside the worker so that the objects made there can be processed and deleted on
    // the thread that has the GL context.
    RendererTexture* texture = nullptr;
    RendererTexture* target = nullptr;
    RendererTexture* level = nullptr;
    RendererMaterial* material = nullptr;
    GLCallRecorder recorder;
    std::thread worker([&] {
        texture = renderer->createBitmapTexture(bitmap, description);
        target = renderer->createRenderTargetTexture(8, 8, description);
        level = renderer->createLevelTexture();
        material = renderer->createMaterial(*shader);
        material->addTexture(2, texture);
    });
    // Joining makes the worker's writes to the pointers visible here, so they must not be read
    // before it.
    worker.join();
    EXPECT_TRUE(recorder.calls().empty()) << recorder.calls().front();
    renderer->processPendingUploads();
    // The upload the worker put off happens now, on this thread.
    EXPECT_GT(recorder.count("glTexImage2D"), 0u);
    // The material goes first because it refers to the texture added to it on the worker.
    delete material;
    delete level;
    delete target;
    delete texture;
}

TEST_F(GLRendererTest, AScratchBorrowThatDoesNotFitFails) {
    LogCapture logs;
    // Leaves exactly 16 bytes free, so that one byte too many and an exact fit can both be tried.
    char* first = renderer->borrowScratch(kScratchBytes - 16);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, renderer->scratchArea().base);
    // 17 bytes do not fit into 16: the borrow gives null and one report, and takes nothing, as the
    // exact fit below still succeeds.
    EXPECT_EQ(renderer->borrowScratch(17), nullptr);
    EXPECT_EQ(logs.size(), 1u);
    char* last = renderer->borrowScratch(16);
    EXPECT_EQ(last, first + kScratchBytes - 16);
    // Scratch works as a stack and is given back by size, not by pointer, so returns run in the
    // reverse order of the borrows. After both, the top is at the base again.
    renderer->returnScratch(16);
    renderer->returnScratch(kScratchBytes - 16);
    EXPECT_EQ(renderer->scratchArea().top, renderer->scratchArea().base);
    // More than the whole area is refused even when all of it is free.
    EXPECT_EQ(renderer->borrowScratch(kScratchBytes + 1), nullptr);
}

}  // namespace
}  // namespace vell::test
