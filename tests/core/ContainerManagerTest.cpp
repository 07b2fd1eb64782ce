#include "CommaLocale.h"
#include "LockSeam.h"
#include "LongNames.h"
#include "RefusedRenameFlags.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/Container.h"
#include "core/ContainerManager.h"
#include "core/CoreContext.h"
#include "core/DataTree.h"
#include "core/DataStream.h"
#include "core/Environment.h"
#include "core/FileManager.h"
#include "core/Hash.h"
#include "core/Platform.h"
#include "core/SystemDefaultDB.h"
#include "core/TaskManager.h"
#include "core/math/Vector3.h"

#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

// Far beyond any wait a loaded machine imposes; reaching it is a failure, never a pass.
constexpr std::chrono::seconds kPollBound{120};
// The padding of the crash test's saves.
constexpr size_t kCrashPadding = 100 * 1024;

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
        pollWhile([&] { return deliveries_.size() < count; });
        ASSERT_EQ(deliveries_.size(), count) << "the deliveries did not arrive";
    }

    // Polls the manager while the condition holds, for at most a generous bound.
    template <typename Condition>
    void pollWhile(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + kPollBound;
        while (condition() && std::chrono::steady_clock::now() < deadline) {
            manager_->update();
            if (condition()) usleep(1000);
        }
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
    // A merging save of the player's coins that keeps the level the file holds, run to its
    // delivery; then the file's level and coins as loaded.
    std::pair<int32_t, int32_t> saveCoinsKeepingLevel(const char* name, int32_t coins) {
        Container* next = Container::create();
        next->setInt(next->getSlot("player"), "coins", coins);
        const int32_t status = runOne([&](ContainerRequest& r) {
            r.setMergingSave(next, name,
                             [](Container* onDisk, Container& saved) {
                                 if (onDisk == nullptr) return;
                                 const int32_t level =
                                     onDisk->getInt(onDisk->findAttribute(onDisk->getSlot("player"), "level"));
                                 if (level != 0) saved.setInt(saved.getSlot("player"), "level", level);
                             },
                             this, &record);
        });
        next->release();
        EXPECT_EQ(status, ContainerStatusDone);
        Container* written = Container::create();
        EXPECT_EQ(load(written, name), ContainerStatusDone);
        const std::pair<int32_t, int32_t> values{
            written->getInt(written->findAttribute(written->getSlot("player"), "level")),
            written->getInt(written->findAttribute(written->getSlot("player"), "coins"))};
        written->release();
        return values;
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

// With the process locale at de_DE, a save's fractional numbers are written with points and read
// back as they were. The save's numbers, alone and in vectors, go through the engine's own text
// forms (TextForms), not the C library's printf and strtod, which follow the process locale: this
// guards against a return to those, which would write "0,1" and "1,5,-2,25,0,125" and read "0.1"
// as 0.
TEST_F(ContainerManagerTest, ASavesNumbersReadBackTheSameInACommaLocale) {
    test::CommaLocale comma;
    ASSERT_TRUE(comma.available()) << test::CommaLocale::kMissing;
    Container* saved = Container::create();
    saved->setNumber(saved->getSlot("player"), "speed", 0.1f);
    saved->setVec3(saved->getSlot("player"), "position", {1.5f, -2.25f, 0.125f});
    ASSERT_EQ(save(saved, "profile"), ContainerStatusDone);
    const std::string file = readAll(dir_.file("profile.json"));
    EXPECT_NE(file.find("0.1"), std::string::npos) << file;
    EXPECT_NE(file.find("1.5,-2.25,0.125"), std::string::npos) << file;
    Container* loaded = Container::create();
    ASSERT_EQ(load(loaded, "profile"), ContainerStatusDone);
    DataNode* player = loaded->getSlot("player");
    EXPECT_EQ(loaded->getNumber(loaded->findAttribute(player, "speed")), 0.1f);
    EXPECT_EQ(loaded->getVec3(loaded->findAttribute(player, "position")), (Vector3{1.5f, -2.25f, 0.125f}));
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
    // Each damaged file was kept under a name of its own, so a save of "game" replaces none.
    EXPECT_FALSE(pathExists(dir_.file("game.json").c_str()));
    const char* const kept[] = {"game.json.corrupt", "game.json.corrupt-2", "game.json.corrupt-3",
                                "game.json.corrupt-4", "game.json.corrupt-5"};
    for (size_t i = 0; i < std::size(kept); ++i) EXPECT_EQ(readAll(dir_.file(kept[i])), damaged[i]) << kept[i];
    c->release();
}

// What stands where a container file should be and cannot be read (here a folder; a file without
// read permission is the same to the manager) is found as nothing, moved aside with a warning
// naming both places, and the next save writes a new file beside it.
TEST_F(ContainerManagerTest, AnUnreadableContainerFileIsMovedAsideBeforeASaveCanReplaceIt) {
    ASSERT_TRUE(createDirectory(dir_.file("slot.json").c_str()));
    writeAll(dir_.file("slot.json/inside"), "mine");
    Container* c = Container::create();
    test::LogCapture capture;
    EXPECT_EQ(load(c, "slot"), ContainerStatusNotFound);
    const std::string file = dir_.file("slot.json");
    EXPECT_TRUE(capture.contains("ContainerManager", "Save " + file + " cannot be read: moved aside to " + file +
                                                         ".unreadable so that no save replaces it"));
    EXPECT_EQ(readAll(dir_.file("slot.json.unreadable/inside")), "mine");
    c->setInt(c->getSlot("s"), "v", 2);
    EXPECT_EQ(save(c, "slot"), ContainerStatusDone);
    EXPECT_EQ(pythonCheck(file), "ok\n");
    c->release();
}

// A damaged save passes over every name that is taken, links that lead nowhere included, and
// takes the first free one.
TEST_F(ContainerManagerTest, ADamagedSaveIsMovedAsidePastNamesThatAreTaken) {
    const std::string file = dir_.file("demo-save.json");
    for (const char* taken : {".corrupt", ".corrupt-2"})
        ASSERT_EQ(symlink(dir_.file("nowhere").c_str(), (file + taken).c_str()), 0) << taken;
    writeAll(file, "damaged");
    Container* c = Container::create();
    test::LogCapture capture;
    EXPECT_EQ(load(c, "demo-save"), ContainerStatusFailed);
    EXPECT_FALSE(pathExists(file.c_str()));
    EXPECT_EQ(readAll(file + ".corrupt-3"), "damaged");
    EXPECT_TRUE(capture.contains("ContainerManager", "Save " + file + " fails its checksum: moved aside to " + file +
                                                         ".corrupt-3 so that no save replaces it"));
    char target[PATH_MAX] = {};
    EXPECT_GT(readlink((file + ".corrupt").c_str(), target, sizeof(target) - 1), 0);
    EXPECT_EQ(std::string(target), dir_.file("nowhere"));
    c->release();
}

// A damaged save is moved aside to the first free name and the next save replaces no copy: in the
// folder of a player who kept every copy ("demo-save.json.corrupt" and "-2" to "-2000"), and on a
// file system that cannot rename without replacing (network ones refuse the flag).
TEST_F(ContainerManagerTest, ADamagedSaveIsMovedAsideToTheFirstFreeName) {
    const struct {
        const char* what;
        int taken;
        bool renameFlagsRefused;
    } kCases[] = {{"thousands of copies", 2000, false}, {"no rename without replacing", 2, true}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        const test::TempDir folder;
        core_->environment()->setDocumentPath(FilePath(folder.path().c_str()));
        const std::string file = folder.file("demo-save.json");
        test::takeMovedAsideNames(file + ".corrupt", k.taken);
        writeAll(file, "damaged");
        Container* c = Container::create();
        test::LogCapture capture;
        {
            std::optional<test::RefusedRenameFlags> refused;
            if (k.renameFlagsRefused) refused.emplace();
            EXPECT_EQ(load(c, "demo-save"), ContainerStatusFailed);
        }
        const std::string kept = file + ".corrupt-" + std::to_string(k.taken + 1);
        EXPECT_EQ(readAll(kept), "damaged");
        EXPECT_TRUE(capture.contains("ContainerManager", "Save " + file + " fails its checksum: moved aside to " +
                                                             kept + " so that no save replaces it"));
        c->setInt(c->getSlot("hero"), "hp", 7);
        EXPECT_EQ(save(c, "demo-save"), ContainerStatusDone);
        EXPECT_EQ(pythonCheck(file), "ok\n");
        for (const std::string& copy : {file + ".corrupt", file + ".corrupt-" + std::to_string(k.taken)})
            EXPECT_EQ(readAll(copy), copy);
        EXPECT_EQ(readAll(kept), "damaged");
        c->release();
    }
}

// Where no name is to be had (here every free one is longer than a file name may be), a damaged
// save stays where it is, named in an error once however often the game loads and saves that name,
// and no save, plain or merging, replaces it until it can be moved aside.
TEST_F(ContainerManagerTest, ADamagedSaveThatCannotBeMovedAsideIsNeverReplaced) {
    // The temporary of a save of this name and ".corrupt-999" are 255 bytes long, the most a file
    // name may be; ".corrupt-1000" is one more.
    const std::string name(238, 's');
    const std::string file = dir_.file(name + ".json");
    test::takeMovedAsideNames(file + ".corrupt", 999);
    writeAll(file, "damaged");
    Container* c = Container::create();
    test::LogCapture capture;
    EXPECT_EQ(load(c, name.c_str()), ContainerStatusFailed);
    c->setInt(c->getSlot("hero"), "hp", 7);
    EXPECT_EQ(save(c, name.c_str()), ContainerStatusFailed);
    EXPECT_EQ(runOne([&](ContainerRequest& r) {
                  r.setMergingSave(c, name.c_str(), [](Container*, Container&) {}, this, &record);
              }),
              ContainerStatusFailed);
    EXPECT_EQ(load(c, name.c_str()), ContainerStatusFailed);
    EXPECT_EQ(save(c, name.c_str()), ContainerStatusFailed);
    EXPECT_EQ(readAll(file), "damaged");
    const std::string named = "Save " + file + " fails its checksum, and it could not be moved aside: it stays "
                              "where it is, and no save replaces it";
    const std::string moved = "Cannot rename " + file + " to " + file + ".corrupt-1000: " + std::strerror(ENAMETOOLONG);
    std::vector<std::string> errors;
    for (const test::LogRecord& r : capture.records())
        if (r.level == LogError) errors.push_back("[" + r.module + "] " + r.message);
    EXPECT_EQ(errors, (std::vector<std::string>{"[Platform] " + moved, "[ContainerManager] " + named}));
    // A name set free: the next save moves the file there and is written.
    ASSERT_EQ(std::remove((file + ".corrupt-500").c_str()), 0);
    EXPECT_EQ(save(c, name.c_str()), ContainerStatusDone);
    EXPECT_EQ(readAll(file + ".corrupt-500"), "damaged");
    EXPECT_EQ(pythonCheck(file), "ok\n");
    c->release();
}

// A save that cannot be opened for a reason of the moment (here no file descriptor is free) fails
// to load and stays where it is: it loads once the reason has passed.
TEST_F(ContainerManagerTest, ASaveThatCannotBeOpenedForNowStaysWhereItIs) {
    Container* c = Container::create();
    c->setInt(c->getSlot("hero"), "hp", 7);
    ASSERT_EQ(save(c, "demo-save"), ContainerStatusDone);
    const std::string file = dir_.file("demo-save.json");
    Container* loaded = Container::create();
    test::LogCapture capture;
    int32_t status;
    {
        test::FullDescriptorTable full;
        ASSERT_EQ(full.error(), EMFILE);
        status = load(loaded, "demo-save");
    }
    EXPECT_EQ(status, ContainerStatusFailed);
    EXPECT_TRUE(capture.contains("ContainerManager", "Save " + file + " could not be read (" +
                                                         std::strerror(EMFILE) + "): it is left where it is"));
    EXPECT_EQ(pythonCheck(file), "ok\n");
    EXPECT_FALSE(pathExists((file + ".unreadable").c_str()));
    ASSERT_EQ(load(loaded, "demo-save"), ContainerStatusDone);
    EXPECT_EQ(loaded->getInt(loaded->findAttribute(loaded->getSlot("hero"), "hp")), 7);
    c->release();
    loaded->release();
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

// Saves in two folders of 200-character names: a name too long alone, one too long in the document
// folder and one that fits only without ".json" are refused and named, and nothing is written,
// moved or removed; a long name that fits saves and loads.
TEST_F(ContainerManagerTest, ASaveNameTooLongForAPathIsRefusedAndNamed) {
    const test::LongNames names(dir_.path(), "The save name");
    std::vector<test::LongName> cases = names.tooLong();
    const std::string withoutExtension = names.fitting(names.room());
    cases.push_back({withoutExtension, "ContainerManager",
                     "The file of save " + withoutExtension + " in " + dir_.path() +
                         " is longer than 507 characters: nothing is read or written"});
    Container* c = Container::create();
    c->setInt(c->getSlot("player"), "level", 3);
    const std::string before = test::treeListing(dir_.path());
    for (const test::LongName& k : cases) {
        SCOPED_TRACE(k.name.size());
        test::LogCapture capture;
        EXPECT_EQ(save(c, k.name.c_str()), ContainerStatusFailed);
        EXPECT_TRUE(capture.contains(k.module, k.message)) << k.message;
        EXPECT_EQ(load(c, k.name.c_str()), ContainerStatusFailed);
        EXPECT_EQ(removeContainer(k.name.c_str()), ContainerStatusFailed);
        EXPECT_EQ(test::treeListing(dir_.path()), before);
    }
    const std::string fits = names.fitting(names.room() - 5);
    EXPECT_EQ(save(c, fits.c_str()), ContainerStatusDone);
    EXPECT_TRUE(pathExists(dir_.file(fits + ".json").c_str()));
    Container* loaded = Container::create();
    EXPECT_EQ(load(loaded, fits.c_str()), ContainerStatusDone);
    EXPECT_EQ(loaded->getInt(loaded->findAttribute(loaded->getSlot("player"), "level")), 3);
    loaded->release();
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
    pollWhile([&] { return manager_->requestsInUse() != 0; });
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
    pollWhile([&] { return manager_->requestsInUse() != 0; });
    EXPECT_EQ(manager_->requestsInUse(), 0u);
    EXPECT_EQ(state.calls, 1);
    EXPECT_FALSE(state.submitted);
    EXPECT_TRUE(capture.contains("ContainerManager", "A container request can't be submitted from a callback"));
    EXPECT_EQ(c->refCount(), 1);
    c->release();
}

// The text of a lock file that names the process as its holder on this host.
std::string lockHolder(pid_t process) {
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    return std::string(host) + " " + std::to_string(process) + " 0\n";
}

// A starting manager removes the temporary files that writes which never finished left, in
// sub-folders too, whatever wrote them, and the lock file of a process that is gone, and nothing
// else: a game's own files whose names look like temporaries of the earlier forms stay, as do the
// earlier temporaries; a link is neither followed nor removed, and a folder outside that a link
// leads to is left whole. It names what it removed in one line.
TEST_F(ContainerManagerTest, StartRemovesTheTemporaryFilesOfUnfinishedWrites) {
    struct Case {
        const char* file;
        bool removed;
    };
    const Case cases[] = {
        {"profile.json.vell~Ab12Cd", true},   {"slots/one.json.vell~zZ9aB0", true}, {"a/b/c/d.json.vell~000000", true},
        {"notes.txt.vell~Ab12Cd", true},      {".json.vell~Ab12Cd", true},          {"profile.json", false},
        {"profile.json.bak", false},          {"profile.json.vell~Ab12C-", false},  {"profile.json.vell~Ab12Cde", false},
        {".vell~Ab12Cd", false},              {"profile.json.vellAb12Cd", false},   {"profile.json.vell-Ab12Cd", false},
        // The earlier forms' temporaries beside their files: a game's "scores.backup" is the same form.
        {"big.dat", false},                   {"big.dat.Uf8fYw", false},            {"settings.json.Zk4Pq1", false},
        {"scores", false},                    {"scores.backup", false},             {"slot.json.save-Ab12Cd", false},
    };
    uint32_t removed = 0;
    for (const Case& k : cases) {
        std::filesystem::create_directories(std::filesystem::path(dir_.file(k.file)).parent_path());
        writeAll(dir_.file(k.file), "{}");
        removed += k.removed ? 1 : 0;
    }
    // A game's own files, written by its scripts, whose names the sweep before took for temporaries.
    const std::string gameFiles[] = {"world.save-backup", "backups/hero.save-slot01", "notes.txt.save-Ab12Cd"};
    FileManager* files = FileManager::create(core_);
    for (const std::string& name : gameFiles) {
        const uint32_t handle = files->createHandle();
        static_cast<MutableDataStream*>(files->getHandleStream(handle))->write(0, "mine", 4);
        files->releaseHandleStream(handle);
        ASSERT_TRUE(files->write(handle, name.c_str(), nullptr, nullptr));
        files->detachHandle(handle);
    }
    FileManager::destroy(files);
    for (const std::string& name : gameFiles) ASSERT_EQ(readAll(dir_.file(name)), "mine") << name;
    std::filesystem::create_directory(dir_.file("folder.json.vell~Ab12Cd"));
    // Links of the temporaries' form, and a folder outside reached by a link.
    const test::TempDir outside;
    writeAll(outside.file("theirs.json.vell~Ab12Cd"), "not the game's");
    writeAll(outside.file("theirs.json.save-Ab12Cd"), "not the game's");
    std::filesystem::create_directory_symlink(outside.path(), dir_.file("elsewhere"));
    std::filesystem::create_directory_symlink(outside.path(), dir_.file("elsewhere.vell~Ab12Cd"));
    std::filesystem::create_symlink(outside.file("theirs.json.vell~Ab12Cd"), dir_.file("link.json.vell~Ab12Cd"));
    // The lock file of a process that has ended, and that of a living one (this one).
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    std::filesystem::create_directories(dir_.file("stale"));
    std::filesystem::create_directories(dir_.file("live"));
    writeAll(dir_.file(std::string("stale/") + kLockFileName), lockHolder(ended));
    writeAll(dir_.file(std::string("live/") + kLockFileName), lockHolder(getpid()));
    ++removed;

    test::LogCapture capture;
    ContainerManager* starting = ContainerManager::create(core_);
    starting->stop();
    for (const Case& k : cases) EXPECT_EQ(pathExists(dir_.file(k.file).c_str()), !k.removed) << k.file;
    for (const std::string& name : gameFiles) EXPECT_EQ(readAll(dir_.file(name)), "mine") << name;
    EXPECT_TRUE(isDirectory(dir_.file("folder.json.vell~Ab12Cd").c_str()));
    for (const char* link : {"elsewhere", "elsewhere.vell~Ab12Cd", "link.json.vell~Ab12Cd"})
        EXPECT_TRUE(std::filesystem::is_symlink(dir_.file(link))) << link;
    EXPECT_EQ(readAll(outside.file("theirs.json.vell~Ab12Cd")), "not the game's");
    EXPECT_EQ(readAll(outside.file("theirs.json.save-Ab12Cd")), "not the game's");
    EXPECT_FALSE(pathExists(dir_.file(std::string("stale/") + kLockFileName).c_str()));
    EXPECT_TRUE(pathExists(dir_.file(std::string("live/") + kLockFileName).c_str()));
    ContainerManager::destroy(starting);
    const std::vector<test::LogRecord> records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogWarning);
    EXPECT_EQ(records[0].message, "Removed " + std::to_string(removed) + " temporary files left in " + dir_.path() +
                                      " by writes that did not finish");
}

// A name a game gives that holds the mark of the engine's own files is refused and named once, for
// saves and the file manager alike: no file of a game can be taken for a temporary or a lock file.
TEST_F(ContainerManagerTest, NamesOfTheEnginesOwnFormAreRefusedAndNamedOnce) {
    Container* c = Container::create();
    c->setInt(c->getSlot("hero"), "hp", 7);
    FileManager* files = FileManager::create(core_);
    for (const std::string name : {"slot.vell~Ab12Cd", "saves.vell~x/slot", ".vell~lock", "a.vell~"}) {
        SCOPED_TRACE(name);
        test::LogCapture capture;
        for (int twice = 0; twice < 2; ++twice) {
            EXPECT_EQ(save(c, name.c_str()), ContainerStatusFailed);
            EXPECT_EQ(load(c, name.c_str()), ContainerStatusFailed);
            uint32_t status = FileStatusNone;
            const uint32_t handle = files->createHandle();
            ASSERT_TRUE(files->write(
                handle, name.c_str(),
                [](FileManager*, uint32_t, uint32_t result, void* user) { *static_cast<uint32_t*>(user) = result; },
                &status));
            EXPECT_TRUE(test::pollUntil([&] { return status != FileStatusNone; }, [&] { files->update(); }));
            EXPECT_EQ(status, FileStatusFailed);
            files->releaseHandle(handle);
        }
        // Named once, by the name the game gave.
        for (const std::string& file : {name, name + ".json"}) {
            size_t count = 0;
            for (const test::LogRecord& record : capture.records())
                count += record.message == "The file name \"" + file + "\" is refused: names holding \".vell~\" are "
                                           "kept for the engine's own files (writes under way and locks), which a "
                                           "start may remove";
            EXPECT_EQ(count, file == name ? 1u : 0u) << file;
        }
    }
    FileManager::destroy(files);
    c->release();
    EXPECT_EQ(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator());
}

// Thousands of temporary files left behind are named in one line with their count; one another
// process holds the lock of (its write under way) stays, and those that cannot be removed are
// named in one line too.
TEST_F(ContainerManagerTest, StartNamesTheTemporaryFilesItRemovesInOneLine) {
    constexpr uint32_t kLeft = 2000;
    for (uint32_t i = 0; i < kLeft; ++i) writeAll(dir_.file("slot" + std::to_string(i) + ".json.vell~Ab12Cd"), "half");
    const std::string held = dir_.file("held.json.vell~Ab12Cd");
    writeAll(held, "under way");
    // Another process holds the lock, as a running copy's write holds its temporary's.
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(done[1]);
        const int fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
        char byte = 0;
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "l", 1) != 1 || read(done[0], &byte, 1) < 0) _exit(1);
        _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const std::string unremovable = dir_.file("locked");
    std::filesystem::create_directory(unremovable);
    for (const char* name : {"a.json.vell~Ab12Cd", "b.json.vell~Ab12Cd"}) writeAll(unremovable + "/" + name, "half");
    chmod(unremovable.c_str(), 0500);
    const bool canRemove = access(unremovable.c_str(), W_OK) == 0;  // as root the folder stays writable

    test::LogCapture capture;
    ContainerManager* starting = ContainerManager::create(core_);
    starting->stop();
    ContainerManager::destroy(starting);
    chmod(unremovable.c_str(), 0700);
    close(done[1]);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_EQ(status, 0);
    close(ready[0]);

    EXPECT_TRUE(pathExists(held.c_str()));
    EXPECT_FALSE(pathExists(dir_.file("slot0.json.vell~Ab12Cd").c_str()));
    const std::vector<test::LogRecord> records = capture.records();
    ASSERT_EQ(records.size(), canRemove ? 1u : 2u);
    EXPECT_EQ(records[0].message, "Removed " + std::to_string(kLeft + (canRemove ? 2 : 0)) +
                                      " temporary files left in " + dir_.path() + " by writes that did not finish");
    if (!canRemove) {
        EXPECT_EQ(records[1].level, LogError);
        EXPECT_EQ(records[1].message.rfind("Cannot remove 2 temporary files left in " + dir_.path() +
                                               " by writes that did not finish (" + unremovable + "/",
                                           0),
                  0u)
            << records[1].message;
    }
}

