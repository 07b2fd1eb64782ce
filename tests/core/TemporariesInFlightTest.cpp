// The temporary files of atomic writes under way, as the handler of a signal that ends the process
// removes them: the temporary of a write goes, the file it was to replace stays, and a write begun
// after the removal makes no temporary. The removal is for a process about to end, so it runs in a
// child process of its own.

#include "TestSupport.h"

#include "core/Platform.h"
#include "core/TemporariesInFlight.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace vell::test {
namespace {

TEST(TemporariesInFlightTest, RemovalTakesTheTemporaryUnderWayAndLeavesTheFileItReplaces) {
    TempDir dir;
    const std::string save = dir.file("save.json");
    writeAll(save, "last good");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string temporary = save + ".XXXXXX";
        TemporaryInFlight inFlight;
        const int fd = inFlight.create(temporary, O_CLOEXEC);
        if (fd < 0 || write(fd, "half", 4) != 4 || access(temporary.c_str(), F_OK) != 0) _exit(2);
        removeTemporariesInFlight();
        if (access(temporary.c_str(), F_OK) == 0) _exit(3);
        // Begun after the removal: no temporary is made, and the error says why.
        std::string later = save + ".XXXXXX";
        TemporaryInFlight laterInFlight;
        if (laterInFlight.create(later, O_CLOEXEC) >= 0 || errno != EINTR) _exit(4);
        if (writeFileAtomically("new", 3, save.c_str())) _exit(5);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"save.json"});
    EXPECT_EQ(readAll(save), "last good");
}

}  // namespace
}  // namespace vell::test
