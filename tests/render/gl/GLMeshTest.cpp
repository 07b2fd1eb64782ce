// GPU meshes: the interleaved records and attribute bindings of every layout as the driver holds
// them, hardware-skinned packing and its refusals, software skinning into alternating buffers,
// deferred uploads, meshes larger than the staging storage, and a mesh file drawn on screen.
//
// The reference picture tests/fixtures/gl/ctm-box.png was written once with
//   VELL_WRITE_GL_REFERENCES=1 build/test/tests/tests_render_gl --gtest_filter='GLMeshTest.CtmBox*'
// and looked at before it was committed.

#include "GLRendererTestSupport.h"

#include "assets/formats/CTMMesh.h"
#include "assets/formats/MeshData.h"
#include "core/DataStream.h"
#include "core/math/Matrix33.h"
#include "core/math/Quaternion.h"
#include "core/math/Transform.h"
#include "render/RenderUtils.h"
#include "render/Viewport.h"
#include "gpu/RendererMesh.h"
#include "render/gl/GLHwSkinnedMesh.h"
#include "render/gl/GLIndexedMesh.h"
#include "render/gl/GLShaderUtils.h"
#include "render/gl/GLSwSkinnedMesh.h"

#include <EGL/egl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace vell::test {
namespace {

// A distinct float for every channel (by bit), vertex and component, exact in a float.
float value(uint32_t bit, uint32_t vertex, uint32_t component) {
    return float(1000 * bit + 10 * vertex + component + 1);
}

// A triangle list over count vertices whose every channel float is value(bit, vertex, i).
void fillMesh(MeshData& mesh, uint32_t channels, uint32_t count) {
    mesh.drawMode = DRAW_MODE_TRIANGLES;
    mesh.vertexData.allocate(channels, count);
    for (uint32_t bit = 0; bit < kVertexChannelCount; ++bit) {
        const uint32_t channel = 1u << bit;
        if ((channels & channel) == 0) continue;
        const uint32_t n = mesh_tools::channelFloatCount(channel);
        float* data = mesh.vertexData.getAttribute(channel);
        for (uint32_t v = 0; v < count; ++v)
            for (uint32_t i = 0; i < n; ++i) data[v * n + i] = value(bit, v, i);
    }
    mesh.indexData.allocate(count);
    for (uint32_t i = 0; i < count; ++i) mesh.indexData.indices[i] = i;
}

void setBones(MeshData& mesh, uint32_t vertex, std::initializer_list<float> indices,
              std::initializer_list<float> weights) {
    std::copy(indices.begin(), indices.end(), mesh.vertexData.getVertexAttribute(VERTEX_BONE_INDICES, vertex));
    std::copy(weights.begin(), weights.end(), mesh.vertexData.getVertexAttribute(VERTEX_BONE_WEIGHTS, vertex));
}

std::vector<float> readBuffer(uint32_t buffer, size_t floats) {
    std::vector<float> out(floats, -12345.0f);
    gl().glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl().glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(floats * 4), out.data());
    gl().glBindBuffer(GL_ARRAY_BUFFER, 0);
    return out;
}

// "location:components:offset" separated by spaces, as the layouts are written.
struct Attribute {
    GLint location, components, offset;
};
std::vector<Attribute> parseAttributes(const char* text) {
    std::vector<Attribute> out;
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        Attribute a{};
        std::sscanf(item.c_str(), "%d:%d:%d", &a.location, &a.components, &a.offset);
        out.push_back(a);
    }
    return out;
}

// Every attribute location 0 to 10 of the vertex array: the listed ones enabled as floats, not
// normalised, with the stride, over the buffer at their offsets; the rest disabled.
::testing::AssertionResult hasAttributes(uint32_t vertexArray, uint32_t buffer, GLint stride, const char* expected) {
    static auto getPointer = reinterpret_cast<PFNGLGETVERTEXATTRIBPOINTERVPROC>(
        eglGetProcAddress("glGetVertexAttribPointerv"));
    const std::vector<Attribute> attributes = parseAttributes(expected);
    gl().glBindVertexArray(vertexArray);
    std::string failures;
    for (GLint location = 0; location <= 10; ++location) {
        const Attribute* want = nullptr;
        for (const Attribute& a : attributes)
            if (a.location == location) want = &a;
        GLint enabled = -1, size = 0, actualStride = 0, type = 0, normalised = -1, binding = 0;
        gl().glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        gl().glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        gl().glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_STRIDE, &actualStride);
        gl().glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        gl().glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalised);
        gl().glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &binding);
        void* pointer = nullptr;
        getPointer(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        std::ostringstream got;
        got << enabled << " " << size << " " << actualStride << " " << type << " " << normalised << " " << binding
            << " " << reinterpret_cast<uintptr_t>(pointer);
        std::ostringstream wanted;
        if (want != nullptr)
            wanted << 1 << " " << want->components << " " << stride << " " << GL_FLOAT << " " << 0 << " " << buffer
                   << " " << want->offset;
        if (want == nullptr ? enabled != 0 : got.str() != wanted.str())
            failures += "\n  location " + std::to_string(location) + ": got " + got.str() + ", want " +
                        (want != nullptr ? wanted.str() : std::string("disabled"));
    }
    gl().glBindVertexArray(0);
    if (!failures.empty())
        return ::testing::AssertionFailure() << "enabled size stride type normalised buffer offset:" << failures;
    return ::testing::AssertionSuccess();
}

