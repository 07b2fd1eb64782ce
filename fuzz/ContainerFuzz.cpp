// Feeds arbitrary bytes to a container as the document of a save file a player may have edited.
// A document that loads must read through every getter of every kind without reaching a fatal
// path, take edits, save, and load again from what it saved. A reloaded save holds the saved
// values: the same members, kinds and texts, and numbers as precise as their printed forms.
// From the second save on, saving what was loaded gives the same bytes. A document that does
// not load must leave the container's previous document in place.

#include "core/Container.h"
#include "core/DataStream.h"
#include "core/DataTree.h"
#include "core/JSONText.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <cjson/cJSON.h>

#include <bit>
#include <cmath>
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

struct TreeReleaser {
    cJSON* root;
    ~TreeReleaser() { cJSON_Delete(root); }
};

// Whether reloaded, read from the print of value, is value to the bit: every finite number
// prints as a text that reads back as the same double. Values with no JSON form become null.
bool numberKept(double value, const cJSON* reloaded) {
    if (!std::isfinite(value)) return cJSON_IsNull(reloaded);
    if (!cJSON_IsNumber(reloaded)) return false;
    return std::bit_cast<uint64_t>(reloaded->valuedouble) == std::bit_cast<uint64_t>(value);
}

bool sameText(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

// Whether reloaded holds what saved holds, member for member in order.
bool documentKept(const cJSON* saved, const cJSON* reloaded) {
    if (!sameText(saved->string, reloaded->string)) return false;
    const int kind = saved->type & 0xFF;
    if (kind == cJSON_Number) return numberKept(saved->valuedouble, reloaded);
    if (kind != (reloaded->type & 0xFF)) return false;
    if (kind == cJSON_String) return sameText(saved->valuestring, reloaded->valuestring);
    if (kind != cJSON_Object && kind != cJSON_Array) return true;
    const cJSON* a = saved->child;
    const cJSON* b = reloaded->child;
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next)
        if (!documentKept(a, b)) return false;
    return a == nullptr && b == nullptr;
}

// Checks that text, the save of the document whose reading is held, reads back to it.
void checkKept(const cJSON* held, const std::string& text) {
    TreeReleaser reloaded{parseJSON(text.data(), text.size())};
    if (reloaded.root == nullptr || !documentKept(held, reloaded.root)) std::abort();
}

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

    // The container read the bytes with this same reader, so held has its values.
    TreeReleaser held{parseJSON(reinterpret_cast<const char*>(data), size)};
    if (held.root == nullptr) std::abort();
    checkKept(held.root, saved(*container));

    // Edits through the container keep the document savable and loadable.
    DataNode* root = container->getRootSlot();
    DataNode* hero = container->getSlot("hero");
    container->setInt(hero, "hp", 5);
    container->setVec3(hero, "at", Vector3{1, 2, 3});
    container->addArrayInt(container->createArray(hero, "ids"), 7);
    if (DataNode* first = container->document()->firstObject(root))
        container->removeSlot(root, container->document()->objectName(first));

    // Save, load, save again, and once more: every save reads back to what was saved, and the
    // second and third saves are the same bytes.
    const std::string once = saved(*container);
    Container* again = Container::create();
    Releaser holdAgain{again};
    StaticDataStream onceStream(once.data(), static_cast<uint32_t>(once.size()));
    if (!again->load(onceStream)) std::abort();
    const std::string twice = saved(*again);
    TreeReleaser heldAgain{parseJSON(once.data(), once.size())};
    checkKept(heldAgain.root, twice);

    Container* third = Container::create();
    Releaser holdThird{third};
    StaticDataStream twiceStream(twice.data(), static_cast<uint32_t>(twice.size()));
    if (!third->load(twiceStream)) std::abort();
    if (saved(*third) != twice) std::abort();
    return 0;
}
