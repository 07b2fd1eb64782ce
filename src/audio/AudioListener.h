#pragma once
// The ear of a world: a place and an orientation, owned by the component that made it. Only the
// world's current listener is heard through. Frame thread only.

#include "core/math/BoundingBox.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

namespace vell {

class Audio;
class AudioSystem;

class AudioListener {
public:
    AudioListener(const AudioListener&) = delete;
    AudioListener& operator=(const AudioListener&) = delete;

    // The box becomes the cube of half-size 2 around the position.
    void setTransform(const Vector3& position, const Vector3& velocity, const Quaternion& orientation);
    // Makes this the world's current listener; the last call wins.
    void makeCurrent();
    bool isCurrent() const;
    // Stops being current, then deletes the listener.
    void destroy();

    const Vector3& position() const { return position_; }
    const Vector3& velocity() const { return velocity_; }
    const Quaternion& orientation() const { return orientation_; }
    // Empty (not valid) until the first setTransform.
    const BoundingBox& box() const { return box_; }

private:
    friend class AudioSystem;

    AudioListener(AudioSystem* owner, Audio* device, const Vector3& position, const Vector3& velocity,
                  const Quaternion& orientation);
    ~AudioListener() = default;

    AudioSystem* owner_;
    Audio* device_;
    Vector3 position_;
    Vector3 velocity_;
    Quaternion orientation_;
    BoundingBox box_;
};

}  // namespace vell
