#pragma once
// The renderer over desktop OpenGL (compatibility profile) with GLSL programs. It acts on the
// context current on the frame thread, builds its own 2-D colour program in initGL, and runs
// the GL work that textures, materials and meshes queue from any thread at the frame's
// pending-upload step: textures, then materials, then meshes, newest first within each list.
// It keeps no copy of the GL state: callers pair enableState with disableState and
// setBlendMode with resetBlendMode.

#include "core/Mutex.h"
#include "core/PageBlock.h"
#include "core/math/Matrix44.h"
#include "render/LayerEnvironment.h"
#include "render/Viewport.h"
#include "gpu/Renderer.h"
#include "gpu/TextureLevelUploader.h"
#include "render/gl/GLLimits.h"

#include <cstdint>
#include <vector>

namespace vell {

class CoreContext;
class GLRenderTargetSet;
class GLShaderProgram;

// The staging storage GPU-mesh uploads borrow from as from a stack.
struct ScratchArea {
    char* base = nullptr;
    char* top = nullptr;
};

// The renderer's own 2-D colour program: u_matrix2D and u_color.
struct BuiltInProgram {
    uint32_t vertexShader = 0;
    uint32_t fragmentShader = 0;
    GLShaderProgram* program = nullptr;

    // Compiles both sources and links them; keeps the program only when the link succeeds.
    void build(class GLRenderer& renderer);
    bool isBuilt() const { return program != nullptr; }
    // Deletes both shader objects and the program; the record is empty afterwards.
    void release();
};

class GLRenderer final : public Renderer, public TextureLevelUploader {
public:
    // Makes no GL call; the object holds its staging storage in the same allocation.
    GLRenderer(CoreContext* core, GLRenderTargetSet* targets);
    // Deletes the built-in program; GL work still queued is dropped.
    ~GLRenderer() override;
    GLRenderer(const GLRenderer&) = delete;
    GLRenderer& operator=(const GLRenderer&) = delete;

    void initGL() override;
    void setTextureQuality(int32_t level) override { textureQuality_ = level; }
    int32_t getTextureQuality() const override { return textureQuality_; }
    void processPendingUploads() override;
    // The next instanced draw writes the first row buffer again.
    void endFrame() override { instanceDraws_ = 0; }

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

    RendererShader* createShaderProgram(const ShaderProgramDesc& description) override;
    RendererMaterial* createMaterial(RendererShader& shader) override;
    // A description of type cube is made 2-D: these textures fill one 2-D image.
    RendererTexture* createBitmapTexture(const Bitmap& bitmap, const TextureDescription& description) override;
    RendererTexture* createRenderTargetTexture(int32_t width, int32_t height,
                                               const TextureDescription& description) override;
    // A GLIndexedMesh, GLHwSkinnedMesh or GLSwSkinnedMesh; the upload waits for the next frame.
    RendererMesh* createMesh(const MeshData& mesh, uint32_t kind) override;
    // An indexed or hardware-skinned mesh (the latter with the bones the program holds); a
    // software-skinned one is drawn only by drawSkinnedMesh.
    void drawMesh(RendererMesh& mesh) override;
    // An indexed mesh under a program that draws instanced (GLShaderProgram::drawsInstanced) on a
    // driver with instancing: the rows of the models go to the renderer's instance buffer, read
    // by "aM0" to "aM2" once per instance.
    bool drawMeshInstanced(RendererMesh& mesh, const Matrix44* models, uint32_t count) override;
    // The same with the models and values the caller gives (the models written on request where it
    // keeps none), read only when the draw's buffer holds other rows than those of the number
    // given. kAlikeValuesMinimumRows rows or more whose values are alike (given once, or found
    // so) draw with the current program's program for alike values, where it has one; values
    // given once are else read by every instance.
    bool drawMeshInstancedRows(RendererMesh& mesh, const InstanceRows& rows) override;
    // Instanced draws so far whose rows had to be uploaded (those of the draw at the same place
    // in the last frame differed).
    uint64_t instanceRowUploads() const { return rowUploads_; }
    // An indexed mesh is drawn as by drawMesh.
    void drawSkinnedMesh(RendererMesh& mesh, const Matrix44* bones, int32_t count) override;

    void clearCurrentProgram() override { currentProgram_ = nullptr; }
    const Viewport& getViewport() const override { return viewport_; }
    RendererShader* currentProgram() const override;
    void setShadowMatrix(int32_t index, const Viewport& viewport) override;
    void forgetDeviceState() override;
    // Moves on whenever the viewport, environment or a shadow matrix is set: programs send their
    // per-view and per-object values again only after it moved. Never 0.
    uint32_t viewGeneration() const { return viewGeneration_; }

