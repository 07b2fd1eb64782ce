/*
 * Converts rotations between Euler angles, matrices and quaternions, and builds them from vectors
 * or by interpolation. The Euler conversions and the aiming function decode their axis order with
 * the same helper, so a code means the same order in each. Matrices hold the images of the axes as
 * columns, and the conversions from quaternions expect unit length.
 */
#include "core/math/Rotation.h"

#include "core/math/Matrix44.h"

#include <cmath>

namespace vell {

namespace {

// i, j and k are a permutation of 0, 1, 2. With repeat set, the third rotation is about i again
// instead of k.
struct EulerAxes {
    int i, j, k;
    bool odd, repeat;
};

EulerAxes eulerAxes(uint32_t code) {
    EulerAxes e;
    e.repeat = (code & 1u) != 0;
    e.odd = (code & 2u) != 0;
    // The axis bits must hold 0, 1 or 2, since i indexes three-element arrays. Code 6 gives i = 1,
    // odd, j = 0, k = 2.
    e.i = static_cast<int>((code >> 2) & 3u);
    e.j = (e.i + 1 + (e.odd ? 1 : 0)) % 3;
    e.k = (e.i + 2 - (e.odd ? 1 : 0)) % 3;
    return e;
}

float sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

}  // namespace

// Expands the product of three half-angle quaternions: a0 about fixed axis i is applied first,
// then a1 about j, then a2 about k, or about i when repeating. Odd orders reuse the even formulas
// by negating the middle angle here and component j at the end. With code 6 and only a1 = pi/2,
// v[0] goes from -0.707 to 0.707, a quarter turn about x.
Quaternion quaternionFromEuler(float a0, float a1, float a2, uint32_t code) {
    const EulerAxes e = eulerAxes(code);
    const float h0 = a0 * 0.5f, h1 = (e.odd ? -a1 : a1) * 0.5f, h2 = a2 * 0.5f;
    const float s0 = std::sin(h0), c0 = std::cos(h0);
    const float s1 = std::sin(h1), c1 = std::cos(h1);
    const float s2 = std::sin(h2), c2 = std::cos(h2);
    float v[3];
    float w;
    if (e.repeat) {
        v[e.i] = c1 * (c0 * s2 + s0 * c2);
        v[e.j] = s1 * (c0 * c2 + s0 * s2);
        v[e.k] = s1 * (c0 * s2 - s0 * c2);
        w = c1 * (c0 * c2 - s0 * s2);
    } else {
        v[e.i] = c1 * s0 * c2 - s1 * c0 * s2;
        v[e.j] = c1 * s0 * s2 + s1 * c0 * c2;
        v[e.k] = c1 * c0 * s2 - s1 * s0 * c2;
        w = c1 * c0 * c2 + s1 * s0 * s2;
    }
    if (e.odd) v[e.j] = -v[e.j];
    return {v[0], v[1], v[2], w};
}

void eulerFromMatrix33(const Matrix33& m, uint32_t code, float tolerance, float& a0, float& a1, float& a2) {
    const EulerAxes e = eulerAxes(code);
    const int i = e.i, j = e.j, k = e.k;
    if (e.repeat) {
        const float s1 = std::sqrt(m.at(i, j) * m.at(i, j) + m.at(i, k) * m.at(i, k));
        a1 = std::atan2(s1, m.at(i, i));
        // Below the tolerance the first and last rotations share one line and only their
        // combination is determined, so a0 is set to 0 and a2 carries the whole turn.
        if (s1 > tolerance) {
            a0 = std::atan2(m.at(i, j), m.at(i, k));
            a2 = std::atan2(m.at(j, i), -m.at(k, i));
        } else {
            a0 = 0.0f;
            a2 = sign(m.at(i, i)) * std::atan2(-m.at(j, k), m.at(j, j));
        }
    } else {
        const float c1 = std::sqrt(m.at(i, i) * m.at(i, i) + m.at(j, i) * m.at(j, i));
        a1 = std::atan2(-m.at(k, i), c1);
        if (c1 > tolerance) {
            a0 = std::atan2(m.at(k, j), m.at(k, k));
            a2 = std::atan2(m.at(j, i), m.at(i, i));
        } else {
            a0 = 0.0f;
            a2 = sign(m.at(k, i)) * std::atan2(-m.at(j, k), m.at(j, j));
        }
    }
    // An odd order makes i, j, k a left-handed frame, in which the formulas above yield each angle
    // negated.
    if (e.odd) {
        a0 = -a0;
        a1 = -a1;
        a2 = -a2;
    }
}

Matrix33 quaternionToMatrix33(const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return {{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y),
             2.0f * (x * y - w * z), 1.0f - 2.0f * (z * z + x * x), 2.0f * (y * z + w * x),
             2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)}};
}

Matrix44 quaternionToMatrix44(const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return {{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), 0.0f,
             2.0f * (x * y - w * z), 1.0f - 2.0f * (z * z + x * x), 2.0f * (y * z + w * x), 0.0f,
             2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f,
             0.0f, 0.0f, 0.0f, 1.0f}};
}

