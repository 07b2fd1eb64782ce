/*
 * Entries sit in fixed arrays inside the cache and move between a free stack and a live list, so
 * acquiring one allocates no entry. Shader lookups scan the live keys; material lookups probe a
 * hash index. Both acquire methods check for a free entry first and take it only after the
 * renderer has succeeded, so a failure leaves no entry to give back. Freeing a material releases
 * its shader entry, which may free that in turn.
 */
#include "render/MaterialCache.h"

#include "core/CoreContext.h"
#include "core/Log.h"
#include "gpu/Renderer.h"
#include "gpu/RendererMaterial.h"
#include "gpu/RendererShader.h"

#include <new>

namespace vell {

namespace {

const char* const kModule = "MaterialCache";

}  // namespace

MaterialCache* MaterialCache::create(CoreContext* core, Renderer* renderer) {
    void* block = allocateFrom(*core->largeAllocator(), sizeof(MaterialCache));
    if (block == nullptr) fatal(kModule, "Out of memory for the material cache");
    return new (block) MaterialCache(core, renderer);
}

void MaterialCache::destroy(MaterialCache* cache) {
    if (cache == nullptr) return;
    // Read before the destructor runs, because the allocator is still needed once the record's
    // lifetime has ended.
    CoreContext* core = cache->core_;
    cache->~MaterialCache();
    freeTo(*core->largeAllocator(), cache, sizeof(MaterialCache));
}

MaterialCache::MaterialCache(CoreContext* core, Renderer* renderer) : core_(core), renderer_(renderer) {
    // Taken from the end, so the first entries go first.
    for (uint32_t i = 0; i < kMaterialCacheShaderEntries; ++i)
        freeShaders_[i] = &shaderEntries_[kMaterialCacheShaderEntries - 1 - i];
    freeShaderCount_ = kMaterialCacheShaderEntries;
    for (uint32_t i = 0; i < kMaterialCacheMaterialEntries; ++i)
        freeMaterials_[i] = &materialEntries_[kMaterialCacheMaterialEntries - 1 - i];
    freeMaterialCount_ = kMaterialCacheMaterialEntries;
}

ShaderCacheEntry* MaterialCache::acquireShader(int32_t drawStyleId, const ShaderProgramDesc& desc, bool& created) {
    created = false;
    for (uint32_t i = 0; i < liveShaderCount_; ++i) {
        if (liveShaderKeys_[i] != drawStyleId) continue;
        ShaderCacheEntry* entry = liveShaders_[i];
        ++entry->references;
        return entry;
    }
    // A style listed here gets null without another build until forgetFailedShaders empties the
    // list.
    for (uint32_t i = 0; i < failedShaderCount_; ++i)
        if (failedShaderKeys_[i] == drawStyleId) return nullptr;
    // Checked before building, so that a full cache compiles nothing.
    if (freeShaderCount_ == 0) {
        log(kModule, LogError, "No free shader entry for draw style %d: %u programs in use", drawStyleId,
            kMaterialCacheShaderEntries);
        return nullptr;
    }
    RendererShader* shader = renderer_->createShaderProgram(desc);
    if (shader == nullptr) {
        if (failedShaderCount_ < kMaterialCacheShaderEntries) failedShaderKeys_[failedShaderCount_++] = drawStyleId;
        return nullptr;
    }
    ShaderCacheEntry* entry = freeShaders_[--freeShaderCount_];
    *entry = ShaderCacheEntry{this, 1, drawStyleId, shader};
    liveShaders_[liveShaderCount_] = entry;
    liveShaderKeys_[liveShaderCount_++] = drawStyleId;
    created = true;
    return entry;
}

MaterialCacheEntry* MaterialCache::acquireMaterial(int32_t materialKey, ShaderCacheEntry* shader, bool& created) {
    created = false;
    // The probe ends at a null slot, and one exists because the index is at most half full. One
    // key under two shader entries gives two materials.
    for (uint32_t slot = materialSlot(materialKey, shader);; slot = (slot + 1) % kMaterialIndexSize) {
        MaterialCacheEntry* entry = materialIndex_[slot];
        if (entry == nullptr) break;
        if (entry->key != materialKey || entry->shaderEntry != shader) continue;
        ++entry->references;
        return entry;
    }
    if (freeMaterialCount_ == 0) {
        log(kModule, LogError, "No free material entry for material %d: %u materials in use", materialKey,
            kMaterialCacheMaterialEntries);
        return nullptr;
    }
    RendererMaterial* material = renderer_->createMaterial(*shader->shader);
    if (material == nullptr) return nullptr;
    MaterialCacheEntry* entry = freeMaterials_[--freeMaterialCount_];
    *entry = MaterialCacheEntry{this, 1, materialKey, shader, material};
    // Keeps the program alive as long as the material; freeMaterial gives this reference back.
    ++shader->references;
    liveMaterials_[liveMaterialCount_++] = entry;
    indexMaterial(entry);
    created = true;
    return entry;
}

void MaterialCache::freeShader(ShaderCacheEntry* entry) {
    delete entry->shader;
    entry->shader = nullptr;
    for (uint32_t i = 0; i < liveShaderCount_; ++i) {
        if (liveShaders_[i] != entry) continue;
        --liveShaderCount_;
        // The last entry and its key move together, since one index reads both arrays: freeing A
        // from A, B, C leaves C, B. A caller that releases while walking the live entries by index
        // must allow for this.
        liveShaders_[i] = liveShaders_[liveShaderCount_];
        liveShaderKeys_[i] = liveShaderKeys_[liveShaderCount_];
        break;
    }
    freeShaders_[freeShaderCount_++] = entry;
}

void MaterialCache::freeMaterial(MaterialCacheEntry* entry) {
    // Must come first: the home slot is computed from key and shaderEntry, and the latter is
    // cleared below.
    unindexMaterial(entry);
    delete entry->material;
    entry->material = nullptr;
    ShaderCacheEntry* shader = entry->shaderEntry;
    entry->shaderEntry = nullptr;
    for (uint32_t i = 0; i < liveMaterialCount_; ++i) {
        if (liveMaterials_[i] != entry) continue;
        liveMaterials_[i] = liveMaterials_[--liveMaterialCount_];
        break;
    }
    freeMaterials_[freeMaterialCount_++] = entry;
    // Comes last because it may destroy the program, which the material was made from.
    releaseShader(shader);
}

uint32_t MaterialCache::materialSlot(int32_t key, const ShaderCacheEntry* shader) {
    // The key fills the upper half and the entry's address is mixed in. After the multiplication,
    // the shift and the remainder by 512 pick bits 40 to 48 as the slot.
    uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(key)) << 32) ^ reinterpret_cast<uintptr_t>(shader);
    bits *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(bits >> 40) % kMaterialIndexSize;
}

