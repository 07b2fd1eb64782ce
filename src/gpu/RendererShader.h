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

class RendererShader {
public:
    static bool sameLight(const OmniLightUniform& a, const OmniLightUniform& b) {
        return a.present == b.present &&
               (!a.present || (a.position == b.position && a.colour == b.colour && a.radius == b.radius));
    }

    virtual ~RendererShader() = default;
    // Makes the program current and uploads its per-view uniforms.
    virtual void bind() = 0;
    virtual void setMaterialUniforms(const MaterialUniforms& uniforms) = 0;
    // Whether the renderer can draw many objects in one instanced draw with this program.
    virtual bool drawsInstanced() const { return false; }
    // Whether setMaterialUniforms would give the program the same values from a and b: here
    // whether every field is equal; a program may compare only what it reads.
    virtual bool sameMaterialUniforms(const MaterialUniforms& a, const MaterialUniforms& b) const {
        return a.colour == b.colour && a.time == b.time && a.animationPhase == b.animationPhase &&
               sameLight(a.light0, b.light0) && sameLight(a.light1, b.light1);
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
