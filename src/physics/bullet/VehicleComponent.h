#pragma once
// The "vehicle" component: the interface of a wheeled vehicle whose simulation an implementation
// supplies (steering, brakes, engine and clutch, tyre coefficients, information, wheel
// transforms), and the one behaviour of its own: placing its wheel entities in every fixed step.
// The wheels are the vehicle entity's children after the first, each with a "vehicle-wheel"
// component. The game registers no implementation; this fixes what one must provide.

#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "scene/Component.h"

namespace vell {

class PropertyDefinitions;
struct TickEvent;

// Fields in the order of their script keys.
struct VehicleParams {
    double wheelRadius = 0.0;
    double wheelMass = 0.0;
    double engineRotatingPartsMomentOfInertia = 0.0;
    double engineRollingResistanceTorqueConstant = 0.0;
    double engineRollingResistanceTorqueLinear = 0.0;
    double frontAxleAdditionalMomentOfInertiaPerSide = 0.0;
    double rearAxleAdditionalMomentOfInertia = 0.0;
    double maxClutchTorque = 0.0;
    double differentialRatio = 0.0;
    double forwardTractionControlMultiplier = 0.0;
};

// The magic tyre formula's coefficients: lateral a0 to a17 at 0 to 17, longitudinal b0 to b13 at
// 18 to 31.
struct PacejkaParams {
    static constexpr uint32_t kLateralCount = 18;
    static constexpr uint32_t kLongitudinalCount = 14;
    double coefficients[kLateralCount + kLongitudinalCount] = {};
};

struct VehicleControlParams {
    bool clutchConnected = false;
    double engineTorque = 0.0;
    double gearRatio = 0.0;
};

// What the values mean is the implementation's.
struct VehicleInfo {
    float values[4] = {};
};

// What the members mean is the implementation's.
struct WheelInfo {
    bool flag = false;
    float firstValue = 0.0f;
    Vector2 planar;
    float secondValue = 0.0f;
    Vector3 vector;
    Entity* entity = nullptr;  // may be null
};

class VehicleComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        WheelsProperty = 0,  // one entry per wheel; only the count is used
        ChassisProperty = 1,
        DragCoeffProperty = 2,
        DownForceCoeffProperty = 3,
        RaycastFilterMaskProperty = 4,  // "b" and binary digits, the first bit 0
    };
    // The half turn about z a left wheel's rotation is multiplied by, so its model faces outwards.
    static constexpr Quaternion kLeftWheelTurn{0.0f, 0.0f, 1.0f, -4.371139e-08f};

    VehicleComponent(Entity* entity, uint32_t id, const char* name);
    ~VehicleComponent() override;

    static uint32_t typeId();
    // The five vehicle properties, for an implementation's registration.
    static void declareProperties(PropertyDefinitions& properties);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "vehicle"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    const char* getClassName() const override { return "VehicleComponent"; }

    virtual void reset() = 0;
    virtual void setSteeringValue(float value, uint32_t wheel) = 0;
    virtual void setBrake(float value, uint32_t wheel) = 0;
    virtual const PacejkaParams& getPacejkaParams() const = 0;
    virtual void setPacejkaParams(const PacejkaParams& params) = 0;
    virtual const VehicleParams& getParams() const = 0;
    virtual void setParams(const VehicleParams& params) = 0;
    virtual const VehicleControlParams& getControlParams() const = 0;
    virtual void setControlParams(const VehicleControlParams& params) = 0;
    virtual void getInfo(VehicleInfo& info) const = 0;
    virtual void getWheelInfo(uint32_t wheel, WheelInfo& info) const = 0;
    virtual void updateVehicle(const TickEvent& event) = 0;
    // The wheel's world position and rotation.
    virtual void getWheelTransform(Vector3& position, Quaternion& rotation, uint32_t wheel) const = 0;

    // The descendant whose id is the "chassis" hash (depth first in child order), or null.
    Entity* getChassisEntity() const;
    uint32_t getWheelCount() const;
    // The vehicle entity's child at wheel + 1; null past the last child.
    Entity* getWheelEntity(uint32_t wheel) const;
    // Runs updateWheels in every fixed step, after every lower priority.
    void registerWheelUpdate();
    // updateVehicle, then every wheel entity placed at its wheel transform. Wheels without an
    // entity are skipped, reported once until there are enough again.
    void updateWheels(const TickEvent& event);

private:
    static void onWheelTick(void* component, const TickEvent* event);

    bool missingWheelsReported_ = false;
};

}  // namespace vell
