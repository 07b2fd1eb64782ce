// Keeping a file aside: the first free name past the copies kept before, found in a few looks
// however many copies there are, never over a name that is taken, a link that leads nowhere
// included.

#include "RefusedRenameFlags.h"
#include "TestSupport.h"

#include "core/Platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace vell::test {
namespace {

// The next free name is had at the first rename, with no copy kept, one, or thousands (each
// further damaged load would otherwise try every copy's name in turn).
TEST(MoveAsideTest, TheNextFreeNameIsHadWithoutTryingEachCopysName) {
    const struct {
        int copies;
        const char* kept;
    } kCases[] = {{0, ".corrupt"}, {1, ".corrupt-2"}, {2, ".corrupt-3"}, {3000, ".corrupt-3001"}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(std::to_string(k.copies) + " copies");
        TempDir dir;
        const std::string file = dir.file("save.json");
        if (k.copies != 0) takeMovedAsideNames(file + ".corrupt", k.copies);
        writeAll(file, "damaged");
        RenameCount renames;
        EXPECT_EQ(std::string(moveAside(file.c_str(), "corrupt").c_str()), file + k.kept);
        EXPECT_EQ(renames.calls(), 1);
        EXPECT_EQ(readAll(file + k.kept), "damaged");
        EXPECT_FALSE(pathExists(file.c_str()));
        if (k.copies != 0) {
            const std::string last = file + ".corrupt" + (k.copies == 1 ? "" : "-" + std::to_string(k.copies));
            EXPECT_EQ(readAll(last), last);
        }
    }
}

// Among the copies, a name the player freed and links (one leading nowhere, one to a file outside)
// stand: the file takes a name that nothing had, and every copy and link stays as it was.
TEST(MoveAsideTest, NoNameThatIsTakenIsReplacedAmongGapsAndLinks) {
    TempDir dir;
    TempDir outside;
    const std::string file = dir.file("save.json");
    const std::string first = file + ".corrupt";
    takeMovedAsideNames(first, 40);
    ASSERT_EQ(unlink((first + "-7").c_str()), 0);
    ASSERT_EQ(unlink((first + "-16").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("nowhere").c_str(), (first + "-16").c_str()), 0);
    writeAll(outside.file("kept"), "outside");
    ASSERT_EQ(symlink(outside.file("kept").c_str(), (first + "-41").c_str()), 0);
    writeAll(file, "damaged");
    const std::string kept = moveAside(file.c_str(), "corrupt").c_str();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(readAll(kept), "damaged");
    struct stat info;
    ASSERT_EQ(lstat(kept.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    for (int i = 1; i <= 40; ++i) {
        const std::string copy = i == 1 ? first : first + "-" + std::to_string(i);
        if (copy == kept || i == 16) continue;
        if (i == 7)
            EXPECT_FALSE(pathExists(copy.c_str()));
        else
            EXPECT_EQ(readAll(copy), copy);
    }
    EXPECT_EQ(readAll(outside.file("kept")), "outside");
    for (const auto& [link, target] : {std::pair{first + "-16", dir.file("nowhere")},
                                       std::pair{first + "-41", outside.file("kept")}}) {
        char read[PATH_MAX] = {};
        EXPECT_GT(readlink(link.c_str(), read, sizeof(read) - 1), 0) << link;
        EXPECT_EQ(std::string(read), target);
    }
}

}  // namespace
}  // namespace vell::test
