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
    // The level made a second time, so that what its template holds is met twice.
    const Edit levelTwice = {"scripts/Puzzle.lua", "    self.level:construct()",
                             "    self.level:construct()\n"
                             "    self:getEntity():createChildEntity(\"level-1\", \"level-b\"):construct()"};
    // The goal where the marble starts, so that its trigger fires at once.
    const Edit goalOnMarble = {"templates/level-1.json", "\"position\": \"5,0,0.5\"", "\"position\": \"-4.5,0,2.4\""};
    // Lines run at every frame: preTick's line that reads the screen size, with lines before it.
    const auto everyFrame = [](const char* line) {
        return Edit{"scripts/Puzzle.lua", "    local size = world:getScreenPixelSize()", line};
    };
    const std::vector<Mistake> mistakes = {
        {"a misspelt property of a body",
         {{"templates/level-1.json", "\"mass\":\t0.5", "\"mas\": 0.5"}},
         0,
         {"warning [PropertyContainer] templates/level-1.json: entity 'level-1/marble', component 'physics': unknown "
          "property 'mas' ignored"}},
        {"a mesh asset given as a path, in a level made twice",
         {{"templates/level-1.json", "\"asset\": \"sphere\"", "\"asset\": \"meshes/sphere.ctm\""}, levelTwice},
         0,
         {"warning [MeshAssetComponent] templates/level-1.json: entity 'level-1/marble', component 'mesh-asset', "
          "property 'asset': could not load Mesh 'meshes/sphere.ctm': no file meshes/meshes/sphere.ctm.ctm: nothing "
          "is drawn"},
         "[AssetStorage]"},
        {"a sound asset's name misspelt, played at every frame",
         {{"templates/start.json", "\"assets\": \"chime\"", "\"assets\": \"chmie\""},
          everyFrame("    self.bell:play(0)\n    local size = world:getScreenPixelSize()")},
         0,
         {"warning [SoundComponent] templates/start.json: entity 'puzzle/bell', component 'sound', property 'assets': "
          "could not load Audio 'chmie': no file sounds/chmie.wav, sounds/chmie.ogg: sound 0 plays nothing"},
         "[AssetStorage]"},
        {"a level a script asks for at every frame that does not exist",
         {everyFrame("    self:getEntity():createChildEntity(\"levle-2\", \"next\")\n"
                     "    local size = world:getScreenPixelSize()")},
         0,
         {"warning [Lua] scripts/Puzzle.lua:27: createChildEntity: could not load Template 'levle-2': no file "
          "templates/levle-2.json: it makes nothing and gives nil"},
         "[AssetStorage]"},
        {"a trigger's method that the script class does not have, in a level made twice",
         {{"templates/level-1.json", "\"marbleHome\"", "\"marbleHom\""}, goalOnMarble, levelTwice},
         0,
         {"warning [CollisionComponent] templates/level-1.json: entity 'level-1/goal', component 'collision', "
          "property 'on-enter-collision': 'marbleHom' names no method of the script class 'Puzzle': the trigger calls "
          "nothing"}},
        {"an event the meta file lists and the class has no method for, sent at every frame",
         {{"scripts/Puzzle.lua", "function Puzzle:solved()", "function Puzzle:onSolved()"},
          everyFrame("    self:sendEvent(\"solved\")\n    local size = world:getScreenPixelSize()")},
         0,
         {"warning [ScriptComponent] LuaMeta/Puzzle.lua.json: event 'solved': the script class 'Puzzle' has no method "
          "'solved': the event calls nothing on it"}},
        {"a fragment shader that does not compile, used by six entities",
         {{"GLShaders/Box.frag", nullptr, "void main(void) {\n    gl_FragColor = vec4(0.95, 0.6, 0.2);\n}\n"}},
         0,
         {"error [GLShaderProgram] Draw style draw-styles/box.json is not drawn: fragment shader GLShaders/Box.frag "
          "does not compile: GLShaders/Box.frag:2("},
         "RendererMaterial missing"},
    };
    expectEachMistakeNamedOnce(kPuzzle, mistakes);
}

}  // namespace
}  // namespace vell::test
