/*
 * Stands in for a GPU renderer by turning calls into lines of text, and keeps just the state that
 * its getters answer from. The create methods return small objects, and shaders, materials and
 * textures hold a reference to the renderer that made them, so it must outlive them. A uniform
 * value goes from a shader's setter into a map in the renderer, keyed by shader and location, and
 * comes back through the shader's getters. Nothing is drawn, so vertex arrays, matrices and
 * bitmaps are not read.
 */
#include "RecordingRenderer.h"

#include "core/HashId.h"
#include "core/math/BoundingBox.h"
#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"
#include "gpu/PendingUpload.h"
#include "gpu/RendererMaterial.h"
#include "gpu/RendererMesh.h"
#include "gpu/RendererShader.h"
#include "gpu/RendererTexture.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace vell::test {

namespace {

// Keeps no uniform values itself: setters that hold a value file it in the renderer under this
// object's address.
class RecordingShader : public RendererShader {
public:
    RecordingShader(RecordingRenderer& renderer, std::string name) : renderer_(renderer), name_(std::move(name)) {}
    ~RecordingShader() override {
        renderer_.record("deleteShader %s", name_.c_str());
        // A later shader may be given this same address and would otherwise start with the old
        // values.
        renderer_.forgetUniforms(*this);
    }

    void bind() override {
        renderer_.setCurrentProgram(this);
        renderer_.record("bind %s", name_.c_str());
    }
    void setMaterialUniforms(const MaterialUniforms&) override { renderer_.record("setMaterialUniforms %s", name_.c_str()); }
    // Names are declared on the renderer, so the answer is the same for every shader. The name
    // must not be null, as it is made into a std::string.
    int32_t getUniformLocation(const char* name) override { return renderer_.uniformLocation(name); }
    void getUniformFloats(int32_t location, float (&values)[4]) override {
        const std::array<float, 4> held = renderer_.uniformValue(*this, location);
        std::copy(held.begin(), held.end(), values);
    }
    // Values are held as floats, so the cast cuts off any fraction: a location set to 2.75 with
    // setFloat reads back here as 2.
    void getUniformInts(int32_t location, int32_t (&values)[4]) override {
        const std::array<float, 4> held = renderer_.uniformValue(*this, location);
        for (size_t i = 0; i < 4; ++i) values[i] = static_cast<int32_t>(held[i]);
    }
    void setBool(int32_t location, bool value) override {
        renderer_.record("setBool %d %d", location, value);
        // The braces fill just the first of the four floats and the rest become zero, so true is
        // held as 1,0,0,0.
        renderer_.holdUniform(*this, location, {value ? 1.0f : 0.0f});
    }
    void setInt(int32_t location, int32_t value) override {
        renderer_.record("setInt %d %d", location, value);
        // A float holds whole numbers exactly up to 16777216; 16777217 would read back as
        // 16777216.
        renderer_.holdUniform(*this, location, {static_cast<float>(value)});
    }
    void setFloat(int32_t location, float value) override {
        renderer_.record("setFloat %d %g", location, value);
        renderer_.holdUniform(*this, location, {value});
    }
    void setVector2(int32_t location, const Vector2& v) override { renderer_.record("setVector2 %d %g,%g", location, v.x, v.y); }
    void setVector3(int32_t location, const Vector3& v) override {
        renderer_.record("setVector3 %d %g,%g,%g", location, v.x, v.y, v.z);
        renderer_.holdUniform(*this, location, {v.x, v.y, v.z});
    }
    void setVector4(int32_t location, const Vector4& v) override {
        renderer_.record("setVector4 %d %g,%g,%g,%g", location, v.x, v.y, v.z, v.w);
    }
    void setFloat2(int32_t location, float x, float y) override { renderer_.record("setFloat2 %d %g,%g", location, x, y); }
    void setFloat3(int32_t location, float x, float y, float z) override {
        renderer_.record("setFloat3 %d %g,%g,%g", location, x, y, z);
    }
    void setFloat4(int32_t location, float x, float y, float z, float w) override {
        renderer_.record("setFloat4 %d %g,%g,%g,%g", location, x, y, z, w);
    }
    // Matrix contents are left out of the lines, so a test can see that a matrix was set and when,
    // but not its values.
    void setMatrix33(int32_t location, const Matrix33&) override { renderer_.record("setMatrix33 %d", location); }
    void setMatrix44(int32_t location, const Matrix44&) override { renderer_.record("setMatrix44 %d", location); }
    void setMatrix2D(const Matrix33&) override { renderer_.record("setMatrix2D %s", name_.c_str()); }
    void setObjectMatrices(const Matrix44&, const Matrix33&) override { renderer_.record("setObjectMatrices %s", name_.c_str()); }
    void setModelMatrix(const Matrix44&) override { renderer_.record("setModelMatrix %s", name_.c_str()); }

private:
    RecordingRenderer& renderer_;
    std::string name_;
};

// Borrows its shader: deleting the material leaves the shader alive, and getShader() gives the one
// passed at creation.
class RecordingMaterial : public RendererMaterial {
public:
    RecordingMaterial(RecordingRenderer& renderer, RendererShader& shader) : renderer_(renderer), shader_(shader) {}
    ~RecordingMaterial() override { renderer_.record("deleteMaterial"); }
    void clearTextures() override { renderer_.record("material clearTextures"); }
    void addTexture(uint32_t channel, RendererTexture*) override { renderer_.record("material addTexture %u", channel); }
    void addRenderTarget(uint32_t channel, const HashId& name) override {
        renderer_.record("material addRenderTarget %u %s", channel, name.text);
    }
    void bind() override { renderer_.record("material bind"); }
    void unbind() override { renderer_.record("material unbind"); }
    RendererShader* getShader() override { return &shader_; }

private:
    RecordingRenderer& renderer_;
    RendererShader& shader_;
};

// The create methods add one to the renderer's live count and this destructor takes it off again,
// without recording a line.
class RecordingTexture : public RendererTexture {
public:
    RecordingTexture(RecordingRenderer& renderer, float width, float height) : renderer_(renderer), size_{width, height} {}
    ~RecordingTexture() override { renderer_.textureDeleted(); }
    const Vector2& getSize() const override { return size_; }
    const Vector2& getImageSize() const override { return size_; }

private:
    RecordingRenderer& renderer_;
    Vector2 size_;
};

// Holds no renderer reference, so deleting a mesh is not recorded. The kind is kept because the
// draw calls print it.
class RecordingMesh : public RendererMesh {
public:
    explicit RecordingMesh(uint32_t kind) : kind_(kind) {}
    uint32_t getSkinningKind() const override { return kind_; }

private:
    uint32_t kind_;
};

}  // namespace

