// Feeds arbitrary bytes to the JSON reader. A document that reads must walk, print in both
// layouts and read back from what was printed; printing is stable after one round.

#include "core/DataTree.h"
#include "core/DataStream.h"
#include "core/Exception.h"
#include "core/JSONDataTree.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace vell;

namespace {

// Takes ownership of the raw pointer that createFromText returns. The callers treat null as text
// that failed to read and abort on it, as they pass in only text the tree itself printed.
std::unique_ptr<JSONDataTree> parse(const std::string& text) {
    return std::unique_ptr<JSONDataTree>(
        JSONDataTree::createFromText(text.data(), static_cast<uint32_t>(text.size()), "fuzz"));
}

// Calls the getters that isConvertible allows for the node, then recurses into its children, so
// the stack grows with the nesting of the document. The values are dropped: the walk checks only
// that reading ends without a crash or a stray exception.
void readValue(JSONDataTree& tree, DataNode* node) {
    if (tree.isConvertible(node, DataKindString)) tree.getString(node);
    if (tree.isConvertible(node, DataKindBool)) {
        bool b;
        tree.getBool(node, b);
    }
    if (tree.isConvertible(node, DataKindInt)) {
        int32_t i;
        uint8_t u8;
        uint32_t u32;
        uint64_t u64;
        float f;
        tree.getInt(node, i);
        tree.getUInt8(node, u8);
        tree.getUInt32(node, u32);
        tree.getUInt64(node, u64);
        tree.getFloat(node, f);
    }
    if (tree.isConvertible(node, DataKindString)) {
        uint32_t u32;
        uint64_t u64;
        tree.getUInt32(node, u32);
        tree.getUInt64(node, u64);
        // A string need not hold a vector, so an Exception is accepted here. Each read has its own
        // try, so a throw from getVec2 does not skip getQuat.
        try {
            Vector2 v2;
            tree.getVec2(node, v2);
        } catch (const Exception&) {
        }
        try {
            Quaternion q;
            tree.getQuat(node, q);
        } catch (const Exception&) {
        }
    }
    if (tree.isConvertible(node, DataKindArray)) {
        const uint32_t size = tree.arraySize(node);
        // Each index is read both as a string and as an int, without asking first what kind the
        // element is.
        for (uint32_t i = 0; i < size; ++i) {
            tree.arrayString(node, i);
            tree.arrayInt(node, i);
        }
        for (DataNode* n = tree.firstObject(node); n != nullptr; n = tree.nextObject(n)) readValue(tree, n);
    }
    for (DataNode* n = tree.firstAttribute(node); n != nullptr; n = tree.nextAttribute(n)) readValue(tree, n);
    for (DataNode* n = tree.firstObject(node); n != nullptr; n = tree.nextObject(n)) {
        // The lookups by name are not compared with n, so repeated names do not count as a
        // failure.
        tree.findObject(node, tree.objectName(n));
        tree.nextObjectNamed(n, tree.objectName(n));
        readValue(tree, n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The limit of 1 MiB (1048576 bytes) also keeps the cast of size to 32 bits lossless.
    if (size > (1u << 20)) return 0;
    StaticDataStream stream(data, static_cast<uint32_t>(size));
    std::unique_ptr<DataTree> tree(DataTree::createFromStream(stream));
    if (tree == nullptr) return 0;
    // The cast is unchecked: it relies on createFromStream building a JSONDataTree for whatever it
    // accepts.
    JSONDataTree& json = static_cast<JSONDataTree&>(*tree);
    readValue(json, json.root());

    const std::string compact = json.print(DataTreeCompact);
    const std::string formatted = json.print(DataTreeFormatted);
    std::unique_ptr<JSONDataTree> fromCompact = parse(compact);
    std::unique_ptr<JSONDataTree> fromFormatted = parse(formatted);
    if (fromCompact == nullptr || fromFormatted == nullptr) std::abort();
    // The two layouts are compared after being read back and printed alike, so only a difference
    // in content can abort.
    const std::string once = fromCompact->print(DataTreeFormatted);
    if (once != fromFormatted->print(DataTreeFormatted)) std::abort();
    std::unique_ptr<JSONDataTree> twice = parse(once);
    if (twice == nullptr || twice->print(DataTreeFormatted) != once) std::abort();

    // Edits through the interface keep the document printable.
    DataNode* root = json.root();
    if (DataNode* first = json.firstAttribute(root)) json.removeAttribute(root, json.attributeName(first));
    if (DataNode* first = json.firstObject(root)) json.removeObject(root, json.objectName(first));
    json.setFloat(json.addObject(root, "added"), "f", 0.5f);
    MutableDataStream out;
    json.write(out, DataTreeCompact);
    // The length is passed along, so the written bytes need no terminator. Only reading back is
    // required here; the content is not compared.
    if (parse(std::string(reinterpret_cast<const char*>(out.data()), out.size())) == nullptr) std::abort();
    return 0;
}
