/*
 * Carries reports along two separate routes. `log` and the fatal path format a message and hand it
 * to the one installed sink without taking gLogLock, while logMessage writes to its module's
 * outputs under that lock, using shared state created on first use. Listeners run with the lock
 * released: one thread drains a queue of lines, so a listener can call back into the log. The
 * fatal path adds the script position and traceback from its hook, or else the thread's request
 * place, before it turns to the handler or aborts. Quiet scopes and request places are kept per
 * thread.
 */
#include "core/Log.h"

#include "core/TemporariesInFlight.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vell {

namespace {

// The file name is fixed when the entry is made, so a module keeps appending to one file until
// shutdownLog drops the table. An outputs value of 0 silences the module.
struct LogModule {
    std::string name;
    std::string fileName;
    int32_t outputs;
};

struct LogListenerEntry {
    LogListener callback;
    void* user;
};

// Everything here is guarded by gLogLock. The one line buffer is shared by all writers, and
// moduleEntry also uses it as scratch space.
struct LogState {
    char line[kLogLineSize];
    std::vector<LogModule> modules;
    LogListenerEntry listeners[kMaxLogListeners];
    uint32_t listenerCount = 0;
    // Lines written but not yet sent to the listeners, oldest first.
    std::deque<std::string> undelivered;
    // One thread at a time sends the lines, without the lock held while a listener runs.
    bool delivering = false;
    // Meaningful only while delivering is true; removeLogListener compares it with its own thread
    // to recognise a listener that removes itself.
    std::thread::id deliverer;
    void* calling = nullptr;  // the user of the listener running now
};

std::mutex gLogLock;
// Signalled after each listener call, once calling is null again; removeLogListener waits on it.
std::condition_variable gListenerReturned;
// 15 includes the bits of all three named levels (1, 2 and 4), so errors, warnings and traces pass
// until the mask is changed.
int32_t gLevelMask = 15;
LogState* gState = nullptr;
// The sink and hooks are atomics, outside LogState, so they are read without the lock and survive
// shutdownLog.
std::atomic<LogSink> gSink{nullptr};
std::atomic<FatalHandler> gFatalHandler{nullptr};
std::atomic<FatalContextHook> gFatalContextHook{nullptr};
std::atomic<ScriptPositionHook> gScriptPositionHook{nullptr};
thread_local const char* tRequestPlace = nullptr;

// Call with gLogLock held: the lazy creation has no other protection. The reference dies with
// shutdownLog, so fetch it again after the lock has been released.
LogState& state() {
    if (gState == nullptr) gState = new LogState();
    return *gState;
}

// Finds or creates the module's entry; the lock is held.
LogModule& moduleEntry(const char* module) {
    LogState& s = state();
    for (LogModule& m : s.modules)
        if (m.name == module) return m;
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%y%m%d-%H%M%S", &local);
    // This overwrites the shared line buffer, so an entry must be looked up before a log line is
    // composed in it.
    snprintf(s.line, sizeof(s.line), "VellLog-%s-%s.txt", stamp, module);
    s.modules.push_back(LogModule{module, s.line, LogToStdout | LogToListeners});
    return s.modules.back();
}

// Compares both user and callback, so one user with two callbacks counts as two listeners.
bool isListening(const LogState& s, const LogListenerEntry& entry) {
    for (uint32_t i = 0; i < s.listenerCount; ++i)
        if (s.listeners[i].user == entry.user && s.listeners[i].callback == entry.callback) return true;
    return false;
}

// Sends the undelivered lines to the listeners in the order they were written, unless a call
// further up this thread's stack or another thread is already doing so: that call sends these
// lines too. A listener may log (its line follows the current one), add or remove listeners.
void deliverLines(std::unique_lock<std::mutex>& lock) {
    if (state().delivering) return;
    state().delivering = true;
    state().deliverer = std::this_thread::get_id();
    while (!state().undelivered.empty()) {
        LogState& s = state();
        // The line is moved out of the queue before the lock is released, so it stays valid while
        // other threads append or the state is freed.
        const std::string line = std::move(s.undelivered.front());
        s.undelivered.pop_front();
        // Works on a copy because listeners may be added or removed while the lock is open. One
        // added during this line first receives the next one.
        LogListenerEntry listeners[kMaxLogListeners];
        const uint32_t count = s.listenerCount;
        std::copy(s.listeners, s.listeners + count, listeners);
        for (uint32_t i = 0; i < count; ++i) {
            // A listener removed by an earlier one gets nothing more.
            if (!isListening(state(), listeners[i])) continue;
            // state() is asked for again on every use after an unlock, since shutdownLog may have
            // run meanwhile; a fresh state has no listeners, so the remaining copies are skipped.
            state().calling = listeners[i].user;
            lock.unlock();
            listeners[i].callback(listeners[i].user, line.c_str());
            lock.lock();
            state().calling = nullptr;
            gListenerReturned.notify_all();
        }
    }
    state().delivering = false;
}

// Adds formatted text at line[used], bounded by the buffer; returns the new length.
size_t appendFormatted(char* line, size_t used, const char* format, ...) __attribute__((format(printf, 3, 4)));
size_t appendFormatted(char* line, size_t used, const char* format, ...) {
    if (used >= kLogLineSize - 1) return used;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line + used, kLogLineSize - used, format, args);
    va_end(args);
    if (n < 0) return used;
    // vsnprintf returns the length it wanted, not what fitted. With used at 4090 and 20 more
    // characters, 4110 is clamped to 4095, the index of the terminating NUL.
    return std::min(used + static_cast<size_t>(n), static_cast<size_t>(kLogLineSize - 1));
}

