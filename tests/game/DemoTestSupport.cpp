/*
 * Runs the built game as a child process in a throwaway home folder and gives tests its exit
 * status, log, saved containers, sound level and pictures to check. A test may first copy a game
 * folder and edit its JSON templates and script list as plain text, then pass the copy's path as
 * the run's resources. Runs from one home share its log, sound file and documents, so they belong
 * one after another. A blocking run returns status and log together, while a started process must
 * be handed to the finishing call to be reaped.
 */
#include "DemoTestSupport.h"

#include "core/Container.h"
#include "core/ContainerManager.h"
#include "core/ContainerRequest.h"
#include "core/CoreContext.h"
#include "core/ImageFiles.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

namespace vell::test {

// The folders and alsoft.conf are made here because settings() only passes their paths on to the
// game through the environment.
DemoHome::DemoHome() {
    std::filesystem::create_directories(documents());
    std::filesystem::create_directories(dir_.file("config"));
    // OpenAL Soft's wave output writes what the game plays into a file.
    writeAll(dir_.file("alsoft.conf"), "[general]\ndrivers = wave\n\n[wave]\nfile = " + soundFile() + "\n");
}

std::vector<std::string> DemoHome::settings() const {
    return {"LIBGL_ALWAYS_SOFTWARE=1", "LP_NATIVE_VECTOR_WIDTH=128", "LP_NUM_THREADS=2", "ALSOFT_DRIVERS=wave",
            "ALSOFT_CONF=" + dir_.file("alsoft.conf"), "VELL_DOCUMENTS_DIR=" + documents(),
            "XDG_CONFIG_HOME=" + dir_.file("config")};
}

// The command goes through the shell, so one arguments string can hold several words split at
// spaces. The redirection truncates log.txt, so the returned log covers this run alone.
GlimmerfenRun DemoHome::run(const std::string& arguments, const std::string& resources) const {
    const std::string logFile = dir_.file("log.txt");
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY";
    for (const std::string& setting : settings()) command += " " + setting;
    command += " " VELL_GLIMMERFEN " --resources " + resources + " " + arguments + " > " + logFile + " 2>&1";
    GlimmerfenRun result;
    const int status = std::system(command.c_str());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.log = readAll(logFile);
    return result;
}

// The script holds the key for one frame, down at 2 and up at 3, so frames has to reach past those
// for the press to play out.
GlimmerfenRun DemoHome::runPressingSpace(const std::string& game, uint32_t frames) const {
    writeAll(file("space.input"), "2 keydown Space\n3 keyup Space\n");
    return run("--headless --frames " + std::to_string(frames) + " --screenshot " + file("shot.png") + " --input " +
                   file("space.input"),
               game);
}

int DemoHome::start(const std::vector<std::string>& arguments, const std::string& resources,
                    const std::vector<std::string>& moreSettings, const std::string& ignoredSignals,
                    int standardOutput) const {
    std::vector<std::string> command = {VELL_GLIMMERFEN, "--resources", resources};
    // The shell's trap ignores the signals, which the program it becomes inherits.
    if (!ignoredSignals.empty())
        command.insert(command.begin(), {"sh", "-c", "trap '' " + ignoredSignals + "; exec \"$0\" \"$@\""});
    // With ignored signals the list now reads sh, -c, the trap script, the program, then its
    // arguments: the shell takes the program as $0 and the rest as "$@". Because exec keeps the
    // process id, the id returned below is the game's own, and finish can wait for it or kill it.
    command.insert(command.end(), arguments.begin(), arguments.end());
    // A setting given again replaces the home's own.
    std::vector<std::string> assignments = moreSettings;
    for (const std::string& setting : settings()) {
        // The name keeps its "=", so only a whole name matches: "ALSOFT_CONF=" is replaced by
        // "ALSOFT_CONF=/x" but not by "ALSOFT_CONFIG=/x".
        const std::string name = setting.substr(0, setting.find('=') + 1);
        bool replaced = false;
        for (const std::string& more : moreSettings) replaced = replaced || more.rfind(name, 0) == 0;
        if (!replaced) assignments.push_back(setting);
    }
    return startProcess(command, assignments, {"DISPLAY", "WAYLAND_DISPLAY"}, dir_.file("log.txt"), standardOutput);
}

// Polls with WNOHANG, which gives 0 while the process still runs, so that the wait can time out.
// Call it once for each started process: a successful waitpid reaps it, after which the id no
// longer stands for that run.
int DemoHome::finish(int process, int* signal) const {
    int status = 0;
    if (signal != nullptr) *signal = 0;
    if (!waitUntil([&] { return waitpid(process, &status, WNOHANG) == process; })) {
        kill(process, SIGKILL);
        // SIGKILL cannot be ignored, so this blocking wait ends, and it reaps the process. The
        // signal output stays 0 here, which tells a timeout from a run that died by itself.
        waitpid(process, &status, 0);
        return -1;
    }
    if (signal != nullptr && WIFSIGNALED(status)) *signal = WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

GameCopy::GameCopy(const std::string& source) {
    std::filesystem::copy(source, dir_.path(), std::filesystem::copy_options::recursive);
}

void GameCopy::truncate(const std::string& name, uintmax_t size) const {
    std::filesystem::resize_file(file(name), size);
}

void GameCopy::yardOf(const std::string& className) const {
    addInclude("\"id\": \"" + className + "\"");
    writeAll(file("templates/yard.json"),
             R"({"entity": {"id": "yard", "component": {"type": "script", "class": ")" + className + R"("}}})");
}

// The search text includes the closing quote, so it passes over "includes" and stops at the first
// "include" entry. The new entry ends in a comma and therefore needs that existing entry after it;
// without one, insert throws. Of two calls, the later one's entry comes first.
void GameCopy::addInclude(const std::string& include) const {
    std::string scripts = readAll(file("scripts.json"));
    scripts.insert(scripts.find("\"include\""), "\"include\": {" + include + "},\n");
    writeAll(file("scripts.json"), scripts);
}

// The first "entity" is the yard itself and the second its first child, before which the text
// goes. The yard must already have a child, so this cannot follow yardOf, whose template has none.
void GameCopy::addToYard(const std::string& entity) const {
    std::string yard = readAll(file("templates/yard.json"));
    const size_t root = yard.find("\"entity\"");
    yard.insert(yard.find("\"entity\"", root + 1), "\"entity\": {" + entity + "},\n");
    writeAll(file("templates/yard.json"), yard);
}

void SmallGame::write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(game_.file(name)).parent_path());
    writeAll(game_.file(name), text);
}

