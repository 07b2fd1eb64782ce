/*
 * Checks a scene component's transforms: local position, rotation and scale, the world matrix
 * derived through parent spatials, and the render transform a world render pass blends from the
 * previous and current values. Expected matrices are built independently with glm and compared
 * with a tolerance, while results that must not drift are compared exactly. Tests place entities
 * under the fixture's root, change them with setters that step (set) or snap (reset), then read
 * back or run a pass. Stale flags, the world's update list and listener logs show when work is
 * done, so the order of reads and passes inside a test matters.
 */
#include "../core/math/MathTestSupport.h"
#include "AllocationCounter.h"
#include "SceneTestSupport.h"
#include "TestSupport.h"
#include "core/math/Transform.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <cstring>
#include <string>

using namespace vell;
using namespace vell::test;

namespace {

using test::near;
::testing::AssertionResult near(const Matrix44& a, const Matrix44& b, float tolerance = 1e-5f) {
    // The qualified call picks the overload for float arrays; 16 is the element count of a 4x4
    // matrix.
    return test::near(a.m, b.m, 16, tolerance);
}
// Same orientation: q and -q are the same rotation.
::testing::AssertionResult sameRotation(const Quaternion& a, const Quaternion& b, float tolerance = 1e-5f) {
    // The dot product of two unit quaternions is the cosine of half the angle between them, and
    // fabs folds q and -q together. Near 1 it is a coarse measure: 1 - d is about angle squared /
    // 8, so a tolerance of 1e-5 still accepts roughly 0.009 radians. A quaternion that lost its
    // unit length fails as well.
    const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    if (std::fabs(d - 1.0f) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "|dot| = " << d;
}

// Points are column vectors, so the rightmost factor acts first: scale, then rotation, then
// translation. The glm::quat constructor takes w first, whereas Quaternion stores x, y, z, w.
glm::mat4 trs(const Vector3& p, const Quaternion& q, const Vector3& s) {
    return glm::translate(glm::mat4(1.0f), glm::vec3(p.x, p.y, p.z)) * glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z)) *
           glm::scale(glm::mat4(1.0f), glm::vec3(s.x, s.y, s.z));
}

// A raw copy is enough because both sides store 16 floats column by column; with a row-major
// Matrix44 the result would be transposed.
Matrix44 fromGlm(const glm::mat4& g) {
    Matrix44 m;
    std::memcpy(m.m, glm::value_ptr(g), sizeof(m.m));
    return m;
}

// A rotation quaternion holds the sine and cosine of half the angle: aboutZ(pi/2) is (0, 0, 0.707,
// 0.707) and turns +x into +y.
Quaternion aboutY(float angle) { return {0.0f, std::sin(angle / 2), 0.0f, std::cos(angle / 2)}; }
Quaternion aboutZ(float angle) { return {0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2)}; }

class SpatialComponentTest : public SceneFixture {
protected:
    // A constructed entity with a spatial under parent (the root when null).
    SpatialComponent* placed(const char* name, Entity* parent = nullptr) {
        // The spatial is added before construct(), because construction is what registers it. The
        // check is EXPECT and not ASSERT since gtest's ASSERT macros return without a value and do
        // not compile in a function that returns a pointer.
        Entity* e = child(parent != nullptr ? parent : root, name);
        SpatialComponent* s = spatial(e);
        EXPECT_TRUE(e->construct());
        return s;
    }
    // Gives the spatial of an entity not yet constructed its values, as its data would.
    static void load(SpatialComponent* s, const Vector3& position, const Quaternion& rotation, const Vector3& scale) {
        // The values are written straight into the property container, past the setters, so this
        // belongs before construct(), which takes over whatever the properties hold by then.
        PropertyContainer& properties = s->getMutableProperties();
        properties.mutableValue(SpatialComponent::PositionProperty).vector3 = position;
        properties.mutableValue(SpatialComponent::RotationProperty).quaternion = rotation;
        properties.mutableValue(SpatialComponent::ScaleProperty).vector3 = scale;
    }
};

