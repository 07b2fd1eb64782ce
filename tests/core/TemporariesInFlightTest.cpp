// The temporary files of atomic writes under way, as the ending of the process removes them: the
// temporary of a write goes, the file it was to replace stays, and a write begun after the removal
// makes no temporary; across threads, a write still filling its entry as the ending passes makes
// no file, and the ending waits for a file another thread is making and then removes it. The
// removal is for a process about to end, so each case runs in a child process of its own, its
// threads made to cross at the table's steps.

#include "TestSupport.h"
#include "WaitFor.h"

#include "core/Platform.h"
#include "core/TemporariesInFlight.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vell::test {
namespace {

// The names in the folder.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// The folder holds the save as it was before the case, and nothing beside it.
void expectTheSaveAlone(const TempDir& dir) {
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"save.json"});
    EXPECT_EQ(readAll(dir.file("save.json")), "last good");
}

// Runs the case in a child process; its exit status, 0 when every check held.
template <typename Case>
int inChild(Case run) {
    const pid_t child = fork();
    if (child == 0) _exit(run());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(TemporariesInFlightTest, RemovalTakesTheTemporaryUnderWayAndLeavesTheFileItReplaces) {
    TempDir dir;
    const std::string save = dir.file("save.json");
    writeAll(save, "last good");
    const int status = inChild([&] {
        std::string temporary = save + ".XXXXXX";
        TemporaryInFlight inFlight;
        const int fd = inFlight.create(temporary, O_CLOEXEC);
        if (fd < 0 || write(fd, "half", 4) != 4 || access(temporary.c_str(), F_OK) != 0) return 2;
        beginProcessEnd();
        if (access(temporary.c_str(), F_OK) == 0) return 3;
        // Begun after the removal: no temporary is made, and the error says why.
        std::string later = save + ".XXXXXX";
        TemporaryInFlight laterInFlight;
        if (laterInFlight.create(later, O_CLOEXEC) >= 0 || errno != EINTR) return 4;
        if (writeFileAtomically("new", 3, save.c_str())) return 5;
        return 0;
    });
    EXPECT_EQ(status, 0);
    expectTheSaveAlone(dir);
}

// Where the writing thread and the ending meet, for the step hook (a plain function).
struct Crossing {
    std::atomic<bool> atStep{false};    // the writer has reached the step
    std::atomic<bool> go{false};        // the writer may go on
    std::atomic<bool> created{false};   // the writer's create has returned
    std::atomic<bool> waited{false};    // the ending waited for the writer's creation
    TemporaryStep step = TemporaryStep::Filling;
};
Crossing gCrossing;

void meet(TemporaryStep step) {
    if (step == TemporaryStep::WaitingForCreation) {
        // The ending waits here until the writer's file exists, so that it finds it made.
        if (!gCrossing.waited.exchange(true)) {
            gCrossing.go.store(true);
            if (!waitUntil([] { return gCrossing.created.load(); })) _exit(10);
        }
        return;
    }
    if (step != gCrossing.step) return;
    gCrossing.atStep.store(true);
    if (!waitUntil([] { return gCrossing.go.load(); })) _exit(11);
}

// The writer's thread: creates a temporary beside the save and says what it got.
struct Writer {
    explicit Writer(const std::string& save)
        : name(save + ".save-XXXXXX"), thread([this] {
              fd = inFlight.create(name, O_CLOEXEC);
              error = errno;
              gCrossing.created.store(true);
          }) {}
    std::string name;
    TemporaryInFlight inFlight;
    int fd = -1;
    int error = 0;
    std::thread thread;
};

// An ending that passes while another thread is still filling its entry does not wait for it; that
// thread then sees the process ending and makes no file.
TEST(TemporariesInFlightTest, AWriteStillFillingItsEntryAsTheEndingPassesMakesNoFile) {
    TempDir dir;
    const std::string save = dir.file("save.json");
    writeAll(save, "last good");
    const int status = inChild([&] {
        gCrossing.step = TemporaryStep::Filling;
        setTemporaryStepHook(&meet);
        Writer writer(save);
        if (!waitUntil([] { return gCrossing.atStep.load(); })) return 2;
        beginProcessEnd();
        const bool waited = gCrossing.waited.load();
        gCrossing.go.store(true);
        writer.thread.join();
        if (waited) return 3;
        if (writer.fd >= 0 || writer.error != EINTR) return 4;
        return 0;
    });
    EXPECT_EQ(status, 0);
    expectTheSaveAlone(dir);
}

// An ending that comes while another thread is making its file (the name complete, mkostemp at
// work) waits until the file is there and removes it.
TEST(TemporariesInFlightTest, TheEndingWaitsForAFileAnotherThreadIsMakingAndRemovesIt) {
    TempDir dir;
    const std::string save = dir.file("save.json");
    writeAll(save, "last good");
    const int status = inChild([&] {
        gCrossing.step = TemporaryStep::Creating;
        setTemporaryStepHook(&meet);
        Writer writer(save);
        if (!waitUntil([] { return gCrossing.atStep.load(); })) return 2;
        std::thread ending(&beginProcessEnd);
        ending.join();
        // An ending that did not wait has let the writer go on by now: its file is left.
        gCrossing.go.store(true);
        writer.thread.join();
        if (!gCrossing.waited.load()) return 3;
        if (writer.fd < 0) return 4;
        if (access(writer.name.c_str(), F_OK) == 0) return 5;
        return 0;
    });
    EXPECT_EQ(status, 0);
    expectTheSaveAlone(dir);
}

}  // namespace
}  // namespace vell::test
