#include "LockSeam.h"
#include "LongNames.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/Environment.h"
#include "core/FileManager.h"
#include "core/Platform.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vell;
using test::readAll;
using test::writeAll;

namespace {

struct Delivery {
    uint32_t handle;
    uint32_t status;
    std::vector<std::string> names;
};

struct Recorder {
    std::vector<Delivery> deliveries;

    static void onFile(FileManager*, uint32_t handle, uint32_t status, void* user) {
        static_cast<Recorder*>(user)->deliveries.push_back({handle, status, {}});
    }
    static void onListing(FileManager*, uint32_t handle, uint32_t status, const FileListing& listing, void* user) {
        Delivery d{handle, status, {}};
        for (uint32_t i = 0; i < listing.count; ++i) d.names.emplace_back(listing.names[i]);
        std::sort(d.names.begin(), d.names.end());
        static_cast<Recorder*>(user)->deliveries.push_back(d);
    }
};

class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            test::ScopedEnv documents("VELL_DOCUMENTS_DIR", dir_.path());
            core_ = CoreContext::create(CoreContextDesc{}, 0);
        }
        files_ = FileManager::create(core_);
    }
    void TearDown() override {
        FileManager::destroy(files_);
        CoreContext::destroy(core_);
    }

    // Polls until count deliveries have arrived (each poll wakes the worker for what is queued).
    void pollUntil(size_t count) {
        EXPECT_TRUE(test::pollUntil([&] { return recorder_.deliveries.size() >= count; }, [&] { files_->update(); }))
            << "only " << recorder_.deliveries.size() << " of " << count << " requests were delivered";
        ASSERT_EQ(recorder_.deliveries.size(), count);
    }
    // Polls until no request is in flight any more.
    void pollUntilNoneInFlight() {
        EXPECT_TRUE(test::pollUntil([&] { return files_->requestsInFlight() == 0; }, [&] { files_->update(); }))
            << files_->requestsInFlight() << " requests stayed in flight";
    }

    std::string text(uint32_t handle) {
        DataStream* stream = files_->getHandleStream(handle);
        if (stream == nullptr) return "<null>";
        std::string bytes(reinterpret_cast<const char*>(stream->data()), stream->size());
        files_->releaseHandleStream(handle);
        return bytes;
    }

    void fill(uint32_t handle, const std::string& bytes) {
        auto* stream = static_cast<MutableDataStream*>(files_->getHandleStream(handle));
        stream->write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
        files_->releaseHandleStream(handle);
    }

    test::TempDir dir_;
    CoreContext* core_ = nullptr;
    FileManager* files_ = nullptr;
    Recorder recorder_;
};

TEST_F(FileManagerTest, HandsOutHandlesByGenerationAndSlot) {
    EXPECT_EQ(files_->createHandle(), 0x10000u);
    EXPECT_EQ(files_->createHandle(), 0x10001u);
    files_->releaseHandle(0x10000);
    // The released slot goes to the end of the free list; it comes back with the next generation.
    EXPECT_EQ(files_->createHandle(), 0x10002u);
    EXPECT_EQ(files_->handleCount(), 2u);
}

// Released, stale and forged handles are refused without touching any entry.
TEST_F(FileManagerTest, InvalidHandlesFailCleanly) {
    uint32_t kept = files_->createHandle();
    uint32_t released = files_->createHandle();
    fill(kept, "kept");
    files_->releaseHandle(released);

    const uint32_t invalid[] = {
        released,                // given back
        kInvalidFileHandle,      // never issued
        0x10000u | 4095u,        // a slot never handed out
        0x1FFFFu,                // slot number past the table
        0x7FFF0000u | 0xFFFFu,   // forged generation and slot
        (kept & 0xFFFFu) | (2u << 16),  // live slot, wrong generation
    };
    test::LogCapture capture;
    for (uint32_t handle : invalid) {
        SCOPED_TRACE(handle);
        EXPECT_FALSE(files_->isLiveHandle(handle));
        EXPECT_EQ(files_->getHandleStream(handle), nullptr);
        EXPECT_FALSE(files_->write(handle, "x.txt", &Recorder::onFile, &recorder_));
        files_->releaseHandle(handle);
        files_->releaseHandleStream(handle);
    }
    EXPECT_EQ(files_->handleCount(), 1u);
    EXPECT_EQ(text(kept), "kept");
    EXPECT_TRUE(capture.contains("FileManager", "Invalid file handle: 0x00000000"));
}

