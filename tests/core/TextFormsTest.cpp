#include "TestSupport.h"

#include "CommaLocale.h"
#include "core/Exception.h"
#include "core/Hash.h"
#include "core/TextForms.h"
#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vell;

namespace {

// The message of the Exception that statement throws; "no exception" when it throws none.
template <typename F>
std::string raisedMessage(F statement) {
    try {
        statement();
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), InvalidData);
        return e.message();
    }
    return "no exception";
}

std::string numberText(float value) {
    std::string text;
    appendNumberText(text, value);
    return text;
}

}  // namespace

TEST(TextFormsTest, NumbersToTextBehaveLikeSnprintf) {
    char buffer[64];
    EXPECT_EQ(intToText(buffer, sizeof(buffer), INT_MIN), 11);
    EXPECT_STREQ(buffer, "-2147483648");
    EXPECT_EQ(uintToText(buffer, sizeof(buffer), UINT_MAX), 10);
    EXPECT_STREQ(buffer, "4294967295");
    EXPECT_EQ(uint64ToText(buffer, sizeof(buffer), UINT64_MAX), 20);
    EXPECT_STREQ(buffer, "18446744073709551615");
    EXPECT_EQ(floatToText(buffer, sizeof(buffer), 0.5f), 8);
    EXPECT_STREQ(buffer, "0.500000");
    EXPECT_EQ(doubleToText(buffer, sizeof(buffer), -1e20), 29);
    EXPECT_STREQ(buffer, "-100000000000000000000.000000");

    // Cut to the buffer, the result still the whole length.
    EXPECT_EQ(doubleToText(buffer, 4, 12.25), 9);
    EXPECT_STREQ(buffer, "12.");
    EXPECT_EQ(intToText(buffer, 0, 7), 1);
    char large[400];
    EXPECT_EQ(doubleToText(large, sizeof(large), DBL_MAX), 316);
}

TEST(TextFormsTest, NumbersWriteAsPercentG) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.5f, "0.5"},        {100.0f, "100"},          {1e6f, "1e+06"},         {1.5e-7f, "1.5e-07"},
        {123456789.0f, "1.23457e+08"}, {-0.0001f, "-0.0001"}, {0.1f, "0.1"},    {-2.0f, "-2"},
        {999999.0f, "999999"}, {0.00001f, "1e-05"},      {1.1f, "1.1"},           {0.0f, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(numberText(c.value), c.text);
    const float values[] = {1.0f, 0.5f, -2.0f};
    EXPECT_EQ(floatsToText(values, 3), "1,0.5,-2");
}

TEST(TextFormsTest, NumberTextIgnoresTheProcessLocale) {
    test::CommaLocale comma;
    ASSERT_TRUE(comma.available()) << test::CommaLocale::kMissing;
    char buffer[32];
    floatToText(buffer, sizeof(buffer), 1.25f);
    EXPECT_STREQ(buffer, "1.250000");
    EXPECT_STREQ(NumberText(-2.25).c_str(), "-2.25");
    EXPECT_STREQ(NumberText(1e-7).c_str(), "1e-07");
    EXPECT_STREQ(NumberText(0.0625, 3).c_str(), "0.062");
    EXPECT_EQ(fixedNumberToText(buffer, 4, 12.5, 2), 5);
    EXPECT_STREQ(buffer, "12.");
    EXPECT_EQ(numberText(2.5f), "2.5");
    float values[2];
    parseFloats("1.5,2.25", values, 2);
    EXPECT_EQ(values[0], 1.5f);
    EXPECT_EQ(values[1], 2.25f);
}

TEST(TextFormsTest, ReadsTuples) {
    struct Case {
        const char* text;
        std::vector<float> values;  // empty: raises without a message
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"1, 2 ,3", {1, 2, 3}},
        {"1,2,3xyz", {1, 2, 3}},
        {"1,2,x", {1, 2, 0}},
        {"1,2,", {1, 2, 0}},
        {"\t-1.5e2,+2,.5", {-150, 2, 0.5f}},
        {"1E3,2.,-0", {1000, 2, -0.0f}},
        {"1e999,-1e999,1e-999", {inf, -inf, 0}},
        {"1e400000000000,-0.5e-400,3", {inf, -0.0f, 3}},
        {"0.1,1e-40,3", {0.1f, 1e-40f, 3}},
        {"1;2;3", {}},
        {"1,2", {}},
        {"1,,3", {}},
        {"1,x,3", {}},
        {"inf,1,2", {}},
        {"nan,1,2", {}},
        {"", {}},
        {"- 1,2,3", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        float out[3] = {9, 9, 9};
        if (c.values.empty()) {
            EXPECT_EQ(raisedMessage([&] { parseFloats(c.text, out, 3); }), "");
            continue;
        }
        parseFloats(c.text, out, 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(out[i], c.values[i]) << i;
            EXPECT_EQ(std::signbit(out[i]), std::signbit(c.values[i])) << i;
        }
    }
    // Beyond the range of a double without an exponent: the leading digit's place decides.
    float out[2];
    parseFloats(("0." + std::string(400, '0') + "1,1" + std::string(400, '0')).c_str(), out, 2);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], inf);
}

