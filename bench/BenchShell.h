#pragma once
// The shell the player benchmarks hand the game: a fixed device record and launcher choices, no
// input listeners, no joysticks and a clock that stays at zero.

#include "app/DunmarkContext.h"
#include "app/DunmarkRecords.h"
#include "scene/JoystickState.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace vell {

class BenchShell : public DunmarkContext {
public:
    void configure(const DunmarkAppConfig&) override {}
    void setTouchEmulation(bool) override {}
    void setKeyboardListener(DunmarkKeyboardInterface*) override {}
    void setMouseListener(DunmarkMouseInterface*) override {}
    void setTouchListener(DunmarkTouchInterface*) override {}
    void getJoystickState(uint32_t, JoystickState* state) override { state->connected = false; }
    const DunmarkDeviceInfo* getDeviceInfo() override { return &info; }
    const DunmarkLauncherChoices* getLauncherConfig() override { return &choices; }
    void setDisplayCode(int32_t) override {}
    uint64_t getElapsedMs() override { return 0; }
    DunmarkDeviceInfo info;
    DunmarkLauncherChoices choices;
};

// A folder of this benchmark process's own for its runs (documents, settings and the driver's
// shader cache point there), removed when the process exits, with the software renderer and audio
// set as the tests set them, so every run draws alike on any machine.
inline std::string makeBenchHome(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    static std::string made;
    made = pattern;
    std::atexit([] { std::filesystem::remove_all(made); });
    const std::string& path = made;
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("LP_NATIVE_VECTOR_WIDTH", "128", 1);
    setenv("LP_NUM_THREADS", "2", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    setenv("VELL_DOCUMENTS_DIR", path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    setenv("XDG_CACHE_HOME", path.c_str(), 1);
    return path;
}

#ifdef VELL_GLIMMERFEN
// The peak resident memory in MiB of a child running the program with the arguments; -1 when the
// child could not run or failed. The child is started by a small Python process: a process made
// from this one (fork, vfork or spawn) inherits this process's peak in its own, and the
// intermediary's children start small.
inline double childPeakMiB(const std::string& program, const std::string& arguments) {
    const std::string command =
        "python3 -c 'import resource, subprocess, sys\n"
        "code = subprocess.run(sys.argv[1:], stderr=subprocess.DEVNULL).returncode\n"
        "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss if code == 0 else -1)' " +
        program + " " + arguments;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1.0;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
    if (pclose(pipe) != 0 || !read) return -1.0;
    const double kib = std::atof(line);  // ru_maxrss is in KiB
    return kib > 0.0 ? kib / 1024.0 : -1.0;
}

// The same of a glimmerfen child.
inline double glimmerfenPeakMiB(const std::string& arguments) { return childPeakMiB(VELL_GLIMMERFEN, arguments); }

// Runs the child once an iteration and gives the last run's peak as counter "peak_mib"; -1, the
// benchmark marked as failed, when the child did not run to its end.
inline double reportGlimmerfenPeak(benchmark::State& state, const std::string& arguments) {
    double peak = 0.0;
    for (auto _ : state) peak = glimmerfenPeakMiB(arguments);
    if (peak < 0.0) {
        state.SkipWithError("the glimmerfen child did not run to its end");
        return peak;
    }
    state.counters["peak_mib"] = peak;
    return peak;
}
#endif

}  // namespace vell