// Releasing from the middle moves the last entry; every remaining handle keeps its own stream.
TEST_F(FileManagerTest, ReleaseKeepsOtherHandlesStreams) {
    std::vector<uint32_t> handles;
    for (int i = 0; i < 5; ++i) {
        handles.push_back(files_->createHandle());
        fill(handles.back(), "stream" + std::to_string(i));
    }
    files_->releaseHandle(handles[1]);
    files_->releaseHandle(handles[0]);
    EXPECT_EQ(files_->handleCount(), 3u);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(text(handles[i]), "stream" + std::to_string(i));
}

TEST_F(FileManagerTest, OpensFilesAndReportsMissingOnes) {
    std::ofstream(dir_.file("save.txt"), std::ios::binary) << "saved bytes";
    uint32_t found = files_->open("save.txt", &Recorder::onFile, &recorder_);
    uint32_t missing = files_->open("absent.txt", &Recorder::onFile, &recorder_);
    usleep(20000);  // room for a delivery that wrongly comes without a poll
    EXPECT_TRUE(recorder_.deliveries.empty()) << "nothing arrives before the owner polls";
    pollUntil(2);
    for (const Delivery& d : recorder_.deliveries) EXPECT_EQ(d.status, d.handle == found ? 0u : 2u);
    EXPECT_EQ(text(found), "saved bytes");
    EXPECT_EQ(text(missing), "");
}

TEST_F(FileManagerTest, WriteCreatesOneMissingFolderAndHoldsExactBytes) {
    uint32_t handle = files_->createHandle();
    std::string bytes("line\n\0binary\xff", 13);
    fill(handle, bytes);
    ASSERT_TRUE(files_->write(handle, "slots/one.sav", &Recorder::onFile, &recorder_));
    pollUntil(1);
    EXPECT_EQ(recorder_.deliveries[0].status, FileStatusSucceeded);
    EXPECT_EQ(readAll(dir_.file("slots/one.sav")), bytes);
    EXPECT_EQ(text(handle), bytes) << "the handle keeps the stream it wrote";

    // Two missing levels: only one is created, so the write fails.
    ASSERT_TRUE(files_->write(handle, "a/b/two.sav", &Recorder::onFile, &recorder_));
    pollUntil(2);
    EXPECT_EQ(recorder_.deliveries[1].status, FileStatusFailed);
}

// A write that cannot reach the disk reports failure and leaves the earlier file whole. The
// file-size limit makes the write itself fail, for root as for anyone.
TEST_F(FileManagerTest, FailedWriteReportsFailureAndKeepsTheOldFile) {
    std::ofstream(dir_.file("keep.sav"), std::ios::binary) << "old contents";
    uint32_t handle = files_->createHandle();
    fill(handle, std::string(64 * 1024, 'n'));

    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    limit.rlim_cur = 1024;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    ASSERT_TRUE(files_->write(handle, "keep.sav", &Recorder::onFile, &recorder_));
    pollUntil(1);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(recorder_.deliveries[0].status, FileStatusFailed);
    EXPECT_EQ(readAll(dir_.file("keep.sav")), "old contents");
}

// The engine's own files (a write under way, a folder's lock) are not the game's to list: a name
// listed is a name the game may ask for.
TEST_F(FileManagerTest, ListsFoldersAndReportsMissingOnes) {
    mkdir(dir_.file("list").c_str(), 0755);
    std::ofstream(dir_.file("list/a")) << "1";
    mkdir(dir_.file("list/bb").c_str(), 0755);
    std::ofstream(dir_.file(std::string("list/a") + kTemporaryMark + "Ab12Cd")) << "part";
    std::ofstream(dir_.file(std::string("list/") + kLockFileName)) << "host 1 1";
    uint32_t present = files_->requestListing("list", &Recorder::onListing, &recorder_);
    files_->requestListing("nowhere", &Recorder::onListing, &recorder_);
    pollUntil(2);
    for (const Delivery& d : recorder_.deliveries) {
        if (d.handle == present) {
            EXPECT_EQ(d.status, FileStatusSucceeded);
            EXPECT_EQ(d.names, (std::vector<std::string>{"a", "bb"}));
        } else {
            EXPECT_EQ(d.status, FileStatusNotFound);
            EXPECT_TRUE(d.names.empty());
        }
    }
}

