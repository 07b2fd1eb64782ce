/*
 * Bridges the library's vector, quaternion and matrix types to glm and compares the two sides, so
 * that tests can use glm as their reference. The near overloads all end in the array version and
 * return an AssertionResult for use inside EXPECT_TRUE, while expectNear and expectMatrixNear
 * raise the failures themselves. RandomValues supplies repeatable inputs, and each draw advances
 * its one engine, so the order of calls decides the values.
 */
#pragma once
// Conversions to glm and near-equality checks shared by the maths tests.

#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <random>

namespace vell::test {

inline glm::vec3 toGlm(const Vector3& v) { return {v.x, v.y, v.z}; }
// The glm constructor takes w first, whereas Quaternion lists x first, so passing the fields in
// storage order would give a different rotation.
inline glm::quat toGlm(const Quaternion& q) { return glm::quat(q.w, q.x, q.y, q.z); }
// glm reads the sixteen floats column by column, so m.m must be column-major or the result would
// be the transpose.
inline glm::mat4 toGlm(const Matrix44& m) { return glm::make_mat4(m.m); }
inline glm::mat3 toGlm(const Matrix33& m) { return glm::make_mat3(m.m); }

inline ::testing::AssertionResult near(const float* a, const float* b, int n, float tolerance) {
    // Stops at the first element out of tolerance. The negated <= makes a NaN difference fail, and
    // a tolerance of 0 demands equal values.
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}
inline ::testing::AssertionResult near(const Matrix44& a, const glm::mat4& b, float tolerance = 1e-5f) {
    return near(a.m, glm::value_ptr(b), 16, tolerance);
}
inline ::testing::AssertionResult near(const Matrix33& a, const glm::mat3& b, float tolerance = 1e-5f) {
    return near(a.m, glm::value_ptr(b), 9, tolerance);
}
inline ::testing::AssertionResult near(const Matrix33& a, const Matrix33& b, float tolerance = 1e-5f) {
    return near(a.m, b.m, 9, tolerance);
}
inline ::testing::AssertionResult near(const Vector3& a, const Vector3& b, float tolerance = 1e-5f) {
    // Reads three floats in a row from x, so x, y and z must be adjacent in memory.
    return near(&a.x, &b.x, 3, tolerance);
}
inline ::testing::AssertionResult near(const Vector3& a, const glm::vec3& b, float tolerance = 1e-5f) {
    return near(&a.x, &b.x, 3, tolerance);
}
// Compares components, so q and -q count as different here.
inline ::testing::AssertionResult near(const Quaternion& a, const Quaternion& b, float tolerance = 1e-5f) {
    return near(&a.x, &b.x, 4, tolerance);
}

// Element-wise checks reported one element at a time; a matrix element's tolerance grows with its
// size.
inline void expectMatrixNear(const glm::mat4& expected, const Matrix44& actual, float tolerance = 1e-5f) {
    const float* e = glm::value_ptr(expected);  // column-major like Matrix44
    // With the default tolerance an expected 200 may be off by 0.002, while elements below 1 in
    // size keep the plain 1e-5.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(e[i], actual[i], tolerance * std::max(1.0f, std::fabs(e[i]))) << "element " << i;
}
inline void expectNear(const Vector3& expected, const Vector3& actual, float tolerance = 1e-5f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}
inline void expectNear(const Quaternion& expected, const Quaternion& actual, float tolerance = 1e-4f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
    EXPECT_NEAR(expected.w, actual.w, tolerance);
}

// Seeded source of random values for the property tests.
class RandomValues {
public:
    explicit RandomValues(uint32_t seed = 12345) : engine_(seed) {}
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine_); }
    // Braces evaluate from left to right, so x, y and z take successive draws.
    Vector3 vector(float lo, float hi) { return {uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)}; }
    Quaternion rotation() {
        Quaternion q{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        return normalise(q);
    }
    Matrix44 matrix(float lo, float hi) {
        Matrix44 m;
        for (float& e : m.m) e = uniform(lo, hi);
        return m;
    }

private:
    std::mt19937 engine_;
};

}  // namespace vell::test
