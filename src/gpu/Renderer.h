#pragma once
// The engine's whole view of the graphics device: render-state switches, the current view and
// environment, immediate drawing for debug output and small dynamic geometry, factories for GPU
// resources and the per-frame point at which queued GPU work runs.
//
// Drawing and state operations run on the frame thread, which holds the graphics context. The
// texture, material and mesh factories make no device call and may be used from any thread:
// their objects queue their device work for the next processPendingUploads. Factory results are
// owned by the caller, deleted through their virtual destructors before the renderer.

#include "gpu/RenderLimits.h"

#include <cstdint>

namespace vell {

class Bitmap;
struct MeshData;
class RendererMaterial;
class RendererMesh;
class RendererShader;
class RendererTexture;
struct BoundingBox;
struct LayerEnvironment;
struct Matrix44;
struct ShaderProgramDesc;
struct TextureDescription;
struct Vector2;
struct Vector3;
struct Vector4;
struct Viewport;

// Writes the models of an instanced draw's instances when the renderer asks for them, for a
// caller that keeps no copy: InstanceRows::modelWriter.
class InstanceModelWriter {
public:
    // The models of instances [first, first + count) at out, twelve floats each, laid out as
    // InstanceRows::models.
    virtual void writeModels(uint32_t first, uint32_t count, float* out) const = 0;

protected:
    ~InstanceModelWriter() = default;
};

// The instances of one instanced draw: each model as its rows 0 to 2 (x, y, z and translation of
// each), twelve floats an instance, as the caller keeps them (models) or written on request
// (modelWriter, where models is null: the renderer asks for those it must read, a part at a time,
// and the same again as often as it reads them); then the current program's
// instanceValueFloats() floats of each instance's own values, or of all of them once when they
// are alike (values null when the program takes none). rowsId 0, or a number naming these
// models and values: given again under the number they were first given with, they hold the
// same values, so a renderer holding them already need not read them.
struct InstanceRows {
    const float* models = nullptr;
    const InstanceModelWriter* modelWriter = nullptr;
    const float* values = nullptr;
    uint32_t count = 0;
    bool valuesAlike = false;
    uint64_t rowsId = 0;
};

class Renderer {
public:
    virtual ~Renderer() = default;

    // Default device state, then the built-in 2-D colour program unless it is built.
    virtual void initGL() = 0;
    // The number of largest mip levels texture loaders drop (0 keeps all).
    virtual void setTextureQuality(int32_t level) = 0;
    virtual int32_t getTextureQuality() const = 0;
    // Runs the queued texture, then material, then mesh work, newest first within each list.
    virtual void processPendingUploads() = 0;
    virtual void endFrame() = 0;

    // Copies the view that the per-view uniforms read.
    virtual void setViewport(const Viewport& viewport) = 0;
    // Copies the environment; with its fill flag set, first paints the bound target (within the
    // scissor) in its colour, leaving depth untouched.
    virtual void setEnvironment(const LayerEnvironment& environment) = 0;
    virtual const LayerEnvironment& getEnvironment() const = 0;

    // RenderState codes; any other value is fatal. Callers pair enable with disable.
    virtual void enableState(uint32_t state) = 0;
    virtual void disableState(uint32_t state) = 0;
    // DepthFunc codes; any other value is fatal.
    virtual void setDepthFunc(uint32_t function) = 0;
    virtual void setFrontFace(uint32_t frontFace) = 0;
    virtual void setPolygonOffset(float factor, float units) = 0;
    // BlendMode codes 1 to 11; others are fatal. Callers pair set with reset.
    virtual void setBlendMode(uint32_t mode) = 0;
    virtual void resetBlendMode(uint32_t mode) = 0;
    // The current program's "u_color"; needs a current program.
    virtual void setColor(const Vector4& colour) = 0;