TEST_F(SpatialComponentTest, ANewSpatialIsTheIdentity) {
    SpatialComponent* s = placed("new");
    EXPECT_EQ(s, s->getEntity()->getSpatial());
    EXPECT_EQ(kMatrix44Identity, s->getLocalMatrix());
    EXPECT_EQ(kMatrix44Identity, s->getWorldMatrix());
    EXPECT_EQ(kMatrix44Identity, s->getRenderMatrix());
    EXPECT_EQ(kMatrix33Identity, s->getRenderNormalMatrix());
    EXPECT_EQ((Vector3{1.0f, 1.0f, 1.0f}), s->getWorldScale());
    EXPECT_EQ(kQuaternionIdentity, s->getWorldRotation());
    EXPECT_STREQ("SpatialComponent", s->getClassName());
    // Property indices carry meaning for listeners: position is 0, rotation 1 and scale 2, as the
    // notification test at the end expects.
    EXPECT_STREQ("position", s->getProperties().name(0));
    EXPECT_EQ(4, s->getProperties().flags(2));
}

TEST_F(SpatialComponentTest, MovingAParentMarksDescendantsStaleAndAReadRecomputes) {
    SpatialComponent* parent = placed("parent");
    SpatialComponent* kid = placed("kid", parent->getEntity());
    SpatialComponent* grandkid = placed("grandkid", kid->getEntity());
    kid->resetLocalPosition({0.0f, 1.0f, 0.0f});
    grandkid->resetLocalPosition({0.0f, 0.0f, 1.0f});
    // This read is also preparation: it brings the whole chain up to date, so the flags checked
    // after the parent moves come from that move alone.
    EXPECT_TRUE(near({0.0f, 1.0f, 1.0f}, grandkid->getWorldPosition()));
    const uint32_t allStale = SpatialComponent::WorldMatrixStale | SpatialComponent::LocalMatrixStale |
                              SpatialComponent::WorldValuesStale;
    EXPECT_EQ(0u, grandkid->getStaleFlags() & allStale);

    parent->setLocalPositionRotationScale({5.0f, 0.0f, 0.0f}, aboutZ(float(M_PI / 2)), {2.0f, 2.0f, 2.0f});
    // Only the parent's local values changed. What the descendants derive from their ancestors is
    // out of date, but their own local matrices still match their own values.
    for (SpatialComponent* s : {kid, grandkid})
        EXPECT_EQ(SpatialComponent::WorldMatrixStale | SpatialComponent::WorldValuesStale,
                  s->getStaleFlags() & allStale)
            << "descendants keep their local matrix";

    // Traced for the grandkid: its origin is (0, 1, 1) in the parent's space, scaling by 2 gives
    // (0, 2, 2), the quarter turn about z gives (-2, 0, 2), and adding the parent's position gives
    // (3, 0, 2).
    const glm::mat4 expected = trs({5.0f, 0.0f, 0.0f}, aboutZ(float(M_PI / 2)), {2.0f, 2.0f, 2.0f}) *
                               trs({0.0f, 1.0f, 0.0f}, kQuaternionIdentity, {1.0f, 1.0f, 1.0f}) *
                               trs({0.0f, 0.0f, 1.0f}, kQuaternionIdentity, {1.0f, 1.0f, 1.0f});
    EXPECT_TRUE(near(grandkid->getWorldMatrix(), expected));
    // Reading the matrix refreshes just the matrix. Position, rotation and scale are split from it
    // on a later read, so this check has to come before getWorldPosition().
    EXPECT_EQ(SpatialComponent::WorldValuesStale, grandkid->getStaleFlags() & allStale);
    EXPECT_EQ(0u, kid->getStaleFlags() & SpatialComponent::WorldMatrixStale) << "the chain was brought up to date";
    EXPECT_TRUE(near({3.0f, 0.0f, 2.0f}, grandkid->getWorldPosition(), 1e-5f));
    EXPECT_TRUE(near({2.0f, 2.0f, 2.0f}, grandkid->getWorldScale()));
    EXPECT_TRUE(sameRotation(aboutZ(float(M_PI / 2)), grandkid->getWorldRotation()));
    EXPECT_EQ(0u, grandkid->getStaleFlags() & allStale);
}

