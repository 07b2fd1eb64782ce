/*
 * Pins down how MutableDataStream sizes its buffer and moves bytes, mostly by exact size and
 * capacity figures. Size is what has been written and capacity what is allocated, so the tests
 * follow the two separately through reserve, offset writes, byte-wise growth and text copies.
 * Expected capacities rest on a 4096-byte step, and on doubling for long runs. StaticDataStream
 * supplies fixed source text, and the iterators are checked by writing through one and reading the
 * result back through another.
 */
#include "TestSupport.h"

#include "core/DataStream.h"

#include <cstring>
#include <vector>

using namespace vell;

TEST(MutableDataStream, GrowsToTheNextStepStrictlyAboveTheRequest) {
    struct Case {
        uint32_t request;
        // The result is (request / 4096 + 1) * 4096, so 4095 gives 4096 but 4096 already gives
        // 8192.
        uint32_t capacity;
    } cases[] = {{0, 4096}, {1, 4096}, {4095, 4096}, {4096, 8192}, {8191, 8192}, {8192, 12288}};
    for (const Case& c : cases) {
        MutableDataStream s;
        s.reserve(c.request);
        EXPECT_EQ(s.capacity(), c.capacity) << c.request;
        EXPECT_EQ(s.size(), 0u);
    }
}

TEST(MutableDataStream, WriteGrowsAndKeepsEarlierBytes) {
    MutableDataStream s;
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.capacity(), 0u);
    s.write(0, "0123456789", 10);
    EXPECT_EQ(s.size(), 10u);
    EXPECT_EQ(s.capacity(), 4096u);

    // A write past the end leaves a gap; growing keeps what was there.
    std::vector<uint8_t> block(5000, 0xAB);
    // The write ends at 100 + 5000 = 5100, which becomes the size; the next step above it is 8192.
    s.write(100, block.data(), 5000);
    EXPECT_EQ(s.size(), 5100u);
    EXPECT_EQ(s.capacity(), 8192u);
    EXPECT_EQ(std::memcmp(s.data(), "0123456789", 10), 0);
    EXPECT_EQ(s.data()[5099], 0xAB);

    // Overwriting inside leaves the size alone.
    s.write(2, "xy", 2);
    EXPECT_EQ(s.size(), 5100u);
    EXPECT_EQ(std::memcmp(s.data(), "01xy456789", 10), 0);
}

TEST(MutableDataStream, WriteAtOffsetBeyondCapacityGrowsInsteadOfWrapping) {
    // offset > capacity made "capacity - offset" wrap to a huge number, so the copy ran past the buffer.
    struct Case {
        uint32_t offset;
        uint32_t length;
    } cases[] = {{4096, 1}, {5000, 16}, {10000, 4000}, {4090, 10}, {0, 4097}};
    for (const Case& c : cases) {
        MutableDataStream s;
        s.write(0, "abc", 3);
        ASSERT_EQ(s.capacity(), 4096u);
        std::vector<uint8_t> bytes(c.length, 0x5A);
        // {4090, 10} starts inside the 4096-byte buffer and ends at 4100, so it must grow as well.
        // {0, 4097} overwrites "abc", which is why the prefix check below is skipped for it.
        s.write(c.offset, bytes.data(), c.length);
        EXPECT_EQ(s.size(), c.offset + c.length) << c.offset;
        EXPECT_GT(s.capacity(), c.offset + c.length - 1) << c.offset;
        EXPECT_EQ(s.data()[c.offset + c.length - 1], 0x5A);
        if (c.offset >= 3) {
            EXPECT_EQ(std::memcmp(s.data(), "abc", 3), 0);
        }
    }
}

TEST(MutableDataStream, SizesBeyondFourGigabytesAreFatal) {
    MutableDataStream s;
    uint8_t byte = 1;
    // 0xFFFFFFF0 + 0x20 is 4294967312; in 32 bits it would wrap to 16 and look like a small write.
    EXPECT_FATAL(s.write(0xFFFFFFF0u, &byte, 0x20), "Stream size 4294967312 exceeds the limit");
    // setSize does not allocate: on a stream with no buffer even one byte is over the capacity.
    EXPECT_FATAL(s.setSize(1), "setSize 1 beyond capacity 0");
}

