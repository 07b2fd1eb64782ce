#pragma once
// A device-free renderer and render-target set for tests: every call is recorded as one line of
// text ("setViewport 640x480", "enableState 5", "bindTarget 0 0 0,0,640,480", ...) so that tests
// compare exact call sequences. Shaders, materials, textures and meshes it makes record into the
// same list.

#include "render/RenderTargetSet.h"
#include "gpu/Renderer.h"
#include "render/LayerEnvironment.h"
#include "render/Viewport.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vell {
struct PendingUpload;
}

namespace vell::test {

class RecordingRenderer : public Renderer, public RenderTargetSet {
public:
    RecordingRenderer();
    ~RecordingRenderer() override;

    // Appends a printf-formatted line.
    void record(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::vector<std::string>& calls() const { return calls_; }
    // Off: calls are not recorded (so that allocation counts see only the code under test).
    void setRecording(bool on) { recording_ = on; }
    void clearCalls() {
        std::lock_guard<std::mutex> lock(callsMutex_);
        calls_.clear();
    }
    // Makes bindTarget refuse the target (it still records the call, marked "refused").
    void refuseTarget(uint8_t target) { refusedTargets_.insert(target); }
    // Makes createShaderProgram fail (it still records the call), as a program that does not build.
    void refusePrograms(bool refuse) { refusePrograms_ = refuse; }

    // Renderer
    void initGL() override;
    void setTextureQuality(int32_t level) override;
    int32_t getTextureQuality() const override { return textureQuality_; }
    void processPendingUploads() override;
    void endFrame() override;
    void setViewport(const Viewport& viewport) override;
    void setEnvironment(const LayerEnvironment& environment) override;
    const LayerEnvironment& getEnvironment() const override { return environment_; }
    void enableState(uint32_t state) override;
    void disableState(uint32_t state) override;
    void setDepthFunc(uint32_t function) override;
    void setFrontFace(uint32_t frontFace) override;
    void setPolygonOffset(float factor, float units) override;
    void setBlendMode(uint32_t mode) override;
    void resetBlendMode(uint32_t mode) override;
    void setColor(const Vector4& colour) override;
    void drawLineSegment(const Vector3* points) override;
    void drawLine(const Vector3& from, const Vector3& to) override;
    void drawLine2D(const Vector2& from, const Vector2& to) override;
    void drawBox(const Vector3& min, const Vector3& max) override;
    void drawBoundingBox(const BoundingBox& box) override;
    void drawDebugQuad() override;
    void drawArrays2D(uint32_t mode, const float* positions, int32_t count) override;
    void drawArrays2DTextured(uint32_t mode, const float* positions, const float* uvs, int32_t count) override;
    void drawArrays3D(uint32_t mode, const float* positions, int32_t count) override;
    void drawArrays3DTextured(uint32_t mode, const float* positions, const float* uvs, int32_t count) override;
    void drawArrays3DTexturedColored(uint32_t mode, const float* positions, const float* uvs, const float* colours,
                                     int32_t count) override;
    void drawElements3D(uint32_t mode, const float* positions, const float* normals, const float* uvs,
                        const float* colours, int32_t vertexCount, const uint32_t* indices,
                        int32_t indexCount) override;
    void drawElements2D(uint32_t mode, const float* positions, const float* uvs, int32_t vertexCount,
                        const uint32_t* indices, int32_t indexCount) override;
    void drawInterleavedPNTC(uint32_t mode, const float* vertices, int32_t stride, int32_t count) override;
    void drawInterleavedPTC(uint32_t mode, const float* vertices, int32_t stride, int32_t count) override;
    // A recording shader named after the first vertex part.
    RendererShader* createShaderProgram(const ShaderProgramDesc& description) override;
    RendererMaterial* createMaterial(RendererShader& shader) override;
    RendererTexture* createBitmapTexture(const Bitmap& bitmap, const TextureDescription& description) override;
    RendererTexture* createRenderTargetTexture(int32_t width, int32_t height,
                                               const TextureDescription& description) override;
    RendererMesh* createMesh(const MeshData& mesh, uint32_t kind) override;
    void drawMesh(RendererMesh& mesh) override;
    void drawSkinnedMesh(RendererMesh& mesh, const Matrix44* bones, int32_t count) override;
    void clearCurrentProgram() override;
    const Viewport& getViewport() const override { return viewport_; }
    RendererShader* currentProgram() const override { return currentProgram_; }
    void setShadowMatrix(int32_t index, const Viewport& viewport) override;

    // RenderTargetSet
    bool bindTarget(uint8_t target, uint8_t face, int32_t x, int32_t y, int32_t width, int32_t height) override;
    void clear(const Vector4& colour, uint32_t flags) override;
    void setScissor(const Vector2& position, const Vector2& size) override;
    // Targets 0 and those given to setTargets; sizes are recorded ("setTargetSize 1 64x32").
    bool hasTarget(uint32_t target) const override { return target == 0 || (target < 32 && (targets_ >> target & 1) != 0); }
    void setTargetSize(uint32_t target, uint32_t width, uint32_t height) override;
    // The configured off-screen targets, one bit each (bit 1 is target 1).
    void setTargets(uint32_t mask) { targets_ = mask; }
    // Lent textures are kept per target 1 to 8 ("setTargetTexture 2", "clearTargetTexture 2").
    void setTargetTexture(uint32_t target, RendererTexture* texture) override;
    void clearTargetTexture(uint32_t target) override;
    RendererTexture* getTargetTexture(uint32_t target) const override;
    // Textures made and not yet deleted.
    int32_t liveTextureCount() const { return liveTextures_; }
    void textureDeleted() { --liveTextures_; }

    // The texture list of a renderer that uploads levels: processPendingUploads runs it.
    void queueTextureUpload(PendingUpload& node);
    void cancelTextureUpload(PendingUpload& node);

    // Used by the recording shader's bind.
    void setCurrentProgram(RendererShader* shader) { currentProgram_ = shader; }

    // Gives every program a uniform of that name at location, holding linked (its value at link)
    // until one of the program's setters changes it; other names have no location.
    void declareUniform(const std::string& name, int32_t location, const std::array<float, 4>& linked);
    // What the program holds at a declared location (ints and bools as floats).
    std::array<float, 4> uniformValue(const RendererShader& shader, int32_t location) const;
    // Used by the recording shader.
    int32_t uniformLocation(const std::string& name) const;
    void holdUniform(const RendererShader& shader, int32_t location, const std::array<float, 4>& value);
    void forgetUniforms(const RendererShader& shader);

private:
    // The asset loader's thread records (meshes, textures) while the frame thread does.
    std::mutex callsMutex_;
    std::vector<std::string> calls_;
    std::set<uint8_t> refusedTargets_;
    bool refusePrograms_ = false;
    bool recording_ = true;
    int32_t textureQuality_ = 0;
    Viewport viewport_;
    LayerEnvironment environment_;
    RendererShader* currentProgram_ = nullptr;
    PendingUpload* pending_ = nullptr;
    uint32_t targets_ = 0;
    RendererTexture* lentTextures_[kMaxOffscreenTargets] = {};
    int32_t liveTextures_ = 0;
    std::map<std::string, std::pair<int32_t, std::array<float, 4>>> declaredUniforms_;
    std::map<std::pair<const RendererShader*, int32_t>, std::array<float, 4>> heldUniforms_;
};

}  // namespace vell::test
