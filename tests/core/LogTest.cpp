#include "TestSupport.h"

#include "core/Exception.h"
#include "core/Log.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vell;

namespace {

void collect(void* user, const char* line) {
    static_cast<std::vector<std::string>*>(user)->push_back(line);
}

// Runs the logger in a fresh temporary working folder so that module files land there.
class LoggerTest : public testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        setLogLevels(15);
        addLogListener(&lines_, &collect);
    }
    void TearDown() override {
        removeLogListener(&lines_);
        shutdownLog();
        setLogLevels(15);
        std::filesystem::current_path(previous_);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
        return names;
    }

    test::TempDir dir_;
    std::filesystem::path previous_;
    std::vector<std::string> lines_;
};

}  // namespace

TEST_F(LoggerTest, FirstErrorGoesToStdoutAndListenersWithoutFile) {
    testing::internal::CaptureStdout();
    logMessage("Tester", LogError, "broke %d", 7);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(lines_.size(), 1u);
    const std::string& line = lines_[0];
    std::string expectedTail = std::to_string(gettid()) + " [Error] Tester: broke 7";
    EXPECT_EQ(line.size(), 7 + expectedTail.size());
    EXPECT_EQ(line.substr(7), expectedTail);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(isdigit(static_cast<unsigned char>(line[i])));
    EXPECT_EQ(line[6], ' ');
    EXPECT_EQ(out, line + "\n");
    EXPECT_TRUE(files().empty());
}

TEST_F(LoggerTest, FileOutputOnly) {
    setLogModuleOutputs("Filer", LogToFile);
    testing::internal::CaptureStdout();
    logMessage("Filer", LogWarning, "first");
    logMessage("Filer", LogWarning, "second");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(lines_.empty());
    std::vector<std::string> names = files();
    ASSERT_EQ(names.size(), 1u);
    // "VellLog-" yymmdd "-" HHMMSS "-" module ".txt"
    const std::string& name = names[0];
    EXPECT_EQ(name.rfind("VellLog-", 0), 0u);
    EXPECT_EQ(name.size(), std::string("VellLog-yymmdd-HHMMSS-Filer.txt").size());
    EXPECT_EQ(name.substr(name.size() - 10), "-Filer.txt");
    std::ifstream in(dir_.file(name));
    std::string a, b;
    std::getline(in, a);
    std::getline(in, b);
    EXPECT_NE(a.find("[Warning] Filer: first"), std::string::npos);
    EXPECT_NE(b.find("[Warning] Filer: second"), std::string::npos);
}

TEST_F(LoggerTest, TraceHasNoPrefixAndFollowsMask) {
    setLogModuleOutputs("Trace", LogToListeners);
    logMessage("Trace", LogTrace, "t");
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].substr(7), std::to_string(gettid()) + " Trace: t");
    disableLogLevels(LogTrace);
    logMessage("Trace", LogTrace, "hidden");
    EXPECT_EQ(lines_.size(), 1u);
    {
        ProfileScope scope("Trace", "file.cpp", 12, "fn");
    }
    EXPECT_EQ(lines_.size(), 1u);
    enableLogLevels(LogTrace);
    {
        ProfileScope scope("Trace", "file.cpp", 12, "fn");
    }
    ASSERT_EQ(lines_.size(), 3u);
    EXPECT_NE(lines_[1].find("Trace: file.cpp:12 fn begin"), std::string::npos);
    EXPECT_NE(lines_[2].find("Trace: file.cpp fn end"), std::string::npos);
}

TEST_F(LoggerTest, LongMessagesAreCut) {
    setLogModuleOutputs("Long", LogToListeners);
    std::string huge(10000, 'y');
    logMessage("Long", LogError, "%s", huge.c_str());
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].size(), kLogLineSize - 1);
}

TEST_F(LoggerTest, ListenersAreRemovedByUser) {
    std::vector<std::string> other;
    addLogListener(&other, &collect);
    removeLogListener(&lines_);
    logMessage("Listen", LogError, "x");
    EXPECT_TRUE(lines_.empty());
    EXPECT_EQ(other.size(), 1u);
    removeLogListener(&other);
    std::vector<std::string> many[kMaxLogListeners + 1];
    int added = 0;
    for (auto& v : many) added += addLogListener(&v, &collect) ? 1 : 0;
    EXPECT_EQ(added, static_cast<int>(kMaxLogListeners));
    for (auto& v : many) removeLogListener(&v);
}

TEST(LogEntry, DiscardsWithoutSinkAndRoutesToSink) {
    log("Quiet", LogError, "nobody hears %s", "this");
    test::LogCapture capture;
    log("Loud", LogError, "value %d", 3);
    EXPECT_TRUE(capture.contains("Loud", "value 3"));
}

TEST(ExceptionTest, TellsMessageOrCodeText) {
    EXPECT_STREQ(Exception(InvalidData).what(), "VELL: Invalid data");
    EXPECT_STREQ(Exception(InvalidData, "bad vector").what(), "bad vector");
    EXPECT_STREQ(Exception(NotFound).what(), "VELL: Not found");
    EXPECT_STREQ(Exception(PthreadError).what(), "VELL: pthread error");
    EXPECT_STREQ(Exception(99).what(), "VELL: Unknown error");
    EXPECT_EQ(Exception(FileReadError).code(), 8);
    try {
        throw Exception(InvalidData, "m");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "m");
    }
}

TEST(FatalPath, ReportsAndCallsHandler) {
    test::LogCapture capture;
    EXPECT_FATAL(fatal("Pool", "exhausted %d", 4), "exhausted 4");
    EXPECT_TRUE(capture.contains("Pool", "exhausted 4"));
}
