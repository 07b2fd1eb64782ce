/*
 * Binds the abstract document interface to its JSON implementation: each creation function
 * forwards to JSONDataTree, so callers need no knowledge of the concrete class.
 */
#include "core/DataTree.h"

#include "core/JSONDataTree.h"

namespace vell {

DataTree* DataTree::create() {
    return JSONDataTree::create();
}

DataTree* DataTree::createFromStream(const DataStream& stream) {
    return JSONDataTree::createFromStream(stream);
}

DataTree* DataTree::createFromFile(const DataStream& stream, const char* name) {
    return JSONDataTree::createNamed(stream, name);
}

DataTree* DataTree::createFromText(const char* text, uint32_t size, const char* name) {
    return JSONDataTree::createFromText(text, size, name);
}

}  // namespace vell
