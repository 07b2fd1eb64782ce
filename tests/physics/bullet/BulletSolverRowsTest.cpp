#include "physics/bullet/BulletSolverRows.h"

#include <btBulletDynamicsCommon.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace vell::test {
namespace {

// Two solver bodies and one row between them, as the solver lays them out.
struct RowState {
    btSolverBody a;
    btSolverBody b;
    btSolverConstraint row;
};

bool sameBits(const btVector3& x, const btVector3& y) { return std::memcmp(x.m_floats, y.m_floats, sizeof(x.m_floats)) == 0; }
bool sameBits(float x, float y) { return std::memcmp(&x, &y, sizeof(x)) == 0; }

// Rows of every kind the solver meets: applied impulses that end below, inside and above the
// limits, bodies of every mass, damped axes (linear and angular factors) and static bodies (no
// original body), with the fourth lane of every vector set to a value of its own.
class SolverRows {
public:
    explicit SolverRows(uint32_t seed) : random_(seed) {}

    RowState next(btRigidBody* moving) {
        RowState s;
        std::memset(static_cast<void*>(&s), 0, sizeof(s));
        for (btSolverBody* body : {&s.a, &s.b}) {
            const bool isStatic = pick(4) == 0;
            body->m_originalBody = isStatic ? nullptr : moving;
            body->m_deltaLinearVelocity = vector(3.0f);
            body->m_deltaAngularVelocity = vector(3.0f);
            body->m_invMass = isStatic ? btVector3(0, 0, 0) : vector(1.0f).absolute();
            body->m_linearFactor = pick(3) == 0 ? btVector3(1, 0, 1) : btVector3(1, 1, 1);
            body->m_angularFactor = pick(3) == 0 ? btVector3(0, 0, 1) : btVector3(1, 1, 1);
        }
        s.row.m_contactNormal1 = vector(1.0f);
        s.row.m_contactNormal2 = -s.row.m_contactNormal1;
        s.row.m_relpos1CrossNormal = vector(2.0f);
        s.row.m_relpos2CrossNormal = vector(2.0f);
        s.row.m_angularComponentA = vector(0.5f);
        s.row.m_angularComponentB = vector(0.5f);
        s.row.m_appliedImpulse = value(4.0f);
        s.row.m_jacDiagABInv = 0.05f + value(1.0f) * value(1.0f);
        s.row.m_rhs = value(10.0f);
        s.row.m_cfm = pick(2) == 0 ? 0.0f : value(0.01f);
        s.row.m_lowerLimit = pick(3) == 0 ? 0.0f : -value(2.0f) * value(2.0f);
        s.row.m_upperLimit = s.row.m_lowerLimit + value(2.0f) * value(2.0f);
        // The fourth lanes of the bodies' velocities, which the row steps leave alone.
        for (btSolverBody* body : {&s.a, &s.b}) {
            body->m_deltaLinearVelocity.m_floats[3] = value(1.0f);
            body->m_deltaAngularVelocity.m_floats[3] = value(1.0f);
        }
        return s;
    }

private:
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_); }
    float value(float range) { return std::uniform_real_distribution<float>(-range, range)(random_); }
    btVector3 vector(float range) {
        btVector3 v(value(range), value(range), value(range));
        v.m_floats[3] = value(range);
        return v;
    }
    std::mt19937 random_;
};

// Each row step gives what the library's own scalar step gives, to the bit: the same result and
// the same velocities and applied impulse after it.
TEST(BulletSolverRowsTest, EachRowComesOutAsTheLibrarysOwnScalarStepGivesIt) {
    btSequentialImpulseConstraintSolver solver;
    struct Case {
        const char* name;
        btSingleConstraintRowSolver ours;
        btSingleConstraintRowSolver library;
    };
    const Case cases[] = {
        {"between limits", &solveRowBetweenLimits, solver.getScalarConstraintRowSolverGeneric()},
        {"above the lower limit", &solveRowAboveLowerLimit, solver.getScalarConstraintRowSolverLowerLimit()},
    };
    btBoxShape shape(btVector3(1, 1, 1));
    btRigidBody moving(1.0f, nullptr, &shape);
    for (const Case& c : cases) {
        SolverRows rows(7);
        for (int i = 0; i < 2000; ++i) {
            RowState library = rows.next(&moving);
            RowState ours = library;
            const float expected = c.library(library.a, library.b, library.row);
            const float got = c.ours(ours.a, ours.b, ours.row);
            ASSERT_TRUE(sameBits(got, expected)) << c.name << " row " << i << ": " << got << " != " << expected;
            ASSERT_TRUE(sameBits(ours.row.m_appliedImpulse, library.row.m_appliedImpulse)) << c.name << " row " << i;
            ASSERT_TRUE(sameBits(ours.a.m_deltaLinearVelocity, library.a.m_deltaLinearVelocity)) << c.name << " row " << i;
            ASSERT_TRUE(sameBits(ours.a.m_deltaAngularVelocity, library.a.m_deltaAngularVelocity)) << c.name << " row " << i;
            ASSERT_TRUE(sameBits(ours.b.m_deltaLinearVelocity, library.b.m_deltaLinearVelocity)) << c.name << " row " << i;
            ASSERT_TRUE(sameBits(ours.b.m_deltaAngularVelocity, library.b.m_deltaAngularVelocity)) << c.name << " row " << i;
        }
    }
}

// The library sets its own row steps up again at a world's first solve; the solver keeps ours
// through steps that solve contacts.
TEST(BulletSolverRowsTest, TheSolverKeepsThemThroughAWorldsSteps) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    BulletVectorRowSolver solver(btContactSolverInfo().m_solverMode);
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    btBoxShape floorShape(btVector3(5, 5, 0.5f));
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    btRigidBody floor(0.0f, nullptr, &floorShape);
    btVector3 inertia;
    boxShape.calculateLocalInertia(1.0f, inertia);
    btDefaultMotionState motion(btTransform(btQuaternion::getIdentity(), btVector3(0, 0, 0.95f)));
    btRigidBody box(1.0f, &motion, &boxShape, inertia);
    world.addRigidBody(&floor);
    world.addRigidBody(&box);
    for (int i = 0; i < 10; ++i) world.stepSimulation(0.016f, 0, 0.016f);
    EXPECT_GT(dispatcher.getNumManifolds(), 0);
    EXPECT_EQ(solver.getActiveConstraintRowSolverGeneric(), &solveRowBetweenLimits);
    EXPECT_EQ(solver.getActiveConstraintRowSolverLowerLimit(), &solveRowAboveLowerLimit);
    world.removeRigidBody(&box);
    world.removeRigidBody(&floor);
}

}  // namespace
}  // namespace vell::test
