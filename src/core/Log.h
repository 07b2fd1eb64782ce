#pragma once
// Reporting: the `log` entry every failure path calls, the formatting logger behind the
// profiling scopes, and the fatal path for broken invariants.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace vell {

enum LogLevel : int32_t {
    LogError = 1,
    LogWarning = 2,
    LogTrace = 4,
};

enum LogOutput : int32_t {
    LogToStdout = 1,
    LogToFile = 2,
    LogToListeners = 4,
};

inline constexpr uint32_t kLogLineSize = 4096;
// A text value the fatal path's message echoes is shortened past this many bytes, with a mark,
// so that the message's own words and the place that led there always fit the line.
inline constexpr uint32_t kLogEchoedTextSize = 512;
inline constexpr uint32_t kMaxLogListeners = 16;

// The report entry of all engine code. It does nothing unless a sink is installed.
void log(const char* module, int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// While one lives, `log` drops the calling thread's error reports (warnings and traces pass, and
// the fatal path is never held back): for work made again after its failure was named. Scopes nest.
class QuietErrorScope {
public:
    QuietErrorScope();
    ~QuietErrorScope();
    QuietErrorScope(const QuietErrorScope&) = delete;
    QuietErrorScope& operator=(const QuietErrorScope&) = delete;
};

// Receives what `log` is given, formatted. Null (the default) discards every report.
using LogSink = void (*)(const char* module, int32_t level, const char* message);
void setLogSink(LogSink sink);
LogSink logSink();

// The formatting logger: time, thread id, level, module and message, sent to the module's outputs.
void logMessage(const char* module, int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void logMessageV(const char* module, int32_t level, const char* format, va_list args);

void setLogLevels(int32_t mask);
void enableLogLevels(int32_t bits);
void disableLogLevels(int32_t bits);
void setLogModuleOutputs(const char* module, int32_t outputs);

// Listeners are called without the log's lock, with one line at a time in the order the lines
// were written. While one thread is sending lines, lines that others write are queued and sent by
// it, after their writers have returned. A listener may log: its line is sent once the current one
// has reached every listener.
using LogListener = void (*)(void* user, const char* line);
// Returns false when all listener slots are taken.
bool addLogListener(void* user, LogListener callback);
// Once it returns the listener is not called again; a call running on another thread is waited
// for first.
void removeLogListener(void* user);
void lockLog();
void unlockLog();
// Frees the module table and listeners; the next report starts a fresh state.
void shutdownLog();

// Reports the beginning and end of a scope at trace level.
class ProfileScope {
public:
    ProfileScope(const char* module, const char* file, uint32_t line, const char* function);
    ~ProfileScope();
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    const char* module_;
    const char* file_;
    const char* function_;
};

// The fatal path: reports at error level (through `log` and on standard error), then calls the
// fatal handler, which must not return. The default handler aborts the process after the ending
// path (beginProcessEnd); a handler that ends the process takes that path too. Each text value
// ("%s") past kLogEchoedTextSize bytes is shortened to them and "[... N bytes cut]".
[[noreturn]] void fatal(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));

using FatalHandler = void (*)(const char* module, const char* message);
// Installs a handler (tests throw from it); returns the previous one. Null restores abort.
FatalHandler setFatalHandler(FatalHandler handler);

// What led to a fatal path beyond the engine's own state: the script position ("file:line") whose
// call reached it, and the traceback lines joined by line feeds.
struct FatalContext {
    char position[256];
    char traceback[kLogLineSize];
};
// Fills the context and returns true when the calling thread is inside a script call; the fatal
// path then names the position in its message and logs the traceback after it. It is called on
// whatever thread takes the fatal path.
using FatalContextHook = bool (*)(FatalContext& context);
// Installs the hook (the script context does); returns the previous one. Null adds nothing.
FatalContextHook setFatalContextHook(FatalContextHook hook);

// Writes the position ("file:line") of the script call running on the calling thread, the NUL
// included in size; false, and nothing written, when none runs there. Installed by the script
// context with the fatal-context hook, for work that records who asked for it.
using ScriptPositionHook = bool (*)(char* position, size_t size);
ScriptPositionHook setScriptPositionHook(ScriptPositionHook hook);

// The script call that work done later than its asking was asked for at (an asset's background
// load and its delivery): while one is open on a thread, what fails there names that call, and
// a fatal path that no script call reaches names it as its script call. Scopes nest; an empty or
// null place opens none.
class RequestPlaceScope {
public:
    explicit RequestPlaceScope(const char* position);
    ~RequestPlaceScope();
    RequestPlaceScope(const RequestPlaceScope&) = delete;
    RequestPlaceScope& operator=(const RequestPlaceScope&) = delete;

    // The innermost open place on this thread, or null.
    static const char* current();

private:
    const char* previous_;
};

// Where the work under way on this thread was asked for: the running script call's position, else
// the open request place; false, and nothing written, when there is neither.
bool findRequestPlace(char* position, size_t size);

// The base of what a fatal handler that unwinds throws (the test programs' handler does). It is
// no std::exception, and every catch-all lets it pass (`catch (const FatalUnwind&) { throw; }`
// first), so the fatal path is never taken for an ordinary failure.
struct FatalUnwind {};

}  // namespace vell
