#pragma once
// A light as the light manager sees it: how strongly it reaches a box, what it adds at a surface
// point, how much of it is blocked there, and what it writes into a lit object's uniforms. The
// light components implement it; the manager stores addresses only.

#include "core/math/Vector3.h"

#include <cstdint>

namespace vell {

class LightOcclusionResolver;
struct BoundingBox;
struct OmniLightUniform;

// The render-side values a light's render influence and uniform are made of, so that one view can
// tell whether they changed since another.
struct LightRenderState {
    float values[9] = {};
    bool operator==(const LightRenderState&) const = default;
};

// What a light is; LightObject::getKind.
enum LightKind : int32_t {
    LightKindDirectional = 0,
    LightKindPoint = 1,
};

class LightObject {
public:
    virtual ~LightObject() = default;
    virtual int32_t getKind() const = 0;
    // How strongly the light reaches the box, from its property values and its entity's world
    // position; 0 or less: not at all.
    virtual float getInfluence(const BoundingBox& box, const Vector3& position) const = 0;
    // The same from its interpolated values and its entity's render position.
    virtual float getRenderInfluence(const BoundingBox& box, const Vector3& position) const = 0;
    // The colour it adds at a point of a surface with the unit normal.
    virtual Vector3 getContribution(const Vector3& point, const Vector3& normal) const = 0;
    // The fraction of it blocked at the point, 0 free to 1 fully blocked.
    virtual float getOcclusion(const Vector3& point, const Vector3& normal,
                               LightOcclusionResolver& resolver) const = 0;
    // Position (point light) or unit direction (directional light), colour times intensity and,
    // for a point light, its range; the present flag is the caller's.
    virtual void fillUniform(OmniLightUniform& uniform) const = 0;
    // Its render state as of now; false when it cannot tell one (then nothing worked out from the
    // lights is kept from one view to the next).
    virtual bool getRenderState(LightRenderState&) const { return false; }

protected:
    LightObject() = default;
    LightObject(const LightObject&) = default;
    LightObject& operator=(const LightObject&) = default;
};

// The base of point lights: kind 1.
class OmniLightObject : public LightObject {
public:
    int32_t getKind() const override { return LightKindPoint; }
};

// The base of directional lights: kind 0.
class DirLightObject : public LightObject {
public:
    int32_t getKind() const override { return LightKindDirectional; }
};

}  // namespace vell
