/*
 * Gives the vehicle base class a concrete subclass with predictable answers, so a test can see
 * what the base does around its overrides. Setters store their argument, getters hand it back, and
 * counters show how often the base or the test called in. The fields are public, so a test can
 * preset what the getters return. registerType() must run before a vehicle is created by type id,
 * since it installs create() as the factory.
 */
#pragma once
// A vehicle implementation for tests: it keeps the records it is given, counts its calls and
// places wheel i at (i, 0, 0) with the identity rotation. Registered as "vehicle".

#include "physics/bullet/VehicleComponent.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"

namespace vell::test {

class TestVehicle : public VehicleComponent {
public:
    TestVehicle(Entity* entity, uint32_t id, const char* name) : VehicleComponent(entity, id, name) {}

    static void registerType(ComponentManager& manager) {
        // The type is entered under the base class's own id, so asking for a vehicle component by
        // that id yields this class. The factory and the inherited property declarations apply to
        // the type that is open between beginType() and endType().
        manager.beginType("VehicleComponent", static_cast<int32_t>(typeId()), 0);
        manager.setFactory(&TestVehicle::create);
        declareProperties(*manager.getCurrentTypeProperties());
        manager.endType(static_cast<int32_t>(typeId()));
    }
    static Component* create(Entity* entity, uint32_t id, const char* name) { return new TestVehicle(entity, id, name); }

    // Only marks the component as registered; a test that wants the wheel update on a tick calls
    // registerWheelUpdate() itself.
    void onRegister() override { setRegistered(); }
    void onUnregister() override { unregisterTicks(); }

    void reset() override { ++resets; }
    // Keeps the latest value and wheel only, and does not count towards writes.
    void setSteeringValue(float value, uint32_t wheel) override {
        steering = value;
        steeringWheel = wheel;
    }
    void setBrake(float value, uint32_t wheel) override {
        brake = value;
        brakeWheel = wheel;
    }
    const PacejkaParams& getPacejkaParams() const override { return pacejka; }
    void setPacejkaParams(const PacejkaParams& params) override {
        pacejka = params;
        // One counter serves all three parameter setters, so calling each of them once gives 3.
        ++writes;
    }
    const VehicleParams& getParams() const override { return params; }
    void setParams(const VehicleParams& p) override {
        params = p;
        ++writes;
    }
    const VehicleControlParams& getControlParams() const override { return control; }
    void setControlParams(const VehicleControlParams& p) override {
        control = p;
        ++writes;
    }
    void getInfo(VehicleInfo& out) const override { out = info; }
    void getWheelInfo(uint32_t wheel, WheelInfo& out) const override {
        out = wheelInfo;
        // Overwrites the preset field with the index, so the result shows which wheel was asked
        // for: wheel 2 gives 2.0f.
        out.firstValue = static_cast<float>(wheel);
    }
    void updateVehicle(const TickEvent&) override { ++updates; }
    void getWheelTransform(Vector3& position, Quaternion& rotation, uint32_t wheel) const override {
        // Counted in a const method, hence the mutable counter. Tests use it to tell how many
        // wheels were really placed.
        ++transforms;
        position = Vector3{static_cast<float>(wheel), 0.0f, 0.0f};
        rotation = kQuaternionIdentity;
    }

    PacejkaParams pacejka;
    VehicleParams params;
    VehicleControlParams control;
    VehicleInfo info;
    WheelInfo wheelInfo;
    float steering = 0.0f;
    uint32_t steeringWheel = 0;
    float brake = 0.0f;
    uint32_t brakeWheel = 0;
    int resets = 0;
    int writes = 0;
    int updates = 0;
    mutable int transforms = 0;
};

}  // namespace vell::test
