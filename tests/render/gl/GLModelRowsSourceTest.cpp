// Vertex stages rewritten to compute their per-object matrices from the model rows: which stages
// are taken, what the declarations become, and that nothing else of the text moves.

#include "render/gl/GLModelRowsSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vell {
namespace {

// It declares none of the matrices under test, so as the default partner it leaves the result of a
// model-rows case to the vertex stage. Its plain u_color declaration also makes it the colour-only
// program in the instance-value cases.
const char* const kFragment = "uniform vec4 u_color;\nvoid main(void) { gl_FragColor = u_color; }\n";

// Passes the vertex stage as counted pieces, the shape shader sources take in GL, so a case can
// split one stage over several strings. The pointers borrow from parts and hold only for the call.
// The fragment goes in as one string with no length array, so it has to be null-terminated.
bool rewrite(const std::vector<std::string>& parts, ModelRowsSource& out, const char* fragment = kFragment) {
    std::vector<const char*> texts;
    std::vector<int32_t> lengths;
    for (const std::string& part : parts) {
        texts.push_back(part.c_str());
        lengths.push_back(int32_t(part.size()));
    }
    return rewriteForModelRows(int32_t(texts.size()), texts.data(), lengths.data(), 1, &fragment, nullptr, out);
}

std::string joinedTexts(const ModelRowsSource& source) {
    std::string all;
    for (const std::string& text : source.texts) all += text;
    return all;
}

TEST(GLModelRowsSourceTest, StagesThatAreAndAreNotRewritten) {
    struct Case {
        const char* what;
        std::vector<std::string> parts;
        const char* fragment;
        bool rewritten;
        // Bit 4 is u_mvpMatrix (id 24), bit 5 is u_shadow0MVP (id 25) and bit 7 is u_shadow2MVP
        // (id 27). A refused stage expects 0.
        uint32_t derived;  // bit (id - 20)
    };
    // One unsuitable declaration refuses the whole stage, even when another name in it could be
    // derived. In the last case the commented declarations neither count nor refuse, though
    // u_other and the [9] would do so in live code, while the one inside #ifdef does count: bits 4
    // and 5 give 0x30.
    const Case cases[] = {
        {"the MVP alone", {"attribute vec4 aV;\nuniform mat4 u_mvpMatrix;\nvoid main(void) { gl_Position = u_mvpMatrix * aV; }\n"},
         kFragment, true, 1u << 4},
        {"every derived matrix, with precision and in two parts",
         {"uniform highp vec4 u_modelMatrix[3];\nuniform vec3 u_normalModelMatrix[ 3 ];\n",
          "uniform vec4 u_modelViewMatrix[3];\nvoid main(void) {}\n"},
         kFragment, true, 7u},
        {"two derived matrices in one declaration",
         {"uniform mat4 u_mvpMatrix, u_shadow2MVP;\nvoid main(void) { gl_Position = u_mvpMatrix * u_shadow2MVP[0]; }\n"},
         kFragment, true, (1u << 4) | (1u << 7)},
        {"a derived matrix beside another name", {"uniform mat4 u_mvpMatrix, u_other;\nvoid main(void) {}\n"},
         kFragment, false, 0},
        {"a derived matrix of another form", {"uniform vec4 u_modelMatrix[4];\nvoid main(void) {}\n"}, kFragment,
         false, 0},
        {"a matrix as a mat4 where rows are expected", {"uniform mat4 u_modelViewMatrix;\nvoid main(void) {}\n"},
         kFragment, false, 0},
        {"only per-view matrices and rows",
         {"attribute vec4 aM0;\nuniform mat4 u_viewProjMatrix;\nvoid main(void) { gl_Position = aM0; }\n"}, kFragment,
         false, 0},
        {"a skinned stage",
         {"uniform mat4 u_mvpMatrix;\nuniform vec4 u_boneMatrices[96];\nvoid main(void) {}\n"}, kFragment, false, 0},
        {"a fragment stage that reads a derived matrix", {"uniform mat4 u_mvpMatrix;\nvoid main(void) {}\n"},
         "uniform vec4 u_modelViewMatrix[3];\nvoid main(void) { gl_FragColor = u_modelViewMatrix[0]; }\n", false, 0},
        {"declarations in comments and switched-off blocks count as written",
         {"// uniform mat4 u_mvpMatrix, u_other;\n/* uniform vec4 u_modelMatrix[9]; */\n#ifdef SHADOW\n"
          "uniform mat4 u_shadow0MVP;\n#endif\nuniform mat4 u_mvpMatrix;\nvoid main(void) {}\n"},
         kFragment, true, (1u << 4) | (1u << 5)},
    };
    for (const Case& c : cases) {
        // A fresh result for each case, so that the empty texts expected after a refusal can't be
        // hidden or faked by an earlier case.
        ModelRowsSource out;
        EXPECT_EQ(rewrite(c.parts, out, c.fragment), c.rewritten) << c.what;
        EXPECT_EQ(out.derived, c.derived) << c.what;
        if (!c.rewritten) {
            EXPECT_TRUE(out.texts.empty()) << c.what;
        }
    }
}

// The declarations give way to globals declared first, their lines kept; main runs after the
// matrices are filled from the rows and the engine's per-view uniforms; rows the stage declares
// itself are not declared again.
TEST(GLModelRowsSourceTest, DeclarationsBecomeGlobalsFilledBeforeTheStagesMain) {
    // The stage declares aM1 but not aM0, and ends without a newline; the checks on the tail below
    // depend on both.
    const std::string stage =
        "attribute vec4 aV;\nattribute vec4 aM1;\nuniform mat4 u_mvpMatrix;\nuniform vec3 u_normalModelViewMatrix[3];\n"
        "void main(void) { gl_Position = u_mvpMatrix * aV + aM1 * u_normalModelViewMatrix[0].x; }";
    ModelRowsSource out;
    ASSERT_TRUE(rewrite({stage}, out));
    // Three pieces: the globals put in front, the stage itself, and the tail with the new main.
    // The checks below index them, hence the ASSERT.
    ASSERT_EQ(out.texts.size(), 3u);
    // The globals lose the uniform qualifier, since a uniform can't be assigned in the shader.
    // Their order is not that of the stage, which declares u_mvpMatrix first.
    EXPECT_EQ(out.texts[0], "#define main vell_main\nvec3 u_normalModelViewMatrix[3];\nmat4 u_mvpMatrix;\n");
    std::string expected = stage;
    // 25 and 40 are the full lengths of the two declarations, semicolon included. Blanking with as
    // many spaces keeps every later character at its offset and line; change the counts along with
    // the declarations in stage.
    expected.replace(expected.find("uniform mat4"), 25, std::string(25, ' '));
    expected.replace(expected.find("uniform vec3"), 40, std::string(40, ' '));
    EXPECT_EQ(out.texts[1], expected);
    const std::string& tail = out.texts[2];
    // rfind with position 0 tests for a prefix. The leading newline puts #undef on a line of its
    // own, and the #undef has to come before the tail's main, which would otherwise be renamed to
    // vell_main too.
    EXPECT_EQ(tail.rfind("\n#undef main\n", 0), 0u) << "a stage ending in a comment does not swallow it";
    EXPECT_NE(tail.find("attribute vec4 aM0;"), std::string::npos);
    EXPECT_EQ(tail.find("attribute vec4 aM1;"), std::string::npos);
    EXPECT_NE(tail.find("uniform mat4 vell_viewProj;"), std::string::npos);
    EXPECT_NE(tail.find("uniform mat3 vell_normalView;"), std::string::npos);
    // The semicolon in the search text keeps vell_viewProj, which is declared here, from matching.
    EXPECT_EQ(tail.find("vell_view;"), std::string::npos) << "no model-view is derived";
    // The stage's main reads u_mvpMatrix, so the assignment has to come before the call.
    EXPECT_LT(tail.find("u_mvpMatrix = vell_viewProj * vell_model;"), tail.find("vell_main();"));
}

TEST(GLModelRowsSourceTest, AVersionLineStaysFirst) {
    ModelRowsSource out;
    // GLSL allows only comments and white space before #version, so the define and the globals
    // can't simply go in front of this stage.
    ASSERT_TRUE(rewrite({"// lit\n  #version 120\nuniform mat4 u_mvpMatrix;\nvoid main(void) {}\n"}, out));
    // One piece more than without a version line: the text up to and including that line is split
    // off as the head.
    ASSERT_EQ(out.texts.size(), 4u);
    EXPECT_EQ(out.texts[0], "// lit\n  #version 120\n");
    EXPECT_EQ(out.texts[1].rfind("#define main vell_main\n", 0), 0u);
    // Both searches give 9, the 7 characters of the comment line plus two spaces, so nothing was
    // put ahead of the directive.
    EXPECT_EQ(joinedTexts(out).find("#version"), out.texts[0].find("#version"));
}

// The per-instance values: which programs carry which, and what their declarations become.
TEST(GLModelRowsSourceTest, InstanceValuesComeFromAttributesThroughVaryings) {
    const char* const vertex = "attribute vec4 aV;\nattribute vec4 aM0;\nvoid main(void) { gl_Position = aM0 * aV; }\n";
    struct Case {
        const char* what;
        const char* vertex;
        const char* fragment;
        bool rewritten;
        // One bit for each value found in either stage; five uniforms in the second case give
        // 0x1F. Refused cases never have this field checked.
        uint32_t carried;
    };
    const Case cases[] = {
        {"the colour", vertex, kFragment, true, 1u << InstanceValueColour},
        {"colour and both lights", vertex,
         "uniform vec4 u_color;\nuniform highp vec4 u_omniLight0; uniform vec3 u_omniLightColor0;\n"
         "uniform vec4 u_omniLight1;\nuniform vec3 u_omniLightColor1;\nvoid main(void) { gl_FragColor = u_color; }\n",
         true, 0x1Fu},
        {"declared in the vertex stage", "uniform vec4 u_color;\nvarying vec4 c;\nvoid main(void) { c = u_color; }\n",
         "varying vec4 c;\nvoid main(void) { gl_FragColor = c; }\n", true, 1u << InstanceValueColour},
        {"none of them", vertex, "void main(void) { gl_FragColor = vec4(1.0); }\n", false, 0},
        {"beside another name", vertex, "uniform vec4 u_color, u_tint;\nvoid main(void) { gl_FragColor = u_color; }\n",
         false, 0},
        {"another type", vertex, "uniform vec3 u_color;\nvoid main(void) { gl_FragColor = vec4(u_color, 1.0); }\n",
         false, 0},
        {"an initialiser", vertex, "uniform vec4 u_color = vec4(1.0);\nvoid main(void) { gl_FragColor = u_color; }\n",
         false, 0},
        {"bone matrices", "uniform vec4 u_boneMatrices[96];\nvoid main(void) { gl_Position = u_boneMatrices[0]; }\n",
         kFragment, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstanceValuesSource out;
        // A mismatch here ends the whole test, so the cases after it don't run; the trace above
        // names the one that failed.
        ASSERT_EQ(c.rewritten, rewriteForInstanceValues(c.vertex, c.fragment, out));
        if (!c.rewritten) continue;
        EXPECT_EQ(c.carried, out.carried);
        EXPECT_EQ(std::string::npos, out.fragment.find("uniform vec4 u_color"));
        // This and the next check hold for every rewritten case only because each of them carries
        // the colour. A new case with lights alone would need them made conditional.
        EXPECT_NE(std::string::npos, out.vertex.find("attribute vec4 vell_instanceColour;"));
        EXPECT_NE(std::string::npos, out.vertex.find("u_color = vell_instanceColour;"));
        // The stage's own main is renamed here as well, but to a different name from the vell_main
        // of the model-rows rewrite.
        EXPECT_NE(std::string::npos, out.vertex.find("void vell_values_main(void)"));
        // Line numbers of the fragment stage stay as written.
        EXPECT_EQ(std::count(out.fragment.begin(), out.fragment.end(), '\n'),
                  std::count(c.fragment, c.fragment + std::strlen(c.fragment), '\n'));
    }
}

}  // namespace
}  // namespace vell
