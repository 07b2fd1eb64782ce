#pragma once
// The engine context's store of shared shader programs and renderer materials: a shader entry
// per draw style and a material entry per (material key, shader entry) pair, both counted and
// made through the renderer on first demand. Programs and materials are destroyed at their
// entry's last release. The engine context makes the cache when a renderer is installed and
// destroys it before the renderer. Frame thread only.

#include "gpu/RenderLimits.h"

#include <cstdint>

namespace vell {

class CoreContext;
class MaterialCache;
class Renderer;
class RendererMaterial;
class RendererShader;
struct ShaderProgramDesc;

// One shared program; owned by the cache, the program by the entry.
struct ShaderCacheEntry {
    MaterialCache* cache = nullptr;
    int32_t references = 0;
    int32_t key = 0;  // the draw style's id
    RendererShader* shader = nullptr;
};

// One shared material; it holds a reference on its shader entry.
struct MaterialCacheEntry {
    MaterialCache* cache = nullptr;
    int32_t references = 0;
    int32_t key = 0;  // the material key (a texture-set id, 0 for none)
    ShaderCacheEntry* shaderEntry = nullptr;
    RendererMaterial* material = nullptr;
};

class MaterialCache {
public:
    // The record comes from the core context's large-block allocator; a failed allocation is fatal.
    static MaterialCache* create(CoreContext* core, Renderer* renderer);
    // Gives the record back to the allocator it came from; the programs and materials of entries
    // still held are not destroyed. Null is ignored.
    static void destroy(MaterialCache* cache);

    // The style's shared program with one more reference; created tells whether it was built now.
    // Null when the program fails to build or every shader entry is live (logged); the cache is
    // then unchanged, except that a style whose program failed is not built (nor reported) again.
    ShaderCacheEntry* acquireShader(int32_t drawStyleId, const ShaderProgramDesc& desc, bool& created);
    // The material of this key under this shader entry with one more reference; created tells
    // the caller to give a new material its textures. Null when every material entry is live
    // (logged) or the renderer makes no material.
    MaterialCacheEntry* acquireMaterial(int32_t materialKey, ShaderCacheEntry* shader, bool& created);
    // One reference less; the last destroys the program, or the material and then releases its
    // shader entry.
    void releaseShader(ShaderCacheEntry* entry) {
        if (--entry->references <= 0) freeShader(entry);
    }
    void releaseMaterial(MaterialCacheEntry* entry) {
        if (--entry->references <= 0) freeMaterial(entry);
    }
    void addShaderRef(ShaderCacheEntry* entry) { ++entry->references; }
    void addMaterialRef(MaterialCacheEntry* entry) { ++entry->references; }

    static RendererShader* getShader(const ShaderCacheEntry* entry) { return entry->shader; }
    static RendererMaterial* getMaterial(const MaterialCacheEntry* entry) { return entry->material; }
    static int32_t getEntryKey(const ShaderCacheEntry* entry) { return entry->key; }
    static int32_t getEntryKey(const MaterialCacheEntry* entry) { return entry->key; }

    Renderer* getRenderer() const { return renderer_; }
    uint32_t liveShaderCount() const { return liveShaderCount_; }
    uint32_t liveMaterialCount() const { return liveMaterialCount_; }
    // The live entries, i below the live counts (an edit reloaded while the game runs reaches
    // every program and material through them).
    ShaderCacheEntry* liveShader(uint32_t i) const { return liveShaders_[i]; }
    MaterialCacheEntry* liveMaterial(uint32_t i) const { return liveMaterials_[i]; }
    // Every style whose program failed to build is built again at its next use (its files changed).
    void forgetFailedShaders() { failedShaderCount_ = 0; }

    MaterialCache(const MaterialCache&) = delete;
    MaterialCache& operator=(const MaterialCache&) = delete;

private:
    MaterialCache(CoreContext* core, Renderer* renderer);
    ~MaterialCache() = default;

    // An entry's last reference went: destroy what it holds and free it.
    void freeShader(ShaderCacheEntry* entry);
    void freeMaterial(MaterialCacheEntry* entry);

    CoreContext* core_;
    Renderer* renderer_;
    ShaderCacheEntry shaderEntries_[kMaterialCacheShaderEntries];
    MaterialCacheEntry materialEntries_[kMaterialCacheMaterialEntries];
    // Free entries, taken from the end.
    ShaderCacheEntry* freeShaders_[kMaterialCacheShaderEntries];
    uint32_t freeShaderCount_ = 0;
    MaterialCacheEntry* freeMaterials_[kMaterialCacheMaterialEntries];
    uint32_t freeMaterialCount_ = 0;
    // Live entries in acquisition order, except that a removal moves the last into its place; their
    // keys (and the materials' shader entries) copied beside them, so that a lookup scans flat arrays.
    ShaderCacheEntry* liveShaders_[kMaterialCacheShaderEntries];
    int32_t liveShaderKeys_[kMaterialCacheShaderEntries];
    uint32_t liveShaderCount_ = 0;
    MaterialCacheEntry* liveMaterials_[kMaterialCacheMaterialEntries];
    uint32_t liveMaterialCount_ = 0;
    // Draw styles whose program failed to build; past the bound a style is tried again.
    int32_t failedShaderKeys_[kMaterialCacheShaderEntries];
    uint32_t failedShaderCount_ = 0;
    // The live material entries again, by (key, shader entry): open addressing with linear probing,
    // at most half full. Null marks an empty slot.
    static constexpr uint32_t kMaterialIndexSize = 512;
    static_assert(kMaterialIndexSize >= 2 * kMaterialCacheMaterialEntries);
    static uint32_t materialSlot(int32_t key, const ShaderCacheEntry* shader);
    void indexMaterial(MaterialCacheEntry* entry);
    void unindexMaterial(MaterialCacheEntry* entry);
    MaterialCacheEntry* materialIndex_[kMaterialIndexSize] = {};
};

}  // namespace vell
