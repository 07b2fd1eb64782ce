// The achievement store and its service layer over the real container manager in a temporary
// document folder, with a fake service that answers every request from its own thread.

#include "LockSeam.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "app/AchievementStoreImpl.h"
#include "app/GameCenterState.h"
#include "core/ContainerManager.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vell::test {
namespace {

using testing::ElementsAre;

// The service: signs in when the handler is installed; lists "grp.alpha" (titled "Alpha"), "beta"
// and "done" (already completed); answers on its own thread, in request order.
class FakeService : public GameCenterBackend {
public:
    FakeService() : worker_([this] { serve(); }) {}
    ~FakeService() override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    bool isAuthenticated() const override { return authenticated_; }
    void installAuthenticationHandler(GameCenterState& state) override {
        post([this, &state] {
            authenticated_ = true;
            state.onAuthenticated();
        });
    }
    void loadAchievements(GameCenterState& state) override {
        post([&state] {
            static const GameCenterAchievement list[] = {{"grp.alpha", false}, {"done", true}};
            state.onAchievementsLoaded(list, 2, false);
        });
    }
    void loadDescriptions(GameCenterState& state) override {
        post([&state] {
            static const uint16_t alpha[] = {'A', 'l', 'p', 'h', 'a'};
            static const uint16_t beta[] = {'B', 'e', 't', 'a'};
            static const GameCenterDescription list[] = {{"grp.alpha", alpha, 5}, {"beta", beta, 4}};
            state.onDescriptionsLoaded(list, 2, false);
        });
    }
    void reportAchievement(GameCenterState& state, const char* identifier) override {
        std::string id(identifier);
        post([this, &state, id] {
            bool fail = false;
            {
                std::lock_guard<std::mutex> hold(mutex_);
                reports_.push_back(id);
                if (failures_ > 0) {
                    --failures_;
                    fail = true;
                }
            }
            state.onAchievementReported(fail);
        });
    }
    void reportScore(const char*, int64_t) override {}
    void showView(int32_t) override {}

    void failNextReports(int count) {
        std::lock_guard<std::mutex> hold(mutex_);
        failures_ = count;
    }
    std::vector<std::string> reports() {
        std::lock_guard<std::mutex> hold(mutex_);
        return reports_;
    }

private:
    void post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
    }
    void serve() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            hold.unlock();
            job();
            hold.lock();
        }
    }

    std::atomic<bool> authenticated_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::string> reports_;
    int failures_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

class AchievementStoreTest : public ::testing::Test {
protected:
    AchievementStoreTest() {
        core = CoreContext::create(CoreContextDesc{}, 0);
        core->environment()->setDocumentPath(FilePath(documents.path().c_str()));
        containers = ContainerManager::create(core);
    }
    ~AchievementStoreTest() override {
        store.reset();
        ContainerManager::destroy(containers);
        CoreContext::destroy(core);
    }

    // A store over the fake service, or over a service that never signs in.
    void makeStore(bool online) {
        store.reset();
        service = std::make_unique<GameCenterState>(online ? static_cast<GameCenterBackend&>(fake) : offline);
        store = std::make_unique<AchievementStoreImpl>(*containers, *service);
    }
    // One frame as the game runs it: the service step, then the engine's polls and the store.
    void frame() {
        service->update();
        containers->update();
        store->update();
    }
    bool framesUntil(const std::function<bool()>& done) { return pollUntil(done, [this] { frame(); }); }
    // Frames until the loads and saves of the store are delivered.
    bool settle() {
        frame();
        return framesUntil([this] { return store->pendingRequestCount() == 0 && !store->isDirty(); });
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> list;
        for (uint32_t i = 0; i < store->recordCount(); ++i) list.emplace_back(store->record(i)->id);
        return list;
    }
    std::string popped() {
        const AchievementRecord* record = store->popConfirmedReport();
        return record != nullptr ? record->id : "none";
    }

    TempDir documents;
    LogCapture logs;
    CoreContext* core = nullptr;
    ContainerManager* containers = nullptr;
    FakeService fake;
    NullGameCenterBackend offline;
    std::unique_ptr<GameCenterState> service;
    std::unique_ptr<AchievementStoreImpl> store;
};

