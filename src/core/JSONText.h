#pragma once
// The JSON reader and printer behind JSONDataTree. Both work on cJSON nodes; the printer writes
// the engine's one layout of JSON files, and neither depends on the process locale.

#include <cstddef>

struct cJSON;

namespace vell {

class MutableDataStream;

// Deepest nesting of objects and arrays the reader accepts.
inline constexpr int kMaxJSONDepth = 1000;

// A fresh cJSON node of the given type, owned by the caller (freed with cJSON_Delete).
cJSON* newJSONNode(int type);
// A copy of text made with cJSON's allocator, as node keys and string values must be.
char* copyJSONText(const char* text);

// The integer a number node holds beside its double: truncated toward zero, saturated outside the
// 32-bit range, 0 for NaN.
int jsonIntegerOf(double value);

// Parses the first JSON value of bytes (size bytes, no NUL needed); anything after it is ignored.
// Returns the root, owned by the caller, or null when the text is not JSON or its top-level
// value is not an object; errorOffset, when given, then receives the offset where reading stopped.
cJSON* parseJSON(const char* bytes, size_t size, size_t* errorOffset = nullptr);

// Prints the node (formatted with TABs and line feeds, or compact) into out, which it empties
// first. Throws std::bad_alloc when memory runs out, leaving out with part of the text.
void printJSON(const cJSON* node, bool compact, MutableDataStream& out);

}  // namespace vell