TEST_F(SpatialComponentTest, AMadeWorldMatrixIsTheKeptOneWithoutKeepingIt) {
    SpatialComponent* parent = placed("parent");
    SpatialComponent* kid = placed("kid", parent->getEntity());
    parent->resetLocalPositionRotationScale({5.0f, 0.0f, 0.0f}, aboutZ(0.7f), {2.0f, 2.0f, 2.0f});
    kid->resetLocalPositionRotationScale({0.0f, 1.0f, 0.5f}, aboutY(0.3f), {1.0f, 3.0f, 1.0f});
    const uint32_t allStale = SpatialComponent::WorldMatrixStale | SpatialComponent::LocalMatrixStale |
                              SpatialComponent::WorldValuesStale;
    // A precondition: with anything already up to date, the made matrix could simply be a copy of
    // the kept one and the test would show nothing.
    ASSERT_EQ(allStale, kid->getStaleFlags() & allStale);

    const uint64_t allocations = threadAllocationCount();
    // Taken by value, so the later getWorldMatrix() call, which rebuilds the kept matrix, cannot
    // change what is compared with it.
    const Matrix44 made = kid->makeWorldMatrix();
    EXPECT_EQ(allocations, threadAllocationCount()) << "nothing is kept for a made matrix";
    // Making the matrix must not clear flags, as the kept matrix has not been written and a later
    // read would otherwise return old data.
    EXPECT_EQ(allStale, kid->getStaleFlags() & allStale);
    EXPECT_TRUE(near(made, fromGlm(trs({5.0f, 0.0f, 0.0f}, aboutZ(0.7f), {2.0f, 2.0f, 2.0f}) *
                                   trs({0.0f, 1.0f, 0.5f}, aboutY(0.3f), {1.0f, 3.0f, 1.0f}))));
    // Bit for bit the kept matrix, made before it or read from it after.
    EXPECT_EQ(0, std::memcmp(&made, &kid->getWorldMatrix(), sizeof(Matrix44)));
    // This time the kept matrix is fresh, so both the stale and the fresh starting state are
    // covered.
    const Matrix44 again = kid->makeWorldMatrix();
    EXPECT_EQ(0, std::memcmp(&again, &kid->getWorldMatrix(), sizeof(Matrix44)));
}

TEST_F(SpatialComponentTest, RemovingTheSpatialLeavesNoDanglingPointer) {
    SpatialComponent* s = placed("e");
    Entity* e = s->getEntity();
    e->removeComponent(s);
    EXPECT_FALSE(e->hasSpatial());
    // The pass runs while the entity is still in the world without its spatial; it has to get by
    // without reaching the removed component.
    world.renderPass(0.5f);
}

TEST_F(SpatialComponentTest, AnEntityWithoutSpatialSeparatesHierarchies) {
    SpatialComponent* top = placed("top");
    top->resetLocalPosition({10.0f, 0.0f, 0.0f});
    Entity* plain = child(top->getEntity(), "plain");
    SpatialComponent* below = placed("below", plain);
    below->resetLocalPosition({1.0f, 0.0f, 0.0f});
    // The entity in between has no spatial, so the chain ends there: x is 1 and not 11. The
    // comparison is exact because no parent matrix is multiplied in.
    EXPECT_EQ(below->getLocalMatrix(), below->getWorldMatrix());
    top->setLocalPosition({20.0f, 0.0f, 0.0f});
    EXPECT_TRUE(near({1.0f, 0.0f, 0.0f}, below->getWorldPosition()));
}

TEST_F(SpatialComponentTest, WorldSettersConvertIntoTheParentsSpace) {
    SpatialComponent* parent = placed("parent");
    parent->resetLocalPositionRotationScale({1.0f, 2.0f, 3.0f}, aboutY(0.7f), {2.0f, 2.0f, 2.0f});
    SpatialComponent* kid = placed("kid", parent->getEntity());

    // World scale is divided by the parent's: 4 / 2 leaves a local scale of 2.
    kid->setWorldScale({4.0f, 4.0f, 4.0f});
    EXPECT_TRUE(near({2.0f, 2.0f, 2.0f}, kid->getLocalScale()));

    // The parent's scale does not leak into the stored rotation: it stays a unit quaternion.
    kid->resetWorldPositionRotation({-3.0f, 5.0f, 0.5f}, aboutZ(0.4f));
    // The tolerance is wider here because the value is converted to the parent's space and back,
    // and each conversion rounds.
    EXPECT_TRUE(near({-3.0f, 5.0f, 0.5f}, kid->getWorldPosition(), 1e-4f));
    EXPECT_TRUE(sameRotation(aboutZ(0.4f), kid->getWorldRotation(), 1e-4f));
    const Quaternion& local = kid->getLocalRotation();
    EXPECT_NEAR(1.0f, local.x * local.x + local.y * local.y + local.z * local.z + local.w * local.w, 1e-5f);

    // A bone's world matrix lands back as the world matrix.
    const Matrix44 bone = fromGlm(trs({7.0f, -1.0f, 2.0f}, aboutY(-0.3f), {1.0f, 3.0f, 1.0f}));
    // The parent's scale is uniform, so the bone's matrix expressed in its space still splits into
    // position, rotation and scale, here (0.5, 1.5, 0.5). Under a rotated parent with uneven scale
    // it could contain shear, which these three properties cannot hold.
    kid->setTransformationFromBone(bone);
    EXPECT_TRUE(near(bone, kid->getWorldMatrix(), 1e-4f));

    // Without a parent spatial the world value is the local one.
    SpatialComponent* lone = placed("lone");
    lone->setWorldPosition({4.0f, 5.0f, 6.0f});
    EXPECT_EQ((Vector3{4.0f, 5.0f, 6.0f}), lone->getLocalPosition());
}

