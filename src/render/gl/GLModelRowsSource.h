#pragma once
// The vertex stage of a program whose per-object matrices all derive from the model matrix,
// rewritten to compute them from the model rows "aM0" to "aM2" and per-view values, so that the
// program draws many objects in one instanced draw and a single draw costs three constant
// attribute values instead of a uniform upload for each matrix. The declarations of those
// uniforms give way to globals of the same names, declared before the text (so also where the
// preprocessor leaves a declaration out) and filled before the stage's own main runs; everything
// else in the text is kept.

#include <cstdint>
#include <string>
#include <vector>

namespace vell {

// The engine's own per-view uniforms the rewritten stage reads.
enum ModelRowsView : uint32_t {
    ModelRowsViewMatrix = 0,   // "vell_view": mat4, the view matrix
    ModelRowsNormalView,       // "vell_normalView": mat3, the normal view matrix
    ModelRowsViewProjection,   // "vell_viewProj": mat4, the view-projection matrix
    ModelRowsShadow0,          // "vell_shadow0" to "vell_shadow3": mat4, the shadow matrices
    ModelRowsViewCount = ModelRowsShadow0 + 4,
};

// The GLSL name of one of the engine's per-view uniforms above.
const char* modelRowsViewName(uint32_t view);

struct ModelRowsSource {
    // Compiled in this order: the texts, each the joined stage's own with declarations changed;
    // a "#version" line stays first.
    std::vector<std::string> texts;
    // The per-object built-ins now computed from the rows: bit (id - 20) for ids 20 to 28.
    uint32_t derived = 0;
};

// Rewrites the vertex texts; false (out untouched) when the stage declares no per-object matrix
// derived from the model, when any such declaration is not of the built-in's form, stands
// together with other names, or when the stage reads bone matrices (skinned: its objects are not
// alike) or the fragment texts name a per-object matrix.
bool rewriteForModelRows(int32_t count, const char* const* texts, const int32_t* lengths, int32_t fragmentCount,
                         const char* const* fragmentTexts, const int32_t* fragmentLengths, ModelRowsSource& out);

// The per-material values an instanced program can take from each instance instead of from a
// uniform, so that objects differing only in them still share one draw: bit k of
// InstanceValuesSource::carried for kInstanceValueNames[k].
enum InstanceValue : uint32_t {
    InstanceValueColour = 0,       // "u_color", vec4
    InstanceValueLight0,           // "u_omniLight0", vec4
    InstanceValueLightColour0,     // "u_omniLightColor0", vec3
    InstanceValueLight1,           // "u_omniLight1", vec4
    InstanceValueLightColour1,     // "u_omniLightColor1", vec3
    InstanceValueNameCount,
};
// The uniform each value stands for, and the attribute that carries it.
const char* instanceValueUniform(uint32_t value);
const char* instanceValueAttribute(uint32_t value);

struct InstanceValuesSource {
    std::string vertex;
    std::string fragment;
    uint32_t carried = 0;  // InstanceValue bits
};

// Rewrites a program's joined stages so that each of the values above it declares (in either
// stage, each alone in a plain "uniform TYPE NAME;") comes from an attribute of the vertex stage
// through a varying of the uniform's name: the declarations become varyings, the vertex stage's
// main is renamed and a new main copies the attributes before calling it. False (out untouched)
// when the program declares none of them, declares one in another form, or reads bone matrices.
bool rewriteForInstanceValues(const std::string& vertex, const std::string& fragment, InstanceValuesSource& out);

}  // namespace vell