// One value of a conversion written by snprintf with the conversion's '*' widths and precisions before it.
template <typename T>
int formatOne(char* out, size_t size, const char* spec, int stars, const int* starValues, T value) {
    if (stars == 0) return snprintf(out, size, spec, value);
    if (stars == 1) return snprintf(out, size, spec, starValues[0], value);
    return snprintf(out, size, spec, starValues[0], starValues[1], value);
}

// vsnprintf for the fatal path's message, with each text value past kLogEchoedTextSize bytes
// shortened (at a character's start) and marked. Returns the length written.
size_t formatEchoesShortened(char* out, size_t size, const char* format, va_list args) {
    size_t used = 0;
    auto advance = [&](int written) {
        // Keeps used at most size - 1, leaving room for the final NUL even when a conversion was
        // cut short.
        if (written > 0) used = std::min(used + static_cast<size_t>(written), size - 1);
    };
    const char* p = format;
    while (*p != '\0' && used < size - 1) {
        if (*p != '%') {
            out[used++] = *p++;
            continue;
        }
        // One conversion: "%" flags width precision length kind, copied as its spec.
        const char* start = p++;
        int stars = 0;
        int starValues[2] = {};
        while (*p != '\0' && std::strchr("-+ #0123456789.*", *p) != nullptr) {
            if (*p == '*' && stars < 2) starValues[stars++] = va_arg(args, int);
            ++p;
        }
        // Values marked h or hh arrive promoted to int, so only l, ll, z, j and t change the type
        // fetched below.
        int longs = 0;
        char sized = '\0';  // 'z', 'j' or 't'
        while (*p != '\0' && std::strchr("hlLzjt", *p) != nullptr) {
            if (*p == 'l') ++longs;
            if (*p == 'z' || *p == 'j' || *p == 't') sized = *p;
            ++p;
        }
        if (*p == '\0') break;
        const char kind = *p++;
        char spec[32];
        const size_t specLength = std::min(static_cast<size_t>(p - start), sizeof(spec) - 1);
        std::memcpy(spec, start, specLength);
        spec[specLength] = '\0';
        char* at = out + used;
        const size_t room = size - used;
        if (kind == '%') {
            out[used++] = '%';
        } else if (kind == 's') {
            const char* text = va_arg(args, const char*);
            const size_t length = text != nullptr ? std::strlen(text) : 0;
            if (length <= kLogEchoedTextSize) {
                advance(formatOne(at, room, spec, stars, starValues, text));
            } else {
                // text[kept] is the first byte dropped. If it is a UTF-8 continuation byte, the
                // cut moves back to that character's lead byte: a three-byte character starting at
                // 511 gives kept = 511, so the whole character goes.
                size_t kept = kLogEchoedTextSize;
                while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) --kept;
                // The 48 spare bytes hold the mark: 16 fixed characters, up to 20 digits for a
                // 64-bit count, and the NUL.
                char shortened[kLogEchoedTextSize + 48];
                std::memcpy(shortened, text, kept);
                snprintf(shortened + kept, sizeof(shortened) - kept, "[... %zu bytes cut]", length - kept);
                advance(formatOne(at, room, spec, stars, starValues, static_cast<const char*>(shortened)));
            }
        } else if (kind == 'p') {
            advance(formatOne(at, room, spec, stars, starValues, va_arg(args, void*)));
        } else if (std::strchr("fFeEgGaA", kind) != nullptr) {
            advance(formatOne(at, room, spec, stars, starValues, va_arg(args, double)));
        } else if (std::strchr("diuxXoc", kind) != nullptr) {
            if (sized == 'z')
                advance(formatOne(at, room, spec, stars, starValues, va_arg(args, size_t)));
            else if (sized == 'j')
                advance(formatOne(at, room, spec, stars, starValues, va_arg(args, intmax_t)));
            else if (sized == 't')
                advance(formatOne(at, room, spec, stars, starValues, va_arg(args, ptrdiff_t)));
            else if (longs >= 2)
                advance(formatOne(at, room, spec, stars, starValues, va_arg(args, long long)));
            else if (longs == 1)
                advance(formatOne(at, room, spec, stars, starValues, va_arg(args, long)));
            else
                advance(formatOne(at, room, spec, stars, starValues, va_arg(args, int)));
        } else {
            break;  // no conversion the engine's messages use
        }
    }
    out[used] = '\0';
    return used;
}

}  // namespace