TEST_F(SpatialComponentTest, LocalMatrixSplitsIntoTheProperties) {
    SpatialComponent* s = placed("s");
    const Quaternion r = aboutY(1.1f);
    // The three scales differ from one another, so a split that mixed up the axes would be
    // noticed.
    s->setLocalMatrix(fromGlm(trs({1.0f, -2.0f, 3.0f}, r, {0.5f, 2.0f, 4.0f})));
    EXPECT_TRUE(near({1.0f, -2.0f, 3.0f}, s->getLocalPosition()));
    EXPECT_TRUE(near({0.5f, 2.0f, 4.0f}, s->getLocalScale()));
    EXPECT_TRUE(sameRotation(r, s->getLocalRotation()));
}

TEST_F(SpatialComponentTest, TheRenderTransformBlendsPreviousAndCurrent) {
    SpatialComponent* s = placed("mover");
    // Uses up the snap that registration asks for; without this pass the moves below might be
    // drawn without blending.
    world.renderPass(0.0f);
    const Vector3 p1{1.0f, 0.0f, 0.0f}, p2{3.0f, 4.0f, 0.0f};
    // Each set turns the former current value into the previous one. After both, the blend runs
    // from p1 to p2 and the starting origin is forgotten.
    s->setLocalPosition(p1);
    s->setLocalPosition(p2);
    ASSERT_TRUE(world.isListed(s->getEntity()));
    for (float alpha : {0.25f, 0.5f, 0.9f}) {
        // No value is set between the passes, so the same pair is blended each time: 0.25 gives
        // (1.5, 1, 0) and 0.5 gives (2, 2, 0).
        world.renderPass(alpha);
        EXPECT_TRUE(near(p1 + (p2 - p1) * alpha, s->getRenderPosition())) << alpha;
    }
    EXPECT_TRUE(world.isListed(s->getEntity())) << "an interpolating entity stays listed";

    // Rotations blend along the shorter arc: q and -q render the same orientation.
    const Quaternion q = aboutY(0.8f);
    s->resetLocalTransformation(p2, q);
    // The reset made q both previous and current, so this set blends from q to -q. Adding them
    // component by component at 0.5 would give the zero quaternion, which is no rotation; one sign
    // has to be flipped first.
    s->setLocalRotation({-q.x, -q.y, -q.z, -q.w});
    world.renderPass(0.5f);
    EXPECT_TRUE(near(s->getRenderMatrix(), trs(p2, q, {1.0f, 1.0f, 1.0f}), 1e-5f));
}

