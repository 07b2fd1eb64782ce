/*
 * Checks the platform functions against the real file system, the machine's network devices and a
 * started process, and the float radix sort against fixed and random input. The file tests each
 * work in a temporary folder of their own, so they share no paths and can run in any order. Where
 * refusals are provoked, a log capture takes the reports, and some tests count or search them. The
 * opener test changes the process's PATH and puts it back at its end.
 */
#include "FailingClose.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/Hash.h"
#include "core/Platform.h"
#include "core/RadixSort.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace vell;
using test::readAll;
using test::writeAll;

namespace {

// Copies the names into strings before the listing is released, then checks that the release left
// a zero count and a null pointer. The names are sorted because a folder gives its entries in no
// fixed order. An empty or missing folder gives an empty vector.
std::vector<std::string> listingNames(const char* path) {
    FileListing listing;
    listDirectory(path, listing);
    std::vector<std::string> names(listing.names, listing.names + listing.count);
    releaseListing(listing);
    EXPECT_EQ(listing.count, 0u);
    EXPECT_EQ(listing.names, nullptr);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Platform, FoldersReportWhetherTheyWereMade) {
    test::TempDir dir;
    EXPECT_TRUE(createDirectory(dir.file("one").c_str()));
    EXPECT_TRUE(createDirectory(dir.file("one").c_str()));  // already there
    EXPECT_TRUE(isDirectory(dir.file("one").c_str()));

    test::LogCapture capture;
    EXPECT_FALSE(createDirectory(dir.file("missing/two").c_str()));  // no parents made
    EXPECT_FALSE(pathExists(dir.file("missing").c_str()));
    EXPECT_TRUE(createDirectories(dir.file("missing/two/three/").c_str()));
    EXPECT_TRUE(isDirectory(dir.file("missing/two/three").c_str()));

    // The unnamed stream is destroyed at the end of the statement, so the file is written and
    // closed before the next line looks at it.
    std::ofstream(dir.file("plain")) << "x";
    EXPECT_FALSE(createDirectory(dir.file("plain").c_str()));
    EXPECT_FALSE(isDirectory(dir.file("plain").c_str()));
    EXPECT_TRUE(pathExists(dir.file("plain").c_str()));
    // A plain file in the middle of the path cannot hold a folder, so the chain of folders stops
    // there.
    EXPECT_FALSE(createDirectories(dir.file("plain/sub").c_str()));

    // True means that something was removed: the same call on the same path then gives false.
    EXPECT_TRUE(removeFile(dir.file("plain").c_str()));
    EXPECT_FALSE(removeFile(dir.file("plain").c_str()));
    EXPECT_FALSE(removeFile(dir.file("missing/two").c_str()));  // not empty
    EXPECT_TRUE(isDirectory(dir.file("missing/two").c_str()));
}

TEST(Platform, AtomicWritesReplaceWholeFilesAndReportFailures) {
    test::TempDir dir;
    std::string path = dir.file("data.bin");
    // The length keeps the zero byte inside: a, 0, b, 0xff. Without it the string would end after
    // the first letter.
    std::string bytes("a\0b\xff", 4);
    ASSERT_TRUE(writeFileAtomically(bytes.data(), 4, path.c_str()));
    EXPECT_EQ(readAll(path), bytes);
    // Writing no bytes is a success and leaves an empty file in place of the four bytes.
    ASSERT_TRUE(writeFileAtomically("", 0, path.c_str()));
    EXPECT_EQ(readAll(path), "");

    test::LogCapture capture;
    EXPECT_FALSE(writeFileAtomically("x", 1, dir.file("no/such/folder/f").c_str()));
    createDirectory(dir.file("taken").c_str());
    std::ofstream(dir.file("taken/inside")) << "x";
    EXPECT_FALSE(writeFileAtomically("x", 1, dir.file("taken").c_str()));  // a folder is in the way
    EXPECT_EQ(capture.size(), 2u);
    // The two failed writes left no temporary file beside the others.
    EXPECT_EQ(listingNames(dir.path().c_str()), (std::vector<std::string>{"data.bin", "taken"}));

    // A folder we may not write to (root may write anywhere, so only check when it is refused).
    createDirectory(dir.file("locked").c_str());
    chmod(dir.file("locked").c_str(), 0500);
    if (access(dir.file("locked").c_str(), W_OK) != 0) {
        EXPECT_FALSE(writeFileAtomically("x", 1, dir.file("locked/f").c_str()));
    }
    // Gives the owner write permission back, so that the folder's entries can be removed again.
    chmod(dir.file("locked").c_str(), 0700);
}

// The close of the written temporary file fails (a write-back lost): the write fails with that
// error, named, and the old file stays with nothing beside it.
TEST(Platform, AFailingCloseFailsTheWriteWithItsError) {
    test::TempDir dir;
    const std::string path = dir.file("save.json");
    writeAll(path, "old");
    test::LogCapture capture;
    {
        // The inner scope ends the failure right after the write, before the checks below read
        // files again.
        test::FailingClose failing(path + ".");
        EXPECT_FALSE(writeFileAtomically("new", 3, path.c_str()));
    }
    // The message carries the text of the close's own error, so that error must survive any
    // clean-up done before the report.
    EXPECT_TRUE(capture.contains("Platform", "Cannot write " + path + ": " + std::strerror(EIO)));
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(listingNames(dir.path().c_str()), std::vector<std::string>{"save.json"});
}

TEST(Platform, ReadsWholeFiles) {
    test::TempDir dir;
    std::string path = dir.file("ten");
    std::ofstream(path) << "0123456789";

    std::unique_ptr<FileData> data = readFileData(path.c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->bytes()), data->size()), "0123456789");
    EXPECT_EQ(readFileData(dir.file("missing").c_str()), nullptr);
    EXPECT_EQ(readFileData(dir.path().c_str()), nullptr);  // a folder is not a file

    char buffer[10];
    EXPECT_EQ(readFileToBuffer(path.c_str(), buffer, 10), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    // A buffer one byte too small gives 0 and not the first nine bytes. A missing file gives 0
    // too, so this result alone does not say why.
    EXPECT_EQ(readFileToBuffer(path.c_str(), buffer, 9), 0u);
    EXPECT_EQ(readFileToBuffer(dir.file("missing").c_str(), buffer, 10), 0u);
}

