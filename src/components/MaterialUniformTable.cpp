#include "components/MaterialUniformTable.h"

#include "core/Log.h"
#include "core/math/Vector3.h"
#include "gpu/RendererShader.h"
#include "render/MaterialCache.h"

#include <cstring>

namespace vell {

namespace {

// The stored bytes are read as the type given, whatever setter wrote them last.
void send(RendererShader& shader, int32_t location, uint32_t type, const uint8_t (&value)[12]) {
    switch (type) {
        case MaterialUniformBool: shader.setBool(location, value[0] != 0); break;
        case MaterialUniformInt: {
            int32_t i;
            std::memcpy(&i, value, sizeof i);
            shader.setInt(location, i);
            break;
        }
        case MaterialUniformFloat: {
            float f;
            std::memcpy(&f, value, sizeof f);
            shader.setFloat(location, f);
            break;
        }
        default: {
            float xyz[3];
            std::memcpy(xyz, value, sizeof xyz);
            shader.setVector3(location, Vector3{xyz[0], xyz[1], xyz[2]});
            break;
        }
    }
}

// The program's value at location, stored as an entry of that type stores it.
void read(RendererShader& shader, int32_t location, uint32_t type, uint8_t (&value)[12]) {
    std::memset(value, 0, sizeof value);
    if (type == MaterialUniformBool || type == MaterialUniformInt) {
        int32_t ints[4];
        shader.getUniformInts(location, ints);
        if (type == MaterialUniformBool)
            value[0] = ints[0] != 0 ? 1 : 0;
        else
            std::memcpy(value, ints, sizeof ints[0]);
    } else {
        float floats[4];
        shader.getUniformFloats(location, floats);
        std::memcpy(value, floats, (type == MaterialUniformFloat ? 1 : 3) * sizeof floats[0]);
    }
}

// The last stamp a table took; frame thread only.
uint64_t gLastStamp = 0;

// A named uniform that tables set on a program: where, the type of the first entry that set it,
// its value at link and whether the program holds another value now.
struct ProgramSlot {
    int32_t location;
    uint32_t type;
    uint8_t linked[12];
    bool changed;
};

// What one program holds of the named uniforms: the stamp of the table whose values it holds (0:
// none, every slot at its value at link) and a slot for every location tables set on it.
struct ProgramRecord {
    ShaderCacheEntry* entry;
    uint64_t holds;
    uint32_t count;
    bool fullReported;
    ProgramSlot slots[kMaxProgramUniforms];
};

// The records in use first; a removal moves the last into its place.
ProgramRecord gPrograms[kMaxUniformPrograms];
uint32_t gProgramCount = 0;
bool gProgramsFullReported = false;

ProgramRecord* findProgram(const ShaderCacheEntry* entry) {
    for (uint32_t i = 0; i < gProgramCount; ++i)
        if (gPrograms[i].entry == entry) return &gPrograms[i];
    return nullptr;
}

ProgramSlot* findSlot(ProgramRecord& record, int32_t location) {
    for (uint32_t i = 0; i < record.count; ++i)
        if (record.slots[i].location == location) return &record.slots[i];
    return nullptr;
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

bool MaterialUniformTable::set(const char* name, uint32_t type, const void* value, uint32_t size) {
    MaterialUniformEntry* entry = findOrAppend(name, type);
    if (entry == nullptr) return false;
    std::memset(entry->value, 0, sizeof(entry->value));
    std::memcpy(entry->value, value, size);
    stamp_ = ++gLastStamp;
    return true;
}

bool MaterialUniformTable::setBool(const char* name, bool value) {
    return set(name, MaterialUniformBool, &value, sizeof value);
}

bool MaterialUniformTable::setInt(const char* name, int32_t value) {
    return set(name, MaterialUniformInt, &value, sizeof value);
}

bool MaterialUniformTable::setFloat(const char* name, float value) {
    return set(name, MaterialUniformFloat, &value, sizeof value);
}

bool MaterialUniformTable::setVec3(const char* name, const Vector3& value) {
    const float xyz[3] = {value.x, value.y, value.z};
    return set(name, MaterialUniformVec3, xyz, sizeof xyz);
}

void MaterialUniformTable::resolve(RendererShader& shader) {
    for (uint32_t i = 0; i < count_; ++i) {
        MaterialUniformEntry& entry = entries_[i];
        if (entry.location != kUniformUnresolved) continue;
        const int32_t location = shader.getUniformLocation(entry.name.text);
        entry.location = location >= 0 ? location : kUniformAbsent;
    }
}

void MaterialUniformTable::apply(RendererShader& shader) {
    resolve(shader);
    for (uint32_t i = 0; i < count_; ++i)
        if (entries_[i].location >= 0) send(shader, entries_[i].location, entries_[i].type, entries_[i].value);
}

void MaterialUniformTable::applyToProgram(MaterialUniformTable* table, ShaderCacheEntry& entry) {
    RendererShader* shader = MaterialCache::getShader(&entry);
    if (shader == nullptr) return;
    ProgramRecord* record = findProgram(&entry);
    if (table == nullptr || table->count_ == 0) {
        // Most draws: no table, and no other table's values on the program.
        if (record == nullptr || record->holds == 0) return;
        for (uint32_t i = 0; i < record->count; ++i) {
            ProgramSlot& slot = record->slots[i];
            if (!slot.changed) continue;
            send(*shader, slot.location, slot.type, slot.linked);
            slot.changed = false;
        }
        record->holds = 0;
        return;
    }
    if (record != nullptr && record->holds == table->stamp_) return;
    table->resolve(*shader);
    if (record == nullptr) {
        if (gProgramCount == kMaxUniformPrograms) {
            if (!gProgramsFullReported)
                log("MaterialComponent", LogWarning,
                    "Named uniforms are set on more than %u programs: a material may draw with another's values",
                    kMaxUniformPrograms);
            gProgramsFullReported = true;
            table->apply(*shader);
            return;
        }
        record = &gPrograms[gProgramCount++];
        record->entry = &entry;
        record->holds = 0;
        record->count = 0;
        record->fullReported = false;
        entry.cache->addShaderRef(&entry);
    }
    // What another table left and this one does not set goes back to its value at link.
    for (uint32_t i = 0; i < record->count; ++i) {
        ProgramSlot& slot = record->slots[i];
        if (!slot.changed) continue;
        bool set = false;
        for (uint32_t k = 0; k < table->count_ && !set; ++k) set = table->entries_[k].location == slot.location;
        if (set) continue;
        send(*shader, slot.location, slot.type, slot.linked);
        slot.changed = false;
    }
    for (uint32_t k = 0; k < table->count_; ++k) {
        const MaterialUniformEntry& own = table->entries_[k];
        if (own.location < 0) continue;
        ProgramSlot* slot = findSlot(*record, own.location);
        if (slot == nullptr && record->count < kMaxProgramUniforms) {
            // Nothing has set it on this program yet: what it holds is its value at link.
            slot = &record->slots[record->count++];
            slot->location = own.location;
            slot->type = own.type;
            read(*shader, own.location, own.type, slot->linked);
        } else if (slot == nullptr && !record->fullReported) {
            log("MaterialComponent", LogWarning,
                "Materials set more than %u named uniforms on one program: '%s' keeps the last value set", kMaxProgramUniforms,
                own.name.text);
            record->fullReported = true;
        }
        send(*shader, own.location, own.type, own.value);
        if (slot != nullptr) slot->changed = true;
    }
    record->holds = table->stamp_;
}

void MaterialUniformTable::releaseIdlePrograms() {
    for (uint32_t i = 0; i < gProgramCount;) {
        ShaderCacheEntry* entry = gPrograms[i].entry;
        if (entry->references > 1) {
            ++i;
            continue;
        }
        gPrograms[i] = gPrograms[--gProgramCount];
        entry->cache->releaseShader(entry);
    }
}

void MaterialUniformTable::forgetProgram(const ShaderCacheEntry* entry) {
    for (uint32_t i = 0; i < gProgramCount; ++i) {
        if (gPrograms[i].entry != entry) continue;
        gPrograms[i].holds = 0;
        gPrograms[i].count = 0;
    }
}

uint32_t MaterialUniformTable::recordedProgramCount() { return gProgramCount; }

void MaterialUniformTable::resetLocations() {
    for (uint32_t i = 0; i < count_; ++i) entries_[i].location = kUniformUnresolved;
}

}  // namespace vell
