#include "physics/bullet/BulletSolverRows.h"

#include <btBulletDynamicsCommon.h>

#include <emmintrin.h>

namespace vell {

namespace {

// The library lays its solver bodies out 8-byte aligned: every load and store is unaligned.
inline __m128 load(const btVector3& v) { return _mm_loadu_ps(v.m_floats); }

// x·x' + y·y' + z·z', added in that order.
inline float dot3(const btVector3& a, const btVector3& b) {
    const __m128 p = _mm_mul_ps(load(a), load(b));
    const __m128 y = _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2));
    return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(p, y), z));
}

// The row's impulse before its limits.
inline float unlimitedImpulse(const btSolverBody& bodyA, const btSolverBody& bodyB, const btSolverConstraint& row) {
    float impulse = row.m_rhs - row.m_appliedImpulse * row.m_cfm;
    const float velocityA =
        dot3(row.m_contactNormal1, bodyA.m_deltaLinearVelocity) + dot3(row.m_relpos1CrossNormal, bodyA.m_deltaAngularVelocity);
    const float velocityB =
        dot3(row.m_contactNormal2, bodyB.m_deltaLinearVelocity) + dot3(row.m_relpos2CrossNormal, bodyB.m_deltaAngularVelocity);
    impulse -= velocityA * row.m_jacDiagABInv;
    impulse -= velocityB * row.m_jacDiagABInv;
    return impulse;
}

// Adds the impulse's change of velocity to a moving body; the fourth lane of each velocity is left
// as it was.
inline void applyImpulse(btSolverBody& body, const btVector3& normal, const btVector3& angularComponent, float impulse) {
    if (body.m_originalBody == nullptr) return;
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 magnitude = _mm_set1_ps(impulse);
    const __m128 linear =
        _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(load(normal), load(body.m_invMass)), magnitude), load(body.m_linearFactor));
    _mm_storeu_ps(body.m_deltaLinearVelocity.m_floats,
                 _mm_add_ps(load(body.m_deltaLinearVelocity), _mm_and_ps(linear, xyz)));
    const __m128 angular = _mm_mul_ps(load(angularComponent), _mm_mul_ps(magnitude, load(body.m_angularFactor)));
    _mm_storeu_ps(body.m_deltaAngularVelocity.m_floats,
                 _mm_add_ps(load(body.m_deltaAngularVelocity), _mm_and_ps(angular, xyz)));
}

inline float applyRow(btSolverBody& bodyA, btSolverBody& bodyB, const btSolverConstraint& row, float impulse) {
    applyImpulse(bodyA, row.m_contactNormal1, row.m_angularComponentA, impulse);
    applyImpulse(bodyB, row.m_contactNormal2, row.m_angularComponentB, impulse);
    return static_cast<float>(impulse * (1.0 / row.m_jacDiagABInv));
}

}  // namespace

float solveRowBetweenLimits(btSolverBody& bodyA, btSolverBody& bodyB, const btSolverConstraint& row) {
    float impulse = unlimitedImpulse(bodyA, bodyB, row);
    const float sum = row.m_appliedImpulse + impulse;
    if (sum < row.m_lowerLimit) {
        impulse = row.m_lowerLimit - row.m_appliedImpulse;
        row.m_appliedImpulse = row.m_lowerLimit;
    } else if (sum > row.m_upperLimit) {
        impulse = row.m_upperLimit - row.m_appliedImpulse;
        row.m_appliedImpulse = row.m_upperLimit;
    } else {
        row.m_appliedImpulse = sum;
    }
    return applyRow(bodyA, bodyB, row, impulse);
}

float solveRowAboveLowerLimit(btSolverBody& bodyA, btSolverBody& bodyB, const btSolverConstraint& row) {
    float impulse = unlimitedImpulse(bodyA, bodyB, row);
    const float sum = row.m_appliedImpulse + impulse;
    if (sum < row.m_lowerLimit) {
        impulse = row.m_lowerLimit - row.m_appliedImpulse;
        row.m_appliedImpulse = row.m_lowerLimit;
    } else {
        row.m_appliedImpulse = sum;
    }
    return applyRow(bodyA, bodyB, row, impulse);
}

BulletVectorRowSolver::BulletVectorRowSolver(int solverMode) {
    m_cachedSolverMode = solverMode;
    setConstraintRowSolverGeneric(&solveRowBetweenLimits);
    setConstraintRowSolverLowerLimit(&solveRowAboveLowerLimit);
}

}  // namespace vell
