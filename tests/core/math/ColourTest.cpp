/*
 * Converts colours between RGB and HSL in both directions, first against a short table of known
 * pairs, then against Python's colorsys, run as a child process on 300 random inputs. Hue is a
 * fraction of a turn; the engine lets it go slightly below zero where colorsys wraps it, so hues
 * are brought to the same turn before they are compared.
 */
#include "MathTestSupport.h"
#include "TestSupport.h"

#include "core/math/Colour.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace vell;
using vell::test::near;

TEST(Colour, KnownColours) {
    struct Case {
        Vector3 rgb, hsl;
    };
    const Case cases[] = {
        {{1, 0, 0.5f}, {-1.0f / 12, 1, 0.5f}},  // hue below zero is kept
        {{1, 0, 0}, {0, 1, 0.5f}},
        {{0, 1, 0}, {1.0f / 3, 1, 0.5f}},
        {{0, 0, 1}, {2.0f / 3, 1, 0.5f}},
        {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
        {{0.75f, 0.25f, 0.25f}, {0, 0.5f, 0.5f}},
        {{1, 1, 1}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(near(rgbToHsl(c.rgb), c.hsl, 1e-6f)) << c.rgb.x << " " << c.rgb.y << " " << c.rgb.z;
        EXPECT_TRUE(near(hslToRgb(c.hsl), c.rgb, 1e-6f)) << c.rgb.x << " " << c.rgb.y << " " << c.rgb.z;
    }
}

TEST(Colour, AgreesWithPythonColorsys) {
    test::RandomValues random(21);
    std::vector<std::pair<bool, Vector3>> inputs;
    for (int n = 0; n < 300; ++n) inputs.push_back({n % 2 == 0, random.vector(0, 1)});

    test::TempDir dir;
    const std::string input = dir.file("colours.txt");
    FILE* f = fopen(input.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (const auto& [isRgb, v] : inputs) fprintf(f, "%s %.9g %.9g %.9g\n", isRgb ? "rgb" : "hsl", v.x, v.y, v.z);
    // Closing the file flushes its rows before the child process reads them.
    fclose(f);

    const std::string command = "python3 " + test::fixturePath("colour_reference.py") + " < " + input;
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    size_t row = 0;
    Vector3 expected;
    while (fscanf(p, "%f %f %f", &expected.x, &expected.y, &expected.z) == 3) {
        ASSERT_LT(row, inputs.size());
        const auto& [isRgb, v] = inputs[row++];
        if (isRgb) {
            Vector3 hsl = rgbToHsl(v);
            EXPECT_GE(hsl.x, -1.0f / 6 - 1e-6f);
            hsl.x = std::fmod(hsl.x + 1.0f, 1.0f);  // colorsys wraps the hue into [0, 1)
            // Hues just either side of red differ by almost a whole turn: 0.999999 against 0
            // becomes -0.000001 and passes.
            if (std::fabs(hsl.x - expected.x) > 0.5f) hsl.x -= std::copysign(1.0f, hsl.x - expected.x);
            EXPECT_TRUE(near(hsl, expected, 1e-5f)) << row;
            EXPECT_TRUE(near(hslToRgb(rgbToHsl(v)), v, 1e-5f)) << row;
        } else {
            EXPECT_TRUE(near(hslToRgb(v), expected, 1e-5f)) << row;
        }
    }
    pclose(p);
    // A child that fails or stops early, as when python3 cannot run, ends the loop without an
    // error and shows up here.
    EXPECT_EQ(row, inputs.size());
}
