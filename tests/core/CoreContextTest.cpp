/*
 * Checks a first-fit pool allocator that tracks granules in a bitmap, then the context that carves
 * such pools out of one memory block and adds a service table, a random generator, an environment
 * and an optional task manager. Pool tests go through SmallPool and compare granule numbers and
 * bitmap words, partly against simple models; most context tests go through ContextHolder, which
 * creates the context and destroys it at scope end. A set bit means a granule in use, and the
 * highest bit of a word is its lowest granule. Blocks carry no size, so a release must be given
 * the size that was allocated.
 */
#include "TestSupport.h"

#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "core/TaskManager.h"
#include "core/math/Random.h"

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using namespace vell;

namespace {

// A 64-byte-granule pool over a real buffer, with chosen bitmap words already in use.
struct SmallPool {
    std::unique_ptr<uint8_t[]> memory{new uint8_t[kPoolGranules * 64]};
    MemoryPool pool;
    // The given words fill the bitmap from word 0, and the tests count on the remaining words
    // being clear. There must be no more of them than the bitmap has words.
    explicit SmallPool(std::initializer_list<uint32_t> words = {}) {
        pool.base = memory.get();
        uint32_t i = 0;
        for (uint32_t w : words) pool.bitmap[i++] = w;
    }
    // The granule allocated for size bytes, or -1 for null.
    int64_t take(uint32_t size) {
        // Dividing the byte offset by 64 gives the granule; -1 keeps a failed allocation apart
        // from granule 0.
        void* p = poolAllocate(pool, kSmallGranuleShift, size);
        return p == nullptr ? -1 : (static_cast<uint8_t*>(p) - pool.base) / 64;
    }
};

constexpr uint32_t kFull = 0xFFFFFFFFu;

struct ContextHolder {
    CoreContext* context;
    explicit ContextHolder(uint32_t pools, uint32_t flags = 0) {
        // The environment makes its document folder: keep it out of the user's home.
        static test::TempDir documents;
        // The variable must be set before create(), which builds the environment. The folder is
        // static, so all holders share it and it outlives each of them.
        setenv("VELL_DOCUMENTS_DIR", documents.path().c_str(), 1);
        CoreContextDesc desc;
        desc.largePoolCount = pools;
        context = CoreContext::create(desc, flags);
    }
    ~ContextHolder() { CoreContext::destroy(context); }
    CoreContext* operator->() const { return context; }
    // The context object sits at the very start of its block, so its address is the origin for the
    // layout offsets.
    uint8_t* block() const { return reinterpret_cast<uint8_t*>(context); }
    void* large(uint32_t size) { return allocateFrom(*context->largeAllocator(), size); }
    void freeLarge(void* p, uint32_t size) { freeTo(*context->largeAllocator(), p, size); }
};

}  // namespace

TEST(MemoryPoolTest, FirstFitFindsTheLowestRun) {
    // In 0xF0F00000 granules 4 to 7 are free between two used groups, so four granules fit at 4
    // but five must go to 12. The 52-granule run is 16 + 32 + 4 over three words. In the resume
    // case granules 16 to 62 make a run of 47, one short of 48, so the answer is 64. 0xFFFFFFF9
    // rounded up to a multiple of 8 is 2^32, which would become 0 in 32 bits and must not pass as
    // a small request.
    struct Case {
        const char* what;
        std::initializer_list<uint32_t> words;
        uint32_t size;
        int64_t granule;
    } cases[] = {
        {"empty pool", {}, 100, 0},
        {"a hole that fits", {0xF0F00000u}, 4 * 64, 4},
        {"a hole too small", {0xF0F00000u}, 5 * 64, 12},
        {"across a word boundary", {0xFFFFFFFEu}, 2 * 64, 31},
        {"through a free word into the next", {0xFFFF0000u, 0, 0x0FFFFFFFu}, 52 * 64, 16},
        // The run from granule 16 breaks at word 1; the search resumes there and finds granule 64.
        {"resume at the breaking word", {0xFFFF0000u, 0x00000001u}, 48 * 64, 64},
        {"whole pool", {}, 1024 * 64, 0},
        {"one granule more than the pool", {}, 1024 * 64 + 1, -1},
        {"zero bytes", {}, 0, -1},
        {"a size that would wrap in 32 bits", {}, 0xFFFFFFF9u, -1},
    };
    for (const Case& c : cases) {
        SmallPool p(c.words);
        EXPECT_EQ(p.take(c.size), c.granule) << c.what;
    }

    SmallPool endOfPool;
    for (uint32_t& w : endOfPool.pool.bitmap) w = kFull;
    endOfPool.pool.bitmap[31] = 0xFFFFFF00u;  // 8 free granules at the very end
    EXPECT_EQ(endOfPool.take(9 * 64), -1) << "a run may not pass the end";
    EXPECT_EQ(endOfPool.take(8 * 64), 1016);
    // The previous call took the last free granules, so even one byte, which needs a whole
    // granule, must fail.
    EXPECT_EQ(endOfPool.take(1), -1);
}

