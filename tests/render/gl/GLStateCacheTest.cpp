// The renderer's cache of GL bindings and sent uniform values: what is bound or sent again
// unchanged makes no GL call, and nothing cached outlives what unbinds it in GL (a delete, a new
// GL table, raw GL calls the renderer is told of).

#include "GLRendererTestSupport.h"

#include "assets/formats/MeshData.h"
#include "assets/formats/TextureChannel.h"
#include "render/RenderUtils.h"
#include "render/RenderableObject.h"
#include "render/SimpleRenderManager.h"
#include "gpu/RendererMaterial.h"
#include "gpu/RendererMesh.h"
#include "render/gl/GLIndexedMesh.h"
#include "render/gl/GLStateCache.h"
#include "render/gl/GLTexture.h"

#include <deque>

namespace vell::test {
namespace {

GLint integer(GLenum name) {
    GLint value = 0;
    gl().glGetIntegerv(name, &value);
    return value;
}

size_t uniformCalls(const GLCallRecorder& recorder) {
    size_t count = 0;
    for (const std::string& call : recorder.calls()) count += call.rfind("glUniform", 0) == 0 ? 1 : 0;
    return count;
}

class GLStateCacheTest : public GLRendererTest {
protected:
    void SetUp() override {
        GLRendererTest::SetUp();
        renderer->disableState(RenderStateDepthTest);
        textured = program("Textured", "Albedo");
        ASSERT_NE(textured, nullptr);
    }
    void TearDown() override {
        renderer->enableState(RenderStateDepthTest);
        GLRendererTest::TearDown();
    }

    std::unique_ptr<RendererMaterial> materialOf(RendererTexture& texture) {
        std::unique_ptr<RendererMaterial> material(renderer->createMaterial(*textured));
        material->addTexture(ChannelAlbedo, &texture);
        renderer->processPendingUploads();
        return material;
    }
    // The textured program and the material over the whole screen.
    void drawWith(RendererMaterial& material) {
        textured->bind();
        material.bind();
        textured->setMatrix2D(kMatrix33Identity);
        drawFullScreenQuadTextured(*renderer);
    }

    std::unique_ptr<GLShaderProgram> textured;
};

TEST_F(GLStateCacheTest, BindingAndSendingTheSameAgainMakesNoGLCall) {
    auto texture = solidTexture(200, 40, 10);
    auto material = materialOf(*texture);
    GLCallRecorder recorder;
    for (int i = 0; i < 3; ++i) drawWith(*material);
    EXPECT_EQ(recorder.count("glUseProgram"), 1u);
    EXPECT_EQ(recorder.count("glBindTexture"), 1u);
    EXPECT_EQ(recorder.count("glUniform1i"), 1u);   // the sampler's unit
    EXPECT_EQ(recorder.count("glUniform3fv"), 1u);  // u_matrix2D
    EXPECT_EQ(recorder.count("glDrawArrays"), 3u);
    EXPECT_TRUE(pixelNear(screen(), 64, 64, {200, 40, 10, 255}));
}

// GL unbinds a deleted object and may hand its name to the next one made: the cache must then
// bind that name again. Each object is bound, bound again (cached: no call), deleted, and its name
// bound once more through the cache.
TEST_F(GLStateCacheTest, ADeleteLeavesNoCachedBindingUnderTheFreedName) {
    GLCallRecorder recorder;
    GLStateCache& state = glState();
    {
        auto texture = solidTexture(255, 0, 0);
        auto material = materialOf(*texture);
        drawWith(*material);
        const uint32_t name = static_cast<GLTexture&>(*texture).getName();
        recorder.clear();
        state.bindTexture(0, GL_TEXTURE_2D, name);
        EXPECT_EQ(recorder.count("glBindTexture"), 0u);
        material.reset();
        texture.reset();
        recorder.clear();
        state.bindTexture(0, GL_TEXTURE_2D, name);
        EXPECT_EQ(recorder.count("glBindTexture"), 1u) << "texture";
        state.bindTexture(0, GL_TEXTURE_2D, 0);
    }
    {
        auto colour = program("Plain", "ColorOnly");
        colour->bind();
        const uint32_t name = colour->program();
        recorder.clear();
        state.useProgram(name);
        EXPECT_EQ(recorder.count("glUseProgram"), 0u);
        colour.reset();
        recorder.clear();
        state.useProgram(name);
        EXPECT_EQ(recorder.count("glUseProgram"), 1u) << "program";
        state.useProgram(0);
    }
    {
        MeshData data;
        data.vertexData.allocate(VERTEX_POSITION_3D | VERTEX_NORMAL, 3);
        data.indexData.allocate(3);
        for (uint32_t i = 0; i < 3; ++i) data.indexData.indices[i] = i;
        auto colour = program("Plain", "ColorOnly");
        auto mesh = std::unique_ptr<RendererMesh>(renderer->createMesh(data, MeshKindIndexed));
        renderer->processPendingUploads();
        colour->bind();
        renderer->drawMesh(*mesh);
        const uint32_t name = static_cast<GLIndexedMesh&>(*mesh).vertexArray();
        EXPECT_EQ(uint32_t(integer(GL_VERTEX_ARRAY_BINDING)), name);
        recorder.clear();
        state.bindVertexArray(name);
        EXPECT_EQ(recorder.count("glBindVertexArray"), 0u);
        mesh.reset();
        recorder.clear();
        state.bindVertexArray(name);
        EXPECT_EQ(recorder.count("glBindVertexArray"), 1u) << "vertex array";
        // Client arrays need array 0, whatever a mesh draw left bound.
        renderer->drawArrays3D(DRAW_MODE_TRIANGLES, data.vertexData.getAttribute(0), 3);
        EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING), 0);
    }
}

