/*
 * Checks a reference-counted document of named slots and attributes, mostly by comparing text:
 * loadText parses JSON into a container, setters change it through node pointers, and compact
 * writes it back without whitespace. Names match regardless of case, and looking up a missing slot
 * creates it while the container is writable. Failed loads, values of the wrong kind and calls
 * after destroy() must end in defaults or nulls.
 */
#include "TestSupport.h"

#include "core/Container.h"
#include "core/DataStream.h"
#include "core/DataTree.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <memory>
#include <string>

using namespace vell;

namespace {

// create() hands out the first reference, so the smart pointer gives it back through release()
// instead of deleting the object.
struct ContainerDeleter {
    void operator()(Container* c) const { c->release(); }
};
using ContainerPtr = std::unique_ptr<Container, ContainerDeleter>;

ContainerPtr makeContainer() {
    return ContainerPtr(Container::create());
}

bool loadText(Container& container, const std::string& text) {
    StaticDataStream stream(text.data(), static_cast<uint32_t>(text.size()));
    return container.load(stream);
}

std::string compact(const Container& container) {
    MutableDataStream out;
    container.write(out, false);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

TEST(Container, ReadOnlyContainersNeitherCreateNorRemoveSlotsButWriteAttributes) {
    ContainerPtr c = makeContainer();
    // The slot does not exist yet: a writable container creates it on lookup, while the lookup
    // under ContainerReadOnly below gives null.
    DataNode* player = c->getSlot("player");
    ASSERT_NE(player, nullptr);
    c->setFlags(ContainerReadOnly);
    EXPECT_EQ(c->getSlot("missing"), nullptr);
    EXPECT_EQ(c->getSlot("player"), player);
    c->removeSlot(c->getRootSlot(), "player");
    EXPECT_EQ(c->getSlot("player"), player);
    c->setInt(player, "level", 4);
    EXPECT_EQ(compact(*c), R"({"player":{"level":4}})");
    c->setFlags(ContainerReadWrite);
    c->removeSlot(c->getRootSlot(), "PLAYER");
    EXPECT_EQ(compact(*c), "{}");
}

TEST(Container, SettersReplaceTheMemberWhateverItsCase) {
    ContainerPtr c = makeContainer();
    ASSERT_TRUE(loadText(*c, R"({"s":{"Score":1,"other":true}})"));
    DataNode* s = c->getSlot("s");
    c->setInt(s, "score", 5);
    c->setVec3(s, "at", Vector3{1, 2, 3});
    c->setString(s, "other", "x");
    // A setter drops the old member and appends the new one, which explains the order: "Score"
    // goes and "score" lands after "other", "at" follows, then "other" is itself dropped and
    // appended last. The key takes the spelling of the latest call.
    EXPECT_EQ(compact(*c), R"({"s":{"score":5,"at":"1,2,3","other":"x"}})");
    EXPECT_EQ(c->getInt(c->findAttribute(s, "score")), 5);
    EXPECT_EQ(c->getVec3(c->findAttribute(s, "at")), (Vector3{1, 2, 3}));
}

// A "container" element holds the slots; the whole document, wrapper included, is written back.
TEST(Container, TheContainerElementIsTheRootAndIsWrittenBack) {
    ContainerPtr c = makeContainer();
    ASSERT_TRUE(loadText(*c, R"({"version":2,"container":{"hero":{"hp":7}}})"));
    DataNode* hero = c->getSlot("hero");
    EXPECT_EQ(c->getInt(c->findAttribute(hero, "hp")), 7);
    // The missing slot is created inside the "container" element, not beside "version" at the top
    // of the document.
    c->setInt(c->getSlot("map"), "id", 3);
    EXPECT_EQ(compact(*c), R"({"version":2,"container":{"hero":{"hp":7},"map":{"id":3}}})");
}

// A document that does not parse leaves the container as it was, usable.
TEST(Container, AFailedLoadKeepsThePreviousDocument) {
    ContainerPtr c = makeContainer();
    ASSERT_TRUE(loadText(*c, R"({"hero":{"hp":7}})"));
    // The bad inputs cover empty text, a truncated object, valid JSON whose top level is an array,
    // and text that is no JSON.
    for (const char* bad : {"", "{\"hero\":", "[1,2]", "not json"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(loadText(*c, bad));
        ASSERT_NE(c->getSlot("hero"), nullptr);
        EXPECT_EQ(c->getInt(c->findAttribute(c->getSlot("hero"), "hp")), 7);
    }
    // Without any document (after destroy) every operation answers null or nothing.
    c->destroy();
    EXPECT_EQ(c->getSlot("hero"), nullptr);
    c->setInt(c->getRootSlot(), "x", 1);
    EXPECT_EQ(compact(*c), "");
    EXPECT_TRUE(loadText(*c, R"({"a":{}})"));
    EXPECT_NE(c->getSlot("a"), nullptr);
}

// Save data can be edited: every getter answers a default for a value of another kind.
TEST(Container, GettersOfTheWrongKindGiveDefaults) {
    ContainerPtr c = makeContainer();
    ASSERT_TRUE(loadText(*c, R"({"s":{"text":"abc","num":3.5,"flag":true,"none":null,"list":[1,"two",{}],
        "obj":{},"v2":"1,2","bad":"1,x,3","huge":1e300}})"));
    DataNode* s = c->getSlot("s");
    struct Case {
        const char* name;
        bool b;
        const char* str;
        int32_t i;
        float f;
        Vector2 v2;
    };
    // Each row lists what the getters must give for one attribute. A number read as an integer
    // loses its fraction (3.5 gives 3) and clamps at the int32 limit (1e300 gives 2147483647); a
    // string is never converted to a number.
    const Case cases[] = {
        {"text", false, "abc", 0, 0.0f, {}},
        {"num", false, "", 3, 3.5f, {}},
        {"flag", true, "", 0, 0.0f, {}},
        {"none", false, "", 0, 0.0f, {}},
        {"list", false, "", 0, 0.0f, {}},
        {"v2", false, "1,2", 0, 0.0f, {1, 2}},
        {"bad", false, "1,x,3", 0, 0.0f, {1, 0}},  // an unreadable last number reads as 0
        {"huge", false, "", 2147483647, 0.0f, {}},
        {"absent", false, "", 0, 0.0f, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DataNode* a = c->findAttribute(s, k.name);
        EXPECT_EQ(c->getBool(a), k.b);
        EXPECT_STREQ(c->getString(a), k.str);
        EXPECT_EQ(c->getInt(a), k.i);
        // 1e300 does not fit a float, so the float column of that row is not compared.
        if (std::string(k.name) != "huge") {
            EXPECT_EQ(c->getNumber(a), k.f);
        }
        EXPECT_EQ(c->getVec2(a), k.v2);
        // No row holds three or four readable numbers, so "1,2" and "1,x,3" must both give the
        // default vector here.
        EXPECT_EQ(c->getVec3(a), Vector3{});
        EXPECT_EQ(c->getVec4(a), Vector4{});
    }
    // Arrays: elements only act as slots; the other items read by kind.
    DataNode* list = c->getArray(s, "list");
    EXPECT_EQ(c->getArraySize(list), 3u);
    EXPECT_EQ(c->getArrayItem(list, 0), nullptr);
    EXPECT_NE(c->getArrayItem(list, 2), nullptr);
    EXPECT_EQ(c->getArrayInt(list, 0), 1);
    EXPECT_EQ(c->getArrayInt(list, 1), 0);
    EXPECT_STREQ(c->getArrayString(list, 1), "two");
    // Unlike getString, which gives "" for the wrong kind, the array getter gives null.
    EXPECT_EQ(c->getArrayString(list, 0), nullptr);
    // A node that is no array answers as an empty one.
    DataNode* obj = c->getChildSlot(s, "obj");
    EXPECT_EQ(c->getArraySize(obj), 0u);
    EXPECT_EQ(c->getArrayItem(obj, 0), nullptr);
    c->addArrayInt(obj, 5);
    EXPECT_EQ(c->getArraySize(c->getArray(s, "obj")), 0u);
}

TEST(Container, ReferenceCountDeletesAtZero) {
    // A raw pointer is used because the test itself gives up the last reference.
    Container* c = Container::create();
    c->retain();
    EXPECT_EQ(c->refCount(), 2);
    c->release();
    EXPECT_EQ(c->refCount(), 1);
    c->release();  // deleted; ASan reports a leak or a double free otherwise
}

}  // namespace
