#pragma once
// What the demo's whole-engine checks share: copies of the built game to change, glimmerfen runs
// over the built game folder (or a copy) with their documents, settings and sound file in a
// temporary folder, the save containers such a run leaves, read back through the engine's
// container manager, and the expectations an input script states in its comments.

#include "TestSupport.h"

#include "core/math/Vector3.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

namespace vell {
class Container;
}

namespace vell::test {

struct GlimmerfenRun {
    int status = -1;  // the exit status; -1 when the process did not exit normally
    std::string log;  // standard output and error
};

// One player's home: documents (save containers, "gc-data") and settings kept across the runs
// made from it, and the sound file of the last run.
class DemoHome {
public:
    DemoHome();
    // Runs glimmerfen with these arguments over the resources folder: no display, llvmpipe with
    // a fixed thread count, sound through OpenAL Soft's wave output into soundFile().
    GlimmerfenRun run(const std::string& arguments, const std::string& resources = VELL_GAME_DIR) const;
    // Runs the game headless for frames, space pressed at frame 2 (the demo's title gives way to the
    // yard), its last picture in "shot.png".
    GlimmerfenRun runPressingSpace(const std::string& game, uint32_t frames = 60) const;
    // Starts the same run without waiting for it, its output going to output(); the process id, or
    // -1. finish waits for its end. More environment assignments may be given (replacing the home's
    // own of the same name), the names of signals ("INT", "TERM") the process starts with ignored, as
    // a shell's background job does, and a descriptor (a pipe's end) its standard output goes to
    // instead.
    int start(const std::vector<std::string>& arguments, const std::string& resources = VELL_GAME_DIR,
              const std::vector<std::string>& moreSettings = {}, const std::string& ignoredSignals = "",
              int standardOutput = -1) const;
    // The started run's exit status once it has ended (-1 when it did not exit normally); a run
    // still going after the tests' wait limit is killed and gives -1. signal, when given, receives
    // the signal that ended the run, or 0.
    int finish(int process, int* signal = nullptr) const;
    std::string output() const { return readAll(dir_.file("log.txt")); }
    std::string documents() const { return dir_.file("documents"); }
    std::string soundFile() const { return dir_.file("sound.wav"); }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    // The environment's assignments of a run: no display (the names to unset), software GL.
    std::vector<std::string> settings() const;

    TempDir dir_;
};

// A copy of a built game (by default the demo) in its own folder.
class GameCopy {
public:
    explicit GameCopy(const std::string& source = VELL_GAME_DIR);
    std::string path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    // Cuts the file to that many bytes.
    void truncate(const std::string& name, uintmax_t size) const;
    // Lists a class script (its chunk already in LuaBin) first in "scripts.json" and makes it the
    // yard's one component.
    void yardOf(const std::string& className) const;
    // Lists the include (the inside of an "include" object) first in "scripts.json".
    void addInclude(const std::string& include) const;
    // Adds the entity (the inside of an "entity" object) to the yard, before its first child.
    void addToYard(const std::string& entity) const;

private:
    TempDir dir_;
};

// The first game with its scene replaced: the start template, further templates and the script
// classes (Lua source, compiled into LuaBin by luajit as the build does), all listed in
// "scripts.json".
class SmallGame {
public:
    SmallGame() : game_(VELL_FIRST_GAME_DIR) {}

    void write(const std::string& name, const std::string& text) const;
    void addClass(const std::string& className, const std::string& source);
    // Four frames (or as many as given) headless, the last picture in the home's "shot.png".
    GlimmerfenRun play(const DemoHome& home, uint32_t frames = 4) const;
    // Plays the game whose start entity is of the class Prober (its source given), which may make
    // the template "every-type" (its text given).
    GlimmerfenRun playProber(const DemoHome& home, const std::string& everyType, const std::string& prober);

private:
    GameCopy game_;
    std::string includes_;
};

// The lines of a run's log that report an error: the engine's error reports, sanitizer reports
// and undefined-behaviour findings.
std::vector<std::string> errorLines(const std::string& log);
// How often text occurs in a run's log.
size_t occurrences(const std::string& log, const std::string& text);

// Copies the compiled misbehaving script of that class (tests/fixtures/game/misbehaving) into the
// game's LuaBin, with its property file when it has one.
void copyMisbehavingScript(const GameCopy& game, const std::string& className);

// Checks the run of a game with a misbehaving script: never a signal or a sanitizer report. Given
// no stop text, it played to its end with no error line and the script printed "case reached";
// else it ended with status 1 and its log holds the stop text (or the other one, when given).
void expectEndedNormallyOrAt(const GlimmerfenRun& run, const char* stop, const char* otherStop = nullptr);

// Plays every case (a glimmerfen run in folders of its own) a few at a time and hands each case
// and its run to check, in order.
template <class Case, class Play, class Check>
void playFewAtATime(const std::vector<Case>& cases, Play play, Check check) {
    constexpr size_t kAtOnce = 3;
    for (size_t first = 0; first < cases.size(); first += kAtOnce) {
        std::vector<std::future<GlimmerfenRun>> runs;
        for (size_t i = first; i < std::min(cases.size(), first + kAtOnce); ++i)
            runs.push_back(std::async(std::launch::async, play, cases[i]));
        for (size_t i = first; i < first + runs.size(); ++i) check(cases[i], runs[i - first].get());
    }
}

// The container of that name in the documents folder, loaded through the engine's container
// manager (which verifies the checksum), or null; status is the load's ContainerRequestStatus.
// The caller releases the container.
Container* loadSavedContainer(const std::string& documents, const char* name, int32_t& status);

// The largest absolute sample of a sound file (full scale 1), read by sox; -1 when unreadable.
double peakAmplitude(const std::string& soundFile);

// Expectations an input script states in its comment lines, as "# expect position 3 -2 0" (or
// "# expected position: (3, -2, 0)"): the words after a name, brackets, commas, colons and equals
// signs dropped. Lines that say "expect" or "expected" come first, then any other comment line.
class ScriptExpectations {
public:
    explicit ScriptExpectations(const std::string& scriptText);
    // The words after the first mention of the name; empty when it is not mentioned.
    std::vector<std::string> words(const std::string& name) const;
    bool has(const std::string& name) const { return !words(name).empty(); }
    // The first three numbers after a mention of the name; false when no mention has them.
    bool point(const std::string& name, Vector3& out) const;

private:
    std::vector<std::vector<std::string>> lines_;  // the expecting lines first
};

// How far two pictures of the same size differ: the share of pixels whose largest channel
// difference exceeds the tolerance, and a picture of those pixels (white) over the rest (black).
struct PictureDifference {
    bool comparable = false;  // both loaded, same size
    double share = 1.0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> mask;  // RGBA
};
PictureDifference comparePictures(const std::string& actual, const std::string& reference, int tolerance);

}  // namespace vell::test