// First fit is the lowest-addressed run of free granules; checked against a plain scan over
// random bitmaps of every density, for runs inside one word and across several.
TEST(MemoryPoolTest, AgreesWithAPlainScanOnRandomBitmaps) {
    // The fixed seed repeats the same bitmaps on every run, so the round number in a failure
    // message is enough to reproduce it.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        SmallPool p;
        uint32_t density = random() % 4;
        for (uint32_t& w : p.pool.bitmap) {
            w = 0;
            // Each random word ORed in halves the share of free bits: density 0 leaves the word
            // empty, 1 leaves about half free, 2 a quarter and 3 an eighth. The two lines after
            // this mix in completely full and completely empty words, which random bits would
            // hardly ever produce.
            for (uint32_t k = 0; k < density; ++k) w |= random();
            if (density == 3 && random() % 2) w = 0xFFFFFFFFu;
            if (random() % 8 == 0) w = 0;
        }
        // The copy includes the bitmap, so it keeps the state before take() marks the run; both
        // the expected result and the later checks read from it.
        MemoryPool before = p.pool;
        // Granule 33, for example, is bit 30 of word 1.
        auto inUse = [&](uint32_t g) { return (before.bitmap[g / 32] >> (31 - g % 32)) & 1u; };
        // Odd rounds ask for 1 to 32 granules, which touch at most two words; even rounds go up to
        // 96, which can span whole words in between.
        uint32_t n = 1 + random() % (round % 2 ? 32 : 96);
        int64_t expected = -1;
        for (uint32_t start = 0, run = 0; start + run < kPoolGranules;) {
            if (inUse(start + run)) {
                start += run + 1;
                run = 0;
            } else if (++run == n) {
                expected = start;
                break;
            }
        }
        int64_t got = p.take(n * 64);
        ASSERT_EQ(got, expected) << "round " << round << " n " << n;
        for (uint32_t g = 0; g < kPoolGranules; ++g) {
            // Exactly the n granules of the run may have become used. When the allocation failed,
            // got is -1 and every bit must be as before.
            bool taken = got >= 0 && g >= got && g < got + n;
            ASSERT_EQ((p.pool.bitmap[g / 32] >> (31 - g % 32)) & 1u, taken ? 1u : inUse(g)) << g;
        }
        if (got >= 0) {
            poolRelease(p.pool, kSmallGranuleShift, p.pool.base + got * 64, n * 64);
            for (uint32_t w = 0; w < kPoolBitmapWords; ++w) ASSERT_EQ(p.pool.bitmap[w], before.bitmap[w]);
        }
    }
}

// The first lowest-addressed run of n free granules in the model; -1 when there is none.
int64_t plainFirstFit(const std::vector<bool>& inUse, uint32_t n) {
    // run counts the free granules seen since start. A used granule rules out every start up to
    // and including itself, so the scan jumps past it: with granule 2 in use and n = 3, start goes
    // from 0 straight to 3. A free run at the end that is too short ends the loop and gives -1.
    for (uint32_t start = 0, run = 0; start + run < inUse.size();) {
        if (inUse[start + run]) {
            start += run + 1;
            run = 0;
        } else if (++run == n) {
            return start;
        }
    }
    return -1;
}

// First fit still holds after long mixes of allocations and releases, as full words fill and
// empty again.
TEST(MemoryPoolTest, StaysFirstFitThroughAllocationsAndReleases) {
    std::mt19937 random(11);
    SmallPool p;
    // The model is updated only from expected results, never read back from the pool, so a bit the
    // pool marks or clears wrongly shows up as a different first fit in a later step.
    std::vector<bool> model(kPoolGranules, false);
    struct Block {
        int64_t granule;
        uint32_t n;
    };
    std::vector<Block> live;
    for (int step = 0; step < 20000; ++step) {
        // Three steps in five allocate, so the pool tends to fill up and failing requests occur
        // too. Every third step may ask for up to 48 granules, the others for at most 8.
        if (live.empty() || random() % 5 < 3) {
            uint32_t n = 1 + random() % (step % 3 == 0 ? 48 : 8);
            int64_t expected = plainFirstFit(model, n);
            ASSERT_EQ(p.take(n * 64), expected) << "step " << step << " n " << n;
            // With no run long enough the pool returned null, so there is nothing to mark or to
            // free later.
            if (expected < 0) continue;
            for (uint32_t g = 0; g < n; ++g) model[expected + g] = true;
            live.push_back({expected, n});
        } else {
            size_t k = random() % live.size();
            Block b = live[k];
            // The last entry overwrites the removed one, as the order of live blocks does not
            // matter; b was copied first because this slot is lost here.
            live[k] = live.back();
            live.pop_back();
            ASSERT_TRUE(poolRelease(p.pool, kSmallGranuleShift, p.pool.base + b.granule * 64, b.n * 64));
            for (uint32_t g = 0; g < b.n; ++g) model[b.granule + g] = false;
        }
    }
}

