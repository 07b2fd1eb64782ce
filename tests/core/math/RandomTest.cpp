/*
 * Runs Random beside a std::mt19937 with the same seed and requires equal results, first for raw
 * outputs and then for every kind of draw made from them. The static outputTo functions turn one
 * output into a value, so the tests apply them to the twin's outputs to predict what the member
 * functions return. The two generators must therefore consume the same number of outputs at all
 * times. CountingHeap supplies the generator's memory and shows whether it is all given back.
 */
#include "TestSupport.h"

#include "core/AllocatorCallbacks.h"
#include "core/math/Random.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <cmath>
#include <cstdlib>
#include <random>

using namespace vell;

namespace {

// A heap allocator that counts what it hands out and checks sizes on the way back.
struct CountingHeap {
    // Blocks still outstanding: allocation adds one and release takes one away, so zero means that
    // everything came back.
    int blocks = 0;
    // Holds just the latest request, so the size check on release works while one block is live at
    // a time.
    uint32_t lastSize = 0;
    bool fail = false;

    AllocatorCallbacks callbacks() {
        AllocatorCallbacks c;
        // The callbacks keep a pointer to this heap, so it must outlive whatever was created
        // through them.
        c.user = this;
        c.allocate = [](void* user, uint32_t size) -> void* {
            auto* heap = static_cast<CountingHeap*>(user);
            // Refuses before counting, which leaves blocks and lastSize as they were.
            if (heap->fail) return nullptr;
            heap->blocks++;
            heap->lastSize = size;
            return std::malloc(size);
        };
        c.free = [](void* user, void* pointer, uint32_t size) {
            auto* heap = static_cast<CountingHeap*>(user);
            EXPECT_EQ(size, heap->lastSize);
            heap->blocks--;
            std::free(pointer);
        };
        return c;
    }
};

// A generator and a standard twin with the same seed.
class RandomTest : public testing::Test {
protected:
    void make(uint32_t seed) {
        // Reseeding frees the old generator before creating the next, so a single block is live
        // and its size still matches lastSize.
        if (random_ != nullptr) Random::destroy(random_, heap_.callbacks());
        random_ = Random::create(seed, heap_.callbacks());
        twin_.seed(seed);
    }
    void SetUp() override { make(132736923u); }
    void TearDown() override {
        Random::destroy(random_, heap_.callbacks());
        EXPECT_EQ(heap_.blocks, 0);
    }

    CountingHeap heap_;
    Random* random_ = nullptr;
    std::mt19937 twin_;
};

constexpr uint32_t kMax = 4294967295u;

}  // namespace

TEST_F(RandomTest, EqualsTheStandardSequenceForEverySeed) {
    // 2000 draws go past the Mersenne Twister's 624-word state three times, so its regeneration is
    // compared as well as the seeding.
    for (uint32_t seed : {5489u, 132736923u, 0u, kMax}) {
        make(seed);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(random_->next(), twin_()) << "seed " << seed << " draw " << i;
    }
    // The published check value: the 10000th output for the default seed.
    make(5489u);
    uint32_t last = 0;
    for (int i = 0; i < 10000; ++i) last = random_->next();
    EXPECT_EQ(last, 4123659995u);
}

TEST_F(RandomTest, StateIsOneBlockFromTheAllocator) {
    EXPECT_EQ(heap_.blocks, 1);
    EXPECT_EQ(heap_.lastSize, 2500u);
    CountingHeap broken;
    broken.fail = true;
    EXPECT_FATAL(Random::create(1, broken.callbacks()), "Random state allocation failed: 2500 bytes");
}