// Compiles with luajit's -b for bytecode and g to keep debug information. The assertion leaves
// only this method when compiling fails, so a caller goes on unless it checks for the failure.
void SmallGame::addClass(const std::string& className, const std::string& source) {
    write("scripts/" + className + ".lua", source);
    const std::string command =
        "cd '" + game_.path() + "' && luajit -bg scripts/" + className + ".lua LuaBin/" + className + ".lb";
    ASSERT_EQ(std::system(command.c_str()), 0);
    includes_ += "\"include\": {\"id\": \"" + className + "\"},";
    // Rewrites the whole list from the classes added so far, dropping whatever the copied game
    // listed. Each entry in includes_ ends in a comma, and substr cuts the last: A and B give
    // {"include": {"id": "A"},"include": {"id": "B"}} under "includes".
    write("scripts.json", "{\"includes\": {" + includes_.substr(0, includes_.size() - 1) + "}}");
}

GlimmerfenRun SmallGame::play(const DemoHome& home, uint32_t frames) const {
    return home.run("--headless --frames " + std::to_string(frames) + " --screenshot " + home.file("shot.png"),
                    game_.path());
}

GlimmerfenRun SmallGame::playProber(const DemoHome& home, const std::string& everyType, const std::string& prober) {
    write("templates/every-type.json", everyType);
    addClass("Prober", prober);
    write("templates/start.json",
          R"({"entity": {"id": "start", "component": {"type": "script", "class": "Prober"}}})");
    return play(home);
}

