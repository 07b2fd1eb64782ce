/*
 * Groups billboards into buckets of quads that share a layer, material, flags and named uniforms,
 * so a bucket goes out in one draw call. addBillboardInBucket finds or opens a bucket through
 * bucketFor and writes the corners in eye space, using the renderer's view at that moment. Buckets
 * come from a fixed pool and wait in one list per layer until drawStored draws and returns them,
 * or drawLayer draws them and endViewport returns them. Material records are reference counted
 * and, when they have an alias, shared through a map.
 */
#include "render/BillboardBatcher.h"

#include "core/Log.h"
#include "core/math/Matrix44.h"
#include "core/math/Transform.h"
#include "assets/formats/MeshData.h"
#include "render/MaterialCache.h"
#include "render/Viewport.h"
#include "gpu/Renderer.h"
#include "gpu/RendererMaterial.h"
#include "gpu/RendererShader.h"

#include <cmath>

namespace vell {

namespace {

constexpr const char* kModule = "BillboardBatcher";

// Counter-clockwise from the lower left; kCornerUVs follows the same order.
constexpr Vector2 kCornerOffsets[4] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
constexpr Vector2 kCornerUVs[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
constexpr uint32_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

// An offset of 0.5 and a scale of 0.25 map the corner values 0 and 1 to 0.5 and 0.75.
Vector2 scaledUV(const BillboardDesc& desc, uint32_t corner) {
    return {desc.uvOffset.x + kCornerUVs[corner].x * desc.uvScale.x,
            desc.uvOffset.y + kCornerUVs[corner].y * desc.uvScale.y};
}

}  // namespace

BillboardBatcher::BillboardBatcher() = default;

// Runs when bucketFor first needs a new bucket, so a batcher that is never used holds no bucket
// array.
void BillboardBatcher::makeBuckets() {
    buckets_ = std::make_unique<BillboardBucket[]>(kBillboardBucketCount);
    pool_.init(buckets_.get(), slots_, inUse_, kBillboardBucketCount);
    // A slot's indices depend on the slot alone.
    for (uint32_t b = 0; b < kBillboardBucketCount; ++b)
        for (uint32_t slot = 0; slot < kBillboardBucketQuads; ++slot)
            for (uint32_t i = 0; i < 6; ++i) buckets_[b].indices[6 * slot + i] = 4 * slot + kQuadIndices[i];
}

BillboardBatcher::~BillboardBatcher() {
    for (int32_t layer = kBillboardLayerCount - 1; layer >= 0; --layer) layers_[layer].clear();
    // Shared records still held by billboards are theirs to release; what the map still holds at
    // the end is freed with it.
    for (auto& [hash, material] : materials_) delete material;
}

BillboardBatcher* BillboardBatcher::create() { return new BillboardBatcher(); }

void BillboardBatcher::destroy(BillboardBatcher* batcher) { delete batcher; }

// The new record starts with one reference, the caller's, and holds one reference on the cache
// entry however many billboards use it.
BillboardBatchMaterial* BillboardBatcher::addMaterial(const HashId& alias, MaterialCacheEntry* entry) {
    auto* material = new BillboardBatchMaterial();
    material->refCount = 1;
    material->alias = alias;
    material->entry = entry;
    material->shaderEntry = entry != nullptr ? entry->shaderEntry : nullptr;
    if (entry != nullptr && entry->cache != nullptr) entry->cache->addMaterialRef(entry);
    auto [it, inserted] = materials_.emplace(alias.hash, material);
    if (!inserted) {
        // A second record under one alias would be lost from the map; the caller looks up first.
        log(kModule, LogError, "Batch material '%s' added twice", alias.text);
        // Undoes the reference taken above; the caller gets the record already in the map instead,
        // counted once more.
        if (entry != nullptr && entry->cache != nullptr) entry->cache->releaseMaterial(entry);
        delete material;
        ++it->second->refCount;
        return it->second;
    }
    return material;
}

// A hit counts as a new reference, so each successful call needs its own releaseMaterial.
BillboardBatchMaterial* BillboardBatcher::findMaterial(const HashId& alias) {
    auto it = materials_.find(alias.hash);
    if (it == materials_.end()) return nullptr;
    ++it->second->refCount;
    return it->second;
}

// The alias stays as constructed and the record never enters the map; a zero alias hash is how
// releaseMaterial and drawLayer tell such a record.
BillboardBatchMaterial* BillboardBatcher::createUnsharedMaterial(RendererMaterial* rendererMaterial,
                                                                 ShaderCacheEntry* shaderEntry) {
    auto* material = new BillboardBatchMaterial();
    material->refCount = 1;
    material->material = rendererMaterial;
    material->shaderEntry = shaderEntry;
    return material;
}

void BillboardBatcher::releaseMaterial(BillboardBatchMaterial* material) {
    if (material == nullptr) return;
    if (material->alias.hash == 0) {
        delete material;
        return;
    }
    auto it = materials_.find(material->alias.hash);
    if (it == materials_.end() || it->second != material)
        fatal(kModule, "Batch material '%s' is not in the map", material->alias.text);
    // The last reference also gives up the cache entry, which has to happen while the record that
    // points to it still exists.
    if (--material->refCount > 0) return;
    if (material->entry != nullptr && material->entry->cache != nullptr)
        material->entry->cache->releaseMaterial(material->entry);
    materials_.erase(it);
    delete material;
}

void BillboardBatcher::beginViewport(Renderer&) {}

// Returns a bucket with room for one more quad, or null when the pool is empty. The layer indexes
// two arrays here, so the caller checks it first.
BillboardBucket* BillboardBatcher::bucketFor(const BillboardDesc& desc) {
    LinkedList<BillboardBucket>& list = layers_[desc.layer];
    // A key has at most one bucket with room, its newest (a new one opens only when none has).
    // So when the bucket the layer used last has the key, the walk would find it if it has room
    // and nothing if it is full.
    BillboardBucket* last = lastUsed_[desc.layer];
    const bool lastMatches = last != nullptr && last->material == desc.material && last->flags == desc.flags &&
                             last->namedUniforms == desc.namedUniforms;
    if (lastMatches && last->count != kBillboardBucketQuads) return last;
    if (!lastMatches)
        for (BillboardBucket* bucket = list.front(); bucket != nullptr; bucket = list.nextOf(bucket))
            if (bucket->material == desc.material && bucket->flags == desc.flags &&
                bucket->namedUniforms == desc.namedUniforms && bucket->count != kBillboardBucketQuads)
                return lastUsed_[desc.layer] = bucket;
    if (buckets_ == nullptr) makeBuckets();
    BillboardBucket* bucket = pool_.take();
    if (bucket == nullptr) return nullptr;
    list.pushBack(bucket);
    // A bucket from the pool may still have its previous key and count, so all of them are set
    // here; the indices are left, as makeBuckets wrote them for good.
    bucket->material = desc.material;
    bucket->flags = desc.flags;
    bucket->namedUniforms = desc.namedUniforms;
    bucket->count = 0;
    return lastUsed_[desc.layer] = bucket;
}

void BillboardBatcher::addBillboardInBucket(Renderer& renderer, const BillboardDesc& desc) {
    if (desc.layer >= kBillboardLayerCount) fatal(kModule, "Layer %u out of range", desc.layer);
    if (desc.style > BillboardStylePlaneXZ) fatal(kModule, "Billboard style %u out of range", desc.style);
    BillboardBucket* bucket = bucketFor(desc);
    if (bucket == nullptr) {
        // Logged once until endViewport resets the flag, since every further billboard could fail
        // the same way.
        if (!droppedThisViewport_)
            log(kModule, LogWarning, "All %u buckets taken; billboards dropped in this viewport",
                kBillboardBucketCount);
        droppedThisViewport_ = true;
        return;
    }

    const Matrix44& v = renderer.getViewport().view;
    uint32_t count;
    if (desc.style == BillboardStyleSpherical) {
        count = addSpherical(*bucket, v, desc);
    } else {
        // With 2 quads stored the next starts at vertex 8 and fills 8 to 11, the vertices that
        // slot 2's ready-made indices 8, 9, 10, 8, 10, 11 refer to.
        const uint32_t first = 4 * bucket->count;
        Vector3* corners = &bucket->positions[first];
        Vector2* uvs = &bucket->uvs[first];
        const float w = desc.width, h = desc.height;
        if (desc.style == BillboardStylePlaneXZ) {
            const Vector3& d = desc.direction;
            // For d = (0, 1, 0) the side is (1, 0, 0): a quad 2 wide and 4 high reaches 1 each way
            // along x and 2 each way along y, wherever the eye is.
            const Vector3 side = cross(d, kVector3UnitZ);
            for (uint32_t k = 0; k < 4; ++k) {
                const Vector3 world = desc.position + side * (kCornerOffsets[k].x * w) + d * (kCornerOffsets[k].y * h);
                corners[k] = transformPoint(v, world);
                uvs[k] = scaledUV(desc, k);
            }
        } else {
            static constexpr Vector3 kAxes[3] = {kVector3UnitX, kVector3UnitY, kVector3UnitZ};
            // Subtracting 1 relies on the fixed-axis styles being numbered 1 to 3 in the order x,
            // y, z.
            const Vector3 axis = desc.style == BillboardStyleCylindricalFree ? desc.direction : kAxes[desc.style - 1];
            // Work goes on in eye space, where the eye is the origin, so p is also the direction
            // of the view ray.
            const Vector3 p = transformPoint(v, desc.position);
            const Vector3 a = transformDirection(v, axis);
            // At the eye the view ray has no direction; the eye's own forward stands in.
            const float distance = length(p);
            const Vector3 d = distance > 0.0f ? p / distance : Vector3{0.0f, 0.0f, -1.0f};
            // Perpendicular to the axis and the view ray, so the quad turns about its axis towards
            // the eye. Looking along (0, 0, -1) at an axis (0, 1, 0) gives the direction (1, 0,
            // 0), which puts corner 0 at the lower left.
            const Vector3 s = cross(d, a) * (w * 0.5f);
            const Vector3 up = a * (h * 0.5f);
            corners[0] = p - s - up;
            corners[1] = p + s - up;
            corners[2] = p + s + up;
            corners[3] = p - s + up;
            for (uint32_t k = 0; k < 4; ++k) uvs[k] = kCornerUVs[k];
        }
        for (uint32_t k = 0; k < 4; ++k) bucket->colours[first + k] = desc.colour;
        count = ++bucket->count;
    }
    // The bucket stays open for the next quad of its key while it has room.
    if (count != kBillboardBucketQuads) {
        open_ = bucket;
        openLayer_ = desc.layer;
        openMaterial_ = desc.material;
        openFlags_ = desc.flags;
        openUniforms_ = desc.namedUniforms;
    } else {
        // The layer alone marks that no bucket is open; open_ and the rest of its key keep their
        // old values.
        openLayer_ = kNoOpenLayer;
    }
}

void BillboardBatcher::endViewport() {
    for (uint32_t layer = 0; layer < kBillboardLayerCount; ++layer) {
        LinkedList<BillboardBucket>& list = layers_[layer];
        while (BillboardBucket* bucket = list.front()) {
            list.remove(bucket);
            pool_.give(bucket);
        }
        // Without this, bucketFor could match the old key and write into a bucket that is back in
        // the pool.
        lastUsed_[layer] = nullptr;
    }
    openLayer_ = kNoOpenLayer;
    droppedThisViewport_ = false;
}

uint32_t BillboardBatcher::drawStored(Renderer& renderer) {
    uint32_t draws = 0;
    for (uint32_t layer = 0; layer < kBillboardLayerCount; ++layer) {
        LinkedList<BillboardBucket>& list = layers_[layer];
        if (list.isEmpty()) continue;
        draws += drawLayer(renderer, uint8_t(layer));
        while (BillboardBucket* bucket = list.front()) {
            list.remove(bucket);
            pool_.give(bucket);
        }
        lastUsed_[layer] = nullptr;
    }
    openLayer_ = kNoOpenLayer;
    return draws;
}

namespace {
const MaterialUniforms kBillboardMaterialUniforms = [] {
    MaterialUniforms uniforms;
    uniforms.colour = Vector4{1.0f, 1.0f, 1.0f, 1.0f};
    return uniforms;
}();
}  // namespace

uint32_t BillboardBatcher::drawLayer(Renderer& renderer, uint8_t layer) {
    if (layer >= kBillboardLayerCount || layers_[layer].isEmpty()) return 0;
    uint32_t draws = 0;
    renderer.enableState(RenderStateBlend);
    renderer.setBlendMode(BlendModeAdditive);
    for (const BillboardBucket& bucket : layers_[layer]) {
        const BillboardBatchMaterial* batch = bucket.material;
        RendererMaterial* material = nullptr;
        if (batch != nullptr)
            material = batch->alias.hash != 0 ? (batch->entry != nullptr ? MaterialCache::getMaterial(batch->entry)
                                                                         : nullptr)
                                              : batch->material;
        RendererShader* shader = material != nullptr ? material->getShader() : nullptr;
        // A bucket without material or shader is passed over and not counted as a draw.
        if (shader == nullptr) continue;
        shader->bind();
        // A bucket holds the quads of many materials, whose colours ride in the vertex colours: the
        // material uniforms are the neutral ones (white, no light), never what the program's last
        // object left, so a shader that multiplies by u_color draws a billboard on its own too.
        shader->setMaterialUniforms(kBillboardMaterialUniforms);
        // The named uniforms of the bucket's material, and the program's own of those another
        // material (particles of the same style, say) set.
        if (namedUniformsFn_ != nullptr && batch->shaderEntry != nullptr) namedUniformsFn_(bucket.namedUniforms, *batch->shaderEntry);
        material->bind();
        // The test is switched off for this bucket alone and on again after the draw, so the loop
        // counts on it being on at entry.
        const bool depthTest = (bucket.flags & kBillboardDepthTest) != 0;
        if (!depthTest) renderer.disableState(RenderStateDepthTest);
        // Three quads give 12 vertices and 18 indices; the unused rest of the arrays is not drawn.
        renderer.drawElements3D(DRAW_MODE_TRIANGLES, &bucket.positions[0].x, nullptr, &bucket.uvs[0].x, &bucket.colours[0].x,
                                static_cast<int32_t>(4 * bucket.count), bucket.indices,
                                static_cast<int32_t>(6 * bucket.count));
        ++draws;
        if (!depthTest) renderer.enableState(RenderStateDepthTest);
        material->unbind();
        renderer.clearCurrentProgram();
    }
    renderer.resetBlendMode(BlendModeAdditive);
    renderer.disableState(RenderStateBlend);
    return draws;
}

void BillboardBatcher::drawLayerCallback(void* batcher, Renderer& renderer, uint8_t layer) {
    static_cast<BillboardBatcher*>(batcher)->drawLayer(renderer, layer);
}

void BillboardBatcher::beginViewportCallback(void* batcher, Renderer& renderer) {
    static_cast<BillboardBatcher*>(batcher)->beginViewport(renderer);
}

// Returns the viewport's buckets to the pool, so it has to run after the layers have been drawn.
void BillboardBatcher::endViewportCallback(void* batcher, Renderer&) {
    static_cast<BillboardBatcher*>(batcher)->endViewport();
}

}  // namespace vell
