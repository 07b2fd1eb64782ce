#pragma once
// The constraint solver's row steps (one contact or friction row against its two bodies) in SSE2.
// The library as Debian builds it has only its scalar row steps, which take most of a step of many
// touching bodies; these do the same arithmetic in the same order, lane by lane, so each row comes
// out the same to the bit, in fewer instructions.

#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

namespace vell {

// A row between the lower and the upper limit (friction, joints).
float solveRowBetweenLimits(btSolverBody& bodyA, btSolverBody& bodyB, const btSolverConstraint& row);
// A row with a lower limit only (a contact's normal).
float solveRowAboveLowerLimit(btSolverBody& bodyA, btSolverBody& bodyB, const btSolverConstraint& row);

// The library's sequential-impulse solver with both row steps. The library puts its own back when
// the solver mode changes from the one it last set up for: the mode given is taken as set up, so
// they stay until a world's solver mode changes.
class BulletVectorRowSolver : public btSequentialImpulseConstraintSolver {
public:
    explicit BulletVectorRowSolver(int solverMode);
};

}  // namespace vell