RecordingRenderer::RecordingRenderer() = default;

RecordingRenderer::~RecordingRenderer() = default;

void RecordingRenderer::record(const char* format, ...) {
    // Returning before the formatting means that no string is allocated while recording is off.
    if (!recording_) return;
    // Longer text is cut at 511 characters, as vsnprintf keeps one byte for the terminator. The
    // buffer is local, so the lock is needed only for the append.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(callsMutex_);
    calls_.emplace_back(line);
}

void RecordingRenderer::initGL() { record("initGL"); }
void RecordingRenderer::setTextureQuality(int32_t level) {
    textureQuality_ = level;
    record("setTextureQuality %d", level);
}
void RecordingRenderer::processPendingUploads() {
    record("processPendingUploads");
    // The list is detached before anything runs, so an upload queued by a callback lands on a new
    // list and waits for the next call. Nodes run in reverse order of queueing: after A, B and C
    // are queued, C runs first and A last.
    PendingUpload* node = pending_;
    pending_ = nullptr;
    while (node != nullptr) {
        // Read before the callback, which may free its node or queue it again and so overwrite
        // next.
        PendingUpload* next = node->next;
        node->run(node->user);
        node = next;
    }
}
void RecordingRenderer::endFrame() { record("endFrame"); }
void RecordingRenderer::setViewport(const Viewport& viewport) {
    viewport_ = viewport;
    record("setViewport %gx%g", viewport.width, viewport.height);
}
void RecordingRenderer::setEnvironment(const LayerEnvironment& environment) {
    environment_ = environment;
    record("setEnvironment %g,%g,%g %s", environment.colour.x, environment.colour.y, environment.colour.z,
           environment.fill ? "fill" : "nofill");
}
void RecordingRenderer::enableState(uint32_t state) { record("enableState %u", state); }
void RecordingRenderer::disableState(uint32_t state) { record("disableState %u", state); }
void RecordingRenderer::setDepthFunc(uint32_t function) { record("setDepthFunc %u", function); }
void RecordingRenderer::setFrontFace(uint32_t frontFace) { record("setFrontFace %u", frontFace); }
void RecordingRenderer::setPolygonOffset(float factor, float units) { record("setPolygonOffset %g %g", factor, units); }
void RecordingRenderer::setBlendMode(uint32_t mode) { record("setBlendMode %u", mode); }
void RecordingRenderer::resetBlendMode(uint32_t mode) { record("resetBlendMode %u", mode); }
// %g drops trailing zeros and keeps at most six significant digits: a component of 0.5 prints as
// 0.5, and 1234567 would print as 1.23457e+06.
void RecordingRenderer::setColor(const Vector4& c) { record("setColor %g,%g,%g,%g", c.x, c.y, c.z, c.w); }
// p must point to two vectors; both are read to build the arguments, even when recording is off.
void RecordingRenderer::drawLineSegment(const Vector3* p) {
    record("drawLineSegment %g,%g,%g %g,%g,%g", p[0].x, p[0].y, p[0].z, p[1].x, p[1].y, p[1].z);
}
void RecordingRenderer::drawLine(const Vector3& a, const Vector3& b) {
    record("drawLine %g,%g,%g %g,%g,%g", a.x, a.y, a.z, b.x, b.y, b.z);
}
void RecordingRenderer::drawLine2D(const Vector2& a, const Vector2& b) { record("drawLine2D %g,%g %g,%g", a.x, a.y, b.x, b.y); }
void RecordingRenderer::drawBox(const Vector3& a, const Vector3& b) {
    record("drawBox %g,%g,%g %g,%g,%g", a.x, a.y, a.z, b.x, b.y, b.z);
}
// Goes through drawBox, so the recorded line is a drawBox line and does not tell the two calls
// apart.
void RecordingRenderer::drawBoundingBox(const BoundingBox& box) { drawBox(box.min, box.max); }
void RecordingRenderer::drawDebugQuad() { record("drawDebugQuad"); }
// The arrays are not read, so a test may pass null for them here and in the other drawArrays and
// drawElements calls.
void RecordingRenderer::drawArrays2D(uint32_t mode, const float*, int32_t count) { record("drawArrays2D %u %d", mode, count); }
void RecordingRenderer::drawArrays2DTextured(uint32_t mode, const float*, const float*, int32_t count) {
    record("drawArrays2DTextured %u %d", mode, count);
}
void RecordingRenderer::drawArrays3D(uint32_t mode, const float*, int32_t count) { record("drawArrays3D %u %d", mode, count); }
void RecordingRenderer::drawArrays3DTextured(uint32_t mode, const float*, const float*, int32_t count) {
    record("drawArrays3DTextured %u %d", mode, count);
}
void RecordingRenderer::drawArrays3DTexturedColored(uint32_t mode, const float*, const float*, const float*,
                                                    int32_t count) {
    record("drawArrays3DTexturedColored %u %d", mode, count);
}
void RecordingRenderer::drawElements3D(uint32_t mode, const float*, const float*, const float*, const float*, int32_t,
                                       const uint32_t*, int32_t indexCount) {
    record("drawElements3D %u %d", mode, indexCount);
}
void RecordingRenderer::drawElements2D(uint32_t mode, const float*, const float*, int32_t, const uint32_t*,
                                       int32_t indexCount) {
    record("drawElements2D %u %d", mode, indexCount);
}
void RecordingRenderer::drawInterleavedPNTC(uint32_t mode, const float*, int32_t stride, int32_t count) {
    record("drawInterleavedPNTC %u %d %d", mode, stride, count);
}
void RecordingRenderer::drawInterleavedPTC(uint32_t mode, const float*, int32_t stride, int32_t count) {
    record("drawInterleavedPTC %u %d %d", mode, stride, count);
}
void RecordingRenderer::declareUniform(const std::string& name, int32_t location, const std::array<float, 4>& linked) {
    declaredUniforms_[name] = {location, linked};
}

