#pragma once
// Fixed capacities of the script subsystem.

#include <cstdint>

namespace vell {

// Temporary values of each value type between two resets of the vector pool (a tick phase: every
// script of the phase together). The pool reserves address space for all of them, about 80 bytes
// a value over the five types, and takes memory for as many as a phase has used.
inline constexpr uint32_t kScriptVectorCapacity = 262144;
// The text of a script error raised by a bound function, the NUL included; longer text is cut.
inline constexpr uint32_t kScriptErrorTextSize = 512;
// The indentation of traceback lines, the NUL included; deeper levels keep the deepest indentation.
inline constexpr uint32_t kTracebackIndentSize = 256;
// Engine calls into scripts nested inside one another (a handler that sends its own event, an init
// that makes its own template): the next one is a script error. Each level holds a few C frames of
// the engine and the script runtime; this depth leaves the process stack room to spare.
inline constexpr uint32_t kMaxScriptCallDepth = 200;
// Library calls that run script code from C nested inside one another, coroutine resumes among
// them (a coroutine that resumes another before it yields or ends, a string.gsub replacement that
// calls string.gsub): the next one is a script error. Each level holds the runtime's C frames on
// the process stack, and the runtime sets no bound of its own.
inline constexpr uint32_t kMaxLibraryCallDepth = 200;
// The levels a traceback shows from the innermost call, and from the outermost, when there are
// more than both together; the levels between are one "..." line.
inline constexpr uint32_t kTracebackFirstLevels = 12;
inline constexpr uint32_t kTracebackLastLevels = 10;
// A class's metatable global name ("<class>_mt"), the NUL included.
inline constexpr uint32_t kScriptMetatableNameSize = 32;
// Script twins allocated together in one block; freed twins are reused before a new block is made.
inline constexpr uint32_t kScriptTwinBlockSize = 256;
// The hash records a script class's new twin is made with: "__self" and three of its own fields
// before the table first grows.
inline constexpr int32_t kScriptTwinRecords = 4;
// Distinct native functions bound to scripts, over all classes and modules.
inline constexpr uint32_t kMaxScriptFunctions = 2048;
// Tables the engine follows through "__index" fields when it looks up a script method.
inline constexpr uint32_t kScriptIndexChainLength = 100;
// Entries of the cache of method names the engine calls by, and the longest name it keeps (the
// NUL included).
inline constexpr uint32_t kScriptNameCacheSize = 32;
inline constexpr uint32_t kScriptNameCacheTextSize = 48;
// Entries of the readers' class cache, one per constant class name a bound function asks by.
inline constexpr uint32_t kScriptClassCacheSize = 32;

// Value names of one enum property in a script meta file.
inline constexpr uint32_t kMaxScriptEnumNames = 33;
// Properties of a script class's component type, the inherited ones included.
inline constexpr uint32_t kMaxScriptClassProperties = 32;

}  // namespace vell
