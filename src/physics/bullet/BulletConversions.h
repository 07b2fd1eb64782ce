#pragma once
// Conversions between the engine's and the library's vectors, rotations and transforms.

#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

#include <LinearMath/btTransform.h>

namespace vell {

inline btVector3 toBt(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
inline Vector3 toVector3(const btVector3& v) { return Vector3{v.x(), v.y(), v.z()}; }
inline btQuaternion toBt(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quaternion toQuaternion(const btQuaternion& q) { return Quaternion{q.x(), q.y(), q.z(), q.w()}; }
// Rotation and origin; scale never enters a library transform.
inline btTransform toBtTransform(const Quaternion& rotation, const Vector3& origin) {
    return btTransform(toBt(rotation), toBt(origin));
}

}  // namespace vell
