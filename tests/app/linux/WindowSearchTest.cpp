// The window tests' search on a stand-in xdotool that fails as the real one does when a window is
// destroyed between listing the windows and asking for their attributes.

#include "TestSupport.h"
#include "WindowSearch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace vell::test {
namespace {

constexpr const char* kLostWindow =
    "X Error of failed request:  BadWindow (invalid Window parameter)\n"
    "  Major opcode of failed request:  3 (X_GetWindowAttributes)\n";

struct SearchCase {
    const char* name;
    int lostSearches;     // searches that end in BadWindow before one runs to its end
    const char* output;   // what that one then prints
    int status;           // and its exit status
    WindowWait wait;
    int expectedSearches;
    const char* expectedIds;  // space-separated
    const char* expectedError;  // a part of the error; "" for none
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class WindowSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(WindowSearchTest, SearchesAgainWhileAWindowIsLostMidway) {
    const SearchCase& c = GetParam();
    TempDir bin;
    const std::string script = bin.file("xdotool");
    writeAll(script, "#!/bin/sh\n"
                     "n=$(($(cat '" + bin.file("count") + "' 2>/dev/null || echo 0) + 1))\n"
                     "echo $n > '" + bin.file("count") + "'\n"
                     "if [ $n -le " + std::to_string(c.lostSearches) + " ]; then printf '" + kLostWindow +
                     "' >&2; exit 1; fi\n"
                     "printf '" + c.output + "'\n"
                     "exit " + std::to_string(c.status) + "\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    ScopedEnv path("PATH", bin.path() + ":" + std::getenv("PATH"));

    const FoundWindows found = findWindows("", "^Launcher$", c.wait);
    EXPECT_EQ(std::atoi(readAll(bin.file("count")).c_str()), c.expectedSearches);
    std::string ids;
    for (const std::string& id : found.ids) ids += (ids.empty() ? "" : " ") + id;
    EXPECT_EQ(ids, c.expectedIds);
    if (*c.expectedError == 0)
        EXPECT_EQ(found.error, "");
    else
        EXPECT_NE(found.error.find(c.expectedError), std::string::npos) << found.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowSearchTest,
    ::testing::Values(
        SearchCase{"FoundAfterLosingWindows", 3, "41943041\\n", 0, WindowWait::UntilVisible, 4, "41943041", ""},
        SearchCase{"NoneAfterLosingAWindow", 1, "", 1, WindowWait::No, 2, "", ""},
        SearchCase{"GivesUpWhenEverySearchLosesOne", kWindowSearchAttempts, "", 0, WindowWait::UntilVisible,
                   kWindowSearchAttempts, "", "lost a window midway in each of"},
        SearchCase{"OtherFailuresAreNotRepeated", 0, "Failed creating new xdo instance", 1, WindowWait::No, 1, "",
                   "Failed creating new xdo instance"}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vell::test
