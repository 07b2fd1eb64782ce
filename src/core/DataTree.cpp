#include "core/DataTree.h"

#include "core/JSONDataTree.h"

namespace vell {

DataTree* DataTree::create() {
    return JSONDataTree::create();
}

DataTree* DataTree::createFromText(const char* text, uint32_t size, const char* name) {
    return JSONDataTree::createFromText(text, size, name);
}

}  // namespace vell
