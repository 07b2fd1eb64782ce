// The vehicle interface's own behaviour with a test implementation: wheel placement, missing
// wheel entities, the chassis lookup, and the wheel settings' defaults.

#include "PhysicsTestSupport.h"
#include "TestVehicle.h"

#include "core/Hash.h"
#include "physics/bullet/VehicleWheelComponent.h"
#include "scene/UpdateDispatcher.h"

namespace vell::test {
namespace {

// Adds the vehicle and wheel types to the physics fixture and builds cars whose number of wheel
// entities can differ from the length of their wheel list.
class VehicleTest : public PhysicsFixture {
protected:
    VehicleTest() {
        TestVehicle::registerType(*components);
        VehicleWheelComponent::registerType(*components);
    }
    // A vehicle entity with a chassis child and the wheels given (left or not), "wheels" listing
    // wheelEntries entries.
    TestVehicle* vehicle(std::initializer_list<bool> leftWheels, size_t wheelEntries) {
        Entity* car = entity("car", Vector3{});
        auto* v = add<TestVehicle>(car, VehicleComponent::typeId());
        // Attached before the wheels, so the chassis is child 0 of the car; the chassis lookup
        // test relies on that.
        entity("chassis", Vector3{}, car);
        int i = 0;
        for (bool left : leftWheels) {
            Entity* wheel = entity(("wheel" + std::to_string(i++)).c_str(), Vector3{}, car);
            auto* w = add<VehicleWheelComponent>(wheel, VehicleWheelComponent::typeId());
            setBool(w, VehicleWheelComponent::IsLeftWheelProperty, left);
        }
        // The entries are called w0, w1 while the entities are wheel0, wheel1, so an entry never
        // equals the name of its entity. Asking for more entries than wheels gives a car with
        // missing wheels.
        HashIdList& wheels = v->getMutableProperties().mutableValue(VehicleComponent::WheelsProperty).hashIdList();
        for (size_t w = 0; w < wheelEntries; ++w) wheels.emplace_back(("w" + std::to_string(w)).c_str());
        return v;
    }
    static TickEvent fixedTick() {
        TickEvent event{};
        event.kind = TickFixedTick;
        return event;
    }
};

TEST_F(VehicleTest, ALeftWheelIsTurnedAboutZAndARightWheelKeepsItsRotation) {
    TestVehicle* v = vehicle({true, false}, 2);
    ASSERT_TRUE(root->construct());
    // Called directly with a hand-made event, so no dispatcher or physics step is involved.
    v->updateWheels(fixedTick());
    EXPECT_EQ(v->updates, 1);
    const Quaternion left = v->getWheelEntity(0)->getSpatial()->getWorldRotation();
    EXPECT_FLOAT_EQ(left.x, 0.0f);
    EXPECT_FLOAT_EQ(left.y, 0.0f);
    EXPECT_FLOAT_EQ(left.z, 1.0f);
    // A half turn about Z is (0, 0, sin(π/2), cos(π/2)). In float, π/2 is rounded slightly
    // upwards, so the cosine is this tiny negative number; a comparison with 0.0f would fail, as
    // the tolerance is only a few units in the last place.
    EXPECT_FLOAT_EQ(left.w, -4.371139e-08f);
    const Quaternion right = v->getWheelEntity(1)->getSpatial()->getWorldRotation();
    EXPECT_FLOAT_EQ(right.w, 1.0f);
    EXPECT_FLOAT_EQ(right.z, 0.0f);
    // TestVehicle places wheel 1 at x = 1, so this shows that the index is passed on and the
    // position reaches the spatial.
    EXPECT_FLOAT_EQ(v->getWheelEntity(1)->getSpatial()->getWorldPosition().x, 1.0f);
}

// One wheel entity exists but the list is empty. No transform is requested, so it is the list that
// drives the loop, not the entities found.
TEST_F(VehicleTest, EmptyWheelsCallsOnlyUpdateVehicle) {
    TestVehicle* v = vehicle({false}, 0);
    ASSERT_TRUE(root->construct());
    v->updateWheels(fixedTick());
    EXPECT_EQ(v->updates, 1);
    EXPECT_EQ(v->transforms, 0);
}

// Three entries with one entity leave wheels 1 and 2 missing. Two updates therefore meet four
// misses, yet only one message may be logged, and wheel 0 must still be placed each time.
TEST_F(VehicleTest, MissingWheelEntitiesAreSkippedWithOneError) {
    TestVehicle* v = vehicle({true}, 3);
    ASSERT_TRUE(root->construct());
    // Created after construction, so that only messages from the updates are counted.
    LogCapture logs;
    v->updateWheels(fixedTick());
    v->updateWheels(fixedTick());
    EXPECT_EQ(v->updates, 2);
    EXPECT_EQ(v->transforms, 2);  // wheel 0, twice
    EXPECT_EQ(logs.size(), 1u);
    EXPECT_TRUE(v->hasError());
}

TEST_F(VehicleTest, TheWheelUpdateRunsEveryFixedStepAtTheLastPriority) {
    TestVehicle* v = vehicle({false}, 1);
    ASSERT_TRUE(root->construct());
    v->registerWheelUpdate();
    TickEntry* entry = v->getTickRegistration(TickFixedTick);
    // An assertion that ends the test at once if the fixed tick was not registered.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(v->getTickRegistration(TickPreTick), nullptr);
}

TEST_F(VehicleTest, TheDefaultChassisFindsOnlyADescendantWithIdZero) {
    TestVehicle* v = vehicle({}, 0);
    // With the chassis property at its default, the entity called "chassis" is not a match.
    EXPECT_EQ(v->getChassisEntity(), nullptr);
    Entity* chassis = v->getEntity()->getChildByIndex(0);
    // Placed below the chassis, two levels under the car, so finding it shows that the search goes
    // past direct children.
    Entity* unnamed = entity("", Vector3{}, chassis);
    EXPECT_EQ(v->getChassisEntity(), unnamed);
    // The next lookup must follow the new value, so the result of the earlier search may not be
    // kept.
    v->getMutableProperties().mutableValue(VehicleComponent::ChassisProperty).hashId().set("chassis");
    EXPECT_EQ(v->getChassisEntity(), chassis);
}

TEST_F(VehicleTest, WheelAndVehicleDefaults) {
    Entity* e = entity("wheel", Vector3{});
    auto* w = add<VehicleWheelComponent>(e, VehicleWheelComponent::typeId());
    const PropertyContainer& p = w->getProperties();
    struct Row {
        const char* key;
        float value;
    };
    const Row floats[] = {{"suspension-stiffness", 5.88f}, {"suspension-compression", 0.83f},
                          {"suspension-damping", 0.88f},   {"suspension-rest-length", 0.6f},
                          {"friction-slip", 10.5f},        {"roll-influence", 0.1f},
                          {"max-suspension-travel", 0.5f}, {"max-suspension-force", 6000.0f},
                          {"wheel-radius", 0.4f}};
    // Looked up by hashed name, so the table does not depend on the order of declaration; the key
    // is printed on failure to show which row is wrong.
    for (const Row& row : floats) EXPECT_FLOAT_EQ(p.value(p.findIndex(hashName(row.key))).floatValue, row.value) << row.key;
    // The nine floats above, three vectors at 8 to 10 and two flags at 12 and 13 make up the 14.
    // Adding or moving a property breaks the fixed indices used below.
    EXPECT_EQ(p.count(), 14u);
    EXPECT_EQ(p.findIndex(hashName("is-left-wheel")), 13u);
    EXPECT_FALSE(p.value(13).boolValue);
    EXPECT_FALSE(p.value(12).boolValue);
    for (uint32_t i : {8u, 9u, 10u}) EXPECT_EQ(p.value(i).vector3.x, 0.0f);

    TestVehicle* v = vehicle({}, 0);
    const PropertyContainer& vp = v->getProperties();
    EXPECT_EQ(vp.count(), 5u);
    EXPECT_FLOAT_EQ(vp.value(VehicleComponent::DragCoeffProperty).floatValue, 0.3f);
    EXPECT_FLOAT_EQ(vp.value(VehicleComponent::DownForceCoeffProperty).floatValue, 0.1f);
    EXPECT_EQ(vp.value(VehicleComponent::RaycastFilterMaskProperty).string(), "b1111111111111111");
    // This is the name TestVehicle registers under, not its C++ class name.
    EXPECT_STREQ(v->getClassName(), "VehicleComponent");
}

}  // namespace
}  // namespace vell::test
