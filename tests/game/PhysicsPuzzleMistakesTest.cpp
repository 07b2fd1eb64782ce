// A game developer's mistakes in a copy of a small physics puzzle (a marble on a ramp, a hinged
// flap, a gate on a slider, a pendulum on a point, a goal whose trigger rings a bell, a level made
// by the scene's script), one a run: each is named where it is made, once, and the game goes on.

#include "GameMistakes.h"

#include <gtest/gtest.h>

#include <vector>

namespace vell::test {
namespace {

// Plays a small physics puzzle and judges it by what it leaves behind: the exit status, the log
// and, for the unchanged game, the recorded sound. One test plays the game as it stands and wants
// an empty log. The other builds a table of mistakes, each with the text edits that make it, the
// status and the log lines expected, and hands it with kPuzzle to a shared check. The first test
// is the ground for the second: if the untouched game logged a line, a message from an edited game
// could not be put down to its edit. The edits quote the game's files literally, so files and
// table have to change together.
const MistakesGame kPuzzle = {VELL_PHYSICS_PUZZLE_DIR, "tests/fixtures/physics-puzzle", 10};

// The three checks cover different failures: a game that stops with an error, one that runs on but
// complains, and one that runs quietly without being solved. They are EXPECTs, so one run reports
// all that went wrong. A new warning in the engine that the fixture happens to trigger fails here
// first, which tells it apart from a mistake named wrongly in the table below.
TEST(PhysicsPuzzleMistakesTest, TheUnchangedPuzzleIsSolvedWithoutAWord) {
    DemoHome home;
    // The run gets 300 frames, and the marble has to reach the goal within them or the bell check
    // below fails; a change to the ramp, the flap or the step rate may need more. The home stays
    // in scope to the end of the test, since its sound file is read after the player has ended.
    const GlimmerfenRun run =
        home.run("--headless --frames 300 --screenshot " + home.file("shot.png"), VELL_PHYSICS_PUZZLE_DIR);
    // The status alone is weak evidence: most of the mistakes in the table below also expect 0,
    // because the game goes on after a warning and even after many errors. The log is printed with
    // a failure, since it is the best hint at why the player stopped.
    EXPECT_EQ(run.status, 0) << run.log;
    // The comparison is with the whole log, not a search for "warning" or "error", so even a
    // harmless notice printed by the player or by the puzzle's script fails the test.
    EXPECT_EQ(run.log, "");
    // Sound stands in for the solution: the bell is rung by the goal's trigger, so a peak above
    // the bound means that the marble came down the ramp, reached the goal and that the trigger's
    // call got through to the script. A recording of pure silence has a peak of 0 and fails. The
    // bound is small because only the presence of a sound matters here, not its loudness.
    EXPECT_GT(peakAmplitude(home.soundFile()), 1e-3) << "the bell rings when the marble is home";
}

// An edit names a file, the text to find and the text to put there; a null text to find gives the
// file's whole content, as for Box.frag and label.json. The text to find must match the fixture to
// the tab: "mass":, a tab and 0.5 picks the marble, while the same with 0.2 picks the flap.
// Reformatting level-1.json or giving two bodies the same mass would therefore upset these
// entries. The edits named first are shared by several entries, and combine only where they don't
// claim the same text.
TEST(PhysicsPuzzleMistakesTest, EachMistakeIsNamedWhereItIsMadeOnce) {
    // The level made a second time, so that what its template holds is met twice.
    const Edit levelTwice = {"scripts/Puzzle.lua", "    self.level:construct()",
                             "    self.level:construct()\n"
                             "    self:getEntity():createChildEntity(\"level-1\", \"level-b\"):construct()"};
    // The goal where the marble starts, so that its trigger fires at once.
    const Edit goalOnMarble = {"templates/level-1.json", "\"position\": \"5,0,0.5\"", "\"position\": \"-4.5,0,2.4\""};
    // Lines run at every frame: preTick's line that reads the screen size, with lines before it.
    const auto everyFrame = [](const char* line) {
        // The edit takes the place of the line that reads the size, so the text passed in must end
        // with that same line again; without it, size would be an undeclared global in the rest of
        // preTick, which is nil in Lua. The new text starts on the replaced line, so a call put
        // first is reported at that line's number, 27 for the missing template 'levle-2'. The text
        // may use self, world and seconds, which are in scope there. remakeLevel matches part of
        // the same line, so no entry uses both.
        return Edit{"scripts/Puzzle.lua", "    local size = world:getScreenPixelSize()", line};
    };
    // The level made again at every step, as a game moves its bodies: a mistake in its data recurs,
    // its line does not.
    const Edit remakeLevel = {"scripts/Puzzle.lua", "    local world = self:getWorld()\n    local size",
                              "    self.level:markForDeletion()\n"
                              "    self.level = self:getEntity():createChildEntity(self:getPropertyByName(\"level\"), "
                              "\"level\")\n    self.level:construct()\n"
                              "    local world = self:getWorld()\n    local size"};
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
        {"a moving marble of mass 0",
         {{"templates/level-1.json", "\"mass\":\t0.5", "\"mass\": 0"}, remakeLevel},
         0,
         {"warning [PhysicsComponent] templates/level-1.json: entity 'level-1/marble', component 'physics', property "
          "'mass': 0 is no mass: a moving body's mass is greater than 0; the default 1 is used"}},
        {"a flap of negative mass",
         {{"templates/level-1.json", "\"mass\":\t0.2", "\"mass\": -0.2"}, remakeLevel},
         0,
         {"warning [PhysicsComponent] templates/level-1.json: entity 'level-1/flap', component 'physics', property "
          "'mass': -0.2 is no mass: a moving body's mass is greater than 0; the default 1 is used"}},
        {"a floor of negative size",
         {{"templates/level-1.json", "\"size\":\t\"0.5,0.5,0.5\"", "\"size\": \"0.5,0.5,-0.5\""}, remakeLevel},
         0,
         {"warning [CollisionComponent] templates/level-1.json: entity 'level-1/floor', component 'collision', "
          "property 'size': 0.5,0.5,-0.5 is no size: a size is not below 0; its absolute 0.5,0.5,0.5 is used"}},
        {"a floor of a size past any number",
         {{"templates/level-1.json", "\"size\":\t\"0.5,0.5,0.5\"", "\"size\": \"0.5,0.5,1e39\""}, remakeLevel},
         0,
         {"warning [CollisionComponent] templates/level-1.json: entity 'level-1/floor', component 'collision', "
          "property 'size': 0.5,0.5,inf is no size: a size is a finite number; the default 1,1,1 is used"}},
        {"a hinge about an axis of length 0",
         {{"templates/level-1.json", "\"axis-in-a\":\t\"0,1,0\"", "\"axis-in-a\": \"0,0,0\""}, remakeLevel},
         0,
         {"warning [HingeConstraintComponent] templates/level-1.json: entity 'level-1/flap', component "
          "'hinge-constraint', property 'axis-in-a': 0,0,0 has length 0, so it is no axis: the default 0,0,1 is "
          "used"}},
        {"a slider whose frame turns by a rotation of length 0",
         {{"templates/level-1.json", "\"rotation-in-a\":\t\"@0,0,1,90\"", "\"rotation-in-a\": \"0,0,0,0\""},
          remakeLevel},
         0,
         {"warning [SliderConstraintComponent] templates/level-1.json: entity 'level-1/gate', component "
          "'slider-constraint', property 'rotation-in-a': 0,0,0,0 has length 0, so it is no rotation: the default "
          "0,0,0,1 is used"}},
        {"a rotation about an axis of length 0",
         {{"templates/level-1.json", "\"rotation\": \"@0,1,0,20\"", "\"rotation\": \"@0,0,0,20\""}, remakeLevel},
         0,
         {"error [PropertyContainer] templates/level-1.json: entity 'level-1/ramp', component 'spatial', property "
          "'rotation': \"@0,0,0,20\" is not a valid quat value: its axis has length 0, so it turns about nothing"}},
        {"a hinge whose body A names no entity",
         {{"templates/level-1.json", "\"type\":\t\"hinge-constraint\",",
           "\"type\": \"hinge-constraint\", \"body-a\": \"^/flap-3\","},
          remakeLevel},
         0,
         {"error [HingeConstraintComponent] templates/level-1.json: entity 'level-1/flap', component "
          "'hinge-constraint', property 'body-a': '^/flap-3' names no entity (Body A required for hinge "
          "constraint): the constraint joins nothing"}},
        {"a pendulum whose body B is named without '^/'",
         {{"templates/level-1.json", "{\"type\": \"point-constraint\",",
           "{\"type\": \"point-constraint\", \"body-b\": \"marble\","},
          remakeLevel},
         0,
         {"warning [PointConstraintComponent] templates/level-1.json: entity 'level-1/bob', component "
          "'point-constraint', property 'body-b': 'marble' names no entity: the constraint holds body A to the "
          "world alone; a path without '^/' starts below the constraint's own entity"}},
        {"a level that places a template that does not exist",
         {{"templates/level-1.json", "\"id\":\t\"level-1\",",
           "\"id\": \"level-1\", \"entity\": {\"id\": \"stopper\", \"template\": \"stoper\"},"},
          remakeLevel},
         0,
         {"error [entity_io] templates/level-1.json: entity 'level-1/stopper', property 'template': could not load "
          "Template 'stoper': no file templates/stoper.json: the entity is not made"},
         "[AssetStorage]"},
        {"a hinge whose body B has no physics component",
         {{"templates/level-1.json", "\"type\":\t\"hinge-constraint\",",
           "\"type\": \"hinge-constraint\", \"body-b\": \"^/goal\","},
          remakeLevel},
         0,
         {"error [HingeConstraintComponent] templates/level-1.json: entity 'level-1/flap', component "
          "'hinge-constraint', property 'body-b': '^/goal' names the entity 'goal', which has no physics component: "
          "the constraint joins nothing"},
         "Puzzle.lua"},
        {"a flap hung on two hinges, each with a lower limit that is no number and a body B that names nothing",
         {{"templates/level-1.json", "\"lower-limit\":\t-80,", "\"lower-limit\": \"shut\", \"body-b\": \"^/frame\","},
          {"templates/level-1.json", "\"component\":\t{\n\t\t\t\t\"type\":\t\"hinge-constraint\",",
           "\"component\": {\"type\": \"hinge-constraint\", \"name\": \"upper\", \"pivot-in-a\": \"0,0,-0.5\", "
           "\"axis-in-a\": \"0,1,0\", \"lower-limit\": \"open\", \"body-b\": \"^/jamb\"},\n"
           "\t\t\t\"component\":\t{\n\t\t\t\t\"type\":\t\"hinge-constraint\","},
          remakeLevel},
         0,
         {"error [PropertyContainer] templates/level-1.json: entity 'level-1/flap', component 'hinge-constraint' "
          "named 'upper', property 'lower-limit': \"open\" is not a valid float value",
          "error [PropertyContainer] templates/level-1.json: entity 'level-1/flap', component 'hinge-constraint' "
          "number 2, property 'lower-limit': \"shut\" is not a valid float value",
          "warning [HingeConstraintComponent] templates/level-1.json: entity 'level-1/flap', component "
          "'hinge-constraint' named 'upper', property 'body-b': '^/jamb' names no entity: the constraint holds body A "
          "to the world alone",
          "warning [HingeConstraintComponent] templates/level-1.json: entity 'level-1/flap', component "
          "'hinge-constraint' number 2, property 'body-b': '^/frame' names no entity: the constraint holds body A to "
          "the world alone"}},
        {"a flap hung on two hinges that share a name, each with a lower limit that is no number and a body B "
         "that names nothing",
         {{"templates/level-1.json", "\"lower-limit\":\t-80,", "\"lower-limit\": \"shut\", \"body-b\": \"^/frame\","},
          {"templates/level-1.json", "\"component\":\t{\n\t\t\t\t\"type\":\t\"hinge-constraint\",",
           "\"component\": {\"type\": \"hinge-constraint\", \"name\": \"hinge\", \"pivot-in-a\": \"0,0,-0.5\", "
           "\"axis-in-a\": \"0,1,0\", \"lower-limit\": \"open\", \"body-b\": \"^/jamb\"},\n"
           "\t\t\t\"component\":\t{\"name\": \"hinge\",\n\t\t\t\t\"type\":\t\"hinge-constraint\","},
          remakeLevel},
         0,
         {"error [entity_io] templates/level-1.json: entity 'level-1/flap': 2 components of type 'hinge-constraint' "
          "are named 'hinge': a look-up by that name finds the first of them only",
          "error [PropertyContainer] templates/level-1.json: entity 'level-1/flap', component 'hinge-constraint' "
          "named 'hinge' number 1, property 'lower-limit': \"open\" is not a valid float value",
          "error [PropertyContainer] templates/level-1.json: entity 'level-1/flap', component 'hinge-constraint' "
          "named 'hinge' number 2, property 'lower-limit': \"shut\" is not a valid float value",
          "warning [HingeConstraintComponent] templates/level-1.json: entity 'level-1/flap', component "
          "'hinge-constraint' named 'hinge' number 1, property 'body-b': '^/jamb' names no entity: the constraint "
          "holds body A to the world alone",
          "warning [HingeConstraintComponent] templates/level-1.json: entity 'level-1/flap', component "
          "'hinge-constraint' named 'hinge' number 2, property 'body-b': '^/frame' names no entity: the constraint "
          "holds body A to the world alone"}},
        {"a trigger's method that the script class does not have, written by the level over its template",
         {{"templates/trigger.json", nullptr,
           R"({"entity": {"id": "trigger", "component": {"type": "spatial"}, "component": {"type": "collision",
               "shape": "box", "size": "0.5,1,0.5", "is-trigger": true, "trigger-script": "puzzle",
               "on-enter-collision": "marbleHome", "filter-group": "b1", "filter-mask": "b1"}}})"},
          {"templates/level-1.json",
           "\"id\":\t\"goal\",\n\t\t\t\"component\":\t{\"type\": \"spatial\", \"position\": \"5,0,0.5\"},",
           R"("id": "goal", "template": "trigger", "attrs": {"component": "spatial", "position": "-4.5,0,2.4"},
              "attrs": {"component": "collision", "on-enter-collision": "marbleHom"}},
            "entity": {"id": "old-goal", "component": {"type": "spatial", "position": "5,0,0.5"},)"},
          levelTwice},
         0,
         {"warning [CollisionComponent] templates/level-1.json: entity 'level-1/goal', attrs of component "
          "'collision', property 'on-enter-collision': 'marbleHom' names no method of the script class 'Puzzle': the "
          "trigger calls nothing"},
         "trigger.json"},
        {"a font that is not there, set by the script on the third of four labels it makes and constructs",
         {{"templates/label.json", nullptr,
           R"({"entity": {"id": "label", "component": {"type": "spatial"},
               "component": {"type": "font-asset", "asset": "DejaVuSans"},
               "component": {"type": "text-data", "text": "Marble", "font-height": 24},
               "component": {"type": "text-material", "draw-style": "text", "blend": true, "depth-test": false},
               "component": {"type": "image", "layers": "interface"}}})"},
          {"scripts/Puzzle.lua", "    self.level:construct()\n",
           "    self.level:construct()\n"
           "    for i = 1, 4 do\n"
           "        local label = self:getEntity():createChildEntity(\"label\", \"label-\" .. i)\n"
           "        local font = label:getComponentByType(FontAssetComponent.TYPE)\n"
           "        if i == 3 then font:setPropertyByName(\"asset\", \"NoSuchFont\") end\n"
           "        label:construct()\n"
           "    end\n"}},
         1,
         {"error [FontAssetComponent] Failed to load font asset for label-3 (reached from the script call at "
          "scripts/Puzzle.lua:22).",
          "error [vell_player] The game stopped on a fatal error (reached from the script call at "
          "scripts/Puzzle.lua:22)"}},
        {"a message of an absurd size with a glow past its bound, its text set again at every frame",
         {{"templates/start.json", "\"font-height\": 24",
           "\"font-height\": 1e30, \"glow-width\": 40, \"glow-height\": 2, \"glow-intensity\": 1"},
          everyFrame("    self.message:setPropertyByName(\"text\", \"Roll it \" .. tostring(seconds))\n"
                     "    local size = world:getScreenPixelSize()")},
         0,
         {"warning [TextDataComponent] templates/start.json: entity 'puzzle/message', component 'text-data', property "
          "'font-height': 1e+30 points is more than a text is laid out at: taken as 128",
          "warning [TextDataComponent] templates/start.json: entity 'puzzle/message', component 'text-data', property "
          "'glow-width': a glow of 40 points is more than a text is laid out with: taken as 16"}},
    };
    // Being named once proves something only where the mistake is met more than once. That is why
    // entries add levelTwice, everyFrame or remakeLevel, or, like the broken shader, rely on
    // several entities sharing one file: an engine that forgot what it had reported would repeat
    // its line there. A new entry whose mistake can recur should bring such a repetition along.
    // The missing font is the one entry with status 1: the game stops at the third label, so the
    // fourth is not made, and its second expected line is the player's own report of the stop.
    expectEachMistakeNamedOnce(kPuzzle, mistakes);
}

}  // namespace
}  // namespace vell::test
