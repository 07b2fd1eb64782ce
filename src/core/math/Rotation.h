#pragma once
// Rotation operations: quaternions to and from matrices and Euler angles, interpolation and
// aiming. None of them tests for zero lengths; such inputs are outside their contracts.

#include "core/math/Matrix33.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

#include <cstdint>

namespace vell {

struct Matrix44;

// The axes of an Euler triple in a 4-bit code: bit 0 repeats the first axis as the third, bit 1
// is odd parity, bits 2-3 the first axis (0 x, 1 y, 2 z).
enum EulerOrder : uint32_t {
    EulerXYZ = 0,
    EulerXYX = 1,
    EulerXZY = 2,
    EulerXZX = 3,
    EulerYZX = 4,
    EulerYZY = 5,
    EulerYXZ = 6,
    EulerYXY = 7,
    EulerZXY = 8,
    EulerZXZ = 9,
    EulerZYX = 10,
    EulerZYZ = 11,
};

// The order of the axes of an aim-at basis: an Euler code without the repeat bit.
enum AxisOrder : uint32_t {
    AxisXYZ = 0,
    AxisXZY = 2,
    AxisYZX = 4,
    AxisYXZ = 6,
    AxisZXY = 8,
    AxisZYX = 10,
};

// The rotation R_third(a2)·R_second(a1)·R_first(a0) about fixed axes: a0 is applied first.
Quaternion quaternionFromEuler(float a0, float a1, float a2, uint32_t code);
// Angles of code that give m. When the middle angle is singular (within tolerance) a0 is 0 and
// the rest of the rotation is folded into a2.
void eulerFromMatrix33(const Matrix33& m, uint32_t code, float tolerance, float& a0, float& a1, float& a2);

// Rotation matrix of a unit quaternion (not normalised first).
Matrix33 quaternionToMatrix33(const Quaternion& q);
// The same rotation in a 4 × 4 matrix with zero translation.
Matrix44 quaternionToMatrix44(const Quaternion& q);
// Quaternion of a rotation matrix by the trace method; the result is not normalised.
Quaternion quaternionFromMatrix33(const Matrix33& m);
// Quaternion of the matrix whose columns are x, y and z.
Quaternion quaternionFromBasisVectors(const Vector3& x, const Vector3& y, const Vector3& z);
// The shortest rotation turning a onto b; unitLength says both are unit vectors. Opposite vectors
// are outside the contract.
Quaternion quaternionFromVectorToVector(const Vector3& a, const Vector3& b, bool unitLength);
// Spherical interpolation along the shorter arc; below tolerance (sin of the angle) it falls back
// to a normalised linear blend.
Quaternion quaternionSlerp(const Quaternion& q0, const Quaternion& q1, float t, float tolerance);
// Normalised linear blend along the shorter arc. Inline: animation blends one a bone a step.
inline Quaternion quaternionNlerp(const Quaternion& q0, const Quaternion& q1In, float t) {
    const Quaternion q1 = dot(q0, q1In) < 0.0f ? -q1In : q1In;
    return normalise(q0 * (1.0f - t) + q1 * t);
}
// v turned by angle (radians, counter-clockwise seen from the axis tip) about a unit axis.
Vector3 rotateAroundAxis(const Vector3& v, const Vector3& axis, float angle);
// A rotation whose first axis of code points from `from` to `to`; the other two complete a frame
// around the coordinate axis on which the direction is smallest.
Matrix33 matrix33AimAt(const Vector3& from, const Vector3& to, bool normalise, uint32_t code);

}  // namespace vell
