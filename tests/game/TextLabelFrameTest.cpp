// A label's new text in a whole game (the physics puzzle): a text a script sets in a frame's
// postTick is drawn in the next frame's picture, and isTextReady says so from that frame's
// postTick.

#include "GameMistakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vell::test {
namespace {

const MistakesGame kPuzzle = {VELL_PHYSICS_PUZZLE_DIR, "tests/fixtures/physics-puzzle", 4};

// The scene script's postTick: at frame 3 it sets the message's text, at frame 4 it prints whether
// the label is ready.
const char* const kPostTick = R"(
function Puzzle:postTick(seconds)
    self.frame = (self.frame or 0) + 1
    if self.frame == 3 and SET_TEXT then self.message:setPropertyByName("text", "Changed!") end
    if self.frame == 4 then print("text ready at frame 4 = " .. tostring(self.message:isTextReady())) end
end
)";

Edit scriptWith(const std::string& setText, std::string& text) {
    text = "local SET_TEXT = " + setText + "\n" + kPostTick + "\nfunction Puzzle:solved()";
    return {"scripts/Puzzle.lua", "function Puzzle:solved()", text.c_str()};
}

TEST(TextLabelFrameTest, ATextSetInAPostTickIsDrawnInTheNextFrame) {
    // One game sets the text at frame 3; the other has it from the start. Frame 4 looks the same.
    std::string setLater;
    std::string never;
    const Edit fromTheStart = {"templates/start.json", "\"text\": \"Roll the marble home\"", "\"text\": \"Changed!\""};
    DemoHome later;
    DemoHome start;
    const GlimmerfenRun laterRun = playEdited(kPuzzle, {scriptWith("true", setLater)}, later);
    const GlimmerfenRun startRun = playEdited(kPuzzle, {scriptWith("false", never), fromTheStart}, start);
    ASSERT_EQ(laterRun.status, 0) << laterRun.log;
    ASSERT_EQ(startRun.status, 0) << startRun.log;
    EXPECT_EQ(occurrences(laterRun.log, "text ready at frame 4 = true"), 1u) << laterRun.log;
    const PictureDifference difference = comparePictures(later.file("shot.png"), start.file("shot.png"), 8);
    ASSERT_TRUE(difference.comparable);
    EXPECT_EQ(difference.share, 0.0) << "frame 4 does not show the text set at frame 3";
}

}  // namespace
}  // namespace vell::test