// Paths that would leave the document folder fail; nothing outside it is read or written.
TEST_F(FileManagerTest, RefusesPathsOutsideTheDocumentFolder) {
    test::TempDir outside;
    std::ofstream(outside.file("secret.txt")) << "secret";
    std::string relativeOut = "../" + outside.path().substr(outside.path().rfind('/') + 1) + "/secret.txt";
    const std::string paths[] = {outside.file("secret.txt"), relativeOut, "a/../../x.txt"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        recorder_.deliveries.clear();
        uint32_t opened = files_->open(path.c_str(), &Recorder::onFile, &recorder_);
        pollUntil(1);
        EXPECT_EQ(recorder_.deliveries[0].status, FileStatusFailed);
        EXPECT_EQ(text(opened), "");
        fill(opened, "overwritten");
        ASSERT_TRUE(files_->write(opened, path.c_str(), &Recorder::onFile, &recorder_));
        pollUntil(2);
        EXPECT_EQ(recorder_.deliveries[1].status, FileStatusFailed);
    }
    EXPECT_EQ(readAll(outside.file("secret.txt")), "secret");
}

// A script's file name too long alone or in the document folder is refused and named; nothing is
// written, moved or removed; a long name that fits is written.
TEST_F(FileManagerTest, AFileNameTooLongForAPathIsRefusedAndNamed) {
    const test::LongNames names(dir_.path(), "The file name");
    const std::string before = test::treeListing(dir_.path());
    for (const test::LongName& c : names.tooLong()) {
        SCOPED_TRACE(c.name.size());
        recorder_.deliveries.clear();
        test::LogCapture capture;
        const uint32_t handle = files_->open(c.name.c_str(), &Recorder::onFile, &recorder_);
        pollUntil(1);
        EXPECT_EQ(recorder_.deliveries[0].status, FileStatusFailed);
        EXPECT_TRUE(capture.contains(c.module, c.message)) << c.message;
        fill(handle, "written");
        ASSERT_TRUE(files_->write(handle, c.name.c_str(), &Recorder::onFile, &recorder_));
        pollUntil(2);
        EXPECT_EQ(recorder_.deliveries[1].status, FileStatusFailed);
        EXPECT_EQ(test::treeListing(dir_.path()), before);
        files_->releaseHandle(handle);
    }
    recorder_.deliveries.clear();
    const std::string fits = names.fitting(names.room());
    const uint32_t handle = files_->open("missing", &Recorder::onFile, &recorder_);
    pollUntil(1);
    fill(handle, "written");
    ASSERT_TRUE(files_->write(handle, fits.c_str(), &Recorder::onFile, &recorder_));
    pollUntil(2);
    EXPECT_EQ(recorder_.deliveries[1].status, FileStatusSucceeded);
    EXPECT_EQ(readAll(dir_.file(fits)), "written");
    files_->releaseHandle(handle);
}

TEST_F(FileManagerTest, ReleaseWithARequestInFlightCancelsWithoutCallback) {
    std::ofstream(dir_.file("f.txt")) << "x";
    uint32_t handle = files_->open("f.txt", &Recorder::onFile, &recorder_);
    files_->releaseHandle(handle);
    EXPECT_FALSE(files_->isLiveHandle(handle));
    EXPECT_EQ(files_->handleCount(), 1u) << "given back at the cancelled completion";
    pollUntilNoneInFlight();
    EXPECT_EQ(files_->requestsInFlight(), 0u);
    EXPECT_EQ(files_->handleCount(), 0u);
    EXPECT_TRUE(recorder_.deliveries.empty());
}

// A detached handle's write runs to its end by the manager's stop, its failure named in the log;
// a detached read is cancelled. No callback is called and every handle goes back.
TEST_F(FileManagerTest, ADetachedWriteIsMadeOrItsFailureNamed) {
    std::ofstream(dir_.file("f.txt")) << "x";
    const std::string bytes(256 * 1024, 'w');
    const char* const paths[] = {"kept.sav", "../out.sav", "a/b/two.sav"};
    test::LogCapture capture;
    for (const char* path : paths) {
        const uint32_t handle = files_->createHandle();
        fill(handle, bytes);
        ASSERT_TRUE(files_->write(handle, path, &Recorder::onFile, &recorder_));
        files_->detachHandle(handle);
        EXPECT_FALSE(files_->isLiveHandle(handle));
    }
    files_->detachHandle(files_->open("f.txt", &Recorder::onFile, &recorder_));
    files_->stop();
    EXPECT_EQ(readAll(dir_.file("kept.sav")), bytes);
    EXPECT_TRUE(capture.contains("FileManager", "Cannot write ../out.sav: the path leaves the document folder"));
    const std::string missing = "Cannot write " + dir_.file("a/b/two.sav") + ": " + std::strerror(ENOENT);
    EXPECT_TRUE(capture.contains("Platform", missing));
    EXPECT_TRUE(recorder_.deliveries.empty());
    EXPECT_EQ(files_->handleCount(), 0u);
    EXPECT_EQ(files_->requestsInFlight(), 0u);
    files_->start();
}

