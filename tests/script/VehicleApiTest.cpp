// The VehicleComponent script class through LuaJIT, over the test vehicle implementation.

#include "PhysicsScriptSupport.h"

#include "../physics/bullet/TestVehicle.h"
#include "physics/bullet/VehicleWheelComponent.h"

#include <cstring>

namespace vell::test {
namespace {

// Drives the vehicle script class from Lua against a test vehicle and reads that vehicle's fields
// to see what arrived. The component types go to the base fixture as a callback, since the scene
// built in the constructor needs them. The fixture then keeps two views of one object: the C++
// pointer vehicle and the Lua global of the same name. Unknown keys and non-table arguments are
// logged and the script goes on, while wrong argument counts and value types raise errors.
void registerVehicleTypes(ComponentManager& components) {
    TestVehicle::registerType(components);
    VehicleWheelComponent::registerType(components);
}

class VehicleApiTest : public PhysicsScriptFixture {
protected:
    VehicleApiTest() : PhysicsScriptFixture(&registerVehicleTypes) {
        Entity* car = addScene(R"({"entity": {"id": "car", "component": {"type": "vehicle"},
            "entity": {"id": "chassis"}, "entity": {"id": "wheel0", "component": {"type": "spatial"}}}})");
        // The casts are unchecked and rely on registerVehicleTypes having made TestVehicle the
        // implementation of the vehicle type.
        vehicle = static_cast<TestVehicle*>(static_cast<VehicleComponent*>(car->getComponentByType(VehicleComponent::typeId())));
        setEntityGlobal("car", car);
        EXPECT_TRUE(run("vehicle = car:getComponentByType(VehicleComponent.TYPE)"));
        vehicle->writes = 0;
    }
    // Whether the message was logged, named at the calling line.
    bool logged(const std::string& message) const {
        for (const LogRecord& r : logs.records())
            if (r.module == "VehicleComponentBinding" && r.message == "[string \"test\"]:1: " + message) return true;
        return false;
    }
    TestVehicle* vehicle = nullptr;
};

TEST_F(VehicleApiTest, PacejkaKeysSetTheirFieldsOnly) {
    // Each field gets its own value, so a write to a wrong one shows. a0 to a17 are fields 0 to 17
    // and b0 to b13 follow, which puts b13 at 18 + 13 = 31.
    for (int i = 0; i < 32; ++i) vehicle->pacejka.coefficients[i] = 100.0 + i;
    ASSERT_TRUE(run("vehicle:updatePacejkaParams({a0 = 1.5, b13 = 2})"));
    for (int i = 0; i < 32; ++i) {
        const double expected = i == 0 ? 1.5 : i == 31 ? 2.0 : 100.0 + i;
        EXPECT_EQ(vehicle->pacejka.coefficients[i], expected) << i;
    }
    ASSERT_TRUE(run("vehicle:updatePacejkaParams({a10 = 1})"));
    EXPECT_EQ(vehicle->pacejka.coefficients[10], 1.0);

    struct Case {
        const char* table;
        const char* key;
    };
    // a18 would land on b0's field if the a range were not bounded, and the long number does not
    // fit an int. A numeric key is named in the log as text.
    const Case unrecognised[] = {{"{a18 = 1}", "a18"},
                                 {"{c0 = 1}", "c0"},
                                 {"{b14 = 1}", "b14"},
                                 {"{a99999999999 = 1}", "a99999999999"},
                                 {"{a = 1}", "a"},
                                 {"{['a1x'] = 1}", "a1x"},
                                 {"{[3] = 1}", "3"}};
    for (const Case& c : unrecognised) {
        const PacejkaParams before = vehicle->pacejka;
        ASSERT_TRUE(run(std::string("vehicle:updatePacejkaParams(") + c.table + ")")) << c.table;
        EXPECT_EQ(std::memcmp(&before, &vehicle->pacejka, sizeof(before)), 0) << c.table;
        EXPECT_TRUE(logged(std::string("updatePacejkaParams: Unrecognized key: ") + c.key)) << c.table;
    }
    ASSERT_TRUE(run("vehicle:updatePacejkaParams('x')"));
    EXPECT_TRUE(logged("updatePacejkaParams: Passed parameter is not a table"));
}

