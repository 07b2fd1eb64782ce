#include "ProcessHome.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vell::test {

namespace {

std::string& madeFolder() {
    static std::string folder;
    return folder;
}

void removeMadeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(madeFolder(), ignored);
}

// The benchmark and fuzz programs have no main of ours: they make the folder as they load.
const bool kMadeAtLoad = !processHome().empty();

}  // namespace

const std::string& processHome() {
    static const bool made = [] {
        // Below the temporary folder the process was given: a child of a test program makes its
        // own inside its parent's.
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "vell-home-XXXXXX").string();
        if (error || mkdtemp(pattern.data()) == nullptr) {
            std::perror("Cannot make the process's own folder");
            std::abort();
        }
        madeFolder() = pattern;
        std::atexit(&removeMadeFolder);
        for (const char* folder : {"/tmp", "/home"}) std::filesystem::create_directory(pattern + folder);
        // Mesa keeps compiled shaders under XDG_CACHE_HOME or HOME unless told; OpenAL Soft's
        // default outputs reach the desktop's sound server, which leaves files of its own.
        const struct {
            const char* name;
            const char* folder;
        } places[] = {{"TMPDIR", "/tmp"},
                      {"HOME", "/home"},
                      {"XDG_CONFIG_HOME", "/config"},
                      {"XDG_DATA_HOME", "/data"},
                      {"XDG_CACHE_HOME", "/cache"},
                      {"XDG_STATE_HOME", "/state"},
                      {"VELL_DOCUMENTS_DIR", "/documents"},
                      {"MESA_SHADER_CACHE_DIR", "/mesa-shader-cache"}};
        for (const auto& place : places) setenv(place.name, (pattern + place.folder).c_str(), 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        // Python helpers run from the source tree write no byte code beside themselves.
        setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
        return true;
    }();
    (void)made;
    return madeFolder();
}

}  // namespace vell::test
