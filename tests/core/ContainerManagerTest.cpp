#include "TestSupport.h"

#include "core/Container.h"
#include "core/ContainerManager.h"
#include "core/CoreContext.h"
#include "core/DataTree.h"
#include "core/DataStream.h"
#include "core/Environment.h"
#include "core/Hash.h"
#include "core/Platform.h"
#include "core/TaskManager.h"
#include "core/math/Vector3.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vell;
using test::readAll;
using test::writeAll;

namespace {

std::string runCommand(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char line[256];
    while (fgets(line, sizeof(line), p) != nullptr) out += line;
    pclose(p);
    return out;
}

// The independent checker of the verified file format.
std::string pythonCheck(const std::string& path) {
    return runCommand("python3 " + test::fixturePath("verified_file.py") + " check " + std::to_string(kMurmurSeed) +
                      " '" + path + "'");
}

// A save file as a player would make one: JSON text of their own, checksummed by the script.
void pythonWrite(const std::string& path, const std::string& payload) {
    std::string command = "python3 " + test::fixturePath("verified_file.py") + " write " +
                          std::to_string(kMurmurSeed) + " '" + path + "' '" + payload + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

struct Delivery {
    ContainerRequest* request;
    int32_t status;
    uint32_t state;
    std::thread::id thread;
    std::vector<std::string> names;
};

class ContainerManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            test::ScopedEnv documents("VELL_DOCUMENTS_DIR", dir_.path());
            core_ = CoreContext::create(CoreContextDesc{}, 0);
        }
        manager_ = ContainerManager::create(core_);
    }
    void TearDown() override {
        ContainerManager::destroy(manager_);
        CoreContext::destroy(core_);
    }

    static void record(void* user, ContainerRequest* request, uint32_t state) {
        Delivery d{request, request->getStatus(), state, std::this_thread::get_id(), {}};
        for (uint32_t i = 0; i < request->getFileCount(); ++i) d.names.emplace_back(request->getFileName(i));
        std::sort(d.names.begin(), d.names.end());
        static_cast<ContainerManagerTest*>(user)->deliveries_.push_back(d);
    }

    // Polls until count deliveries have arrived.
    void pollUntil(size_t count) {
        for (int i = 0; i < 5000 && deliveries_.size() < count; ++i) {
            manager_->update();
            if (deliveries_.size() < count) usleep(1000);
        }
        ASSERT_EQ(deliveries_.size(), count);
    }

    // Runs one request to its delivery and gives the record back; the status it ended with.
    template <typename Prepare>
    int32_t runOne(Prepare prepare) {
        ContainerRequest* request = manager_->allocateRequest();
        prepare(*request);
        if (!manager_->submit(request)) return -1;
        size_t before = deliveries_.size();
        pollUntil(before + 1);
        int32_t status = deliveries_.back().status;
        manager_->releaseRequest(request);
        return status;
    }

    int32_t save(Container* c, const char* name) {
        return runOne([&](ContainerRequest& r) { r.setSave(c, name, this, &record); });
    }
    int32_t load(Container* c, const char* name) {
        return runOne([&](ContainerRequest& r) { r.setLoad(c, name, this, &record); });
    }
    int32_t removeContainer(const char* name) {
        return runOne([&](ContainerRequest& r) { r.setDelete(name, this, &record); });
    }

    test::TempDir dir_;
    CoreContext* core_ = nullptr;
    ContainerManager* manager_ = nullptr;
    std::vector<Delivery> deliveries_;
};

