/*
 * Checks the fallback background values from two sides: that constructing a BackgroundSettings
 * from an environment overwrites what it held, and that a default-constructed LayerEnvironment
 * already carries its defaults. The two share values such as the 0.1 grey and the fog range of 16,
 * so a change to one has to be made in the other.
 */
#include "core/math/Vector3.h"
#include "render/LayerEnvironment.h"
#include "scene/BackgroundSettings.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

TEST(BackgroundSettingsTest, WritesTheDefaultsOverAnyEnvironment) {
    LayerEnvironment e;
    e.colour = {9.0f, 9.0f, 9.0f};
    e.distanceFogRange = 3.0f;
    e.fill = false;
    // The braces matter: with parentheses this statement would declare a variable named e instead
    // of building a temporary from the environment.
    BackgroundSettings{e};
    EXPECT_EQ((Vector3{0.1f, 0.1f, 0.1f}), e.colour);
    EXPECT_EQ(16.0f, e.distanceFogRange);
    EXPECT_TRUE(e.fill);
}

// The renderer starts from a default-constructed record, so it must hold the defaults itself.
TEST(BackgroundSettingsTest, ADefaultEnvironmentHoldsTheDefaults) {
    LayerEnvironment e;
    EXPECT_EQ((Vector3{0.1f, 0.1f, 0.1f}), e.colour);
    EXPECT_EQ((Vector3{0.05f, 0.05f, 0.05f}), e.ambient);
    EXPECT_EQ(kVector3Zero, e.ground);
    EXPECT_EQ(kVector3Zero, e.horizon);
    EXPECT_EQ(kVector3Zero, e.sky);
    EXPECT_EQ(kVector3One, e.sun);
    EXPECT_EQ(kVector3UnitZ, e.skyDirection);
    EXPECT_EQ(kVector3UnitZ, e.sunDirection);
    EXPECT_EQ(0.0f, e.layerFogStart);
    EXPECT_EQ(1.0f, e.layerFogRange);
    EXPECT_EQ(0.0f, e.distanceFogStart);
    EXPECT_EQ(16.0f, e.distanceFogRange);
    EXPECT_TRUE(e.fill);
}

}  // namespace
}  // namespace vell
