// GPU materials: requests resolved against the program's samplers at the pending-upload step,
// bound to texture units in binding order.

#include "GLRendererTestSupport.h"

#include "assets/formats/TextureChannel.h"
#include "core/HashId.h"
#include "render/RenderUtils.h"
#include "render/gl/GLMaterial.h"
#include "render/gl/GLTexture.h"

namespace vell::test {
namespace {

// Checks how a material turns texture requests into texture unit bindings. Adding a texture or
// render target records a request and queues the material; processPendingUploads then looks up the
// program's sampler for each channel and makes the bindings that bind() later uses. The fixture's
// program declares samplers for albedo and normal, so requests for other channels drop out.
// Materials hold raw texture pointers, so the fixture owns the textures and each test frees its
// material before TearDown clears them.
class GLMaterialTest : public GLRendererTest {
protected:
    void SetUp() override {
        GLRendererTest::SetUp();
        shader = program("Textured", "AlbedoNormal");
        ASSERT_NE(shader, nullptr);
    }
    void TearDown() override {
        textures.clear();
        shader.reset();
        GLRendererTest::TearDown();
    }
    GLTexture* solid(uint8_t r, uint8_t g, uint8_t b) {
        // The vector takes ownership and the caller gets a borrowed pointer, good until TearDown.
        // Growth of the vector moves the owning pointers, not the textures, so pointers handed out
        // earlier stay valid.
        textures.emplace_back(static_cast<GLTexture*>(solidTexture(r, g, b).release()));
        return textures.back().get();
    }

    std::unique_ptr<GLShaderProgram> shader;
    std::vector<std::unique_ptr<GLTexture>> textures;
};

TEST_F(GLMaterialTest, OnlyChannelsWhoseSamplerTheShaderDeclaresTakeUnits) {
    GLTexture* albedo = solid(200, 100, 0);
    GLTexture* spec = solid(7, 7, 7);
    GLTexture* normal = solid(0, 0, 150);
    std::unique_ptr<GLMaterial> material(static_cast<GLMaterial*>(renderer->createMaterial(*shader)));
    material->addTexture(ChannelAlbedo, albedo);
    material->addTexture(ChannelSpec, spec);
    material->addTexture(ChannelNormal, normal);
    EXPECT_EQ(material->bindingCount(), 0u);
    renderer->processPendingUploads();
    // Of three requests, spec finds no sampler and leaves no gap: normal, requested third, becomes
    // binding 1.
    ASSERT_EQ(material->bindingCount(), 2u);
    EXPECT_EQ(material->binding(0).name, albedo->getName());
    EXPECT_EQ(material->binding(1).name, normal->getName());
    EXPECT_EQ(material->binding(0).location, shader->getUniformLocation("tA"));
    EXPECT_EQ(material->binding(1).location, shader->getUniformLocation("tN"));
    EXPECT_FALSE(material->resolutionQueued());

    shader->bind();
    material->bind();
    setRawMatrix2D(*renderer, kMatrix33Identity);
    drawFullScreenQuadTextured(*renderer);
    material->unbind();
    // Red and green can come only from the albedo texture and blue only from the normal one, so a
    // swapped or unbound unit would change the colour.
    EXPECT_TRUE(pixelNear(screen(), 64, 64, {200, 100, 150, 255}));
    // Starting at -1 keeps a query that wrote nothing from passing as the 0 that unbind should
    // leave.
    GLint unit1 = -1;
    gl().glActiveTexture(GL_TEXTURE1);
    gl().glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit1);
    EXPECT_EQ(unit1, 0);
    // The active unit is context state that outlives this test, so unit 0 is selected again.
    gl().glActiveTexture(GL_TEXTURE0);
}

TEST_F(GLMaterialTest, AddsInOneFrameQueueOneResolution) {
    GLTexture* albedo = solid(1, 2, 3);
    std::unique_ptr<GLMaterial> material(static_cast<GLMaterial*>(renderer->createMaterial(*shader)));
    material->addTexture(ChannelAlbedo, albedo);
    material->addTexture(ChannelNormal, albedo);
    EXPECT_TRUE(material->resolutionQueued());
    GLCallRecorder recorder;
    renderer->processPendingUploads();
    // One lookup for each of the two requests; resolving the material a second time would raise
    // the count.
    EXPECT_EQ(recorder.count("glGetUniformLocation"), 2u);
    EXPECT_EQ(material->bindingCount(), 2u);

    // Cleared, then new requests before the next frame: only those are resolved.
    material->clearTextures();
    material->addTexture(ChannelNormal, albedo);
    renderer->processPendingUploads();
    ASSERT_EQ(material->bindingCount(), 1u);
    EXPECT_EQ(material->binding(0).location, shader->getUniformLocation("tN"));
}

TEST_F(GLMaterialTest, ADeletedMaterialNeverResolves) {
    // The first material is deleted with nothing requested, the second while queued. Deleting must
    // take it off the queue, or the upload step would reach a freed object.
    delete renderer->createMaterial(*shader);
    RendererMaterial* material = renderer->createMaterial(*shader);
    material->addTexture(ChannelAlbedo, solid(1, 1, 1));
    delete material;
    GLCallRecorder recorder;
    renderer->processPendingUploads();
    EXPECT_EQ(recorder.count("glGetUniformLocation"), 0u);
}

TEST_F(GLMaterialTest, RenderTargetNamesSelectTheirTargetsAndOthersAreLeftOut) {
    std::unique_ptr<GLMaterial> material(static_cast<GLMaterial*>(renderer->createMaterial(*shader)));
    material->addRenderTarget(ChannelNormal, HashId("@rt3"));
    material->addRenderTarget(ChannelAlbedo, HashId("@sky"));
    // Capture starts after the requests are made, so the one record counted below comes from
    // resolving them.
    LogCapture logs;
    renderer->processPendingUploads();
    ASSERT_EQ(material->bindingCount(), 1u);
    // The binding stores one more than the number in the name, so @rt3 gives 4. The name @sky
    // selects no target and is logged instead of bound.
    EXPECT_EQ(material->binding(0).renderTarget, 4u);
    EXPECT_EQ(logs.size(), 1u);
}

TEST_F(GLMaterialTest, ANinthRequestIsDroppedAndReported) {
    std::unique_ptr<GLMaterial> material(static_cast<GLMaterial*>(renderer->createMaterial(*shader)));
    GLTexture* texture = solid(1, 1, 1);
    for (uint32_t i = 0; i < kMaxMaterialTextures; ++i) material->addTexture(ChannelDecal0 + i, texture);
    // The loop has filled the material to its limit without being captured, so the single record
    // belongs to the extra request.
    LogCapture logs;
    material->addTexture(ChannelAlbedo, texture);
    EXPECT_EQ(material->requestCount(), kMaxMaterialTextures);
    EXPECT_EQ(logs.size(), 1u);
    renderer->processPendingUploads();
    EXPECT_EQ(material->bindingCount(), 2u);  // of decal0 … generic0 the shader declares albedo and normal
}

}  // namespace
}  // namespace vell::test