Quaternion quaternionFromMatrix33(const Matrix33& m) {
    const float t = m.at(0, 0) + m.at(1, 1) + m.at(2, 2);
    // For a rotation the trace is 4w² - 1, so this branch has w of at least 0.5 and the division
    // by it is well conditioned.
    if (t >= 0.0f) {
        const float w = std::sqrt(t + 1.0f) * 0.5f;
        const float s = 0.25f / w;
        return {(m.at(2, 1) - m.at(1, 2)) * s, (m.at(0, 2) - m.at(2, 0)) * s, (m.at(1, 0) - m.at(0, 1)) * s, w};
    }
    int i;
    // Here w is below 0.5, so the component with the largest diagonal element exceeds 0.5 and is
    // the one to divide by. A half turn about x has diagonal (1, -1, -1), giving i = 0 and v[0] =
    // 1.
    if (m.at(0, 0) > m.at(1, 1))
        i = m.at(2, 2) > m.at(0, 0) ? 2 : 0;
    else
        i = m.at(2, 2) < m.at(1, 1) ? 1 : 2;
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    float v[3];
    v[i] = std::sqrt(m.at(i, i) - m.at(j, j) - m.at(k, k) + 1.0f) * 0.5f;
    const float s = 0.25f / v[i];
    v[j] = (m.at(j, i) + m.at(i, j)) * s;
    v[k] = (m.at(k, i) + m.at(i, k)) * s;
    return {v[0], v[1], v[2], (m.at(k, j) - m.at(j, k)) * s};
}

// The vectors must be orthonormal and right-handed, because the matrix conversion assumes a
// rotation.
Quaternion quaternionFromBasisVectors(const Vector3& x, const Vector3& y, const Vector3& z) {
    Matrix33 m;
    m.setColumn(0, x);
    m.setColumn(1, y);
    m.setColumn(2, z);
    return quaternionFromMatrix33(m);
}

Quaternion quaternionFromVectorToVector(const Vector3& a, const Vector3& b, bool unitLength) {
    const Vector3 v = cross(a, b);
    const float d = dot(a, b);
    // The cross product scales with sin and w with 1 + cos of the angle, which is the half-angle
    // ratio, so normalising is enough. From x to y gives (0, 0, 1, 1) before it. Opposite vectors
    // make all four components zero and must be avoided.
    const float w = unitLength ? d + 1.0f : d + std::sqrt(lengthSquared(a) * lengthSquared(b));
    return normalise(Quaternion{v.x, v.y, v.z, w});
}

Quaternion quaternionSlerp(const Quaternion& q0, const Quaternion& q1In, float t, float tolerance) {
    Quaternion q1 = q1In;
    float d = dot(q0, q1);
    // q and -q are the same rotation; flipping one takes the shorter arc.
    if (d < 0.0f) {
        q1 = -q1;
        d = -d;
    }
    // Rounding can push the dot product past 1, where acos gives NaN.
    const float omega = std::acos(d < -1.0f ? -1.0f : (d > 1.0f ? 1.0f : d));
    const float s = std::sin(omega);
    if (s < tolerance) return normalise(q0 * (1.0f - t) + q1 * t);
    return (q0 * std::sin((1.0f - t) * omega) + q1 * std::sin(t * omega)) / s;
}

Vector3 rotateAroundAxis(const Vector3& v, const Vector3& axis, float angle) {
    const float h = dot(v, axis);
    // axis must have unit length. The part of v along it is kept and only the rest turns; the
    // cross product ignores the parallel part, so it can take v whole.
    return (v - axis * h) * std::cos(angle) + cross(axis, v) * std::sin(angle) + axis * h;
}

Matrix33 matrix33AimAt(const Vector3& from, const Vector3& to, bool normalise, uint32_t code) {
    // Clearing the repeat bit leaves only the axis order and its parity in use.
    const EulerAxes e = eulerAxes(code & ~1u);
    const Vector3 d = to - from;
    Vector3 axes[3];
    // The two points must differ. The parameter hides the function normalise, hence the explicit
    // division.
    axes[e.i] = normalise ? d / length(d) : d;
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    // The reference is the axis along which d is smallest, which keeps the cross product well away
    // from zero. For d = (0, 0, 5) it is y.
    Vector3 reference = kVector3UnitZ;
    if (ax < ay && ax <= az)
        reference = kVector3UnitX;
    else if (ay <= ax && ay < az)
        reference = kVector3UnitY;
    // The side axis in double precision: it is the only one divided by a possibly small length.
    const Vector3& a = axes[e.i];
    const double cx = double(a.y) * reference.z - double(a.z) * reference.y;
    const double cy = double(a.z) * reference.x - double(a.x) * reference.z;
    const double cz = double(a.x) * reference.y - double(a.y) * reference.x;
    const double cl = std::sqrt(cx * cx + cy * cy + cz * cz);
    axes[e.k] = {float(cx / cl), float(cy / cl), float(cz / cl)};
    // Without normalise this column takes the length of d like the aim column, while the side
    // column stays unit.
    axes[e.j] = cross(axes[e.k], axes[e.i]);
    // For an odd order the flip keeps the matrix right-handed.
    if (e.odd) axes[e.k] = -axes[e.k];
    Matrix33 m = kMatrix33Identity;
    for (int c = 0; c < 3; ++c) m.setColumn(c, axes[c]);
    return m;
}

}  // namespace vell