TEST_F(AchievementStoreTest, ReportsOneAtATimeInRecordOrderAndConfirmsEachOnce) {
    makeStore(true);
    store->reportAchievement("alpha");
    store->reportAchievement("beta");
    ASSERT_TRUE(framesUntil([&] { return store->record(1)->reported; }));
    // The service's identifier as listed, the first recorded first.
    EXPECT_THAT(fake.reports(), ElementsAre("grp.alpha", "beta"));
    EXPECT_TRUE(store->isServiceReady());
    EXPECT_EQ(popped(), "beta");
    EXPECT_EQ(popped(), "alpha");
    EXPECT_EQ(popped(), "none");

    const uint32_t* title = store->getTitle(hashName("alpha"));
    ASSERT_NE(title, nullptr);
    uint32_t copy[8];
    ASSERT_TRUE(store->copyTitle(title, copy, 8));
    EXPECT_EQ(std::u32string(reinterpret_cast<char32_t*>(copy)), U"Alpha");
    ASSERT_TRUE(store->copyTitle(title, copy, 3));
    EXPECT_EQ(std::u32string(reinterpret_cast<char32_t*>(copy)), U"Al");
    ASSERT_TRUE(store->copyTitle(nullptr, copy, 8));
    EXPECT_EQ(copy[0], 0u);
    uint32_t stray[4] = {'x', 0};
    EXPECT_FALSE(store->copyTitle(stray, copy, 8));
    EXPECT_FALSE(store->copyTitle(title + 1, copy, 8));

    // Confirmed records are no longer written.
    ASSERT_TRUE(settle());
    makeStore(false);
    ASSERT_TRUE(settle());
    EXPECT_THAT(ids(), ElementsAre());
}

TEST_F(AchievementStoreTest, AFailedReportIsRetriedAfter240Frames) {
    makeStore(true);
    fake.failNextReports(1);
    store->reportAchievement("beta");
    // Counted from the frame in which the store drops the failed report: the service's thread may
    // record the report and its failure within one frame, or over two.
    int frames = 0;
    int failedAt = -1;
    bool reporting = false;
    ASSERT_TRUE(framesUntil([&] {
        ++frames;
        if (store->currentReport() != nullptr)
            reporting = true;
        else if (reporting && failedAt < 0)
            failedAt = frames;
        return fake.reports().size() == 2;
    }));
    ASSERT_GE(failedAt, 0);
    EXPECT_GE(frames - failedAt, 240);
    ASSERT_TRUE(framesUntil([&] { return store->record(0)->reported; }));
}

TEST_F(AchievementStoreTest, AnAchievementCompletedInTheServiceIsNeverReported) {
    makeStore(true);
    store->reportAchievement("done");
    store->reportAchievement("unknown");  // not listed: its report fails at once
    ASSERT_TRUE(framesUntil([&] { return store->isServiceReady(); }));
    for (int i = 0; i < 100; ++i) frame();
    EXPECT_THAT(fake.reports(), ElementsAre());
    EXPECT_FALSE(store->record(0)->reported);
}

TEST_F(AchievementStoreTest, AReportInTheFirstFrameKeepsLastRunsRecords) {
    makeStore(false);
    store->reportAchievement("x");
    store->reportAchievement("y");
    ASSERT_TRUE(settle());

    makeStore(false);  // the next run: "z" comes before the load of "gc-data" is delivered
    store->reportAchievement("z");
    ASSERT_TRUE(settle());
    EXPECT_THAT(ids(), ElementsAre("z", "x", "y"));

    makeStore(false);
    ASSERT_TRUE(settle());
    EXPECT_THAT(ids(), ElementsAre("z", "x", "y"));
    EXPECT_TRUE(std::filesystem::exists(documents.file("gc-data.json")));
    EXPECT_TRUE(std::filesystem::exists(documents.file("gc-data-bk.json")));
}

TEST_F(AchievementStoreTest, ACorruptedFileLoadsTheBackup) {
    makeStore(false);
    store->reportAchievement("kept");
    ASSERT_TRUE(settle());
    store.reset();
    std::ofstream(documents.file("gc-data.json"), std::ios::binary | std::ios::trunc) << "{\"achievements\": {";

    makeStore(false);
    ASSERT_TRUE(settle());
    EXPECT_THAT(ids(), ElementsAre("kept"));
    EXPECT_TRUE(store->isAchievementCompleted("kept"));
}

TEST_F(AchievementStoreTest, AnIdReportedEveryFrameStaysOneRecord) {
    makeStore(false);
    ASSERT_TRUE(settle());
    for (int i = 0; i < 300; ++i) {
        store->reportAchievement("every-frame");
        frame();
    }
    EXPECT_EQ(store->recordCount(), 1u);
    for (int i = 0; i < 300; ++i) store->reportAchievement(("id" + std::to_string(i)).c_str());
    EXPECT_EQ(store->recordCount(), kAchievementRecordCount);
    EXPECT_TRUE(logs.contains("AchievementStore", "All 256 achievement records are taken: id255 refused"));
    ASSERT_TRUE(settle());
}