// A release that does not match a block in use changes nothing and says so: a block freed
// twice, a pointer inside a granule or outside the pool, a run past the pool's end.
TEST(MemoryPoolTest, RefusesReleasesOfBlocksNotInUse) {
    // Granules 4 to 67 are in use, and the next line adds the last four, 1020 to 1023. That makes
    // each case fail for one reason: the run of nine from 60 ends on free granule 68, and the run
    // from 1020 starts on used granules, so only the pool's end can stop it.
    SmallPool p({0x0FFFFFFFu, 0xFFFFFFFFu, 0xF0000000u});
    p.pool.bitmap[31] = 0x0000000Fu;
    struct Case {
        const char* what;
        int64_t offset;
        uint32_t size;
    } cases[] = {
        {"a free run", 0, 64},
        {"a run whose first granule is free", 3 * 64, 2 * 64},
        {"a run across words that ends on a free granule", 60 * 64, 9 * 64},
        {"a pointer inside a granule", 4 * 64 + 8, 64},
        {"a pointer below the pool", -64, 64},
        {"a pointer past the pool", 1024 * 64, 64},
        {"a run past the pool's end", 1020 * 64, 8 * 64},
        {"zero bytes", 4 * 64, 0},
    };
    const MemoryPool before = p.pool;
    for (const Case& c : cases) {
        EXPECT_FALSE(poolRelease(p.pool, kSmallGranuleShift, p.pool.base + c.offset, c.size)) << c.what;
        // A refused release may not clear even part of the run, so the whole run has to be checked
        // before the first bit changes.
        for (uint32_t w = 0; w < kPoolBitmapWords; ++w) ASSERT_EQ(p.pool.bitmap[w], before.bitmap[w]) << c.what;
    }
    // The bitmap records no block borders: granules 60 to 67 are just the tail of a longer used
    // run, and releasing them alone succeeds.
    EXPECT_TRUE(poolRelease(p.pool, kSmallGranuleShift, p.pool.base + 60 * 64, 8 * 64)) << "the run in use";
    EXPECT_FALSE(poolRelease(p.pool, kSmallGranuleShift, p.pool.base + 60 * 64, 8 * 64)) << "freed twice";
    EXPECT_TRUE(poolRelease(p.pool, kSmallGranuleShift, p.pool.base + 4 * 64, 64));
    EXPECT_FALSE(poolRelease(p.pool, kSmallGranuleShift, p.pool.base + 4 * 64, 64)) << "freed twice";
}

TEST(MemoryPoolTest, MarksAndReleasesRunsAcrossWords) {
    SmallPool p({0xFFFFFFFEu});
    EXPECT_EQ(p.take(100), 31);  // 100 bytes round up to 104: two granules
    EXPECT_EQ(p.pool.bitmap[0], kFull);
    // The second granule of the run is number 32, the top bit of word 1.
    EXPECT_EQ(p.pool.bitmap[1], 0x80000000u);
    poolRelease(p.pool, kSmallGranuleShift, p.pool.base + 31 * 64, 100);
    EXPECT_EQ(p.pool.bitmap[0], 0xFFFFFFFEu);
    EXPECT_EQ(p.pool.bitmap[1], 0u);

    SmallPool q;
    int64_t a = q.take(64);
    int64_t b = q.take(64);
    EXPECT_EQ(b, a + 1);
    poolRelease(q.pool, kSmallGranuleShift, q.pool.base + a * 64, 64);
    EXPECT_EQ(q.take(64), a) << "a freed block is reused first";
}

