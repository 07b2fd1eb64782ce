#pragma once
// What the whole-game mistakes tests share: a mistake made by changing the files of a copy of a
// built game, and the check that its run names it, each line exactly once.

#include "DemoTestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vell::test {

// One change to a file of the game: the first from replaced by to, or, with from null, the whole
// file written as to, or, with from kCopy, the file copied from to (a path from the repository's
// root). A script ("scripts/<name>.lua") is changed in its source, then compiled into LuaBin by
// luajit as the build does.
struct Edit {
    const char* file;
    const char* from;
    const char* to;
};
extern const char kCopy[];

// A mistake: the edits that make it (and make it recur), the run's exit status, the lines each in
// the log exactly once, and a text in the log nowhere.
struct Mistake {
    const char* what;
    std::vector<Edit> edits;
    int status;
    std::vector<const char*> texts;
    const char* absent = nullptr;
};

// A built game, the folder of its sources (from the repository's root, for its scripts) and the
// frames a run of it plays.
struct MistakesGame {
    const char* built;
    const char* sources;
    uint32_t frames;
};

// Plays each mistake headless in a copy of the game of its own, a few at a time, and checks its run.
void expectEachMistakeNamedOnce(const MistakesGame& game, const std::vector<Mistake>& mistakes);

// Plays the game headless, changed by the edits, in a copy of its own from the home, for the game's
// frames or as many as given.
GlimmerfenRun playEdited(const MistakesGame& game, const std::vector<Edit>& edits, const DemoHome& home,
                         uint32_t frames = 0);

}  // namespace vell::test