TEST_F(AchievementStoreTest, ADestroyedStoreReceivesNoCompletion) {
    makeStore(false);
    store->reportAchievement("a");
    store.reset();  // the first load still pending
    ASSERT_TRUE(pollUntil([&] { return containers->requestsInUse() == 0; }, [&] { containers->update(); }));
}

// The child of the two-copies tests, a fresh process of this program: a store of its own over the
// same documents folder records one achievement and saves it, where file locks are refused when
// VELL_ACHIEVEMENT_CHILD_NO_LOCKS is set, naming that once; with VELL_ACHIEVEMENT_CHILD_SIGNALS set,
// its first look at a lock file's holder is made known there. Skipped in ordinary runs.
TEST(AchievementStoreChild, RecordsOne) {
    const char* folder = std::getenv("VELL_ACHIEVEMENT_CHILD_DIR");
    const char* id = std::getenv("VELL_ACHIEVEMENT_CHILD_ID");
    if (folder == nullptr || id == nullptr) GTEST_SKIP() << "run by AnotherCopysAchievementsAreKeptInBothFiles";
    std::optional<RefusedLocks> refused;
    if (std::getenv("VELL_ACHIEVEMENT_CHILD_NO_LOCKS") != nullptr) refused.emplace();
    std::optional<HolderLook> look;
    if (const char* signals = std::getenv("VELL_ACHIEVEMENT_CHILD_SIGNALS")) look.emplace(signals);
    LogCapture capture;
    CoreContext* core = CoreContext::create(CoreContextDesc{}, 0);
    core->environment()->setDocumentPath(FilePath(folder));
    ContainerManager* containers = ContainerManager::create(core);
    NullGameCenterBackend offline;
    {
        GameCenterState service(offline);
        AchievementStoreImpl store(*containers, service);
        store.reportAchievement(id);
        EXPECT_TRUE(pollUntil([&] { return store.pendingRequestCount() == 0 && !store.isDirty(); },
                              [&] {
                                  service.update();
                                  containers->update();
                                  store.update();
                              }));
    }
    ContainerManager::destroy(containers);
    CoreContext::destroy(core);
    size_t refusals = 0;
    for (const LogRecord& record : capture.records())
        refusals += record.message.rfind("File locks are not available on " + std::string(folder) + " (", 0) == 0;
    EXPECT_EQ(refusals, refused.has_value() ? 1u : 0u);
}

// Two copies of the game on one documents folder, the other one saving after this one has read
// the files: this copy's save takes in what the other wrote, in both files.
TEST_F(AchievementStoreTest, AnotherCopysAchievementsAreKeptInBothFiles) {
    makeStore(false);
    store->reportAchievement("mine-first");
    ASSERT_TRUE(settle());
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> assignments = {"VELL_ACHIEVEMENT_CHILD_DIR=" + documents.path(),
                                                  "VELL_ACHIEVEMENT_CHILD_ID=theirs"};
    const int child =
        startProcess({self, "--gtest_filter=AchievementStoreChild.RecordsOne"}, assignments, {}, "/dev/null");
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    store->reportAchievement("mine-later");
    ASSERT_TRUE(settle());
    for (const char* file : {"gc-data.json", "gc-data-bk.json"}) {
        const std::string text = readAll(documents.file(file));
        for (const char* id : {"mine-first", "theirs", "mine-later"})
            EXPECT_NE(text.find("\"" + std::string(id) + "\""), std::string::npos) << file << " lacks " << id;
    }
}

// Two copies of the game on a documents folder without file locks: this copy's save is held up
// between its check that the file is still the one it merged and its rename, while the other copy
// saves an achievement of its own. The other copy waits for the folder's lock file, which the held
// save holds, so neither copy's achievements are dropped. Were the check and the rename two steps,
// the other copy would save and end meanwhile, and the held save would then replace its file.
TEST_F(AchievementStoreTest, WithoutLocksAHeldUpSaveKeepsAnotherCopysAchievements) {
    RefusedLocks refused;
    makeStore(false);
    store->reportAchievement("mine-first");
    ASSERT_TRUE(settle());
    const TempDir signals;
    {
        RenameGate gate(documents.file("gc-data.json"), signals.path());
        store->reportAchievement("mine-later");
        const bool held = framesUntil([&] { return std::filesystem::exists(RenameGate::held(signals.path())); });
        int status = -1;
        int child = -1;
        bool ended = false;
        if (held) {
            const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
            child = startProcess({self, "--gtest_filter=AchievementStoreChild.RecordsOne"},
                                 {"VELL_ACHIEVEMENT_CHILD_DIR=" + documents.path(), "VELL_ACHIEVEMENT_CHILD_ID=theirs",
                                  "VELL_ACHIEVEMENT_CHILD_NO_LOCKS=1", "VELL_ACHIEVEMENT_CHILD_SIGNALS=" + signals.path()},
                                 {}, signals.file("child.log"));
            // The other copy waits for the held save's turn, or ends first.
            EXPECT_TRUE(waitUntil([&] {
                if (child > 0 && waitpid(child, &status, WNOHANG) == child) ended = true;
                return child <= 0 || ended || std::filesystem::exists(HolderLook::looked(signals.path()));
            }));
        }
        writeAll(RenameGate::go(signals.path()), "");
        ASSERT_TRUE(settle());
        // The held save has let go of the lock file: the other copy may look again.
        writeAll(HolderLook::go(signals.path()), "");
        if (child > 0 && !ended) waitpid(child, &status, 0);
        ASSERT_TRUE(held) << "the save was not held before its rename";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readAll(signals.file("child.log"));
    }
    for (const char* file : {"gc-data.json", "gc-data-bk.json"}) {
        const std::string text = readAll(documents.file(file));
        for (const char* id : {"mine-first", "theirs", "mine-later"})
            EXPECT_NE(text.find("\"" + std::string(id) + "\""), std::string::npos) << file << " lacks " << id;
    }
}

