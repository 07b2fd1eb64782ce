#include "TestSupport.h"

#include "core/Log.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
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

// The message part of a formatted line: what follows "<module>: ".
std::string messageOf(const std::string& line) {
    const size_t colon = line.find(": ");
    return colon == std::string::npos ? line : line.substr(colon + 2);
}

std::vector<std::string> messagesOf(const std::vector<std::string>& lines) {
    std::vector<std::string> messages;
    for (const std::string& line : lines) messages.push_back(messageOf(line));
    return messages;
}

// Runs the call on another thread and waits for it; a call still blocked after a minute means the
// log deadlocked, and the test program stops instead of hanging.
template <typename F>
void runOrReportDeadlock(F call, const char* what) {
    std::promise<void> finished;
    std::thread caller([&] {
        call();
        finished.set_value();
    });
    if (finished.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "%s: the log deadlocked\n", what);
        std::abort();
    }
    caller.join();
}

TEST_F(LoggerTest, AListenerMayLogAndRemoveItself) {
    // Added before lines_'s listener: it logs in reply to "outer", then removes itself.
    struct Echo {
        std::vector<std::string> lines;
        static void listen(void* user, const char* line) {
            auto* echo = static_cast<Echo*>(user);
            echo->lines.push_back(line);
            if (messageOf(line) != "outer") return;
            logMessage("Echo", LogWarning, "inner");
            removeLogListener(echo);
        }
    } echo;
    removeLogListener(&lines_);
    addLogListener(&echo, &Echo::listen);
    addLogListener(&lines_, &collect);
    setLogModuleOutputs("Echo", LogToListeners);
    runOrReportDeadlock(
        [] {
            logMessage("Echo", LogWarning, "outer");
            logMessage("Echo", LogWarning, "after");
        },
        "a listener that logs");
    // Every listener sees the lines in the order they were written.
    EXPECT_EQ((std::vector<std::string>{"outer", "inner", "after"}), messagesOf(lines_));
    EXPECT_EQ(std::vector<std::string>{"outer"}, messagesOf(echo.lines));
}

TEST_F(LoggerTest, OtherThreadsLogWhileAListenerRuns) {
    // On "hold" the listener has another thread log and waits for that call to return.
    struct Holder {
        std::vector<std::string> lines;
        bool otherReturned = false;
        static void listen(void* user, const char* line) {
            auto* holder = static_cast<Holder*>(user);
            holder->lines.push_back(line);
            if (messageOf(line) != "hold") return;
            // Shared: a blocked thread outlives this call.
            auto returned = std::make_shared<std::promise<void>>();
            std::future<void> done = returned->get_future();
            std::thread other([returned] {
                logMessage("Hold", LogWarning, "from another thread");
                returned->set_value();
            });
            holder->otherReturned = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
            // Joined only when it returned: one blocked on the log waits for this listener.
            if (holder->otherReturned)
                other.join();
            else
                other.detach();
        }
    } holder;
    setLogModuleOutputs("Hold", LogToListeners);
    addLogListener(&holder, &Holder::listen);
    logMessage("Hold", LogWarning, "hold");
    EXPECT_TRUE(holder.otherReturned) << "a thread that logs waited for a running listener";
    // The other thread's line reaches every listener after the one being sent.
    const std::vector<std::string> expected = {"hold", "from another thread"};
    EXPECT_EQ(expected, messagesOf(lines_));
    EXPECT_EQ(expected, messagesOf(holder.lines));
    removeLogListener(&holder);
}

TEST(LogEntry, DiscardsWithoutSinkAndRoutesToSink) {
    log("Quiet", LogError, "nobody hears %s", "this");
    test::LogCapture capture;
    log("Loud", LogError, "value %d", 3);
    EXPECT_TRUE(capture.contains("Loud", "value 3"));
}

// A quiet scope holds back its own thread's errors only: warnings, other threads and the fatal
// path pass, and the errors come back when the last scope ends.
TEST(LogEntry, AQuietScopeHoldsBackOnlyItsThreadsErrors) {
    test::LogCapture capture;
    {
        QuietErrorScope quiet;
        {
            QuietErrorScope inner;
        }
        log("Retry", LogError, "held back");
        log("Retry", LogWarning, "warned");
        std::thread([] { log("Other", LogError, "from elsewhere"); }).join();
        EXPECT_FATAL(fatal("Pool", "exhausted %d", 5), "exhausted 5");
    }
    log("Retry", LogError, "named");
    EXPECT_FALSE(capture.contains("Retry", "held back"));
    for (const char* message : {"warned", "named"}) EXPECT_TRUE(capture.contains("Retry", message)) << message;
    EXPECT_TRUE(capture.contains("Other", "from elsewhere"));
    EXPECT_TRUE(capture.contains("Pool", "exhausted 5"));
}

TEST(FatalPath, ReportsAndCallsHandler) {
    test::LogCapture capture;
    EXPECT_FATAL(fatal("Pool", "exhausted %d", 4), "exhausted 4");
    EXPECT_TRUE(capture.contains("Pool", "exhausted 4"));
}

// The fatal path formats as printf does, except that a text value past kLogEchoedTextSize bytes is
// echoed in part (cut at a character's start) and marked, so the words after it stay on the line.
TEST(FatalPath, ShortensALongEchoedTextAndKeepsTheRest) {
    const std::string name(5000, 'n');
    EXPECT_FATAL(fatal("Names", "Name '%s' doesn't fit: %d", name.c_str(), 48),
                 "Name '" + std::string(kLogEchoedTextSize, 'n') + "[... 4488 bytes cut]' doesn't fit: 48");
    std::string accented = "a";
    for (int i = 0; i < 3000; ++i) accented += "\xC3\xA9";
    EXPECT_FATAL(fatal("Names", "%s!", accented.c_str()), accented.substr(0, 511) + "[... 5490 bytes cut]!");
    char expected[256];
    std::snprintf(expected, sizeof(expected), "%s|%5s|%-3d|%u|%x|%zu|%llu|%.*s|%%|%c|%p|%.2f|%ld", "fits", "ab", 7,
                  4000000000u, 255u, size_t{12}, 1ull << 40, 3, "abcdef", 'q', static_cast<void*>(expected), 2.5, -9L);
    EXPECT_FATAL(fatal("Kinds", "%s|%5s|%-3d|%u|%x|%zu|%llu|%.*s|%%|%c|%p|%.2f|%ld", "fits", "ab", 7, 4000000000u, 255u,
                       size_t{12}, 1ull << 40, 3, "abcdef", 'q', static_cast<void*>(expected), 2.5, -9L),
                 expected);
}
