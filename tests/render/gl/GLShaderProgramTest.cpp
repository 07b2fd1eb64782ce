// Shader programs: the built-in uniforms a program finds and the values it feeds them, read back
// from the linked program.

#include "GLRendererTestSupport.h"

#include "render/gl/GLShaderUtils.h"

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>

namespace vell::test {
namespace {

class GLShaderProgramTest : public GLRendererTest {
protected:
    void SetUp() override {
        GLRendererTest::SetUp();
        everything = program("Everything", "Everything");
        ASSERT_NE(everything, nullptr);
    }
    void TearDown() override {
        // The program was made by the renderer, so it is deleted before the base class destroys
        // that renderer.
        everything.reset();
        GLRendererTest::TearDown();
    }

    // count floats of a uniform (by name, array elements as "name[i]").
    std::vector<float> value(const char* name, int count) {
        GLint location = gl().glGetUniformLocation(everything->program(), name);
        EXPECT_NE(location, -1) << name;
        // glGetUniformfv takes no size and writes the whole uniform, up to 16 floats for a mat4,
        // whatever count says. The buffer therefore has room for the largest and is cut to count
        // afterwards.
        std::vector<float> out(16, 0.0f);
        gl().glGetUniformfv(everything->program(), location, out.data());
        out.resize(size_t(count));
        return out;
    }
    // Matrices are stored by column, so row r lies at r, 4 + r, 8 + r and 12 + r. For a
    // translation by (1, 2, 3), row 0 is {1, 0, 0, 1}, its last value coming from m[12]. This is
    // the form of the uniforms that are arrays of rows, such as u_modelMatrix[0].
    static std::vector<float> rows3(const Matrix44& m, int row) { return {m[row], m[4 + row], m[8 + row], m[12 + row]}; }
    // For the mat4 uniforms, which GL returns by column, in the same order as the matrix is
    // stored.
    static std::vector<float> whole(const Matrix44& m) { return std::vector<float>(m.m, m.m + 16); }