// A mover that only moves keeps its rotation and scale part; each change of rotation, scale or
// parent is seen in the next render transform, as a full rebuild gives it.
TEST_F(SpatialComponentTest, EachStepOfAMoverRendersItsOwnRotationScaleAndParent) {
    SpatialComponent* parent = placed("parent");
    SpatialComponent* s = placed("mover", parent->getEntity());
    world.renderPass(0.0f);
    const Quaternion q = aboutZ(0.6f);
    struct Step {
        const char* what;
        Vector3 position;
        Quaternion rotation;
        Vector3 scale;
        Quaternion parentRotation;
    };
    // The rows build on each other, so a rotation and scale part kept from one row is wrong in the
    // next wherever turn, scale or parent changed. The two parent rows move the child too, which
    // keeps it a mover while its parent turns.
    const Step steps[] = {
        {"moves", {1.0f, 2.0f, 3.0f}, kQuaternionIdentity, {1.0f, 1.0f, 1.0f}, kQuaternionIdentity},
        {"moves again", {2.0f, 2.0f, 3.0f}, kQuaternionIdentity, {1.0f, 1.0f, 1.0f}, kQuaternionIdentity},
        {"turns", {2.0f, 2.0f, 3.0f}, q, {1.0f, 1.0f, 1.0f}, kQuaternionIdentity},
        {"moves turned", {3.0f, 2.0f, 3.0f}, q, {1.0f, 1.0f, 1.0f}, kQuaternionIdentity},
        {"grows", {3.0f, 2.0f, 3.0f}, q, {2.0f, 1.0f, 1.0f}, kQuaternionIdentity},
        {"its parent turns", {4.0f, 2.0f, 3.0f}, q, {2.0f, 1.0f, 1.0f}, aboutY(0.5f)},
        {"its parent turns back", {5.0f, 2.0f, 3.0f}, q, {2.0f, 1.0f, 1.0f}, kQuaternionIdentity},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Resets leave no previous value to blend from, so a pass at alpha 0 draws the new values;
        // after plain sets it would draw the old ones.
        parent->resetLocalRotation(step.parentRotation);
        s->resetLocalPosition(step.position);
        s->resetLocalRotation(step.rotation);
        s->resetLocalScale(step.scale);
        world.renderPass(0.0f);
        // The parent stays at the origin with scale 1, so its rotation is all it contributes.
        const glm::mat4 expected = trs({}, step.parentRotation, {1.0f, 1.0f, 1.0f}) *
                                   trs(step.position, step.rotation, step.scale);
        EXPECT_TRUE(near(s->getRenderMatrix(), fromGlm(expected)));
        // The normal matrix is the render matrix's rotation and scale part.
        const Matrix44& m = s->getRenderMatrix();
        // A Matrix44 column has four floats and a Matrix33 column three: column 1, row 2 is m[6]
        // and n[5]. Equality is exact because the normal matrix is a copy of that part and not a
        // separate computation.
        const Matrix33& n = s->getRenderNormalMatrix();
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) EXPECT_EQ(m.m[4 * c + r], n.m[3 * c + r]) << c << r;
    }
}

TEST_F(SpatialComponentTest, AResetSnapsOnceAndLeavesTheUpdateList) {
    SpatialComponent* parent = placed("parent");
    SpatialComponent* kid = placed("kid", parent->getEntity());
    world.renderPass(0.0f);
    // This gives the child a blend from y 0 to y 1, which must survive the parent's reset below.
    kid->setLocalPosition({0.0f, 1.0f, 0.0f});
    ASSERT_TRUE(world.isListed(kid->getEntity()));
    parent->setLocalPosition({1.0f, 0.0f, 0.0f});
    // The reset replaces the blend from 0 to 1 begun by the set before it: previous and current
    // are now both x = 5.
    parent->resetLocalPosition({5.0f, 0.0f, 0.0f});
    EXPECT_FALSE(world.isListed(kid->getEntity())) << "a listed ancestor covers its descendants";

    world.renderPass(0.3f);
    EXPECT_EQ((Vector3{5.0f, 0.0f, 0.0f}), parent->getRenderPosition()) << "a reset renders exactly, whatever alpha";
    EXPECT_TRUE(near({5.0f, 0.3f, 0.0f}, kid->getRenderPosition())) << "the child combines with its parent";
    EXPECT_FALSE(world.isListed(parent->getEntity()));
    EXPECT_TRUE(world.isListed(kid->getEntity())) << "an interpolating child joins the list itself";
    // The cover came from the listed parent. Once the parent has left the list, a covered child
    // would not be reached by the next pass.
    EXPECT_EQ(0u, kid->getEntity()->getFlags() & EntityCovered);

    // Nothing was set since the last pass, so only the child's own place in the list makes it move
    // on from 0.3 to 0.6.
    world.renderPass(0.6f);
    EXPECT_TRUE(near({5.0f, 0.6f, 0.0f}, kid->getRenderPosition()));
}

