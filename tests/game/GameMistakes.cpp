/*
 * Plays a built game with mistakes edited into a copy of it, and checks what the run's log says
 * about them. The edits are applied in order, and an edited script is compiled again, because the
 * game runs the chunk and not the source. The copy is then run headless for a set number of
 * frames. A list of mistakes goes through the same path, with a fresh copy and home for each.
 */
#include "GameMistakes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vell::test {

namespace fs = std::filesystem;

// Recognised by its address, not its text: an edit must point to this very array, and another
// "copy" string would be searched for in the file.
const char kCopy[] = "copy";

namespace {

void apply(const GameCopy& copy, const std::string& sources, const Edit& edit) {
    const std::string name = edit.file;
    fs::create_directories(fs::path(copy.file(name)).parent_path());
    if (edit.from == kCopy) {
        // Without an overwrite option copy_file throws when the target exists, so this kind of
        // edit can only add a file.
        fs::copy_file(fixturePath(std::string("../../") + edit.to), copy.file(name));
        return;
    }
    // A script's first edit starts from its source; the built game holds only its chunk.
    const bool script = name.rfind("scripts/", 0) == 0;
    // A later edit of the same script finds the file already in the copy and builds on the earlier
    // change.
    const bool fromSource = script && !fs::exists(copy.file(name));
    std::string text = fromSource ? readAll(fixturePath("../../" + sources + "/" + name)) : readAll(copy.file(name));
    if (edit.from == nullptr) {
        text = edit.to;
    } else {
        const size_t at = text.find(edit.from);
        ASSERT_NE(at, std::string::npos) << edit.from << " in " << name;
        // Only the first occurrence is replaced.
        text.replace(at, std::string(edit.from).size(), edit.to);
    }
    writeAll(copy.file(name), text);
    if (!script) return;
    const std::string chunk = "LuaBin/" + fs::path(name).stem().string() + ".lb";
    // LuaJIT's -g keeps the line numbers in the chunk. Running inside the copy keeps the script's
    // name relative, as in scripts/Mover.lua compiled to LuaBin/Mover.lb.
    ASSERT_EQ(std::system(("cd '" + copy.path() + "' && luajit -bg " + name + " " + chunk).c_str()), 0);
}

}  // namespace

// A frames value of 0 stands for the game's own number.
GlimmerfenRun playEdited(const MistakesGame& game, const std::vector<Edit>& edits, const DemoHome& home,
                         uint32_t frames) {
    GameCopy copy(game.built);
    for (const Edit& edit : edits) apply(copy, game.sources, edit);
    return home.run("--headless --frames " + std::to_string(frames != 0 ? frames : game.frames) + " --screenshot " +
                        home.file("shot.png"),
                    copy.path());
}

void expectEachMistakeNamedOnce(const MistakesGame& game, const std::vector<Mistake>& mistakes) {
    const auto play = [&game](const Mistake& mistake) {
        // A home for each play keeps one run's shot.png apart from another's.
        DemoHome home;
        return playEdited(game, mistake.edits, home);
    };
    playFewAtATime(mistakes, play, [](const Mistake& mistake, const GlimmerfenRun& run) {
        SCOPED_TRACE(mistake.what);
        EXPECT_EQ(run.status, mistake.status) << run.log;
        for (const char* text : mistake.texts) EXPECT_EQ(occurrences(run.log, text), 1u) << text << "\n" << run.log;
        if (mistake.absent != nullptr) {
            EXPECT_EQ(occurrences(run.log, mistake.absent), 0u) << mistake.absent << "\n" << run.log;
        }
    });
}

}  // namespace vell::test
