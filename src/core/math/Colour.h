#pragma once
// Conversion between HSL and RGB colours, all channels in [0, 1].

#include "core/math/Vector3.h"

namespace vell {

// (hue, saturation, lightness) to (r, g, b). Hues outside [0, 1] by less than one turn wrap.
Vector3 hslToRgb(const Vector3& hsl);
// (r, g, b) to (hue, saturation, lightness). The hue is not wrapped: it lies in [−1/6, 5/6].
Vector3 rgbToHsl(const Vector3& rgb);

}  // namespace vell