// Moves on by one character after each hit, so overlapping matches count: "aa" occurs twice in
// "aaa".
size_t occurrences(const std::string& log, const std::string& text) {
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

// copy_file throws when the target exists, so the game must not already hold a chunk or property
// file of this name.
void copyMisbehavingScript(const GameCopy& game, const std::string& className) {
    namespace fs = std::filesystem;
    const std::string chunk = "LuaBin/" + className + ".lb";
    fs::copy_file(std::string(VELL_MISBEHAVING_SCRIPT_DIR) + "/" + chunk, game.file(chunk));
    const fs::path meta = fs::path(VELL_MISBEHAVING_SCRIPT_DIR) / "LuaMeta" / (className + ".lua.json");
    if (fs::exists(meta)) fs::copy_file(meta, game.file("LuaMeta/" + meta.filename().string()));
}

void expectEndedNormallyOrAt(const GlimmerfenRun& run, const char* stop, const char* otherStop) {
    const std::string& log = run.log;
    ASSERT_NE(run.status, -1) << "ended by a signal\n" << log;
    const std::vector<std::string> errors = errorLines(log);
    // These two kinds of report fail the check even when a stop is expected; an engine line
    // starting with "error " is tolerated in that case only.
    for (const std::string& line : errors) {
        EXPECT_EQ(line.find("ERROR: "), std::string::npos) << log;
        EXPECT_EQ(line.find("runtime error"), std::string::npos) << log;
    }
    if (stop == nullptr || *stop == '\0') {
        EXPECT_EQ(run.status, 0) << log;
        EXPECT_TRUE(errors.empty()) << log;
        EXPECT_NE(log.find("case reached"), std::string::npos) << log;
    } else {
        EXPECT_EQ(run.status, 1) << log;
        EXPECT_TRUE(log.find(stop) != std::string::npos ||
                    (otherStop != nullptr && log.find(otherStop) != std::string::npos))
            << log.substr(0, 20000);
    }
}

// Engine errors count only at the start of a line, while sanitizer reports are sought anywhere in
// it, since a process id or a source position precedes them, as in "==12==ERROR:
// AddressSanitizer".
std::vector<std::string> errorLines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const bool engineError = line.rfind("error ", 0) == 0;
        const bool sanitizer = line.find("ERROR: ") != std::string::npos ||
                               line.find("runtime error") != std::string::npos;
        if (engineError || sanitizer) out.push_back(line);
    }
    return out;
}

namespace {

// Lives on the stack of loadSavedContainer and is reached through the request's user pointer;
// delivered separates a finished load from one still pending.
struct LoadResult {
    bool delivered = false;
    int32_t status = ContainerStatusIdle;
};

void loaded(void* user, ContainerRequest* request, uint32_t) {
    auto* result = static_cast<LoadResult*>(user);
    result->delivered = true;
    result->status = request->getStatus();
}

}  // namespace

Container* loadSavedContainer(const std::string& documents, const char* name, int32_t& status) {
    CoreContext* core = nullptr;
    {
        // The variable is set for this block alone, around the creation of the context that is to
        // use the folder.
        ScopedEnv folder("VELL_DOCUMENTS_DIR", documents);
        core = CoreContext::create(CoreContextDesc{}, 0);
    }
    ContainerManager* manager = ContainerManager::create(core);
    Container* container = Container::create();
    LoadResult result;
    ContainerRequest* request = manager->allocateRequest();
    request->setLoad(container, name, &result, &loaded);
    // Stays in place when submit refuses the request or the polling runs out before loaded is
    // called.
    status = ContainerStatusFailed;
    if (manager->submit(request)) {
        if (pollUntil([&] { return result.delivered; }, [&] { manager->update(); })) status = result.status;
    }
    // Torn down in reverse order of creation: the request belongs to the manager, which was made
    // from the core. The container outlives all three and is released below unless the load
    // succeeded.
    manager->releaseRequest(request);
    ContainerManager::destroy(manager);
    CoreContext::destroy(core);
    if (status != ContainerStatusDone) {
        container->release();
        return nullptr;
    }
    return container;
}