TEST(TextFormsTest, ReadsFloatLists) {
    struct Case {
        const char* text;
        std::vector<float> values;
        const char* error;  // null when the list reads
    };
    const Case cases[] = {
        {"1;2.5; 3", {1, 2.5f, 3}, nullptr},
        {"", {}, nullptr},
        {"7", {7}, nullptr},
        {"1 ;2", {1, 2}, nullptr},
        {"1,2", {1}, "Expected ;"},
        {"1;2;", {1, 2}, "Expected ;"},
        {"1;2 ", {1, 2}, "Expected ;"},
        {" ", {}, "Expected ;"},
        {";1", {}, "Expected ;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<float> out;
        if (c.error == nullptr) {
            parseFloatList(c.text, out);
        } else {
            EXPECT_EQ(raisedMessage([&] { parseFloatList(c.text, out); }), c.error);
            std::vector<float> again;
            EXPECT_FALSE(tryParseFloatList(c.text, again));
        }
        EXPECT_EQ(out, c.values);
    }
    std::vector<float> out;
    EXPECT_TRUE(tryParseFloatList("0.5;100;1e+06", out));
    EXPECT_EQ(floatListToText(out), "0.5;100;1e+06");
}

TEST(TextFormsTest, ReadsStringAndIdLists) {
    std::vector<std::string> strings;
    parseStringList(" a ;;b; ;", strings);
    EXPECT_EQ(strings, (std::vector<std::string>{"a", "b", ""}));
    EXPECT_TRUE(tryParseStringList("x", strings));
    EXPECT_EQ(stringListToText(strings), "a;b;;x");

    std::vector<HashId> ids;
    parseHashIdList(" #7 ;door; \tlong name\n;;# 9", ids);
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[0].hash, 7u);
    EXPECT_STREQ(ids[0].text, "");
    EXPECT_EQ(ids[1].hash, hashName("door"));
    EXPECT_STREQ(ids[2].text, "long name");
    EXPECT_EQ(ids[2].hash, hashName("long name"));
    EXPECT_EQ(ids[3].hash, 9u);
    ids.resize(2);
    EXPECT_EQ(hashIdListToText(ids), ";door");
    EXPECT_TRUE(tryParseHashIdList("", ids));
    EXPECT_EQ(ids.size(), 2u);
}

TEST(TextFormsTest, SplitsIdsIntoFixedArrays) {
    HashId ids[4];
    EXPECT_EQ(splitHashIdList("a;;b c;d;e;f", ids, 4), 4u);
    const char* texts[] = {"a", "b c", "d", "e"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(ids[i].text, texts[i]);
        EXPECT_EQ(ids[i].hash, hashName(texts[i]));
    }
    EXPECT_EQ(splitHashIdList(" #5", ids, 4), 1u);
    EXPECT_STREQ(ids[0].text, " #5");
    EXPECT_EQ(ids[0].hash, hashName(" #5"));

    struct Case {
        const char* text;
        std::vector<uint32_t> values;
    };
    const Case cases[] = {
        {"1;2;3", {1, 2, 3}}, {"1;;2", {1, 0, 2}}, {"1;2;", {1, 2}}, {"", {}}, {";", {0}},
        {" 4;4294967297", {4, 1}}, {"1;2;3;4;5;6", {1, 2, 3, 4}},  // only as many as the array holds
    };
    for (const Case& c : cases) {
        uint32_t values[5] = {99, 99, 99, 99, 99};
        const uint32_t count = parseUInt32List(c.text, values, 4);
        EXPECT_EQ(std::vector<uint32_t>(values, values + count), c.values) << c.text;
        EXPECT_EQ(values[4], 99u);
    }
}

TEST(TextFormsTest, TrimsAndWidens) {
    EXPECT_EQ(trimText(" \t\v\f\r\nab c\n "), "ab c");
    EXPECT_EQ(trimText(" \t "), "");
    EXPECT_EQ(trimText("x"), "x");
    const std::wstring wide = toWideString("A\xE9");
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[0], L'A');
    EXPECT_EQ(static_cast<int>(wide[1]), -23);
}