// An undeclared name gives -1, as OpenGL does for a uniform that is not active.
int32_t RecordingRenderer::uniformLocation(const std::string& name) const {
    const auto found = declaredUniforms_.find(name);
    return found != declaredUniforms_.end() ? found->second.first : -1;
}

// Looks first for a value set on this very shader, then for the linked value declared at that
// location, and gives zeros if there is neither. Say location 3 is declared with 0.5,0,0,0 and one
// shader gets setFloat(3, 0.75f): that shader now gives 0.75,0,0,0, while a shader that has not
// set it still gives 0.5,0,0,0.
std::array<float, 4> RecordingRenderer::uniformValue(const RendererShader& shader, int32_t location) const {
    const auto held = heldUniforms_.find({&shader, location});
    if (held != heldUniforms_.end()) return held->second;
    // Declarations are keyed by name, so a location has to be searched for; if two names share
    // one, the first in name order is used.
    for (const auto& [name, declared] : declaredUniforms_)
        if (declared.first == location) return declared.second;
    return {};
}

void RecordingRenderer::holdUniform(const RendererShader& shader, int32_t location, const std::array<float, 4>& value) {
    // OpenGL ignores a set at location -1; likewise, a setter called for an undeclared name is
    // recorded but holds nothing.
    if (location >= 0) heldUniforms_[{&shader, location}] = value;
}

void RecordingRenderer::forgetUniforms(const RendererShader& shader) {
    std::erase_if(heldUniforms_, [&](const auto& held) { return held.first.first == &shader; });
}

