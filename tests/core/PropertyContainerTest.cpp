/*
 * Checks property containers from their definitions to their limits. Definitions give each slot a
 * name, type, default and flags; values then travel between containers, and through document trees
 * as attributes. Many tests build on AllTypes, whose order the index enum must follow, and use the
 * helpers here to parse, print and re-read trees. Other tests compare the addresses of values to
 * see whether containers share storage: value() reads without ending the sharing, mutableValue()
 * gives the writer storage of its own. The rest cover listeners, import reports and the fatal
 * checks on misuse.
 */
#include "TestSupport.h"

#include "core/DataStream.h"
#include "core/DataTree.h"
#include "core/Exception.h"
#include "core/Hash.h"
#include "core/NamePath.h"
#include "core/properties/PropertyContainer.h"
#include "core/properties/PropertyDefinitions.h"
#include "core/properties/PropertyImportPlace.h"
#include "core/ReportOnce.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace vell;
using test::readAll;
using test::writeAll;

namespace {

// The stored value of an enum property is the position here: "slow" is 0, "fast" 1 and "off" 2.
// The null ends the list and is not a value.
const char* const kModes[] = {"slow", "fast", "off", nullptr};

// One property of every kind, under the keys of the fixtures in properties/.
enum AllTypesIndex : uint32_t {
    // These follow the order of the add calls in AllTypes, and through it the type codes, so
    // AllTypesCount is 18. A new entry must go to the same place in both.
    Visible, Count, Mask, Mode, Speed, Offset, Position, Colour, Rotation, Title, Group, Target, Mesh,
    Weights, Points, PathPoints, Names, Tags, AllTypesCount,
};

// One definition for each type code. The defaults are chosen so that the values in the fixture all
// differ from them, which lets a test tell an imported value from an untouched one.
struct AllTypes {
    PropertyDefinitions set;
    AllTypes() {
        set.addBool("visible", false);
        set.addInt("count", 7);
        set.addUInt("mask", 1);
        set.addEnum("mode", kModes, 0);
        set.addFloat("speed", 1.0f);
        set.addVector2("offset", {0.0f, 0.0f});
        set.addVector3("position", {0.0f, 0.0f, 0.0f});
        // The last argument is the property's flags. Colour has 2 and tags below has 1, and the
        // mask test tells the two apart by them.
        set.addVector4("colour", {1.0f, 1.0f, 1.0f, 1.0f}, 2);
        set.addQuaternion("rotation", kQuaternionIdentity);
        set.addString("title", "untitled");
        set.addHashId("group", HashId("none"));
        set.addEntityPath("target", NamePath());
        // The asset's type is given as the hash of its name, cast to a signed number because
        // assetTypeOf returns it that way.
        set.addAssetRef("mesh", HashId("meshes/box.ctm"), static_cast<int32_t>(hashName("Mesh")));
        set.addFloatArray("weights");
        set.addVector2Array("points");
        set.addVector3Array("path-points");
        set.addStringArray("names");
        set.addHashIdArray("tags", 1);
    }
};

// The stream is opened just to check that the file can be read, so a missing fixture is reported
// by its path. The check does not stop the test.
std::string readFile(const std::string& path) {
    EXPECT_TRUE(std::ifstream(path).good()) << path;
    return test::readAll(path);
}

// The caller owns the tree. loadFixture and roundTrip check the result for null before they rely
// on it.
std::unique_ptr<DataTree> parse(const std::string& text) {
    return std::unique_ptr<DataTree>(DataTree::createFromText(text.data(), static_cast<uint32_t>(text.size()), "t"));
}

std::unique_ptr<DataTree> loadFixture(const char* name) {
    auto tree = parse(readFile(test::fixturePath(name)));
    EXPECT_NE(tree, nullptr) << name;
    return tree;
}

// The compact form has no blanks between its parts, so tests can compare the whole document with a
// literal.
std::string written(DataTree& tree) {
    MutableDataStream out;
    tree.write(out, DataTreeCompact);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// The text of an attribute, or "<absent>".
std::string attributeText(DataTree& tree, const char* name) {
    DataNode* attribute = tree.findAttribute(tree.root(), name);
    if (attribute == nullptr) return "<absent>";
    // A value of another kind gives a message with the whole document in it, so a failed
    // comparison shows what was really written.
    if (tree.isConvertible(attribute, DataKindString)) return tree.getString(attribute);
    std::string text = written(tree);
    return "<not a string in " + text + ">";
}

// Gives the names in document order and from the root alone. Tests that do not care about the
// order sort the result.
std::vector<std::string> attributeNames(DataTree& tree) {
    std::vector<std::string> names;
    for (DataNode* a = tree.firstAttribute(tree.root()); a != nullptr; a = tree.nextAttribute(a))
        names.emplace_back(tree.attributeName(a));
    return names;
}

// Exports into a fresh document, prints it, parses the text and imports it into a fresh
// container of the same definitions: the whole road of a saved value.
std::unique_ptr<PropertyContainer> roundTrip(const PropertyContainer& source) {
    auto tree = std::unique_ptr<DataTree>(DataTree::create());
    // The mask 0 lets every property through, whatever its flags.
    source.exportToTree(*tree, tree->root(), 0);
    auto reread = parse(written(*tree));
    EXPECT_NE(reread, nullptr);
    auto copy = std::make_unique<PropertyContainer>();
    // The copy starts at the defaults. A value that the export leaves out because it equals its
    // default therefore comes back by its absence, and the others have to come back through the
    // text.
    copy->addDefinitionsOf(source);
    copy->importFromTree(*reread, reread->root());
    return copy;
}

// Records each notification as the listener's name and the indices it was given, such as "first 4
// 1". The three entry points share one user pointer, so a test can register several listeners on
// one log and read the order of their calls from it.
struct ListenerLog {
    std::vector<std::string> calls;
    static void first(void* user, const uint8_t* indices, uint32_t count) { record(user, "first", indices, count); }
    static void second(void* user, const uint8_t* indices, uint32_t count) { record(user, "second", indices, count); }
    static void third(void* user, const uint8_t* indices, uint32_t count) { record(user, "third", indices, count); }
    static void record(void* user, const char* who, const uint8_t* indices, uint32_t count) {
        std::string call = who;
        for (uint32_t i = 0; i < count; ++i) call.append(" ").append(std::to_string(indices[i]));
        static_cast<ListenerLog*>(user)->calls.push_back(call);
    }
};

}  // namespace

TEST(PropertyContainerTest, StartsAtTheDefaults) {
    AllTypes types;
    PropertyContainer container;
    container.addDefinitions(types.set);
    ASSERT_EQ(container.count(), static_cast<uint32_t>(AllTypesCount));
    for (uint32_t i = 0; i < container.count(); ++i) {
        SCOPED_TRACE(container.name(i));
        EXPECT_EQ(container.type(i), i);  // declared in type-code order
        EXPECT_TRUE(container.isDefault(i));
    }
    EXPECT_EQ(container.value(Count).intValue, 7);
    EXPECT_STREQ(container.enumName(Mode), "slow");
    EXPECT_EQ(container.value(Title).string(), "untitled");
    EXPECT_EQ(container.value(Mesh).hashId().hash, hashName("meshes/box.ctm"));
    // Mesh and Group both hold a hash id. What sets the asset reference apart is the asset type
    // kept with its slot, which comes back unchanged.
    EXPECT_EQ(assetTypeOf(container.slot(Mesh)), static_cast<int32_t>(hashName("Mesh")));
    EXPECT_TRUE(isAssetReference(container.slot(Mesh)));
    EXPECT_FALSE(isAssetReference(container.slot(Group)));
    EXPECT_EQ(container.flags(Colour), 2);

    // Every slot owns its storage: changing one value leaves the definition's default alone.
    container.mutableValue(Title).string() = "changed";
    container.mutableValue(Weights).floatList().push_back(1.0f);
    EXPECT_EQ(types.set.definition(Title).defaultValue.string(), "untitled");
    EXPECT_TRUE(types.set.definition(Weights).defaultValue.floatList().empty());
}

TEST(PropertyContainerTest, ImportsEveryTypeFromAFile) {
    AllTypes types;
    PropertyContainer container;
    container.addDefinitions(types.set);
    auto tree = loadFixture("properties/all-types.json");
    container.importFromTree(*tree, tree->root());

    const PropertyValue* v = nullptr;
    // Goes through value(), the reading side, so none of these checks writes to the container.
    auto at = [&](uint32_t i) -> const PropertyValue& { return *(v = &container.value(i)); };
    EXPECT_TRUE(at(Visible).boolValue);
    EXPECT_EQ(at(Count).intValue, -42);
    // 4000000000 is above 2147483647, the largest signed 32-bit number, so it would not survive a
    // pass through an int.
    EXPECT_EQ(at(Mask).uintValue, 4000000000u);
    EXPECT_STREQ(container.enumName(Mode), "fast");
    EXPECT_FLOAT_EQ(at(Speed).floatValue, 2.5f);
    EXPECT_EQ(at(Offset).vector2, (Vector2{1.5f, -2.0f}));
    EXPECT_EQ(at(Position).vector3, (Vector3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(at(Colour).vector4, (Vector4{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_FLOAT_EQ(at(Rotation).quaternion.w, 0.707107f);
    EXPECT_EQ(at(Title).string(), "Hello world");  // trimmed
    EXPECT_STREQ(at(Group).hashId().text, " enemies ");  // ids keep their blanks
    EXPECT_EQ(at(Group).hashId().hash, hashName(" enemies "));
    // The path is "^^/arm/hand": two steps to the parent, then two names. The steps are counted
    // apart from the names.
    EXPECT_EQ(at(Target).entityPath().parentSteps(), 2);
    EXPECT_EQ(at(Target).entityPath().size(), 2u);
    EXPECT_EQ(at(Mesh).hashId().hash, hashName("meshes/rock.ctm"));
    EXPECT_EQ(at(Weights).floatList(), (FloatList{0.5f, 1.0f, 2.25f}));
    EXPECT_EQ(at(Points).vector2List(), (Vector2List{{1.0f, 2.0f}, {3.0f, 4.0f}}));
    EXPECT_EQ(at(PathPoints).vector3List(), (Vector3List{{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}}));
    EXPECT_EQ(at(Names).stringList(), (StringList{"a", "b", "c"}));
    ASSERT_EQ(at(Tags).hashIdList().size(), 3u);
    // The item is "#12": the digits are taken as the hash itself, and there is no text to keep.
    EXPECT_EQ(at(Tags).hashIdList()[1].hash, 12u);
    EXPECT_STREQ(at(Tags).hashIdList()[1].text, "");
    // Guards the fixture too. A value equal to its default would let a skipped import pass unseen.
    for (uint32_t i = 0; i < container.count(); ++i) EXPECT_FALSE(container.isDefault(i)) << container.name(i);
}

TEST(PropertyContainerTest, EveryTypeRoundTripsThroughWrittenText) {
    AllTypes types;
    PropertyContainer fromFile;
    fromFile.addDefinitions(types.set);
    auto tree = loadFixture("properties/all-types.json");
    fromFile.importFromTree(*tree, tree->root());
    auto copy = roundTrip(fromFile);
    for (uint32_t i = 0; i < fromFile.count(); ++i) EXPECT_TRUE(copy->propertyEquals(fromFile, i)) << fromFile.name(i);

    // Values that the text forms make hard: long vectors and list items, extreme integers, ids
    // known only by hash, ids whose text was cut, a 16-name path.
    PropertyContainer awkward;
    awkward.addDefinitions(types.set);
    PropertyValue* v = nullptr;
    // Unlike the helper of the same name in the import test, this one writes. Visible is not
    // touched, so it stays at its default and tests the way through an absent attribute.
    auto at = [&](uint32_t i) -> PropertyValue& { return *(v = &awkward.mutableValue(i)); };
    // The lowest int is -2147483648. Its digits without the sign do not fit an int, so reading
    // them first and negating afterwards would overflow.
    at(Count).intValue = std::numeric_limits<int32_t>::min();
    at(Mask).uintValue = 0xffffffffu;
    at(Mode).uintValue = 2;
    at(Speed).floatValue = 123456.789f;
    at(Offset).vector2 = {12345.678f, -0.000123f};
    at(Position).vector3 = {98765.43f, 1.0e-7f, -4321.0987f};
    at(Colour).vector4 = {0.1f, 0.2f, 0.3f, 0.4f};
    at(Rotation).quaternion = {0.1825742f, 0.3651484f, 0.5477226f, -0.7302967f};
    // The quotes and the tab need escaping in the document, and the semicolon must not split a
    // plain string as it splits a list. There are no blanks at the ends, since import trims them.
    at(Title).string() = "a \"quoted\" text; with\ttabs";
    at(Group).hashId().hash = 12;  // as "#12" gives
    at(Target).entityPath().parse("/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p");
    at(Mesh).hashId() = HashId(std::string(60, 'm').c_str());  // text cut at 47 characters
    // 3.4e38 lies just below the largest float, and 1.0e-9 needs an exponent or many digits. Too
    // few digits in the written text would show in 0.1234567.
    at(Weights).floatList() = {0.1234567f, 1.0e-9f, 3.4e38f, -0.0f};
    at(Points).vector2List() = {{1234.5677f, 0.1f}};
    at(PathPoints).vector3List() = {{-1.0e6f, 7.25f, 0.3333333f}};
    at(Names).stringList() = {"one", "two words"};
    // Three kinds of item: known by its hash alone, too long for the kept text, and plain.
    at(Tags).hashIdList() = {HashId("#99"), HashId(std::string(50, 't').c_str()), HashId("plain")};

    copy = roundTrip(awkward);
    for (uint32_t i = 0; i < awkward.count(); ++i) EXPECT_TRUE(copy->propertyEquals(awkward, i)) << awkward.name(i);
    // Compares the containers as a whole, after the loop has named any single property that
    // differs.
    EXPECT_TRUE(copy->equals(awkward));
}

// A blank list item reads as an empty item: it is written so that it reads back as one.
TEST(PropertyContainerTest, EmptyListItemsRoundTrip) {
    AllTypes types;
    PropertyContainer container;
    container.addDefinitions(types.set);
    // "one; ;two" has three items with an empty one in the middle. " ;x;#0; " has four: blank, x,
    // the hash 0 and blank. Dropping blank items would shift the ones after them, so the sizes are
    // checked before the round trip.
    auto tree = parse(R"({"names": "one; ;two", "tags": " ;x;#0; "})");
    container.importFromTree(*tree, tree->root());
    ASSERT_EQ(container.value(Names).stringList().size(), 3u);
    ASSERT_EQ(container.value(Tags).hashIdList().size(), 4u);
    auto copy = roundTrip(container);
    EXPECT_TRUE(copy->propertyEquals(container, Names));
    EXPECT_TRUE(copy->propertyEquals(container, Tags));
}

TEST(PropertyContainerTest, ExportsOnlyWhatLeavesTheDefaultByItsTolerance) {
    // The cases below address these properties by position, from 0 for speed to 7 for far-point,
    // so their order must stay.
    PropertyDefinitions set;
    set.addFloat("speed", 1.0005f);
    set.addInt("count", 3);
    set.addVector3("position", {1.0f, 2.0f, 3.0f});
    set.addQuaternion("rotation", kQuaternionIdentity);
    set.addVector2("size", {0.0f, 0.0f});
    set.addBool("on", false);
    set.addFloat("far", 20000.0f);
    set.addVector3("far-point", {5000.0f, -70000.0f, 1.0e7f});

    // A case changes a container through a plain function pointer. Its lambda can capture nothing
    // and works on the container it is given.
    struct Case {
        const char* what;
        void (*change)(PropertyContainer&);
        const char* exported;  // the attribute written, or null for none
    };
    // The default of speed is 1.0005: 1.0 is 0.0005 away and is left out, 1.002 is 0.0015 away and
    // is written. A negated quaternion is the same rotation. NaN compares unequal to everything,
    // so it must count as a change. Just below 20000 floats lie about 0.002 apart, and just below
    // 1.0e7 a whole 1 apart, so a single step already passes the tolerance.
    const Case cases[] = {
        {"float within 0.001", [](PropertyContainer& c) { c.mutableValue(0).floatValue = 1.0f; }, nullptr},
        {"float past 0.001", [](PropertyContainer& c) { c.mutableValue(0).floatValue = 1.002f; }, "speed"},
        {"int at default", [](PropertyContainer& c) { c.mutableValue(1).intValue = 3; }, nullptr},
        {"int changed", [](PropertyContainer& c) { c.mutableValue(1).intValue = 4; }, "count"},
        {"vector within 0.0001",
         [](PropertyContainer& c) { c.mutableValue(2).vector3 = {1.0f, 2.00005f, 3.0f}; }, nullptr},
        {"vector past 0.0001",
         [](PropertyContainer& c) { c.mutableValue(2).vector3 = {1.0f, 2.0f, 3.0002f}; }, "position"},
        {"negated quaternion",
         [](PropertyContainer& c) { c.mutableValue(3).quaternion = {0.0f, 0.0f, 0.0f, -1.0f}; }, nullptr},
        {"turned quaternion",
         [](PropertyContainer& c) { c.mutableValue(3).quaternion = {0.0f, 0.0f, 0.0998f, 0.995f}; }, "rotation"},
        {"NaN vector", [](PropertyContainer& c) { c.mutableValue(4).vector2.x = std::nanf(""); }, "size"},
        {"bool set", [](PropertyContainer& c) { c.mutableValue(5).boolValue = true; }, "on"},
        // Large values are equal to themselves, however coarse their spacing.
        {"large values at default", [](PropertyContainer&) {}, nullptr},
        {"large float one step off",
         [](PropertyContainer& c) { c.mutableValue(6).floatValue = std::nextafter(20000.0f, 0.0f); }, "far"},
        {"large vector one step off",
         [](PropertyContainer& c) { c.mutableValue(7).vector3.z = std::nextafter(1.0e7f, 0.0f); }, "far-point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh container, so that no earlier change adds an attribute.
        PropertyContainer container;
        container.addDefinitions(set);
        c.change(container);
        auto tree = std::unique_ptr<DataTree>(DataTree::create());
        // The result is 8 for each case, even where nothing is written: it counts the properties
        // gone through, not the attributes. The names show what was exported.
        EXPECT_EQ(container.exportToTree(*tree, tree->root(), 0), set.count());
        const std::vector<std::string> names = attributeNames(*tree);
        if (c.exported == nullptr) EXPECT_TRUE(names.empty()) << written(*tree);
        else EXPECT_EQ(names, std::vector<std::string>{c.exported});
    }
}

TEST(PropertyContainerTest, WritesEachTypeInItsTextForm) {
    AllTypes types;
    PropertyContainer container;
    container.addDefinitions(types.set);
    auto tree = loadFixture("properties/all-types.json");
    container.importFromTree(*tree, tree->root());
    // Replaces the id read from the fixture by one without text, so that the "#" form appears in
    // the output as well.
    container.mutableValue(Group).hashId() = HashId("#12");

    auto out = std::unique_ptr<DataTree>(DataTree::create());
    container.exportToTree(*out, out->root(), 0);
    // Components are joined with commas and list items with semicolons, so a list of vectors uses
    // both. The int is a plain number while the uint is written as text. Each step to a parent is
    // one "^".
    EXPECT_EQ(written(*out),
              "{\"visible\":true,\"count\":-42,\"mask\":\"4000000000\",\"mode\":\"fast\",\"speed\":2.5,"
              "\"offset\":\"1.5,-2\",\"position\":\"1,2,3\",\"colour\":\"0.25,0.5,0.75,1\","
              "\"rotation\":\"0,0,0.707107,0.707107\",\"title\":\"Hello world\",\"group\":\"#12\","
              "\"target\":\"^^/arm/hand\",\"mesh\":\"meshes/rock.ctm\",\"weights\":\"0.5;1;2.25\","
              "\"points\":\"1,2;3,4\",\"path-points\":\"1,2,3;4,5,6\",\"names\":\"a;b;c\","
              "\"tags\":\"red;#12;blue\"}");
}

TEST(PropertyContainerTest, ExportReplacesTheOldAttributeAndAnEmptyListWritesNone) {
    AllTypes types;
    PropertyContainer container;
    container.addDefinitions(types.set);
    // The old key is "Count" and the property is "count": the attribute is found without regard to
    // case, removed, and the new one added at the end, after "other". The weights are still the
    // empty default, so their old attribute goes and none takes its place.
    auto tree = parse("{\"weights\": \"1;2\", \"Count\": 1, \"other\": 5}");
    container.mutableValue(Count).intValue = 9;
    container.exportProperty(Count, *tree, tree->root());
    container.exportProperty(Weights, *tree, tree->root());
    EXPECT_EQ(written(*tree), "{\"other\":5,\"count\":9}");
}

// A list emptied on the instance is a difference that reads back: the empty text.
TEST(PropertyContainerTest, ADifferenceToAnEmptyListReadsBack) {
    AllTypes types;
    PropertyContainer prototype;
    prototype.addDefinitions(types.set);
    prototype.mutableValue(Weights).floatList() = {1.0f, 2.0f};
    prototype.mutableValue(Names).stringList() = {"a"};
    auto instance = prototype.clone();
    instance->mutableValue(Weights).floatList().clear();
    instance->mutableValue(Names).stringList().clear();
    auto tree = std::unique_ptr<DataTree>(DataTree::create());
    // The comparison is with the prototype, not with the definitions. Both lists are empty like
    // their defaults, yet they must be written: a reader that starts from the prototype would
    // otherwise keep "1;2" and "a".
    instance->exportDifferencesToTree(*tree, tree->root(), prototype, 0);
    EXPECT_EQ(written(*tree), "{\"weights\":\"\",\"names\":\"\"}");
    // Starts from the prototype's values, as the difference was taken from them. On a container at
    // its defaults the same result would prove nothing about the empty texts.
    auto applied = prototype.clone();
    applied->importFromTree(*tree, tree->root());
    EXPECT_TRUE(applied->equals(*instance));
}

TEST(PropertyContainerTest, ExportsDifferencesFromAnotherContainerThroughTheMask) {
    AllTypes types;
    PropertyContainer prototype;
    prototype.addDefinitions(types.set);
    prototype.mutableValue(Count).intValue = 50;  // away from the default, same in both
    auto instance = prototype.clone();
    instance->mutableValue(Title).string() = "other";
    instance->mutableValue(Colour).vector4 = {1.0f, 0.0f, 0.0f, 1.0f};  // flags 2
    instance->mutableValue(Tags).hashIdList() = {HashId("x")};        // flags 1

    // A property passes when its flags share a bit with the mask, and the mask 0 passes all. The
    // mask 3 holds the bits 1 and 2 and so lets tags and colour through, while 4 meets no flag.
    // Title has no flags and appears with 0 alone.
    struct Case {
        int32_t mask;
        std::vector<std::string> exported;
    };
    const Case cases[] = {
        {0, {"colour", "title", "tags"}},
        {1, {"tags"}},
        {2, {"colour"}},
        {3, {"colour", "tags"}},
        {4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        auto tree = std::unique_ptr<DataTree>(DataTree::create());
        // The result is the number of properties, whatever the mask keeps out.
        EXPECT_EQ(instance->exportDifferencesToTree(*tree, tree->root(), prototype, c.mask), prototype.count());
        std::vector<std::string> names = attributeNames(*tree);
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = c.exported;
        // Both lists are sorted because this test is about which attributes appear, not about
        // their order.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
    EXPECT_FALSE(instance->equals(prototype));
}

TEST(PropertyContainerTest, ImportReadsIdsStringsAndRepeatsAsTheFilesHoldThem) {
    AllTypes types;
    PropertyContainer container;
    container.addDefinitions(types.set);
    // The array under "unknown" belongs to no property and must not stop the import, since the
    // second title, the mesh and the target come after it.
    auto tree = parse("{\"group\": \"#12\", \"title\": \"first\", \"unknown\": [1, 2], \"title\": \" \\t last \","
                      "\"mesh\": \"#x\", \"target\": \"/level//door\"}");
    container.importFromTree(*tree, tree->root());
    EXPECT_EQ(container.value(Group).hashId().hash, 12u);
    EXPECT_STREQ(container.value(Group).hashId().text, "");
    EXPECT_EQ(container.value(Title).string(), "last");  // the later attribute wins
    EXPECT_EQ(container.value(Mesh).hashId().hash, 0u);  // "#" without digits is the hash 0
    // "/level//door" gives level, an empty name and door: the doubled slash is not folded into
    // one.
    EXPECT_EQ(container.value(Target).entityPath().size(), 3u);

    // An id known only by its hash is written as "#" and the hash, so it reads back the same.
    auto out = std::unique_ptr<DataTree>(DataTree::create());
    container.exportProperty(Group, *out, out->root());
    EXPECT_EQ(attributeText(*out, "group"), "#12");
}

TEST(PropertyContainerTest, ImportOfValuesOfTheWrongKindReportsAndKeepsTheDefaults) {
    AllTypes types;
    PropertyContainer container;
    container.addDefinitions(types.set);
    auto tree = loadFixture("properties/wrong-kinds.json");
    test::LogCapture capture;
    container.importFromTree(*tree, tree->root());  // must not take the fatal path

    // What each report shows of the value, in property order.
    const char* const shown[AllTypesCount] = {
        "\"yes\"", "\"12\"", "an array", "3", "\"fast\"", "1", "null", "an array", "false",
        "5",       "1",      "true",     "an array", "0.5",   "1", "an array", "null", "7",
    };
    // Takes the properties in turn and expects shown[i] in the report of property i. Texts are
    // shown in quotes, while arrays are described in words. Every value must still be the default
    // after the failed import.
    for (uint32_t i = 0; i < container.count(); ++i) {
        SCOPED_TRACE(container.name(i));
        EXPECT_TRUE(container.isDefault(i));
        // An enum's report also lists its names.
        const std::string message = std::string("property '") + container.name(i) + "': " + shown[i] +
                                    " is not a valid " + propertyTypeName(container.type(i)) + " value" +
                                    (i == Mode ? " (one of \"slow\", \"fast\", \"off\")" : "");
        EXPECT_TRUE(capture.contains("PropertyContainer", message)) << message;
    }
    // One report for each of the 18 properties, so none was reported twice and no other complaint
    // was logged.
    EXPECT_EQ(capture.size(), static_cast<size_t>(AllTypesCount));
}

// A text that does not parse, and a number outside an integer property's whole numbers, is the
// property's error: the value is kept and the rest of the element is read.
TEST(PropertyContainerTest, ImportOfUnreadableValuesReportsAndKeepsTheValue) {
    AllTypes types;
    PropertyContainer container;
    container.addDefinitions(types.set);
    // Moves the weights away from their empty default. An import that cleared the list before it
    // failed would show here.
    container.mutableValue(Weights).floatList() = {4.0f};
    // The large and the nearly whole numbers need more precision than a float has: as floats,
    // 5.0000001 becomes 5 and 16777217.5 becomes 16777218, and both would pass as whole.
    // 4294967296 and 2147483648 are each one past the end of their range. 1e999 is too large even
    // for a double, so the report says "a number" instead of a value.
    const struct {
        const char* document;
        uint32_t index;
        const char* shown;
        const char* names = "";  // an enum's
    } cases[] = {
        {R"({"position": "1,x,3"})", Position, "\"1,x,3\""},
        {R"({"position": "0,1"})", Position, "\"0,1\""},
        {R"({"offset": "1"})", Offset, "\"1\""},
        {R"({"weights": "1;2 3"})", Weights, "\"1;2 3\""},
        {R"({"points": "1,2;3"})", Points, "\"1,2;3\""},
        {R"({"mask": -5})", Mask, "-5"},
        {R"({"mask": 2.5})", Mask, "2.5"},
        {R"({"mask": 16777217.5})", Mask, "16777217.5"},
        {R"({"mask": 4294967295.5})", Mask, "4294967295.5"},
        {R"({"mask": 4294967296})", Mask, "4294967296"},
        {R"({"mask": "-5"})", Mask, "\"-5\""},
        {R"({"mask": "12 apples"})", Mask, "\"12 apples\""},
        {R"({"count": 1.5})", Count, "1.5"},
        {R"({"count": 5.0000001})", Count, "5.0000001"},
        {R"({"count": -2147483647.5})", Count, "-2147483647.5"},
        {R"({"count": 2147483648})", Count, "2147483648"},
        {R"({"count": 1e999})", Count, "a number"},
        {R"({"mode": "Fast"})", Mode, "\"Fast\"", " (one of \"slow\", \"fast\", \"off\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        // Puts a readable property right after the opening brace, giving for example {"speed": 3,
        // "mask": -5}. It shows that one bad value does not undo or block the other.
        auto tree = parse(std::string(c.document).insert(1, R"("speed": 3, )"));
        // The clone keeps the values from before the import, to compare the failed property with.
        auto before = container.clone();
        test::LogCapture capture;
        container.importFromTree(*tree, tree->root());
        EXPECT_TRUE(container.propertyEquals(*before, c.index));
        EXPECT_EQ(container.value(Speed).floatValue, 3.0f);
        // Puts speed back to its default, so that the next case has to read the 3 again.
        container.mutableValue(Speed).floatValue = 1.0f;
        // Stops the test here if the count is wrong, since the next lines take the first record.
        ASSERT_EQ(capture.size(), 1u);
        EXPECT_EQ(capture.records()[0].level, LogError);
        EXPECT_EQ(capture.records()[0].message, std::string("property '") + container.name(c.index) + "': " +
                                                      c.shown + " is not a valid " +
                                                      propertyTypeName(container.type(c.index)) + " value" + c.names);
    }

    // Whole numbers in range, and a uint's text of digits, are read.
    auto good = parse(R"({"mask": " 4294967295 ", "count": -2147483648})");
    test::LogCapture capture;
    container.importFromTree(*good, good->root());
    // Blanks around the digits are accepted, and both numbers lie exactly on the limit of their
    // type.
    EXPECT_EQ(capture.size(), 0u);
    EXPECT_EQ(container.value(Mask).uintValue, 4294967295u);
    EXPECT_EQ(container.value(Count).intValue, INT32_MIN);
}

// The reader of a file gives the place; each report names it, and with a ReportOnce says it once.
TEST(PropertyContainerTest, ImportReportsNameTheirPlace) {
    AllTypes types;
    PropertyContainer container;
    container.addDefinitions(types.set);
    // The keys that the reader of the file handles itself, ended by null. The "type" case below
    // relies on this: no property has that name, and still no unknown property is reported.
    const char* const readerKeys[] = {"type", nullptr};
    PropertyImportPlace place;
    place.file = "templates/lamp.json";
    place.entity = "lamp/bulb";
    place.component = "light";
    place.readerKeys = readerKeys;
    // Each message begins with this. A bad value goes on with the property's name after a comma;
    // an unknown key ends the place with a colon.
    const std::string at = "templates/lamp.json: entity 'lamp/bulb', component 'light'";
    // Bad values are errors and keys without a property are warnings. In "@0,0,0,90" the first
    // three numbers are the axis and the last is the angle; an axis of length 0 gives no direction
    // to turn about, and the report says so.
    const struct {
        const char* document;
        int level;
        std::string message;  // empty: no report
    } cases[] = {
        {R"({"speed": "fast"})", LogError, at + ", property 'speed': \"fast\" is not a valid float value"},
        {R"({"position": [0, 1, 2]})", LogError, at + ", property 'position': an array is not a valid vec3 value"},
        {R"({"position": {"x": 1}})", LogError, at + ", property 'position': an object is not a valid vec3 value"},
        {R"({"position": "0,1"})", LogError, at + ", property 'position': \"0,1\" is not a valid vec3 value"},
        {R"({"rotation": "@0,0,0,90"})", LogError,
         at + ", property 'rotation': \"@0,0,0,90\" is not a valid quat value: its axis has length 0, so it turns "
              "about nothing"},
        {R"({"count": 5.0000001})", LogError, at + ", property 'count': 5.0000001 is not a valid int value"},
        {R"({"mask": 16777217.5})", LogError, at + ", property 'mask': 16777217.5 is not a valid uint value"},
        {R"({"positon": "0,1,2"})", LogWarning, at + ": unknown property 'positon' ignored"},
        {R"({"extra": {"x": 1}})", LogWarning, at + ": unknown property 'extra' ignored"},
        {R"({"type": "light", "speed": 2})", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        auto tree = parse(c.document);
        // Each time without the ReportOnce, then the first time only with it. Each case is another
        // file's text at the same place, so each has a ReportOnce of its own.
        ReportOnce once;
        // Runs 0 and 1 have no memory and both report. Run 2 is the first with the shared object
        // and reports too; run 3 repeats it and must be silent.
        ReportOnce* const reports[] = {nullptr, nullptr, &once, &once};
        for (uint32_t run = 0; run < 4; ++run) {
            place.once = reports[run];
            // Made anew for each run, so that the count starts at zero.
            test::LogCapture capture;
            container.importFromTree(*tree, tree->root(), &place);
            const bool expected = !c.message.empty() && run < 3;
            ASSERT_EQ(capture.size(), expected ? 1u : 0u) << run;
            if (!expected) continue;
            EXPECT_EQ(capture.records()[0].level, c.level);
            EXPECT_EQ(capture.records()[0].message, c.message);
        }
    }
}

TEST(PropertyContainerTest, EnumsSetByNameAndReportUnknownNames) {
    AllTypes types;
    PropertyContainer container;
    container.addDefinitions(types.set);
    ListenerLog log;
    container.addListener(&log, &ListenerLog::first);
    test::LogCapture capture;

    container.setEnum(Mode, "off");
    EXPECT_EQ(container.value(Mode).uintValue, 2u);
    // The name differs from "off" in its first letter alone. It is refused and the value stays 2,
    // but the listener is still called.
    container.setEnum(Mode, "Off");  // byte for byte
    EXPECT_STREQ(container.enumName(Mode), "off");
    EXPECT_TRUE(capture.contains("PropertyContainer", "setEnumProperty: invalid enum value: Off"));
    // The number is the index of the changed property: Mode is the fourth, so 3.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"first 3", "first 3"}));  // told both times

    EXPECT_EQ(container.enumValueCount(Mode), 3u);
    EXPECT_STREQ(container.enumValueNames(Mode)[1], "fast");
    // The three names are followed by the null that ends the list, so a caller can walk it without
    // the count.
    EXPECT_EQ(container.enumValueNames(Mode)[3], nullptr);
    EXPECT_EQ(container.enumValueNames(Count), nullptr);

    // An index written by code that names no value reads as the empty name.
    container.mutableValue(Mode).uintValue = 7;
    // There are three names, so 7 lies past their end. The lookup must check the range before it
    // reads the list.
    EXPECT_STREQ(container.enumName(Mode), "");
}

TEST(PropertyContainerTest, ArraySizeCountsListsAndReportsOthers) {
    AllTypes types;
    PropertyContainer container;
    container.addDefinitions(types.set);
    container.mutableValue(Names).stringList() = {"a", "b"};
    EXPECT_EQ(property_utils::arraySize(container.slot(Names)), 2u);
    EXPECT_EQ(property_utils::arraySize(container.slot(Weights)), 0u);
    test::LogCapture capture;
    // An empty list gives 0 as well, so the report is what tells the two apart.
    EXPECT_EQ(property_utils::arraySize(container.slot(Title)), 0u);
    EXPECT_TRUE(capture.contains("property_utils", "Property 'title' is not an array"));
}

TEST(PropertyContainerTest, FindsNamesWithEarlierSetsHidingLaterOnes) {
    PropertyDefinitions base;
    base.addInt("priority", 1);
    base.addBool("enabled", true);
    PropertyDefinitions derived;
    derived.addFloat("speed", 2.0f);
    derived.addInt("priority", 5);
    // The slots are numbered through the sets in the order they are added: priority 0 and enabled
    // 1 from the base, speed 2 and the second priority 3 from the derived set.
    PropertyContainer container;
    container.addDefinitions(base);
    container.addDefinitions(derived);

    EXPECT_EQ(container.findIndex(hashName("priority")), 0u);
    EXPECT_EQ(container.findIndex(hashName("speed")), 2u);
    // A name that is not found gives the count, here 4, which is one past the last valid index.
    EXPECT_EQ(container.findIndex(hashName("missing")), container.count());
    EXPECT_FALSE(container.has(hashName("missing")));
    // A set numbers its own properties from 0 and knows nothing of the others: priority is 1 here,
    // and enabled is not found, which again gives the count.
    EXPECT_EQ(derived.indexOf(hashName("priority")), 1u);
    EXPECT_EQ(derived.indexOf(hashName("enabled")), derived.count());

    // Import writes the first declaration; the hidden one keeps its default.
    auto tree = parse("{\"priority\": 9}");
    container.importFromTree(*tree, tree->root());
    EXPECT_EQ(container.value(0).intValue, 9);
    EXPECT_EQ(container.value(3).intValue, 5);
}

TEST(PropertyContainerTest, ClonesAndCopiesDeeply) {
    AllTypes types;
    PropertyDefinitions extra;
    extra.addString("note", "");
    PropertyContainer original;
    original.addDefinitions(types.set);
    original.addDefinitions(extra);
    auto tree = loadFixture("properties/all-types.json");
    original.importFromTree(*tree, tree->root());
    ListenerLog log;
    original.addListener(&log, &ListenerLog::first);

    auto clone = original.clone();
    ASSERT_EQ(clone->definitionSetCount(), 2u);
    EXPECT_TRUE(clone->equals(original));
    EXPECT_EQ(clone->listenerCount(), 0u);  // values only
    // Writes into a list and a path of the clone. The original must keep its three names and its
    // relative path, which it would not if the clone held the same storage.
    clone->mutableValue(Names).stringList().push_back("d");
    clone->mutableValue(Target).entityPath().setRoot();
    EXPECT_EQ(original.value(Names).stringList().size(), 3u);
    EXPECT_FALSE(original.value(Target).entityPath().isAbsolute());

    PropertyContainer target;
    // Gives the target the same sets in the same order, which copyValuesTo needs: it copies slot
    // by slot and stops fatally if the counts or types differ.
    target.addDefinitionsOf(original);
    original.copyValuesTo(target);
    EXPECT_TRUE(target.equals(original));
    // Cloning, writing to the clone and copying out of the original are no changes to the
    // original, so its listener hears nothing.
    EXPECT_TRUE(log.calls.empty());

    PropertyContainer fewer;
    fewer.addDefinitions(types.set);
    EXPECT_FALSE(fewer.equals(original));  // one more definition set
    EXPECT_FATAL(original.copyValuesTo(fewer), "Property count mismatch when copying");

    // Same count, other types: copying would write a text into a number's slot.
    PropertyDefinitions shuffled;
    // Keeps every name and the count but makes each property a string. Just the types differ, and
    // the bool 'visible' is the first to clash.
    for (uint32_t i = 0; i < types.set.count(); ++i) shuffled.addString(types.set.definition(i).name, "");
    PropertyContainer wrong;
    wrong.addDefinitions(shuffled);
    wrong.addDefinitions(extra);
    // Comparing containers with different layouts is allowed and gives false; copying between them
    // is fatal.
    EXPECT_FALSE(wrong.equals(original));
    EXPECT_FATAL(original.copyValuesTo(wrong), "Property type mismatch when copying 'visible'");
}

// Containers share one empty value for each empty heap default and one copy of each id they read:
// a value written into one container, whether set, copied or imported, reaches no other container
// and no default.
TEST(PropertyContainerTest, EmptyValuesStayApartOnceWritten) {
    PropertyDefinitions set;
    set.addString("note", "");
    set.addHashId("alias", HashId());
    set.addEntityPath("target", NamePath());
    set.addAssetRef("mesh", HashId(), static_cast<int32_t>(hashName("Mesh")));
    set.addFloatArray("weights");
    set.addVector2Array("points");
    set.addVector3Array("path-points");
    set.addStringArray("names");
    set.addHashIdArray("tags");
    // The entries stand in the order of the definitions above, since cases[i] is used for property
    // i. write sets the same value that text gives when it is imported, so the two ways can be
    // compared; change then moves it to another value.
    struct Case {
        const char* text;  // the value as a file writes it
        void (*write)(PropertyValue& value);
        void (*change)(PropertyValue& value);  // to another value
    };
    const Case cases[] = {
        {"a note", [](PropertyValue& v) { v.string() = "a note"; }, [](PropertyValue& v) { v.string() += "!"; }},
        {"walker", [](PropertyValue& v) { v.hashId() = HashId("walker"); },
         [](PropertyValue& v) { v.hashId() = HashId("runner"); }},
        {"/a/b", [](PropertyValue& v) { v.entityPath().parse("/a/b"); },
         [](PropertyValue& v) { v.entityPath().append("c"); }},
        {"meshes/box.ctm", [](PropertyValue& v) { v.hashId() = HashId("meshes/box.ctm"); },
         [](PropertyValue& v) { v.hashId().set("meshes/ball.ctm"); }},
        {"0.5;2", [](PropertyValue& v) { v.floatList() = {0.5f, 2.0f}; },
         [](PropertyValue& v) { v.floatList().push_back(3.0f); }},
        {"1,2", [](PropertyValue& v) { v.vector2List() = {Vector2{1.0f, 2.0f}}; },
         [](PropertyValue& v) { v.vector2List().push_back(Vector2{3.0f, 4.0f}); }},
        {"1,2,3", [](PropertyValue& v) { v.vector3List() = {Vector3{1.0f, 2.0f, 3.0f}}; },
         [](PropertyValue& v) { v.vector3List().push_back(Vector3{4.0f, 5.0f, 6.0f}); }},
        {"x;y", [](PropertyValue& v) { v.stringList() = {"x", "y"}; },
         [](PropertyValue& v) { v.stringList().push_back("z"); }},
        {"red", [](PropertyValue& v) { v.hashIdList() = {HashId("red")}; },
         [](PropertyValue& v) { v.hashIdList().push_back(HashId("blue")); }},
    };
    // A property added without its case would otherwise be read past the end of the table.
    ASSERT_EQ(std::size(cases), set.count());
    for (uint32_t i = 0; i < set.count(); ++i) {
        SCOPED_TRACE(set.definition(i).name);
        PropertyContainer written, untouched;
        written.addDefinitions(set);
        untouched.addDefinitions(set);
        // Both containers start from the same empty default, so this write has to give the writer
        // a value of its own first. The next three lines check the writer, the other container and
        // the definition.
        cases[i].write(written.mutableValue(i));
        EXPECT_FALSE(written.isDefault(i));
        EXPECT_TRUE(untouched.isDefault(i));
        EXPECT_TRUE(isEmptyValue(set.definition(i).type, set.definition(i).defaultValue));

        // A copy owns its value: emptying the source afterwards leaves it.
        PropertyContainer copy;
        copy.addDefinitions(set);
        written.copyValuesTo(copy);
        EXPECT_TRUE(copy.propertyEquals(written, i));
        // Copying from the untouched container puts the empty value back. The earlier copy must
        // not lose its value through this.
        untouched.copyValuesTo(written);
        EXPECT_TRUE(written.isDefault(i));
        EXPECT_FALSE(copy.isDefault(i));
        EXPECT_TRUE(untouched.isDefault(i));

        // An import writes only its own container.
        auto tree = parse(std::string("{\"") + set.definition(i).name + "\": \"" + cases[i].text + "\"}");
        PropertyContainer imported, importedToo;
        imported.addDefinitions(set);
        importedToo.addDefinitions(set);
        imported.importFromTree(*tree, tree->root());
        importedToo.importFromTree(*tree, tree->root());
        EXPECT_TRUE(imported.propertyEquals(copy, i));
        // Changing what two containers read alike changes one of them.
        cases[i].change(imported.mutableValue(i));
        EXPECT_FALSE(imported.propertyEquals(copy, i));
        EXPECT_TRUE(importedToo.propertyEquals(copy, i));
        // The copy now holds what importedToo holds, and then reads the same text over it.
        // Replacing a value by an equal one must leave both containers intact.
        importedToo.copyValuesTo(copy);
        copy.importFromTree(*tree, tree->root());
        EXPECT_TRUE(copy.propertyEquals(importedToo, i));
        // Made after all the writes: if one of them had gone into the shared empty value, a new
        // container would start with it.
        PropertyContainer fresh;
        fresh.addDefinitions(set);
        EXPECT_TRUE(fresh.isDefault(i));
        EXPECT_TRUE(fresh.equals(untouched));
    }
}

TEST(PropertyContainerTest, ShortTextListsReadAlikeShareOneCopyUntilWritten) {
    PropertyDefinitions set;
    set.addStringArray("layers");
    const char* const longList = "a;b;c;d;e";  // past kMaxSharedStringListItems: each keeps its own
    // Keeps the five-item list above the limit. If the constant grew to 5, the unshared case would
    // no longer test what it says.
    static_assert(kMaxSharedStringListItems < 5);
    struct Case {
        const char* text;
        bool shared;
    };
    for (const Case& c : {Case{"world;shadow", true}, Case{longList, false}}) {
        SCOPED_TRACE(c.text);
        auto tree = parse(std::string("{\"layers\": \"") + c.text + "\"}");
        PropertyContainer a, b;
        a.addDefinitions(set);
        b.addDefinitions(set);
        a.importFromTree(*tree, tree->root());
        b.importFromTree(*tree, tree->root());
        // Compares addresses, not contents: the two lists are equal in both cases, but only the
        // short one is held once for both containers.
        EXPECT_EQ(c.shared, &a.value(0).stringList() == &b.value(0).stringList());
        PropertyContainer copy;
        copy.addDefinitions(set);
        a.copyValuesTo(copy);
        // Copying follows the same rule as reading: a short list is shared with the copy, a long
        // one is duplicated.
        EXPECT_EQ(c.shared, &a.value(0).stringList() == &copy.value(0).stringList());
        // A write gives the writer its own list.
        copy.mutableValue(0).stringList().push_back("more");
        // After the write the other two still read alike. The copy has one item more and sits at
        // another address, whether the list was shared before or not.
        EXPECT_TRUE(a.propertyEquals(b, 0));
        EXPECT_FALSE(a.propertyEquals(copy, 0));
        EXPECT_NE(&a.value(0).stringList(), &copy.value(0).stringList());
    }
}

TEST(PropertyContainerTest, BlocksReadAlikeShareOneKeptBlockUntilWritten) {
    // The values a template's objects read: an id and a text list shared, plain values alike.
    PropertyDefinitions set;
    set.addAssetRef("draw-style", HashId(), 1);
    set.addStringArray("layers");
    set.addFloat("speed", 1.0f);
    // The text below does not name the colour, so it stays at its default. It is part of the block
    // all the same.
    set.addVector4("colour", {1.0f, 1.0f, 1.0f, 1.0f});
    auto tree = parse(R"({"draw-style": "box", "layers": "world", "speed": 2})");
    std::vector<std::unique_ptr<PropertyContainer>> objects;
    for (int i = 0; i < 4; ++i) {
        objects.push_back(std::make_unique<PropertyContainer>());
        objects.back()->addDefinitions(set);
        objects.back()->importFromTree(*tree, tree->root());
    }
    // The first read is only remembered; from the second on they share one block.
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(objects[i]->sharesBlock()) << i;
        // The first value of a container lies at the start of its block, so equal addresses mean
        // one block for all the values.
        EXPECT_EQ(&objects[1]->value(0), &objects[i]->value(0)) << i;
        EXPECT_TRUE(objects[i]->equals(*objects[0])) << i;
        EXPECT_EQ(2.0f, objects[i]->value(2).floatValue);
    }
    // A copy shares the block too; a write through any of them gives the writer its own values.
    auto copy = objects[1]->clone();
    EXPECT_EQ(&objects[1]->value(0), &copy->value(0));
    // Holds a reference into the shared block across the writes that follow. The writer moves to a
    // block of its own, so this one is neither changed nor freed under a reader.
    const PropertyValue& before = objects[2]->value(2);
    objects[2]->mutableValue(2).floatValue = 5.0f;
    // The first write gave this object its own block, but the list in it was still the shared one.
    // This second write has to part the list as well, or the others would gain "shadow" too.
    objects[2]->mutableValue(1).stringList().push_back("shadow");
    EXPECT_FALSE(objects[2]->sharesBlock());
    EXPECT_EQ(5.0f, objects[2]->value(2).floatValue);
    EXPECT_EQ(2.0f, before.floatValue);  // what a reader held stays as it was
    for (const PropertyContainer* other : {objects[1].get(), objects[3].get(), copy.get()}) {
        EXPECT_EQ(2.0f, other->value(2).floatValue);
        // One item each: "world", without the one pushed above.
        EXPECT_EQ(1u, other->value(1).stringList().size());
    }
    // An import that writes, an enum set and a copy into a sharing container each take their own.
    auto again = parse(R"({"speed": 3})");
    // The document names the speed alone. The write takes this object out of the block, and object
    // 1, which is still in it, keeps 2.
    objects[3]->importFromTree(*again, again->root());
    EXPECT_EQ(3.0f, objects[3]->value(2).floatValue);
    EXPECT_EQ(2.0f, objects[1]->value(2).floatValue);
    // Here the receiver is the one that shares. It must leave the block before it takes the
    // values, or object 1 would read 5 as well.
    objects[2]->copyValuesTo(*copy);
    EXPECT_EQ(5.0f, copy->value(2).floatValue);
    EXPECT_EQ(2.0f, objects[1]->value(2).floatValue);
    // Clearing a sharing container frees nothing of the block, and it fills again from defaults.
    objects[1]->clear();
    objects[1]->addDefinitions(set);
    // The speed is back at 1 from the definition, not at the 2 of the block it left.
    EXPECT_TRUE(objects[1]->isDefault(2));
    EXPECT_EQ(2.0f, objects[0]->value(2).floatValue);
}

TEST(PropertyContainerTest, BlocksOwningAHeapValueAreNeverShared) {
    PropertyDefinitions set;
    set.addString("title", "untitled");
    set.addFloat("speed", 1.0f);
    auto tree = parse(R"({"title": "crate", "speed": 2})");
    PropertyContainer a, b, c;
    // Three containers read the same text. Where blocks can be shared this starts with the second
    // read, so the second and third would show it; the title's string belongs to one container,
    // which rules it out.
    for (PropertyContainer* container : {&a, &b, &c}) {
        container->addDefinitions(set);
        container->importFromTree(*tree, tree->root());
        EXPECT_FALSE(container->sharesBlock());
    }
    EXPECT_NE(&a.value(0).string(), &c.value(0).string());
}

TEST(PropertyContainerTest, ClearFreesValuesAndKeepsListeners) {
    AllTypes types;
    PropertyContainer container;
    container.addDefinitions(types.set);
    ListenerLog log;
    container.addListener(&log, &ListenerLog::first);
    // Drops the values and the definition sets but leaves the listeners, so whoever registered
    // does not have to do so again when the container is refilled.
    container.clear();
    EXPECT_EQ(container.count(), 0u);
    EXPECT_EQ(container.definitionSetCount(), 0u);
    EXPECT_EQ(container.listenerCount(), 1u);
    container.addDefinitions(types.set);
    EXPECT_TRUE(container.isDefault(Names));
}

TEST(PropertyContainerTest, ListenersHearChangesInOrder) {
    // The container has no properties at all: the indices are passed on to the listeners as given,
    // without being checked or sorted.
    PropertyContainer container;
    ListenerLog log;
    container.addListener(&log, &ListenerLog::first);
    container.addListener(&log, &ListenerLog::second);
    container.addListener(&log, &ListenerLog::third);
    const uint8_t changed[] = {4, 1};
    container.notifyChanged(changed, 2);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"first 4 1", "second 4 1", "third 4 1"}));

    log.calls.clear();
    container.removeListener(&log, &ListenerLog::first);  // the last moves into its place
    container.notifyChanged(changed, 1);
    // The list was first, second, third. Removing the first puts the third into its place, so the
    // calls now come as third, second. Code that needs a fixed order cannot rely on it after a
    // removal. The count of 1 passes just the index 4.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"third 4", "second 4"}));

    ListenerLog other;
    // A listener is known by its user pointer and its function together. This function is
    // registered, but with another user; the next check has the right user with a function already
    // removed.
    EXPECT_FATAL(container.removeListener(&other, &ListenerLog::second),
                 "Property event callback couldn't be unregistered");
    EXPECT_FATAL(container.removeListener(&log, &ListenerLog::first),
                 "Property event callback couldn't be unregistered");
}

namespace {

// One object registered with three functions. The first removes itself and the "removed" one while
// the container is still going through its listeners; calls collects who was reached.
struct SelfRemoving {
    PropertyContainer* container = nullptr;
    std::vector<std::string>* calls = nullptr;
    static void removeOther(void* user, const uint8_t*, uint32_t) {
        auto* self = static_cast<SelfRemoving*>(user);
        self->calls->push_back("remover");
        // The function takes its own entry out while it is running, which moves the others in the
        // list that is being walked.
        self->container->removeListener(self, &SelfRemoving::removeOther);
        self->container->removeListener(self, &SelfRemoving::removed);
    }
    static void removed(void* user, const uint8_t*, uint32_t) {
        static_cast<SelfRemoving*>(user)->calls->push_back("removed");
    }
    static void kept(void* user, const uint8_t*, uint32_t) {
        static_cast<SelfRemoving*>(user)->calls->push_back("kept");
    }
};

}  // namespace

TEST(PropertyContainerTest, AListenerRemovedDuringANotificationIsNotCalled) {
    PropertyContainer container;
    std::vector<std::string> calls;
    SelfRemoving self{&container, &calls};
    // The order matters. The remover comes first, so both others are still waiting when it changes
    // the list. Removing it moves "removed" to the front, and removing that moves "kept" there:
    // "kept" goes from the second place to the first in the middle of the round.
    container.addListener(&self, &SelfRemoving::removeOther);
    container.addListener(&self, &SelfRemoving::kept);
    container.addListener(&self, &SelfRemoving::removed);
    const uint8_t changed = 0;
    container.notifyChanged(&changed, 1);
    // The waiting listener that was removed is not called, and the one that moved is called once,
    // neither skipped nor repeated.
    EXPECT_EQ(calls, (std::vector<std::string>{"remover", "kept"}));
    EXPECT_EQ(container.listenerCount(), 1u);
}

TEST(PropertyContainerTest, BrokenInvariantsAreFatal) {
    PropertyDefinitions set;
    // Names are kept in 32 bytes with the closing zero, so 32 letters are one too many and 31 just
    // fit.
    EXPECT_FATAL(set.addInt(std::string(32, 'n').c_str(), 0),
                 "copyName: Name '" + std::string(32, 'n') + "' doesn't fit into buffer of length: 32");
    set.addInt(std::string(31, 'n').c_str(), 0);
    // The type codes run from 0 to 17, so 18 is the first that is not valid.
    EXPECT_FATAL(set.add(18, "bad", nullptr, nullptr, 0, 0), "Invalid property type 18");
    EXPECT_FATAL(set.addEnum("mode", kModes, 3), "Enum property 'mode' has no value 3");
    // The refused calls added nothing: the set holds the name of 31 letters alone.
    EXPECT_EQ(set.count(), 1u);

    PropertySlot slot;
    // Sets the code by hand, since the add functions do not let such a type in.
    slot.type = 40;
    EXPECT_FATAL(isValidType(slot), "Invalid property type 40");
    EXPECT_FATAL(allocateValue(18), "Invalid property type 18");
    EXPECT_FATAL(valuesEqual(19, slot.value, slot.value), "Invalid property type 19");

    PropertyContainer container;
    container.addDefinitions(set);
    // One property has just the index 0, so the count itself is already out of range.
    EXPECT_FATAL(container.value(1), "Property index 1 out of range (1 properties)");
}

// The slots take what the definitions need, whether the count was known up front or the sets
// came one by one; values already set survive the block's growth.
TEST(PropertyContainerTest, TheSlotBlockIsSizedToTheDefinitions) {
    // The sizes add up to 24, the number reserved in the second run.
    const uint32_t sizes[] = {3, 13, 2, 6};
    std::vector<std::unique_ptr<PropertyDefinitions>> sets;
    for (uint32_t size : sizes) {
        sets.push_back(std::make_unique<PropertyDefinitions>());
        // Each set begins with a string, which owns storage, and goes on with floats. Growth
        // therefore has to carry over both kinds of value.
        sets.back()->addString("name", "default");
        for (uint32_t i = 1; i < size; ++i) sets.back()->addFloat(("f" + std::to_string(i)).c_str(), 1.0f);
    }
    // With 0 the block grows with each set; with 24 it has its final size from the start. The
    // values must come out the same.
    for (const uint32_t reserved : {0u, 24u}) {
        SCOPED_TRACE(reserved);
        PropertyContainer container;
        container.reserve(reserved);
        EXPECT_EQ(reserved, container.capacity());
        uint32_t count = 0;
        for (const auto& set : sets) {
            container.addDefinitions(*set);
            // The count has not been raised yet, so it is the index of the new set's first
            // property: the texts become "set 0", "set 3", "set 16" and "set 18".
            container.mutableValue(count).string() = "set " + std::to_string(count);
            count += set->count();
            EXPECT_EQ(count, container.count());
            // The room is exactly what is used or what was reserved, with nothing spare.
            EXPECT_EQ(std::max(count, reserved), container.capacity());
        }
        // Steps through the first index of each set again: 0, 3, 16 and 18. The text written there
        // must have survived the later growth, and the float after it must still be at its
        // default.
        for (uint32_t first = 0, i = 0; i < 4; first += sizes[i++]) {
            EXPECT_EQ("set " + std::to_string(first), container.value(first).string());
            EXPECT_EQ(1.0f, container.value(first + 1).floatValue);
        }
        // A clone gets room for the 24 properties in both runs.
        EXPECT_EQ(24u, container.clone()->capacity());
    }
}

TEST(PropertyContainerTest, CapacitiesAreFatalWhenPassed) {
    PropertyDefinitions full;
    for (uint32_t i = 0; i < kMaxPropertyDefinitions; ++i)
        full.addFloat(std::string("p").append(std::to_string(i)).c_str(), 0.0f);
    // The set holds 32 definitions, and the message counts the refused one as number 33.
    EXPECT_FATAL(full.addFloat("one-more", 0.0f), "Too many property definitions: 'one-more' would be number 33");

    PropertyContainer container;
    container.addDefinitions(full);
    PropertyDefinitions one;
    one.addBool("b", false);
    // Each set is within its own limit; it is the sum over the container that is too large.
    EXPECT_FATAL(container.addDefinitions(one), "Too many properties: 1 more on 32");

    PropertyContainer reserved;
    EXPECT_FATAL(reserved.reserve(kMaxProperties + 1), "Too many properties: room for 33 asked");

    PropertyContainer sets;
    // Empty sets take no property slots, so this reaches the limit on sets without meeting the one
    // on properties.
    PropertyDefinitions empty;
    for (uint32_t i = 0; i < kMaxDefinitionSets; ++i) sets.addDefinitions(empty);
    EXPECT_FATAL(sets.addDefinitions(empty), "Too many property definition sets");

    ListenerLog log;
    // The same listener is added again and again. Duplicates are accepted, and each takes a place
    // of its own.
    for (uint32_t i = 0; i < kMaxPropertyListeners; ++i) sets.addListener(&log, &ListenerLog::first);
    EXPECT_FATAL(sets.addListener(&log, &ListenerLog::first), "Too many property event callbacks");
}

TEST(PropertyContainerTest, StorageOperationsByTypeCode) {
    for (uint32_t type = 0; type < kPropertyTypeCount; ++type) {
        SCOPED_TRACE(propertyTypeName(type));
        // The name and the code lead back to each other for every type, so a name read from a file
        // gives the code it was written from.
        EXPECT_EQ(propertyTypeFromName(propertyTypeName(type)), type);
        PropertySlot slot;
        slot.type = type;
        slot.value.storage = allocateValue(type);
        // Heap types get storage here and the others get null, because their values lie in the
        // slot itself.
        EXPECT_EQ(slot.value.storage == nullptr, !isHeapPropertyType(type));
        EXPECT_EQ(storageIsNull(type, slot), !isHeapPropertyType(type));
        EXPECT_TRUE(isValidType(slot));
        // Takes the pointer out of the slot before the slot is cleared. From then on this variable
        // is the one holder of the storage, and it is freed once below.
        void* storage = storagePointer(slot);
        setStoragePointer(slot, nullptr);
        EXPECT_TRUE(storageIsNull(type, slot));
        if (isHeapPropertyType(type)) freeValue(type, storage);
    }
    EXPECT_EQ(propertyTypeFromName("hashidpath"), static_cast<uint32_t>(PropertyEntityPath));
    // The type's name is "vec3", as the import reports show, so "vector3" is unknown. The count of
    // types stands for not found.
    EXPECT_EQ(propertyTypeFromName("vector3"), kPropertyTypeCount);
}
