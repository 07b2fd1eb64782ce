#pragma once
// Called by the physics world immediately before each simulation step.

namespace vell {

class PhysicsTicker {
public:
    virtual void tick(float seconds) = 0;

protected:
    virtual ~PhysicsTicker() = default;
};

}  // namespace vell
