/*
 * Parses JSON text into trees, writes trees back as text, and compares both with fixtures, literal
 * strings and exact bit patterns. The tests share two helpers: parse() hands over an owned tree,
 * or null when the text is refused, and written() turns a tree into a string in one of two
 * layouts. Flattener walks a whole tree through the DataTree interface and gives lines to compare
 * with a listing. Other tests build trees with setters, follow repeated keys, and pin down how
 * getters convert, clamp, wrap or fail.
 */
#include "TestSupport.h"

#include "CommaLocale.h"
#include "core/DataStream.h"
#include "core/DataTree.h"
#include "core/Exception.h"
#include "core/JSONDataTree.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace vell;
using test::readAll;
using test::writeAll;

namespace {

std::string readFile(const std::string& path) {
    EXPECT_TRUE(std::ifstream(path).good()) << path;
    return test::readAll(path);
}

// The caller owns the tree; null means the text was refused. The length goes along with the
// pointer, so a NUL byte inside the text reaches the reader instead of ending it.
std::unique_ptr<DataTree> parse(const std::string& text, const char* name = "test.json") {
    return std::unique_ptr<DataTree>(DataTree::createFromText(text.data(), static_cast<uint32_t>(text.size()), name));
}

std::string written(DataTree& tree, int32_t mode) {
    // The stream starts with other text so that a match also proves write() replaces the contents
    // rather than adding to them.
    MutableDataStream out("stale contents");
    tree.write(out, mode);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// Two hex digits per byte keep tabs, slashes and line breaks in names and strings from breaking
// the tab-separated lines: "a/b" becomes 612f62. An empty text gives an empty string.
std::string hex(const char* text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        // A char may be signed; without the cast a byte such as 0xC3 would shift to a negative
        // index.
        const unsigned char c = static_cast<unsigned char>(*p);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// One line per node, as make_json_fixtures.py lists them, read through the tree's interface.
class Flattener {
public:
    explicit Flattener(DataTree& tree) : tree_(tree) {}

    // Counts the members first, because the object's own line carries their number, then descends.
    // Child objects come before attributes whatever their order in the text, and a repeated key
    // yields the same path again, so the lines are sorted before they are compared.
    void object(DataNode* node, const std::string& path) {
        uint32_t members = 0;
        for (DataNode* n = tree_.firstObject(node); n != nullptr; n = tree_.nextObject(n)) ++members;
        for (DataNode* n = tree_.firstAttribute(node); n != nullptr; n = tree_.nextAttribute(n)) ++members;
        add(path, "object", std::to_string(members));
        for (DataNode* n = tree_.firstObject(node); n != nullptr; n = tree_.nextObject(n))
            object(n, path + "/" + hex(tree_.objectName(n)));
        for (DataNode* n = tree_.firstAttribute(node); n != nullptr; n = tree_.nextAttribute(n))
            value(n, path + "/" + hex(tree_.attributeName(n)));
    }

    std::vector<std::string> lines;

private:
    // Finds the kind by asking isConvertible in turn. Text such as "1,2,3" would also convert to
    // vector kinds, but those aren't asked, so it is listed as a string.
    void value(DataNode* node, const std::string& path) {
        if (tree_.isConvertible(node, DataKindArray)) {
            const uint32_t size = tree_.arraySize(node);
            add(path, "array", std::to_string(size));
            for (uint32_t i = 0; i < size; ++i) {
                DataNode* item = tree_.arrayItem(node, i);
                // Brackets can't occur in a hex name, so item 0 of a list, "/[0]", is never
                // confused with a member called "0", which is "/30".
                const std::string itemPath = path + "/[" + std::to_string(i) + "]";
                // Array items have no key to tell their sort; an object sent to value() would fall
                // through to the number branch.
                if (isAttribute(item)) value(item, itemPath);
                else object(item, itemPath);
            }
            EXPECT_EQ(tree_.arrayItem(node, size), nullptr);
        } else if (tree_.isConvertible(node, DataKindString)) {
            add(path, "string", hex(tree_.getString(node)));
        } else if (tree_.isConvertible(node, DataKindBool)) {
            bool b = false;
            tree_.getBool(node, b);
            add(path, b ? "true" : "false", "");
        } else if (tree_.isConvertible(node, DataKindNull)) {
            add(path, "null", "");
        } else {
            // Int is asked rather than Float because an overflowing number such as 1e999 reads as
            // infinity, which converts to Int but not to Float.
            EXPECT_TRUE(tree_.isConvertible(node, DataKindInt)) << path;
            float f = 0;
            int32_t i = 0;
            tree_.getFloat(node, f);
            tree_.getInt(node, i);
            char bits[16];
            uint32_t raw = 0;
            // Lists the float by its bits, which tells -0 from 0 and needs no rounding rule: 0.5
            // is listed as 3f000000, followed by its integer value 0.
            std::memcpy(&raw, &f, sizeof(raw));
            std::snprintf(bits, sizeof(bits), "%08x", raw);
            add(path, "number", (std::isinf(f) ? (f > 0 ? "inf" : "-inf") : std::string(bits)) + " " + std::to_string(i));
        }
    }

    // An object converts to none of these kinds, so failing them all marks one. Numbers are
    // recognised by Int, which holds for infinity too.
    bool isAttribute(DataNode* node) {
        for (int32_t kind : {DataKindString, DataKindBool, DataKindInt, DataKindNull, DataKindArray})
            if (tree_.isConvertible(node, kind)) return true;
        return false;
    }

    void add(const std::string& path, const char* kind, const std::string& value) {
        lines.push_back(path + "\t" + kind + "\t" + value);
    }

    DataTree& tree_;
};

}  // namespace

TEST(JSONDataTreeTest, ReadsWhatPythonAndJqWrote) {
    std::vector<std::string> expected;
    std::istringstream listing(readFile(test::fixturePath("json/values.expected")));
    for (std::string line; std::getline(listing, line);) expected.push_back(line);
    // Both sides are sorted because the walk visits objects before attributes, so its lines
    // needn't follow the listing's order.
    std::sort(expected.begin(), expected.end());
    ASSERT_GT(expected.size(), 100u);

    for (const char* file : {"values_python_ascii.json", "values_python_indent.json", "values_jq_tab.json",
                             "values_jq_ascii_compact.json"}) {
        SCOPED_TRACE(file);
        const std::string text = readFile(test::fixturePath(std::string("json/") + file));
        StaticDataStream stream(text.data(), static_cast<uint32_t>(text.size()));
        std::unique_ptr<DataTree> tree(DataTree::createFromFile(stream, file));
        ASSERT_NE(tree, nullptr);
        Flattener flat(*tree);
        flat.object(tree->root(), "");
        std::sort(flat.lines.begin(), flat.lines.end());
        EXPECT_EQ(flat.lines, expected);
    }
}

TEST(JSONDataTreeTest, WritesTheGoldenLayout) {
    const std::string source = readFile(test::fixturePath("json/layout_source.json"));
    std::unique_ptr<DataTree> tree = parse(source);
    ASSERT_NE(tree, nullptr);
    const std::string formatted = readFile(test::fixturePath("json/layout_golden_formatted.json"));
    const std::string compact = readFile(test::fixturePath("json/layout_golden_compact.json"));
    EXPECT_EQ(written(*tree, DataTreeFormatted), formatted);
    EXPECT_EQ(written(*tree, DataTreeCompact), compact);

    // Both layouts read back to the same document (numbers as precise as their printed forms).
    std::unique_ptr<DataTree> fromFormatted = parse(formatted);
    std::unique_ptr<DataTree> fromCompact = parse(compact);
    ASSERT_NE(fromFormatted, nullptr);
    ASSERT_NE(fromCompact, nullptr);
    EXPECT_EQ(written(*fromFormatted, DataTreeFormatted), written(*fromCompact, DataTreeFormatted));
}

TEST(JSONDataTreeTest, WritesNumbersWithAPointInAnyLocale) {
    const std::string source = readFile(test::fixturePath("json/layout_source.json"));
    std::unique_ptr<DataTree> tree = parse(source);
    ASSERT_NE(tree, nullptr);
    test::CommaLocale comma;
    ASSERT_TRUE(comma.available()) << test::CommaLocale::kMissing;
    EXPECT_EQ(written(*tree, DataTreeFormatted), readFile(test::fixturePath("json/layout_golden_formatted.json")));
    // Reading is checked under the same locale: a reader that expected a decimal comma would stop
    // at the point and give 0. Since 0.25 is exact in binary, plain equality holds.
    std::unique_ptr<DataTree> read = parse("{\"a\": 0.25}");
    float value = 0;
    read->getFloat(read->findAttribute(read->root(), "a"), value);
    EXPECT_EQ(value, 0.25f);
    EXPECT_TRUE(comma.available()) << "writing must leave the process locale alone";
}

TEST(JSONDataTreeTest, EveryNumberPrintsAsTheShortestTextOfTheSameDouble) {
    struct Case {
        const char* read;
        const char* printed;
    };
    // Shortest means the fewest digits that still name the same double, with at least two exponent
    // digits, so 1e-7 prints as 1e-07. Whole numbers within 2^53 are written out even when an
    // exponent would be shorter: 1e10 gives 10000000000, while 1.5e20 lies beyond and keeps its
    // exponent.
    const Case cases[] = {
        {"7777777779.7", "7777777779.7"},
        {"-3000000000.25", "-3000000000.25"},
        {"4503599627370495.5", "4503599627370495.5"},
        {"1e-7", "1e-07"},
        {"-0.00000012345678901234567", "-1.2345678901234566e-07"},
        {"0.5", "0.5"},
        {"0.1234567", "0.1234567"},
        {"0.3333333333333333", "0.3333333333333333"},
        {"-2.9", "-2.9"},
        {"999999999.9", "999999999.9"},
        {"0.000001", "1e-06"},
        {"1.0000000000000002", "1.0000000000000002"},
        {"-0.9999999999999999", "-0.9999999999999999"},
        {"1e-20", "1e-20"},
        {"5e-324", "5e-324"},
        {"1e300", "1e+300"},
        {"-0.0", "-0"},
        // Whole numbers up to 2^53 print as plain digits.
        {"2.0", "2"},
        {"1000000000", "1000000000"},
        {"-2147483649", "-2147483649"},
        {"1e10", "10000000000"},
        {"9007199254740992", "9007199254740992"},
        {"1.5e20", "1.5e+20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        std::unique_ptr<DataTree> tree = parse(std::string("{\"n\":") + c.read + "}");
        ASSERT_NE(tree, nullptr);
        const std::string once = written(*tree, DataTreeCompact);
        EXPECT_EQ(once, std::string("{\"n\":") + c.printed + "}");
        std::unique_ptr<DataTree> again = parse(once);
        ASSERT_NE(again, nullptr);
        double before = 0;
        double after = 0;
        tree->getDouble(tree->findAttribute(tree->root(), "n"), before);
        again->getDouble(again->findAttribute(again->root(), "n"), after);
        // Bits are compared because == treats -0.0 and 0.0 as equal and would let a lost sign
        // through.
        EXPECT_EQ(std::bit_cast<uint64_t>(after), std::bit_cast<uint64_t>(before));
    }
}

TEST(JSONDataTreeTest, LongDocumentsPrintWhole) {
    // Printing grows the stream's buffer many times, at every kind of item.
    std::unique_ptr<DataTree> tree(DataTree::create());
    DataTree& t = *tree;
    std::string expected = "{\"list\":[";
    DataNode* list = t.addArray(t.root(), "list");
    for (int32_t i = 0; i < 5000; ++i) {
        t.appendInt(list, i * 7919);
        expected += (i > 0 ? "," : "") + std::to_string(i * 7919);
    }
    const std::string text(30000, 'x');
    t.setString(t.root(), "text", (text + "\n").c_str());
    expected += "],\"text\":\"" + text + "\\n\"";
    for (int32_t i = 0; i < 500; ++i) {
        t.setFloat(t.addObject(t.root(), "o"), "f", 0.5f);
        expected += ",\"o\":{\"f\":0.5}";
    }
    expected += "}";
    EXPECT_EQ(written(t, DataTreeCompact), expected);
    // print() must give the same text as write(). The cast holds only if DataTree::create() makes
    // a JSONDataTree.
    EXPECT_EQ(static_cast<const JSONDataTree&>(t).print(DataTreeCompact), expected);
}

TEST(JSONDataTreeTest, RejectsWhatIsNotADocument) {
    // The surrogate cases are a lone high half, a lone low half, and a high half followed by a
    // plain A. The last few whole values, such as 42, are well-formed JSON but refused because the
    // top level must be an object.
    const char* bad[] = {
        "", "   ", "not json", "{", "{\"a\":}", "{\"a\" 1}", "{\"a\":1,}", "{\"a\":[1,]}", "{a:1}",
        "{\"a\":\"unterminated}", "{\"a\":\"\\u12\"}", "{\"a\":\"\\ud800\"}", "{\"a\":\"\\udc00\"}",
        "{\"a\":\"\\ud800\\u0041\"}", "{\"a\":tru}", "{\"a\":-}", "{\"a\":+1}", "{\"a\":.5}", "[1, 2]", "42",
        "\"text\"", "{\"a\":\"x\\", "{\"a\":nul}",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        test::LogCapture capture;
        EXPECT_EQ(parse(text, "bad.json"), nullptr);
        // Where reading stopped, on the text's one line.
        const std::vector<test::LogRecord> records = capture.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message.rfind("JSON parse error in bad.json at line 1, column ", 0), 0u) << records[0].message;
    }
    // A NUL byte is not white space.
    EXPECT_EQ(parse(std::string("{\"a\"\0:1}", 9)), nullptr);
    test::LogCapture capture;
    MutableDataStream empty;
    EXPECT_EQ(std::unique_ptr<DataTree>(DataTree::createFromStream(empty)), nullptr);
    EXPECT_TRUE(capture.contains("JSONDataTree", "JSON parse error in  at line 1, column 1"));

    // Nesting deeper than the reader allows fails instead of exhausting the stack.
    const std::string deep = "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    EXPECT_EQ(parse(deep), nullptr);
}

TEST(JSONDataTreeTest, ReadsLenientlyWhereTheFormatAllows) {
    // Anything after the first value is ignored; white space is every byte from 1 to 32.
    std::unique_ptr<DataTree> tree = parse("\x01\x1f{}\x7f and more words");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(written(*tree, DataTreeCompact), "{}");
    EXPECT_EQ(written(*tree, DataTreeFormatted), "{\n}");

    // Escapes: the listed ones, \u with surrogate pairs, any other character standing for itself.
    tree = parse("{\"s\":\"\\q\\/\\'\\u00e9\\uD834\\uDD1E\\u0041\", \"n\": -1.5E+2, \"m\": 007, \"o\": 2.}");
    ASSERT_NE(tree, nullptr);
    // The pair D834 DD1E joins to U+1D11E, four bytes in UTF-8. The literal is split before the A
    // because the hex escape would take it as another digit.
    EXPECT_STREQ(tree->getString(tree->findAttribute(tree->root(), "s")), "q/'\xC3\xA9\xF0\x9D\x84\x9E" "A");
    int32_t n = 0;
    tree->getInt(tree->findAttribute(tree->root(), "n"), n);
    EXPECT_EQ(n, -150);
    tree->getInt(tree->findAttribute(tree->root(), "m"), n);
    EXPECT_EQ(n, 7);
    tree->getInt(tree->findAttribute(tree->root(), "o"), n);
    EXPECT_EQ(n, 2);
}

TEST(JSONDataTreeTest, RepeatedKeysKeepTheirOrder) {
    std::unique_ptr<DataTree> tree = parse(R"({"e": {"id": 1}, "x": 0, "e": {"id": 2}, "e": 5})");
    ASSERT_NE(tree, nullptr);
    DataTree& t = *tree;
    int32_t id = 0;
    DataNode* first = t.findObject(t.root(), "e");
    ASSERT_NE(first, nullptr);
    t.getInt(t.findAttribute(first, "id"), id);
    EXPECT_EQ(id, 1);
    // Steps over x to the next object of that name. After it only the attribute e is left, so both
    // ways of stepping on to another object return null.
    DataNode* second = t.nextObjectNamed(first, "e");
    ASSERT_NE(second, nullptr);
    t.getInt(t.findAttribute(second, "id"), id);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(t.nextObjectNamed(second, "e"), nullptr);
    EXPECT_EQ(t.nextObject(second), nullptr);
    EXPECT_EQ(t.nextObject(first), second);
    t.getInt(t.findAttribute(t.root(), "e"), id);  // the attribute e, not the elements
    EXPECT_EQ(id, 5);

    // Setters append; a second value of a key is seen only after the first is removed.
    t.setInt(t.root(), "a", 5);
    t.setInt(t.root(), "a", 6);
    t.getInt(t.findAttribute(t.root(), "a"), id);
    EXPECT_EQ(id, 5);
    // Removal ignores case, unlike the lookups: "A" takes out the first a, the 5, and uncovers the
    // 6.
    t.removeAttribute(t.root(), "A");
    t.getInt(t.findAttribute(t.root(), "a"), id);
    EXPECT_EQ(id, 6);
    EXPECT_EQ(written(t, DataTreeCompact), R"({"e":{"id":1},"x":0,"e":{"id":2},"e":5,"a":6})");

    // Removal takes the first member of any kind; lookups are exact and kind-specific.
    t.removeObject(t.root(), "E");
    EXPECT_EQ(written(t, DataTreeCompact), R"({"x":0,"e":{"id":2},"e":5,"a":6})");
    // Removal doesn't check the kind in the method's name: x is a number, yet removeArray takes
    // it. An absent key changes nothing.
    t.removeArray(t.root(), "X");
    t.removeAttribute(t.root(), "absent");
    EXPECT_EQ(written(t, DataTreeCompact), R"({"e":{"id":2},"e":5,"a":6})");
    t.setInt(t.root(), "speed", 1);
    EXPECT_EQ(t.findAttribute(t.root(), "Speed"), nullptr);
    EXPECT_EQ(t.findObject(t.root(), "speed"), nullptr);
    EXPECT_EQ(t.findAttribute(t.root(), "speed") != nullptr, true);
    t.removeAttribute(t.root(), "Speed");
    EXPECT_EQ(t.findAttribute(t.root(), "speed"), nullptr);
    // Removing the last member keeps appending working.
    t.removeAttribute(t.root(), "a");
    t.setBool(t.root(), "z", true);
    EXPECT_EQ(written(t, DataTreeCompact), R"({"e":{"id":2},"e":5,"z":true})");
}

// What a setter writes, printed and read again, is the value it was given, to the bit.
TEST(JSONDataTreeTest, FloatsAndVectorsReadBackAsWritten) {
    // Several values sit at the edges of float: negative zero, the smallest subnormal and normal
    // values, the largest finite one, and 16777217, which is 2^24 + 1 and rounds to 16777216.
    const float values[] = {1234.56789f, 1.0f / 3, 0.1f, -0.0f, 1e-45f, 1.17549435e-38f, 3.40282347e38f, 16777217.0f,
                            -7.5e-8f};
    std::unique_ptr<DataTree> tree(DataTree::create());
    for (float value : values) {
        // Each round appends the same three keys, so the nine values lie in the tree as 27
        // attributes in the repeating order f, v, q.
        tree->setFloat(tree->root(), "f", value);
        tree->setVec3(tree->root(), "v", Vector3{value, -value, value * 0.5f});
        tree->setQuat(tree->root(), "q", Quaternion{value, 0.0f, -value, 1.0f});
    }
    std::unique_ptr<DataTree> again = parse(written(*tree, DataTreeFormatted));
    ASSERT_NE(again, nullptr);
    DataNode* f = again->findAttribute(again->root(), "f");
    DataNode* v = again->findAttribute(again->root(), "v");
    DataNode* q = again->findAttribute(again->root(), "q");
    const auto bits = [](float x) { return std::bit_cast<uint32_t>(x); };
    for (float value : values) {
        SCOPED_TRACE(value);
        ASSERT_NE(f, nullptr);
        float number = 0;
        Vector3 vector;
        Quaternion rotation;
        again->getFloat(f, number);
        again->getVec3(v, vector);
        again->getQuat(q, rotation);
        EXPECT_EQ(bits(number), bits(value));
        EXPECT_EQ(bits(vector.x), bits(value));
        EXPECT_EQ(bits(vector.y), bits(-value));
        EXPECT_EQ(bits(vector.z), bits(value * 0.5f));
        EXPECT_EQ(bits(rotation.x), bits(value));
        EXPECT_EQ(bits(rotation.z), bits(-value));
        // Follows the order of writing: the f after this q, then the v after that f, then the q
        // after that v. After the ninth round f is null, and the two tests keep nextAttribute from
        // being called on null.
        f = again->nextAttribute(q);
        v = f != nullptr ? again->nextAttribute(f) : nullptr;
        q = v != nullptr ? again->nextAttribute(v) : nullptr;
    }
}

TEST(JSONDataTreeTest, SettersWriteTheirForms) {
    std::unique_ptr<DataTree> tree(DataTree::create());
    DataTree& t = *tree;
    EXPECT_EQ(written(t, DataTreeFormatted), "{\n}");
    DataNode* root = t.root();
    // Each call adds another f, and the expected text lists all seven in order. 0.1f prints as
    // 0.1, the shortest text for the float, not as the longer digits of its value as a double.
    t.setFloat(root, "f", 2.0f);
    t.setFloat(root, "f", 0.5f);
    t.setFloat(root, "f", 0.0000001f);
    t.setFloat(root, "f", 1e10f);
    t.setFloat(root, "f", 0.1f);
    t.setFloat(root, "f", 1.1f);
    t.setFloat(root, "f", NAN);
    t.setDouble(root, "d", 1.0 / 3);
    t.setInt(root, "i", -2147483647 - 1);
    // The unsigned setters write quoted text. The 64-bit maximum, 2^64 - 1, has no exact double;
    // as a number held in one it would round to 2^64.
    t.setUInt8(root, "u8", 200);
    t.setUInt32(root, "u32", 4294967295u);
    t.setUInt64(root, "u64", 18446744073709551615ull);
    t.setBool(root, "b", false);
    t.setString(root, "s", "a\"b");
    t.setText(root, "t", "");
    // A vector becomes one string with commas. Its components follow another rule than single
    // numbers: 1e6f is written 1e+06 here, while setFloat writes 1e10f as plain digits.
    t.setVec2(root, "v2", {1, 0.5f});
    t.setVec3(root, "v3", {1, 0.5f, -2});
    t.setVec4(root, "v4", {0, 0, 0, 1e6f});
    t.setQuat(root, "q", {0, 0, 0.7071068f, 0.7071068f});
    DataNode* list = t.addArray(root, "list");
    t.appendInt(list, 3);
    t.appendString(list, "x");
    DataNode* item = t.appendObject(list);
    t.setInt(item, "k", 1);
    t.addObject(t.addObject(root, "outer"), "inner");
    EXPECT_EQ(written(t, DataTreeCompact),
              "{\"f\":2,\"f\":0.5,\"f\":1e-07,\"f\":10000000000,\"f\":0.1,\"f\":1.1,"
              "\"f\":null,\"d\":0.3333333333333333,\"i\":-2147483648,\"u8\":\"200\",\"u32\":\"4294967295\",\"u64\":\"18446744073709551615\","
              "\"b\":false,\"s\":\"a\\\"b\",\"t\":\"\",\"v2\":\"1,0.5\",\"v3\":\"1,0.5,-2\",\"v4\":\"0,0,0,1e+06\","
              "\"q\":\"0,0,0.7071068,0.7071068\",\"list\":[3,\"x\",{\"k\":1}],\"outer\":{\"inner\":{}}}");
    EXPECT_EQ(written(t, DataTreeFormatted).substr(0, 12), "{\n\t\"f\":\t2,\n\t");
    EXPECT_EQ(t.arraySize(list), 3u);
    EXPECT_EQ(t.arrayInt(list, 0), 3);
    EXPECT_STREQ(t.arrayString(list, 1), "x");
    // Array reads don't fail as the attribute getters do: for text, a wrong kind or an index past
    // the end gives null, and for an integer a wrong kind gives 0.
    EXPECT_EQ(t.arrayString(list, 0), nullptr);
    EXPECT_EQ(t.arrayString(list, 9), nullptr);
    EXPECT_EQ(t.arrayInt(list, 1), 0);
    // An array can be walked like an object. Item 2 is its first object, and attribute steps end
    // at item 1 because only that object follows.
    EXPECT_EQ(t.firstObject(list), item);
    EXPECT_EQ(t.firstAttribute(list), t.arrayItem(list, 0));
    EXPECT_EQ(t.nextAttribute(t.arrayItem(list, 0)), t.arrayItem(list, 1));
    EXPECT_EQ(t.nextAttribute(t.arrayItem(list, 1)), nullptr);
    EXPECT_EQ(t.findArray(root, "list"), list);
    EXPECT_EQ(t.findArray(root, "s"), nullptr);
    EXPECT_STREQ(t.objectName(t.findObject(root, "outer")), "outer");

    uint8_t u8 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    t.getUInt8(t.findAttribute(root, "u8"), u8);
    t.getUInt32(t.findAttribute(root, "u32"), u32);
    t.getUInt64(t.findAttribute(root, "u64"), u64);
    EXPECT_EQ(u8, 200);
    EXPECT_EQ(u32, 4294967295u);
    EXPECT_EQ(u64, 18446744073709551615ull);
    Vector3 v3;
    t.getVec3(t.findAttribute(root, "v3"), v3);
    EXPECT_EQ(v3, (Vector3{1, 0.5f, -2}));
    Vector2 v2;
    t.getVec2(t.findAttribute(root, "v2"), v2);
    EXPECT_EQ(v2, (Vector2{1, 0.5f}));
    Vector4 v4;
    t.getVec4(t.findAttribute(root, "v4"), v4);
    EXPECT_EQ(v4.w, 1e6f);
    Quaternion q;
    t.getQuat(t.findAttribute(root, "q"), q);
    // EXPECT_FLOAT_EQ allows four units in the last place, about 2.4e-7 here; 0.7071068 and
    // 0.707107 are roughly 2e-7 apart.
    EXPECT_FLOAT_EQ(q.z, 0.707107f);
}

TEST(JSONDataTreeTest, GettersConvertOrFail) {
    std::unique_ptr<DataTree> tree = parse(R"({"pos": 2.9, "neg": -2.9, "five": "5", "big": 3e10, "small": -3e10,
        "u": " 42", "wrap": "4294967296", "too": "300", "byte": 513, "minus": -1, "t": true, "n": null,
        "v": "1,2,3", "bad": "1;2;3", "axis": "@0,0,1,90", "x": [1], "e": {}, "mask": 4000000000,
        "huge": 1e30})", "level.json");
    ASSERT_NE(tree, nullptr);
    DataTree& t = *tree;
    // Attributes are tried before objects; the second lookup is what reaches e, an empty object.
    auto at = [&](const char* name) {
        DataNode* n = t.findAttribute(t.root(), name);
        return n != nullptr ? n : t.findObject(t.root(), name);
    };
    int32_t i = 0;
    // The fraction is dropped towards zero, so -2.9 gives -2, not -3. Values past the range clamp
    // to its ends: 3e10 gives 2147483647.
    t.getInt(at("pos"), i);
    EXPECT_EQ(i, 2);
    t.getInt(at("neg"), i);
    EXPECT_EQ(i, -2);
    t.getInt(at("big"), i);
    EXPECT_EQ(i, 2147483647);
    t.getInt(at("small"), i);
    EXPECT_EQ(i, -2147483647 - 1);
    uint32_t u = 0;
    // Leading blanks in text are skipped, and 4294967296, which is 2^32, wraps to 0. A negative
    // number wraps as well: -1 becomes 2^32 - 1.
    t.getUInt32(at("u"), u);
    EXPECT_EQ(u, 42u);
    t.getUInt32(at("wrap"), u);
    EXPECT_EQ(u, 0u);
    t.getUInt32(at("minus"), u);
    EXPECT_EQ(u, 4294967295u);
    // Numbers past INT_MAX keep their value; past the type's range they saturate.
    t.getUInt32(at("mask"), u);
    EXPECT_EQ(u, 4000000000u);
    t.getUInt32(at("huge"), u);
    EXPECT_EQ(u, 4294967295u);
    uint64_t u64 = 0;
    t.getUInt64(at("minus"), u64);
    EXPECT_EQ(u64, 18446744073709551615ull);
    uint8_t u8 = 9;
    {
        test::LogCapture capture;
        t.getUInt8(at("too"), u8);
        EXPECT_EQ(u8, 0);
        EXPECT_TRUE(capture.contains("vell_cstring", "parseUInt8: Number too big to fit in 8-bit: 300"));
    }
    // A number isn't handled like text: 513 is 2 * 256 + 1, so its low eight bits give 1, where
    // the text 300 gave 0 and a log record.
    t.getUInt8(at("byte"), u8);
    EXPECT_EQ(u8, 1);