namespace {

// A depth rather than a flag, so that an inner scope's end does not lift the silence of an outer
// one.
thread_local uint32_t tQuietErrorScopes = 0;

// Without a sink it returns before any formatting. Longer messages are cut to kLogLineSize - 1
// bytes.
void reportV(const char* module, int32_t level, const char* format, va_list args) {
    LogSink sink = gSink.load(std::memory_order_acquire);
    if (sink == nullptr) return;
    char message[kLogLineSize];
    vsnprintf(message, sizeof(message), format, args);
    sink(module, level, message);
}

// `log` past any quiet scope, for the fatal path.
void report(const char* module, int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void report(const char* module, int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    reportV(module, level, format, args);
    va_end(args);
}

}  // namespace

void log(const char* module, int32_t level, const char* format, ...) {
    // Tests for exactly LogError, not for its bit, so a combined level would pass even in a quiet
    // scope.
    if (level == LogError && tQuietErrorScopes != 0) return;
    va_list args;
    va_start(args, format);
    reportV(module, level, format, args);
    va_end(args);
}

QuietErrorScope::QuietErrorScope() {
    ++tQuietErrorScopes;
}

QuietErrorScope::~QuietErrorScope() {
    --tQuietErrorScopes;
}

void setLogSink(LogSink sink) {
    gSink.store(sink, std::memory_order_release);
}

LogSink logSink() {
    return gSink.load(std::memory_order_acquire);
}

void logMessage(const char* module, int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logMessageV(module, level, format, args);
    va_end(args);
}

// Composes a line such as "130509 4711 [Error] Audio: text" and sends it to the module's outputs,
// all under the lock. A level masked out returns before the lookup, so it creates no module entry.
void logMessageV(const char* module, int32_t level, const char* format, va_list args) {
    std::unique_lock<std::mutex> lock(gLogLock);
    if ((level & gLevelMask) == 0) return;
    LogModule& entry = moduleEntry(module);
    if (entry.outputs == 0) return;
    LogState& s = state();
    char* line = s.line;

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    size_t used = strftime(line, kLogLineSize, "%H%M%S ", &local);
    used = appendFormatted(line, used, "%u ", static_cast<unsigned>(gettid()));
    if (level & LogError)
        used = appendFormatted(line, used, "[Error] ");
    else if (level & LogWarning)
        used = appendFormatted(line, used, "[Warning] ");
    used = appendFormatted(line, used, "%s: ", module);
    // A very long module name can fill the buffer with the prefix alone; the message is then left
    // out.
    if (used < kLogLineSize - 1) vsnprintf(line + used, kLogLineSize - used, format, args);

    if (entry.outputs & LogToFile) {
        // A log file that cannot be opened (a read-only working folder) is skipped.
        if (FILE* f = fopen(entry.fileName.c_str(), "a")) {
            fprintf(f, "%s\n", line);
            fclose(f);
        }
    }
    if (entry.outputs & LogToStdout) {
        fprintf(stdout, "%s\n", line);
        fflush(stdout);
    }
    // With no listeners nothing is queued, so a listener added later does not receive older lines.
    // deliverLines releases the lock, so entry, s and line must not be used after it.
    if ((entry.outputs & LogToListeners) != 0 && s.listenerCount > 0) {
        s.undelivered.emplace_back(line);
        deliverLines(lock);
    }
}

void setLogLevels(int32_t mask) {
    std::lock_guard<std::mutex> lock(gLogLock);
    gLevelMask = mask;
}

void enableLogLevels(int32_t bits) {
    std::lock_guard<std::mutex> lock(gLogLock);
    gLevelMask |= bits;
}

void disableLogLevels(int32_t bits) {
    std::lock_guard<std::mutex> lock(gLogLock);
    gLevelMask &= ~bits;
}

// Creates the entry when the module has not logged yet, so outputs can be chosen before its first
// line; the stamp in its file name then dates from this call.
void setLogModuleOutputs(const char* module, int32_t outputs) {
    std::lock_guard<std::mutex> lock(gLogLock);
    moduleEntry(module).outputs = outputs;
}

// Duplicates are not filtered: the same pair added twice takes two slots and receives each line
// twice.
bool addLogListener(void* user, LogListener callback) {
    std::lock_guard<std::mutex> lock(gLogLock);
    LogState& s = state();
    if (s.listenerCount == kMaxLogListeners) return false;
    s.listeners[s.listenerCount++] = LogListenerEntry{callback, user};
    return true;
}

void removeLogListener(void* user) {
    std::unique_lock<std::mutex> lock(gLogLock);
    LogState& s = state();
    for (uint32_t i = 0; i < s.listenerCount; ++i) {
        if (s.listeners[i].user == user) {
            // Shifts the later entries down one slot, which keeps the remaining listeners in the
            // order they were added. The search stops at the first entry with this user.
            std::copy(s.listeners + i + 1, s.listeners + s.listenerCount, s.listeners + i);
            --s.listenerCount;
            break;
        }
    }
    // A call to the listener running on another thread ends before the removal does; a listener
    // may remove itself.
    gListenerReturned.wait(lock, [user] {
        const LogState& now = state();
        return now.calling != user || (now.delivering && now.deliverer == std::this_thread::get_id());
    });
}

// gLogLock is not recursive: between lockLog and unlockLog the same thread must not call
// logMessage or the other functions here that take it, or it blocks on itself.
void lockLog() {
    gLogLock.lock();
}

void unlockLog() {
    gLogLock.unlock();
}

// Queued lines not yet sent are dropped with the state. The level mask, sink, handler and hooks
// keep their values.
void shutdownLog() {
    std::lock_guard<std::mutex> lock(gLogLock);
    delete gState;
    gState = nullptr;
}

// Keeps the pointers, not copies, so the three strings must live until the destructor reports the
// end.
ProfileScope::ProfileScope(const char* module, const char* file, uint32_t line, const char* function)
    : module_(module), file_(file), function_(function) {
    logMessage(module_, LogTrace, "%s:%u %s begin", file_, line, function_);
}

ProfileScope::~ProfileScope() {
    logMessage(module_, LogTrace, "%s %s end", file_, function_);
}

void fatal(const char* module, const char* format, ...) {
    char message[kLogLineSize];
    va_list args;
    va_start(args, format);
    const size_t length = formatEchoesShortened(message, sizeof(message), format, args);
    va_end(args);
    // A fatal path the hook itself reaches adds nothing more.
    static thread_local bool askingContext = false;
    FatalContextHook hook = gFatalContextHook.load(std::memory_order_acquire);
    FatalContext context;
    bool hasContext = false;
    // The flag is per thread, so a fatal path on another thread can still ask the hook for its own
    // context.
    if (hook != nullptr && !askingContext) {
        askingContext = true;
        hasContext = hook(context);
        askingContext = false;
    }
    // length is at most sizeof(message) - 1, so there is room for at least the NUL; a long message
    // simply cuts the suffix. The hook's position wins over the request place.
    if (hasContext)
        snprintf(message + length, sizeof(message) - length, " (reached from the script call at %s)",
                 context.position);
    else if (tRequestPlace != nullptr)
        snprintf(message + length, sizeof(message) - length, " (reached from the script call at %s)", tRequestPlace);
    // Passed through "%s" because the finished message may itself contain percent signs from
    // echoed text.
    report(module, LogError, "%s", message);
    if (hasContext) {
        for (const char* line = context.traceback; *line != '\0';) {
            const char* end = strchr(line, '\n');
            // Each traceback line goes out as its own report, without its line feed: "a\nb" gives
            // two reports of size 1, and a trailing line feed adds no empty one.
            const int size = end != nullptr ? static_cast<int>(end - line) : static_cast<int>(strlen(line));
            report(module, LogError, "%.*s", size, line);
            line += size + (end != nullptr ? 1 : 0);
        }
    }
    FatalHandler handler = gFatalHandler.load(std::memory_order_acquire);
    // A handler that throws or ends the process leaves here. The standard error line and abort
    // below are reached when none is installed or when it returns.
    if (handler != nullptr) handler(module, message);
    fprintf(stderr, "[Error] %s: %s\n", module, message);
    fflush(stderr);
    beginProcessEnd();
    abort();
}

FatalContextHook setFatalContextHook(FatalContextHook hook) {
    return gFatalContextHook.exchange(hook, std::memory_order_acq_rel);
}

ScriptPositionHook setScriptPositionHook(ScriptPositionHook hook) {
    return gScriptPositionHook.exchange(hook, std::memory_order_acq_rel);
}

// Stores the pointer only, so the text must outlive the scope. An empty or null position leaves
// the outer place in force, and the destructor restores the previous value in both cases.
RequestPlaceScope::RequestPlaceScope(const char* position) : previous_(tRequestPlace) {
    if (position != nullptr && position[0] != '\0') tRequestPlace = position;
}

RequestPlaceScope::~RequestPlaceScope() { tRequestPlace = previous_; }

const char* RequestPlaceScope::current() { return tRequestPlace; }

// Asks the script hook first, so a running script call takes precedence over the place that queued
// the work. A request place too long for the buffer is truncated, still NUL-terminated.
bool findRequestPlace(char* position, size_t size) {
    if (size == 0) return false;
    ScriptPositionHook hook = gScriptPositionHook.load(std::memory_order_acquire);
    if (hook != nullptr && hook(position, size)) return true;
    if (tRequestPlace == nullptr) return false;
    snprintf(position, size, "%s", tRequestPlace);
    return true;
}

// Returning the previous handler lets a caller put it back afterwards.
FatalHandler setFatalHandler(FatalHandler handler) {
    return gFatalHandler.exchange(handler, std::memory_order_acq_rel);
}

}  // namespace vell
