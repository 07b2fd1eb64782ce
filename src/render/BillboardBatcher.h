#pragma once
// The world's billboard batcher. While a viewport's layers are drawn, every visible billboard hands
// it one textured quad; the batcher turns the quad into four eye-space corners by the billboard's
// style and appends them to a bucket of the quad's layer that shares its batch material and
// depth-test flag. The layer's render callback draws every bucket of the layer with one indexed,
// additively blended draw call; at the end of each viewport all buckets go back to a fixed pool,
// so a frame allocates nothing. The batcher also owns the batch materials billboards share by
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

#include <cstdint>
#include <map>

namespace vell {

class Renderer;
class RendererMaterial;
struct MaterialCacheEntry;

// A material billboards batch under: shared by alias (a material-cache entry on which it holds one
// reference) or unshared (one material component's renderer material, not owned).
struct BillboardBatchMaterial {
    int32_t refCount = 0;
    HashId alias;                         // hash 0 and empty text when unshared
    MaterialCacheEntry* entry = nullptr;  // shared only
    RendererMaterial* material = nullptr; // unshared only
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
};

// Up to kBillboardBucketQuads quads of one layer with one batch material and one flag set.
struct BillboardBucket : LinkedListElement {
    BillboardBatchMaterial* material = nullptr;
    Vector3 positions[4 * kBillboardBucketQuads];  // eye space
    Vector2 uvs[4 * kBillboardBucketQuads];
    Vector4 colours[4 * kBillboardBucketQuads];
    uint32_t indices[6 * kBillboardBucketQuads];
    uint32_t count = 0;
    uint32_t flags = 0;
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
    // A record of its own for one material component; never shared.
    BillboardBatchMaterial* createUnsharedMaterial(RendererMaterial* material);
    // Unshared records go at once; shared ones when their last holder releases them.
    void releaseMaterial(BillboardBatchMaterial* material);

    // Before each viewport; does nothing.
    void beginViewport(Renderer& renderer);
    // Stores one quad in eye space of the renderer's current view. With every bucket taken the
    // quad is dropped, with one warning a viewport. Inline for the common case, a spherical quad
    // that joins the bucket its layer used last.
    void addBillboard(Renderer& renderer, const BillboardDesc& desc) {
        if (desc.style == BillboardStyleSpherical && desc.layer < kBillboardLayerCount) {
            BillboardBucket* bucket = lastUsed_[desc.layer];
            if (bucket != nullptr && bucket->material == desc.material && bucket->flags == desc.flags &&
                bucket->count != kBillboardBucketQuads) {
                addSpherical(*bucket, renderer.getViewport().view, desc);
                return;
            }
        }
        addBillboardInBucket(renderer, desc);
    }
    // After each viewport: every bucket back to the pool.
    void endViewport();
    // The layer's buckets, each one draw call, additively blended. A layer without buckets
    // changes no state.
    void drawLayer(Renderer& renderer, uint8_t layer);

    // The shapes the layer system and the viewport manager call.
    static void drawLayerCallback(void* batcher, Renderer& renderer, uint8_t layer);
    static void beginViewportCallback(void* batcher, Renderer& renderer);
    static void endViewportCallback(void* batcher, Renderer& renderer);

    // For inspection.
    const LinkedList<BillboardBucket>& bucketsOf(uint8_t layer) const { return layers_[layer]; }
    uint32_t freeBucketCount() const { return pool_.freeCount(); }
    size_t sharedMaterialCount() const { return materials_.size(); }

    BillboardBatcher(const BillboardBatcher&) = delete;
    BillboardBatcher& operator=(const BillboardBatcher&) = delete;

private:
    BillboardBatcher();
    ~BillboardBatcher();
    BillboardBucket* bucketFor(const BillboardDesc& desc);
    // addBillboard past the inline case: finds or opens the bucket and writes any style.
    void addBillboardInBucket(Renderer& renderer, const BillboardDesc& desc);
    // Writes a spherical quad into the next slot of a bucket with room. Every input is read
    // before the first store, as the stores could otherwise alias the desc and the view.
    static void addSpherical(BillboardBucket& bucket, const Matrix44& view, const BillboardDesc& desc) {
        const Vector3 p = transformPoint(view, desc.position);
        const float w = desc.width, h = desc.height;
        // uvOffset + t ⊙ uvScale for the corner coordinates t of 0 and 1.
        const float u0 = desc.uvOffset.x + 0.0f * desc.uvScale.x, u1 = desc.uvOffset.x + desc.uvScale.x;
        const float v0 = desc.uvOffset.y + 0.0f * desc.uvScale.y, v1 = desc.uvOffset.y + desc.uvScale.y;
        const Vector4 colour = desc.colour;
        const uint32_t slot = bucket.count, first = 4 * slot;
        const float left = p.x + -0.5f * w, right = p.x + 0.5f * w;
        const float bottom = p.y + -0.5f * h, top = p.y + 0.5f * h;
        Vector3* corners = &bucket.positions[first];
        corners[0] = {left, bottom, p.z};
        corners[1] = {right, bottom, p.z};
        corners[2] = {right, top, p.z};
        corners[3] = {left, top, p.z};
        Vector2* uvs = &bucket.uvs[first];
        uvs[0] = {u0, v0};
        uvs[1] = {u1, v0};
        uvs[2] = {u1, v1};
        uvs[3] = {u0, v1};
        Vector4* colours = &bucket.colours[first];
        colours[0] = colours[1] = colours[2] = colours[3] = colour;
        uint32_t* indices = &bucket.indices[6 * slot];
        indices[0] = first, indices[1] = first + 1, indices[2] = first + 2;
        indices[3] = first, indices[4] = first + 2, indices[5] = first + 3;
        bucket.count = slot + 1;
    }

    std::map<uint32_t, BillboardBatchMaterial*> materials_;
    LinkedList<BillboardBucket> layers_[kBillboardLayerCount];
    BillboardBucket buckets_[kBillboardBucketCount];
    SlotPool<BillboardBucket>::Slot slots_[kBillboardBucketCount];
    uint8_t inUse_[kBillboardBucketCount] = {};
    SlotPool<BillboardBucket> pool_;
    BillboardBucket* lastUsed_[kBillboardLayerCount] = {};  // per layer, until the viewport ends
    bool droppedThisViewport_ = false;
};

}  // namespace vell
