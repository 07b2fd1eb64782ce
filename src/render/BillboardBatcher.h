#pragma once
// The world's billboard batcher. While a viewport's layers are drawn, every visible billboard hands
// it one textured quad; the batcher turns the quad into four eye-space corners by the billboard's
// style and appends them to a bucket of the quad's layer that shares its batch material and
// depth-test flag. The billboards draw their buckets where the layer's order reaches them
// (drawStored), each with one indexed, additively blended draw call; the layer's render callback
// draws what is left. At the end of each viewport all buckets go back to a fixed pool, so a frame
// allocates nothing. The batcher also owns the batch materials billboards share by
// alias.
//
// Frame thread only, inside the world's render pass; nothing is locked.

#include "core/HashId.h"
#include "core/LinkedList.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"
#include "core/math/Transform.h"
#include "render/SlotPool.h"
#include "render/Viewport.h"
#include "gpu/RenderLimits.h"
#include "gpu/Renderer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

namespace vell {

class MaterialUniformTable;
class Renderer;
class RendererMaterial;
struct MaterialCacheEntry;
struct ShaderCacheEntry;

// A material billboards batch under: shared by alias (a material-cache entry on which it holds one
// reference) or unshared (one material component's renderer material, not owned).
struct BillboardBatchMaterial {
    int32_t refCount = 0;
    HashId alias;                         // hash 0 and empty text when unshared
    MaterialCacheEntry* entry = nullptr;  // shared only
    RendererMaterial* material = nullptr; // unshared only
    ShaderCacheEntry* shaderEntry = nullptr;  // the cache entry of the program it draws with, if any
};

// Quad orientations of BillboardDesc::style.
enum BillboardStyle : uint32_t {
    BillboardStyleSpherical = 0,     // faces the eye plane
    BillboardStyleCylindricalX = 1,  // long axis world x, turned about it towards the eye
    BillboardStyleCylindricalY = 2,
    BillboardStyleCylindricalZ = 3,
    BillboardStyleCylindricalFree = 4,  // long axis the desc's direction
    BillboardStylePlaneXZ = 5,          // fixed in the world: direction and direction × (0, 0, 1)
};

// Bit of BillboardDesc::flags and BillboardBucket::flags: depth test on while drawing.
inline constexpr uint32_t kBillboardDepthTest = 1;

// One quad, built by the caller for each draw and read once.
struct BillboardDesc {
    BillboardBatchMaterial* material = nullptr;
    Vector3 position;   // world-space centre
    Vector3 direction;  // world-space axis of styles 4 and 5
    float width = 0.0f;
    float height = 0.0f;
    Vector4 colour;
    uint8_t layer = 0;  // 0-31
    uint32_t style = BillboardStyleSpherical;
    uint32_t flags = 0;
    Vector2 uvOffset;
    Vector2 uvScale{1.0f, 1.0f};
    // The named uniforms of the billboard's own material (null: none set): quads of other
    // tables go in other buckets, each drawn with its table's values.
    MaterialUniformTable* namedUniforms = nullptr;
};

// Up to kBillboardBucketQuads quads of one layer with one batch material, one flag set and one
// table of named uniforms.
struct BillboardBucket : LinkedListElement {
    BillboardBatchMaterial* material = nullptr;
    Vector3 positions[4 * kBillboardBucketQuads];  // eye space
    Vector2 uvs[4 * kBillboardBucketQuads];
    Vector4 colours[4 * kBillboardBucketQuads];
    uint32_t indices[6 * kBillboardBucketQuads];
    uint32_t count = 0;
    uint32_t flags = 0;
    MaterialUniformTable* namedUniforms = nullptr;
};

class BillboardBatcher {
public:
    // Empty lists and map, every bucket free. The world registers drawLayerCallback with its
    // layer system.
    static BillboardBatcher* create();
    // Empties the lists (layer 31 first) and frees the map's records still held; null is ignored.
    static void destroy(BillboardBatcher* batcher);

