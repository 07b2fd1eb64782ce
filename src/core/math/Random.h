#pragma once
// The engine's pseudo-random generator, a Mersenne Twister MT19937 that gives the standard
// sequence for its seed, and the draws built on it. A generator has no lock: one thread draws
// from it at a time.

#include <cstdint>

namespace vell {

struct AllocatorCallbacks;
struct Vector3;
struct Vector4;

inline constexpr uint32_t kRandomStateWords = 624;

class Random {
public:
    // The state lives in one 2500-byte block from the allocator; a failed allocation is fatal.
    static Random* create(uint32_t seed, const AllocatorCallbacks& allocator);
    // Gives the block back through the allocator it came from.
    static void destroy(Random* random, const AllocatorCallbacks& allocator);

    uint32_t next();
    // [0, 1], both ends possible.
    double nextDouble();
    // Between a and b, either way round.
    double nextDoubleInRange(double a, double b);
    // [0, 1]; the 128 largest outputs give exactly 1.
    float nextFloat();
    float nextFloatInRange(float a, float b);
    // [-1, 1].
    float nextSignedFloat();
    // [a, b] for a <= b < 4294967295.
    uint32_t nextIntInRange(uint32_t a, uint32_t b);
    // A point of the unit ball in out, drawn by rejection; returns its length.
    float pointInUnitSphere(Vector3& out);
    // A direction of length 1 in out.
    void unitVector(Vector3& out);
    // A point of the box [-halfExtents, halfExtents].
    Vector3 pointInBox(const Vector3& halfExtents);
    Vector3 vector3InRange(const Vector3& min, const Vector3& max);
    Vector4 vector4InRange(const Vector4& min, const Vector4& max);

    // The draws as functions of one generator output, in the exact arithmetic the draws use.
    static double outputToDouble(uint32_t output);
    static float outputToFloat(uint32_t output);
    static float outputToSignedFloat(uint32_t output);
    static float outputToFloatInRange(uint32_t output, float a, float b);
    static uint32_t outputToIntInRange(uint32_t output, uint32_t a, uint32_t b);

private:
    Random() = default;
    void regenerate();

    uint32_t words_[kRandomStateWords];
    uint32_t index_;  // next word to deliver; kRandomStateWords means regenerate first
};

}  // namespace vell