TEST(MutableDataStream, ByteByByteWritersReallocateLogarithmically) {
    // Growing one 4096-byte step at a time copied the whole stream every step: quadratic.
    MutableDataStream s;
    uint32_t reallocations = 0;
    uint32_t capacity = 0;
    for (uint32_t i = 0; i < 64 * 4096; ++i) {
        s.extendTo(i);
        s.mutableData()[i] = static_cast<uint8_t>(i);
        if (s.capacity() != capacity) ++reallocations, capacity = s.capacity();
    }
    // Doubling from 4096 reaches 262144, the full 64 * 4096 bytes, at the seventh allocation;
    // fixed steps would have taken 64.
    EXPECT_EQ(reallocations, 7u);
    EXPECT_EQ(s.size(), 64u * 4096);
    for (uint32_t i = 0; i < s.size(); ++i) ASSERT_EQ(s.data()[i], static_cast<uint8_t>(i));
}

TEST(MutableDataStream, TextCopiesKeepATrailingNul) {
    MutableDataStream text("abc");
    EXPECT_EQ(text.size(), 3u);
    EXPECT_EQ(text.data()[3], 0);

    MutableDataStream copy;
    StaticDataStream five("hello", 5);
    EXPECT_EQ(copy.assignText(five), 5u);
    // The return value is the text length, 5, while the size also counts the NUL.
    EXPECT_EQ(copy.size(), 6u);
    EXPECT_STREQ(reinterpret_cast<const char*>(copy.data()), "hello");

    // A buffer that is exactly full grows by one byte for the NUL.
    auto full = std::make_unique<uint8_t[]>(4);
    std::memcpy(full.get(), "wxyz", 4);
    MutableDataStream owned(std::move(full), 4);
    EXPECT_EQ(owned.capacity(), 4u);
    EXPECT_EQ(owned.assignText(StaticDataStream("ab", 2)), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(owned.data()), "ab");
    // The size is 3 here, "ab" and its NUL, so the self-copy adds one more NUL and exactly fills
    // the 4 bytes.
    EXPECT_EQ(owned.assignText(owned), 3u);  // assigning itself keeps the bytes
    EXPECT_EQ(owned.capacity(), 4u);
    // Four characters and a NUL need 5 bytes, one more than the buffer holds, so it moves to a
    // 4096-byte one.
    EXPECT_EQ(owned.assignText(StaticDataStream("abcd", 4)), 4u);
    EXPECT_EQ(owned.capacity(), 4096u);
    EXPECT_STREQ(reinterpret_cast<const char*>(owned.data()), "abcd");

    MutableDataStream empty;
    EXPECT_EQ(empty.assignText(StaticDataStream(nullptr, 0)), 0u);
    EXPECT_EQ(empty.size(), 1u);
}

TEST(MutableDataStream, IteratorsWriteAndReadInOrder) {
    MutableDataStream s("head:");
    // Passing true starts the iterator at the end, so "head:" stays: 5 + 4 + 4 + 1 = 14 bytes.
    MutableDataStream::WritingIterator w(&s, true);
    w.writeText("body");
    uint32_t value = 0x11223344u;
    w.write(&value, 4);
    w.writeByte('!');
    EXPECT_EQ(s.size(), 14u);

    DataStream::ReadingIterator r = s.begin();
    char text[10] = {};
    EXPECT_EQ(r.read(text, 9), 9u);
    EXPECT_STREQ(text, "head:body");
    uint32_t back = 0;
    EXPECT_EQ(r.read(&back, 4), 4u);
    EXPECT_EQ(back, value);
    char rest[8];
    EXPECT_EQ(r.read(rest, 8), 1u);  // never past the end
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(r.position(), s.end().position());

    s.release();
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.capacity(), 0u);
}

TEST(DataStream, SwapBytes32) {
    EXPECT_EQ(swapBytes32(0x11223344u), 0x44332211u);
    EXPECT_EQ(swapBytes32(swapBytes32(0xDEADBEEFu)), 0xDEADBEEFu);
}