// The name of the file created in the watched folder while write runs, other than the file itself.
template <typename Write>
std::string temporaryNameOf(const std::string& folder, const std::string& file, Write write) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
    write();
    std::string name;
    alignas(inotify_event) char events[4096];
    for (ssize_t got = read(watch, events, sizeof(events)), at = 0; got > 0 && at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len > 0 && file != event->name) name = event->name;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    close(watch);
    return name;
}

// The real writes of every writer (the file manager's, a save's, the settings store's) make their
// temporary files under the one name the start's sweep knows: left behind as a killed write
// leaves them, each is removed.
TEST_F(ContainerManagerTest, StartRemovesTheTemporaryFileThatAKilledWriteOfEachWriterLeft) {
    manager_->stop();  // the fixture's manager has swept
    manager_->start();
    FileManager* files = FileManager::create(core_);
    bool written = false;
    const std::string fileTemporary = temporaryNameOf(dir_.path(), "profile.json", [&] {
        const uint32_t handle = files->createHandle();
        const std::string text = "{\"written\": \"by the file manager\"}";
        static_cast<MutableDataStream*>(files->getHandleStream(handle))->write(0, text.data(), static_cast<uint32_t>(text.size()));
        files->releaseHandleStream(handle);
        ASSERT_TRUE(files->write(
            handle, "profile.json", [](FileManager*, uint32_t, uint32_t status, void* user) {
                *static_cast<bool*>(user) = status == FileStatusSucceeded;
            },
            &written));
        const auto deadline = std::chrono::steady_clock::now() + kPollBound;
        while (files->requestsInFlight() != 0 && std::chrono::steady_clock::now() < deadline) {
            files->update();
            usleep(1000);
        }
        files->releaseHandle(handle);
    });
    FileManager::destroy(files);
    ASSERT_TRUE(written) << "the file manager's write did not arrive";
    Container* c = Container::create();
    c->setInt(c->getSlot("player"), "level", 3);
    const std::string saveTemporary =
        temporaryNameOf(dir_.path(), "slot.json", [&] { ASSERT_EQ(save(c, "slot"), ContainerStatusDone); });
    c->release();
    const std::string settingsTemporary = temporaryNameOf(dir_.path(), "settings.json", [&] {
        SystemDefaultDB settings(FilePath(dir_.file("settings.json")));
        ASSERT_TRUE(settings.write("volume", "7", 1));
    });
    const std::string names[] = {fileTemporary, saveTemporary, settingsTemporary};
    for (const std::string& name : names) {
        ASSERT_FALSE(name.empty());
        writeAll(dir_.file(name), "half a write");
    }

    ContainerManager* starting = ContainerManager::create(core_);
    starting->stop();
    for (const std::string& name : names) EXPECT_FALSE(pathExists(dir_.file(name).c_str())) << name << " was kept";
    for (const char* file : {"profile.json", "slot.json", "settings.json"})
        EXPECT_TRUE(pathExists(dir_.file(file).c_str())) << file;
    ContainerManager::destroy(starting);
}