TEST(CoreContextTest, BlockHoldsHeaderSmallPoolAndLargePools) {
    ContextHolder c(2);
    // 69632 is the 4096-byte header plus the small pool of 1024 granules of 64 bytes; each large
    // pool is 1024 granules of 32768 bytes.
    EXPECT_EQ(c->blockSize(), 69632u + 2u * 33554432u);
    EXPECT_EQ(c->smallPool().base, c.block() + 4096);
    EXPECT_EQ(c->largePool(0).base, c.block() + 69632);
    EXPECT_EQ(c->largePool(1).base, c.block() + 69632 + 33554432);
    // The generator's 2500-byte state takes the first 40 granules of the small pool.
    EXPECT_EQ(static_cast<void*>(c->random()), c->smallPool().base);
    // Forty granules are one full word and the top eight bits of the next.
    EXPECT_EQ(c->smallPool().bitmap[0], kFull);
    EXPECT_EQ(c->smallPool().bitmap[1], 0xFF000000u);
    EXPECT_EQ(c->coreTaskManager(), nullptr);
    ASSERT_NE(c->environment(), nullptr);
    EXPECT_STREQ(c->environment()->documentPath().c_str(), getenv("VELL_DOCUMENTS_DIR"));
    EXPECT_TRUE(c->environment()->hasDocumentFolder());
}