void MaterialCache::indexMaterial(MaterialCacheEntry* entry) {
    // Does not look for duplicates; acquireMaterial has already found the pair absent.
    uint32_t slot = materialSlot(entry->key, entry->shaderEntry);
    while (materialIndex_[slot] != nullptr) slot = (slot + 1) % kMaterialIndexSize;
    materialIndex_[slot] = entry;
}

// Closes the gap by moving later members of the probe run back when their home slot allows.
void MaterialCache::unindexMaterial(MaterialCacheEntry* entry) {
    // The entry must be indexed, as this walk stops only on it.
    uint32_t gap = materialSlot(entry->key, entry->shaderEntry);
    while (materialIndex_[gap] != entry) gap = (gap + 1) % kMaterialIndexSize;
    // Just clearing the slot would hide later members, since lookups stop at null. With homes 5,
    // 5, 6 in slots 5, 6, 7, removing the first moves the others to 5 and 6 and clears slot 7.
    for (uint32_t next = (gap + 1) % kMaterialIndexSize; materialIndex_[next] != nullptr;
         next = (next + 1) % kMaterialIndexSize) {
        const uint32_t home = materialSlot(materialIndex_[next]->key, materialIndex_[next]->shaderEntry);
        // The member may move to the gap unless its home lies cyclically in (gap, next].
        const bool homeBetween = gap < next ? (home > gap && home <= next) : (home > gap || home <= next);
        // Across the wrap, with the gap at 511 and next at 0, a member with home 511 moves and one
        // with home 0 stays.
        if (homeBetween) continue;
        materialIndex_[gap] = materialIndex_[next];
        gap = next;
    }
    materialIndex_[gap] = nullptr;
}

}  // namespace vell