// The names of the temporary files that saves of "crash" left in the folder.
std::vector<std::string> crashTemporaries(const std::string& folder, const std::string& container = "crash") {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(container + ".json.", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The descriptor on which the crash test's child reports its first finished save.
constexpr int kChildSignalFd = 3;

// The child of the crash test, started by it as a fresh process of this program: saves one
// container over and over until it is killed, and reports on its signal descriptor when the
// first save has finished. Skipped in ordinary runs.
TEST(ContainerCrashChild, SavesUntilKilled) {
    const char* folder = std::getenv("VELL_CRASH_CHILD_DIR");
    const char* first = std::getenv("VELL_CRASH_CHILD_GENERATION");
    if (folder == nullptr || first == nullptr) GTEST_SKIP() << "run by KilledSavesLeaveTheOldOrTheNewFile";
    setenv("VELL_DOCUMENTS_DIR", folder, 1);
    CoreContext* core = CoreContext::create(CoreContextDesc{}, 0);
    ContainerManager* manager = ContainerManager::create(core);
    Container* c = Container::create();
    const std::string padding(kCrashPadding, 'x');
    // Each save carries its generation, and a padding that starts with it.
    for (int generation = std::atoi(first);; ++generation) {
        DataNode* s = c->getSlot("state");
        c->setInt(s, "generation", generation);
        c->setString(s, "padding", (std::to_string(generation) + padding).c_str());
        ContainerRequest* r = manager->allocateRequest();
        r->setSave(c, "crash", nullptr, nullptr);
        manager->submit(r);
        while (r->getStatus() == ContainerStatusPending) {
            manager->update();
            std::this_thread::yield();
        }
        if (r->getStatus() != ContainerStatusDone) std::abort();
        manager->releaseRequest(r);
        if (generation == std::atoi(first)) {
            if (write(kChildSignalFd, "s", 1) != 1) std::abort();
            close(kChildSignalFd);
        }
    }
}

// The crash test's folder: under /var/tmp, which lives on disk, so that a save's write and flush
// take long enough for kills to land inside them (on a memory file system they are over in
// microseconds); under the fixture's folder where /var/tmp cannot be used. Removed at the end.
class CrashFolder {
public:
    explicit CrashFolder(const std::string& fallback) {
        char pattern[] = "/var/tmp/vell-crash-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            path_ = made_ = pattern;
        } else {
            path_ = fallback;
        }
    }
    ~CrashFolder() {
        std::error_code ec;
        if (!made_.empty()) std::filesystem::remove_all(made_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string made_;
};

// Waits for count more save temporaries of "crash" to be created in the watched folder; false
// when they do not come within the bound.
bool waitForTemporaries(int watch, int count) {
    const auto deadline = std::chrono::steady_clock::now() + kPollBound;
    alignas(inotify_event) char events[4096];
    while (count > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) != 1) continue;
        ssize_t got = read(watch, events, sizeof(events));
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && std::string(event->name).rfind("crash.json.", 0) == 0) --count;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return true;
}

// Drops the events that have queued up on the watch.
void drainEvents(int watch) {
    alignas(inotify_event) char events[4096];
    while (read(watch, events, sizeof(events)) > 0) {
    }
}

// A child process saves one container over and over and is killed at a random moment: after its
// first save has finished, shortly after one of its next saves has started to write. Every time,
// the file left behind loads whole, as one of the versions that were saved. Most kills land
// while a save is being written, as the temporary file left behind shows; a new manager removes
// those files.
TEST_F(ContainerManagerTest, KilledSavesLeaveTheOldOrTheNewFile) {
    constexpr int kRounds = 25;
    const CrashFolder folder(dir_.path());
    core_->environment()->setDocumentPath(FilePath(folder.path().c_str()));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.path().c_str(), IN_CREATE), 0);

    const std::string padding(kCrashPadding, 'x');
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::mt19937 random(20261214);
    int midWrite = 0;
    int lastGeneration = -1;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<std::string> before = crashTemporaries(folder.path());
        // A fresh process of this program, started without fork's limits on a threaded parent.
        std::vector<std::string> environment = {"VELL_CRASH_CHILD_DIR=" + folder.path(),
                                                "VELL_CRASH_CHILD_GENERATION=" + std::to_string(1000000 * (round + 1))};
        for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=ContainerCrashChild.SavesUntilKilled";
        char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
        int signal[2];
        ASSERT_EQ(pipe2(signal, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, signal[1], kChildSignalFd);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(signal[1]);

        // The random moment: the first save has finished, one of the next few has begun to
        // write, and a little more: at most a quarter of a millisecond, less than an optimised
        // build takes to write and flush the file.
        pollfd ready{signal[0], POLLIN, 0};
        int polled = poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kPollBound).count()));
        char byte = 0;
        const bool saved = polled == 1 && read(signal[0], &byte, 1) == 1;
        close(signal[0]);
        bool writing = false;
        if (saved) {
            drainEvents(watch);
            writing = waitForTemporaries(watch, std::uniform_int_distribution<int>(1, 3)(random));
            if (writing) usleep(std::uniform_int_distribution<int>(0, 250)(random));
        }
        kill(child, SIGKILL);
        int waitStatus = 0;
        waitpid(child, &waitStatus, 0);
        ASSERT_TRUE(saved) << "the child reported no finished save ("
                           << (polled == 0 ? "none within the bound" : "it ended first") << ")";
        ASSERT_TRUE(writing) << "the child began no further save within the bound";
        ASSERT_TRUE(WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGKILL);

        const std::vector<std::string> after = crashTemporaries(folder.path());
        if (std::any_of(after.begin(), after.end(), [&](const std::string& name) {
                return std::find(before.begin(), before.end(), name) == before.end();
            }))
            ++midWrite;
        Container* c = Container::create();
        ASSERT_EQ(load(c, "crash"), ContainerStatusDone);
        DataNode* s = c->getSlot("state");
        int generation = c->getInt(c->findAttribute(s, "generation"));
        EXPECT_EQ(std::string(c->getString(c->findAttribute(s, "padding"))), std::to_string(generation) + padding);
        EXPECT_GE(generation, 1000000 * (round + 1)) << "the first save of the round has finished";
        EXPECT_GT(generation, lastGeneration);
        lastGeneration = generation;
        c->release();
    }
    close(watch);
    EXPECT_GT(midWrite * 2, kRounds) << "only " << midWrite << " of " << kRounds << " kills landed mid-write";
    EXPECT_EQ(pythonCheck(folder.path() + "/crash.json"), "ok\n");

    // Temporary files still left behind go when the next manager starts.
    ContainerManager* next = ContainerManager::create(core_);
    next->stop();
    EXPECT_EQ(crashTemporaries(folder.path()), std::vector<std::string>{});
    ContainerManager::destroy(next);
}