TEST_F(SpatialComponentTest, RegistrationTakesTheLoadedValuesAndSnaps) {
    Entity* e = child(root, "loaded");
    SpatialComponent* s = spatial(e);
    s->getMutableProperties().mutableValue(SpatialComponent::PositionProperty).vector3 = {2.0f, 3.0f, 4.0f};
    ASSERT_TRUE(e->construct());
    EXPECT_TRUE(s->isRegistered());
    // Registration asks for one snap, so the pass below draws the loaded position itself; a blend
    // from the origin at 0.5 would show (1, 1.5, 2).
    EXPECT_NE(0u, e->getFlags() & EntitySnap);
    world.renderPass(0.5f);
    EXPECT_EQ((Vector3{2.0f, 3.0f, 4.0f}), s->getRenderPosition());
    // Changes the scale alone, which starts a blend. The position keeps still only if its previous
    // value was also taken from the loaded data.
    s->setLocalScale({2.0f, 2.0f, 2.0f});
    world.renderPass(0.5f);
    EXPECT_TRUE(near({2.0f, 3.0f, 4.0f}, s->getRenderPosition())) << "the previous position is the loaded one";
}

TEST_F(SpatialComponentTest, TheFirstMoveBlendsFromTheLoadedValues) {
    Entity* e = child(root, "still");
    SpatialComponent* s = spatial(e);
    const Vector3 p0{2.0f, 3.0f, 4.0f}, s0{1.0f, 2.0f, 1.0f};
    const Quaternion r0 = aboutZ(0.4f);
    load(s, p0, r0, s0);
    ASSERT_TRUE(e->construct());
    // Drawn as loaded for as long as it does not move, whatever the blend.
    for (float alpha : {0.0f, 0.5f}) {
        world.renderPass(alpha);
        EXPECT_TRUE(near(s->getRenderMatrix(), trs(p0, r0, s0))) << alpha;
    }
    const Vector3 p1{4.0f, 3.0f, 0.0f}, s1{3.0f, 2.0f, 1.0f};
    const Quaternion r1 = aboutZ(1.0f);
    s->setLocalPositionRotationScale(p1, r1, s1);
    world.renderPass(0.5f);
    // Halfway between the two sets of values: position (3, 3, 2), angle (0.4 + 1.0) / 2 = 0.7 and
    // scale (2, 2, 1). At the midpoint linear and spherical quaternion blending give the same
    // rotation, so either would pass.
    EXPECT_TRUE(near(s->getRenderMatrix(), trs((p0 + p1) * 0.5f, aboutZ(0.7f), (s0 + s1) * 0.5f), 1e-5f));
}

// Entities that stood still for many frames and then move: the first move blends from the loaded
// values, a full step renders exactly what a rebuild from the values gives, and a still child
// follows its moving parent.
TEST_F(SpatialComponentTest, AnEntityThatMovesAfterManyStillFramesRendersEachStepExactly) {
    Entity* e = child(root, "late");
    SpatialComponent* s = spatial(e);
    const Vector3 p0{2.0f, 3.0f, 4.0f}, s0{1.0f, 2.0f, 0.5f};
    const Quaternion r0 = aboutZ(0.4f);
    load(s, p0, r0, s0);
    ASSERT_TRUE(e->construct());
    Entity* riderEntity = child(e, "rider");
    SpatialComponent* rider = spatial(riderEntity);
    const Vector3 riderPosition{0.0f, 1.0f, 0.0f};
    rider->getMutableProperties().mutableValue(SpatialComponent::PositionProperty).vector3 = riderPosition;
    ASSERT_TRUE(riderEntity->construct());
    // The blend factor cycles through 0, 0.2, 0.4, 0.6 and 0.8, and none of them may disturb an
    // entity whose previous and current values agree.
    for (int frame = 0; frame < 50; ++frame) world.renderPass(static_cast<float>(frame % 5) / 5.0f);
    EXPECT_EQ(transformMatrixFromTRS(p0, r0, s0), s->getRenderMatrix());

    const Vector3 steps[] = {{3.0f, 3.0f, 4.0f}, {4.0f, 2.0f, 4.0f}, {4.0f, 2.0f, 1.0f}};
    Vector3 previous = p0;
    for (const Vector3& p : steps) {
        s->setLocalPosition(p);
        // Drawn halfway first; for the first step that is (2.5, 3, 4).
        world.renderPass(0.5f);
        EXPECT_TRUE(near(s->getRenderMatrix(), trs((previous + p) * 0.5f, r0, s0)));
        // The same step again at its end. The match is exact, so rounding from the half step must
        // not carry over into the full one.
        world.renderPass(1.0f);
        EXPECT_EQ(transformMatrixFromTRS(p, r0, s0), s->getRenderMatrix()) << "a full step renders as rebuilt";
        EXPECT_TRUE(near(rider->getRenderMatrix(), fromGlm(trs(p, r0, s0) * trs(riderPosition, kQuaternionIdentity,
                                                                                {1.0f, 1.0f, 1.0f}))));
        // Mirrors what the next setLocalPosition() does inside the spatial: today's current value
        // becomes the previous one.
        previous = p;
    }
}

