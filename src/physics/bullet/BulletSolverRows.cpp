#include "physics/bullet/BulletSolverRows.h"

#include <btBulletDynamicsCommon.h>

#include <emmintrin.h>

namespace vell {

namespace {

// The library lays its solver bodies out 8-byte aligned: every load and store is unaligned.
inline __m128 load(const btVector3& v) { return _mm_loadu_ps(v.m_floats); }

// The row's impulse before its limits. Each of its four dot products adds x·x', y·y' and z·z' in
// that order, as the scalar step does; they are made side by side, one to a lane.
inline float unlimitedImpulse(const btSolverBody& bodyA, const btSolverBody& bodyB, const btSolverConstraint& row) {
    __m128 linearA = _mm_mul_ps(load(row.m_contactNormal1), load(bodyA.m_deltaLinearVelocity));
    __m128 angularA = _mm_mul_ps(load(row.m_relpos1CrossNormal), load(bodyA.m_deltaAngularVelocity));
    __m128 linearB = _mm_mul_ps(load(row.m_contactNormal2), load(bodyB.m_deltaLinearVelocity));
    __m128 angularB = _mm_mul_ps(load(row.m_relpos2CrossNormal), load(bodyB.m_deltaAngularVelocity));
    _MM_TRANSPOSE4_PS(linearA, angularA, linearB, angularB);
    // The x, y and z rows: lane i holds the dot product of pair i.
    const __m128 dots = _mm_add_ps(_mm_add_ps(linearA, angularA), linearB);
    const __m128 swapped = _mm_shuffle_ps(dots, dots, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 sums = _mm_add_ps(dots, swapped);  // lane 0: A's velocity, lane 2: B's
    const float velocityA = _mm_cvtss_f32(sums);
    const float velocityB = _mm_cvtss_f32(_mm_movehl_ps(sums, sums));
    float impulse = row.m_rhs - row.m_appliedImpulse * row.m_cfm;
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