    struct Kind {
        const char* name;
        std::vector<int32_t> kinds;  // the kinds it converts to, out of 0 to 13
    };
    const Kind kinds[] = {
        {"pos", {2, 3, 4, 5, 6}}, {"big", {2, 3, 4, 5, 6}}, {"five", {0}}, {"t", {1}}, {"n", {11}}, {"x", {12}},
        {"v", {0, 7, 8}},  // text after the last component is ignored           {"bad", {0}},           {"axis", {0, 10}},
    };
    for (const Kind& k : kinds) {
        for (int32_t kind = -1; kind <= 13; ++kind) {
            const bool expected = std::find(k.kinds.begin(), k.kinds.end(), kind) != k.kinds.end();
            EXPECT_EQ(t.isConvertible(at(k.name), kind), expected) << k.name << " kind " << kind;
        }
    }
    // Text converts to a vector kind when it has enough components: 1,2 suits Vec2 but not Vec3. A
    // quoted 1.5 doesn't count as a float, and 1e999 overflows to infinity, which converts to Int
    // but not to Float.
    std::unique_ptr<DataTree> vectors = parse(R"({"v2": "1,2", "v4": "1,2,3,4", "f": "1.5", "inf": 1e999})");
    EXPECT_TRUE(vectors->isConvertible(vectors->findAttribute(vectors->root(), "v2"), DataKindVec2));
    EXPECT_FALSE(vectors->isConvertible(vectors->findAttribute(vectors->root(), "v2"), DataKindVec3));
    EXPECT_TRUE(vectors->isConvertible(vectors->findAttribute(vectors->root(), "v4"), DataKindVec4));
    EXPECT_TRUE(vectors->isConvertible(vectors->findAttribute(vectors->root(), "v4"), DataKindQuat));
    EXPECT_FALSE(vectors->isConvertible(vectors->findAttribute(vectors->root(), "f"), DataKindFloat));
    EXPECT_FALSE(vectors->isConvertible(vectors->findAttribute(vectors->root(), "inf"), DataKindFloat));
    EXPECT_TRUE(vectors->isConvertible(vectors->findAttribute(vectors->root(), "inf"), DataKindInt));

