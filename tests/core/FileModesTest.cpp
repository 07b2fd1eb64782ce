// The modes of the files the engine writes, each kind written by a fresh process of this program
// started under a real umask.

#include "TestSupport.h"
#include "WaitFor.h"

#include "core/Container.h"
#include "core/ContainerManager.h"
#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/FileManager.h"
#include "core/SystemDefaultDB.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vell {
namespace {

// What the child writes, relative to its folder.
const char* const kWritten[] = {"saved.json", "merged.json", "notes/one.txt", "settings.json"};

// The child of the modes test: writes a save, a merging save, a file manager's file and the
// settings into the folder it is given. Skipped in ordinary runs.
TEST(FileModesChild, WritesEachKind) {
    const char* folder = std::getenv("VELL_FILE_MODES_CHILD_DIR");
    if (folder == nullptr) GTEST_SKIP() << "run by EachWrittenFileTakesWhatTheUmaskLeaves";
    setenv("VELL_DOCUMENTS_DIR", folder, 1);
    CoreContext* core = CoreContext::create(CoreContextDesc{}, 0);
    ContainerManager* containers = ContainerManager::create(core);
    Container* c = Container::create();
    c->setInt(c->getSlot("hero"), "hp", 7);
    for (bool merging : {false, true}) {
        ContainerRequest* r = containers->allocateRequest();
        if (merging) r->setMergingSave(c, "merged", [](Container*, Container&) {}, nullptr, nullptr);
        else r->setSave(c, "saved", nullptr, nullptr);
        ASSERT_TRUE(containers->submit(r));
        EXPECT_TRUE(test::pollUntil([&] { return r->getStatus() != ContainerStatusPending; },
                                    [&] { containers->update(); }));
        EXPECT_EQ(r->getStatus(), ContainerStatusDone);
        containers->releaseRequest(r);
    }
    c->release();
    ContainerManager::destroy(containers);

    FileManager* files = FileManager::create(core);
    const uint32_t handle = files->createHandle();
    auto* stream = static_cast<MutableDataStream*>(files->getHandleStream(handle));
    stream->write(0, "notes", 5);
    files->releaseHandleStream(handle);
    uint32_t status = FileStatusNone;
    auto done = [](FileManager*, uint32_t, uint32_t result, void* user) { *static_cast<uint32_t*>(user) = result; };
    ASSERT_TRUE(files->write(handle, "notes/one.txt", done, &status));
    EXPECT_TRUE(test::pollUntil([&] { return status != FileStatusNone; }, [&] { files->update(); }));
    EXPECT_EQ(status, FileStatusSucceeded);
    files->releaseHandle(handle);
    FileManager::destroy(files);
    CoreContext::destroy(core);

    EXPECT_TRUE(SystemDefaultDB(FilePath(std::string(folder) + "/settings.json")).write("key", "v", 1));
}

// Every file the engine writes takes what the process's umask leaves of 0666, as a file any
// program makes: under umask 077 a player's saves and settings are theirs alone.
TEST(FileModes, EachWrittenFileTakesWhatTheUmaskLeaves) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const mode_t mask : {mode_t{077}, mode_t{022}}) {
        char octal[8];
        std::snprintf(octal, sizeof(octal), "%03o", static_cast<unsigned>(mask));
        SCOPED_TRACE(std::string("umask ") + octal);
        test::TempDir dir;
        test::ScopedEnv folder("VELL_FILE_MODES_CHILD_DIR", dir.path());
        const test::ProcessResult run = test::runProcess({"sh", "-c", std::string("umask ") + octal +
                                                                          " && exec \"$0\" \"$@\"",
                                                          self, "--gtest_filter=FileModesChild.WritesEachKind"});
        ASSERT_EQ(run.status, 0) << run.output;
        for (const char* name : kWritten) {
            struct stat info;
            ASSERT_EQ(stat(dir.file(name).c_str(), &info), 0) << name;
            EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << name;
        }
    }
}

}  // namespace
}  // namespace vell