TEST(TextFormsTest, VectorsQuaternionsAndMatrices) {
    Vector3 v;
    parseVec3("1, 2 ,3", v);
    EXPECT_EQ(v, (Vector3{1, 2, 3}));
    EXPECT_EQ(raisedMessage([&] { parseVec3("1;2;3", v); }), "");
    EXPECT_FALSE(tryParseVec3("1,2", v));
    EXPECT_TRUE(tryParseVec3("1,2,x", v));
    EXPECT_EQ(v, (Vector3{1, 2, 0}));
    EXPECT_EQ(vec3ToText({1, 0.5f, -2}), "1,0.5,-2");

    Vector2 v2;
    parseVec2("3,4", v2);
    EXPECT_EQ(v2, (Vector2{3, 4}));
    EXPECT_EQ(vec2ToText(v2), "3,4");
    Vector4 v4;
    EXPECT_FALSE(tryParseVec4("1,2,3", v4));
    parseVec4("1,2,3,4", v4);
    EXPECT_EQ(vec4ToText(v4), "1,2,3,4");

    Quaternion q;
    parseQuat("@0,0,1,90", q);
    EXPECT_FLOAT_EQ(q.x, 0.0f);
    EXPECT_FLOAT_EQ(q.y, 0.0f);
    EXPECT_FLOAT_EQ(q.z, 0.7071068f);
    EXPECT_FLOAT_EQ(q.w, 0.7071068f);
    parseQuat("@0,2,0,180", q);  // the axis is not normalised
    EXPECT_FLOAT_EQ(q.y, 2.0f);
    EXPECT_NEAR(q.w, 0.0f, 1e-6f);
    parseQuat("0,0,0,1", q);
    EXPECT_EQ(q, kQuaternionIdentity);
    EXPECT_EQ(quatToText({0.5f, 0, 0, -1}), "0.5,0,0,-1");
    EXPECT_FALSE(tryParseQuat(" @0,0,1,90", q));  // "@" only as the very first character
    // About an axis of length 0 nothing turns: refused, and the reason told.
    for (const char* text : {"@0,0,0,90", "@0,0,0,180", "@0,-0,0,0", "@1e-30,0,0,45"}) {
        SCOPED_TRACE(text);
        q = kQuaternionIdentity;
        EXPECT_FALSE(tryParseQuat(text, q));
        EXPECT_EQ(q, kQuaternionIdentity);
        try {
            parseQuat(text, q);
            ADD_FAILURE() << "parsed";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), InvalidData);
            EXPECT_EQ(e.message(), "its axis has length 0, so it turns about nothing");
        }
    }

    // Matrices read back unchanged from their text, element by element in storage order.
    Matrix44 m;
    for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i) * 0.25f - 1.5f;
    Matrix44 back;
    parseMat44(mat44ToText(m).c_str(), back);
    EXPECT_EQ(back, m);
    EXPECT_FALSE(tryParseMat44("1,2,3", back));
    Matrix33 m3;
    parseMat33("1,2,3,4,5,6,7,8,9", m3);
    EXPECT_EQ(m3.at(0, 1), 4.0f);
    EXPECT_EQ(mat33ToText(m3), "1,2,3,4,5,6,7,8,9");
}

TEST(TextFormsTest, VectorLists) {
    std::vector<Vector2> pairs;
    parseVec2List("1,2;3,4", pairs);
    EXPECT_EQ(pairs, (std::vector<Vector2>{{1, 2}, {3, 4}}));
    EXPECT_EQ(vec2ListToText(pairs), "1,2;3,4");

    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"1;2", "Expected ,"}, {"1,2,3;4,5", "Expected ,"}, {"1,2,3;", "Expected ,"},  // the missing item fails at its first component
       
        {"1,2,3 4,5,6", "Expected ;"}, {"1,x,3", "Expected ,"}, {"1,2,x", "Expected ;"},
    };
    for (const Case& c : cases) {
        std::vector<Vector3> out;
        EXPECT_EQ(raisedMessage([&] { parseVec3List(c.text, out); }), c.error) << c.text;
        EXPECT_FALSE(tryParseVec3List(c.text, out));
    }
    std::vector<Vector3> triples;
    EXPECT_TRUE(tryParseVec3List(" 1, 2, 3 ;4,5,6", triples));
    EXPECT_EQ(vec3ListToText(triples), "1,2,3;4,5,6");
    EXPECT_FALSE(tryParseVec2List("1,2;", pairs));
}