// A read that gives nothing says whether the file is missing or there and of no use; a FIFO in the
// file's place answers at once.
TEST(Platform, AFileThatGivesNothingSaysWhy) {
    test::TempDir dir;
    writeAll(dir.file("plain"), "x");
    // An ordinary blocking open of a FIFO for reading waits for a writer. None comes here, so such
    // an open would hang the test.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    // A path that leads through a plain file counts as missing, like a name that is not there. A
    // folder and a FIFO exist but cannot be read as files.
    const struct {
        std::string path;
        FileReadStatus status;
    } kCases[] = {
        {dir.file("plain"), FileReadOk},
        {dir.file("missing"), FileReadMissing},
        {dir.file("plain/below"), FileReadMissing},
        {dir.path(), FileReadUnusable},
        {dir.file("fifo"), FileReadUnusable},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        FileReadResult result;
        std::unique_ptr<FileData> data = readFileData(c.path.c_str(), &result);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(data != nullptr, c.status == FileReadOk);
    }
}

TEST(Platform, ListingsHoldTheEntriesWithoutDotNames) {
    test::TempDir dir;
    EXPECT_TRUE(listingNames(dir.path().c_str()).empty());
    EXPECT_TRUE(listingNames(dir.file("missing").c_str()).empty());

    FileListing empty;
    releaseListing(empty);  // nothing to free

    createDirectory(dir.file("sub").c_str());
    std::ofstream(dir.file("a.json")) << "{}";
    std::ofstream(dir.file(".hidden")) << "";
    std::ofstream(dir.file("..dots")) << "";
    // Just "." and ".." are left out. A filter on the first dot would lose ".hidden", and one on
    // the first two would lose "..dots".
    EXPECT_EQ(listingNames(dir.path().c_str()), (std::vector<std::string>{"..dots", ".hidden", "a.json", "sub"}));
}

TEST(Platform, DeviceIdIsTheHashOfANonLoopbackHardwareAddress) {
    // The candidates as the kernel lists them in sysfs.
    std::set<uint32_t> candidates;
    std::error_code error;
    // With the error code a missing folder gives no entries instead of an exception; the set then
    // stays empty and the id must be 0.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", error)) {
        std::string type = readAll(entry.path() / "type");
        unsigned b[6];
        std::string address = readAll(entry.path() / "address");
        // std::stoi throws on an empty text, so an unreadable type counts as 0.
        if (std::stoi(type.empty() ? "0" : type) == 772) continue;  // loopback
        if (std::sscanf(address.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6) continue;
        uint8_t bytes[6];
        // The scan fills whole unsigned integers; the hash runs over the six raw bytes in printed
        // order.
        for (int i = 0; i < 6; ++i) bytes[i] = static_cast<uint8_t>(b[i]);
        if (std::all_of(bytes, bytes + 6, [](uint8_t v) { return v == 0; })) continue;
        candidates.insert(hashMurmur2(bytes, 6));
    }
    uint32_t id = getDeviceId();
    EXPECT_EQ(id, getDeviceId());
    if (candidates.empty()) {
        EXPECT_EQ(id, 0u);
    } else {
        // With several devices the test does not fix which one is chosen, just that the id belongs
        // to one of them.
        EXPECT_EQ(candidates.count(id), 1u) << id;
    }
    EXPECT_EQ(getMachineType(), 16u);
}