// The achievement files take what the process's umask leaves of 0666, as any program's files do:
// under umask 077 they are the player's alone. Each umask is a fresh process's, set by a shell.
TEST_F(AchievementStoreTest, TheFilesTakeWhatTheUmaskLeaves) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const char* mask : {"077", "022"}) {
        SCOPED_TRACE(std::string("umask ") + mask);
        const TempDir folder;
        ScopedEnv childFolder("VELL_ACHIEVEMENT_CHILD_DIR", folder.path());
        ScopedEnv childId("VELL_ACHIEVEMENT_CHILD_ID", "any");
        const ProcessResult run = runProcess({"sh", "-c", std::string("umask ") + mask + " && exec \"$0\" \"$@\"",
                                              self, "--gtest_filter=AchievementStoreChild.RecordsOne"});
        ASSERT_EQ(run.status, 0) << run.output;
        const mode_t expected = 0666 & ~static_cast<mode_t>(std::strtoul(mask, nullptr, 8));
        for (const char* file : {"gc-data.json", "gc-data-bk.json"}) {
            struct stat info;
            ASSERT_EQ(stat(folder.file(file).c_str(), &info), 0) << file;
            EXPECT_EQ(info.st_mode & 07777, expected) << file;
        }
    }
}

// A save that fails (a file where the documents folder was) is made again later, with no new
// achievement to start it.
TEST_F(AchievementStoreTest, AFailedSaveIsMadeAgain) {
    makeStore(false);
    ASSERT_TRUE(settle());
    const std::string folder = documents.path();
    std::filesystem::remove_all(folder);
    writeAll(folder, "a file where the folder was");
    store->reportAchievement("late");
    frame();
    ASSERT_TRUE(framesUntil([&] { return store->pendingRequestCount() == 0; }));
    EXPECT_TRUE(logs.contains("Platform", "Cannot write " + folder + "/gc-data.json: " + std::strerror(ENOTDIR)));
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(settle());
    for (const char* file : {"gc-data.json", "gc-data-bk.json"})
        EXPECT_NE(readAll(documents.file(file)).find("\"late\""), std::string::npos) << file;
}

// On a documents folder that stays unwritable the failure is named once while the saves go on
// being made; after a save that succeeds, a new failure is named again.
TEST_F(AchievementStoreTest, AFailureThatStaysIsNamedOnceWhileTheSaveIsMadeAgain) {
    makeStore(false);
    ASSERT_TRUE(settle());
    const std::string folder = documents.path();
    const std::string failure = "Cannot write " + folder + "/gc-data.json: " + std::strerror(ENOTDIR);
    auto named = [&] {
        size_t count = 0;
        for (const LogRecord& record : logs.records()) count += record.message == failure ? 1 : 0;
        return count;
    };
    auto failedRound = [&] {
        ASSERT_TRUE(framesUntil([&] { return store->pendingRequestCount() > 0; }));
        ASSERT_TRUE(framesUntil([&] { return store->pendingRequestCount() == 0; }));
    };
    std::filesystem::remove_all(folder);
    writeAll(folder, "a file where the folder was");
    store->reportAchievement("late");
    for (int round = 0; round < 3; ++round) failedRound();
    EXPECT_EQ(named(), 1u);

    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(settle());
    EXPECT_NE(readAll(documents.file("gc-data.json")).find("\"late\""), std::string::npos);
    std::filesystem::remove_all(folder);
    writeAll(folder, "a file where the folder was");
    store->reportAchievement("later");
    failedRound();
    EXPECT_EQ(named(), 2u);
}

}  // namespace
}  // namespace vell::test
