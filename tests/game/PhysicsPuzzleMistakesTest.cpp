// A game developer's mistakes in a copy of a small physics puzzle (a marble on a ramp, a hinged
// flap, a gate on a slider, a pendulum on a point, a goal whose trigger rings a bell, a level made
// by the scene's script), one a run: each is named where it is made, once, and the game goes on.

#include "GameMistakes.h"

#include <gtest/gtest.h>

#include <vector>

namespace vell::test {
namespace {

const MistakesGame kPuzzle = {VELL_PHYSICS_PUZZLE_DIR, "tests/fixtures/physics-puzzle", 10};

TEST(PhysicsPuzzleMistakesTest, TheUnchangedPuzzleIsSolvedWithoutAWord) {
    DemoHome home;
    const GlimmerfenRun run =
        home.run("--headless --frames 300 --screenshot " + home.file("shot.png"), VELL_PHYSICS_PUZZLE_DIR);
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.log, "");
    EXPECT_GT(peakAmplitude(home.soundFile()), 1e-3) << "the bell rings when the marble is home";
}

TEST(PhysicsPuzzleMistakesTest, EachMistakeIsNamedWhereItIsMadeOnce) {
    const std::vector<Mistake> mistakes = {
        {"a misspelt property of a body",
         {{"templates/level-1.json", "\"mass\":\t0.5", "\"mas\": 0.5"}},
         0,
         {"warning [PropertyContainer] templates/level-1.json: entity 'level-1/marble', component 'physics': unknown "
          "property 'mas' ignored"}},
    };
    expectEachMistakeNamedOnce(kPuzzle, mistakes);
}

}  // namespace
}  // namespace vell::test