TEST(RandomDrawTest, FormulasHoldAtTheEdgesOfTheOutputRange) {
    EXPECT_EQ(Random::outputToDouble(0), 0.0);
    // The largest output gives exactly 1, so the range is closed at both ends.
    EXPECT_EQ(Random::outputToDouble(kMax), 1.0);
    EXPECT_EQ(Random::outputToFloat(0), 0.0f);
    EXPECT_EQ(Random::outputToFloat(kMax - 127), 1.0f);  // 2^32 - 128, the smallest that gives 1
    // Floats just below 2^32 are 256 apart. 2^32 - 128 is a tie that rounds up to 2^32, while 2^32
    // - 129 rounds down to 2^32 - 256 and stays under 1.
    EXPECT_LT(Random::outputToFloat(kMax - 128), 1.0f);
    EXPECT_EQ(Random::outputToSignedFloat(0), -1.0f);
    EXPECT_EQ(Random::outputToSignedFloat(kMax), 1.0f);
    EXPECT_EQ(Random::outputToSignedFloat(0x80000000u), 0.0f);

    // Equal bounds must return that bound for any output. Half of the output range over the ten
    // values 0 to 9 gives 5. The kMax - 1 row needs more than float precision: as a float that
    // output rounds to 2^32, which would wrap to 0 instead of giving 9.
    struct IntCase {
        uint32_t output, a, b, expected;
    } ints[] = {
        {0, 3, 3, 3},         {0x80000000u, 3, 3, 3}, {kMax, 3, 3, 3},
        {kMax, 0, 9, 0},      // scales to 10 = b + 1, which wraps to a
        {kMax - 1, 0, 9, 9},  {0, 5, 10, 5},          {0x80000000u, 0, 9, 5},
        {kMax, 100, 4294967294u, 100},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(Random::outputToIntInRange(c.output, c.a, c.b), c.expected)
            << c.output << " in [" << c.a << ", " << c.b << "]";

    // Reversed bounds give values between b and a.
    EXPECT_EQ(Random::outputToFloatInRange(0, 5.0f, 2.0f), 5.0f);
    EXPECT_EQ(Random::outputToFloatInRange(kMax, 5.0f, 2.0f), 2.0f);
    EXPECT_EQ(Random::outputToFloatInRange(kMax, -1.5f, 2.5f), 2.5f);
}

// Every draw takes its outputs in the documented order and number, so a run's sequence is fixed.
TEST_F(RandomTest, DrawsConsumeOutputsInOrder) {
    for (int round = 0; round < 300; ++round) {
        ASSERT_EQ(random_->nextDouble(), Random::outputToDouble(twin_()));
        // Written out instead of calling outputToDouble, which pins the divisor 2^32 - 1
        // independently.
        double d = twin_() / 4294967295.0;
        ASSERT_EQ(random_->nextDoubleInRange(-2.0, 6.0), -2.0 + 8.0 * d);
        ASSERT_EQ(random_->nextFloat(), Random::outputToFloat(twin_()));
        ASSERT_EQ(random_->nextFloatInRange(1.0f, 3.0f), Random::outputToFloatInRange(twin_(), 1.0f, 3.0f));
        ASSERT_EQ(random_->nextSignedFloat(), Random::outputToSignedFloat(twin_()));
        ASSERT_EQ(random_->nextIntInRange(10, 20), Random::outputToIntInRange(twin_(), 10, 20));

        Vector3 e{1.0f, 2.0f, 4.0f};
        Vector3 box = random_->pointInBox(e);
        // Separate statements fix the order in which the twin is drawn. The extents are half
        // sizes: e.y = 2 gives y between -2 and 2.
        ASSERT_EQ(box.x, Random::outputToSignedFloat(twin_()) * 1.0f);
        ASSERT_EQ(box.y, Random::outputToSignedFloat(twin_()) * 2.0f);
        ASSERT_EQ(box.z, Random::outputToSignedFloat(twin_()) * 4.0f);

        Vector4 lo{0, 1, 2, 3}, hi{1, 3, 5, 7};
        Vector4 v = random_->vector4InRange(lo, hi);
        ASSERT_EQ(v.x, Random::outputToFloatInRange(twin_(), 0, 1));
        ASSERT_EQ(v.y, Random::outputToFloatInRange(twin_(), 1, 3));
        ASSERT_EQ(v.z, Random::outputToFloatInRange(twin_(), 2, 5));
        ASSERT_EQ(v.w, Random::outputToFloatInRange(twin_(), 3, 7));

        Vector3 point;
        float length = random_->pointInUnitSphere(point);
        Vector3 expected;
        float expectedLength;
        // Points outside the sphere are rejected and all three coordinates drawn again, so the
        // number of outputs used varies. The length has to be computed in the same way as in the
        // generator, or the two could disagree on a rejection and fall out of step.
        do {
            expected.x = Random::outputToSignedFloat(twin_());
            expected.y = Random::outputToSignedFloat(twin_());
            expected.z = Random::outputToSignedFloat(twin_());
            expectedLength = std::sqrt(expected.x * expected.x + expected.y * expected.y + expected.z * expected.z);
        } while (expectedLength > 1.0f);
        ASSERT_EQ(point, expected);
        ASSERT_EQ(length, expectedLength);
    }
    // One more raw output shows that both generators stand at the same position after all rounds.
    EXPECT_EQ(random_->next(), twin_());
}

TEST_F(RandomTest, DrawsStayInTheirRanges) {
    for (int i = 0; i < 20000; ++i) {
        // The bounds are reversed on purpose here and in the float draw below; results must still
        // lie between 2 and 5.
        double d = random_->nextDoubleInRange(5.0, 2.0);
        ASSERT_TRUE(d >= 2.0 && d <= 5.0) << d;
        float f = random_->nextFloatInRange(5.0f, 2.0f);
        ASSERT_TRUE(f >= 2.0f && f <= 5.0f) << f;
        float s = random_->nextSignedFloat();
        ASSERT_TRUE(s >= -1.0f && s <= 1.0f) << s;
        ASSERT_LE(random_->nextIntInRange(0, 9), 9u);

        Vector3 p;
        float length = random_->pointInUnitSphere(p);
        ASSERT_LE(length, 1.0f);
        // The returned length must be that of the accepted point, to the last bit.
        ASSERT_EQ(length, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
        Vector3 u;
        random_->unitVector(u);
        ASSERT_NEAR(std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z), 1.0f, 1e-6f);

        Vector3 r = random_->vector3InRange({-1, 0, 10}, {1, 0, 20});
        // Equal bounds of 0 for y leave no room for rounding, so y is compared exactly.
        ASSERT_TRUE(r.x >= -1 && r.x <= 1 && r.y == 0 && r.z >= 10 && r.z <= 20);
    }
}