// The child of the two-copies test, started by it as a fresh process of this program: saves one
// container a number of times while the parent starts managers on the same folder, and ends with
// status 3 at the first save that fails. Its first save is held at its lock, the temporary file
// made, until the parent lets it go. Skipped in ordinary runs.
TEST(ContainerSweepChild, SavesWhileOthersStart) {
    const char* folder = std::getenv("VELL_SWEEP_CHILD_DIR");
    const char* signals = std::getenv("VELL_SWEEP_CHILD_SIGNALS");
    if (folder == nullptr || signals == nullptr) GTEST_SKIP() << "run by AStartLeavesTheSavesOfAnotherCopyInFlight";
    test::LockGate gate(std::string(folder) + "/shared.json" + kTemporaryMark, signals);
    setenv("VELL_DOCUMENTS_DIR", folder, 1);
    CoreContext* core = CoreContext::create(CoreContextDesc{}, 0);
    ContainerManager* manager = ContainerManager::create(core);
    Container* c = Container::create();
    c->setString(c->getSlot("state"), "padding", std::string(kCrashPadding, 'x').c_str());
    for (int generation = 0; generation < 150; ++generation) {
        c->setInt(c->getSlot("state"), "generation", generation);
        ContainerRequest* r = manager->allocateRequest();
        r->setSave(c, "shared", nullptr, nullptr);
        manager->submit(r);
        while (r->getStatus() == ContainerStatusPending) {
            manager->update();
            std::this_thread::yield();
        }
        if (r->getStatus() != ContainerStatusDone) std::_Exit(3);
        manager->releaseRequest(r);
    }
    c->release();
    ContainerManager::destroy(manager);
    CoreContext::destroy(core);
}