    // A new shared record with one reference, holding one reference on the entry.
    BillboardBatchMaterial* addMaterial(const HashId& alias, MaterialCacheEntry* entry);
    // The shared record of the alias with one more reference, or null.
    BillboardBatchMaterial* findMaterial(const HashId& alias);
    // A record of its own for one material component (its program's cache entry, if any); never
    // shared.
    BillboardBatchMaterial* createUnsharedMaterial(RendererMaterial* material, ShaderCacheEntry* shaderEntry = nullptr);
    // What gives a bucket's program the named uniforms of its table, and the program's own value
    // of every one another table set (the drawables' library hands it over): without it the
    // buckets draw with what the program holds.
    using NamedUniformsFn = void (*)(MaterialUniformTable* table, ShaderCacheEntry& program);
    void setNamedUniformsFn(NamedUniformsFn apply) { namedUniformsFn_ = apply; }
    // Unshared records go at once; shared ones when their last holder releases them.
    void releaseMaterial(BillboardBatchMaterial* material);

    // Before each viewport; does nothing.
    void beginViewport(Renderer& renderer);
    // Stores one quad in eye space of the renderer's current view. With every bucket taken the
    // quad is dropped, with one warning a viewport. Inline for the common case, a spherical quad
    // that joins the open bucket.
    void addBillboard(Renderer& renderer, const BillboardDesc& desc) {
        if (desc.layer == openLayer_ && desc.material == openMaterial_ && desc.flags == openFlags_ &&
            desc.namedUniforms == openUniforms_ && desc.style == BillboardStyleSpherical) {
            if (addSpherical(*open_, renderer.getViewport().view, desc) == kBillboardBucketQuads)
                openLayer_ = kNoOpenLayer;
            return;
        }
        addBillboardInBucket(renderer, desc);
    }
    // After each viewport: every bucket back to the pool.
    void endViewport();
    // Draws every bucket of every layer as drawLayer does and gives it back to the pool: the
    // quads stored so far are drawn at this point of the view's order. Returns the draws made.
    uint32_t drawStored(Renderer& renderer);
    // The layer's buckets, each one draw call, additively blended; returns the draws made. A
    // layer without buckets changes no state.
    uint32_t drawLayer(Renderer& renderer, uint8_t layer);

    // The shapes the layer system and the viewport manager call.
    static void drawLayerCallback(void* batcher, Renderer& renderer, uint8_t layer);
    static void beginViewportCallback(void* batcher, Renderer& renderer);
    static void endViewportCallback(void* batcher, Renderer& renderer);

    // For inspection.
    const LinkedList<BillboardBucket>& bucketsOf(uint8_t layer) const { return layers_[layer]; }
    uint32_t freeBucketCount() const { return buckets_ != nullptr ? pool_.freeCount() : kBillboardBucketCount; }
    size_t sharedMaterialCount() const { return materials_.size(); }

    BillboardBatcher(const BillboardBatcher&) = delete;
    BillboardBatcher& operator=(const BillboardBatcher&) = delete;

private:
    BillboardBatcher();
    ~BillboardBatcher();
    // The buckets, their pool and their index lists, at the first bucket taken.
    void makeBuckets();
    BillboardBucket* bucketFor(const BillboardDesc& desc);
    // addBillboard past the inline case: finds or opens the bucket and writes any style.
    void addBillboardInBucket(Renderer& renderer, const BillboardDesc& desc);
    // Four floats in one register (GCC and Clang vector extension).
    using Float4 = float __attribute__((vector_size(16)));
    static Float4 load4(const float* from) {
        Float4 value;
        std::memcpy(&value, from, sizeof(value));
        return value;
    }
    static void store4(float* to, Float4 value) { std::memcpy(to, &value, sizeof(value)); }