TEST(Platform, OpensOnlyWebURLsAsOneArgumentWithoutAShell) {
    // A stand-in opener on the PATH records the arguments it was given.
    test::TempDir dir;
    std::string record = dir.file("args");
    std::string opener = dir.file("xdg-open");
    // The script writes one argument per line under a temporary name and then renames it. The wait
    // below therefore finds the record only once it is complete.
    std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record << ".tmp\nmv "
                          << record << ".tmp " << record << "\n";
    chmod(opener.c_str(), 0755);
    const char* path = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer that getenv gave.
    std::string savedPath = path != nullptr ? path : "";
    setenv("PATH", (dir.path() + ":" + savedPath).c_str(), 1);

    test::LogCapture capture;
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "", "/usr/bin/xterm", "-e", "ftp://a",
                                "https://a\nb"}) {
        EXPECT_FALSE(openURL(refused)) << refused;
    }
    EXPECT_FALSE(openURL(nullptr));
    // Seven refusals in the loop and one for null, each reported once.
    EXPECT_EQ(capture.size(), 8u);

    // A shell would split this at the blank and the semicolon and run the touch, leaving a file
    // "pwned". The upper-case scheme must be accepted.
    const std::string url = "HTTPS://example.com/a b?x=$(touch pwned);echo `id`&y='z'";
    ASSERT_TRUE(openURL(url.c_str()));
    // The opener runs as a process of its own, so its record may appear after openURL has
    // returned.
    EXPECT_TRUE(test::waitUntil([&] { return std::filesystem::exists(record); })) << "the opener never ran";
    EXPECT_EQ(readAll(record), url + "\n");
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
    setenv("PATH", savedPath.c_str(), 1);
}

TEST(RadixSort, SortsFloatsStablyWithTheirIndices) {
    float keys[] = {3.0f, -1.0f, 2.0f, -0.0f, 0.0f};
    float sorted[5];
    uint32_t indices[5];
    radixSortFloats(keys, sorted, indices, 5);
    const float expected[] = {-1.0f, -0.0f, 0.0f, 2.0f, 3.0f};
    // Each entry is the input position of the key sorted there: 3.0 came from position 0 and ends
    // last, so the last index is 0.
    const uint32_t expectedIndices[] = {1, 3, 4, 2, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(std::memcmp(&sorted[i], &expected[i], 4), 0) << i;  // -0 and +0 kept apart
        EXPECT_EQ(indices[i], expectedIndices[i]) << i;
    }
}

TEST(RadixSort, AgreesWithAStableSort) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> wide(-1e6f, 1e6f);
    std::vector<float> input(5000);
    // Every seventh element is a whole number from -6 to 6, so 715 elements share 13 values and
    // the order of equal keys is tested. Zero arises as 6 - 6, which is +0, so the reference's <
    // has no -0 to treat as equal.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = i % 7 == 0 ? static_cast<float>(i % 13) - 6.0f : wide(random);  // with repeats
    // These positions are not multiples of seven, so the extremes replace random values. NaN is
    // left out because std::stable_sort needs a consistent order.
    input[10] = std::numeric_limits<float>::infinity();
    input[11] = -std::numeric_limits<float>::infinity();
    input[12] = std::numeric_limits<float>::denorm_min();
    input[13] = -std::numeric_limits<float>::max();

    std::vector<uint32_t> order(input.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return input[a] < input[b]; });

    std::vector<float> keys = input, sorted(input.size());
    std::vector<uint32_t> indices(input.size());
    radixSortFloats(keys.data(), sorted.data(), indices.data(), static_cast<uint32_t>(input.size()));
    for (size_t i = 0; i < input.size(); ++i) {
        ASSERT_EQ(indices[i], order[i]) << i;
        ASSERT_EQ(sorted[i], input[order[i]]) << i;
    }
    // With a count of zero the null pointers must not be touched.
    radixSortFloats(nullptr, nullptr, nullptr, 0);
}