    // TextureLevelUploader: plain GL textures that PVR textures fill level by level.
    RendererTexture* createLevelTexture() override;
    void uploadLevels(RendererTexture& texture, const TextureDescription& description,
                      const TextureLevelUpload* levels, uint32_t count) override;
    void queueTextureUpload(PendingUpload& node) override;
    void cancelTextureUpload(PendingUpload& node) override;
    // The material and mesh lists, likewise under their own locks.
    void queueMaterialUpdate(PendingUpload& node);
    void cancelMaterialUpdate(PendingUpload& node);
    void queueMeshUpload(PendingUpload& node);
    void cancelMeshUpload(PendingUpload& node);

    CoreContext* coreContext() const { return core_; }
    GLRenderTargetSet* renderTargets() const { return targets_; }
    void setCurrentProgram(GLShaderProgram* program) { currentProgram_ = program; }
    GLShaderProgram* currentGLProgram() const { return currentProgram_; }
    const Matrix44& shadowMatrix(int32_t index) const { return shadowMatrices_[index]; }
    ScratchArea& scratchArea() { return scratch_; }
    // Moves the scratch top forward by bytes: null, reported, when they do not fit in what is
    // left of the staging storage. Give the same count back before returning.
    char* borrowScratch(size_t bytes);
    void returnScratch(size_t bytes);
    // The built-in 2-D colour program; null until initGL has built it.
    GLShaderProgram* builtInProgram() const { return builtIn_.program; }

private:
    struct PendingList {
        Mutex mutex{MutexNormal};
        PendingUpload* head = nullptr;
    };
    static void push(PendingList& list, PendingUpload& node);
    static void unlink(PendingList& list, PendingUpload& node);
    static void run(PendingList& list);
    // Clears the part of the bound target the full-screen fill would paint to the colour, when
    // that gives the same bytes (no blending, stencil, alpha test or logic op); false, with
    // nothing done, when only the quad paints it right.
    bool clearLikeFill(const Vector4& colour);
    void nextViewGeneration() { viewGeneration_ = viewGeneration_ + 1 == 0 ? 1 : viewGeneration_ + 1; }
    // Both instanced draws: the models, and the values where given and the program takes them.
    bool drawRows(RendererMesh& mesh, const InstanceRows& rows);

    CoreContext* core_;
    GLRenderTargetSet* targets_;
    LayerEnvironment environment_;
    GLShaderProgram* currentProgram_ = nullptr;
    Viewport viewport_;
    Matrix44 shadowMatrices_[kShadowMatrixCount];
    int32_t textureQuality_ = 0;
    BuiltInProgram builtIn_;
    PendingList textures_;
    PendingList materials_;
    PendingList meshes_;
    bool fillWithoutProgramReported_ = false;
    uint32_t viewGeneration_ = 1;
    ScratchArea scratch_;
    // The instanced draws' rows: a buffer for each instanced draw of a frame (the n-th draw of
    // every frame writes the n-th, cycling after kInstanceRowBuffers), each keeping the storage of
    // its largest draw, so a steady frame writes into storage the driver already holds instead of
    // having it made anew, and no draw overwrites rows an earlier draw of its frame may still read.
    // A buffer holds the models, then the values (one row of them when alike). It keeps no copy of
    // them, only their sizes and hashes of their bytes: the same rows again (a scene that did not
    // move) are not uploaded again, and rows given under the number of those it holds are not even
    // read.
    struct InstanceRowBuffer {
        uint32_t name = 0;
        size_t bytes = 0;             // the storage the driver made
        size_t heldModelBytes = 0;    // the models held, from byte 0
        size_t heldValueBytes = 0;    // the values held, after the models
        uint64_t heldHash = 0;        // of the models' bytes, then the values'
        // Of the bytes of the models' first part (kInstanceRowPart of them, or all when fewer).
        uint64_t heldFirstPartHash = 0;
        uint64_t heldId = 0;          // the number of the rows held; 0 for none
        // Whether every value row held is the first one, found for rows of that many bytes (0: not
        // yet found for what is held).
        bool alike = false;
        uint32_t alikeRowBytes = 0;
    };
    InstanceRowBuffer instanceBuffers_[kInstanceRowBuffers];
    uint32_t instanceDraws_ = 0;  // instanced draws since the frame began
    uint64_t rowUploads_ = 0;     // instanced draws whose rows were uploaded
    std::vector<float> instanceRows_;  // drawMeshInstanced's models as rows
    // kScratchBytes, zero-filled; only the pages the largest upload wrote take memory.
    PageBlock staging_{kScratchBytes};
};

}  // namespace vell
