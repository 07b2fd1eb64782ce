#include "render/MaterialCache.h"

#include "core/CoreContext.h"
#include "core/Log.h"
#include "render/device/Renderer.h"
#include "render/device/RendererMaterial.h"
#include "render/device/RendererShader.h"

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
        ShaderCacheEntry* entry = liveShaders_[i];
        if (entry->key == drawStyleId) {
            ++entry->references;
            return entry;
        }
    }
    // Checked before building, so that a full cache compiles nothing.
    if (freeShaderCount_ == 0) {
        log(kModule, LogError, "No free shader entry for draw style %d: %u programs in use", drawStyleId,
            kMaterialCacheShaderEntries);
        return nullptr;
    }
    RendererShader* shader = renderer_->createShaderProgram(desc);
    if (shader == nullptr) return nullptr;
    ShaderCacheEntry* entry = freeShaders_[--freeShaderCount_];
    *entry = ShaderCacheEntry{this, 1, drawStyleId, shader};
    liveShaders_[liveShaderCount_++] = entry;
    created = true;
    return entry;
}

MaterialCacheEntry* MaterialCache::acquireMaterial(int32_t materialKey, ShaderCacheEntry* shader, bool& created) {
    created = false;
    for (uint32_t i = 0; i < liveMaterialCount_; ++i) {
        MaterialCacheEntry* entry = liveMaterials_[i];
        if (entry->key == materialKey && entry->shaderEntry == shader) {
            ++entry->references;
            return entry;
        }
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
    ++shader->references;
    liveMaterials_[liveMaterialCount_++] = entry;
    created = true;
    return entry;
}

void MaterialCache::releaseShader(ShaderCacheEntry* entry) {
    if (--entry->references > 0) return;
    delete entry->shader;
    entry->shader = nullptr;
    for (uint32_t i = 0; i < liveShaderCount_; ++i) {
        if (liveShaders_[i] != entry) continue;
        liveShaders_[i] = liveShaders_[--liveShaderCount_];
        break;
    }
    freeShaders_[freeShaderCount_++] = entry;
}

void MaterialCache::releaseMaterial(MaterialCacheEntry* entry) {
    if (--entry->references > 0) return;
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
    releaseShader(shader);
}

}  // namespace vell
