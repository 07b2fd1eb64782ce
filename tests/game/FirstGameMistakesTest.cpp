// A game developer's mistakes in a copy of the README's first game, one a run: each is named where
// it is made (the file, the entity, the component and the property; the script's line; the
// shader's file and its draw style), once.

#include "GameMistakes.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace vell::test {
namespace {

// Feeds rows of deliberate mistakes to one helper, expectEachMistakeNamedOnce, each row pairing
// edits of the example game's files with the report text expected from it. The first test expects
// one report a row, though the mistake is often met again through several entities, instances of a
// template or steps. The second expects two reports a row, from two items of one list property or
// from a list that is also too long, so a memory kept per property alone would fail it. Its rows
// point into strings built at run time, which must outlive the helper's call. The tests share no
// state.
TEST(FirstGameMistakesTest, EachMistakeIsNamedWhereItIsMadeOnce) {
    // Two more boxes drawn with a style whose fragment part is missing, from a mesh that is missing.
    const char* const twoBrokenBoxes =
        R"("id": "start", "entity": {"id": "b1", "component": {"type": "spatial"},
              "component": {"type": "material", "draw-style": "broken"},
              "component": {"type": "mesh-asset", "asset": "nomesh"}},
           "entity": {"id": "b2", "component": {"type": "spatial"},
              "component": {"type": "material", "draw-style": "broken"},
              "component": {"type": "mesh-asset", "asset": "nomesh"}},)";
    // A music player with one track, and the script line that plays it.
    const char* const musicEntity =
        R"("id": "start", "entity": {"id": "music", "component": {"type": "audio-player", "resource-ids": "theme"}},)";
    // Asked again at each step: the mistake recurs, its line does not.
    const char* const playTrack0 =
        "    self.time = self.time + seconds\n    local music = self:getEntity():getChildById(\"music\")\n"
        "    music:getComponentByType(AudioPlayerComponent.TYPE):changeBackgroundMusic(0, 1)";
    const std::vector<Mistake> mistakes = {
        {"a text for a number",
         {{"templates/start.json", "\"fov\": 50", "\"fov\": \"wide\""}},
         0,
         {"error [PropertyContainer] templates/start.json: entity 'start/camera', component 'camera', property "
          "'fov': \"wide\" is not a valid float value"}},
        {"a vector given as an array",
         {{"templates/start.json", "\"position\": \"0,-6,3\"", "\"position\": [0, -6, 3]"}},
         0,
         {"error [PropertyContainer] templates/start.json: entity 'start/camera', component 'spatial', property "
          "'position': an array is not a valid vec3 value"}},
        {"a property the component does not have",
         {{"templates/start.json", "\"position\"", "\"positon\""}},
         0,
         {"warning [PropertyContainer] templates/start.json: entity 'start/camera', component 'spatial': unknown "
          "property 'positon' ignored"}},
        {"a component written as an array",
         {{"templates/start.json", "{\"type\": \"material\", \"draw-style\": \"box\"}",
           "[{\"type\": \"material\", \"draw-style\": \"box\"}]"}},
         0,
         {"error [entity_io] templates/start.json: entity 'start/box': 'component' is an array, not an object: "
          "ignored"}},
        {"a misspelt property in a template read anew for each of its three instances",
         {{"templates/crate.json", nullptr,
           R"({"entity": {"id": "crate", "tags": "no-cache", "component": {"type": "spatial", "positon": "1,0,0"}}})"},
          {"templates/start.json", "\"id\":\t\"start\",",
           R"("id": "start", "entity": {"id": "a", "template": "crate"}, "entity": {"id": "b", "template": "crate"},
              "entity": {"id": "c", "template": "crate"},)"}},
         0,
         {"warning [PropertyContainer] templates/crate.json: entity 'crate', component 'spatial': unknown property "
          "'positon' ignored"}},
        {"a base class that does not exist",
         {{"scripts/Mover.lua", "inheritFrom(\"ScriptComponent\")", "inheritFrom(\"ScriptComponnet\")"}},
         1, {"Script error: scripts/Mover.lua:3: Component.inheritFrom: no class named 'ScriptComponnet'"},
         "error [Lua] scripts/Mover.lua:3: "},
        {"a fragment shader that does not compile",
         {{"GLShaders/Box.frag", nullptr, "void main(void) {\n    gl_FragColor = vec4(0.95, 0.6, 0.2);\n}\n"}},
         0,
         {"error [GLShaderProgram] Draw style draw-styles/box.json is not drawn: fragment shader GLShaders/Box.frag "
          "does not compile: GLShaders/Box.frag:2("}},
        {"a fragment part that does not compile behind another",
         {{"GLShaders/Shade.frag", nullptr, "vec4 shade(vec4 colour) {\n    return colour * 0.5;\n}\n"},
          {"draw-styles/box.json", "\"fragment-shader\":\t\"Box\"", "\"fragment-shader\": \"Shade;Box\""},
          {"GLShaders/Box.frag", nullptr, "void main(void) {\n    gl_FragColor = shade(vec4(0.95, 0.6, 0.2));\n}\n"}},
         0,
         {"error [GLShaderProgram] Draw style draw-styles/box.json is not drawn: fragment shader GLShaders/Shade.frag "
          "+ GLShaders/Box.frag does not compile: GLShaders/Box.frag:2("}},
        {"a vector that does not parse",
         {{"templates/start.json", "\"position\": \"0,-6,3\"", "\"position\": \"0,-6\""}},
         0,
         {"error [PropertyContainer] templates/start.json: entity 'start/camera', component 'spatial', property "
          "'position': \"0,-6\" is not a valid vec3 value"}},
        {"a script class left out of scripts.json",
         {{"scripts.json", nullptr, "{\"includes\": {}}"}},
         0,
         {"error [entity_io] templates/start.json: entity 'start': the script class 'Mover' is not listed in "
          "scripts.json as a class: component 'script' is not made"},
         "type id"},
        {"two children with one id",
         {{"templates/start.json", "\"id\":\t\"start\",",
           R"("id": "start", "entity": {"id": "light"}, "entity": {"id": "light"},)"}},
         0, {"warning [entity_io] templates/start.json: entity 'start': a second child has the id 'light'"}},
        {"an attrs element naming a component the instance does not have",
         {{"templates/crate.json", nullptr, R"({"entity": {"id": "crate", "component": {"type": "spatial"}}})"},
          {"templates/start.json", "\"id\":\t\"start\",",
           R"("id": "start", "entity": {"id": "a", "template": "crate", "attrs": {"component": "lamp", "on": 1}},)"}},
         0,
         {"warning [entity_io] templates/start.json: entity 'start/a': an attrs element names the component 'lamp', "
          "which the entity does not have: ignored"}},
        {"a look-at target that names nothing",
         {{"templates/start.json", "\"^/box\"", "\"^/bx\""}},
         0,
         {"warning [LookAtComponent] templates/start.json: entity 'start/camera', component 'look-at', property "
          "'target-entity': '^/bx' names no entity: nothing is looked at"}},
        {"a navigation agent in a world without a nav tile",
         {{"templates/start.json", "\"id\":\t\"start\",",
           R"("id": "start", "entity": {"id": "guard", "component": {"type": "spatial"},
              "component": {"type": "navigation"}},)"},
          {"scripts/Mover.lua", "    self.time = self.time + seconds",
           "    self.time = self.time + seconds\n    local guard = self:getEntity():getChildById(\"guard\")\n"
           "    guard:getComponentByType(NavigationComponent.TYPE):calculatePath(Vec3(3, 0, 0))"}},
         0,
         {"warning [NavigationComponent] templates/start.json: entity 'start/guard', component 'navigation': the "
          "world has no nav tile: the agent stands on none and finds no path"}},
        {"a character with a radius of 0",
         {{"templates/start.json", "\"id\":\t\"start\",",
           R"("id": "start", "entity": {"id": "hero", "component": {"type": "spatial"},
              "component": {"type": "character", "radius": 0}},)"}},
         0,
         {"warning [CharacterControllerComponent] templates/start.json: entity 'start/hero', component 'character', "
          "property 'radius': 0 is no radius: a character's radius is greater than 0"}},
        {"a music track whose file is missing",
         {{"templates/start.json", "\"id\":\t\"start\",", musicEntity},
          {"scripts/Mover.lua", "    self.time = self.time + seconds", playTrack0}},
         0,
         {"warning [AudioPlayerComponent] templates/start.json: entity 'start/music', component 'audio-player', "
          "property 'resource-ids': track 0 is the file Music/theme.m4a, which is missing: nothing is played"}},
        {"a music track whose file is no music",
         {{"templates/start.json", "\"id\":\t\"start\",", musicEntity},
          {"scripts/Mover.lua", "    self.time = self.time + seconds", playTrack0},
          {"Music/theme.m4a", nullptr, "not music\n"}},
         0,
         {"warning [AudioPlayerComponent] templates/start.json: entity 'start/music', component 'audio-player', "
          "property 'resource-ids': track 0 is the file Music/theme.m4a, which cannot be decoded: nothing is played"}},
        {"a music track past the resource ids",
         {{"templates/start.json", "\"id\":\t\"start\",", musicEntity},
          {"scripts/Mover.lua", "    self.time = self.time + seconds",
           "    self.time = self.time + seconds\n    local music = self:getEntity():getChildById(\"music\")\n"
           "    music:getComponentByType(AudioPlayerComponent.TYPE):changeBackgroundMusic(3, 1)"}},
         0,
         {"warning [AudioPlayerComponent] templates/start.json: entity 'start/music', component 'audio-player', "
          "property 'resource-ids': there is no track 3: the tracks are numbered 0 to 0"}},
        {"an entity a script makes and does not construct",
         {{"templates/crate.json", nullptr, R"({"entity": {"id": "crate", "component": {"type": "spatial"}}})"},
          {"scripts/Mover.lua", "    self.time = self.time + seconds",
           "    self.time = self.time + seconds\n    self:getEntity():createChildEntity(\"crate\", \"crate1\")"}},
         0,
         {"warning [World] scripts/Mover.lua:29: the entity 'crate1' made here is not constructed by the end of the "
          "step: it stays out of the world until construct is called on it"}},
        {"a text with characters its font has no glyph for, in two instances of a template",
         {{"fonts/DejaVuSans.ttf", kCopy, "examples/crate-yard/fonts/DejaVuSans.ttf"},
          {"templates/sign.json", nullptr,
           R"({"entity": {"id": "sign", "component": {"type": "spatial"},
                "component": {"type": "font-asset", "asset": "DejaVuSans"},
                "component": {"type": "text-data", "text": "Cat: 猫 ★"},
                "component": {"type": "text-material", "draw-style": "box"},
                "component": {"type": "image", "layers": "world"}}})"},
          {"templates/start.json", "\"id\":\t\"start\",",
           R"("id": "start", "entity": {"id": "a", "template": "sign"}, "entity": {"id": "b", "template": "sign"},)"}},
         0,
         {"warning [TextDataComponent] templates/sign.json: entity 'sign', component 'text-data': the font "
          "fonts/DejaVuSans.ttf has no glyph for '猫' (U+732B): its mark for a missing glyph is drawn instead"}},
        {"an enum name that is none of its names",
         {{"templates/start.json", "\"draw-style\": \"box\"", "\"draw-style\": \"box\", \"blend-mode\": \"additive\""}},
         0,
         {"error [PropertyContainer] templates/start.json: entity 'start/box', component 'material', property "
          "'blend-mode': \"additive\" is not a valid enum value (one of \"normal\", \"premul\", \"add\", \"adda\", "
          "\"sub\", \"mula\", \"invmula\", \"mul\", \"invmul\", \"invmul_src_by_dst\", \"add_invmul_src_by_dst\")"}},
        {"a meta-file property of a kind that is no kind",
         {{"LuaMeta/Mover.lua.json", nullptr, R"({"properties": {"property": {"type": "flaot", "id": "speed"}}})"}},
         1,
         {"error [script_meta] LuaMeta/Mover.lua.json: property 'speed': \"flaot\" is not a property kind (one of "
          "bool, int, uint, enum, float, vec2, vec3, vec4, quat, string, hashid, hashidpath, asset, float[], vec2[], "
          "vec3[], string[], hashid[])"},
         "/LuaMeta/Mover.lua.json"},
        {"a print before a script error",
         {{"scripts/Mover.lua", "    self.time = 0",
           "    self.time = 0\n    print(\"the box is ready\")\n    self.box:noSuchMethod()"}},
         1, {"the box is ready\nerror [Lua] Script error: scripts/Mover.lua:16: "}, "Mover.lua (16)"},
        {"a key name that is no key, asked every step",
         {{"scripts/Mover.lua", "    self.time = self.time + seconds",
           "    if self:getWorld():isKeyPressed(\"Escape\") then return end\n    self.time = self.time + seconds"}},
         0,
         {"warning [InputManager] scripts/Mover.lua:28: 'Escape' is no key name, so it is never down or pressed"}},
        {"a style and a mesh that fail, used by two entities",
         {{"draw-styles/broken.json", nullptr,
           R"({"draw-style": {"vertex-shader": "Box", "fragment-shader": "Missing"}})"},
          {"templates/start.json", "\"id\":\t\"start\",", twoBrokenBoxes}},
         0,
         {"error [GLShaderProgram] Draw style draw-styles/broken.json is not drawn: fragment shader "
          "GLShaders/Missing.frag cannot be read"},
         "failed to load"},
        {"a drawable's layer that layers.json does not have",
         {{"templates/start.json", "\"layers\": \"world\"", "\"layers\": \"wrld\""}},
         0,
         {"warning [RenderableComponent] templates/start.json: entity 'start/box', component 'static-mesh', property "
          "'layers': 'wrld' names no layer of layers.json: it is not drawn there"}},
        {"a viewport's layer that layers.json does not have",
         {{"scripts/Mover.lua", "{\"world\"}", "{\"wrld\"}"}},
         0,
         {"warning [ViewportManager] scripts/Mover.lua:8: setViewportLayers: 'wrld' names no layer of layers.json: "
          "viewport 0 does not draw it"}},
        {"a path point that names no entity",
         {{"templates/start.json", "\"id\":\t\"start\",", R"("id": "start",
              "entity": {"id": "door", "component": {"type": "spatial"},
                         "component": {"type": "path", "path": "p1;p2"}},
              "entity": {"id": "p1", "component": {"type": "spatial", "position": "1,0,0"}},)"}},
         0,
         {"warning [PathComponent] templates/start.json: entity 'start/door', component 'path', property 'path': 'p2' "
          "names no sibling of the path's entity: the path leaves it out"}},
        {"a path with no points",
         {{"templates/start.json", "\"id\":\t\"start\",",
           R"("id": "start",
              "entity": {"id": "door", "component": {"type": "spatial"}, "component": {"type": "path"}},)"}},
         0,
         {"warning [PathComponent] templates/start.json: entity 'start/door', component 'path', property 'path': names "
          "no points: the path is its own entity's position alone"}},
        {"an event no class lists, sent every step",
         {{"scripts/Mover.lua", "    self.time = self.time + seconds",
           "    self:sendEvent(\"door-opened\")\n    self.time = self.time + seconds"}},
         0,
         {"warning [ScriptComponent] scripts/Mover.lua:28: sendEvent: no script class's meta file lists the event "
          "'door-opened': no script receives it"}},
        {"a texture set that does not exist",
         {{"templates/start.json", "\"draw-style\": \"box\"}", "\"draw-style\": \"box\", \"texture-set\": \"crate\"}"}},
         0,
         {"warning [MaterialComponent] templates/start.json: entity 'start/box', component 'material', property "
          "'texture-set': 'crate' names no texture set: there is no file texture-sets/crate.json, nor any texture "
          "crate_A, crate_Alpha, crate_N, crate_S or crate_O"}},
        {"a trigger whose trigger-script names no script component",
         {{"templates/start.json", "\"id\":\t\"start\",", R"("id": "start", "entity": {"id": "door",
              "component": {"type": "spatial"},
              "component": {"type": "collision", "shape": "box", "is-trigger": true, "trigger-script": "Doorr"}},)"}},
         0,
         {"error [CollisionComponent] templates/start.json: entity 'start/door', component 'collision', property "
          "'trigger-script': 'Doorr' names no script component of the entity or its parents (ScriptComponent "
          "required to use CollisionComponent as trigger: collision): its trigger calls no script"}},
        {"a trigger whose trigger-script names a component that is no script",
         {{"templates/start.json", "\"id\":\t\"start\",", R"("id": "start", "entity": {"id": "door",
              "component": {"type": "spatial", "name": "hinge"},
              "component": {"type": "collision", "shape": "box", "is-trigger": true, "trigger-script": "hinge"}},)"}},
         0,
         {"error [CollisionComponent] templates/start.json: entity 'start/door', component 'collision', property "
          "'trigger-script': 'hinge' names a 'spatial' component, which is no script component: its trigger calls no "
          "script"}},
        {"a template that does not parse, used three times",
         {{"templates/crate.json", nullptr, "{\"entity\": {\"id\": \"crate\",}}\n"},
          {"templates/start.json", "\"id\":\t\"start\",",
           R"("id": "start", "entity": {"id": "a", "template": "crate"}, "entity": {"id": "b", "template": "crate"},
              "entity": {"id": "c", "template": "crate"},)"}},
         0,
         {"error [JSONDataTree] JSON parse error in templates/crate.json at line 1, column 27"},
         "[entity_io]"},
        {"a type the assets config misspells, asked for by two boxes",
         {{"files-config.json", "\"id\":\t\"Mesh\"", "\"id\":\t\"Meshes\""},
          {"templates/start.json", "\"id\":\t\"start\",",
           R"("id": "start", "entity": {"id": "b2", "component": {"type": "spatial"},
              "component": {"type": "material", "draw-style": "box"}, "component": {"type": "mesh-asset", "asset": "box"},
              "component": {"type": "static-mesh", "layers": "world"}},)"}},
         0,
         {"error [AssetStorage] files-config.json: Asset-type not defined: Mesh (6759063): the assets config lists no "
          "such type, so no asset of it is loaded"}},
        {"a type the assets config leaves out, asked for by two sound components",
         {{"files-config.json", "\"id\":\t\"Audio\"", "\"id\":\t\"Sounds\""},
          {"templates/start.json", "\"id\":\t\"start\",",
           R"("id": "start", "entity": {"id": "bell", "component": {"type": "sound", "assets": "ding"}},
              "entity": {"id": "gong", "component": {"type": "sound", "assets": "ding;dong"}},)"}},
         0,
         {"error [AssetStorage] files-config.json: Asset-type not defined: Audio (3093697535): the assets config lists no "
          "such type, so no asset of it is loaded"}},
    };
    // The script line numbers expected above depend on the layout of Mover.lua as well as on the
    // edits. The line that adds to self.time stands at 28, so a call put in its place is reported
    // at 28 and one put below it at 29. Likewise self.time = 0 is followed by a print and then the
    // bad call, two lines further down, at 16. A line added near the top of that script moves
    // these numbers. Each text in the rows is a literal, or a pointer to one, so nothing here can
    // expire before the call.
    expectEachMistakeNamedOnce({VELL_FIRST_GAME_DIR, "examples/first-game", 3}, mistakes);
}

// Two mistakes in two items of one list are two places: each is named, once however often it recurs.
TEST(FirstGameMistakesTest, EachItemOfAListIsNamedOnce) {
    // A music player whose fades end at the next step, and a script that asks for one track at its
    // first step and for another at every step after.
    std::deque<std::string> texts;  // the edits point into them; a deque keeps them in place as it grows
    // Builds the two edits for a music player, plus a third when a file is given. The argument
    // tracks is the semicolon-separated list for resource-ids; first and then are zero-based track
    // numbers. For "theme;battle", "Music/battle.m4a", 0 and 1, the script asks for theme at its
    // first step and battle afterwards, and only battle gets a file. The deque is captured by
    // reference because the returned edits keep pointers into it: a string local to the lambda
    // would be gone when the caller reads them.
    const auto music = [&texts](const char* tracks, const char* file, int first, int then) {
        // The explicit std::string makes the joins work, since two plain character pointers cannot
        // be added. The raw part stops after the component's type and the ordinary literals close
        // the component and the entity, ending in a comma because more of the start entity
        // follows. The id given here, music, is the one the script text below looks up with
        // getChildById.
        texts.push_back(std::string(R"("id": "start", "entity": {"id": "music", "component": {"type": "audio-player", )") +
                        "\"fade-duration\": 0, \"resource-ids\": \"" + tracks + "\"}},");
        // Taken now because back() names a different string after the next push_back. The pointer
        // itself stays good: growing a deque at its end does not move the elements it already has,
        // so neither this text nor those of earlier calls are disturbed.
        const char* scene = texts.back().c_str();
        // Lua's "and" and "or" choose the track. With first 0 and then 1 the line reads self.asked
        // and 1 or 0: at the first step the field is absent, so nil and 1 gives nil, and nil or 0
        // gives 0. The assignment after the call sets the field, and from the next step true and 1
        // gives 1. This holds for a later track of 0 too, since 0 counts as true in Lua. Setting
        // the field before the call would skip the first track altogether.
        texts.push_back("    self.time = self.time + seconds\n    local music = self:getEntity():getChildById(\"music\")\n"
                        "    music:getComponentByType(AudioPlayerComponent.TYPE):changeBackgroundMusic(self.asked and " +
                        std::to_string(then) + " or " + std::to_string(first) + ", 1)\n    self.asked = true");
        // Here back() is the script text pushed last, while scene still names the template text
        // before it. The replacement script text begins with the line it replaces, so the box's
        // clock keeps running and the music request is only added to the step.
        std::vector<Edit> edits = {{"templates/start.json", "\"id\":\t\"start\",", scene},
                                   {"scripts/Mover.lua", "    self.time = self.time + seconds", texts.back().c_str()}};
        // A null file adds no edit, so the listed tracks stay as the game has them; the row with
        // tracks a to d uses this. Otherwise the named track gets a file that exists but holds
        // plain text, which separates the report that a file cannot be decoded from the one that
        // it is missing.
        if (file != nullptr) edits.push_back({file, nullptr, "not music\n"});
        // Only the vector of pointers leaves the lambda. The characters stay in the deque, which
        // is declared before the rows and therefore destroyed after them.
        return edits;
    };
    // What the reports about tracks have in common: the same entity, component and property,
    // whichever track is meant. The track number comes after it, so the two reports of a row
    // differ only past this point, and that difference is what makes them two places.
    const char* const player = "warning [AudioPlayerComponent] templates/start.json: entity 'start/music', component "
                               "'audio-player', property 'resource-ids': ";
    // Ends before the closing words ": nothing is played", which the first test spells out in
    // full. What is pinned down here is the track's number, its file and the reason. The string is
    // a named local because the rows take its c_str(), and a temporary would be destroyed at the
    // end of its own statement.
    const std::string missing0 = std::string(player) + "track 0 is the file Music/theme.m4a, which is missing";
    // Same track and file as the text above with the other reason. Which of the two applies
    // depends on whether the row's edits write Music/theme.m4a.
    const std::string noMusic0 = std::string(player) + "track 0 is the file Music/theme.m4a, which cannot be decoded";
    // Numbers count from 0 through the list, so in "theme;battle" the second name is track 1 and
    // its file is Music/battle.m4a.
    const std::string missing1 = std::string(player) + "track 1 is the file Music/battle.m4a, which is missing";
    const std::string noMusic1 = std::string(player) + "track 1 is the file Music/battle.m4a, which cannot be decoded";
    // In "a;b;c;d" track 3 is the last valid one, d. Asking for it first shows that the highest
    // number is still looked up as a file and not turned away as out of range.
    const std::string missing3 = std::string(player) + "track 3 is the file Music/d.m4a, which is missing";
    // Four tracks make 3 the highest number, so 9 has no resource id and the report can give no
    // file, only the valid range. With the single track of the first test the same wording reads 0
    // to 0.
    const std::string past = std::string(player) + "there is no track 9: the tracks are numbered 0 to 3";
    // Stops just after the opening quote, so each text below goes on with the sound's name and
    // closes the quote itself.
    const char* const sounds = "warning [SoundComponent] templates/start.json: entity 'start/bell', component 'sound', "
                               "property 'assets': could not load Audio '";
    // A sound is looked for under two extensions, and the report lists both names. The number at
    // the end is the sound's place in the assets list: ding is first in "ding;dong", so it is
    // sound 0.
    const std::string sound0 = std::string(sounds) + "ding': no file sounds/ding.wav, sounds/ding.ogg: sound 0 plays nothing";
    const std::string sound1 = std::string(sounds) + "dong': no file sounds/dong.wav, sounds/dong.ogg: sound 1 plays nothing";
    // The first two rows swap which track has a file, so each reason is tried both as the first
    // report and as the second. In the third, one list gives a missing file and then a number past
    // its end. The last row lists nine sounds, a to i, where eight are held: h is number 7, the
    // last one kept, and is still reported as not loaded, while i would be number 8 and falls to
    // the report about the excess. Both of its reports name the template bell and not the
    // instances b1 and b2, so two instances still make one place.
    const std::vector<Mistake> mistakes = {
        {"a missing track, then one that is no music", music("theme;battle", "Music/battle.m4a", 0, 1), 0,
         {missing0.c_str(), noMusic1.c_str()}},
        {"a track that is no music, then a missing one", music("theme;battle", "Music/theme.m4a", 0, 1), 0,
         {noMusic0.c_str(), missing1.c_str()}},
        {"a missing track 3 of four, then track 9", music("a;b;c;d", nullptr, 3, 9), 0,
         {missing3.c_str(), past.c_str()}},
        {"a sound component with two sounds that are not there",
         {{"templates/start.json", "\"id\":\t\"start\",",
           R"("id": "start", "entity": {"id": "bell", "component": {"type": "sound", "assets": "ding;dong"}},)"}},
         0,
         {sound0.c_str(), sound1.c_str()}},
        {"a sound component listing more sounds than it holds, in two instances of a template",
         {{"templates/bell.json", nullptr,
           R"({"entity": {"id": "bell", "component": {"type": "sound", "assets": "a;b;c;d;e;f;g;h;i"}}})"},
          {"templates/start.json", "\"id\":\t\"start\",",
           R"("id": "start", "entity": {"id": "b1", "template": "bell"}, "entity": {"id": "b2", "template": "bell"},)"}},
         0,
         {"error [SoundComponent] templates/bell.json: entity 'bell', component 'sound', property 'assets': lists 9 "
          "sounds: those past the first 8 are ignored",
          "warning [SoundComponent] templates/bell.json: entity 'bell', component 'sound', property 'assets': could not "
          "load Audio 'h': no file sounds/h.wav, sounds/h.ogg: sound 7 plays nothing"},
         "Audio 'i'"},
    };
    // The deque and the expected strings are still in scope here, as they must be, since the rows
    // hold bare pointers into both. Moving the rows out of this test would mean moving the owners
    // of their texts along with them.
    expectEachMistakeNamedOnce({VELL_FIRST_GAME_DIR, "examples/first-game", 8}, mistakes);
}

}  // namespace
}  // namespace vell::test