TEST_F(VehicleApiTest, ParamsAndControlParamsByName) {
    // Names match by case: wheelradius leaves the radius at 0.5, not 9.
    ASSERT_TRUE(run("vehicle:updateParams({WheelRadius = 0.5, DifferentialRatio = 3, wheelradius = 9})"));
    EXPECT_EQ(vehicle->params.wheelRadius, 0.5);
    EXPECT_EQ(vehicle->params.differentialRatio, 3.0);
    EXPECT_EQ(vehicle->params.wheelMass, 0.0);
    vehicle->writes = 0;
    const VehicleParams before = vehicle->params;
    ASSERT_TRUE(run("vehicle:updateParams(7)"));
    EXPECT_EQ(vehicle->writes, 1);  // written back unchanged
    EXPECT_EQ(std::memcmp(&before, &vehicle->params, sizeof(before)), 0);
    EXPECT_TRUE(logged("updateParams: Passed parameter is not a table"));

    ASSERT_TRUE(run("vehicle:updateControlParams({ClutchConnected = 0, EngineTorque = 250, GearRatio = 2.5})"));
    EXPECT_TRUE(vehicle->control.clutchConnected);  // 0 is not false in Lua
    EXPECT_EQ(vehicle->control.engineTorque, 250.0);
    EXPECT_EQ(vehicle->control.gearRatio, 2.5);
    ASSERT_TRUE(run("vehicle:updateControlParams({ClutchConnected = false})"));
    EXPECT_FALSE(vehicle->control.clutchConnected);
    // An explicit nil still counts as an argument, so it gets the log message instead of the
    // argument count error.
    ASSERT_TRUE(run("vehicle:updateControlParams(nil)"));
    EXPECT_TRUE(logged("updateControlParams: Passed parameter is not a table"));

    EXPECT_FALSE(run("vehicle:updateParams({WheelRadius = 'big'})"));
    EXPECT_NE(lastError().find("number expected"), std::string::npos);
}

TEST_F(VehicleApiTest, ControlsAndInformation) {
    ASSERT_TRUE(run("vehicle:setSteeringValue(0.25, 1) vehicle:setBrake(3, 2) vehicle:reset()"));
    EXPECT_EQ(vehicle->steering, 0.25f);
    EXPECT_EQ(vehicle->steeringWheel, 1u);
    EXPECT_EQ(vehicle->brake, 3.0f);
    EXPECT_EQ(vehicle->brakeWheel, 2u);
    EXPECT_EQ(vehicle->resets, 1);

    vehicle->info = VehicleInfo{{1.0f, 2.0f, 3.0f, 4.0f}};
    EXPECT_EQ(eval("select('#', vehicle:getInfo())"), "4");
    EXPECT_EQ(eval("table.concat({vehicle:getInfo()}, ' ')"), "1 2 3 4");

    vehicle->wheelInfo.flag = true;
    vehicle->wheelInfo.planar = Vector2{5.0f, 6.0f};
    vehicle->wheelInfo.secondValue = 7.0f;
    vehicle->wheelInfo.vector = Vector3{8.0f, 9.0f, 10.0f};
    ASSERT_TRUE(run("a, b, c, d, e, f = vehicle:getWheelInfo(3)"));
    EXPECT_EQ(eval("a"), "true");
    EXPECT_EQ(eval("b"), "3");
    // c and e are read after the run that made them has given back its temporaries; this works as
    // long as no snippet in between makes a new vector.
    EXPECT_EQ(eval("Vec2.getY(c)"), "6");
    EXPECT_EQ(eval("d"), "7");
    EXPECT_EQ(eval("Vec3.getZ(e)"), "10");
    EXPECT_EQ(eval("f"), "nil");
    vehicle->wheelInfo.entity = vehicle->getWheelEntity(0);
    EXPECT_EQ(eval("select(6, vehicle:getWheelInfo(0)):getId()"), "wheel0");
}

TEST_F(VehicleApiTest, WrongArgumentCounts) {
    // The colon passes vehicle as the first argument, so reset(1) counts 2, while the dot call of
    // getInfo passes nothing and counts 0.
    struct Case {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"vehicle:reset(1)", "Got 2 arguments expected 1"},
        {"vehicle:setBrake(1)", "Got 2 arguments expected 3"},
        {"vehicle:updateParams()", "Got 1 arguments expected 2"},
        {"vehicle:getWheelInfo()", "Got 1 arguments expected 2"},
        {"vehicle.getInfo()", "Got 0 arguments expected 1"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(run(c.code)) << c.code;
        const std::string error = lastError();
        // Compares the end of the error; the min keeps the start position from wrapping below zero
        // when the error is shorter than the expected text.
        EXPECT_EQ(error.substr(error.size() - std::min(error.size(), std::strlen(c.error))), c.error) << c.code;
    }
}

}  // namespace
}  // namespace vell::test