    Vector3 v;
    // Malformed vector text throws an Exception with a code, unlike a value of the wrong kind,
    // which takes the fatal path below.
    try {
        t.getVec3(at("bad"), v);
        ADD_FAILURE() << "expected an exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), InvalidData);
    }

    bool b = false;
    float f = 0;
    // The messages carry the document name given to parse() and the attribute's key. Two of them
    // name another type than the one asked for: getUInt8 reports uint32, and getVec3 reports
    // string.
    EXPECT_FATAL(t.getInt(at("five"), i), "In level.json. Attribute five is not a number.");
    EXPECT_FATAL(t.getFloat(at("t"), f), "In level.json. Attribute t is not a number.");
    EXPECT_FATAL(t.getString(at("pos")), "In level.json. Attribute pos cannot convert to string.");
    EXPECT_FATAL(t.getBool(at("n"), b), "In level.json. Attribute n cannot convert to bool.");
    EXPECT_FATAL(t.getUInt8(at("x"), u8), "In level.json. Attribute x cannot convert to uint32");
    EXPECT_FATAL(t.getUInt32(at("e"), u), "In level.json. Attribute e cannot convert to uint32");
    EXPECT_FATAL(t.getUInt64(at("t"), u64), "In level.json. Attribute t cannot convert to uint64");
    EXPECT_FATAL(t.getVec3(at("pos"), v), "In level.json. Attribute pos cannot convert to string.");
    MutableDataStream out;
    EXPECT_FATAL(t.write(out, 2), "write: unknown mode 2");
}
