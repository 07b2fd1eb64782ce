// Feeds arbitrary bytes to a container as the document of a save file a player may have edited.
// A document that loads must read through every getter of every kind without reaching a fatal
// path, take edits, save, and load again from what it saved; saving is stable after one round.
// A document that does not load must leave the container's previous document in place.

#include "core/Container.h"
#include "core/DataStream.h"
#include "core/DataTree.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace vell;

namespace {

struct Releaser {
    Container* c;
    ~Releaser() { c->release(); }
};

std::string saved(const Container& container) {
    MutableDataStream out;
    container.write(out, true);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

void readAttribute(Container& c, DataNode* attribute) {
    for (int32_t kind = DataKindString; kind <= DataKindArray; ++kind) c.isTypeOf(attribute, kind);
    c.getBool(attribute);
    if (c.getString(attribute) == nullptr) std::abort();
    c.getInt(attribute);
    c.getNumber(attribute);
    c.getVec2(attribute);
    c.getVec3(attribute);
    c.getVec4(attribute);
}

void readSlot(Container& c, DataNode* slot, int depth) {
    if (depth > 64) return;
    DataTree& tree = *c.document();
    for (DataNode* a = tree.firstAttribute(slot); a != nullptr; a = tree.nextAttribute(a)) {
        const char* name = tree.attributeName(a);
        if (name == nullptr) continue;
        readAttribute(c, c.findAttribute(slot, name));
        DataNode* array = c.getArray(slot, name);
        uint32_t size = c.getArraySize(array);
        for (uint32_t i = 0; i <= size; ++i) {
            c.getArrayString(array, i);
            c.getArrayInt(array, i);
            if (DataNode* item = c.getArrayItem(array, i)) readSlot(c, item, depth + 1);
        }
        // The getters take any node, an array or an element included.
        readAttribute(c, array);
    }
    for (DataNode* child = tree.firstObject(slot); child != nullptr; child = c.nextSlot(child)) {
        const char* name = tree.objectName(child);
        if (name != nullptr && c.getChildSlot(slot, name) == nullptr) std::abort();
        readAttribute(c, child);
        readSlot(c, child, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Container* container = Container::create();
    Releaser hold{container};
    container->setInt(container->getSlot("before"), "kept", 1);
    const std::string before = saved(*container);

    StaticDataStream stream(data, static_cast<uint32_t>(size));
    if (!container->load(stream)) {
        if (saved(*container) != before) std::abort();
        return 0;
    }
    readSlot(*container, container->getRootSlot(), 0);

    // Edits through the container keep the document savable and loadable.
    DataNode* root = container->getRootSlot();
    DataNode* hero = container->getSlot("hero");
    container->setInt(hero, "hp", 5);
    container->setVec3(hero, "at", Vector3{1, 2, 3});
    container->addArrayInt(container->createArray(hero, "ids"), 7);
    if (DataNode* first = container->document()->firstObject(root))
        container->removeSlot(root, container->document()->objectName(first));

    const std::string once = saved(*container);
    Container* again = Container::create();
    Releaser holdAgain{again};
    StaticDataStream onceStream(once.data(), static_cast<uint32_t>(once.size()));
    if (!again->load(onceStream)) std::abort();
    if (saved(*again) != once) std::abort();
    return 0;
}