RendererShader* RecordingRenderer::createShaderProgram(const ShaderProgramDesc& description) {
    const char* name = description.vertexPartCount > 0 ? description.vertexParts[0] : "";
    std::string fragments;
    // Each part brings its own leading space: vertex part "mesh" with fragment parts "lit" and
    // "fog" records "createShaderProgram mesh lit fog".
    for (uint32_t i = 0; i < description.fragmentPartCount; ++i) fragments += std::string(" ") + description.fragmentParts[i];
    record("createShaderProgram %s%s", name, fragments.c_str());
    // Comes after the record so that a test sees the failed attempt. A shader that is given out
    // belongs to the caller, as the renderer never deletes it.
    if (refusePrograms_) return nullptr;
    return new RecordingShader(*this, name);
}
RendererMaterial* RecordingRenderer::createMaterial(RendererShader& shader) {
    record("createMaterial");
    return new RecordingMaterial(*this, shader);
}
RendererTexture* RecordingRenderer::createBitmapTexture(const Bitmap&, const TextureDescription&) {
    record("createBitmapTexture");
    ++liveTextures_;
    // The bitmap is not read, so its texture reports a size of 0 by 0.
    return new RecordingTexture(*this, 0.0f, 0.0f);
}
RendererTexture* RecordingRenderer::createRenderTargetTexture(int32_t width, int32_t height, const TextureDescription&) {
    record("createRenderTargetTexture %dx%d", width, height);
    ++liveTextures_;
    return new RecordingTexture(*this, static_cast<float>(width), static_cast<float>(height));
}
RendererMesh* RecordingRenderer::createMesh(const MeshData&, uint32_t kind) {
    record("createMesh %u", kind);
    return new RecordingMesh(kind);
}
void RecordingRenderer::drawMesh(RendererMesh& mesh) { record("drawMesh %u", mesh.getSkinningKind()); }
void RecordingRenderer::drawSkinnedMesh(RendererMesh& mesh, const Matrix44*, int32_t count) {
    record("drawSkinnedMesh %u %d", mesh.getSkinningKind(), count);
}
void RecordingRenderer::clearCurrentProgram() {
    currentProgram_ = nullptr;
    record("clearCurrentProgram");
}
void RecordingRenderer::setShadowMatrix(int32_t index, const Viewport&) { record("setShadowMatrix %d", index); }
// The list runs through the nodes' own next fields. A node must stay alive until it has run or
// been cancelled, and must not be queued twice: as the head it would point to itself and the walk
// would not end.
void RecordingRenderer::queueTextureUpload(PendingUpload& node) {
    node.next = pending_;
    pending_ = &node;
    record("queueTextureUpload");
}
void RecordingRenderer::cancelTextureUpload(PendingUpload& node) {
    // link is the address of the pointer that leads to the current node, so the head needs no case
    // of its own. With A queued and then B, cancelling B sets pending_ to A, and cancelling A sets
    // B's next to null. A node that is not in the list changes nothing.
    for (PendingUpload** link = &pending_; *link != nullptr; link = &(*link)->next) {
        if (*link == &node) {
            *link = node.next;
            break;
        }
    }
    record("cancelTextureUpload");
}

bool RecordingRenderer::bindTarget(uint8_t target, uint8_t face, int32_t x, int32_t y, int32_t width, int32_t height) {
    const bool refused = refusedTargets_.count(target) != 0;
    record("bindTarget %u %u %d,%d,%d,%d%s", target, face, x, y, width, height, refused ? " refused" : "");
    return !refused;
}
void RecordingRenderer::clear(const Vector4&, uint32_t flags) { record("clear %u", flags); }
void RecordingRenderer::setScissor(const Vector2& position, const Vector2& size) {
    record("setScissor %g,%g %g,%g", position.x, position.y, size.x, size.y);
}

void RecordingRenderer::setTargetSize(uint32_t target, uint32_t width, uint32_t height) {
    record("setTargetSize %u %ux%u", target, width, height);
}

void RecordingRenderer::setTargetTexture(uint32_t target, RendererTexture* texture) {
    record("setTargetTexture %u", target);
    // Target 1 uses slot 0. Target 0 and numbers past the limit are recorded but not stored, which
    // keeps the index in range. The texture is borrowed and not deleted here.
    if (target >= 1 && target <= kMaxOffscreenTargets) lentTextures_[target - 1] = texture;
}
void RecordingRenderer::clearTargetTexture(uint32_t target) {
    record("clearTargetTexture %u", target);
    if (target >= 1 && target <= kMaxOffscreenTargets) lentTextures_[target - 1] = nullptr;
}
RendererTexture* RecordingRenderer::getTargetTexture(uint32_t target) const {
    return target >= 1 && target <= kMaxOffscreenTargets ? lentTextures_[target - 1] : nullptr;
}

}  // namespace vell::test