// Two copies of the game on one documents folder: one saves over and over while the other starts
// again and again. A start removes no temporary file of a save in flight, so every save of the
// first copy lands; what a killed save left behind still goes. The first start runs while the
// other copy's first save is held with its temporary file made and locked.
TEST_F(ContainerManagerTest, AStartLeavesTheSavesOfAnotherCopyInFlight) {
    const CrashFolder folder(dir_.path());
    core_->environment()->setDocumentPath(FilePath(folder.path().c_str()));
    writeAll(folder.path() + "/killed.json.vell~Ab12Cd", "half a save");
    const test::TempDir signals;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const int child = test::startProcess(
        {self, "--gtest_filter=ContainerSweepChild.SavesWhileOthersStart"},
        {"VELL_SWEEP_CHILD_DIR=" + folder.path(), "VELL_SWEEP_CHILD_SIGNALS=" + signals.path()}, {}, "/dev/null");
    ASSERT_GT(child, 0);
    const bool held = test::waitUntil([&] { return pathExists(test::LockGate::held(signals.path()).c_str()); });
    std::vector<std::string> inFlight;
    if (held) {
        ContainerManager* starting = ContainerManager::create(core_);
        starting->stop();
        ContainerManager::destroy(starting);
        inFlight = crashTemporaries(folder.path(), "shared");
    }
    writeAll(test::LockGate::go(signals.path()), "");
    EXPECT_TRUE(held) << "the other copy's first save was not held";
    EXPECT_EQ(inFlight.size(), 1u) << "the start removed the temporary file of the save in flight";
    int status = 0;
    int starts = 1;
    while (waitpid(child, &status, WNOHANG) == 0) {
        ContainerManager* starting = ContainerManager::create(core_);
        starting->stop();
        ContainerManager::destroy(starting);
        ++starts;
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the saving copy did not end by itself";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a save of the other copy failed during " << starts << " starts";
    EXPECT_FALSE(pathExists((folder.path() + "/killed.json.vell~Ab12Cd").c_str()));
    Container* c = Container::create();
    ASSERT_EQ(load(c, "shared"), ContainerStatusDone);
    EXPECT_EQ(c->getInt(c->findAttribute(c->getSlot("state"), "generation")), 149);
    c->release();
}

}  // namespace

