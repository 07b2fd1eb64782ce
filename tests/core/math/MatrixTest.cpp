/*
 * Checks matrix and quaternion products, transposes, determinants and vector rotation against glm
 * on fifty random inputs each, then pins a few exact identities.
 */
#include "MathTestSupport.h"

#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "core/math/Quaternion.h"

using namespace vell;
using vell::test::near;
using vell::test::toGlm;

TEST(Matrix, ProductsAgreeWithGlm) {
    test::RandomValues random;
    for (int i = 0; i < 50; ++i) {
        Matrix44 a = random.matrix(-3, 3), b = random.matrix(-3, 3);
        EXPECT_TRUE(near(a * b, toGlm(a) * toGlm(b)));
        EXPECT_TRUE(near(transpose(a), glm::transpose(toGlm(a))));
        Vector4 v{random.uniform(-2, 2), random.uniform(-2, 2), random.uniform(-2, 2), 1.0f};
        Vector4 mv = a * v;
        glm::vec4 g = toGlm(a) * glm::vec4(v.x, v.y, v.z, v.w);
        EXPECT_TRUE(test::near(&mv.x, &g.x, 4, 1e-5f));

        Matrix33 c, d;
        // The 3x3 inputs reuse the random floats: c takes elements 0 to 8 of a, and d takes 7 to
        // 15 of b, ending on its last element.
        for (int e = 0; e < 9; ++e) c.m[e] = a.m[e], d.m[e] = b.m[e + 7];
        EXPECT_TRUE(near(c * d, toGlm(c) * toGlm(d)));
        EXPECT_NEAR(determinant(c), glm::determinant(toGlm(c)), 1e-4f);
    }
    EXPECT_EQ(kMatrix44Identity * kMatrix44Identity, kMatrix44Identity);
    EXPECT_EQ(kMatrix33Identity.at(2, 2), 1.0f);
}

TEST(Quaternion, ProductAgreesWithGlmAndIdentity) {
    test::RandomValues random;
    for (int i = 0; i < 50; ++i) {
        Quaternion a = random.rotation(), b = random.rotation();
        glm::quat g = toGlm(a) * toGlm(b);
        EXPECT_TRUE(near(a * b, Quaternion{g.x, g.y, g.z, g.w}));
        // Multiplying by the identity only involves factors 0 and 1, so exact equality can be
        // asked for.
        EXPECT_EQ(a * kQuaternionIdentity, a);
        EXPECT_EQ(kQuaternionIdentity * a, a);
        Vector3 v = random.vector(-5, 5);
        EXPECT_TRUE(near(rotateVector(a, v), toGlm(a) * toGlm(v), 1e-4f));
    }
    // A half turn about z applied twice is a full turn, which a quaternion represents as -1 and
    // not as the identity.
    Quaternion k{0, 0, 1, 0};
    EXPECT_EQ(k * k, (Quaternion{0, 0, 0, -1}));
}