TEST(CoreContextTest, GeneratorIsSeededWith132736923) {
    ContextHolder c(1);
    // The C++ standard fixes the output of std::mt19937 for a given seed, so it can serve as the
    // reference. A thousand draws go past its 624 words of state, so the step that regenerates
    // them is compared as well.
    std::mt19937 twin(132736923u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(c->random()->next(), twin());
}

TEST(CoreContextTest, SmallAllocatorServesFromTheSmallPool) {
    ContextHolder c(1);
    const AllocatorCallbacks& small = *c->smallAllocator();
    uint8_t* base = c->smallPool().base;
    void* a = allocateFrom(small, 100);
    void* b = allocateFrom(small, 64);
    // The generator holds granules 0 to 39. The 100 bytes take two granules, so the next block
    // starts at 42.
    EXPECT_EQ(a, base + 40 * 64);
    EXPECT_EQ(b, base + 42 * 64);
    freeTo(small, a, 100);
    freeTo(small, b, 64);

    test::LogCapture capture;
    std::vector<void*> blocks;
    while (void* p = allocateFrom(small, 64)) blocks.push_back(p);
    EXPECT_EQ(blocks.size(), 1024u - 40u);
    EXPECT_EQ(capture.size(), 0u) << "an exhausted small pool is silent";
    // The blocks go back so that the allocation further down can succeed.
    for (void* p : blocks) freeTo(small, p, 64);

    int outside = 0;
    EXPECT_FATAL(freeTo(small, &outside, 4), "Small free of a pointer outside the pool");
    void* block = allocateFrom(small, 64);
    // The refused free leaves the block in use: the plain free after it still works, and only the
    // one after that finds the granule already clear.
    EXPECT_FATAL(freeTo(small, static_cast<uint8_t*>(block) + 8, 64), "Small free of a block that is not in use");
    freeTo(small, block, 64);
    EXPECT_FATAL(freeTo(small, block, 64), "Small free of a block that is not in use");
}

TEST(CoreContextTest, LargeAllocatorTakesWholeGranulesAndReportsExhaustion) {
    ContextHolder c(1);
    void* a = c.large(40000);
    EXPECT_EQ(a, c->largePool(0).base);
    EXPECT_EQ(c->largePool(0).bitmap[0], 0xC0000000u) << "40000 bytes take two 32 KB granules";
    c.freeLarge(a, 40000);

    // This needs all 1024 granules free, so it also proves that the free above cleared both of its
    // bits.
    void* whole = c.large(33554432);
    EXPECT_EQ(whole, c->largePool(0).base);
    c.freeLarge(whole, 33554432);

    test::LogCapture capture;
    // One byte more than a pool can never be served, as a block does not span two pools. Unlike
    // the small allocator, the large one logs the failure.
    EXPECT_EQ(c.large(33554433), nullptr);
    EXPECT_TRUE(capture.contains("CoreContext", "Large pool allocate failed: 33554433 bytes"));
}

TEST(CoreContextTest, LargePoolsAreTriedRoundRobinFromTheLastThatServed) {
    ContextHolder c(2);
    void* whole = c.large(33554432);
    EXPECT_EQ(whole, c->largePool(0).base);
    // Pool 0 is full, so the search moves on to pool 1 and later requests start there.
    void* second = c.large(32768);
    EXPECT_EQ(second, c->largePool(1).base);
    c.freeLarge(whole, 33554432);
    // Pool 0 is empty again, but pool 1 served last and is asked first.
    EXPECT_EQ(c.large(32768), c->largePool(1).base + 32768);
    EXPECT_EQ(c->largePool(0).bitmap[0], 0u);
}

// The block at the start of pool 1 is also the end address of pool 0: it must be freed in pool 1,
// leaving pool 0's bitmap alone.
TEST(CoreContextTest, LargeFreeAtTheStartOfTheNextPoolFreesInThatPool) {
    ContextHolder c(2);
    void* whole = c.large(33554432);
    void* next = c.large(32768);
    ASSERT_EQ(next, static_cast<uint8_t*>(whole) + 33554432);
    c.freeLarge(next, 32768);
    for (uint32_t w : c->largePool(0).bitmap) ASSERT_EQ(w, kFull);
    for (uint32_t w : c->largePool(1).bitmap) ASSERT_EQ(w, 0u);
    c.freeLarge(whole, 33554432);
    for (uint32_t w : c->largePool(0).bitmap) ASSERT_EQ(w, 0u);

    int outside = 0;
    EXPECT_FATAL(c.freeLarge(&outside, 4), "Large free of a pointer in no pool");
    // The end address of the last pool belongs to no pool, so the upper bound of the range check
    // has to be exclusive.
    uint8_t* pastTheEnd = c->largePool(1).base + 33554432;
    EXPECT_FATAL(c.freeLarge(pastTheEnd, 4), "Large free of a pointer in no pool");
    // The address lies in pool 0, but its granules were cleared above, so the error differs from
    // that of a foreign pointer.
    EXPECT_FATAL(c.freeLarge(whole, 33554432), "Large free of a block that is not in use");
}

TEST(CoreContextTest, ServiceTableFindsTheFirstRegistration) {
    ContextHolder c(1);
    int collective = 0, renderer = 0, other = 0, audio = 0;
    uint32_t collectiveId = hashName("Collective");
    uint32_t rendererId = hashName("Renderer");
    uint32_t audioId = hashName("AudioManager");
    c->addService(collectiveId, &collective);
    c->addService(rendererId, &renderer);
    // A second registration under the same id is accepted and stays hidden behind the first.
    c->addService(collectiveId, &other);
    c->addService(audioId, &audio);
    EXPECT_EQ(c->findService(collectiveId), &collective);
    EXPECT_EQ(c->findService(hashName("NavigationManager")), nullptr);

    // Removal takes the first registration out and moves the last entry into its place.
    c->removeService(collectiveId);
    // The table went from collective, renderer, other, audio to audio, renderer, other, so the id
    // of the removed entry now finds its second registration.
    EXPECT_EQ(c->serviceCount(), 3u);
    EXPECT_EQ(c->findService(audioId), &audio);
    EXPECT_EQ(c->findService(collectiveId), &other);
    c->removeService(audioId);
    c->removeService(collectiveId);
    EXPECT_EQ(c->findService(collectiveId), nullptr);
    EXPECT_EQ(c->findService(rendererId), &renderer);
    EXPECT_FATAL(c->removeService(collectiveId),
                 "Remove of an unregistered service: " + std::to_string(collectiveId));
    c->removeService(rendererId);
    EXPECT_EQ(c->serviceCount(), 0u);

    // The table is empty again at this point, so exactly kMaxServices entries fit and the next one
    // is fatal.
    for (uint32_t i = 0; i < kMaxServices; ++i) c->addService(i, &other);
    EXPECT_FATAL(c->addService(99, &other), "Service table full: 32 services");
}

TEST(CoreContextTest, MoreThanFourLargePoolsIsFatal) {
    CoreContextDesc desc;
    desc.largePoolCount = 5;
    // create() is called directly because it must fail, which leaves no context for a holder to
    // destroy.
    EXPECT_FATAL(CoreContext::create(desc, 0), "Too many large pools: 5");
}

TEST(CoreContextTest, CoreTaskManagerDeliversOutstandingWorkOnDestroy) {
    // Static because the completion lambda captures nothing and can still reach it; the reset
    // below is needed since the value survives a repeated run of the test.
    static bool delivered;
    delivered = false;
    {
        ContextHolder c(1, CoreContextWithTaskManager);
        TaskManager* tasks = c->coreTaskManager();
        ASSERT_NE(tasks, nullptr);
        EXPECT_STREQ(tasks->name(), "CoreTaskManager");
        EXPECT_TRUE(tasks->isRunning());
        Task* task = tasks->createTask(
            sizeof(int), [](void* data, Task*) { *static_cast<int*>(data) = 42; },
            [](void* data, Task*, uint32_t state) {
                delivered = state == TaskDone && *static_cast<int*>(data) == 42;
            });
        // Nothing waits for the task here. The end of the scope destroys the context, and by then
        // the completion callback must have run, as delivered is read right after.
        tasks->submit(task);
    }
    EXPECT_TRUE(delivered);
}