// A save whose flush stalls (a slow disk, a network file system) runs on in the background: the
// manager is not busy for it, so no frame waits on it, and it is delivered once the disk answers.
TEST_F(ContainerManagerTest, ASaveStalledInItsFlushKeepsNothingWaiting) {
    test::TempDir signals;
    Container* c = Container::create();
    c->setInt(c->getSlot("player"), "level", 3);
    ContainerRequest* request = manager_->allocateRequest();
    request->setSave(c, "slow", this, &record);
    {
        test::FlushGate gate(dir_.file("slow.json"), signals.path());
        ASSERT_TRUE(manager_->submit(request));
        manager_->update();
        const bool stalled = test::waitUntil([&] { return pathExists(test::FlushGate::held(signals.path()).c_str()); });
        EXPECT_TRUE(stalled);
        EXPECT_FALSE(manager_->isBusy()) << "a frame would wait on the stalled save";
        test::writeAll(test::FlushGate::go(signals.path()), "");
    }
    pollUntil(1);
    EXPECT_EQ(deliveries_[0].status, ContainerStatusDone);
    manager_->releaseRequest(request);
    c->release();
}

// The end of a run waits a bounded while for a merging save that waits for the document folder's
// lock, which another copy of this machine holds (here a lock of this process, on a file system
// without file locks): then the save gives the lock up, is named as not written and kept beside
// its file to be folded in by the next save of it, and the end goes on; the holder's lock file
// stays its own.
TEST_F(ContainerManagerTest, TheEndGivesUpASaveWaitingForAnotherCopysLock) {
    test::RefusedLocks refused;
    auto holder = std::make_unique<FolderLock>(dir_.path().c_str());
    ASSERT_TRUE(holder->holdsLockFile());
    Container* c = Container::create();
    c->setInt(c->getSlot("player"), "level", 3);
    ContainerRequest* request = manager_->allocateRequest();
    request->setMergingSave(c, "gc-data", [](Container*, Container&) {}, this, &record);
    ASSERT_TRUE(manager_->submit(request));
    manager_->update();
    manager_->detachRequest(request);
    c->release();
    test::LogCapture capture;
    std::atomic<bool> ended{false};
    std::thread ending([&] {
        ContainerManager::destroy(manager_);
        ended = true;
    });
    const bool endedOnItsOwn = test::waitUntil([&] { return ended.load(); });
    EXPECT_TRUE(endedOnItsOwn) << "the end waited for the lock's holder";
    holder.reset();
    ending.join();
    manager_ = ContainerManager::create(core_);
    const std::string unmerged = dir_.file("gc-data.json.vell~unmerged");
    EXPECT_TRUE(capture.contains("ContainerManager", "Save " + dir_.file("gc-data.json") +
                                                         " was not written before the end: it is kept in " + unmerged +
                                                         ", and the next save of it takes it in"));
    EXPECT_FALSE(pathExists(dir_.file("gc-data.json").c_str()));
    EXPECT_TRUE(pathExists(unmerged.c_str()));
    // The next merging save of it folds what was kept into the file, and removes it.
    EXPECT_EQ(saveCoinsKeepingLevel("gc-data", 9), std::make_pair(3, 9));
    EXPECT_FALSE(pathExists(unmerged.c_str()));
}