class GLMeshTest : public GLRendererTest {
protected:
    template <typename T>
    std::unique_ptr<T> create(const MeshData& data, uint32_t kind) {
        RendererMesh* mesh = renderer->createMesh(data, kind);
        EXPECT_EQ(mesh->getSkinningKind(), kind);
        return std::unique_ptr<T>(static_cast<T*>(mesh));
    }
    // The fixture box (position and normal), uploaded; null when it does not read.
    std::unique_ptr<GLIndexedMesh> boxMesh() {
        const std::string bytes = readAll(fixturePath("meshes/box-raw.ctm"));
        StaticDataStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
        MeshData data;
        if (!readCTMMesh(data, stream)) return nullptr;
        auto mesh = create<GLIndexedMesh>(data, MeshKindIndexed);
        renderer->processPendingUploads();
        return mesh;
    }
    // A view from above one corner, and the models of three boxes in it: at the origin, 4 along -x
    // and 5 along -y.
    void viewThreeBoxes(Matrix44 (&models)[3]) {
        Viewport view;
        view.reset();
        view.initSimple({float(kGLTestSurfaceSize), float(kGLTestSurfaceSize)});
        view.perspective(0.9f, 1.0f, 80.0f);
        view.setLookAt({8.0f, 10.0f, 16.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
        renderer->setViewport(view);
        models[0] = models[1] = models[2] = kMatrix44Identity;
        models[1].m[12] = -4.0f;
        models[2].m[13] = -5.0f;
    }
    // The three boxes drawn one by one, each in colourOf(box), on a cleared screen: its picture.
    template <typename ColourOf>
    RGBAImage paintOneByOne(GLShaderProgram& program, GLIndexedMesh& mesh, const Matrix44 (&models)[3],
                            ColourOf colourOf) {
        targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
        for (int box = 0; box < 3; ++box) {
            MaterialUniforms uniforms;
            uniforms.colour = colourOf(box);
            program.setMaterialUniforms(uniforms);
            setObjectMatrices(*renderer, models[box], kMatrix33Identity);
            renderer->drawMesh(mesh);
        }
        return screen();
    }
    // count instances of the three boxes in turn (instance k is box k % 3): their models as rows,
    // and each one's colour as the program takes it from an instance, or the first one's alone
    // when givenOnce. given() points into the record.
    struct BoxRows {
        std::vector<float> models;
        std::vector<float> values;
        uint32_t count = 0;
        bool givenOnce = false;
        InstanceRows given(uint64_t rowsId = 0) const {
            InstanceRows rows;
            rows.models = models.data();
            rows.values = values.data();
            rows.count = count;
            rows.valuesAlike = givenOnce;
            rows.rowsId = rowsId;
            return rows;
        }
    };
    template <typename ColourOf>
    static BoxRows boxRows(const GLShaderProgram& program, const Matrix44 (&models)[3], uint32_t count, bool givenOnce,
                           ColourOf colourOf) {
        BoxRows rows;
        rows.count = count;
        rows.givenOnce = givenOnce;
        for (uint32_t k = 0; k < count; ++k) {
            const int box = int(k % 3);
            const Matrix44& m = models[box];
            const float row[12] = {m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14]};
            rows.models.insert(rows.models.end(), row, row + 12);
            if (givenOnce && k != 0) continue;
            MaterialUniforms uniforms;
            uniforms.colour = colourOf(box);
            float own[4];
            program.putInstanceValues(uniforms, own);
            rows.values.insert(rows.values.end(), own, own + 4);
        }
        return rows;
    }
};

struct IndexedRow {
    uint32_t channels;
    uint32_t stride;
    // Float index of normal, tangent, uv0, uv1, colour0 (0: absent).
    uint32_t normal, tangent, uv0, uv1, colour0;
    const char* attributes;
};

const IndexedRow kIndexedRows[] = {
    {0x006, 32, 4, 0, 0, 0, 0, "0:4:0 1:3:16"},
    {0x012, 32, 0, 0, 4, 0, 0, "0:4:0 3:4:16"},
    {0x016, 48, 4, 0, 8, 0, 0, "0:4:0 1:3:16 3:4:32"},
    {0x01e, 64, 4, 8, 12, 0, 0, "0:4:0 1:3:16 2:4:32 3:4:48"},
    {0x036, 48, 4, 0, 8, 10, 0, "0:4:0 1:3:16 3:4:32"},
    {0x03e, 64, 4, 8, 12, 14, 0, "0:4:0 1:3:16 2:4:32 3:4:48"},
    {0x042, 32, 0, 0, 0, 0, 4, "0:4:0 4:4:16"},
    {0x046, 48, 4, 0, 0, 0, 8, "0:4:0 1:3:16 4:4:32"},
    {0x052, 48, 0, 0, 4, 0, 8, "0:4:0 3:4:16 4:4:32"},
    {0x056, 64, 4, 0, 8, 0, 12, "0:4:0 1:3:16 3:4:32 4:4:48"},
    {0x05e, 80, 4, 8, 12, 0, 16, "0:4:0 1:3:16 2:4:32 3:4:48 4:4:64"},
    {0x076, 64, 4, 0, 8, 10, 12, "0:4:0 1:3:16 3:4:32 4:4:48"},
    {0x07e, 80, 4, 8, 12, 14, 16, "0:4:0 1:3:16 2:4:32 3:4:48 4:4:64"},
};

// The records a row's layout holds for fillMesh's values: x, y, z, 1, each channel at its float
// index, zeros elsewhere.
std::vector<float> expectedIndexed(const IndexedRow& row, uint32_t count) {
    const uint32_t floats = row.stride / 4;
    std::vector<float> out(size_t(count) * floats, 0.0f);
    for (uint32_t v = 0; v < count; ++v) {
        float* r = &out[size_t(v) * floats];
        for (uint32_t i = 0; i < 3; ++i) r[i] = value(1, v, i);
        r[3] = 1.0f;
        auto put = [&](uint32_t at, uint32_t bit, uint32_t n) {
            if (at != 0)
                for (uint32_t i = 0; i < n; ++i) r[at + i] = value(bit, v, i);
        };
        put(row.normal, 2, 3);
        put(row.tangent, 3, 4);
        put(row.uv0, 4, 2);
        put(row.uv1, 5, 2);
        put(row.colour0, 6, 4);
    }
    return out;
}

TEST_F(GLMeshTest, EveryIndexedLayoutHoldsItsRecordsAndAttributes) {
    for (const IndexedRow& row : kIndexedRows) {
        SCOPED_TRACE(::testing::Message() << "channels 0x" << std::hex << row.channels);
        MeshData data;
        fillMesh(data, row.channels, 6);
        auto mesh = create<GLIndexedMesh>(data, MeshKindIndexed);
        EXPECT_EQ(mesh->vertexBuffer(), 0u);
        renderer->processPendingUploads();
        ASSERT_NE(mesh->vertexBuffer(), 0u);
        EXPECT_EQ(mesh->vertexCount(), 6u);
        EXPECT_EQ(mesh->indexCount(), 6u);
        EXPECT_EQ(readBuffer(mesh->vertexBuffer(), 6 * row.stride / 4), expectedIndexed(row, 6));
        EXPECT_TRUE(hasAttributes(mesh->vertexArray(), mesh->vertexBuffer(), GLint(row.stride), row.attributes));
        gl().glBindVertexArray(mesh->vertexArray());
        GLint elements = 0;
        gl().glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
        gl().glBindVertexArray(0);
        EXPECT_EQ(uint32_t(elements), mesh->indexBuffer());
    }
}

TEST_F(GLMeshTest, ChannelSetsWithoutLayoutMakeNoGLObjectAndDrawNothing) {
    // Position only, with the second colour, 2-D positions, and bones on an indexed mesh.
    for (uint32_t channels : {0x002u, 0x086u, 0x0c6u, 0x011u, 0x316u}) {
        SCOPED_TRACE(::testing::Message() << "channels 0x" << std::hex << channels);
        MeshData data;
        fillMesh(data, channels, 3);
        auto mesh = create<GLIndexedMesh>(data, MeshKindIndexed);
        GLCallRecorder recorder;
        renderer->processPendingUploads();
        renderer->drawMesh(*mesh);
        EXPECT_TRUE(recorder.calls().empty()) << recorder.calls().front();
        EXPECT_EQ(mesh->vertexBuffer(), 0u);
        EXPECT_EQ(mesh->vertexArray(), 0u);
        EXPECT_EQ(mesh->indexCount(), 0u);
    }
}

TEST_F(GLMeshTest, HardwareSkinnedRecordsPackThreeBoneIndices) {
    for (uint32_t channels : {0x312u, 0x316u, 0x31eu}) {
        SCOPED_TRACE(::testing::Message() << "channels 0x" << std::hex << channels);
        MeshData data;
        fillMesh(data, channels, 3);
        for (uint32_t v = 0; v < 3; ++v) setBones(data, v, {float(v + 1), float(v + 2), float(v + 3), 31.0f}, {});
        auto mesh = create<GLHwSkinnedMesh>(data, MeshKindHardwareSkinned);
        renderer->processPendingUploads();
        ASSERT_NE(mesh->vertexBuffer(), 0u);
        std::vector<float> expected(3 * 16, 0.0f);
        for (uint32_t v = 0; v < 3; ++v) {
            float* r = &expected[v * 16];
            for (uint32_t i = 0; i < 3; ++i) r[i] = value(1, v, i);
            if (channels & VERTEX_NORMAL)
                for (uint32_t i = 0; i < 3; ++i) r[3 + i] = value(2, v, i);
            if (channels & VERTEX_TANGENT)
                for (uint32_t i = 0; i < 4; ++i) r[6 + i] = value(3, v, i);
            for (uint32_t i = 0; i < 2; ++i) r[10 + i] = value(4, v, i);
            for (uint32_t i = 0; i < 3; ++i) r[12 + i] = value(8, v, i);
            r[15] = float((v + 1) + 32 * (v + 2) + 1024 * (v + 3));
        }
        EXPECT_EQ(expected[15], 3137.0f);
        EXPECT_EQ(readBuffer(mesh->vertexBuffer(), 3 * 16), expected);
        EXPECT_TRUE(hasAttributes(mesh->vertexArray(), mesh->vertexBuffer(), 64, "0:4:0 8:4:16 9:4:32 10:4:48"));
    }
}

TEST_F(GLMeshTest, HardwareSkinnedMeshWithUnpackableBoneIndexIsRefused) {
    auto program = this->program("Skinned", "Normal");
    ASSERT_NE(program, nullptr);
    for (float bad : {32.0f, -1.0f, NAN, INFINITY}) {
        SCOPED_TRACE(bad);
        MeshData data;
        fillMesh(data, 0x312, 3);
        for (uint32_t v = 0; v < 3; ++v) setBones(data, v, {0.0f, 31.0f, 31.9f, 0.0f}, {1.0f, 0.0f, 0.0f});
        data.vertexData.getVertexAttribute(VERTEX_BONE_INDICES, 2)[1] = bad;
        auto mesh = create<GLHwSkinnedMesh>(data, MeshKindHardwareSkinned);
        LogCapture logs;
        GLCallRecorder recorder;
        renderer->processPendingUploads();
        program->bind();
        recorder.clear();
        renderer->drawSkinnedMesh(*mesh, &kMatrix44Identity, 1);
        renderer->drawMesh(*mesh);
        EXPECT_TRUE(recorder.calls().empty());
        EXPECT_EQ(mesh->vertexBuffer(), 0u);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_NE(logs.records()[0].message.find("vertex 2"), std::string::npos) << logs.records()[0].message;
    }
}

// Bone b translates by (b · 0.25, 0, 0) in clip space.
std::vector<Matrix44> shiftingBones(uint32_t count) {
    std::vector<Matrix44> bones(count, kMatrix44Identity);
    for (uint32_t b = 0; b < count; ++b) bones[b].setTranslation({0.25f * float(b), 0.0f, 0.0f});
    return bones;
}

TEST_F(GLMeshTest, HardwareSkinnedDrawMovesVerticesByTheirPackedBones) {
    auto program = this->program("Skinned", "Normal");
    ASSERT_NE(program, nullptr);
    // One triangle around the centre, normal +x, wholly on bone 2 (shifted right by 0.5).
    MeshData data;
    fillMesh(data, 0x316, 3);
    const float positions[] = {-0.2f, -0.2f, 0.0f, 0.2f, -0.2f, 0.0f, 0.0f, 0.2f, 0.0f};
    std::copy(positions, positions + 9, data.vertexData.getAttribute(VERTEX_POSITION_3D));
    for (uint32_t v = 0; v < 3; ++v) {
        float* normal = data.vertexData.getVertexAttribute(VERTEX_NORMAL, v);
        normal[0] = 1.0f, normal[1] = normal[2] = 0.0f;
        setBones(data, v, {2.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    }
    auto mesh = create<GLHwSkinnedMesh>(data, MeshKindHardwareSkinned);
    renderer->processPendingUploads();
    program->bind();
    const std::vector<Matrix44> bones = shiftingBones(3);
    renderer->drawSkinnedMesh(*mesh, bones.data(), 3);
    const RGBAImage image = screen();
    EXPECT_TRUE(pixelNear(image, 96, 64, {255, 128, 128, 255}));
    EXPECT_TRUE(pixelNear(image, 64, 64, {0, 0, 0, 255}));
}

// One 0x31e vertex at (1, 2, 3) with normal (0, 0, 2) and tangent (2, 0, 0, -1).
void oneSkinnedVertex(MeshData& data, std::initializer_list<float> bones, std::initializer_list<float> weights) {
    fillMesh(data, 0x31e, 3);
    for (uint32_t v = 0; v < 3; ++v) {
        const float position[] = {1.0f, 2.0f, 3.0f}, normal[] = {0.0f, 0.0f, 2.0f}, tangent[] = {2.0f, 0, 0, -1.0f};
        std::copy(position, position + 3, data.vertexData.getVertexAttribute(VERTEX_POSITION_3D, v));
        std::copy(normal, normal + 3, data.vertexData.getVertexAttribute(VERTEX_NORMAL, v));
        std::copy(tangent, tangent + 4, data.vertexData.getVertexAttribute(VERTEX_TANGENT, v));
        setBones(data, v, bones, weights);
    }
}

Matrix44 translation(float x) {
    Matrix44 m = kMatrix44Identity;
    m.setTranslation({x, 0.0f, 0.0f});
    return m;
}

TEST_F(GLMeshTest, SoftwareSkinningWeighsBonesAboveTheThresholdAndAlwaysTheFirst) {
    struct Case {
        float weights[3];
        Matrix44 bones[3];
        float x;  // the skinned x of the vertex at x = 1
    };
    const Case cases[] = {
        // The first bone counts at weight 0.005: 0.005 × 101 + 0.5 + 0.5.
        {{0.005f, 0.5f, 0.5f}, {translation(100.0f), kMatrix44Identity, kMatrix44Identity}, 1.505f},
        // 0.01 is not above the threshold: only the first bone.
        {{1.0f, 0.01f, 0.0f}, {kMatrix44Identity, translation(100.0f), translation(100.0f)}, 1.0f},
        {{0.5f, 0.02f, 0.0f}, {kMatrix44Identity, translation(100.0f), translation(100.0f)}, 2.52f},
    };
    for (const Case& c : cases) {
        MeshData data;
        oneSkinnedVertex(data, {0.0f, 1.0f, 2.0f, 0.0f}, {c.weights[0], c.weights[1], c.weights[2]});
        auto mesh = create<GLSwSkinnedMesh>(data, MeshKindSoftwareSkinned);
        renderer->processPendingUploads();
        ASSERT_NE(mesh->vertexBuffer(0), 0u);
        renderer->drawSkinnedMesh(*mesh, c.bones, 3);
        const std::vector<float> r = readBuffer(mesh->vertexBuffer(0), 16);
        EXPECT_NEAR(r[0], c.x, 1e-5f);
        EXPECT_EQ(r[3], 1.0f);
        // Normal unit length; the tangent takes the normal's factor; w and the UVs stay.
        EXPECT_NEAR(r[6], 1.0f, 1e-6f);
        EXPECT_EQ(r[7], 0.0f);
        EXPECT_NEAR(r[8], 1.0f, 1e-6f);
        EXPECT_EQ(r[11], -1.0f);
        EXPECT_EQ(r[12], value(4, 0, 0));
        EXPECT_EQ(r[13], value(4, 0, 1));
        EXPECT_EQ(r[14], 0.0f);
        EXPECT_EQ(r[15], 0.0f);
    }
}

TEST_F(GLMeshTest, SoftwareSkinnedDrawsAlternateBetweenTwoBuffers) {
    MeshData data;
    oneSkinnedVertex(data, {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    auto mesh = create<GLSwSkinnedMesh>(data, MeshKindSoftwareSkinned);
    renderer->processPendingUploads();
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_TRUE(hasAttributes(mesh->vertexArray(i), mesh->vertexBuffer(i), 64, "0:4:0 1:3:16 2:4:32 3:4:48"));
    const uint32_t a = mesh->vertexBuffer(0), b = mesh->vertexBuffer(1);
    ASSERT_NE(a, b);
    GLCallRecorder recorder;
    // Each draw translates by 10 more: A holds 11, then B 21, then A 31.
    const float expectedA[] = {11.0f, 11.0f, 31.0f}, expectedB[] = {1.0f, 21.0f, 21.0f};
    for (uint32_t draw = 0; draw < 3; ++draw) {
        const Matrix44 bone = translation(10.0f * float(draw + 1));
        EXPECT_EQ(mesh->current(), draw % 2);
        renderer->drawSkinnedMesh(*mesh, &bone, 1);
        EXPECT_EQ(readBuffer(a, 1)[0], expectedA[draw]) << "draw " << draw;
        EXPECT_EQ(readBuffer(b, 1)[0], expectedB[draw]) << "draw " << draw;
    }
    EXPECT_EQ(recorder.count("glDrawRangeElements"), 3u);
    EXPECT_EQ(recorder.count("glBufferData"), 0u);
}

TEST_F(GLMeshTest, SoftwareSkinningWithoutNormalsOrWithMissingBonesStaysFinite) {
    // Vertex 0 on bone 0; vertex 1 names bone 5 of 2 first, then bone 1 at 0.5; vertex 2 names
    // only missing bones.
    MeshData data;
    fillMesh(data, 0x312, 3);
    setBones(data, 0, {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    setBones(data, 1, {5.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 0.5f, 0.0f});
    setBones(data, 2, {7.0f, NAN, -3.0f, 0.0f}, {1.0f, 0.5f, 0.5f});
    auto mesh = create<GLSwSkinnedMesh>(data, MeshKindSoftwareSkinned);
    renderer->processPendingUploads();
    const Matrix44 bones[2] = {kMatrix44Identity, translation(4.0f)};
    renderer->drawSkinnedMesh(*mesh, bones, 2);
    const std::vector<float> r = readBuffer(mesh->vertexBuffer(0), 3 * 16);
    for (size_t i = 0; i < r.size(); ++i) EXPECT_TRUE(std::isfinite(r[i])) << "float " << i;
    EXPECT_EQ(r[0], value(1, 0, 0));
    EXPECT_EQ(r[16], 0.5f * value(1, 1, 0) + 2.0f);
    EXPECT_EQ(r[32], 0.0f);
    for (uint32_t v = 0; v < 3; ++v)
        for (uint32_t i = 4; i < 12; ++i) EXPECT_EQ(r[v * 16 + i], 0.0f) << "vertex " << v << " float " << i;
}

TEST_F(GLMeshTest, MeshDestroyedBeforeTheFrameMakesNoGLCall) {
    MeshData skinned;
    fillMesh(skinned, 0x316, 3);
    for (uint32_t v = 0; v < 3; ++v) setBones(skinned, v, {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    MeshData indexed;
    fillMesh(indexed, 0x016, 3);
    for (uint32_t kind : {MeshKindIndexed, MeshKindHardwareSkinned, MeshKindSoftwareSkinned}) {
        SCOPED_TRACE(kind);
        auto kept = std::unique_ptr<RendererMesh>(renderer->createMesh(indexed, MeshKindIndexed));
        GLCallRecorder recorder;
        RendererMesh* doomed = renderer->createMesh(kind == MeshKindIndexed ? indexed : skinned, kind);
        auto later = std::unique_ptr<RendererMesh>(renderer->createMesh(indexed, MeshKindIndexed));
        delete doomed;
        EXPECT_TRUE(recorder.calls().empty());
        // The meshes queued before and after it still upload, once each.
        renderer->processPendingUploads();
        EXPECT_EQ(recorder.count("glGenVertexArrays"), 2u);
        recorder.clear();
        renderer->processPendingUploads();
        EXPECT_TRUE(recorder.calls().empty());
    }
}

// A driver that maps buffers, one that does not, and one whose mapped store is lost at unmap.
GLFunctions withMapping(int mapping) {
    GLFunctions table = realGLFunctions();
    if (mapping == 1) table.glMapBuffer = [](GLenum, GLenum) -> void* { return nullptr; };
    if (mapping == 2)
        table.glUnmapBuffer = [](GLenum target) -> GLboolean {
            realGLFunctions().glUnmapBuffer(target);
            return GL_FALSE;
        };
    return table;
}

TEST_F(GLMeshTest, RecordsReadBackWholeWhetherMappedOrStagedAndPastTheStagingStorage) {
    // 70,000 vertices of 64 bytes are 4,480,000 bytes, past the 4 MiB staging storage.
    const IndexedRow& row = kIndexedRows[3];
    ASSERT_EQ(row.channels, 0x01eu);
    for (int mapping : {0, 1, 2}) {
        for (uint32_t count : {6u, 70000u}) {
            SCOPED_TRACE(::testing::Message() << "mapping " << mapping << ", " << count << " vertices");
            MeshData data;
            fillMesh(data, row.channels, count);
            auto mesh = create<GLIndexedMesh>(data, MeshKindIndexed);
            const GLFunctions table = withMapping(mapping);
            setGLFunctions(&table);
            renderer->processPendingUploads();
            setGLFunctions(&realGLFunctions());
            ASSERT_NE(mesh->vertexBuffer(), 0u);
            EXPECT_TRUE(readBuffer(mesh->vertexBuffer(), size_t(count) * 16) == expectedIndexed(row, count));
            EXPECT_EQ(renderer->scratchArea().top, renderer->scratchArea().base);
        }
    }
}

TEST_F(GLMeshTest, IndicesNamingNoVertexAreRefused) {
    MeshData data;
    fillMesh(data, 0x006, 3);
    data.indexData.indices[1] = 3;
    auto mesh = create<GLIndexedMesh>(data, MeshKindIndexed);
    LogCapture logs;
    renderer->processPendingUploads();
    EXPECT_EQ(mesh->vertexBuffer(), 0u);
    EXPECT_TRUE(logs.contains("GLMesh", "Mesh not uploaded: index 1 names vertex 3 of 3"));
}

TEST_F(GLMeshTest, CtmBoxDrawnThroughDrawMesh) {
    const std::string bytes = readAll(fixturePath("meshes/box-raw.ctm"));
    ASSERT_FALSE(bytes.empty());
    StaticDataStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    MeshData data;
    ASSERT_TRUE(readCTMMesh(data, stream));
    ASSERT_EQ(data.vertexChannels(), 0x006u);
    auto program = this->program("MeshNormal", "Normal");
    ASSERT_NE(program, nullptr);
    auto mesh = create<GLIndexedMesh>(data, MeshKindIndexed);
    renderer->processPendingUploads();

    Viewport view;
    view.reset();
    view.initSimple({float(kGLTestSurfaceSize), float(kGLTestSurfaceSize)});
    view.perspective(0.9f, 1.0f, 50.0f);
    view.setLookAt({5.0f, 6.0f, 9.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    renderer->setViewport(view);
    program->bind();
    setObjectMatrices(*renderer, kMatrix44Identity, kMatrix33Identity);
    GLCallRecorder recorder;
    renderer->drawMesh(*mesh);
    // The skinned draw draws an indexed mesh as it is (the same depth: nothing changes).
    renderer->drawSkinnedMesh(*mesh, nullptr, 0);
    EXPECT_EQ(recorder.count("glDrawRangeElements"), 2u);
    const RGBAImage image = screen();
    // The faces x = +1, y = +2 and z = +3 face the eye; the corners stay black.
    EXPECT_TRUE(pixelNear(image, 0, 0, {0, 0, 0, 255}));
    EXPECT_TRUE(pixelNear(image, 127, 127, {0, 0, 0, 255}));
    EXPECT_TRUE(matchesReference(image, "ctm-box"));
}

// Three boxes: one instanced draw paints what three single draws paint, with a program that reads
// its model rows and with one whose model-view-projection uniform the engine derives from them
// (the two pictures alike). A skinned program is not drawn instanced.
TEST_F(GLMeshTest, InstancedBoxesPaintWhatSingleDrawsPaintInOneCall) {
    ASSERT_TRUE(hasInstancing(gl())) << glVersionText();
    auto mesh = boxMesh();
    ASSERT_NE(mesh, nullptr);
    Matrix44 models[3];
    viewThreeBoxes(models);
    models[2].m[0] = 0.5f;

    std::vector<RGBAImage> pictures;
    for (const char* vertex : {"MeshNormalInstanced", "MeshNormal"}) {
        SCOPED_TRACE(vertex);
        targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
        auto instanced = this->program(vertex, "Normal");
        ASSERT_NE(instanced, nullptr);
        EXPECT_TRUE(instanced->drawsInstanced());
        instanced->bind();
        for (const Matrix44& model : models) {
            setObjectMatrices(*renderer, model, kMatrix33Identity);
            renderer->drawMesh(*mesh);
        }
        const RGBAImage single = screen();
        targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
        {
            GLCallRecorder recorder;
            EXPECT_TRUE(renderer->drawMeshInstanced(*mesh, models, 3));
            EXPECT_EQ(recorder.count("glDrawElementsInstanced"), 1u);
            EXPECT_EQ(recorder.count("glDrawRangeElements"), 0u);
            EXPECT_EQ(recorder.count("glUniformMatrix4fv"), 0u);
        }
        const RGBAImage together = screen();
        int painted = 0;
        for (size_t i = 0; i < single.pixels.size(); i += 4) painted += single.pixels[i] + single.pixels[i + 1] != 0;
        EXPECT_GT(painted, 1000);
        int differing = 0;
        for (size_t i = 0; i < single.pixels.size(); ++i)
            differing += std::abs(single.pixels[i] - together.pixels[i]) > 1;
        EXPECT_EQ(differing, 0);
        // A single draw after the instanced one reads the constant rows again.
        targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
        for (const Matrix44& model : models) {
            setObjectMatrices(*renderer, model, kMatrix33Identity);
            renderer->drawMesh(*mesh);
        }
        EXPECT_EQ(single.pixels, screen().pixels);
        pictures.push_back(together);
    }
    ASSERT_EQ(pictures.size(), 2u);
    int differing = 0;
    for (size_t i = 0; i < pictures[0].pixels.size(); ++i)
        differing += std::abs(pictures[0].pixels[i] - pictures[1].pixels[i]) > 1;
    EXPECT_EQ(differing, 0);

    auto skinned = this->program("DrawSkinned", "Normal");
    ASSERT_NE(skinned, nullptr);
    EXPECT_FALSE(skinned->drawsInstanced());
    skinned->bind();
    GLCallRecorder recorder;
    EXPECT_FALSE(renderer->drawMeshInstanced(*mesh, models, 3));
    EXPECT_TRUE(recorder.calls().empty());
}

// Boxes of a program that takes the material colour from each instance: many rows whose instances
// all carry one colour, given for each or once for all, draw with the program that reads it as a
// uniform, and paint what single draws paint, with the texture unit and the named uniform set on
// the instanced program; rows in two colours, and a few rows, draw with the instanced program
// itself, which reads a colour given once for every instance. Either way it is current again after
// the draw. The rows name three boxes, each again and again.
TEST_F(GLMeshTest, RowsOfOneColourDrawWithTheColourAsAUniform) {
    ASSERT_TRUE(hasInstancing(gl())) << glVersionText();
    auto mesh = boxMesh();
    ASSERT_NE(mesh, nullptr);
    Matrix44 models[3];
    viewThreeBoxes(models);

    auto program = this->program("MeshNormalInstanced", "TintedRows");
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->instanceValueAttributes(), 1u << InstanceValueColour);
    ASSERT_NE(program->alikeValuesProgram(), nullptr);
    // A light grey texel on unit 1 (unit 0 holds nothing), and a tint of a quarter.
    GLuint texture = 0;
    gl().glGenTextures(1, &texture);
    gl().glActiveTexture(GL_TEXTURE1);
    gl().glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t texel[4] = {200, 200, 200, 255};
    gl().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl().glActiveTexture(GL_TEXTURE0);
    program->bind();
    program->setInt(program->getUniformLocation("tA"), 1);
    program->setVector3(program->getUniformLocation("u_tint"), Vector3{0.25f, 0.25f, 0.25f});

    const Vector4 white{1.0f, 1.0f, 1.0f, 1.0f};
    const Vector4 orange{1.0f, 0.5f, 0.0f, 1.0f};
    const struct {
        const char* name;
        bool twoColours;
        bool givenOnce;
        uint32_t rows;
    } cases[] = {{"one colour", false, false, kAlikeValuesMinimumRows},
                 {"one colour given once", false, true, kAlikeValuesMinimumRows},
                 {"two colours", true, false, kAlikeValuesMinimumRows},
                 {"a few rows of one colour", false, false, kAlikeValuesMinimumRows - 1},
                 {"a few rows of one colour given once", false, true, kAlikeValuesMinimumRows - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool twoColours = c.twoColours;
        const bool alike = !c.twoColours && c.rows >= kAlikeValuesMinimumRows;
        auto colourOf = [&](int box) { return twoColours && box == 1 ? orange : white; };
        const RGBAImage single = paintOneByOne(*program, *mesh, models, colourOf);
        targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
        const BoxRows rows = boxRows(*program, models, c.rows, c.givenOnce, colourOf);
        const InstanceRows given = rows.given();
        MaterialUniforms first;
        first.colour = colourOf(0);
        program->setMaterialUniforms(first);
        {
            GLCallRecorder recorder;
            EXPECT_TRUE(renderer->drawMeshInstancedRows(*mesh, given));
            EXPECT_EQ(recorder.count("glDrawElementsInstanced"), 1u);
            // Over to the program for alike values and back, or neither.
            EXPECT_EQ(recorder.count("glUseProgram"), alike ? 2u : 0u);
        }
        GLint current = 0;
        gl().glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(GLuint(current), program->program());
        const RGBAImage together = screen();
        int painted = 0, differing = 0;
        for (size_t i = 0; i < single.pixels.size(); i += 4) painted += single.pixels[i] != 0;
        for (size_t i = 0; i < single.pixels.size(); ++i)
            differing += std::abs(single.pixels[i] - together.pixels[i]) > 1;
        EXPECT_GT(painted, 1000);
        EXPECT_EQ(differing, 0);
    }
    gl().glDeleteTextures(1, &texture);
}

// The instanced draws of a steady frame write their rows into storage the driver made in an
// earlier frame, and two instanced draws of one frame keep their own rows.
TEST_F(GLMeshTest, SteadyFramesWriteTheirRowsIntoStorageTheDriverHolds) {
    ASSERT_TRUE(hasInstancing(gl())) << glVersionText();
    auto mesh = boxMesh();
    ASSERT_NE(mesh, nullptr);
    Matrix44 models[3];
    viewThreeBoxes(models);
    auto program = this->program("MeshNormalInstanced", "Normal");
    ASSERT_NE(program, nullptr);
    program->bind();
    for (const Matrix44& model : models) {
        setObjectMatrices(*renderer, model, kMatrix33Identity);
        renderer->drawMesh(*mesh);
    }
    const RGBAImage single = screen();

    struct Frame {
        const char* what;
        size_t madeStorage;  // glBufferData calls
        size_t uploads;      // glBufferSubData calls: rows the buffer holds already are not sent again
    };
    for (const Frame& frame : {Frame{"the first frame", 2, 2}, Frame{"a steady frame", 0, 0}}) {
        SCOPED_TRACE(frame.what);
        targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
        GLCallRecorder recorder;
        EXPECT_TRUE(renderer->drawMeshInstanced(*mesh, models, 2));
        EXPECT_TRUE(renderer->drawMeshInstanced(*mesh, models + 2, 1));
        EXPECT_EQ(screen().pixels, single.pixels);
        renderer->endFrame();
        EXPECT_EQ(recorder.count("glBufferData"), frame.madeStorage);
        EXPECT_EQ(recorder.count("glBufferSubData"), frame.uploads);
    }
    // Rows that changed are sent.
    GLCallRecorder recorder;
    EXPECT_TRUE(renderer->drawMeshInstanced(*mesh, models + 1, 2));
    renderer->endFrame();
    EXPECT_EQ(recorder.count("glBufferSubData"), 1u);
}

// Rows given again are uploaded only when their bytes changed, whatever number they come under:
// the renderer keeps no copy of them. Each step draws three boxes of a program that takes the
// material colour from each instance, one frame each, and paints what single draws paint.
TEST_F(GLMeshTest, RowsAreUploadedAgainOnlyWhenTheirBytesChanged) {
    ASSERT_TRUE(hasInstancing(gl())) << glVersionText();
    auto mesh = boxMesh();
    ASSERT_NE(mesh, nullptr);
    Matrix44 models[3];
    viewThreeBoxes(models);
    auto program = this->program("MeshNormalInstanced", "ColorOnly");
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->instanceValueAttributes(), 1u << InstanceValueColour);
    program->bind();

    const Vector4 white{1.0f, 1.0f, 1.0f, 1.0f};
    const Vector4 orange{1.0f, 0.5f, 0.0f, 1.0f};
    const Vector4 pink{1.0f, 0.5f, 0.5f, 1.0f};
    const struct {
        const char* what;
        Vector4 middle;  // the colour of box 1 (the others are white)
        float moved;     // added to box 2's x
        bool givenOnce;  // all white, given once
        uint64_t rowsId;
        uint64_t uploads;
    } steps[] = {
        {"the first rows", orange, 0.0f, false, 1, 1},
        {"the same under their number", orange, 0.0f, false, 1, 0},
        {"the same under a new number", orange, 0.0f, false, 2, 0},
        {"the same without a number", orange, 0.0f, false, 0, 0},
        {"one value changed", pink, 0.0f, false, 3, 1},
        {"one model changed", pink, 0.5f, false, 4, 1},
        {"the values given once", white, 0.5f, true, 5, 1},
        {"the same values given for each", white, 0.5f, false, 6, 1},
        {"the same given for each again", white, 0.5f, false, 0, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        Matrix44 drawn[3] = {models[0], models[1], models[2]};
        drawn[2].m[12] += step.moved;
        auto colourOf = [&](int box) { return box == 1 ? step.middle : white; };
        const RGBAImage single = paintOneByOne(*program, *mesh, drawn, colourOf);
        const BoxRows rows = boxRows(*program, drawn, 3, step.givenOnce, colourOf);
        const InstanceRows given = rows.given(step.rowsId);
        MaterialUniforms first;
        first.colour = colourOf(0);
        program->setMaterialUniforms(first);
        targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
        const uint64_t uploads = renderer->instanceRowUploads();
        EXPECT_TRUE(renderer->drawMeshInstancedRows(*mesh, given));
        renderer->endFrame();
        EXPECT_EQ(renderer->instanceRowUploads() - uploads, step.uploads);
        EXPECT_EQ(screen().pixels, single.pixels);
    }
}

// Models written on request, a part at a time, are the models given: count rows of the three
// boxes in turn, the last of them at a fourth place, in a part of its own past the first. Each
// step draws one frame, over rows held that differ in the first part, or only in the last, or not
// at all: rows given as models (the same with the first box moved, or the last), or written on
// request (sent, neither written nor sent under their number again, or written to be hashed).
TEST_F(GLMeshTest, ModelsWrittenOnRequestDrawAsTheModelsGiven) {
    ASSERT_TRUE(hasInstancing(gl())) << glVersionText();
    auto mesh = boxMesh();
    ASSERT_NE(mesh, nullptr);
    Matrix44 models[3];
    viewThreeBoxes(models);
    auto program = this->program("MeshNormalInstanced", "Normal");
    ASSERT_NE(program, nullptr);
    program->bind();
    // Copies the rows asked for from models, counting them.
    struct Writer final : InstanceModelWriter {
        const float* models = nullptr;
        mutable uint32_t written = 0;
        void writeModels(uint32_t first, uint32_t count, float* out) const override {
            std::memcpy(out, models + size_t(12) * first, size_t(48) * count);
            written += count;
        }
    };
    for (uint32_t count : {kInstanceRowPart + 1, 2 * kInstanceRowPart + 5}) {
        SCOPED_TRACE(count);
        BoxRows rows = boxRows(*program, models, count, false, [](int) { return Vector4{}; });
        float* last = rows.models.data() + size_t(12) * (count - 1);
        last[3] = -4.0f;
        last[7] = 0.0f;
        last[11] = -4.0f;
        BoxRows firstMoved = rows;
        firstMoved.models[3] = 3.0f;
        BoxRows lastMoved = rows;
        lastMoved.models[size_t(12) * (count - 1) + 7] = -5.0f;
        Writer writer;
        writer.models = rows.models.data();
        InstanceRows written = rows.given(count);
        written.models = nullptr;
        written.modelWriter = &writer;
        InstanceRows renamed = written;
        renamed.rowsId = count + 1;
        InstanceRows renamedAgain = written;
        renamedAgain.rowsId = count + 2;
        const struct {
            const char* what;
            InstanceRows given;
            uint64_t uploads;
            bool asked;  // for the models
        } steps[] = {
            {"the first box moved", firstMoved.given(), 1, false},
            {"the last box moved", lastMoved.given(), 1, false},
            {"the rows as models", rows.given(), 1, false},
            {"the first box moved again", firstMoved.given(), 1, false},
            {"the rows written over the first box moved", written, 1, true},
            {"the rows written under their number again", written, 0, false},
            {"the last box moved again", lastMoved.given(), 1, false},
            {"the rows written over the last box moved", renamed, 1, true},
            {"the rows written over themselves", renamedAgain, 0, true},
        };
        std::map<const void*, std::vector<uint8_t>> pictures;  // by the models given, or the writer
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
            const uint64_t uploads = renderer->instanceRowUploads();
            writer.written = 0;
            EXPECT_TRUE(renderer->drawMeshInstancedRows(*mesh, step.given));
            renderer->endFrame();
            EXPECT_EQ(renderer->instanceRowUploads() - uploads, step.uploads);
            if (step.asked) {
                EXPECT_GE(writer.written, count);
            } else {
                EXPECT_EQ(writer.written, 0u);
            }
            const RGBAImage picture = screen();
            const void* source = step.given.models != nullptr ? static_cast<const void*>(step.given.models)
                                                              : static_cast<const void*>(writer.models);
            auto [kept, first] = pictures.emplace(source, picture.pixels);
            if (!first) {
                EXPECT_EQ(picture.pixels, kept->second);
            }
        }
        ASSERT_EQ(pictures.size(), 3u);
        EXPECT_NE(pictures[firstMoved.models.data()], pictures[rows.models.data()]) << "the first box shows";
        EXPECT_NE(pictures[lastMoved.models.data()], pictures[rows.models.data()]) << "the last box shows";
    }
}

// Every per-object matrix a program may declare, computed from the model rows, is the one the
// uniforms carry: boxes turned and stretched, coloured by each matrix's products, paint alike
// drawn as written (uniforms), rewritten one by one, and rewritten in one instanced draw.
TEST_F(GLMeshTest, PerObjectMatricesFromTheRowsAreThoseTheUniformsCarry) {
    ASSERT_TRUE(hasInstancing(gl())) << glVersionText();
    const char* const vertex =
        "attribute vec4 aV;\nattribute vec3 aN;\nuniform mat4 u_mvpMatrix;\nuniform vec4 u_modelMatrix[3];\n"
        "uniform vec3 u_normalModelMatrix[3];\nuniform vec4 u_modelViewMatrix[3];\n"
        "uniform vec3 u_normalModelViewMatrix[3];\nuniform mat4 u_shadow1MVP;\nvarying vec3 vC;\n"
        "vec3 rows4(vec4 r[3], vec4 p) { return vec3(dot(r[0], p), dot(r[1], p), dot(r[2], p)); }\n"
        "vec3 rows3(vec3 r[3], vec3 n) { return vec3(dot(r[0], n), dot(r[1], n), dot(r[2], n)); }\n"
        "void main(void) {\n"
        "    vec4 s = u_shadow1MVP * aV;\n"
        "    vC = 0.5 + 0.08 * rows4(u_modelMatrix, aV) + 0.1 * rows3(u_normalModelMatrix, aN)\n"
        "       + 0.04 * rows4(u_modelViewMatrix, aV) + 0.1 * rows3(u_normalModelViewMatrix, aN) + 0.05 * s.xyz;\n"
        "    gl_Position = u_mvpMatrix * aV;\n"
        "}\n";
    const char* const fragment = "varying vec3 vC;\nvoid main(void) { gl_FragColor = vec4(vC, 1.0); }\n";
    const std::string bytes = readAll(fixturePath("meshes/box-raw.ctm"));
    StaticDataStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    MeshData data;
    ASSERT_TRUE(readCTMMesh(data, stream));
    auto mesh = create<GLIndexedMesh>(data, MeshKindIndexed);
    renderer->processPendingUploads();

    Viewport view;
    view.reset();
    view.initSimple({float(kGLTestSurfaceSize), float(kGLTestSurfaceSize)});
    view.perspective(0.9f, 1.0f, 80.0f);
    view.setLookAt({8.0f, 10.0f, 16.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    Viewport shadow = view;
    shadow.setLookAt({-6.0f, 9.0f, 4.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    renderer->setShadowMatrix(1, shadow);
    renderer->setViewport(view);
    Matrix44 models[3];
    Matrix33 normals[3];
    const Vector3 positions[3] = {{0.0f, 0.0f, 0.0f}, {-4.0f, 1.0f, 0.5f}, {2.0f, -5.0f, -1.0f}};
    const Vector3 scales[3] = {{1.0f, 1.0f, 1.0f}, {0.5f, 1.5f, 1.0f}, {1.2f, 0.4f, 0.8f}};
    for (int i = 0; i < 3; ++i) {
        models[i] = transformMatrixFromTRS(positions[i],
                                           quaternionFromAxisAngle(normalise(Vector3{1.0f, float(i), 2.0f}),
                                                                   0.7f * float(i + 1)),
                                           scales[i]);
        normals[i] = matrix33FromMatrix44(models[i]);
    }

    auto asWritten = std::make_unique<GLShaderProgram>(renderer.get());
    auto fromRows = std::make_unique<GLShaderProgram>(renderer.get());
    {
        const uint32_t v = compileShader(vertex, int32_t(std::strlen(vertex)), GL_VERTEX_SHADER, "vertex");
        const uint32_t f = compileShader(fragment, int32_t(std::strlen(fragment)), GL_FRAGMENT_SHADER, "fragment");
        ASSERT_TRUE(asWritten->linkShaders(v, f));
        deleteShader(v);
        deleteShader(f);
    }
    ASSERT_TRUE(fromRows->linkSources(vertex, fragment));
    EXPECT_FALSE(asWritten->drawsInstanced());
    EXPECT_TRUE(fromRows->drawsInstanced());
    EXPECT_EQ(fromRows->rowDerivedUniforms(), 0x5Fu);  // ids 20 to 24 and 26
    EXPECT_EQ(fromRows->objectRange().count, 0);

    auto paint = [&](GLShaderProgram& program, bool instanced) {
        targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
        program.bind();
        if (instanced) {
            EXPECT_TRUE(renderer->drawMeshInstanced(*mesh, models, 3));
        } else {
            for (int i = 0; i < 3; ++i) {
                program.setObjectMatrices(models[i], normals[i]);
                renderer->drawMesh(*mesh);
            }
        }
        return screen();
    };
    const RGBAImage written = paint(*asWritten, false);
    int painted = 0;
    for (size_t i = 0; i < written.pixels.size(); i += 4) painted += written.pixels[i] != 0;
    EXPECT_GT(painted, 1000);
    for (bool instanced : {false, true}) {
        const RGBAImage rows = paint(*fromRows, instanced);
        int differing = 0;
        for (size_t i = 0; i < written.pixels.size(); ++i)
            differing += std::abs(written.pixels[i] - rows.pixels[i]) > 2;
        EXPECT_LE(differing, 8) << (instanced ? "instanced" : "one by one");
    }
}

TEST_F(GLMeshTest, UnknownMeshKindIsFatal) {
    MeshData data;
    fillMesh(data, 0x006, 3);
    EXPECT_THROW(renderer->createMesh(data, 3), FatalError);
}

}  // namespace
}  // namespace vell::test