// A callback may release handles, even ones whose requests are still in flight, but may not queue.
TEST_F(FileManagerTest, CallbacksMayReleaseButNotQueue) {
    struct State {
        FileManager* files;
        uint32_t handles[2] = {kInvalidFileHandle, kInvalidFileHandle};
        uint32_t queued = 1;
        int calls = 0;
    } state{files_};
    auto callback = [](FileManager* files, uint32_t handle, uint32_t, void* user) {
        auto& s = *static_cast<State*>(user);
        ++s.calls;
        s.queued = files->open("again.txt", nullptr, nullptr);
        // Both requests may have finished before this poll: the other one is delivered after.
        for (uint32_t other : s.handles) files->releaseHandle(other);
        EXPECT_FALSE(files->isLiveHandle(handle));
    };
    test::LogCapture capture;
    state.handles[0] = files_->open("one.txt", callback, &state);
    state.handles[1] = files_->open("two.txt", callback, &state);
    pollUntilNoneInFlight();
    EXPECT_EQ(state.calls, 1) << "the first callback cancels the other request";
    EXPECT_EQ(state.queued, kInvalidFileHandle);
    EXPECT_TRUE(capture.contains("FileManager", "A file request can't be queued from a callback"));
    EXPECT_EQ(files_->handleCount(), 0u);
}

TEST_F(FileManagerTest, RequestPoolExhaustionFailsCleanly) {
    std::vector<uint32_t> handles;
    for (uint32_t i = 0; i < kFileManagerRequestCount; ++i) {
        handles.push_back(files_->open(("f" + std::to_string(i)).c_str(), &Recorder::onFile, &recorder_));
        ASSERT_NE(handles.back(), kInvalidFileHandle);
    }
    test::LogCapture capture;
    EXPECT_EQ(files_->open("one-more", &Recorder::onFile, &recorder_), kInvalidFileHandle);
    EXPECT_TRUE(capture.contains("FileManager", "All 128 file requests are in flight"));
    EXPECT_EQ(files_->handleCount(), kFileManagerRequestCount);
    pollUntil(kFileManagerRequestCount);
    for (const Delivery& d : recorder_.deliveries) EXPECT_EQ(d.status, FileStatusNotFound);
}

TEST_F(FileManagerTest, HandleExhaustionFailsCleanly) {
    for (uint32_t i = 0; i < kFileManagerHandleCount; ++i) ASSERT_NE(files_->createHandle(), kInvalidFileHandle);
    test::LogCapture capture;
    EXPECT_EQ(files_->createHandle(), kInvalidFileHandle);
    EXPECT_EQ(files_->open("x", &Recorder::onFile, &recorder_), kInvalidFileHandle);
    EXPECT_TRUE(capture.contains("FileManager", "All 4096 file handles are in use"));
    files_->releaseHandle(0x10000u | 17u);
    EXPECT_EQ(files_->createHandle(), 0x20000u | 17u);
}

}  // namespace

namespace {

// A write whose flush stalls runs on in the background: the manager is not busy for it, so no frame
// waits on it, and it is delivered once the disk answers.
TEST_F(FileManagerTest, AWriteStalledInItsFlushKeepsNothingWaiting) {
    test::TempDir signals;
    const uint32_t handle = files_->createHandle();
    fill(handle, "slow");
    {
        test::FlushGate gate(dir_.file("slow.txt"), signals.path());
        ASSERT_TRUE(files_->write(handle, "slow.txt", &Recorder::onFile, &recorder_));
        files_->update();
        EXPECT_TRUE(test::waitUntil([&] { return pathExists(test::FlushGate::held(signals.path()).c_str()); }));
        EXPECT_FALSE(files_->isBusy()) << "a frame would wait on the stalled write";
        test::writeAll(test::FlushGate::go(signals.path()), "");
    }
    pollUntil(1);
    EXPECT_EQ(recorder_.deliveries[0].status, FileStatusSucceeded);
    EXPECT_EQ(test::readAll(dir_.file("slow.txt")), "slow");
    files_->releaseHandle(handle);
}

}  // namespace