// A save held up in its flush (a disk that stalls) does not hold the end past its bounded wait:
// the end keeps the save beside its file and names it, and the next start writes it in the file's
// place.
TEST_F(ContainerManagerTest, TheEndKeepsASaveStalledInItsFlushAndTheNextStartWritesIt) {
    test::TempDir signals;
    test::LogCapture capture;
    Container* c = Container::create();
    c->setInt(c->getSlot("player"), "level", 4);
    ContainerRequest* request = manager_->allocateRequest();
    request->setSave(c, "slow", this, &record);
    const std::string kept = dir_.file("slow.json.vell~kept");
    {
        test::FlushGate gate(dir_.file("slow.json"), signals.path());
        ASSERT_TRUE(manager_->submit(request));
        manager_->update();
        ASSERT_TRUE(test::waitUntil([&] { return pathExists(test::FlushGate::held(signals.path()).c_str()); }));
        manager_->detachRequest(request);
        c->release();
        std::atomic<bool> ended{false};
        std::thread ending([&] {
            ContainerManager::destroy(manager_);
            ended = true;
        });
        const bool endedOnItsOwn = test::waitUntil([&] { return ended.load(); });
        EXPECT_TRUE(endedOnItsOwn) << "the end waited for the stalled flush";
        EXPECT_TRUE(capture.contains("ContainerManager", "Save " + dir_.file("slow.json") +
                                                             " was not written before the end: it is kept in " + kept +
                                                             ", and the next start writes it"));
        EXPECT_TRUE(pathExists(kept.c_str()));
        // The next start, while the first run's flush still stalls. Its worker names the save just
        // after the rename: both are waited for.
        manager_ = ContainerManager::create(core_);
        const std::string writtenNow = "Save " + dir_.file("slow.json") +
                                       ", which an earlier run could not write before its end, is written now from " +
                                       kept;
        const bool written = test::waitUntil([&] {
            manager_->update();
            return !pathExists(kept.c_str()) && capture.contains("ContainerManager", writtenNow);
        });
        EXPECT_TRUE(written);
        test::writeAll(test::FlushGate::go(signals.path()), "");
        ending.join();
    }
    Container* written = Container::create();
    ASSERT_EQ(load(written, "slow"), ContainerStatusDone);
    EXPECT_EQ(written->getInt(written->findAttribute(written->getSlot("player"), "level")), 4);
    written->release();
}

