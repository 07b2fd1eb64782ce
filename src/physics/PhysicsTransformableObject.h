#pragma once
// Something whose physics object must follow its entity's transform before the next step
// (every collision component).

namespace vell {

class PhysicsTransformableObject {
public:
    // Copies the owner's current entity transform into its physics object.
    virtual void applyPendingTransform() = 0;

protected:
    virtual ~PhysicsTransformableObject() = default;
};

}  // namespace vell