TEST_F(SpatialComponentTest, PausedEntitiesRenderTheirCurrentValues) {
    SpatialComponent* s = placed("paused");
    s->resetLocalPosition({0.0f, 0.0f, 0.0f});
    s->setLocalPosition({4.0f, 0.0f, 0.0f});
    s->getEntity()->pause();
    // A blend from 0 to 4 at 0.25 would give x = 1; a paused entity is expected at 4.
    world.renderPass(0.25f);
    EXPECT_EQ((Vector3{4.0f, 0.0f, 0.0f}), s->getRenderPosition());
}

// The log a listener writes to; each call appends one letter, so the string shows both the order
// and the number of calls.
struct Calls {
    std::string order;
};
// The letter is a template argument because a listener is a plain function with one void pointer
// and has no other room for state. That pointer must be a Calls, as the cast cannot check it.
template <char Name>
void mark(void* user) {
    static_cast<Calls*>(user)->order += Name;
}

TEST_F(SpatialComponentTest, TransformListenersOfDescendantsRunFirst) {
    SpatialComponent* parent = placed("parent");
    SpatialComponent* kid = placed("kid", parent->getEntity());
    SpatialComponent* grandkid = placed("grandkid", kid->getEntity());
    SpatialComponent* sibling = placed("sibling", parent->getEntity());
    Calls calls;
    parent->addTransformListener(&calls, &mark<'P'>);
    kid->addTransformListener(&calls, &mark<'K'>);
    grandkid->addTransformListener(&calls, &mark<'G'>);
    sibling->addTransformListener(&calls, &mark<'S'>);
    parent->setLocalPosition({1.0f, 0.0f, 0.0f});
    // Children come before their parent and siblings in the order they were added: G before K,
    // then S, then P. The listeners run inside the set itself, with no render pass needed.
    EXPECT_EQ("GKSP", calls.order);
}

TEST_F(SpatialComponentTest, RemovingAListenerMovesTheLastIntoItsPlace) {
    SpatialComponent* s = placed("s");
    Calls a, b, c, d;
    s->addTransformListener(&a, &mark<'a'>);
    s->addTransformListener(&b, &mark<'b'>);
    s->addTransformListener(&c, &mark<'c'>);
    // Removing a user that was never added changes nothing, so the count stays at 3.
    s->removeTransformListener(&d);
    EXPECT_EQ(3u, s->getTransformListenerCount());
    s->removeTransformListener(&a);
    Calls order;
    // Re-point the survivors at one log to read their order.
    s->removeTransformListener(&b);
    s->removeTransformListener(&c);
    s->addTransformListener(&order, &mark<'1'>);
    s->addTransformListener(&order, &mark<'2'>);
    s->addTransformListener(&order, &mark<'3'>);
    // One call removes one entry, even though three share this user. Entry 1 goes and the last, 3,
    // takes its slot, leaving 3, 2.
    s->removeTransformListener(&order);  // the first entry of that user
    s->invalidate();
    EXPECT_EQ("32", order.order);
}

