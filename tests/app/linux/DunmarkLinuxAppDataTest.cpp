// The shell record: the resources path, what configure keeps, joysticks and teardown.

#include "AppTestSupport.h"

#include "app/linux/DunmarkContextImpl.h"
#include "app/linux/DunmarkLinuxAppData.h"

#include <gtest/gtest.h>

namespace vell::test {
namespace {

// Takes the shell record through one life: create, startUp, configure through the record's
// context, a joystick query, then destroy. The factory passed to startUp returns null, so the
// record is tested without a game behind it. The path test needs no record.
DunmarkApplication* noApplication(DunmarkLinuxAppData*, const char*) { return nullptr; }

TEST(DunmarkLinuxAppDataTest, ResourcesPathEndsInASlashAndRefusesOverlongPaths) {
    struct Case {
        std::string in, out;
    };
    // The slash counts towards the limit: 447 characters become 448 and pass, while 448 would need
    // 449 and give an empty string. Empty input stays empty and does not turn into the root
    // folder.
    const Case cases[] = {
        {"", ""}, {"/games/glimmerfen", "/games/glimmerfen/"}, {"/games/glimmerfen/", "/games/glimmerfen/"},
        {std::string(447, 'a'), std::string(447, 'a') + "/"}, {std::string(448, 'a'), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DunmarkLinuxAppData::resourcesPathFor(c.in.c_str()), c.out) << c.in.size();
}

TEST(DunmarkLinuxAppDataTest, ConfigureCopiesBoundedTextsAndKeepsWhatIsNull) {
    DunmarkLinuxAppData* record = DunmarkLinuxAppData::create();
    DunmarkLinuxAppData::startUp(record, "/games/glimmerfen", &noApplication);
    EXPECT_STREQ(record->title, "VellPlayer");
    DunmarkContext& context = *record->context;

    // Neither text is set here, so the title from startUp survives while the numbers are taken
    // over.
    DunmarkAppConfig config;
    config.minimumWidth = 860;
    config.minimumHeight = 640;
    context.configure(config);
    EXPECT_STREQ(record->title, "VellPlayer");
    EXPECT_STREQ(record->cursorImageName, "");
    EXPECT_EQ(record->minimumWidth, 860u);

    const std::string tooLong(kShellTextSize + 8, 't');
    config.title = tooLong.c_str();
    config.cursorImageName = "Cursor";
    config.cursorHotSpotX = 11;
    config.cursorHotSpotY = 10;
    context.configure(config);
    // One of the kShellTextSize places is left for the terminating zero.
    EXPECT_EQ(std::string(record->title), tooLong.substr(0, kShellTextSize - 1));
    EXPECT_STREQ(record->cursorImageName, "Cursor");
    EXPECT_EQ(record->cursorHotSpotX, 11);

    // Filled with wrong values first, so that a query leaving the state untouched would fail.
    JoystickState state;
    state.connected = true;
    state.buttonCount = 3;
    state.axisCount = 2;
    context.getJoystickState(2, &state);
    EXPECT_FALSE(state.connected);
    EXPECT_EQ(state.buttonCount, 0u);
    EXPECT_EQ(state.axisCount, 0u);

    DunmarkLinuxAppData::destroy();
    EXPECT_EQ(DunmarkLinuxAppData::instance(), nullptr);
    // With no record left, the call has only to return.
    DunmarkLinuxAppData::destroy();
}

}  // namespace
}  // namespace vell::test