// A merging save held up after its lock is had (reading the file on a disk that stalls; here its
// merge waits) does not hold the end, and is not lost: the end keeps the document as it was given
// beside the file, and the next save of it folds it in.
TEST_F(ContainerManagerTest, TheEndKeepsAMergingSaveHeldUpBetweenItsLockAndItsWrite) {
    static std::atomic<bool> merging{false}, goOn{false};
    merging = false;
    goOn = false;
    test::LogCapture capture;
    Container* c = Container::create();
    c->setInt(c->getSlot("player"), "level", 5);
    ContainerRequest* request = manager_->allocateRequest();
    request->setMergingSave(c, "held", [](Container*, Container&) {
        merging = true;
        (void)test::waitUntil([] { return goOn.load(); });
    }, this, &record);
    ASSERT_TRUE(manager_->submit(request));
    manager_->update();
    ASSERT_TRUE(test::waitUntil([] { return merging.load(); }));
    manager_->detachRequest(request);
    c->release();
    std::atomic<bool> ended{false};
    std::thread ending([&] {
        ContainerManager::destroy(manager_);
        ended = true;
    });
    const bool endedOnItsOwn = test::waitUntil([&] { return ended.load(); });
    EXPECT_TRUE(endedOnItsOwn) << "the end waited for the held-up save";
    ending.join();
    const std::string unmerged = dir_.file("held.json.vell~unmerged");
    EXPECT_TRUE(capture.contains("ContainerManager", "Save " + dir_.file("held.json") +
                                                         " was not written before the end: it is kept in " + unmerged +
                                                         ", and the next save of it takes it in"));
    EXPECT_TRUE(pathExists(unmerged.c_str()));
    // The given-up worker goes on once its merge does; what it writes is its own business.
    goOn = true;
    manager_ = ContainerManager::create(core_);
    EXPECT_EQ(saveCoinsKeepingLevel("held", 2), std::make_pair(5, 2));
}

// A save an earlier run kept at its end is put in place of its file when that file is first
// loaded, unless the file there is newer (another copy saved it since): then it is named and left.
TEST_F(ContainerManagerTest, ALoadFindsASaveKeptByAnEarlierEndInPlaceUnlessTheFileIsNewer) {
    const struct {
        const char* name;
        bool fileNewer;
        int32_t loaded;
    } cases[] = {{"older", false, 2}, {"newer", true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.file(std::string(c.name) + ".json");
        const std::string kept = file + ".vell~kept";
        pythonWrite(file, R"({"container": {"hero": {"hp": 1}}})");
        pythonWrite(kept, R"({"container": {"hero": {"hp": 2}}})");
        const auto keptAt = std::filesystem::last_write_time(kept);
        std::filesystem::last_write_time(file, c.fileNewer ? keptAt + std::chrono::seconds(60)
                                                           : keptAt - std::chrono::seconds(60));
        test::LogCapture capture;
        Container* loaded = Container::create();
        ASSERT_EQ(load(loaded, c.name), ContainerStatusDone);
        EXPECT_EQ(loaded->getInt(loaded->findAttribute(loaded->getSlot("hero"), "hp")), c.loaded);
        loaded->release();
        EXPECT_EQ(pathExists(kept.c_str()), c.fileNewer);
        EXPECT_TRUE(capture.contains("ContainerManager",
                                     c.fileNewer ? "Save " + file + " kept in " + kept +
                                                       " by an earlier run is older than the save there now: it is "
                                                       "left there"
                                                 : "Save " + file +
                                                       ", which an earlier run could not write before its end, is "
                                                       "written now from " + kept));
    }
}
