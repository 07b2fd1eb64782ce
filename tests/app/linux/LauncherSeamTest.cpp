// The choices the game starts with when the launcher is not shown: headless runs, games that
// start without it, and a run that has no settings store for it.

#include "app/linux/DunmarkLinuxAppData.h"
#include "app/linux/LauncherSeam.h"

#include <gtest/gtest.h>

namespace vell::test {
namespace {

TEST(LauncherSeamTest, ChoicesWithoutTheLauncherWindowKeepTheConfiguredMultisampling) {
    // Expected results for one way of getting past the launcher window. In each row the settings
    // store is null and the record holds the same multisampling values.
    struct Case {
        const char* name;
        bool headless;
        bool startWithoutLauncher;
        LauncherSeamOutcome outcome;
        DunmarkLauncherChoices choices;
    };
    const DunmarkLauncherChoices firstRun = firstRunLauncherChoices();
    // Headless wins over the missing store and starts with the first-run choices, while
    // startWithoutLauncher starts with default-built ones. With neither flag set the null store
    // gives Failed, yet the choices are still filled in with the first-run values.
    const Case cases[] = {
        {"headless", true, false, LauncherSeamOutcome::StartGame, firstRun},
        {"without launcher", false, true, LauncherSeamOutcome::StartGame, DunmarkLauncherChoices{}},
        {"no settings store", false, false, LauncherSeamOutcome::Failed, firstRun},
    };
    for (const Case& c : cases) {
        // A fresh record for each row, so that a change made by one call cannot hide or cause a
        // failure in the next.
        DunmarkLinuxAppData record;
        record.startWithoutLauncher = c.startWithoutLauncher;
        record.multisampling = true;
        record.samples = 8;
        const LauncherSeamResult result = chooseLauncherChoices(record, nullptr, "", c.headless);
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(result.choices.postProcessing, c.choices.postProcessing) << c.name;
        EXPECT_EQ(result.choices.antialiasing, c.choices.antialiasing) << c.name;
        EXPECT_EQ(result.choices.startInFullScreen, c.choices.startInFullScreen) << c.name;
        EXPECT_EQ(result.choices.disableRetina, c.choices.disableRetina) << c.name;
        EXPECT_TRUE(record.multisampling) << c.name;
        EXPECT_EQ(record.samples, 8) << c.name;
    }
    // The table compares against firstRunLauncherChoices() itself, so a changed value there would
    // pass unnoticed; these literals pin three of its fields.
    EXPECT_EQ(firstRun.postProcessing, 1u);
    EXPECT_TRUE(firstRun.startInFullScreen);
    EXPECT_TRUE(firstRun.disableRetina);
}

}  // namespace
}  // namespace vell::test