    // Writes a spherical quad into the next slot of a bucket with room and returns the bucket's new
    // count. Every input is read before the first store, as the stores could otherwise alias the
    // desc and the view. Each array's part of the quad is written in whole registers, the same
    // sums as transformPoint and the corner formulas lane by lane; the indices were written when
    // the batcher was made.
    static uint32_t addSpherical(BillboardBucket& bucket, const Matrix44& view, const BillboardDesc& desc) {
        const Vector3& position = desc.position;
        const Float4 p = load4(&view.m[0]) * position.x + load4(&view.m[4]) * position.y +
                         load4(&view.m[8]) * position.z + load4(&view.m[12]);
        // Left, bottom, right, top: P.xy + (cx, cy) ⊙ (w, h) for the corner offsets ∓0.5.
        const Float4 size = {desc.width, desc.height, desc.width, desc.height};
        const Float4 edges = __builtin_shufflevector(p, p, 0, 1, 0, 1) + Float4{-0.5f, -0.5f, 0.5f, 0.5f} * size;
        // u0, v0, u1, v1: uvOffset + t ⊙ uvScale for the corner coordinates t of 0 and 1.
        static_assert(offsetof(BillboardDesc, uvScale) == offsetof(BillboardDesc, uvOffset) + sizeof(Vector2));
        Float4 texture;  // uvOffset, uvScale
        std::memcpy(&texture, reinterpret_cast<const char*>(&desc) + offsetof(BillboardDesc, uvOffset), sizeof(texture));
        const Float4 offset = __builtin_shufflevector(texture, texture, 0, 1, 0, 1);
        const Float4 scale = __builtin_shufflevector(texture, texture, 2, 3, 2, 3);
        const Float4 uv = offset + Float4{0.0f, 0.0f, 1.0f, 1.0f} * scale;
        const Float4 colour = load4(&desc.colour.x);
        const uint32_t slot = bucket.count, first = 4 * slot;
        // Each shuffle takes two lanes of either operand, one instruction on most targets.
        const Float4 zzrt = __builtin_shufflevector(p, edges, 2, 2, 6, 7);
        const Float4 bbzz = __builtin_shufflevector(edges, p, 1, 1, 6, 6);
        const Float4 zzll = __builtin_shufflevector(p, edges, 2, 2, 4, 4);
        float* corners = &bucket.positions[first].x;
        store4(corners, __builtin_shufflevector(edges, zzrt, 0, 1, 4, 6));      // left bottom z, right
        store4(corners + 4, __builtin_shufflevector(bbzz, edges, 1, 2, 6, 7));  // bottom z, right top
        store4(corners + 8, __builtin_shufflevector(zzll, zzrt, 0, 2, 7, 4));   // z, left top z
        float* uvs = &bucket.uvs[first].x;
        store4(uvs, __builtin_shufflevector(uv, uv, 0, 1, 2, 1));
        store4(uvs + 4, __builtin_shufflevector(uv, uv, 2, 3, 0, 3));
        float* colours = &bucket.colours[first].x;
        for (uint32_t k = 0; k < 4; ++k) store4(colours + 4 * k, colour);
        return bucket.count = slot + 1;
    }

    std::map<uint32_t, BillboardBatchMaterial*> materials_;
    LinkedList<BillboardBucket> layers_[kBillboardLayerCount];
    // Made with the first quad: a world without billboards never fills them.
    std::unique_ptr<BillboardBucket[]> buckets_;
    SlotPool<BillboardBucket>::Slot slots_[kBillboardBucketCount];
    uint8_t inUse_[kBillboardBucketCount] = {};
    SlotPool<BillboardBucket> pool_;
    BillboardBucket* lastUsed_[kBillboardLayerCount] = {};  // per layer, until the viewport ends
    // The bucket the last quad went to while it has room, and its key; a key has no other bucket
    // with room. kNoOpenLayer matches no desc, whatever its layer byte holds.
    static constexpr uint32_t kNoOpenLayer = 0xffffffffu;
    BillboardBucket* open_ = nullptr;
    uint32_t openLayer_ = kNoOpenLayer;
    BillboardBatchMaterial* openMaterial_ = nullptr;
    uint32_t openFlags_ = 0;
    MaterialUniformTable* openUniforms_ = nullptr;
    NamedUniformsFn namedUniformsFn_ = nullptr;
    bool droppedThisViewport_ = false;
};

}  // namespace vell
