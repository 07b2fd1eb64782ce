#pragma once
// A linked shader program and the built-in uniforms it declares. Setters act on the program in
// use, so callers bind it first; per-object and per-material values read the renderer's current
// view.

#include "core/math/Vector3.h"
#include "core/math/Vector4.h"
#include "gpu/RenderLimits.h"

#include <cstdint>

namespace vell {

struct Matrix33;
struct Matrix44;
struct Vector2;

// What a program is built from: up to four source parts per stage, named without folder or
// extension ("GLShaders/" + name + ".vert" or ".frag"). Names past the counts are null.
struct ShaderProgramDesc {
    const char* source = nullptr;  // what the program draws, for reports: the draw style's file
    uint32_t vertexPartCount = 0;
    uint32_t fragmentPartCount = 0;
    const char* vertexParts[kMaxShaderParts] = {};
    const char* fragmentParts[kMaxShaderParts] = {};
};

// One point light as the material uniforms carry it.
struct OmniLightUniform {
    bool present = false;
    Vector3 position;  // world space
    Vector3 colour;    // already multiplied by the light's intensity
    float radius = 0.0f;
};

// The per-material uniform values.
struct MaterialUniforms {
    Vector4 colour;
    uint64_t time = 0;  // milliseconds; only the low 16 bits are used
    float animationPhase = 0.0f;
    OmniLightUniform light0;
    OmniLightUniform light1;
};

// The fields of MaterialUniforms, as bits.
enum MaterialValue : uint32_t {
    MaterialValueColour = 1u << 0,
    MaterialValueTime = 1u << 1,
    MaterialValuePhase = 1u << 2,
    MaterialValueLight0 = 1u << 3,
    MaterialValueLight1 = 1u << 4,
    MaterialValueLights = MaterialValueLight0 | MaterialValueLight1,
    MaterialValueAll = (1u << 5) - 1,
};

class RendererShader {
public:
    static bool sameLight(const OmniLightUniform& a, const OmniLightUniform& b) {
        return a.present == b.present &&
               (!a.present || (a.position == b.position && a.colour == b.colour && a.radius == b.radius));
    }

    virtual ~RendererShader() = default;
    // Makes the program current and uploads its per-view uniforms.
    virtual void bind() = 0;

    // Building the program again while the game runs (frame thread, outside a draw). prepareRebuild
    // builds it from its files as they are now, with description's parts when given (its draw
    // style changed) or else with those it was built from, beside the program it draws with: false
    // when a file cannot be read or a stage does not compile or link, each named with its file and
    // line. finishRebuild(true) then makes the new program the one every material binding this
    // object draws with from its next bind; finishRebuild(false), or a failed prepare, keeps the
    // old one. A program not built from files (the built-in ones) never rebuilds.
    virtual bool prepareRebuild(const ShaderProgramDesc*) { return false; }
    virtual void finishRebuild(bool) {}
    // Whether the program was built from the file ("GLShaders/Lit.frag").
    virtual bool readsFile(const char*) const { return false; }
    virtual void setMaterialUniforms(const MaterialUniforms& uniforms) = 0;
    // Whether the renderer can draw many objects in one instanced draw with this program.
    virtual bool drawsInstanced() const { return false; }
    // The fields of MaterialUniforms that setMaterialUniforms reads (MaterialValue bits): here
    // every one; a program may name only those its uniforms take.
    virtual uint32_t materialValuesRead() const { return MaterialValueAll; }
    // The fields of MaterialUniforms the program takes from each instance of an instanced draw
    // rather than from the draw's values (MaterialValue bits; none here): objects that differ
    // only in them still draw together. Each instance's row then holds instanceValueFloats()
    // floats after its twelve of the model, which putInstanceValues writes.
    virtual uint32_t instanceValues() const { return 0; }
    virtual uint32_t instanceValueFloats() const { return 0; }
    virtual void putInstanceValues(const MaterialUniforms&, float*) const {}
    // Whether setMaterialUniforms would give the program the same values from a and b: the
    // fields it reads are equal (of the time only the low 16 bits).
    bool sameMaterialUniforms(const MaterialUniforms& a, const MaterialUniforms& b) const {
        return sameMaterialValues(materialValuesRead(), a, b);
    }
    static bool sameMaterialValues(uint32_t read, const MaterialUniforms& a, const MaterialUniforms& b) {
        return ((read & MaterialValueColour) == 0 || a.colour == b.colour) &&
               ((read & MaterialValueTime) == 0 || a.time % 65536 == b.time % 65536) &&
               ((read & MaterialValuePhase) == 0 || a.animationPhase == b.animationPhase) &&
               ((read & MaterialValueLight0) == 0 || sameLight(a.light0, b.light0)) &&
               ((read & MaterialValueLight1) == 0 || sameLight(a.light1, b.light1));
    }
    // -1 when the program has no such uniform.
    virtual int32_t getUniformLocation(const char* name) = 0;
    // The first components (up to four) of the uniform at location as the program holds it now;
    // zeros where the program cannot say.
    virtual void getUniformFloats(int32_t, float (&values)[4]) { values[0] = values[1] = values[2] = values[3] = 0.0f; }
    virtual void getUniformInts(int32_t, int32_t (&values)[4]) { values[0] = values[1] = values[2] = values[3] = 0; }
    virtual void setBool(int32_t location, bool value) = 0;
    virtual void setInt(int32_t location, int32_t value) = 0;
    virtual void setFloat(int32_t location, float value) = 0;
    virtual void setVector2(int32_t location, const Vector2& value) = 0;
    virtual void setVector3(int32_t location, const Vector3& value) = 0;
    virtual void setVector4(int32_t location, const Vector4& value) = 0;
    virtual void setFloat2(int32_t location, float x, float y) = 0;
    virtual void setFloat3(int32_t location, float x, float y, float z) = 0;
    virtual void setFloat4(int32_t location, float x, float y, float z, float w) = 0;
    // Whole matrices, column-major.
    virtual void setMatrix33(int32_t location, const Matrix33& value) = 0;
    virtual void setMatrix44(int32_t location, const Matrix44& value) = 0;
    // The 2-D matrix uniform, when declared.
    virtual void setMatrix2D(const Matrix33& value) = 0;
    // Every per-object uniform but the 2-D matrix, from the model and normal matrices.
    virtual void setObjectMatrices(const Matrix44& model, const Matrix33& normal) = 0;
    // Only the model, model-view and model-view-projection uniforms.
    virtual void setModelMatrix(const Matrix44& model) = 0;
};

}  // namespace vell
