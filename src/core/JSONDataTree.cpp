/*
 * Implements the data tree directly on linked cJSON nodes: a handle is the address of a cJSON node
 * under another type, so a lookup allocates nothing and a handle stays usable until its member is
 * removed or the tree is destroyed. Objects count as elements, and everything else, arrays
 * included, as attributes. Setters build a member and link it through append; the get methods
 * check the node's kind and end in wrongKind when they cannot read it. Text enters through
 * parseJSON and leaves through printJSON. The sibling links follow cJSON's convention that the
 * first child's prev points at the last child.
 */
#include "core/JSONDataTree.h"

#include "core/CString.h"
#include "core/DataStream.h"
#include "core/JSONText.h"
#include "core/Log.h"
#include "core/ReportOnce.h"
#include "core/TextForms.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <cjson/cJSON.h>

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

namespace vell {

namespace {

const char* const kModule = "JSONDataTree";

// DataNode is only a label for callers: the pointer is converted back before it is dereferenced,
// and null stays null in both directions.
cJSON* node(DataNode* handle) {
    return reinterpret_cast<cJSON*>(handle);
}

DataNode* handle(cJSON* node) {
    return reinterpret_cast<DataNode*>(node);
}

// cJSON keeps the kind in the low byte of type and flags such as cJSON_IsReference above it, so a
// comparison without the mask would miss a flagged node.
int kindOf(const cJSON* node) {
    return node->type & 0xFF;
}

bool isElement(const cJSON* node) {
    return kindOf(node) == cJSON_Object;
}

bool isNumber(const cJSON* node) {
    return kindOf(node) == cJSON_Number;
}

// Callers hand valuestring to parsers or return it, so a string node without text does not count
// as a string.
bool isString(const cJSON* node) {
    return kindOf(node) == cJSON_String && node->valuestring != nullptr;
}

// A JSON number as an unsigned integer: truncated, negative values wrapped as their two's
// complement, values past the type's range saturated, NaN 0. cJSON's own integer stops at INT_MAX.
template <typename T>
T unsignedOf(double value) {
    // NaN fails every comparison below and would reach a cast whose result is undefined.
    if (std::isnan(value)) return 0;
    // The cast goes through int64_t because converting a negative double to an unsigned type is
    // undefined: -1 becomes 4294967295 for uint32_t, and -0.5 becomes 0. The clamp keeps the value
    // above the int64_t minimum, about -9.22e18.
    if (value < 0) return static_cast<T>(static_cast<int64_t>(std::max(value, -9.2e18)));
    // As a double this constant rounds to 2^64, the first value the uint64_t cast below could not
    // hold.
    if (value >= 18446744073709551615.0) return std::numeric_limits<T>::max();
    uint64_t whole = static_cast<uint64_t>(value);
    // 5e9 read as uint32_t gives 4294967295 here, not its low 32 bits.
    return whole > std::numeric_limits<T>::max() ? std::numeric_limits<T>::max() : static_cast<T>(whole);
}

// Array items have no key, so they match no name.
bool keyIs(const cJSON* node, const char* name) {
    return node->string != nullptr && equalNames(node->string, name);
}

// Only A to Z are folded and other bytes must be equal. Both texts have to end together: "ab"
// against "abc" fails when the terminator meets 'c'.
bool keyIsFolded(const cJSON* node, const char* name) {
    const char* key = node->string;
    if (key == nullptr) return false;
    for (;; ++key, ++name) {
        char a = *key, b = *name;
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
        if (a == '\0') return true;
    }
}

// Returns the first match in document order, or null. A null start is an empty list, so callers
// can pass the child of an empty parent or the next of the last sibling.
template <typename Match>
cJSON* findFrom(cJSON* first, Match match) {
    for (cJSON* n = first; n != nullptr; n = n->next)
        if (match(n)) return n;
    return nullptr;
}

// Unlinks child from parent, keeping the first child's prev pointing at the last.
void unlink(cJSON* parent, cJSON* child) {
    cJSON* first = parent->child;
    // With children A, B, C, removing A makes B the first child, and B's prev takes over A's
    // pointer to C. An only child leaves parent->child null.
    if (child == first) {
        parent->child = child->next;
        if (child->next != nullptr) child->next->prev = child->prev;
    } else {
        // Removing C from A, B, C has no next node to repair, but A's prev must move back to B, or
        // the following append would link to the removed node.
        child->prev->next = child->next;
        if (child->next != nullptr) child->next->prev = child->prev;
        else first->prev = child->prev;
    }
    // cJSON_Delete frees the node it is given and everything after it along next, so a link left
    // here would take the remaining siblings with it.
    child->next = nullptr;
    child->prev = nullptr;
}

// Stores a whole number as a string member, so a 64-bit value keeps all its digits where a double
// rounds beyond 2^53. The unsigned getters accept this form. The longest value,
// 18446744073709551615, has 20 digits, and the last byte of the buffer is reserved because
// to_chars writes no terminator.
template <typename T>
void appendDecimal(JSONDataTree& tree, DataNode* parent, const char* name, T value) {
    char text[24];
    *std::to_chars(text, text + sizeof(text) - 1, value).ptr = '\0';
    tree.setString(parent, name, text);
}

}  // namespace

// Takes ownership of root. A null name becomes an empty one, since a std::string cannot be built
// from null.
JSONDataTree::JSONDataTree(cJSON* root, const char* name) : root_(root), name_(name != nullptr ? name : "") {}

// Frees every node and text of the document, so handles and the pointers from getString or
// objectName end with the tree.
JSONDataTree::~JSONDataTree() {
    cJSON_Delete(root_);
}

JSONDataTree* JSONDataTree::create() {
    cJSON* root = newJSONNode(cJSON_Object);
    if (root == nullptr) throw std::bad_alloc();
    return new JSONDataTree(root, nullptr);
}

// The text needs no terminator, since parseJSON works from size. A null root also covers a failed
// allocation inside the parser, which is reported the same way.
JSONDataTree* JSONDataTree::createFromText(const char* text, uint32_t size, const char* name, ReportOnce* once) {
    size_t at = 0;
    cJSON* root = parseJSON(text, size, &at);
    if (root == nullptr) {
        // Lines and columns count from 1, columns in bytes.
        uint32_t line = 1;
        size_t lineStart = 0;
        for (size_t i = 0; i < at; ++i) {
            if (text[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        char message[kLogLineSize];
        std::snprintf(message, sizeof(message), "JSON parse error in %s at line %u, column %zu",
                      name != nullptr ? name : "", line, at - lineStart + 1);
        // Without once each failure is logged; with it, only when first accepts this module and
        // file name. The result is null either way.
        if (once == nullptr || once->first(ReportPlace(kModule).file(name))) log(kModule, LogError, "%s", message);
        return nullptr;
    }
    return new JSONDataTree(root, name);
}

JSONDataTree* JSONDataTree::createFromStream(const DataStream& stream) {
    return createNamed(stream, nullptr);
}

JSONDataTree* JSONDataTree::createNamed(const DataStream& stream, const char* name, ReportOnce* once) {
    return createFromText(reinterpret_cast<const char*>(stream.data()), stream.size(), name, once);
}

DataNode* JSONDataTree::root() {
    return handle(root_);
}

void JSONDataTree::write(MutableDataStream& out, int32_t mode) {
    printInto(out, mode);
}

std::string JSONDataTree::print(int32_t mode) const {
    MutableDataStream out;
    printInto(out, mode);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

void JSONDataTree::printInto(MutableDataStream& out, int32_t mode) const {
    // The mode is checked before the stream is touched, and an unknown one is fatal, not printed
    // in some default layout.
    if (mode != DataTreeFormatted && mode != DataTreeCompact) fatal(kModule, "write: unknown mode %d", mode);
    try {
        printJSON(root_, mode == DataTreeCompact, out);
    } catch (const std::bad_alloc&) {
        // The printer may have recorded part of the document in the stream before memory ran out;
        // dropping it keeps a caller from saving a truncated file.
        out.release();
    }
}

// The member is linked only once it is complete, so an exception leaves the parent as it was. No
// existing key is looked for: setting a name twice leaves two members, and lookups by name return
// the earlier one.
cJSON* JSONDataTree::append(DataNode* parent, const char* name, int type) {
    cJSON* member = newJSONNode(type);
    if (member == nullptr) throw std::bad_alloc();
    if (name != nullptr && (member->string = copyJSONText(name)) == nullptr) {
        cJSON_Delete(member);
        throw std::bad_alloc();
    }
    cJSON* p = node(parent);
    cJSON* first = p->child;
    if (first == nullptr) {
        p->child = member;
        // A lone child is both first and last, so its prev points at itself.
        member->prev = member;
    } else {
        // The first child's prev gives the last child directly, so appending does not walk the
        // list.
        first->prev->next = member;
        member->prev = first->prev;
        first->prev = member;
    }
    return member;
}

// The text is copied before the member is created; in the other order a failed copy would leave a
// string member without text in the document.
void JSONDataTree::appendStringMember(DataNode* parent, const char* name, const char* text) {
    char* copy = copyJSONText(text);
    if (copy == nullptr) throw std::bad_alloc();
    cJSON* member = nullptr;
    try {
        member = append(parent, name, cJSON_String);
    } catch (...) {
        // Until the member exists nothing else owns the copy, so it has to be freed here before
        // the exception goes on.
        cJSON_free(copy);
        throw;
    }
    member->valuestring = copy;
}

// Both number fields are set together because they have different readers: getInt takes valueint,
// while the printer and getDouble take valuedouble.
void JSONDataTree::appendNumberMember(DataNode* parent, const char* name, double value) {
    cJSON* member = append(parent, name, cJSON_Number);
    member->valuedouble = value;
    member->valueint = jsonIntegerOf(value);
}

// The kind of the member is not looked at. removeObject, removeArray and removeAttribute all end
// here, and a key without a match is ignored.
void JSONDataTree::removeMember(DataNode* parent, const char* name) {
    cJSON* p = node(parent);
    cJSON* member = findFrom(p->child, [&](cJSON* n) { return keyIsFolded(n, name); });
    if (member == nullptr) return;
    unlink(p, member);
    cJSON_Delete(member);
}

// Since this does not return, the getters can use the value right after their check. Array items
// have no key and show an empty one.
void JSONDataTree::wrongKind(cJSON* n, const char* complaint) {
    fatal(kModule, "In %s. Attribute %s %s", name_.c_str(), n->string != nullptr ? n->string : "", complaint);
}

DataNode* JSONDataTree::addObject(DataNode* parent, const char* name) {
    return handle(append(parent, name, cJSON_Object));
}

void JSONDataTree::removeObject(DataNode* parent, const char* name) {
    removeMember(parent, name);
}

const char* JSONDataTree::objectName(DataNode* n) {
    return node(n)->string;
}

DataNode* JSONDataTree::firstObject(DataNode* parent) {
    return handle(findFrom(node(parent)->child, isElement));
}

// Members of other kinds with the same key are passed over. Objects that repeat the key are
// reached by calling nextObjectNamed with the result.
DataNode* JSONDataTree::findObject(DataNode* parent, const char* name) {
    return handle(findFrom(node(parent)->child, [&](cJSON* n) { return isElement(n) && keyIs(n, name); }));
}

DataNode* JSONDataTree::nextObject(DataNode* n) {
    return handle(findFrom(node(n)->next, isElement));
}

DataNode* JSONDataTree::nextObjectNamed(DataNode* n, const char* name) {
    return handle(findFrom(node(n)->next, [&](cJSON* m) { return isElement(m) && keyIs(m, name); }));
}

void JSONDataTree::setString(DataNode* parent, const char* name, const char* text) {
    appendStringMember(parent, name, text);
}

void JSONDataTree::setText(DataNode* parent, const char* name, const char* text) {
    appendStringMember(parent, name, text);
}

// The type alone carries the truth value; valueint is set as well, to match what the parser
// stores.
void JSONDataTree::setBool(DataNode* parent, const char* name, bool value) {
    cJSON* member = append(parent, name, value ? cJSON_True : cJSON_False);
    member->valueint = value ? 1 : 0;
}

void JSONDataTree::setInt(DataNode* parent, const char* name, int32_t value) {
    appendNumberMember(parent, name, value);
}

void JSONDataTree::setUInt8(DataNode* parent, const char* name, uint8_t value) {
    appendDecimal(*this, parent, name, static_cast<uint32_t>(value));
}

void JSONDataTree::setUInt32(DataNode* parent, const char* name, uint32_t value) {
    appendDecimal(*this, parent, name, value);
}

void JSONDataTree::setUInt64(DataNode* parent, const char* name, uint64_t value) {
    appendDecimal(*this, parent, name, value);
}

void JSONDataTree::setFloat(DataNode* parent, const char* name, float value) {
    // The double nearest to the float's shortest text prints as that text; it is kept only when it
    // narrows back to the same float, else the float's own value is.
    double kept = static_cast<double>(value);
    // 0.1f widened to double is 0.10000000149011612, but its shortest text is "0.1"; the double
    // 0.1 narrows back to the same float, so the file shows 0.1. NaN and the infinities skip this
    // and print as null.
    if (std::isfinite(value)) {
        char text[32];
        const char* end = std::to_chars(text, text + sizeof(text), value).ptr;
        const double shortest = decimalToDouble(text, end);
        if (static_cast<float>(shortest) == value) kept = shortest;
    }
    appendNumberMember(parent, name, kept);
}

void JSONDataTree::setDouble(DataNode* parent, const char* name, double value) {
    appendNumberMember(parent, name, value);
}

void JSONDataTree::setVec2(DataNode* parent, const char* name, const Vector2& value) {
    appendStringMember(parent, name, vec2ToText(value).c_str());
}

void JSONDataTree::setVec3(DataNode* parent, const char* name, const Vector3& value) {
    appendStringMember(parent, name, vec3ToText(value).c_str());
}

void JSONDataTree::setVec4(DataNode* parent, const char* name, const Vector4& value) {
    appendStringMember(parent, name, vec4ToText(value).c_str());
}

void JSONDataTree::setQuat(DataNode* parent, const char* name, const Quaternion& value) {
    appendStringMember(parent, name, quatToText(value).c_str());
}

DataNode* JSONDataTree::findAttribute(DataNode* parent, const char* name) {
    return handle(findFrom(node(parent)->child, [&](cJSON* n) { return !isElement(n) && keyIs(n, name); }));
}

// Together with nextAttribute this visits the members that are not objects, so arrays and nulls
// turn up here too.
DataNode* JSONDataTree::firstAttribute(DataNode* parent) {
    return handle(findFrom(node(parent)->child, [](cJSON* n) { return !isElement(n); }));
}

DataNode* JSONDataTree::nextAttribute(DataNode* n) {
    return handle(findFrom(node(n)->next, [](cJSON* m) { return !isElement(m); }));
}

const char* JSONDataTree::attributeName(DataNode* n) {
    return node(n)->string;
}

void JSONDataTree::removeAttribute(DataNode* parent, const char* name) {
    removeMember(parent, name);
}

// Answers without the fatal error a getter would raise, so callers can test a member first. The
// vector and quaternion kinds are settled by parsing the text into a value that is thrown away.
bool JSONDataTree::isConvertible(DataNode* handle, int32_t kind) {
    const cJSON* n = node(handle);
    switch (kind) {
    case DataKindString: return isString(n);
    case DataKindBool: return kindOf(n) == cJSON_True || kindOf(n) == cJSON_False;
    case DataKindInt:
    case DataKindUInt8:
    case DataKindUInt32:
    case DataKindUInt64: return isNumber(n);
    case DataKindFloat: return isNumber(n) && std::isfinite(n->valuedouble);
    case DataKindVec2: {
        Vector2 v;
        return isString(n) && tryParseVec2(n->valuestring, v);
    }
    case DataKindVec3: {
        Vector3 v;
        return isString(n) && tryParseVec3(n->valuestring, v);
    }
    case DataKindVec4: {
        Vector4 v;
        return isString(n) && tryParseVec4(n->valuestring, v);
    }
    case DataKindQuat: {
        Quaternion q;
        return isString(n) && tryParseQuat(n->valuestring, q);
    }
    case DataKindNull: return kindOf(n) == cJSON_NULL;
    case DataKindArray: return kindOf(n) == cJSON_Array;
    default: return false;
    }
}

// The pointer is the node's own text, not a copy: it lasts until the member is removed or the tree
// destroyed.
const char* JSONDataTree::getString(DataNode* handle) {
    cJSON* n = node(handle);
    if (!isString(n)) wrongKind(n, "cannot convert to string.");
    return n->valuestring;
}

void JSONDataTree::getBool(DataNode* handle, bool& out) {
    cJSON* n = node(handle);
    if (kindOf(n) == cJSON_True) out = true;
    else if (kindOf(n) == cJSON_False) out = false;
    else wrongKind(n, "cannot convert to bool.");
}

void JSONDataTree::getInt(DataNode* handle, int32_t& out) {
    cJSON* n = node(handle);
    if (!isNumber(n)) wrongKind(n, "is not a number.");
    // valueint is already truncated and saturated, so 3.9 reads as 3 and 1e10 as 2147483647.
    out = n->valueint;
}

void JSONDataTree::getUInt8(DataNode* handle, uint8_t& out) {
    cJSON* n = node(handle);
    if (isNumber(n)) out = static_cast<uint8_t>(n->valueint);
    else if (isString(n)) parseUInt8(n->valuestring, out);
    else wrongKind(n, "cannot convert to uint32");
}

// Reads both forms: numbers, and the decimal strings setUInt32 writes. Numbers come from
// valuedouble because valueint stops at 2147483647, which would cut 3000000000 short.
void JSONDataTree::getUInt32(DataNode* handle, uint32_t& out) {
    cJSON* n = node(handle);
    if (isNumber(n)) out = unsignedOf<uint32_t>(n->valuedouble);
    else if (isString(n)) parseUInt32(n->valuestring, out);
    else wrongKind(n, "cannot convert to uint32");
}

// A number above 2^53 may already have been rounded when it became a double; the string form
// written by setUInt64 has no such loss.
void JSONDataTree::getUInt64(DataNode* handle, uint64_t& out) {
    cJSON* n = node(handle);
    if (isNumber(n)) out = unsignedOf<uint64_t>(n->valuedouble);
    else if (isString(n)) parseUInt64(n->valuestring, out);
    else wrongKind(n, "cannot convert to uint64");
}

void JSONDataTree::getFloat(DataNode* handle, float& out) {
    cJSON* n = node(handle);
    if (!isNumber(n)) wrongKind(n, "is not a number.");
    out = static_cast<float>(n->valuedouble);
}

void JSONDataTree::getDouble(DataNode* handle, double& out) {
    cJSON* n = node(handle);
    if (!isNumber(n)) wrongKind(n, "is not a number.");
    out = n->valuedouble;
}

// getString ends the program for a member that is not a string, so the parser is given text. The
// other vector getters and getQuat work the same way.
void JSONDataTree::getVec2(DataNode* handle, Vector2& out) {
    parseVec2(getString(handle), out);
}

void JSONDataTree::getVec3(DataNode* handle, Vector3& out) {
    parseVec3(getString(handle), out);
}

void JSONDataTree::getVec4(DataNode* handle, Vector4& out) {
    parseVec4(getString(handle), out);
}

void JSONDataTree::getQuat(DataNode* handle, Quaternion& out) {
    parseQuat(getString(handle), out);
}

DataNode* JSONDataTree::addArray(DataNode* parent, const char* name) {
    return handle(append(parent, name, cJSON_Array));
}

DataNode* JSONDataTree::findArray(DataNode* parent, const char* name) {
    return handle(
        findFrom(node(parent)->child, [&](cJSON* n) { return kindOf(n) == cJSON_Array && keyIs(n, name); }));
}

void JSONDataTree::removeArray(DataNode* parent, const char* name) {
    removeMember(parent, name);
}

uint32_t JSONDataTree::arraySize(DataNode* array) {
    uint32_t count = 0;
    for (const cJSON* n = node(array)->child; n != nullptr; n = n->next) ++count;
    return count;
}

DataNode* JSONDataTree::appendObject(DataNode* array) {
    return handle(append(array, nullptr, cJSON_Object));
}

// Counts down along the list, so an index past the end gives null and the cost grows with the
// index. To visit all the items of a long array, following the links is cheaper than asking for
// each index.
DataNode* JSONDataTree::arrayItem(DataNode* array, uint32_t index) {
    cJSON* n = node(array)->child;
    for (; n != nullptr && index > 0; --index) n = n->next;
    return handle(n);
}

void JSONDataTree::appendString(DataNode* array, const char* text) {
    appendStringMember(array, nullptr, text);
}

// A missing item and one that is not a string both give null, where getString would be fatal.
const char* JSONDataTree::arrayString(DataNode* array, uint32_t index) {
    const cJSON* n = node(arrayItem(array, index));
    return n != nullptr && isString(n) ? n->valuestring : nullptr;
}

void JSONDataTree::appendInt(DataNode* array, int32_t value) {
    appendNumberMember(array, nullptr, value);
}

// Does not fail either: a missing item gives 0, true gives 1, and other kinds, even a string
// holding digits, give 0.
int32_t JSONDataTree::arrayInt(DataNode* array, uint32_t index) {
    const cJSON* n = node(arrayItem(array, index));
    if (n == nullptr) return 0;
    if (isNumber(n)) return n->valueint;
    return kindOf(n) == cJSON_True ? 1 : 0;
}

}  // namespace vell
