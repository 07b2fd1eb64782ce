#pragma once
// The named shader uniforms scripts set on a material: up to kMaxMaterialUniforms entries, each
// with the type of the setter that made it, its name, its value and the uniform's location in the
// material's program, looked up once at the first apply.
//
// A program keeps a uniform's value until it is set again, and materials share programs: so each
// program that a table's values were sent to gets a record of the uniforms tables set on it, with
// the value each had at link, and of whose values it holds now. A material then draws with its own
// values, and with the program's own for every uniform it never set. Frame thread only.

#include "components/DrawLimits.h"
#include "core/HashId.h"

#include <cstdint>

namespace vell {

class RendererShader;
struct ShaderCacheEntry;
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

    // Gives the program of entry, which must be in use, the values of table (null or empty: of
    // none) and, for every uniform another table set on it and this one has not, its value at
    // link. Sends nothing when the program holds these already. The program's record holds a
    // reference on entry until releaseIdlePrograms finds no other.
    static void applyToProgram(MaterialUniformTable* table, ShaderCacheEntry& entry);
    // Drops the records of programs that nothing else holds now, releasing their entries (and so
    // the programs): called after a material lets its entries go.
    static void releaseIdlePrograms();
    // The program of entry was linked again: it holds every uniform's value at link, at locations
    // that may have moved, so its record forgets what it knew.
    static void forgetProgram(const ShaderCacheEntry* entry);
    // Programs with a record; at most kMaxUniformPrograms.
    static uint32_t recordedProgramCount();

    // A number that no other values of any table have had: every set takes a new one; 0 while
    // nothing was set.
    uint64_t stamp() const { return stamp_; }
    uint32_t count() const { return count_; }
    const MaterialUniformEntry& entry(uint32_t index) const { return entries_[index]; }

private:
    MaterialUniformEntry* findOrAppend(const char* name, uint32_t type);

    // Resolves the locations in the shader not looked up yet.
    void resolve(RendererShader& shader);
    bool set(const char* name, uint32_t type, const void* value, uint32_t size);

    MaterialUniformEntry entries_[kMaxMaterialUniforms];
    uint32_t count_ = 0;
    uint64_t stamp_ = 0;
};

}  // namespace vell
