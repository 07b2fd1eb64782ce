// A physics game's mistakes in its bodies and joints: values past their sense and body paths that
// lead nowhere are each named (entity, component, property, value), and the world goes on with a
// sound value, no position ever NaN.

#include "PhysicsTestSupport.h"

#include "core/Hash.h"
#include "core/ReportOnce.h"
#include "scene/SceneServices.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace vell::test {
namespace {

// Runs tables of mistakes, each as a small world of its own. For every row the loop renews the
// memory of reported places, builds the entities under a fresh group, captures the log, constructs
// and steps, then demands exactly one message and a state that fits the replaced value or the
// missing joint. The group is taken out at the end, so names and places can be used again in the
// next row. The helpers read the current group, which must therefore be set before a row builds or
// looks up anything.
class PhysicsMistakesTest : public ConstraintFixture {
protected:
    static bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
    // The entities of a case live under its group, made and taken out again for each case.
    Entity* group = nullptr;
    Entity* in(const char* name, const Vector3& position) { return entity(name, position, group); }
    // Looks among the group's direct children by the hash of the name and does not test the
    // result, so the name must be one that the case has made.
    Vector3 at(const char* name) const { return group->getChildById(hashName(name))->getSpatial()->getWorldPosition(); }

    // Each case is a game of its own: a place met in an earlier case is reported again.
    void reportAnew() {
        // The assignment destroys the previous object while the context still points to it, so
        // nothing may report until the next line has set the new pointer.
        reports_ = std::make_unique<ReportOnce>();
        context->getSceneServices()->readerReports = reports_.get();
    }
    // The context must not keep a pointer to reports_, which dies with this object. This body runs
    // before the members and the base class are destroyed, so the context is still there to be
    // restored.
    ~PhysicsMistakesTest() override { context->getSceneServices()->readerReports = engineReports_; }

private:
    // Read while the fixture is being constructed, before any case swaps the pointer. The base
    // class must have made the context by then.
    ReportOnce* engineReports_ = context->getSceneServices()->readerReports;
    std::unique_ptr<ReportOnce> reports_;
};

// A value mistake does not fail construction: the component reports it, takes another value and
// carries on. Each check is chosen so that the replacement shows in the motion, such as a fall, a
// swing or a resting height.
TEST_F(PhysicsMistakesTest, AValuePastItsSenseIsNamedAndASoundOneTaken) {
    struct Case {
        const char* what;
        std::function<void()> make;  // the entities, under the group
        const char* module;
        const char* message;
        std::function<void()> check;  // after 90 steps
    };
    // A floor of that size with a marble of radius 0.5 two units above its middle.
    const auto floorUnderMarble = [&](const Vector3& floorSize) {
        // The marble's resting height tells which size the floor got. A size reaches from the
        // centre to the face, so a floor of 0.5 has its top at 0.5 and the marble of radius 0.5
        // rests at 1.0; a floor of the default size 1 makes it rest at 1.5.
        setVector(body(in("floor", {0, 0, 0})), CollisionComponent::SizeProperty, floorSize);
        BulletPhysicsComponent* marble = movingBody(in("marble", {0, 0, 2}));
        setFilter(marble, CollisionComponent::FilterMaskProperty, {"b1"});
        setShape(marble, "sphere");
        setVector(marble, CollisionComponent::SizeProperty, Vector3{0.5f, 0.5f, 0.5f});
    };
    // The functions capture by reference, both the fixture and the floor helper above, so the
    // table must not outlive this test's body.
    const Case cases[] = {
        {"a moving body of mass 0 hangs in the air",
         [&] { setFloat(movingBody(in("marble", {0, 0, 5})), PhysicsComponent::MassProperty, 0.0f); },
         "PhysicsComponent",
         "entity 'group/marble', component 'physics', property 'mass': 0 is no mass: a moving body's mass is "
         "greater than 0; the default 1 is used",
         [&] { EXPECT_LT(at("marble").z, 0.0f); }},
        {"a moving body of a mass too large for a number hangs in the air too",
         [&] {
             // Infinity is greater than 0 and would pass a plain comparison, yet it is refused
             // like 0 and gets the same message.
             setFloat(movingBody(in("marble", {0, 0, 5})), PhysicsComponent::MassProperty,
                      std::numeric_limits<float>::infinity());
         },
         "PhysicsComponent",
         "entity 'group/marble', component 'physics', property 'mass': inf is no mass: a moving body's mass is "
         "greater than 0; the default 1 is used",
         [&] { EXPECT_LT(at("marble").z, 0.0f); }},
        {"a pendulum bob of negative mass jams its joint",
         [&] {
             Entity* bob = in("bob", {0, 0, 5});
             setFloat(movingBody(bob), PhysicsComponent::MassProperty, -2.0f);
             BulletPointConstraintComponent* p = point(bob);
             // Puts the pivot at (1,0,5) in the world. The check wants the bob still 1 away from
             // it and also more than 0.1 from its start, since a jammed joint would satisfy the
             // first alone.
             setVector(p, PointConstraintComponent::PivotInAProperty, Vector3{1, 0, 0});
         },
         "PhysicsComponent",
         "entity 'group/bob', component 'physics', property 'mass': -2 is no mass: a moving body's mass is "
         "greater than 0; the default 1 is used",
         [&] {
             // It swings about the pivot, one unit away.
             EXPECT_NEAR(distance(at("bob"), Vector3{1, 0, 5}), 1.0f, 0.02f);
             EXPECT_GT(distance(at("bob"), Vector3{0, 0, 5}), 0.1f);
         }},
        {"a floor of negative size lets the marble through",
         [&] { floorUnderMarble(Vector3{-4, -4, -0.5f}); },
         "CollisionComponent",
         "entity 'group/floor', component 'physics', property 'size': -4,-4,-0.5 is no size: a size is not "
         "below 0; its absolute 4,4,0.5 is used",
         [&] { EXPECT_NEAR(at("marble").z, 1.0f, 0.05f); }},
        {"a marble of a size that is no number",
         [&] {
             // NaN fails every ordered comparison, so a test for "below 0" would not catch it; it
             // is reported as not finite. The marble has no floor under it and has to fall from 5
             // to below 0, which shows that it is still simulated.
             const float nan = std::numeric_limits<float>::quiet_NaN();
             BulletPhysicsComponent* marble = movingBody(in("marble", {0, 0, 5}));
             setShape(marble, "sphere");
             setVector(marble, CollisionComponent::SizeProperty, Vector3{nan, nan, nan});
         },
         "CollisionComponent",
         "entity 'group/marble', component 'physics', property 'size': nan,nan,nan is no size: a size is a finite "
         "number; the default 1,1,1 is used",
         [&] { EXPECT_LT(at("marble").z, 0.0f); }},
        {"a floor of a size past any number",
         [&] {
             const float inf = std::numeric_limits<float>::infinity();
             // Two of the three parts are infinite, but the whole size is replaced, the valid 0.5
             // included. The floor's top is then at 1 and the marble rests at 1.5. A negative size
             // is treated differently: its parts keep their absolute values.
             floorUnderMarble(Vector3{inf, inf, 0.5f});
         },
         "CollisionComponent",
         "entity 'group/floor', component 'physics', property 'size': inf,inf,0.5 is no size: a size is a finite "
         "number; the default 1,1,1 is used",
         [&] { EXPECT_NEAR(at("marble").z, 1.5f, 0.05f); }},
        {"a hinge about an axis of length 0",
         [&] {
             Entity* flap = in("flap", {0, 0, 5});
             movingBody(flap);
             BulletHingeConstraintComponent* h = hinge(flap);
             // A zero vector has no direction to normalise. With the default axis through the
             // body's own centre the flap has no reason to leave its place, so the check looks at
             // the position.
             setVector(h, HingeConstraintComponent::AxisInAProperty, Vector3{});
         },
         "HingeConstraintComponent",
         "entity 'group/flap', component 'hinge-constraint', property 'axis-in-a': 0,0,0 has length 0, so it is "
         "no axis: the default 0,0,1 is used",
         [&] { EXPECT_NEAR(distance(at("flap"), Vector3{0, 0, 5}), 0.0f, 0.01f); }},
        {"a two-body hinge whose second axis has length 0",
         [&] {
             Entity* post = in("post", {0, 0, 5});
             // The post must not fall, or the distance from its starting point would say nothing
             // about the joint.
             setFloat(body(post), CollisionComponent::IsMovingProperty, false);
             Entity* flap = in("flap", {2, 0, 5});
             movingBody(flap);
             BulletHingeConstraintComponent* h = hinge(post);
             setPath(h, HingeConstraintComponent::BodyBProperty, "^/flap");
             // Axis A is a valid one, so a single message is expected, the one for axis B.
             setVector(h, HingeConstraintComponent::AxisInAProperty, Vector3{0, 1, 0});
             // From the flap at (2,0,5) this leads back to (0,0,5), the post's pivot, so the joint
             // starts closed. The default axis for B differs from the axis given for A, which may
             // turn the flap; the check therefore asks for its distance and not its exact place.
             setVector(h, HingeConstraintComponent::PivotInBProperty, Vector3{-2, 0, 0});
             setVector(h, HingeConstraintComponent::AxisInBProperty, Vector3{});
         },
         "HingeConstraintComponent",
         "entity 'group/post', component 'hinge-constraint', property 'axis-in-b': 0,0,0 has length 0, so it is "
         "no axis: the default 0,0,1 is used",
         // Held two units from the post's pivot.
         [&] { EXPECT_NEAR(distance(at("flap"), Vector3{0, 0, 5}), 2.0f, 0.05f); }},
        {"a hinge about an axis past any number",
         [&] {
             Entity* flap = in("flap", {0, 0, 5});
             movingBody(flap);
             BulletHingeConstraintComponent* h = hinge(flap);
             // One infinite part makes the length infinite, and dividing by it would give NaN. The
             // message differs from that for length 0.
             setVector(h, HingeConstraintComponent::AxisInAProperty,
                       Vector3{0, std::numeric_limits<float>::infinity(), 0});
         },
         "HingeConstraintComponent",
         "entity 'group/flap', component 'hinge-constraint', property 'axis-in-a': 0,inf,0 has no finite length, "
         "so it is no axis: the default 0,0,1 is used",
         [&] { EXPECT_NEAR(distance(at("flap"), Vector3{0, 0, 5}), 0.0f, 0.01f); }},
        {"a slider whose frame turns by a rotation that is no number",
         [&] {
             Entity* gate = in("gate", {0, 0, 5});
             movingBody(gate);
             // A single NaN part spoils the whole rotation, so all four are replaced. The default
             // limits then hold the gate where it began.
             setRotation(slider(gate), SliderConstraintComponent::RotationInAProperty,
                         Quaternion{std::numeric_limits<float>::quiet_NaN(), 0, 0, 1});
         },
         "SliderConstraintComponent",
         "entity 'group/gate', component 'slider-constraint', property 'rotation-in-a': nan,0,0,1 has no finite "
         "length, so it is no rotation: the default 0,0,0,1 is used",
         [&] { EXPECT_NEAR(distance(at("gate"), Vector3{0, 0, 5}), 0.0f, 0.01f); }},
        {"a slider whose frame turns by a rotation of length 0",
         [&] {
             Entity* gate = in("gate", {0, 0, 5});
             movingBody(gate);
             // All parts are finite here, but a quaternion of length 0 cannot be normalised, so it
             // needs a check and a wording of its own.
             setRotation(slider(gate), SliderConstraintComponent::RotationInAProperty, Quaternion{0, 0, 0, 0});
         },
         "SliderConstraintComponent",
         "entity 'group/gate', component 'slider-constraint', property 'rotation-in-a': 0,0,0,0 has length 0, so "
         "it is no rotation: the default 0,0,0,1 is used",
         [&] { EXPECT_NEAR(distance(at("gate"), Vector3{0, 0, 5}), 0.0f, 0.01f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reportAnew();
        group = entity("group", Vector3{});
        c.make();
        // Begins after the values are set and before construct(), so the count below covers
        // construction and the steps.
        LogCapture logs;
        // Stops the whole table, not just this row, because the checks that follow need a
        // constructed group.
        ASSERT_TRUE(group->construct());
        for (int i = 0; i < 90; ++i) step();
        EXPECT_TRUE(logs.contains(c.module, c.message)) << c.message;
        // One record in all: the mistake is not repeated over the 90 steps, and the replacement
        // causes no further message.
        EXPECT_EQ(logs.size(), 1u);
        // Looks each child up again by its name, so names within a group must differ. The list
        // must not be empty, which holds because every row makes at least one entity.
        for (Entity* e = group->getChildren().front(); e != nullptr; e = group->getChildren().nextOf(e))
            EXPECT_TRUE(finite(at(e->getName()))) << e->getName();
        c.check();
        // Clears bodies and joints from the world before the next row puts its own in the same
        // places.
        group->deconstruct();
        group->detach();
    }
}

// Beside the group: "flap-1" with a moving body, "wall" without one, "part" a compound's part.
TEST_F(PhysicsMistakesTest, AJointWhoseBodyPointsNowhereNamesThePathAndTheWorldGoesOn) {
    struct Case {
        const char* what;
        // A type id instead of a helper for each kind of joint, so one loop can build hinges,
        // points and sliders.
        uint32_t type;
        const char* bodyA;
        const char* bodyB;
        // Module and text share one string and are split at the first bar.
        const char* message;  // "<module>|<text>"
        // Also decides the expected error flag: a row with 0 constraints expects the component to
        // be in error.
        int constraints;      // made
    };
    const uint32_t hingeType = HingeConstraintComponent::typeId();
    // The rows keep two cases for body B apart. A path that finds no entity leaves body A held to
    // the world, with one constraint and no error. A path that finds an entity without a body of
    // its own makes no constraint. For body A both cases end without a constraint.
    const Case cases[] = {
        {"a body A that names no entity", hingeType, "^/flap-3", "",
         "HingeConstraintComponent|entity 'group/gate', component 'hinge-constraint', property 'body-a': '^/flap-3' "
         "names no entity (Body A required for hinge constraint): the constraint joins nothing",
         0},
        {"a sibling named without '^/'", PointConstraintComponent::typeId(), "flap-1", "",
         "PointConstraintComponent|entity 'group/gate', component 'point-constraint', property 'body-a': 'flap-1' "
         "names no entity (Body A required for point constraint): the constraint joins nothing; a path without '^/' "
         "starts below the constraint's own entity",
         0},
        {"a body B that names no entity", hingeType, "^/flap-1", "^/flap-3",
         "HingeConstraintComponent|entity 'group/gate', component 'hinge-constraint', property 'body-b': '^/flap-3' "
         "names no entity: the constraint holds body A to the world alone",
         1},
        {"a body A without a physics component", SliderConstraintComponent::typeId(), "^/wall", "",
         "SliderConstraintComponent|entity 'group/gate', component 'slider-constraint', property 'body-a': '^/wall' "
         "names the entity 'wall', which has no physics component: the constraint joins nothing",
         0},
        {"a body B without a physics component", hingeType, "^/flap-1", "^/wall",
         "HingeConstraintComponent|entity 'group/gate', component 'hinge-constraint', property 'body-b': '^/wall' "
         "names the entity 'wall', which has no physics component: the constraint joins nothing",
         0},
        {"a body B that is a compound's part", hingeType, "^/flap-1", "^/part",
         "HingeConstraintComponent|entity 'group/gate', component 'hinge-constraint', property 'body-b': '^/part' "
         "names the entity 'part', whose physics component is part of a compound, with no body of its own: the "
         "constraint joins nothing",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reportAnew();
        group = entity("group", Vector3{});
        movingBody(in("flap-1", {3, 0, 5}));
        in("wall", {-3, 0, 5});
        setBool(body(in("part", {0, 3, 5})), CollisionComponent::IsPartOfCompoundProperty, true);
        // The gate gets the joint and no body, so a joint that wrongly fell back to its own entity
        // would find nothing to hold.
        Entity* gate = in("gate", {0, 0, 5});
        Component* joint = add<Component>(gate, c.type);
        // Relies on body A and body B being properties 0 and 1 in all three joint types. If that
        // order changed in one of them, the path would land in another property.
        setPath(joint, 0, c.bodyA);
        setPath(joint, 1, c.bodyB);
        LogCapture logs;
        // A mistake marks the component's error, so the group's construction says it failed.
        (void)group->construct();
        for (int i = 0; i < 10; ++i) step();
        const std::string expected = c.message;
        // The first bar ends the module's name; everything after it is the text to look for.
        const size_t bar = expected.find('|');
        EXPECT_TRUE(logs.contains(expected.substr(0, bar), expected.substr(bar + 1))) << expected;
        EXPECT_EQ(logs.size(), 1u);
        EXPECT_EQ(constraintCount(), c.constraints);
        // A message alone does not mean an error: the row that holds body A to the world is
        // reported too, but its component stays free of error.
        EXPECT_EQ(joint->hasError(), c.constraints == 0);
        // Checked in every row, since the body beside a failed joint has to go on moving with real
        // numbers.
        EXPECT_TRUE(finite(at("flap-1")));
        group->deconstruct();
        group->detach();
    }
}

}  // namespace
}  // namespace vell::test