    // Debug drawing with whatever program and colour are current.
    virtual void drawLineSegment(const Vector3* points) = 0;  // two points
    virtual void drawLine(const Vector3& from, const Vector3& to) = 0;
    virtual void drawLine2D(const Vector2& from, const Vector2& to) = 0;
    virtual void drawBox(const Vector3& min, const Vector3& max) = 0;
    virtual void drawBoundingBox(const BoundingBox& box) = 0;
    // The 2 × 2 textured quad in the plane y = 0 around the origin.
    virtual void drawDebugQuad() = 0;

    // Immediate draws from client-memory float arrays; mode is a DrawMode. Optional arrays may
    // be null; vertexCount of the element draws is ignored.
    virtual void drawArrays2D(uint32_t mode, const float* positions, int32_t count) = 0;
    virtual void drawArrays2DTextured(uint32_t mode, const float* positions, const float* uvs, int32_t count) = 0;
    virtual void drawArrays3D(uint32_t mode, const float* positions, int32_t count) = 0;
    virtual void drawArrays3DTextured(uint32_t mode, const float* positions, const float* uvs, int32_t count) = 0;
    virtual void drawArrays3DTexturedColored(uint32_t mode, const float* positions, const float* uvs,
                                             const float* colours, int32_t count) = 0;
    virtual void drawElements3D(uint32_t mode, const float* positions, const float* normals, const float* uvs,
                                const float* colours, int32_t vertexCount, const uint32_t* indices,
                                int32_t indexCount) = 0;
    virtual void drawElements2D(uint32_t mode, const float* positions, const float* uvs, int32_t vertexCount,
                                const uint32_t* indices, int32_t indexCount) = 0;
    // Interleaved position, normal, texture coordinate and colour; stride in bytes.
    virtual void drawInterleavedPNTC(uint32_t mode, const float* vertices, int32_t stride, int32_t count) = 0;
    // Interleaved position, texture coordinate and colour.
    virtual void drawInterleavedPTC(uint32_t mode, const float* vertices, int32_t stride, int32_t count) = 0;

    // Compiles and links at once (frame thread); null when loading fails.
    virtual RendererShader* createShaderProgram(const ShaderProgramDesc& description) = 0;
    virtual RendererMaterial* createMaterial(RendererShader& shader) = 0;
    // Copies the description and the pixels before it returns; the upload runs at the next
    // processPendingUploads.
    virtual RendererTexture* createBitmapTexture(const Bitmap& bitmap, const TextureDescription& description) = 0;
    virtual RendererTexture* createRenderTargetTexture(int32_t width, int32_t height,
                                                       const TextureDescription& description) = 0;
    // kind is a MeshKind; any other value is fatal. The mesh data is read by the deferred
    // upload, so the caller keeps it alive and unchanged until the next frame has started.
    virtual RendererMesh* createMesh(const MeshData& mesh, uint32_t kind) = 0;
    // Both need a current program.
    virtual void drawMesh(RendererMesh& mesh) = 0;
    // Draws the mesh once for each model matrix in one call, when the device and the current
    // program can; false, with nothing drawn, when they cannot (the caller draws one by one).
    virtual bool drawMeshInstanced(RendererMesh&, const Matrix44*, uint32_t) { return false; }
    // The same with the instances given as InstanceRows: uploaded as they are, or not at all where
    // the renderer holds them already.
    virtual bool drawMeshInstancedRows(RendererMesh&, const InstanceRows&) { return false; }
    virtual void drawSkinnedMesh(RendererMesh& mesh, const Matrix44* bones, int32_t count) = 0;

    // Forgets the current program (no device call).
    virtual void clearCurrentProgram() = 0;
    virtual const Viewport& getViewport() const = 0;
    virtual RendererShader* currentProgram() const = 0;
    // Shadow matrix index (0 to 3) := bias × the viewport's view-projection.
    virtual void setShadowMatrix(int32_t index, const Viewport& viewport) = 0;
    // Forgets which device objects and uniform values the renderer believes bound or sent, so
    // that the next binds reach the device. Code that changed device state behind the renderer
    // calls it before drawing through it again; the render managers call it as a draw starts.
    virtual void forgetDeviceState() {}
};

}  // namespace vell
