#pragma once
// The named shader uniforms scripts set on a material: up to kMaxMaterialUniforms entries, each
// with the type of the setter that made it, its name, its value and the uniform's location in the
// material's program, looked up once at the first apply.

#include "components/DrawLimits.h"
#include "core/HashId.h"

#include <cstdint>

namespace vell {

class RendererShader;
struct Vector3;

enum MaterialUniformType : uint32_t {
    MaterialUniformBool = 0,
    MaterialUniformInt = 1,
    MaterialUniformFloat = 2,
    MaterialUniformVec3 = 3,
};

struct MaterialUniformEntry {
    uint32_t type = MaterialUniformBool;
    int32_t location = -1;  // kUniformUnresolved until looked up
    HashId name;
    // A bool in the first byte, an int32 or a float in the first word, or three floats; read as
    // the entry's type whatever setter wrote it.
    uint8_t value[12] = {};
};

class MaterialUniformTable {
public:
    static constexpr int32_t kUniformUnresolved = -1;
    // The program has no uniform of the entry's name: remembered, so it is not looked up per draw.
    static constexpr int32_t kUniformAbsent = -2;

    // The entry whose name hashes like name ("#" and digits give that hash), or null.
    MaterialUniformEntry* find(const char* name);
    // An existing entry takes the value and keeps its type; otherwise an entry of the setter's
    // type is appended. A new name beyond the table's capacity is refused with a warning (false)
    // and the table is kept as it was.
    bool setBool(const char* name, bool value);
    bool setInt(const char* name, int32_t value);
    bool setFloat(const char* name, float value);
    bool setVec3(const char* name, const Vector3& value);
    // Sets every entry's value on the shader, which must be in use; resolves locations first.
    void apply(RendererShader& shader);
    // Forgets the resolved locations (a new program).
    void resetLocations();

    uint32_t count() const { return count_; }
    const MaterialUniformEntry& entry(uint32_t index) const { return entries_[index]; }

private:
    MaterialUniformEntry* findOrAppend(const char* name, uint32_t type);

    MaterialUniformEntry entries_[kMaxMaterialUniforms];
    uint32_t count_ = 0;
};

}  // namespace vell
