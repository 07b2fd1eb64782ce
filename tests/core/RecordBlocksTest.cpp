/*
 * Checks that records from takeBlockRecord are aligned, do not overlap while taken and are handed
 * out again after freeBlockRecord. Both tests stamp records with a mark, read the marks back later
 * and free each record with the size it was taken with. The first walks a table of sizes on one
 * thread, the second has several threads compete for one size.
 */
#include "TestSupport.h"

#include "core/RecordBlocks.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using namespace vell;

TEST(RecordBlocks, RecordsOfOneSizeAreApartAlignedAndTakenAgainWhenFreed) {
    // Sizes within one step of 8 share their records; the largest kept size and one past it. A
    // size that is a multiple of 16 is aligned to 16, any other to 8.
    struct Case {
        size_t bytes;
        // Must round up to the same multiple of 8 as bytes: 20 and 24 both give 24, so a request
        // for 20 can get a record freed as 24.
        size_t sameClassAs;
    };
    const Case cases[] = {{1, 8},     {24, 20},  {32, 25},  {40, 33},
                          {304, 300}, {88, 81},  {kMaxBlockRecordBytes, kMaxBlockRecordBytes - 7},
                          {kMaxBlockRecordBytes + 1, kMaxBlockRecordBytes + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<uint8_t*> taken;
        for (int i = 0; i < 100; ++i) {
            auto* record = static_cast<uint8_t*>(takeBlockRecord(c.bytes));
            ASSERT_EQ(reinterpret_cast<uintptr_t>(record) % (c.bytes % 16 == 0 ? 16 : 8), 0u);
            std::memset(record, i, c.bytes);
            taken.push_back(record);
        }
        // Reading starts only after all 100 records are written, so a later record lying over an
        // earlier one shows its own index there. Indices up to 99 fit a byte and stay distinct.
        for (int i = 0; i < 100; ++i)
            for (size_t b = 0; b < c.bytes; b += 7) ASSERT_EQ(taken[i][b], uint8_t(i)) << "records overlap";
        std::set<uint8_t*> freed(taken.begin(), taken.end());
        for (uint8_t* record : taken) freeBlockRecord(record, c.bytes);
        if (!kBlockRecordsKept || c.bytes > kMaxBlockRecordBytes) continue;  // from operator new
        // The next records of the size are those just freed.
        void* again = takeBlockRecord(c.sameClassAs);
        EXPECT_EQ(freed.count(static_cast<uint8_t*>(again)), 1u);
        freeBlockRecord(again, c.sameClassAs);
    }
    freeBlockRecord(nullptr, 64);
}

TEST(RecordBlocks, ThreadsTakeAndFreeRecordsOfOneSizeTogether) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &overlaps] {
            std::vector<std::pair<uint32_t*, uint32_t>> held;
            for (int round = 0; round < kRounds; ++round) {
                auto* record = static_cast<uint32_t*>(takeBlockRecord(48));
                // Unique across threads: thread 0 ends at 1999 and thread 1 starts at 2000.
                const uint32_t mark = uint32_t(t * kRounds + round);
                for (int w = 0; w < 12; ++w) record[w] = mark;
                held.emplace_back(record, mark);
                // Three records are held at once before they are checked and freed.
                if (round % 3 == 2) {
                    // A record another thread was given as well holds that thread's mark.
                    for (const auto& [kept, expected] : held)
                        for (int w = 0; w < 12; ++w)
                            if (kept[w] != expected) overlaps.fetch_add(1);
                    for (const auto& kept : held) freeBlockRecord(kept.first, 48);
                    held.clear();
                }
            }
            // 2000 rounds leave two records, from rounds 1998 and 1999, that the loop has not
            // freed.
            for (const auto& kept : held) freeBlockRecord(kept.first, 48);
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(overlaps.load(), 0);
}
