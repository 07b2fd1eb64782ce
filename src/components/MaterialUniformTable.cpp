#include "components/MaterialUniformTable.h"

#include "core/Log.h"
#include "core/math/Vector3.h"
#include "gpu/RendererShader.h"

#include <array>
#include <cstring>

namespace vell {

namespace {

template <typename T>
void store(MaterialUniformEntry& entry, const T& value) {
    static_assert(sizeof(T) <= sizeof(entry.value));
    std::memset(entry.value, 0, sizeof(entry.value));
    std::memcpy(entry.value, &value, sizeof(T));
}

template <typename T>
T load(const MaterialUniformEntry& entry) {
    T value;
    std::memcpy(&value, entry.value, sizeof(T));
    return value;
}

}  // namespace

MaterialUniformEntry* MaterialUniformTable::find(const char* name) {
    const HashId key(name);
    for (uint32_t i = 0; i < count_; ++i)
        if (entries_[i].name.hash == key.hash) return &entries_[i];
    return nullptr;
}

MaterialUniformEntry* MaterialUniformTable::findOrAppend(const char* name, uint32_t type) {
    if (MaterialUniformEntry* entry = find(name)) return entry;
    if (count_ == kMaxMaterialUniforms) {
        log("MaterialComponent", LogWarning, "Too many named uniforms: '%s' is ignored (at most %u)", name,
            kMaxMaterialUniforms);
        return nullptr;
    }
    MaterialUniformEntry& entry = entries_[count_++];
    entry = MaterialUniformEntry{};
    entry.type = type;
    entry.location = kUniformUnresolved;
    entry.name.set(name);
    return &entry;
}

bool MaterialUniformTable::setBool(const char* name, bool value) {
    MaterialUniformEntry* entry = findOrAppend(name, MaterialUniformBool);
    if (entry == nullptr) return false;
    store(*entry, value);
    return true;
}

bool MaterialUniformTable::setInt(const char* name, int32_t value) {
    MaterialUniformEntry* entry = findOrAppend(name, MaterialUniformInt);
    if (entry == nullptr) return false;
    store(*entry, value);
    return true;
}

bool MaterialUniformTable::setFloat(const char* name, float value) {
    MaterialUniformEntry* entry = findOrAppend(name, MaterialUniformFloat);
    if (entry == nullptr) return false;
    store(*entry, value);
    return true;
}

bool MaterialUniformTable::setVec3(const char* name, const Vector3& value) {
    MaterialUniformEntry* entry = findOrAppend(name, MaterialUniformVec3);
    if (entry == nullptr) return false;
    const float xyz[3] = {value.x, value.y, value.z};
    store(*entry, xyz);
    return true;
}

void MaterialUniformTable::apply(RendererShader& shader) {
    for (uint32_t i = 0; i < count_; ++i) {
        MaterialUniformEntry& entry = entries_[i];
        if (entry.location == kUniformUnresolved) {
            const int32_t location = shader.getUniformLocation(entry.name.text);
            entry.location = location >= 0 ? location : kUniformAbsent;
        }
        if (entry.location < 0) continue;
        // The stored bytes are read as the entry's own type, whatever setter wrote them last.
        switch (entry.type) {
            case MaterialUniformBool: shader.setBool(entry.location, entry.value[0] != 0); break;
            case MaterialUniformInt: shader.setInt(entry.location, load<int32_t>(entry)); break;
            case MaterialUniformFloat: shader.setFloat(entry.location, load<float>(entry)); break;
            default: {
                const auto xyz = load<std::array<float, 3>>(entry);
                shader.setVector3(entry.location, Vector3{xyz[0], xyz[1], xyz[2]});
                break;
            }
        }
    }
}

void MaterialUniformTable::resetLocations() {
    for (uint32_t i = 0; i < count_; ++i) entries_[i].location = kUniformUnresolved;
}

}  // namespace vell