    std::unique_ptr<GLShaderProgram> everything;
};

// The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-5 for an expected
// 0.5, but 4e-4 for an expected 40. Lists of different length never match, which also keeps the
// loop within both.
MATCHER_P(FloatsNear, expected, "") {
    if (arg.size() != expected.size()) return false;
    for (size_t i = 0; i < arg.size(); ++i)
        if (std::fabs(arg[i] - expected[i]) > 1e-5f * std::max(1.0f, std::fabs(expected[i]))) return false;
    return true;
}

TEST_F(GLShaderProgramTest, AProgramDeclaringEveryBuiltInHasOneEntryForEach) {
    ASSERT_EQ(everything->entryCount(), kBuiltInUniformCount);
    // No built-in is missing here, so an entry's index equals its id. The three ranges below then
    // adjoin without gaps: 0 to 18 for the view, 19 to 28 for the object and 29 to 39 for the
    // material.
    for (uint32_t i = 0; i < kBuiltInUniformCount; ++i) EXPECT_EQ(everything->entry(i).id, int32_t(i));
    EXPECT_EQ(everything->viewRange().first, 0);
    EXPECT_EQ(everything->viewRange().count, 19);
    EXPECT_EQ(everything->objectRange().first, 19);
    EXPECT_EQ(everything->objectRange().count, 10);
    EXPECT_EQ(everything->materialRange().first, 29);
    EXPECT_EQ(everything->materialRange().count, 11);
    // The bone matrices are reached through a location of their own, which is -1 in a program that
    // does not declare them, as the next test shows.
    EXPECT_NE(everything->boneMatrixLocation(), -1);
}

TEST_F(GLShaderProgramTest, AColourOnlyProgramHasOneMaterialEntryAndBindsWithoutUploads) {
    auto colour = program("Plain", "ColorOnly");
    ASSERT_NE(colour, nullptr);
    ASSERT_EQ(colour->entryCount(), 1u);
    EXPECT_EQ(colour->entry(0).id, UniformColor);
    EXPECT_EQ(colour->viewRange().count, 0);
    // An empty range gives 255 as its first entry, which is no valid index in this program, so
    // count has to be looked at before first is used.
    EXPECT_EQ(colour->viewRange().first, 255);
    EXPECT_EQ(colour->objectRange().count, 0);
    EXPECT_EQ(colour->boneMatrixLocation(), -1);
    // Made after the program is built, so that the list holds the calls of bind alone.
    GLCallRecorder recorder;
    colour->bind();
    // The whole list is compared: with no per-view uniform there is nothing for bind to send, and
    // the colour, a material value, is not sent by bind either.
    EXPECT_EQ(recorder.calls(), (std::vector<std::string>{"glUseProgram"}));
    EXPECT_EQ(renderer->currentProgram(), colour.get());
}

TEST_F(GLShaderProgramTest, PerViewValuesComeFromTheViewportAndEnvironment) {
    Viewport viewport;
    viewport.initSimple(Vector2{320.0f, 200.0f});
    viewport.perspective(1.0f, 0.5f, 100.0f);
    viewport.setLookAt(Vector3{1.0f, -4.0f, 2.0f}, Vector3{0.0f, 0.0f, 0.5f}, Vector3{0.0f, 0.0f, 1.0f});
    // Viewport and environment go to the renderer before the bind below, because bind is what
    // brings the per-view values into the program.
    renderer->setViewport(viewport);
    LayerEnvironment environment;
    environment.fill = false;
    environment.ambient = {0.1f, 0.2f, 0.3f};
    environment.skyDirection = {0.0f, 0.6f, 0.8f};
    environment.layerFogStart = 2.0f;
    environment.distanceFogRange = 40.0f;
    renderer->setEnvironment(environment);
    everything->bind();

    // A Matrix33 is stored by column as well: row r is n[r], n[3 + r], n[6 + r]. Row 1, compared
    // with u_normalViewMatrix[1] below, is therefore n[1], n[4], n[7].
    const Matrix33& n = viewport.viewRotation;
    const Vector3& d = environment.skyDirection;
    // The normal view matrix times the sky direction, by hand.
    const std::vector<float> viewSky = {n[0] * d.x + n[3] * d.y + n[6] * d.z, n[1] * d.x + n[4] * d.y + n[7] * d.z,
                                        n[2] * d.x + n[5] * d.y + n[8] * d.z};
    EXPECT_THAT(value("u_viewSkyDir", 3), FloatsNear(viewSky));
    EXPECT_THAT(value("u_skyDir", 3), FloatsNear(std::vector<float>{0.0f, 0.6f, 0.8f}));
    EXPECT_THAT(value("u_ambientColor", 3), FloatsNear(std::vector<float>{0.1f, 0.2f, 0.3f}));
    // The test sets just one value of each fog pair, 2 here and 40 in the next line; the 1 and the
    // 0 beside them are what a program gets when the other is left alone.
    EXPECT_THAT(value("u_layerFogParams", 2), FloatsNear(std::vector<float>{2.0f, 1.0f}));
    EXPECT_THAT(value("u_distanceFogParams", 2), FloatsNear(std::vector<float>{0.0f, 40.0f}));
    EXPECT_THAT(value("u_normalViewMatrix[1]", 3), FloatsNear(std::vector<float>{n[1], n[4], n[7]}));
    EXPECT_THAT(value("u_viewMatrix", 16), FloatsNear(whole(viewport.view)));
    EXPECT_THAT(value("u_viewProjMatrix", 16), FloatsNear(whole(viewport.viewProjection)));
    EXPECT_THAT(value("u_normalViewProjMatrix", 16), FloatsNear(whole(viewport.rotationViewProjection)));
    // The eye given to setLookAt comes back unchanged, although the viewport is handed on as
    // matrices too.
    EXPECT_THAT(value("u_eyePosition", 3), FloatsNear(std::vector<float>{1.0f, -4.0f, 2.0f}));
    EXPECT_THAT(value("u_screenSize", 2), FloatsNear(std::vector<float>{320.0f, 200.0f}));
    EXPECT_EQ(renderer->currentProgram(), everything.get());
}

TEST_F(GLShaderProgramTest, PerObjectValuesAreComposedOnceAndSetModelMatrixSparesTheRest) {
    Viewport viewport;
    viewport.initSimple(Vector2{100.0f, 100.0f});
    viewport.orthographic(10.0f, 0.1f, 50.0f);
    viewport.setLookAt(Vector3{0.0f, -5.0f, 1.0f}, Vector3{0.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, 1.0f});
    renderer->setViewport(viewport);
    Viewport shadow = viewport;
    // Doubles y and moves x by 0.5, so the shadow matrix differs from both the identity and the
    // camera's matrix, and a mix-up of the two would show in u_shadow1MVP.
    shadow.viewProjection = Matrix44{{1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1}};
    renderer->setShadowMatrix(1, shadow);
    // Bound before the setters below, since glUniform calls act on the program in use.
    everything->bind();

    Matrix44 model = kMatrix44Identity;
    model.setTranslation(Vector3{1.0f, 2.0f, 3.0f});
    model[0] = 2.0f;
    // The normal matrix undoes the model's scale: x is scaled by 2, so normals take 0.5 in x. The
    // caller works it out and passes it along with the model matrix.
    const Matrix33 normal{{0.5f, 0, 0, 0, 1, 0, 0, 0, 1}};
    everything->setObjectMatrices(model, normal);
    EXPECT_THAT(value("u_modelMatrix[0]", 4), FloatsNear(rows3(model, 0)));
    EXPECT_THAT(value("u_modelMatrix[2]", 4), FloatsNear(rows3(model, 2)));
    EXPECT_THAT(value("u_modelViewMatrix[1]", 4), FloatsNear(rows3(viewport.view * model, 1)));
    EXPECT_THAT(value("u_mvpMatrix", 16), FloatsNear(whole(viewport.viewProjection * model)));
    // Expected from the matrix the renderer reports for slot 1, so the test holds whatever
    // setShadowMatrix makes of the viewport.
    EXPECT_THAT(value("u_shadow1MVP", 16), FloatsNear(whole(renderer->shadowMatrix(1) * model)));
    // Slot 0 was never set and counts as the identity, which leaves the model matrix by itself.
    EXPECT_THAT(value("u_shadow0MVP", 16), FloatsNear(whole(model)));
    EXPECT_THAT(value("u_normalModelMatrix[0]", 3), FloatsNear(std::vector<float>{0.5f, 0.0f, 0.0f}));
    const Matrix33 nv = viewport.viewRotation * normal;
    EXPECT_THAT(value("u_normalModelViewMatrix[2]", 3), FloatsNear(std::vector<float>{nv[2], nv[5], nv[8]}));

    Matrix44 moved = kMatrix44Identity;
    moved.setTranslation(Vector3{-3.0f, 0.0f, 0.0f});
    // Renews the model matrix and the product with the view projection, but not the normal or
    // shadow matrices. The last two checks of this group still expect the values from the earlier
    // model. A caller whose shader reads those has to use setObjectMatrices instead.
    everything->setModelMatrix(moved);
    EXPECT_THAT(value("u_modelMatrix[0]", 4), FloatsNear(rows3(moved, 0)));
    EXPECT_THAT(value("u_mvpMatrix", 16), FloatsNear(whole(viewport.viewProjection * moved)));
    EXPECT_THAT(value("u_normalModelMatrix[0]", 3), FloatsNear(std::vector<float>{0.5f, 0.0f, 0.0f}));
    EXPECT_THAT(value("u_shadow1MVP", 16), FloatsNear(whole(renderer->shadowMatrix(1) * model)));

    Matrix33 t = kMatrix33Identity;
    // Element 6 is row 0 of the third column, the x translation, so row 0 reads {1, 0, 4}.
    t[6] = 4.0f;
    everything->setMatrix2D(t);
    EXPECT_THAT(value("u_matrix2D[0]", 3), FloatsNear(std::vector<float>{1.0f, 0.0f, 4.0f}));
}

TEST_F(GLShaderProgramTest, MaterialValuesFollowTheirRules) {
    everything->bind();
    MaterialUniforms m;
    m.colour = {0.1f, 0.2f, 0.3f, 0.4f};
    // Time runs in cycles of 65536 units and the whole cycles are dropped: 98304 / 65536 = 1.5,
    // which leaves 0.5 of a cycle, or pi in radians. The phase is a fraction of a turn too: 0.25
    // times 2 pi is 1.5708.
    m.time = 98304;
    m.animationPhase = 0.25f;
    m.light0 = {true, Vector3{1.0f, 2.0f, 3.0f}, Vector3{3.5f, -7.0f, 0.5f}, 6.0f};
    everything->setMaterialUniforms(m);
    EXPECT_THAT(value("u_color", 4), FloatsNear(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_THAT(value("u_unitTimeCycle", 1), FloatsNear(std::vector<float>{0.5f}));
    EXPECT_THAT(value("u_radianTimeCycle", 1), FloatsNear(std::vector<float>{3.14159265f}));
    EXPECT_THAT(value("u_radianAnimPhase", 1), FloatsNear(std::vector<float>{1.57079633f}));
    // The view is the identity: the view-space position is the world position.
    EXPECT_THAT(value("u_omniLight0", 4), FloatsNear(std::vector<float>{1.0f, 2.0f, 3.0f, 6.0f}));
    // Each colour channel is limited to the range -2 to 2: 3.5 becomes 2, -7 becomes -2 and 0.5
    // stays.
    EXPECT_THAT(value("u_omniLightColor0", 3), FloatsNear(std::vector<float>{2.0f, -2.0f, 0.5f}));
    // Lights that were not filled in arrive as zeros, so the shader can add them up without asking
    // whether they are present.
    EXPECT_THAT(value("u_omniLightColor1", 3), FloatsNear(std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_THAT(value("u_dirLight0", 4), FloatsNear(std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));

    // Exactly one cycle wraps to 0, not to 1.
    m.time = 65536;
    m.light0.present = false;
    everything->setMaterialUniforms(m);
    EXPECT_THAT(value("u_unitTimeCycle", 1), FloatsNear(std::vector<float>{0.0f}));
    // For an absent light the colour alone is set to zero; the position keeps its last value. A
    // shader must therefore go by the colour and not by the position to see that a light is off.
    EXPECT_THAT(value("u_omniLight0", 4), FloatsNear(std::vector<float>{1.0f, 2.0f, 3.0f, 6.0f}));
    EXPECT_THAT(value("u_omniLightColor0", 3), FloatsNear(std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST_F(GLShaderProgramTest, MoreThan32BonesAreCutTo32AndReportedOnce) {
    everything->bind();
    std::vector<Matrix44> bones(40, kMatrix44Identity);
    // Each bone carries its index as its x translation, so a value read back tells which bone it
    // came from.
    for (size_t b = 0; b < bones.size(); ++b) bones[b][12] = float(b);
    LogCapture logs;
    everything->setBoneMatrices(bones.data(), 40);
    everything->setBoneMatrices(bones.data(), 40);
    // Both calls pass 40 bones, yet the second adds no report.
    EXPECT_EQ(logs.size(), 1u);
    // A bone takes three rows, so bone 31, the last one kept, starts at 31 * 3 = 93. Its row 0
    // ends with its x translation, 31.
    EXPECT_THAT(value("u_boneMatrices[93]", 4), FloatsNear(std::vector<float>{1.0f, 0.0f, 0.0f, 31.0f}));
}

// The report names the part as the data folder does and what the program draws, not where the
// folder lies.
TEST_F(GLShaderProgramTest, AMissingVertexPartIsReportedOnceAndNoFragmentPartIsRead) {
    LogCapture logs;
    ShaderProgramDesc description;
    description.source = "draw-styles/box.json";
    description.vertexPartCount = 2;
    description.vertexParts[0] = "Plain";
    description.vertexParts[1] = "NoSuchPart";
    description.fragmentPartCount = 1;
    // This part is missing too. If it were read after the vertex stage had failed, a second report
    // would break the count below.
    description.fragmentParts[0] = "NoSuchFragment";
    EXPECT_EQ(renderer->createShaderProgram(description), nullptr);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs.records()[0].module, "GLShaderProgram");
    EXPECT_EQ(logs.records()[0].message,
              "Draw style draw-styles/box.json is not drawn: vertex shader GLShaders/NoSuchPart.vert cannot be read");
}

// One report a failure, naming the files and what the program draws, with GL's info log.
TEST_F(GLShaderProgramTest, FailedCompilesAndLinksAreReportedOnceWithTheirFilesAndDrawStyle) {
    struct Case {
        const char* fragments[2];  // the fragment parts, joined in order
        const char* source;        // the draw style's file, or null
        const char* report;        // the report's beginning
        const char* quoted;        // a name GL's info log gives
    };
    // The undeclared name is on line 3 of Broken.frag, behind the four lines of Shade.frag.
    const Case cases[] = {
        {{"Broken"}, "draw-styles/broken.json",
         "Draw style draw-styles/broken.json is not drawn: fragment shader GLShaders/Broken.frag does not compile: "
         "GLShaders/Broken.frag:3(",
         "missingColour"},
        {{"Shade", "Broken"}, "draw-styles/broken.json",
         "Draw style draw-styles/broken.json is not drawn: fragment shader GLShaders/Shade.frag + "
         "GLShaders/Broken.frag does not compile: GLShaders/Broken.frag:3(",
         "missingColour"},
        {{"Unlinked"}, "draw-styles/unlinked.json",
         "Draw style draw-styles/unlinked.json is not drawn: GLShaders/Plain.vert and GLShaders/Unlinked.frag do "
         "not link: ",
         "vNeverWritten"},
        {{"Broken"}, nullptr,
         "Shader program not made: fragment shader GLShaders/Broken.frag does not compile: GLShaders/Broken.frag:3(",
         "missingColour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragments[0]);
        LogCapture logs;
        ShaderProgramDesc description;
        description.source = c.source;
        description.vertexPartCount = 1;
        description.fragmentPartCount = c.fragments[1] != nullptr ? 2 : 1;
        description.vertexParts[0] = "Plain";
        description.fragmentParts[0] = c.fragments[0];
        description.fragmentParts[1] = c.fragments[1];
        EXPECT_EQ(renderer->createShaderProgram(description), nullptr);
        ASSERT_EQ(logs.size(), 1u);
        const LogRecord record = logs.records()[0];
        EXPECT_EQ(record.module, "GLShaderProgram");
        EXPECT_EQ(record.level, LogError);
        // rfind with position 0 can match at the start alone, so this is a prefix test. The rest
        // of the message is the driver's wording, of which just the quoted name is checked.
        EXPECT_EQ(record.message.rfind(c.report, 0), 0u) << record.message;
        EXPECT_NE(record.message.find(c.quoted), std::string::npos) << record.message;
    }
}

// A program built again from its files, saved while it is in use: the same object draws with the
// new program once it is taken, and keeps the old one when the new does not build or is dropped.
TEST_F(GLShaderProgramTest, ARebuiltProgramIsTakenInPlaceOrTheOldOneKept) {
    TempDir folder;
    // Shaders now come from a folder the test may write to. The fixture's vertex part is copied
    // there because the fixtures are no longer searched.
    core->environment()->setBasePath(FilePath((folder.path() + "/").c_str()));
    std::filesystem::create_directories(folder.file("GLShaders"));
    writeAll(folder.file("GLShaders/Plain.vert"), readAll(fixturePath("GLShaders/Plain.vert")));
    writeAll(folder.file("GLShaders/Tint.frag"), "void main(void) {\n    gl_FragColor = vec4(1.0);\n}\n");
    ShaderProgramDesc description;
    description.source = "draw-styles/tint.json";
    description.vertexPartCount = 1;
    description.fragmentPartCount = 1;
    description.vertexParts[0] = "Plain";
    description.fragmentParts[0] = "Tint";
    std::unique_ptr<RendererShader> shader(renderer->createShaderProgram(description));
    ASSERT_NE(shader, nullptr);
    // The same object seen as its GL class, to get at the program's number. Shader owns it, and
    // the pointer stays good through every rebuild because the object itself is never replaced.
    auto* program = static_cast<GLShaderProgram*>(shader.get());
    EXPECT_TRUE(shader->readsFile("GLShaders/Tint.frag"));
    EXPECT_TRUE(shader->readsFile("GLShaders/Plain.vert"));
    // The extension counts: the Plain part is used for the vertex stage, so Plain.frag is not one
    // of its files.
    EXPECT_FALSE(shader->readsFile("GLShaders/Plain.frag"));
    EXPECT_EQ(shader->materialValuesRead(), 0u);
    shader->bind();
    const uint32_t first = program->program();

    // Taken: the object's program and what it declares are the new file's.
    writeAll(folder.file("GLShaders/Tint.frag"), "uniform vec4 u_color;\nvoid main(void) {\n    gl_FragColor = u_color;\n}\n");
    // Rebuilding has two steps. prepareRebuild reads and links the new program beside the old one,
    // and finishRebuild takes it or drops it. Null stands for the description the program already
    // has.
    ASSERT_TRUE(shader->prepareRebuild(nullptr));
    EXPECT_EQ(program->program(), first) << "drawn with the old program until it is taken";
    shader->finishRebuild(true);
    // The new program was linked while the old one still existed, so GL could not give both the
    // same number.
    EXPECT_NE(program->program(), first);
    // Without this reset a bind could take the object for already current and skip glUseProgram,
    // and drawing would go on with the replaced program.
    EXPECT_EQ(renderer->currentProgram(), nullptr) << "the next bind makes the new program current";
    EXPECT_EQ(shader->materialValuesRead(), uint32_t(MaterialValueColour));
    shader->bind();
    GLint inUse = 0;
    gl().glGetIntegerv(GL_CURRENT_PROGRAM, &inUse);
    EXPECT_EQ(uint32_t(inUse), program->program());
    const uint32_t second = program->program();

    // Broken: named once, with its file and line; the program stays.
    {
        LogCapture logs;
        writeAll(folder.file("GLShaders/Tint.frag"), "void main(void) {\n    gl_FragColor = missing;\n}\n");
        EXPECT_FALSE(shader->prepareRebuild(nullptr));
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs.records()[0].message.rfind("Draw style draw-styles/tint.json keeps its last good program: "
                                                  "fragment shader GLShaders/Tint.frag does not compile: "
                                                  "GLShaders/Tint.frag:2(",
                                                  0),
                  0u)
            << logs.records()[0].message;
        // After a failed prepare there is nothing to take, so even true leaves the old program in
        // place.
        shader->finishRebuild(true);
        EXPECT_EQ(program->program(), second);
    }
    // Built but dropped: the program stays.
    writeAll(folder.file("GLShaders/Tint.frag"), "void main(void) {\n    gl_FragColor = vec4(0.5);\n}\n");
    ASSERT_TRUE(shader->prepareRebuild(nullptr));
    shader->finishRebuild(false);
    EXPECT_EQ(program->program(), second);
    // A new description: the parts it names are read from now on.
    writeAll(folder.file("GLShaders/Other.frag"), "void main(void) {\n    gl_FragColor = vec4(0.25);\n}\n");
    description.fragmentParts[0] = "Other";
    ASSERT_TRUE(shader->prepareRebuild(&description));
    shader->finishRebuild(true);
    EXPECT_TRUE(shader->readsFile("GLShaders/Other.frag"));
    EXPECT_FALSE(shader->readsFile("GLShaders/Tint.frag"));
    // A program not built from files never rebuilds.
    EXPECT_FALSE(renderer->builtInProgram()->prepareRebuild(nullptr));
    EXPECT_FALSE(renderer->builtInProgram()->readsFile("GLShaders/Plain.vert"));
}

// Places in an info log, as drivers write them, are given by file and own line.
// A stage whose per-object matrices are computed from the model rows reports its mistakes as
// written, once; one whose rewritten form does not compile (it names the engine's own uniform)
// is built as written, without a report, and is not drawn instanced.
TEST_F(GLShaderProgramTest, AStageComputedFromTheRowsReportsAsWrittenAndFallsBackQuietly) {
    {
        LogCapture logs;
        ShaderProgramDesc description;
        description.source = "draw-styles/broken.json";
        description.vertexPartCount = 1;
        description.fragmentPartCount = 1;
        description.vertexParts[0] = "MeshNormal";
        description.fragmentParts[0] = "Broken";
        EXPECT_EQ(renderer->createShaderProgram(description), nullptr);
        // Broken.frag fails whichever form of the vertex stage it is joined with, so a second
        // record would mean that both attempts were reported.
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs.records()[0].message.rfind("Draw style draw-styles/broken.json is not drawn: fragment shader "
                                                  "GLShaders/Broken.frag does not compile: GLShaders/Broken.frag:3(",
                                                  0),
                  0u)
            << logs.records()[0].message;
    }
    LogCapture logs;
    // Built straight from source text, without files. As a local it is gone before TearDown
    // destroys the renderer it was given.
    GLShaderProgram program(renderer.get());
    ASSERT_TRUE(program.linkSources(
        "attribute vec4 aV;\nuniform mat4 u_mvpMatrix;\nfloat vell_viewProj(void) { return 1.0; }\n"
        "void main(void) { gl_Position = u_mvpMatrix * aV * vell_viewProj(); }\n",
        "void main(void) { gl_FragColor = vec4(1.0); }\n"));
    EXPECT_EQ(logs.size(), 0u);
    EXPECT_EQ(program.rowDerivedUniforms(), 0u);
    EXPECT_FALSE(program.drawsInstanced());
    // After the fallback the matrix is an ordinary per-object uniform again: it has its entry in
    // the object range and is set for each object.
    ASSERT_EQ(program.objectRange().count, 1);
    EXPECT_EQ(program.entry(program.objectRange().first).id, UniformMvpMatrix);
}

// A matrix declared where the preprocessor may leave it out (the demo's shadow receivers) is
// computed from the rows whether or not the switch is on.
TEST_F(GLShaderProgramTest, AMatrixDeclaredUnderASwitchIsComputedFromTheRowsEitherWay) {
    const std::string stage =
        "attribute vec4 aV;\nuniform mat4 u_mvpMatrix;\nvarying vec4 vS;\n#ifdef SHADOW\nuniform mat4 u_shadow0MVP;\n"
        "#endif\nvoid main(void) {\n#ifdef SHADOW\n    vS = u_shadow0MVP * aV;\n#else\n    vS = aV;\n#endif\n"
        "    gl_Position = u_mvpMatrix * aV;\n}\n";
    // The first text leaves SHADOW undefined and the second defines it in front, so the same
    // source is built with the shadow matrix left out and with it in use.
    for (const std::string& vertex : {stage, "#define SHADOW\n" + stage}) {
        // The first 16 characters are enough to tell the two apart in a failure: one begins with
        // "attribute", the other with "#define".
        SCOPED_TRACE(vertex.substr(0, 16));
        LogCapture logs;
        GLShaderProgram program(renderer.get());
        ASSERT_TRUE(program.linkSources(vertex.c_str(), "varying vec4 vS;\nvoid main(void) { gl_FragColor = vS; }\n"));
        EXPECT_EQ(logs.size(), 0u);
        // Two bits for the two matrices the stage declares. Both are expected in the first pass as
        // well, where the preprocessor removes u_shadow0MVP, so the mask cannot be read as a list
        // of the uniforms active in the linked program.
        EXPECT_EQ(program.rowDerivedUniforms(), (1u << 4) | (1u << 5));
        EXPECT_TRUE(program.drawsInstanced());
    }
}

TEST(ShaderInfoPlacesTest, LinesCountedThroughJoinedTextsAreGivenByFileAndOwnLine) {
    const char* const texts[] = {"one\ntwo\nthree\n", "four\nfive\n"};
    // A length of -1 means the text runs to its terminating zero, as in glShaderSource; 10 is the
    // second text's length given outright.
    const int32_t lengths[] = {-1, 10};
    const std::string files[] = {"GLShaders/Lighting.frag", "GLShaders/Solid.frag"};
    const struct {
        const char* info;
        const char* placed;
    } cases[] = {
        {"0:4(12): error: `x' undeclared\n", "GLShaders/Solid.frag:1(12): error: `x' undeclared\n"},
        {"0:3(1): warning: y", "GLShaders/Lighting.frag:3(1): warning: y"},
        {"ERROR: 0:5: 'z' : undeclared identifier", "ERROR: GLShaders/Solid.frag:2: 'z' : undeclared identifier"},
        {"0(5) : error C1008: undefined variable", "GLShaders/Solid.frag:2 : error C1008: undefined variable"},
        {"1:4(2): error: from a #line string", "1:4(2): error: from a #line string"},
        {"0:0(1): error: no line\nerror: no place", "0:0(1): error: no line\nerror: no place"},
    };
    for (const auto& c : cases) EXPECT_EQ(placeLinesInFiles(c.info, 2, texts, lengths, files), c.placed) << c.info;
}

}  // namespace
}  // namespace vell::test
