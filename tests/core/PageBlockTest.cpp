#include "TestSupport.h"

#include "core/CoreContext.h"
#include "core/PageBlock.h"

#include <sys/resource.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vell;

namespace {

// What the kernel says the process has mapped: all of it, the private writable part (what strict
// overcommit charges against the commit limit), and the part charged now (mappings flagged
// accountable; under the default overcommit rule a reservation made without reserve is never
// charged).
struct Mapped {
    size_t addressSpace = 0;
    size_t writable = 0;
    size_t charged = 0;
};

Mapped mapped() {
    Mapped totals;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    size_t size = 0;
    bool writable = false;
    while (std::getline(smaps, line)) {
        // A mapping's first line: "start-end perms offset device inode path".
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find(' ') != std::string::npos &&
            line.find('-') < line.find(' ')) {
            const std::string perms = line.substr(line.find(' ') + 1, 4);
            writable = perms[1] == 'w' && perms[3] == 'p';
        } else if (line.rfind("Size:", 0) == 0) {
            size = std::strtoull(line.c_str() + 5, nullptr, 10) * 1024;
            totals.addressSpace += size;
            if (writable) totals.writable += size;
        } else if (line.rfind("VmFlags:", 0) == 0) {
            std::istringstream flags(line.substr(8));
            for (std::string flag; flags >> flag;)
                if (flag == "ac") totals.charged += size;
        }
    }
    return totals;
}

constexpr size_t kMiB = size_t{1} << 20;

// The shape of the entity pool: a million records of 512 bytes, of which a few thousand are used.
TEST(PageBlockTest, APoolTakesAddressSpaceAndCommitChargeOnlyAsItGrows) {
    const uint32_t capacity = 1u << 20;
    const uint32_t used = 5000;
    const Mapped before = mapped();
    {
        PagedArray records("The test pool", 512, capacity, 1024, "kTestPoolSize");
        records.grow(used);
        for (uint32_t i = 0; i < used; ++i) records.at(i)[511] = 1;
        const Mapped during = mapped();
        // 512 MiB at full capacity; 2.5 MB in use, in blocks of 1024, 2048 and 4096 records.
        EXPECT_LE(during.addressSpace, before.addressSpace + 8 * kMiB);
        EXPECT_LE(during.writable, before.writable + 3 * kMiB);
        EXPECT_GE(during.writable, before.writable + size_t{used} * 512);
        EXPECT_LE(during.charged, before.charged + 3 * kMiB);
    }
    const Mapped after = mapped();
    EXPECT_LE(after.addressSpace, before.addressSpace + kMiB);
}

// The core block reserves its large pools whole; the pools take commit charge as far as an
// allocation reaches.
TEST(PageBlockTest, TheCoreContextChargesItsLargePoolsAsTheyAreUsed) {
    static test::TempDir documents;
    test::ScopedEnv home("VELL_DOCUMENTS_DIR", documents.path().c_str());
    const Mapped before = mapped();
    CoreContextDesc desc;
    desc.largePoolCount = kMaxLargePools;
    CoreContext* core = CoreContext::create(desc, 0);
    const Mapped made = mapped();
    void* block = allocateFrom(*core->largeAllocator(), 3 * kMiB);
    ASSERT_NE(nullptr, block);
    static_cast<char*>(block)[3 * kMiB - 1] = 1;
    const Mapped used = mapped();
    EXPECT_GE(made.addressSpace, before.addressSpace + size_t{kMaxLargePools} * kLargePoolSize);
    EXPECT_LE(made.writable, before.writable + 2 * kMiB);
    EXPECT_GE(used.writable, made.writable + 3 * kMiB);
    EXPECT_LE(used.writable, made.writable + 4 * kMiB);
    EXPECT_LE(used.charged, before.charged + 4 * kMiB);
    freeTo(*core->largeAllocator(), block, 3 * kMiB);
    CoreContext::destroy(core);
}

// Records keep their addresses across growth, and an address is a record's only where one starts.
TEST(PageBlockTest, RecordsStayPutAndAreFoundByAddress) {
    PagedArray records("The test pool", 24, 10000, 16, "kTestPoolSize");
    records.grow(1);
    char* first = records.at(0);
    records.grow(5000);
    EXPECT_EQ(first, records.at(0));
    EXPECT_EQ(5000u, records.size());
    std::vector<char*> kept;
    for (uint32_t i = 0; i < 5000; ++i) kept.push_back(records.at(i));
    records.grow(10000);
    for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(kept[i], records.at(i)) << i;

    struct Case {
        const void* address;
        bool found;
        uint32_t index;
    };
    int outside = 0;
    const Case cases[] = {
        {records.at(0), true, 0},
        {records.at(15), true, 15},     // the first block's last
        {records.at(16), true, 16},     // the second block's first
        {records.at(9999), true, 9999},  // the last, in a block cut to the capacity
        {records.at(17) + 1, false, 0},
        {records.at(9999) + 24, false, 0},
        {&outside, false, 0},
        {nullptr, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t index = 12345;
        EXPECT_EQ(c.found, records.indexOf(c.address, index)) << c.address;
        if (c.found) {
            EXPECT_EQ(c.index, index);
        }
    }
    EXPECT_FATAL(records.grow(10001), "The test pool: 10001 records asked of at most 10000; lower the use or raise kTestPoolSize");
}

// A reservation the address space cannot hold, and a growth the memory limit refuses, name the pool,
// the size and the limit to lower.
TEST(PageBlockTest, APoolThatCannotGrowNamesItselfItsSizeAndItsLimit) {
    const size_t huge = size_t{1} << 50;
    EXPECT_FATAL(PageBlock("The test pool", huge, "kTestPoolSize"),
                 "The test pool: no address space for 1125899906842624 bytes (Cannot allocate memory); lower "
                 "kTestPoolSize or raise the address-space limit (ulimit -v)");

    PageBlock block("The test pool", 256 * kMiB, "kTestPoolSize");
    block.commit(kMiB);
    // Private writable memory is bounded by the data limit: the block may not grow 64 MiB past
    // what the process holds now.
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_DATA, &saved));
    size_t data = 0;
    {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmData:", 0) == 0) data = std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    }
    ASSERT_NE(0u, data);
    rlimit tight = saved;
    tight.rlim_cur = data + 16 * kMiB;
    ASSERT_EQ(0, setrlimit(RLIMIT_DATA, &tight));
    std::string message;
    try {
        block.commit(80 * kMiB);
    } catch (const test::FatalError& error) {
        message = error.what();
    }
    setrlimit(RLIMIT_DATA, &saved);
    EXPECT_EQ("The test pool: cannot grow to 83886080 of its 268435456 bytes (Cannot allocate memory); lower "
              "kTestPoolSize or raise the memory limit",
              message);
    EXPECT_EQ(kMiB, block.committed());
    block.commit(80 * kMiB);
    EXPECT_EQ(80 * kMiB, block.committed());
    block.data()[80 * kMiB - 1] = 1;
}

}  // namespace
