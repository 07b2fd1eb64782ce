/*
 * Converts colours between HSL and RGB; hslToRgb samples one piecewise-linear hue curve three
 * times, a third of a turn apart.
 */
#include "core/math/Colour.h"

#include <algorithm>

namespace vell {

namespace {

// Over one turn the channel climbs from p to q in the first sixth, holds q until half, falls back
// to p by two thirds and stays there.
float hueToChannel(float p, float q, float t) {
    if (t < 0.0f) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
    if (6.0f * t < 1.0f) return p + (q - p) * 6.0f * t;
    if (2.0f * t < 1.0f) return q;
    if (3.0f * t < 2.0f) return p + (q - p) * (0.6666667f - t) * 6.0f;
    return p;
}

}  // namespace

Vector3 hslToRgb(const Vector3& hsl) {
    const float h = hsl.x, s = hsl.y, l = hsl.z;
    if (s == 0.0f) return {l, l, l};
    const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    return {hueToChannel(p, q, h + 0.33333334f), hueToChannel(p, q, h), hueToChannel(p, q, h - 0.33333334f)};
}

Vector3 rgbToHsl(const Vector3& rgb) {
    const float r = rgb.x, g = rgb.y, b = rgb.z;
    const float hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
    const float l = (hi + lo) / 2.0f;
    // Greys have no hue, and range would be a zero divisor below.
    if (hi == lo) return {0.0f, 0.0f, l};
    const float range = hi - lo;
    const float s = l < 0.5f ? range / (hi + lo) : range / (2.0f - hi - lo);
    float h;
    // Red with more blue than green gives a negative hue: (1, 0, 0.5) yields −0.5 / 6, which
    // hueToChannel wraps.
    if (r == hi)
        h = (g - b) / range;
    else if (g == hi)
        h = (b - r) / range + 2.0f;
    else
        h = (r - g) / range + 4.0f;
    return {h / 6.0f, s, l};
}

}  // namespace vell
