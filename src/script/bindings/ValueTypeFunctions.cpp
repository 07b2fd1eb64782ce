/*
 * Implements the script functions of the vector, quaternion and hash types and lists them in one
 * table per type. A call checks its argument count, reads its operands as references into the
 * context's pool, computes, and pushes the result as a new value; the setters instead write
 * through the reference and push nothing. Templates over the component type cover what the types
 * share, driven by a list of member pointers, and the geometry special to one type follows as
 * plain functions. Angles handed to the standard trigonometric functions here are in radians.
 */
#include "script/bindings/ValueTypeFunctions.h"

#include "core/TextForms.h"
#include "core/math/Colour.h"
#include "core/math/Matrix33.h"
#include "core/math/Rotation.h"
#include "script/LuaScriptContext.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <limits>

namespace vell {

namespace {

LuaScriptContext* context() { return LuaScriptContext::instance(); }

// The pool's reader and pusher of each value type.
template <class T>
T& read(int index);
// The specialisations return references, not copies; set depends on this to change the value a
// script holds.
template <>
Vector2& read<Vector2>(int index) { return context()->getVec2(index); }
template <>
Vector3& read<Vector3>(int index) { return context()->getVec3(index); }
template <>
Vector4& read<Vector4>(int index) { return context()->getVec4(index); }
template <>
Quaternion& read<Quaternion>(int index) { return context()->getQuat(index); }

// The static type of the result picks the overload, so the templates can push whatever they
// computed. A braced list of four floats would fit both Vector4 and Quaternion, which is why such
// results call pushVec4 or pushQuat by name.
void push(const Vector2& value) { context()->pushVec2(value); }
void push(const Vector3& value) { context()->pushVec3(value); }
void push(const Vector4& value) { context()->pushVec4(value); }
void push(const Quaternion& value) { context()->pushQuat(value); }

// The components in order, as member pointers.
template <class T>
struct Components;
// The order counts: toString prints in it, and get and set take a position in it, 0 for x up to 3
// for w.
template <>
struct Components<Vector2> {
    static constexpr float Vector2::*kMembers[] = {&Vector2::x, &Vector2::y};
};
template <>
struct Components<Vector3> {
    static constexpr float Vector3::*kMembers[] = {&Vector3::x, &Vector3::y, &Vector3::z};
};
template <>
struct Components<Vector4> {
    static constexpr float Vector4::*kMembers[] = {&Vector4::x, &Vector4::y, &Vector4::z, &Vector4::w};
};
template <>
struct Components<Quaternion> {
    static constexpr float Quaternion::*kMembers[] = {&Quaternion::x, &Quaternion::y, &Quaternion::z,
                                                      &Quaternion::w};
};

// luaL_checknumber raises a Lua error for a value that is not a number, but accepts a string that
// converts, such as "1.5". The double is then narrowed to float.
float number(int index) { return static_cast<float>(luaL_checknumber(context()->getState(), index)); }

// Checks the count of a function with a fixed count.
LuaScriptContext* begin(lua_State* state, int count) {
    LuaScriptContext::checkArgumentCount(state, count);
    LuaScriptContext* c = context();
    return c;
}

// Squared lengths. lengthOf takes their root, while inverse divides by the square itself.
float sumOfSquares(const Vector2& v) { return v.x * v.x + v.y * v.y; }
float sumOfSquares(const Vector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
float sumOfSquares(const Vector4& v) { return v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w; }
float sumOfSquares(const Quaternion& q) { return q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w; }
template <class T>
float lengthOf(const T& v) {
    return std::sqrt(sumOfSquares(v));
}
float dotOf(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
float dotOf(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float dotOf(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// --- shared by several types ---

template <class T>
int zero(lua_State* state) {
    LuaScriptContext* c = begin(state, 0);
    T value{};
    push(value);
    return c->endCall();
}

// The components printed like "%g", separated by commas.
template <class T>
int toString(lua_State* state) {
    LuaScriptContext* c = begin(state, 1);
    const T& value = read<T>(1);
    // With "%g" a float takes at most 12 characters, as in "-1.17549e-38", so four of them, three
    // commas and the terminator need 52 bytes.
    char text[128];
    uint32_t length = 0;
    for (float T::*member : Components<T>::kMembers) {
        // No comma before the first component: (1, 0.5, -2) becomes "1,0.5,-2".
        if (length != 0) text[length++] = ',';
        length += static_cast<uint32_t>(
            generalNumberToText(text + length, sizeof(text) - length, static_cast<double>(value.*member)));
    }
    c->pushString(text);
    return c->endCall();
}

template <class T, int Component>
int get(lua_State* state) {
    LuaScriptContext* c = begin(state, 1);
    c->pushFloat(read<T>(1).*Components<T>::kMembers[Component]);
    return c->endCall();
}

// Writes into the value's slot: every handle to it sees the change.
template <class T, int Component>
int set(lua_State* state) {
    LuaScriptContext* c = begin(state, 2);
    T& value = read<T>(1);
    // A second argument that is not a number raises its error before the assignment, so the value
    // stays as it was.
    value.*Components<T>::kMembers[Component] = number(2);
    return c->endCall();
}

template <class T>
int add(lua_State* state) {
    LuaScriptContext* c = begin(state, 2);
    push(read<T>(1) + read<T>(2));
    return c->endCall();
}

template <class T>
int subtract(lua_State* state) {
    LuaScriptContext* c = begin(state, 2);
    const T& a = read<T>(1);
    const T& b = read<T>(2);
    // The copy only supplies an object of the right type; the loop overwrites each component. This
    // way T needs the member list but no minus operator. (5, 1) less (2, 4) gives (3, -3).
    T result = a;
    for (float T::*member : Components<T>::kMembers) result.*member = a.*member - b.*member;
    push(result);
    return c->endCall();
}

template <class T>
int scale(lua_State* state) {
    // The number has to be the second argument. Quaternions do not use this: their "mul" is
    // quatProduct.
    LuaScriptContext* c = begin(state, 2);
    push(read<T>(1) * number(2));
    return c->endCall();
}

template <class T>
int dot(lua_State* state) {
    LuaScriptContext* c = begin(state, 2);
    c->pushFloat(dotOf(read<T>(1), read<T>(2)));
    return c->endCall();
}

template <class T>
int length(lua_State* state) {
    LuaScriptContext* c = begin(state, 1);
    c->pushFloat(lengthOf(read<T>(1)));
    return c->endCall();
}

// a·(1 − t) + b·t.
template <class T>
int lerp(lua_State* state) {
    // t is not clamped: from (0, 0) to (10, 20), 0.25 gives (2.5, 5) and 1.5 goes past the end to
    // (15, 30).
    LuaScriptContext* c = begin(state, 3);
    float t = number(3);
    push(read<T>(1) * (1.0f - t) + read<T>(2) * t);
    return c->endCall();
}

template <class T>
int normalize(lua_State* state) {
    // Divides by the length as it is, so the value must not have length zero. The argument itself
    // is unchanged; the result is a new value.
    LuaScriptContext* c = begin(state, 1);
    const T& v = read<T>(1);
    push(v / lengthOf(v));
    return c->endCall();
}

template <class T>
int distance(lua_State* state) {
    LuaScriptContext* c = begin(state, 2);
    const T& a = read<T>(1);
    const T& b = read<T>(2);
    // Built by component as in subtract, then measured: (1, 1) and (4, 5) differ by (-3, -4),
    // which gives 5.
    T difference = a;
    for (float T::*member : Components<T>::kMembers) difference.*member = a.*member - b.*member;
    c->pushFloat(lengthOf(difference));
    return c->endCall();
}

// --- Vec2 ---

float signedAngleOf(const Vector2& a, const Vector2& b) {
    // The cross and dot products carry the same factor |a||b|, which atan2 cancels, so the vectors
    // need not be unit length. The result lies between -π and π and is positive when b is
    // anticlockwise from a, with y anticlockwise from x: (1, 0) to (0, 1) gives π/2, the reverse
    // -π/2.
    return std::atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y);
}

int signedAngle(lua_State* state) {
    LuaScriptContext* c = begin(state, 2);
    c->pushFloat(signedAngleOf(read<Vector2>(1), read<Vector2>(2)));
    return c->endCall();
}

// Dropping the sign leaves 0 to π and makes the order of the two vectors irrelevant.
int unsignedAngle(lua_State* state) {
    LuaScriptContext* c = begin(state, 2);
    c->pushFloat(std::fabs(signedAngleOf(read<Vector2>(1), read<Vector2>(2))));
    return c->endCall();
}

// --- Vec3 ---

int upVector(lua_State* state) {
    // Up is the z axis for scripts.
    LuaScriptContext* c = begin(state, 0);
    c->pushVec3(kVector3UnitZ);
    return c->endCall();
}

int crossProduct(lua_State* state) {
    LuaScriptContext* c = begin(state, 2);
    c->pushVec3(cross(read<Vector3>(1), read<Vector3>(2)));
    return c->endCall();
}

// v·cos θ + (axis × v)·sin θ + axis·(axis·v)·(1 − cos θ); the axis is taken as it is.
int rotateAroundVec(lua_State* state) {
    // Needs a unit axis to be a pure rotation: an axis of length 2 would double the sine term and
    // quadruple the last one. With v = (1, 0, 0), axis (0, 0, 1) and angle π/2 the cosine is 0 and
    // the sine 1, so only the cross product remains, (0, 1, 0).
    LuaScriptContext* c = begin(state, 3);
    const Vector3& v = read<Vector3>(1);
    const Vector3& axis = read<Vector3>(2);
    float angle = number(3);
    float cosine = std::cos(angle);
    float sine = std::sin(angle);
    c->pushVec3(v * cosine + cross(axis, v) * sine + axis * (dotOf(axis, v) * (1.0f - cosine)));
    return c->endCall();
}

int rotateByQuat(lua_State* state) {
    // The vector is argument 1 and the quaternion argument 2. The quaternion is used as passed,
    // without being normalised first.
    LuaScriptContext* c = begin(state, 2);
    c->pushVec3(quaternionToMatrix33(read<Quaternion>(2)) * read<Vector3>(1));
    return c->endCall();
}

int reflect(lua_State* state) {
    // Mirrors v in the plane through the origin with normal n, which must have unit length. For v
    // = (1, -1, 0) and n = (0, 1, 0) the dot product is -1, so 2n is added, giving (1, 1, 0).
    LuaScriptContext* c = begin(state, 2);
    const Vector3& v = read<Vector3>(1);
    const Vector3& n = read<Vector3>(2);
    c->pushVec3(v - n * (2.0f * dotOf(v, n)));
    return c->endCall();
}

int hslToRgbFunction(lua_State* state) {
    LuaScriptContext* c = begin(state, 1);
    c->pushVec3(hslToRgb(read<Vector3>(1)));
    return c->endCall();
}

// --- Vec4 ---

// (n, n·p): the points x with n·x = w.
int planeFromNormalAndPoint(lua_State* state) {
    // w has the sign of n·p, so the plane is n·x = w and not n·x + w = 0; planeProject relies on
    // that. Normal (0, 0, 1) and point (5, 5, 3) give (0, 0, 1, 3). A longer normal scales w with
    // it and describes the same plane.
    LuaScriptContext* c = begin(state, 2);
    const Vector3& n = read<Vector3>(1);
    c->pushVec4({n.x, n.y, n.z, dotOf(n, read<Vector3>(2))});
    return c->endCall();
}

// point + direction·t where the line meets the plane; NaN components when it runs along it.
int planeProject(lua_State* state) {
    // Plane (0, 0, 1, 3), point (1, 1, 10) and direction (0, 0, -1) give along = -1 and t = (3 -
    // 10) / -1 = 7, so the result is (1, 1, 3). t may be negative: this is a line, not a ray, and
    // the plane may lie behind the point.
    LuaScriptContext* c = begin(state, 3);
    const Vector4& plane = read<Vector4>(1);
    const Vector3& point = read<Vector3>(2);
    const Vector3& direction = read<Vector3>(3);
    Vector3 n{plane.x, plane.y, plane.z};
    float along = dotOf(n, direction);
    // The limit applies to the unnormalised dot product, so a very short direction also counts as
    // running along the plane. A point already on the plane gets NaN too in that case.
    float t = std::fabs(along) < 0.00001f ? std::numeric_limits<float>::quiet_NaN()
                                           : (plane.w - dotOf(n, point)) / along;
    c->pushVec3(point + direction * t);
    return c->endCall();
}

// --- Quat ---

int identity(lua_State* state) {
    LuaScriptContext* c = begin(state, 0);
    c->pushQuat(kQuaternionIdentity);
    return c->endCall();
}

int quatProduct(lua_State* state) {
    // The order matters, since quaternion products do not commute.
    LuaScriptContext* c = begin(state, 2);
    c->pushQuat(quaternionProduct(read<Quaternion>(1), read<Quaternion>(2)));
    return c->endCall();
}

int inverse(lua_State* state) {
    // The conjugate over the squared length, which also inverts quaternions that are not unit
    // length: (0, 0, 0, 2) has the sum 4 and gives w = 0.5. For a unit quaternion this is just the
    // conjugate. A zero quaternion has no inverse and must not be passed.
    LuaScriptContext* c = begin(state, 1);
    const Quaternion& q = read<Quaternion>(1);
    c->pushQuat(Quaternion{-q.x, -q.y, -q.z, q.w} / sumOfSquares(q));
    return c->endCall();
}

int nlerp(lua_State* state) {
    LuaScriptContext* c = begin(state, 3);
    c->pushQuat(quaternionNlerp(read<Quaternion>(1), read<Quaternion>(2), number(3)));
    return c->endCall();
}

int slerp(lua_State* state) {
    LuaScriptContext* c = begin(state, 3);
    c->pushQuat(quaternionSlerp(read<Quaternion>(1), read<Quaternion>(2), number(3), 0.0001f));
    return c->endCall();
}

int rotationAxisAngle(lua_State* state) {
    LuaScriptContext* c = begin(state, 2);
    c->pushQuat(quaternionFromAxisAngle(read<Vector3>(1), number(2)));
    return c->endCall();
}

// The identity for (nearly) equal unit vectors; opposite vectors give NaN components.
int rotationVecToVec(lua_State* state) {
    // Both vectors must be unit length, because the dot product is compared with 1 as if it were a
    // cosine: (1, 0, 0) and (1, 1, 0) also give 1 and would count as equal. For unit vectors the
    // limit of 0.00001 corresponds to an angle of about 0.26 degrees.
    LuaScriptContext* c = begin(state, 2);
    const Vector3& a = read<Vector3>(1);
    const Vector3& b = read<Vector3>(2);
    float d = dotOf(a, b);
    if (d > 1.0f - 0.00001f && d < 1.0f + 0.00001f)
        c->pushQuat(kQuaternionIdentity);
    else
        c->pushQuat(quaternionFromVectorToVector(a, b, false));
    return c->endCall();
}

// The rotation whose z axis points from `from` to `to`, x and y completed around the world axis
// along which the direction is smallest.
int rotationAimAt(lua_State* state) {
    LuaScriptContext* c = begin(state, 2);
    // The two points must differ, or there is no direction to normalise.
    Vector3 direction = read<Vector3>(2) - read<Vector3>(1);
    Vector3 z = normalise(direction);
    // The smallest component marks the axis furthest from parallel to z, so the cross product
    // below cannot vanish. Direction (3, -1, 2) takes the y axis; (0, 0, 1) ties on x and y, also
    // takes y, and yields the identity basis. Where the smallest axis changes, x and y can jump
    // between neighbouring directions.
    float dx = std::fabs(direction.x), dy = std::fabs(direction.y), dz = std::fabs(direction.z);
    Vector3 reference;
    if (dy > dx)
        reference = dx > dz ? kVector3UnitZ : kVector3UnitX;
    else
        reference = dy < dz ? kVector3UnitY : kVector3UnitZ;
    Vector3 x = normalise(cross(reference, z));
    // Unit length already, as z and x are perpendicular unit vectors.
    Vector3 y = cross(z, x);
    c->pushQuat(quaternionFromBasisVectors(x, y, z));
    return c->endCall();
}

int fromBasisVectors(lua_State* state) {
    LuaScriptContext* c = begin(state, 3);
    c->pushQuat(quaternionFromBasisVectors(read<Vector3>(1), read<Vector3>(2), read<Vector3>(3)));
    return c->endCall();
}

// The angles about x, y and z of R = Rz(az)·Ry(ay)·Rx(ax): three results.
int toEuler(lua_State* state) {
    // Reads the angles off the matrix, in which r(2,0) is -sin(ay), while r(0,0) and r(1,0) are
    // cos(ay) times the cosine and sine of az. The root therefore gives |cos(ay)|, which keeps ay
    // between -π/2 and π/2.
    LuaScriptContext* c = begin(state, 1);
    Matrix33 r = quaternionToMatrix33(read<Quaternion>(1));
    float cy = std::sqrt(r.at(0, 0) * r.at(0, 0) + r.at(1, 0) * r.at(1, 0));
    float ay = std::atan2(-r.at(2, 0), cy);
    float ax, az;
    if (cy > 0.0001f) {
        ax = std::atan2(r.at(2, 1), r.at(2, 2));
        az = std::atan2(r.at(1, 0), r.at(0, 0));
    } else {
        // With ay at ±90 degrees the x and z turns share one axis and only their sum or difference
        // can be recovered. ax is set to 0 and az takes it all: angles of 30, 90 and 50 degrees
        // come back as 0, 90 and 20, and 30, -90 and 50 as 0, -90 and 80. The sign of r(2,0) tells
        // the two cases apart.
        float sign = r.at(2, 0) > 0.0f ? 1.0f : (r.at(2, 0) < 0.0f ? -1.0f : 0.0f);
        ax = 0.0f;
        az = sign * std::atan2(-r.at(1, 2), r.at(1, 1));
    }
    // The push order is the order in which the script receives the results: x, y, z.
    c->pushFloat(ax);
    c->pushFloat(ay);
    c->pushFloat(az);
    return c->endCall();
}

// The x-y-x sequence qx(a2)·qy(a1)·qx(a0): not the inverse of toEuler.
int fromEuler(lua_State* state) {
    // Half angles, as quaternions need. The first and third angles turn about the same axis, so
    // with a1 = 0 they simply add up: x = sin((a0 + a2) / 2) and w = cos((a0 + a2) / 2). The
    // angles (0, π/2, 0) give about (0, 0.707, 0, 0.707).
    LuaScriptContext* c = begin(state, 3);
    float a0 = number(1), a1 = number(2), a2 = number(3);
    float s0 = std::sin(a0 / 2.0f), c0 = std::cos(a0 / 2.0f);
    float s1 = std::sin(a1 / 2.0f), c1 = std::cos(a1 / 2.0f);
    float s2 = std::sin(a2 / 2.0f), c2 = std::cos(a2 / 2.0f);
    c->pushQuat({c1 * (c0 * s2 + s0 * c2), s1 * (c0 * c2 + s0 * s2), s1 * (c0 * s2 - s0 * c2),
                 c1 * (c0 * c2 - s0 * s2)});
    return c->endCall();
}

// --- HashId ---

int hashIdToString(lua_State* state) {
    LuaScriptContext* c = begin(state, 1);
    c->pushString(c->getHashId(1).text);
    return c->endCall();
}

// Compares the hashes only.
int hashIdEquals(lua_State* state) {
    LuaScriptContext* c = begin(state, 2);
    c->pushBool(c->getHashId(1).hash == c->getHashId(2).hash);
    return c->endCall();
}

// Signed: hashes of 2^31 and above are negative.
int getHash(lua_State* state) {
    LuaScriptContext* c = begin(state, 1);
    c->pushUInt(c->getHashId(1).hash);
    return c->endCall();
}

}  // namespace

// The strings are the names scripts call, so changing one breaks its callers. The null entry must
// stay last.
const ScriptFunctionEntry kVec2Functions[] = {
    {"zeroVector", zero<Vector2>},
    {"toString", toString<Vector2>},
    {"getX", get<Vector2, 0>},
    {"getY", get<Vector2, 1>},
    {"setX", set<Vector2, 0>},
    {"setY", set<Vector2, 1>},
    {"add", add<Vector2>},
    {"sub", subtract<Vector2>},
    {"mul", scale<Vector2>},
    {"dot", dot<Vector2>},
    {"length", length<Vector2>},
    {"lerp", lerp<Vector2>},
    {"normalize", normalize<Vector2>},
    {"distance", distance<Vector2>},
    {"signedAngle", signedAngle},
    {"unsignedAngle", unsignedAngle},
    {nullptr, nullptr},
};

const ScriptFunctionEntry kVec3Functions[] = {
    {"zeroVector", zero<Vector3>},
    {"upVector", upVector},
    {"toString", toString<Vector3>},
    {"getX", get<Vector3, 0>},
    {"getY", get<Vector3, 1>},
    {"getZ", get<Vector3, 2>},
    {"setX", set<Vector3, 0>},
    {"setY", set<Vector3, 1>},
    {"setZ", set<Vector3, 2>},
    {"add", add<Vector3>},
    {"sub", subtract<Vector3>},
    {"mul", scale<Vector3>},
    {"dot", dot<Vector3>},
    {"cross", crossProduct},
    {"length", length<Vector3>},
    {"lerp", lerp<Vector3>},
    {"rotateAroundVec", rotateAroundVec},
    {"rotateByQuat", rotateByQuat},
    {"normalize", normalize<Vector3>},
    {"distance", distance<Vector3>},
    {"reflect", reflect},
    {"hslToRgb", hslToRgbFunction},
    {nullptr, nullptr},
};

const ScriptFunctionEntry kVec4Functions[] = {
    {"toString", toString<Vector4>},
    {"getX", get<Vector4, 0>},
    {"getY", get<Vector4, 1>},
    {"getZ", get<Vector4, 2>},
    {"getW", get<Vector4, 3>},
    {"setX", set<Vector4, 0>},
    {"setY", set<Vector4, 1>},
    {"setZ", set<Vector4, 2>},
    {"setW", set<Vector4, 3>},
    {"add", add<Vector4>},
    {"sub", subtract<Vector4>},
    {"mul", scale<Vector4>},
    {"dot", dot<Vector4>},
    {"length", length<Vector4>},
    {"lerp", lerp<Vector4>},
    {"normalize", normalize<Vector4>},
    {"distance", distance<Vector4>},
    {"planeFromNormalAndPoint", planeFromNormalAndPoint},
    {"planeProject", planeProject},
    {nullptr, nullptr},
};

// "mul" is the quaternion product here, not scaling by a number as in the vector tables, and
// blending goes through nlerp or slerp in place of lerp.
const ScriptFunctionEntry kQuatFunctions[] = {
    {"identity", identity},
    {"toString", toString<Quaternion>},
    {"getX", get<Quaternion, 0>},
    {"getY", get<Quaternion, 1>},
    {"getZ", get<Quaternion, 2>},
    {"getW", get<Quaternion, 3>},
    {"setX", set<Quaternion, 0>},
    {"setY", set<Quaternion, 1>},
    {"setZ", set<Quaternion, 2>},
    {"setW", set<Quaternion, 3>},
    {"add", add<Quaternion>},
    {"sub", subtract<Quaternion>},
    {"mul", quatProduct},
    {"normalize", normalize<Quaternion>},
    {"inverse", inverse},
    {"nlerp", nlerp},
    {"slerp", slerp},
    {"rotationAxisAngle", rotationAxisAngle},
    {"rotationVecToVec", rotationVecToVec},
    {"rotationAimAt", rotationAimAt},
    {"fromBasisVectors", fromBasisVectors},
    {"toEuler", toEuler},
    {"fromEuler", fromEuler},
    {nullptr, nullptr},
};

const ScriptFunctionEntry kHashIdFunctions[] = {
    {"toString", hashIdToString},
    {"equals", hashIdEquals},
    {"getHash", getHash},
    {nullptr, nullptr},
};

}  // namespace vell
