/*
 * Turns a 624-word state into a stream of 32-bit outputs and shapes them into floats, integers and
 * vectors. Creation seeds the words and leaves the index at the end, so the first draw renews the
 * whole block before delivering from it. The member draws take their outputs from next and mostly
 * pass them to the static conversions, so the values depend only on the seed and the order of
 * calls.
 */
#include "core/math/Random.h"

#include "core/AllocatorCallbacks.h"
#include "core/Log.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <cmath>
#include <cstring>
#include <new>

namespace vell {

namespace {

constexpr uint32_t kMiddleWord = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
// Dividing by 2^32 - 1 instead of 2^32 lets the largest output reach exactly 1.
constexpr double kOutputMax = 4294967295.0;
constexpr float kTwoToMinus32 = 0x1p-32f;

}  // namespace

static_assert(sizeof(Random) == 2500, "the generator's state is one 2500-byte block");

Random* Random::create(uint32_t seed, const AllocatorCallbacks& allocator) {
    void* block = allocateFrom(allocator, sizeof(Random));
    if (block == nullptr) fatal("Random", "Random state allocation failed: %u bytes", static_cast<uint32_t>(sizeof(Random)));
    std::memset(block, 0, sizeof(Random));
    Random* random = new (block) Random();
    random->words_[0] = seed;
    // The product wraps modulo 2^32. Adding i keeps a zero seed from leaving the state all zero:
    // word 1 becomes 1.
    for (uint32_t i = 1; i < kRandomStateWords; ++i) {
        uint32_t previous = random->words_[i - 1];
        random->words_[i] = 1812433253u * (previous ^ (previous >> 30)) + i;
    }
    random->index_ = kRandomStateWords;
    return random;
}

void Random::destroy(Random* random, const AllocatorCallbacks& allocator) {
    if (random == nullptr) return;
    // The object was built by placement new, so its destructor is called by hand before the block
    // goes back.
    random->~Random();
    freeTo(allocator, random, sizeof(Random));
}

void Random::regenerate() {
    // Works in place, so the ascending order matters: from i = 227 on, the word 397 ahead wraps
    // round to one already renewed in this pass (227 + 397 = 624, which is word 0).
    for (uint32_t i = 0; i < kRandomStateWords; ++i) {
        uint32_t y = (words_[i] & kUpperMask) | (words_[(i + 1) % kRandomStateWords] & kLowerMask);
        uint32_t value = words_[(i + kMiddleWord) % kRandomStateWords] ^ (y >> 1);
        if (y & 1u) value ^= kMatrixA;
        words_[i] = value;
    }
    index_ = 0;
}

uint32_t Random::next() {
    if (index_ >= kRandomStateWords) regenerate();
    uint32_t y = words_[index_++];
    // The shifts and masks scramble a copy; the stored word must stay unscrambled for the next
    // regeneration.
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

double Random::outputToDouble(uint32_t output) {
    return output / kOutputMax;
}

float Random::outputToFloat(uint32_t output) {
    return static_cast<float>(output) * kTwoToMinus32;
}

float Random::outputToSignedFloat(uint32_t output) {
    // Output 0 gives -1 and 2147483648 gives 0.
    return static_cast<float>(output) * 2.0f * kTwoToMinus32 - 1.0f;
}

float Random::outputToFloatInRange(uint32_t output, float a, float b) {
    return static_cast<float>((b - a) * (output / kOutputMax)) + a;
}

uint32_t Random::outputToIntInRange(uint32_t output, uint32_t a, uint32_t b) {
    uint32_t end = b + 1u;
    // For a = 1 and b = 6 the outputs spread over 1 to 7 and truncation picks the integer:
    // 2147483648 scales to just over 4 and gives 4.
    double scaled = (static_cast<double>(end) - a) * (output / kOutputMax) + a;
    uint32_t value = static_cast<uint32_t>(scaled);
    // Only the largest output scales to b + 1.
    return value == end ? a : value;
}

double Random::nextDouble() {
    return outputToDouble(next());
}

double Random::nextDoubleInRange(double a, double b) {
    return a + (b - a) * outputToDouble(next());
}

float Random::nextFloat() {
    return outputToFloat(next());
}

float Random::nextFloatInRange(float a, float b) {
    return outputToFloatInRange(next(), a, b);
}

float Random::nextSignedFloat() {
    return outputToSignedFloat(next());
}

uint32_t Random::nextIntInRange(uint32_t a, uint32_t b) {
    return outputToIntInRange(next(), a, b);
}

float Random::pointInUnitSphere(Vector3& out) {
    // Points of the cube outside the ball are thrown away, about 48% of them, so the number of
    // outputs consumed varies from call to call.
    for (;;) {
        out.x = outputToSignedFloat(next());
        out.y = outputToSignedFloat(next());
        out.z = outputToSignedFloat(next());
        float length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
        if (length <= 1.0f) return length;
    }
}

void Random::unitVector(Vector3& out) {
    float length;
    do {
        // Points next to the centre are redrawn because the division below needs a length clear of
        // zero.
        length = pointInUnitSphere(out);
    } while (std::fabs(length) <= 0.00001f);
    out /= length;
}

Vector3 Random::pointInBox(const Vector3& halfExtents) {
    Vector3 point;
    point.x = outputToSignedFloat(next()) * halfExtents.x;
    point.y = outputToSignedFloat(next()) * halfExtents.y;
    point.z = outputToSignedFloat(next()) * halfExtents.z;
    return point;
}

Vector3 Random::vector3InRange(const Vector3& min, const Vector3& max) {
    // One statement per component fixes which output goes to which; reordering them changes the
    // results for a given seed.
    Vector3 v;
    v.x = outputToFloatInRange(next(), min.x, max.x);
    v.y = outputToFloatInRange(next(), min.y, max.y);
    v.z = outputToFloatInRange(next(), min.z, max.z);
    return v;
}

Vector4 Random::vector4InRange(const Vector4& min, const Vector4& max) {
    Vector4 v;
    v.x = outputToFloatInRange(next(), min.x, max.x);
    v.y = outputToFloatInRange(next(), min.y, max.y);
    v.z = outputToFloatInRange(next(), min.z, max.z);
    v.w = outputToFloatInRange(next(), min.w, max.w);
    return v;
}

}  // namespace vell