// sox writes its stat report to standard error, hence the 2>&1. The peak is the larger magnitude
// of the two extremes: a maximum of 0.5 and a minimum of -0.8 give 0.8.
double peakAmplitude(const std::string& soundFile) {
    const std::string command = "sox '" + soundFile + "' -n stat 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1.0;
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) text += buffer;
    if (pclose(pipe) != 0) return -1.0;
    double peak = -1.0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Maximum amplitude:", 0) != 0 && line.rfind("Minimum amplitude:", 0) != 0) continue;
        const double value = std::atof(line.substr(line.find(':') + 1).c_str());
        peak = std::max(peak, std::abs(value));
    }
    return peak;
}

// Turns "# expected position: (3, -2, 0)" into the words expected, position, 3, -2, 0. Lines whose
// first non-blank character is not "#" are skipped, and script order is kept within each of the
// two groups.
ScriptExpectations::ScriptExpectations(const std::string& scriptText) {
    std::vector<std::vector<std::string>> expecting;
    std::vector<std::vector<std::string>> other;
    std::istringstream lines(scriptText);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] != '#') continue;
        std::string text = line.substr(start + 1);
        for (char& c : text)
            if (c == '(' || c == ')' || c == ',' || c == ':' || c == '=' || c == '\r') c = ' ';
        std::istringstream words(text);
        std::vector<std::string> list;
        bool expects = false;
        for (std::string word; words >> word;) {
            if (word == "expect" || word == "expected") expects = true;
            list.push_back(word);
        }
        (expects ? expecting : other).push_back(list);
    }
    lines_ = expecting;
    lines_.insert(lines_.end(), other.begin(), other.end());
}

// A name that ends its line has no words after it, so the search goes on to later lines.
std::vector<std::string> ScriptExpectations::words(const std::string& name) const {
    for (const std::vector<std::string>& line : lines_) {
        for (size_t i = 0; i + 1 < line.size(); ++i)
            if (line[i] == name) return std::vector<std::string>(line.begin() + long(i) + 1, line.end());
    }
    return {};
}

// Each word must parse as a number to its last character, so "3m" fails. A mention without three
// numbers is passed over and the search continues, leaving out untouched until one fits.
bool ScriptExpectations::point(const std::string& name, Vector3& out) const {
    for (const std::vector<std::string>& line : lines_) {
        for (size_t i = 0; i + 3 < line.size(); ++i) {
            if (line[i] != name) continue;
            float xyz[3];
            bool numbers = true;
            for (size_t k = 0; k < 3 && numbers; ++k) {
                const std::string& word = line[i + 1 + k];
                char* end = nullptr;
                xyz[k] = std::strtof(word.c_str(), &end);
                numbers = end != word.c_str() && *end == '\0';
            }
            if (!numbers) continue;
            out = Vector3(xyz[0], xyz[1], xyz[2]);
            return true;
        }
    }
    return false;
}

// An early return leaves comparable false and share at 1.0, so unreadable or unequal pictures
// count as wholly different. Alpha is compared too, and a difference equal to the tolerance still
// passes: with 8, a channel off by 8 matches and one off by 9 does not. With 50 of 200 pixels
// differing, share is 0.25.
PictureDifference comparePictures(const std::string& actual, const std::string& reference, int tolerance) {
    PictureDifference result;
    std::unique_ptr<uint8_t[]> a;
    std::unique_ptr<uint8_t[]> b;
    uint32_t aw = 0, ah = 0, bw = 0, bh = 0;
    if (!loadImageFile(actual.c_str(), a, aw, ah) || !loadImageFile(reference.c_str(), b, bw, bh)) return result;
    if (aw != bw || ah != bh || aw == 0 || ah == 0) return result;
    result.comparable = true;
    result.width = aw;
    result.height = ah;
    result.mask.assign(size_t(aw) * ah * 4, 0);
    size_t differing = 0;
    for (size_t i = 0; i < size_t(aw) * ah; ++i) {
        int largest = 0;
        for (size_t c = 0; c < 4; ++c) largest = std::max(largest, std::abs(int(a[i * 4 + c]) - int(b[i * 4 + c])));
        const bool differs = largest > tolerance;
        differing += differs ? 1 : 0;
        for (size_t c = 0; c < 3; ++c) result.mask[i * 4 + c] = differs ? 255 : 0;
        result.mask[i * 4 + 3] = 255;
    }
    result.share = double(differing) / double(size_t(aw) * ah);
    return result;
}

}  // namespace vell::test
