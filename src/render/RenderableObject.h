#pragma once
// One drawn thing as the render managers see it: plain data and a table of plain functions, so
// that the managers sort, cull and draw without knowing the component that owns the record.
// Records come from the world's pool; their address is their identity in every manager.

#include "core/math/BoundingBox.h"
#include "core/math/Frustum.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vell {

class RendererShader;
struct InstanceRun;
struct Viewport;

enum VisibilityMode : uint8_t {
    VisibilityAlways = 0,
    VisibilityFrustum = 1,  // the box against the view's frustum
    VisibilityCustom = 2,   // visibleFn decides
};

// Whether an object is drawn with the opaque ones, nearest first (a nearer one hides what lies
// behind it before that is shaded), or with the blended ones after them, farthest first (each
// blends over what lies behind it). The drawables keep it in step with their material's blend.
enum DepthOrder : uint8_t {
    DepthOrderFrontToBack = 0,
    DepthOrderBackToFront = 1,
};

struct RenderableObject;

// What the records of one kind of drawable are drawn with. Each kind fills one constant table,
// once, and points every record of its own at it; a record holds only that pointer. So records
// with the same table draw with the same functions, and the drawing stage hands a run of them to
// the table's instance function (which may take every owner in the run for one of its kind).
struct RenderableFunctions {
    using VisibleFn = bool (*)(const RenderableObject* object, const Viewport* viewport);
    using ObjectFn = void (*)(RenderableObject* object);
    // Draws count objects that share shader, material key, instance key and this table, in their
    // order, as one draw where it can; returns the draws it made. The run is what the drawing
    // stage keeps for these objects from one view to the next.
    using InstancesFn = uint32_t (*)(RenderableObject* const* objects, uint32_t count, InstanceRun& run);

    ObjectFn drawFn = nullptr;
    // Draws the objects of a run that have an instance key; null: each is drawn by drawFn.
    InstancesFn drawInstancesFn = nullptr;
    ObjectFn bindMaterialFn = nullptr;    // called before drawFn when materialKey is not 0
    VisibleFn visibleFn = nullptr;        // decides for VisibilityCustom
    ObjectFn unbindMaterialFn = nullptr;  // for the drawables; no manager calls it
};

// The table of a reset record: no functions.
inline constexpr RenderableFunctions kNoRenderableFunctions{};

// A world-space box as a record keeps it: its centre and half-extents, which are what the frustum
// test and the depth order read. Its corners are centre ∓ halfExtents, made where a reader needs them.
struct RenderBox {
    Vector3 centre;
    Vector3 halfExtents;
};

struct RenderableObject {
    using VisibleFn = RenderableFunctions::VisibleFn;
    using ObjectFn = RenderableFunctions::ObjectFn;
    using InstancesFn = RenderableFunctions::InstancesFn;

    // Resets every field but the owner.
    RenderableObject() { reset(); }
    void reset();

    // Whether the object shows in the view.
    bool isVisible(const Viewport& viewport) const;

    // Takes the box (world space) and whether it is valid: its centre and half-extents.
    void setBox(const BoundingBox& world) {
        boxValid = world.valid;
        box = {world.centre, world.halfExtents};
    }
    // The box with its corners made from centre and half-extents (each within a rounding of the
    // corners it was set from); invalid when the object has none.
    BoundingBox boundingBox() const;

    // In the order the managers read them: what a view's culling and sorting reads first, in
    // the record's first 64 bytes, then what drawing reads.
    int32_t sortKey;               // lower keys are drawn first
    DepthOrder depthOrder;
    VisibilityMode visibilityMode;
    bool boxValid;                 // false: the object has no box, whatever box holds
    RendererShader* shader;        // null: drawn by drawFn alone, without a program around it
    // 0: no material to bind. Else what bindMaterialFn binds (the renderer material's address):
    // objects of equal keys bind alike, so one bind serves a run of them.
    uintptr_t materialKey;
    RenderBox box;                 // world space; set by setBox
    // Not null: what objects drawn together by drawInstancesFn share (their mesh). Null: each is
    // drawn by drawFn.
    const void* instanceKey;
    // The table of the drawable's kind; never null.
    const RenderableFunctions* functions;
    void* owner = nullptr;         // the drawable; only the callbacks read it
};

// The layout rule above: what culling and sorting read ends within the first 64 bytes.
static_assert(offsetof(RenderableObject, functions) + sizeof(RenderableObject::functions) <= 64);

// The box test of VisibilityFrustum for a valid box: false for a degenerate one, else whether
// the box lies outside none of the six planes.
bool boxInFrustum(const RenderBox& box, const Viewport& viewport);

// One view's planes, laid out for testing many boxes: the managers' inline form of isVisible.
class FrustumBoxTest {
public:
    explicit FrustumBoxTest(const Frustum& frustum);

    // As RenderableObject::isVisible.
    bool isVisible(const RenderableObject& object, const Viewport& viewport) const {
        if (object.visibilityMode != VisibilityFrustum) return object.isVisible(viewport);
        return object.boxValid && boxVisible(object.box);
    }
    // As boxInFrustum.
    bool boxVisible(const RenderBox& box) const {
        if (isDegenerate(box)) return false;
        return outsideNoPlane(box.centre, box.halfExtents);
    }
    // Whether the box with this centre and these half-extents lies wholly outside none of the
    // planes: the planes as two groups of four lanes (the last two lanes never outside), the
    // second tested only when the box is outside none of the first.
    bool outsideNoPlane(const Vector3& m, const Vector3& h) const {
        for (uint32_t g = 0; g < 2; ++g) {
            const Lanes d = nx_[g] * m.x + ny_[g] * m.y + nz_[g] * m.z + w_[g];
            const Lanes r = ax_[g] * h.x + ay_[g] * h.y + az_[g] * h.z;
            if (anyLane(d + r < 0.0f)) return false;
        }
        return true;
    }
    // On every axis the corners differ by less than the smallest extent a drawn box has.
    static bool isDegenerate(const RenderBox& box) {
        const Vector3& h = box.halfExtents;
        return nearlyZero(h.x) && nearlyZero(h.y) && nearlyZero(h.z);
    }

private:
    using Lanes = float __attribute__((vector_size(16)));
    using Mask = int32_t __attribute__((vector_size(16)));

    static bool anyLane(Mask mask) {
#if defined(__SSE__)
        return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) != 0;
#else
        return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
    }

    // Half the smallest extent a drawn box has.
    static constexpr float kDegenerateHalfExtent = 0.5e-5f;
    static bool nearlyZero(float h) { return h > -kDegenerateHalfExtent && h < kDegenerateHalfExtent; }

    Lanes nx_[2], ny_[2], nz_[2], w_[2];
    Lanes ax_[2], ay_[2], az_[2];
};

}  // namespace vell