TEST_F(GLStateCacheTest, RawGLTheRendererIsToldOfOrANewTableIsUndoneByTheNextBinds) {
    auto red = solidTexture(255, 0, 0);
    auto green = solidTexture(0, 255, 0);
    auto material = materialOf(*red);
    drawWith(*material);
    gl().glUseProgram(0);
    gl().glBindTexture(GL_TEXTURE_2D, static_cast<GLTexture&>(*green).getName());
    renderer->forgetDeviceState();
    drawWith(*material);
    EXPECT_TRUE(pixelNear(screen(), 64, 64, {255, 0, 0, 255}));
    {
        GLCallRecorder recorder;  // another table: another context as far as the cache knows
        drawWith(*material);
        EXPECT_EQ(recorder.count("glUseProgram"), 1u);
        EXPECT_EQ(recorder.count("glBindTexture"), 1u);
    }
}

TEST_F(GLStateCacheTest, UniformsAreSentAgainOnlyWhenTheirValuesOrTheViewChange) {
    auto everything = program("Everything", "Everything");
    ASSERT_NE(everything, nullptr);
    MaterialUniforms uniforms;
    uniforms.colour = {0.5f, 0.25f, 1.0f, 1.0f};
    Matrix44 model = kMatrix44Identity;
    model.setTranslation({1, 2, 3});
    GLCallRecorder recorder;
    everything->bind();
    everything->setMaterialUniforms(uniforms);
    everything->setObjectMatrices(model, kMatrix33Identity);
    recorder.clear();
    everything->bind();
    everything->setMaterialUniforms(uniforms);
    everything->setObjectMatrices(model, kMatrix33Identity);
    EXPECT_EQ(recorder.count("glUseProgram"), 0u);
    EXPECT_EQ(uniformCalls(recorder), 0u) << "nothing changed";
    // A caller's write of u_color is not what the material sent: the material's colour goes again.
    renderer->setColor({1, 1, 1, 1});
    everything->setMaterialUniforms(uniforms);
    GLfloat colour[4] = {};
    gl().glGetUniformfv(everything->program(), everything->getUniformLocation("u_color"), colour);
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{0.5f, 0.25f, 1.0f, 1.0f}));
    recorder.clear();
    renderer->setViewport(renderer->getViewport());  // a new view: per-view and per-object again
    everything->bind();
    everything->setMaterialUniforms(uniforms);
    everything->setObjectMatrices(model, kMatrix33Identity);
    EXPECT_EQ(uniformCalls(recorder), everything->viewRange().count + everything->objectRange().count - 1u)
        << "every per-view and per-object uniform but u_matrix2D";
    recorder.clear();
    renderer->forgetDeviceState();  // raw GL may have written them: everything again
    everything->bind();
    everything->setMaterialUniforms(uniforms);
    everything->setObjectMatrices(model, kMatrix33Identity);
    EXPECT_EQ(uniformCalls(recorder), everything->viewRange().count + everything->objectRange().count - 1u +
                                          everything->materialRange().count - 4u)
        << "and every per-material uniform with a value (not the directional light, nor absent lights' positions)";
}

// A simple layer's objects of one key, whatever their order in the set, are drawn grouped by
// program and material: each program and texture reaches GL once.
TEST_F(GLStateCacheTest, ASimpleLayerDrawsOneKeyGroupedByProgramAndMaterial) {
    struct Quad {
        RenderableObject object;
        RendererMaterial* material = nullptr;
        GLRenderer* renderer = nullptr;
    };
    auto red = solidTexture(255, 0, 0);
    auto green = solidTexture(0, 255, 0);
    auto redMaterial = materialOf(*red);
    auto greenMaterial = materialOf(*green);
    auto second = program("Textured", "Albedo");
    auto secondMaterial = std::unique_ptr<RendererMaterial>(renderer->createMaterial(*second));
    secondMaterial->addTexture(ChannelAlbedo, green.get());
    renderer->processPendingUploads();
    RendererMaterial* materials[] = {redMaterial.get(), greenMaterial.get(), secondMaterial.get()};
    std::deque<Quad> quads;
    SimpleRenderManager manager;
    for (uint32_t i = 0; i < 12; ++i) {
        Quad& q = quads.emplace_back();
        q.object.owner = &q;
        q.object.shader = i % 3 == 2 ? second.get() : textured.get();
        q.object.materialKey = i % 3 + 1;
        q.material = materials[i % 3];
        q.renderer = renderer.get();
        static constexpr RenderableFunctions kQuadFunctions{
            .drawFn =
                [](RenderableObject* o) {
                    GLRenderer& r = *static_cast<Quad*>(o->owner)->renderer;
                    r.currentProgram()->setMatrix2D(kMatrix33Identity);
                    drawFullScreenQuadTextured(r);
                },
            .bindMaterialFn = [](RenderableObject* o) { static_cast<Quad*>(o->owner)->material->bind(); },
        };
        q.object.functions = &kQuadFunctions;
        manager.add(&q.object);
    }
    GLCallRecorder recorder;
    manager.collect(*renderer);
    manager.draw();
    manager.endFrame();
    EXPECT_EQ(recorder.count("glDrawArrays"), 12u);
    EXPECT_EQ(recorder.count("glUseProgram"), 2u);
    EXPECT_LE(recorder.count("glBindTexture"), 3u);
}

}  // namespace
}  // namespace vell::test