// Save, list, load and delete go through the worker; every result arrives on the polling thread.
TEST_F(ContainerManagerTest, SavesListsLoadsAndDeletesOnTheWorker) {
    Container* saved = Container::create();
    saved->setInt(saved->getSlot("player"), "level", 3);
    ASSERT_EQ(save(saved, "profile"), ContainerStatusDone);
    EXPECT_EQ(saved->refCount(), 1) << "the request's reference is given back at delivery";

    std::string file = readAll(dir_.file("profile.json"));
    ASSERT_GT(file.size(), 4u);
    EXPECT_EQ(file.substr(0, file.size() - 4), "{\n\t\"player\":\t{\n\t\t\"level\":\t3\n\t}\n}");
    EXPECT_EQ(pythonCheck(dir_.file("profile.json")), "ok\n");

    runOne([&](ContainerRequest& r) { r.setListing("", this, &record); });
    EXPECT_EQ(deliveries_.back().status, ContainerStatusDone);
    EXPECT_EQ(deliveries_.back().names, std::vector<std::string>{"profile.json"});

    Container* loaded = Container::create();
    ASSERT_EQ(load(loaded, "profile.json"), ContainerStatusDone);
    EXPECT_EQ(loaded->getInt(loaded->findAttribute(loaded->getSlot("player"), "level")), 3);

    EXPECT_EQ(removeContainer("profile"), ContainerStatusDone);
    EXPECT_FALSE(pathExists(dir_.file("profile.json").c_str()));
    EXPECT_EQ(load(loaded, "profile"), ContainerStatusNotFound);
    EXPECT_EQ(removeContainer("profile"), ContainerStatusDone) << "nothing to delete is no failure";

    for (const Delivery& d : deliveries_) {
        EXPECT_EQ(d.thread, std::this_thread::get_id());
        EXPECT_EQ(d.state, TaskDone);
    }
    saved->release();
    loaded->release();
}