// The first render listener lives in the spatial, the others beside it: removals move entries
// across the two.
TEST_F(SpatialComponentTest, RemovingARenderListenerMovesTheLastIntoItsPlace) {
    SpatialComponent* s = placed("s");
    Calls order, other;
    s->addRenderListener(&other, &mark<'0'>);
    s->addRenderListener(&order, &mark<'1'>);
    s->addRenderListener(&order, &mark<'2'>);
    s->addRenderListener(&order, &mark<'3'>);
    s->removeRenderListener(&other);  // the first: the last takes its place (3, 1, 2)
    s->removeRenderListener(&order);  // that user's first entry, 3: the last takes its place (2, 1)
    EXPECT_EQ(2u, s->getRenderListenerCount());
    // A pass calls the render listeners of what it rebuilds, so the spatial has to change first.
    s->setLocalPosition({1.0f, 0.0f, 0.0f});
    world.renderPass(1.0f);
    EXPECT_EQ("21", order.order);
    EXPECT_EQ("", other.order);
    s->removeRenderListener(&order);
    s->removeRenderListener(&order);
    EXPECT_EQ(0u, s->getRenderListenerCount());
    // With the list empty again, this entry must land in the first slot and work from there, as
    // the next pass shows.
    s->addRenderListener(&other, &mark<'a'>);
    s->setLocalPosition({2.0f, 0.0f, 0.0f});
    world.renderPass(1.0f);
    EXPECT_EQ("21", order.order);
    EXPECT_EQ("a", other.order);
}

TEST_F(SpatialComponentTest, RenderListenersAreQueuedUntilEveryTransformIsFinal) {
    SpatialComponent* parent = placed("parent");
    SpatialComponent* kid = placed("kid", parent->getEntity());
    Calls calls;
    struct Probe {
        Calls* calls;
        SpatialComponent* kid;
    } probe{&calls, kid};
    // A lambda without captures converts to a plain function pointer, so what it needs travels
    // through the user pointer. The probe therefore has to outlive the pass.
    parent->addRenderListener(&probe, [](void* user) {
        auto* p = static_cast<Probe*>(user);
        // By the time it runs the child has been rebuilt as well.
        p->calls->order += p->kid->getRenderPosition().y == 2.0f ? "P" : "p";
    });
    kid->addRenderListener(&calls, &mark<'K'>);
    kid->resetLocalPosition({0.0f, 2.0f, 0.0f});
    parent->setLocalPosition({1.0f, 0.0f, 0.0f});
    // Unlike transform listeners, render listeners do not run inside the set; they wait for the
    // pass.
    EXPECT_EQ("", calls.order);
    world.renderPass(1.0f);
    // The capital P proves the child's render position was already at y = 2 when the parent's
    // listener ran. The parent comes first here, the reverse of the transform listeners.
    EXPECT_EQ("PK", calls.order);
    EXPECT_TRUE(world.renderQueue.empty());
}

TEST_F(SpatialComponentTest, ASeventeenthListenerIsFatal) {
    SpatialComponent* s = placed("s");
    Calls calls;
    // The same user and function are added again and again: duplicates are not merged, and each
    // takes a slot until the limit is reached. Render listeners have a limit of their own, so
    // their loop starts from zero.
    for (uint32_t i = 0; i < kMaxTransformListeners; ++i) s->addTransformListener(&calls, &mark<'x'>);
    EXPECT_FATAL(s->addTransformListener(&calls, &mark<'x'>), "Too many transform listeners");
    for (uint32_t i = 0; i < kMaxRenderListeners; ++i) s->addRenderListener(&calls, &mark<'x'>);
    EXPECT_FATAL(s->addRenderListener(&calls, &mark<'x'>), "Too many render listeners");
}

TEST_F(SpatialComponentTest, SetsNotifyThePropertyListenersWithTheIndicesWritten) {
    SpatialComponent* s = placed("s");
    std::string heard;
    // Each notification adds the indices it was given as digits, then a semicolon, so the log
    // shows which writes were reported together.
    s->getMutableProperties().addListener(&heard, [](void* user, const uint8_t* indices, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) *static_cast<std::string*>(user) += char('0' + indices[i]);
        *static_cast<std::string*>(user) += ";";
    });
    s->setLocalPosition({});
    s->resetLocalRotation(kQuaternionIdentity);
    s->setLocalTransformation({}, kQuaternionIdentity);
    s->resetLocalPositionRotationScale({}, kQuaternionIdentity, {1.0f, 1.0f, 1.0f});
    s->invalidate();
    // The values set equal those the spatial already had, so a set is reported even without a
    // change. Setters that write several properties report once, and invalidate() writes none and
    // stays silent.
    EXPECT_EQ("0;1;01;012;", heard);
}

}  // namespace
