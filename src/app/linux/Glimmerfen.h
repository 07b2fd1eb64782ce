#pragma once
// The glimmerfen program: its command line and its two ways of running, in a window (SDL2) or
// headless (EGL surfaceless, a fixed number of frames, then a picture).

#include <cstdint>
#include <string>

namespace vell {

struct GlimmerfenOptions {
    bool headless = false;
    uint32_t frames = 0;          // headless: frames to run (at least 1)
    std::string screenshot;       // headless: the PNG written after the last frame
    uint32_t width = 860;         // headless picture size in pixels
    uint32_t height = 640;
    bool fixedFrameMs = false;    // every frame gets frameMs instead of the clock's time (always headless)
    uint32_t frameMs = 0;
    std::string inputFile;        // scripted input
    std::string traceFile;        // what reached the input manager
    std::string resources;        // the game's data folder; empty: game/ beside the program
    bool devConfig = false;
    bool watch = false;           // --watch: edits of the game's files are applied while it runs
    bool help = false;            // --help or -h: print the usage and end
};

// Reads the command line (argv[0] is the program). False with a message for a bad one.
bool parseGlimmerfenOptions(int argc, const char* const* argv, GlimmerfenOptions& options, std::string& error);

// The whole program: 0 on an orderly end (and, headless, a written picture), else non-zero.
int runGlimmerfen(int argc, const char* const* argv);

}  // namespace vell