TEST_F(ContainerManagerTest, NamesMapToFilesInTheDocumentFolder) {
    Container* c = Container::create();
    struct Case {
        const char* name;
        const char* file;
        uint32_t hash;
        const char* text;
    };
    const Case cases[] = {
        {"#7", "#7.json", 7, ""},
        {"slots/one", "slots/one.json", hashName("slots/one"), "slots/one"},
        {"plain.json", "plain.json", hashName("plain.json"), "plain.json"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ContainerRequest* r = manager_->allocateRequest();
        r->setSave(c, k.name, this, &record);
        EXPECT_EQ(r->getName().hash, k.hash);
        EXPECT_STREQ(r->getName().text, k.text);
        EXPECT_STREQ(r->getPath().c_str(), k.name);
        ASSERT_TRUE(manager_->submit(r));
        pollUntil(deliveries_.size() + 1);
        EXPECT_EQ(r->getStatus(), ContainerStatusDone);
        manager_->releaseRequest(r);
        EXPECT_EQ(pythonCheck(dir_.file(k.file)), "ok\n");
    }
    runOne([&](ContainerRequest& r) { r.setListing("nowhere", this, &record); });
    EXPECT_EQ(deliveries_.back().status, ContainerStatusNotFound);
    EXPECT_TRUE(deliveries_.back().names.empty());
    runOne([&](ContainerRequest& r) { r.setListing("slots", this, &record); });
    EXPECT_EQ(deliveries_.back().names, std::vector<std::string>{"one.json"});

    EXPECT_EQ(runOne([&](ContainerRequest& r) { r.setDirectoryExists(FilePath("slots"), this, &record); }),
              ContainerStatusDone);
    EXPECT_EQ(runOne([&](ContainerRequest& r) { r.setDirectoryExists(FilePath("made"), this, &record); }),
              ContainerStatusNotFound);
    EXPECT_EQ(runOne([&](ContainerRequest& r) { r.setCreateDirectory(FilePath("made"), this, &record); }),
              ContainerStatusDone);
    EXPECT_TRUE(isDirectory(dir_.file("made").c_str()));
    EXPECT_EQ(runOne([&](ContainerRequest& r) { r.setCreateDirectory(FilePath("x/y/z"), this, &record); }),
              ContainerStatusFailed);
    c->release();
}

TEST_F(ContainerManagerTest, CorruptFilesFailAndMissingOnesAreNotFound) {
    Container* c = Container::create();
    c->setInt(c->getSlot("s"), "v", 1);
    ASSERT_EQ(save(c, "game"), ContainerStatusDone);
    std::string good = readAll(dir_.file("game.json"));

    std::string flipped = good;
    flipped.back() = static_cast<char>(flipped.back() ^ 1);
    std::string flippedText = good;
    flippedText[3] = static_cast<char>(flippedText[3] ^ 0x20);
    const std::string damaged[] = {flipped, flippedText, good.substr(0, good.size() - 1), "abc", ""};
    for (const std::string& bytes : damaged) {
        writeAll(dir_.file("game.json"), bytes);
        EXPECT_EQ(load(c, "game"), ContainerStatusFailed) << bytes.size();
        EXPECT_NE(pythonCheck(dir_.file("game.json")), "ok\n");
    }
    EXPECT_EQ(load(c, "never-saved"), ContainerStatusNotFound);
    c->release();
}

// A verified file whose text is no document fails and leaves the container as it was.
TEST_F(ContainerManagerTest, AVerifiedFileThatDoesNotParseKeepsTheContainer) {
    Container* c = Container::create();
    c->setInt(c->getSlot("hero"), "hp", 9);
    pythonWrite(dir_.file("broken.json"), "{\"hero\": {\"hp\": ");
    EXPECT_EQ(pythonCheck(dir_.file("broken.json")), "ok\n");
    EXPECT_EQ(load(c, "broken"), ContainerStatusFailed);
    ASSERT_NE(c->getSlot("hero"), nullptr);
    EXPECT_EQ(c->getInt(c->findAttribute(c->getSlot("hero"), "hp")), 9);
    c->release();
}

// A player's own edits, checksummed again, load; values of the wrong kind read as defaults.
TEST_F(ContainerManagerTest, EditedSaveDataNeverReachesAFatalGetter) {
    pythonWrite(dir_.file("edited.json"),
                R"({"container": {"hero": {"hp": "lots", "name": 12, "pos": true, "alive": "yes"}}})");
    Container* c = Container::create();
    ASSERT_EQ(load(c, "edited"), ContainerStatusDone);
    DataNode* hero = c->getSlot("hero");
    EXPECT_EQ(c->getInt(c->findAttribute(hero, "hp")), 0);
    EXPECT_EQ(c->getNumber(c->findAttribute(hero, "hp")), 0.0f);
    EXPECT_STREQ(c->getString(c->findAttribute(hero, "name")), "");
    EXPECT_EQ(c->getVec3(c->findAttribute(hero, "pos")), Vector3{});
    EXPECT_FALSE(c->getBool(c->findAttribute(hero, "alive")));
    EXPECT_FALSE(c->isTypeOf(c->findAttribute(hero, "hp"), DataKindInt));
    c->release();
}

// Names that would leave the document folder fail; nothing is followed and nothing is fatal.
TEST_F(ContainerManagerTest, RefusesNamesOutsideTheDocumentFolder) {
    test::TempDir outside;
    std::string outsideName = outside.path().substr(outside.path().rfind('/') + 1);
    writeAll(outside.file("victim.json"), "keep");
    Container* c = Container::create();
    const std::string names[] = {outside.file("victim"), "../" + outsideName + "/victim",
                                 "a/../../" + outsideName + "/victim", "", "a//b"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(save(c, name.c_str()), ContainerStatusFailed);
        EXPECT_EQ(load(c, name.c_str()), ContainerStatusFailed);
        EXPECT_EQ(removeContainer(name.c_str()), ContainerStatusFailed);
    }
    runOne([&](ContainerRequest& r) { r.setListing("../", this, &record); });
    EXPECT_EQ(deliveries_.back().status, ContainerStatusFailed);
    runOne([&](ContainerRequest& r) { r.setCreateDirectory(FilePath("/tmp/x"), this, &record); });
    EXPECT_EQ(deliveries_.back().status, ContainerStatusFailed);
    EXPECT_EQ(readAll(outside.file("victim.json")), "keep");
    EXPECT_FALSE(pathExists((dir_.path() + ".json").c_str()));
    c->release();
}

// A save that cannot reach the disk fails and the previous save still loads; so does a delete
// that cannot remove its file. The file-size limit makes the write fail, for root as for anyone.
TEST_F(ContainerManagerTest, FailedSavesAndDeletesReportFailureAndKeepThePreviousFile) {
    Container* c = Container::create();
    c->setInt(c->getSlot("s"), "generation", 1);
    ASSERT_EQ(save(c, "keep"), ContainerStatusDone);
    c->setString(c->getSlot("s"), "padding", std::string(64 * 1024, 'p').c_str());
    c->setInt(c->getSlot("s"), "generation", 2);

    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    limit.rlim_cur = 4096;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    int32_t status = save(c, "keep");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(status, ContainerStatusFailed);

    Container* loaded = Container::create();
    ASSERT_EQ(load(loaded, "keep"), ContainerStatusDone);
    EXPECT_EQ(loaded->getInt(loaded->findAttribute(loaded->getSlot("s"), "generation")), 1);

    // A container without a document prints nothing; saving it must not empty the file.
    c->destroy();
    EXPECT_EQ(save(c, "keep"), ContainerStatusFailed);
    ASSERT_EQ(load(loaded, "keep"), ContainerStatusDone);
    EXPECT_EQ(loaded->getInt(loaded->findAttribute(loaded->getSlot("s"), "generation")), 1);

    // A folder in the file's place, with something inside, cannot be removed.
    mkdir(dir_.file("stuck.json").c_str(), 0755);
    writeAll(dir_.file("stuck.json/inside"), "x");
    EXPECT_EQ(removeContainer("stuck"), ContainerStatusFailed);
    EXPECT_EQ(readAll(dir_.file("stuck.json/inside")), "x");
    c->release();
    loaded->release();
}

TEST_F(ContainerManagerTest, HoldsAllRequestsInFlightAtOnce) {
    Container* c = Container::create();
    c->setInt(c->getSlot("s"), "v", 42);
    std::vector<ContainerRequest*> requests;
    for (uint32_t i = 0; i < kContainerRequestCount; ++i) {
        ContainerRequest* r = manager_->allocateRequest();
        ASSERT_NE(r, nullptr);
        r->setSave(c, ("many/" + std::to_string(i)).c_str(), this, &record);
        requests.push_back(r);
    }
    for (ContainerRequest* r : requests) ASSERT_TRUE(manager_->submit(r));
    EXPECT_EQ(c->refCount(), static_cast<int32_t>(kContainerRequestCount + 1));

    test::LogCapture capture;
    EXPECT_EQ(manager_->allocateRequest(), nullptr);
    EXPECT_TRUE(capture.contains("ContainerManager", "All 128 container requests are in use"));

    pollUntil(kContainerRequestCount);
    EXPECT_EQ(c->refCount(), 1);
    for (const Delivery& d : deliveries_) EXPECT_EQ(d.status, ContainerStatusDone);
    for (ContainerRequest* r : requests) manager_->releaseRequest(r);
    EXPECT_EQ(manager_->requestsInUse(), 0u);
    EXPECT_EQ(pythonCheck(dir_.file("many/0.json")), "ok\n");
    EXPECT_EQ(pythonCheck(dir_.file("many/127.json")), "ok\n");
    c->release();
}

// Released after submit and before delivery: no callback ever, the record returns one update
// later, the container's reference is given back.
TEST_F(ContainerManagerTest, ReleaseBeforeDeliveryCancelsWithoutCallback) {
    Container* c = Container::create();
    ContainerRequest* r = manager_->allocateRequest();
    r->setSave(c, "cancelled", this, &record);
    ASSERT_TRUE(manager_->submit(r));
    EXPECT_EQ(r->getStatus(), ContainerStatusPending);
    manager_->releaseRequest(r);
    EXPECT_EQ(manager_->requestsInUse(), 1u) << "the record waits for its cancelled completion";
    EXPECT_EQ(c->refCount(), 2);
    // The worker passes the cancelled task on when the poll wakes it; the next poll delivers it.
    for (int i = 0; i < 100 && manager_->requestsInUse() != 0; ++i) {
        manager_->update();
        usleep(1000);
    }
    EXPECT_EQ(manager_->requestsInUse(), 0u);
    EXPECT_EQ(c->refCount(), 1);
    EXPECT_TRUE(deliveries_.empty());
    EXPECT_FALSE(pathExists(dir_.file("cancelled.json").c_str())) << "a queued task never runs";

    test::LogCapture capture;
    manager_->releaseRequest(r);
    EXPECT_FALSE(manager_->submit(r));
    EXPECT_TRUE(capture.contains("ContainerManager", "Release of a container request that is not in use"));
    c->release();
}

// Callbacks may release their own request and others still in flight; they may not submit.
TEST_F(ContainerManagerTest, CallbacksMayReleaseButNotSubmit) {
    struct State {
        ContainerManager* manager;
        ContainerRequest* requests[2];
        int calls = 0;
        bool submitted = true;
    } state{manager_, {}};
    auto callback = [](void* user, ContainerRequest* request, uint32_t) {
        auto& s = *static_cast<State*>(user);
        ++s.calls;
        EXPECT_NE(request->getContainer(), nullptr);
        s.submitted = s.manager->submit(request);
        for (ContainerRequest* r : s.requests) s.manager->releaseRequest(r);
    };
    Container* c = Container::create();
    test::LogCapture capture;
    for (ContainerRequest*& r : state.requests) {
        r = manager_->allocateRequest();
        r->setSave(c, "both", &state, callback);
    }
    for (ContainerRequest* r : state.requests) ASSERT_TRUE(manager_->submit(r));
    for (int i = 0; i < 200 && manager_->requestsInUse() != 0; ++i) {
        manager_->update();
        usleep(1000);
    }
    EXPECT_EQ(manager_->requestsInUse(), 0u);
    EXPECT_EQ(state.calls, 1);
    EXPECT_FALSE(state.submitted);
    EXPECT_TRUE(capture.contains("ContainerManager", "A container request can't be submitted from a callback"));
    EXPECT_EQ(c->refCount(), 1);
    c->release();
}

// The child of the crash test, started by it as a fresh process of this program: saves one
// container over and over until it is killed. Skipped in ordinary runs.
TEST(ContainerCrashChild, SavesUntilKilled) {
    const char* folder = std::getenv("VELL_CRASH_CHILD_DIR");
    const char* first = std::getenv("VELL_CRASH_CHILD_GENERATION");
    if (folder == nullptr || first == nullptr) GTEST_SKIP() << "run by KilledSavesLeaveTheOldOrTheNewFile";
    setenv("VELL_DOCUMENTS_DIR", folder, 1);
    CoreContext* core = CoreContext::create(CoreContextDesc{}, 0);
    ContainerManager* manager = ContainerManager::create(core);
    Container* c = Container::create();
    const std::string padding(100 * 1024, 'x');
    // Each save carries its generation, and a padding that starts with it.
    for (int generation = std::atoi(first);; ++generation) {
        DataNode* s = c->getSlot("state");
        c->setInt(s, "generation", generation);
        c->setString(s, "padding", (std::to_string(generation) + padding).c_str());
        ContainerRequest* r = manager->allocateRequest();
        r->setSave(c, "crash", nullptr, nullptr);
        manager->submit(r);
        while (r->getStatus() == ContainerStatusPending) manager->update();
        manager->releaseRequest(r);
    }
}

// A child process saves one container over and over and is killed at random moments; every
// time, the file left behind loads whole, as one of the versions that were saved.
TEST_F(ContainerManagerTest, KilledSavesLeaveTheOldOrTheNewFile) {
    const std::string padding(100 * 1024, 'x');
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::mt19937 random(20261214);
    int kills = 0;
    int lastGeneration = -1;
    for (int round = 0; round < 25; ++round) {
        // A fresh process of this program, started without fork's limits on a threaded parent.
        std::vector<std::string> environment = {"VELL_CRASH_CHILD_DIR=" + dir_.path(),
                                                "VELL_CRASH_CHILD_GENERATION=" + std::to_string(1000000 * (round + 1))};
        for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=ContainerCrashChild.SavesUntilKilled";
        char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        usleep(std::uniform_int_distribution<int>(20000, 120000)(random));
        kill(child, SIGKILL);
        int waitStatus = 0;
        waitpid(child, &waitStatus, 0);
        if (WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGKILL) ++kills;

        if (!pathExists(dir_.file("crash.json").c_str())) continue;  // killed before its first save
        Container* c = Container::create();
        ASSERT_EQ(load(c, "crash"), ContainerStatusDone) << "round " << round;
        DataNode* s = c->getSlot("state");
        int saved = c->getInt(c->findAttribute(s, "generation"));
        EXPECT_EQ(std::string(c->getString(c->findAttribute(s, "padding"))), std::to_string(saved) + padding);
        EXPECT_GE(saved, lastGeneration);
        lastGeneration = saved;
        c->release();
    }
    EXPECT_EQ(kills, 25);
    EXPECT_GT(lastGeneration, 1000000) << "some saves were made and killed";
    EXPECT_EQ(pythonCheck(dir_.file("crash.json")), "ok\n");
}

}  // namespace
