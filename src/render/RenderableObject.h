#pragma once
// One drawn thing as the render managers see it: plain data and plain functions, so that the
// managers sort, cull and draw without knowing the component that owns the record. Records come
// from the world's pool; their address is their identity in every manager.

#include "core/math/BoundingBox.h"

#include <cstdint>

namespace vell {

class RendererShader;
struct Viewport;

enum VisibilityMode : uint32_t {
    VisibilityAlways = 0,
    VisibilityFrustum = 1,  // the box against the view's frustum
    VisibilityCustom = 2,   // visibleFn decides
};

struct RenderableObject {
    using VisibleFn = bool (*)(const RenderableObject* object, const Viewport* viewport);
    using ObjectFn = void (*)(RenderableObject* object);

    // Resets every field but the owner.
    RenderableObject() { reset(); }
    void reset();

    // Whether the object shows in the view.
    bool isVisible(const Viewport& viewport) const;

    int32_t sortKey;           // lower keys are drawn first
    RendererShader* shader;    // null: drawn by drawFn alone, without a program around it
    uint32_t materialKey;      // 0: no material to bind
    uint32_t visibilityMode;   // a VisibilityMode
    BoundingBox box;           // world space
    void* owner = nullptr;     // the drawable; only the callbacks read it
    VisibleFn visibleFn;
    ObjectFn bindMaterialFn;   // called before drawFn when materialKey is not 0
    ObjectFn unbindMaterialFn; // for the drawables; no manager calls it
    ObjectFn drawFn;
};

// The box test of VisibilityFrustum: false for an invalid or degenerate box, else whether the
// box lies outside none of the six planes.
bool boxInFrustum(const BoundingBox& box, const Viewport& viewport);

}  // namespace vell
