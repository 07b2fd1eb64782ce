#include "audio/openal/MusicModule.h"

#include "core/Log.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vell {

namespace {

const char* const kModule = "Music";

// The running program's file; empty when the system does not say.
std::string programFile() {
    char path[kMusicModulePathSize];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(path) - 1) return {};
    const std::string program(path, static_cast<size_t>(length));
    return program.rfind('/') == std::string::npos ? std::string() : program;
}

}  // namespace

MusicModule::MusicModule(const char* const* paths, uint32_t count) {
    std::string tried;
    std::string failure;
    for (uint32_t i = 0; i < count && i < kMusicModulePlaces && api_ == nullptr; ++i) {
        if (paths[i] == nullptr || paths[i][0] == '\0') continue;
        if (!tried.empty()) tried += ", ";
        tried += paths[i];
        if (access(paths[i], F_OK) != 0) continue;
        void* handle = dlopen(paths[i], RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = dlerror();
            failure = std::string(paths[i]) + " does not load (" + (error != nullptr ? error : "no reason given") + ")";
            continue;
        }
        using Entry = const VellMusicModuleApi* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(handle, VELL_MUSIC_MODULE_ENTRY));
        const VellMusicModuleApi* api = entry != nullptr ? entry() : nullptr;
        if (api == nullptr || api->version != VELL_MUSIC_MODULE_VERSION) {
            failure = std::string(paths[i]) + " is no music module of this engine's version";
            dlclose(handle);
            continue;
        }
        handle_ = handle;
        api_ = api;
    }
    if (api_ != nullptr) return;
    if (!failure.empty())
        log(kModule, LogError, "The music decoding module %s: music stays silent", failure.c_str());
    else
        log(kModule, LogError, "The music decoding module %s is missing (looked for as %s): music stays silent",
            kMusicModuleFileName, tried.empty() ? "nothing" : tried.c_str());
}

MusicModule::~MusicModule() {
    if (handle_ != nullptr) dlclose(handle_);
}

const MusicModule& MusicModule::shared() {
    // Made once, on the first track, and kept for the process's life: streams of it may be open
    // until the very end.
    static const MusicModule* const module = [] {
        const std::string program = programFile();
        const size_t slash = program.rfind('/');
        const std::string folder = program.empty() ? std::string() : program.substr(0, slash + 1);
        const std::string name = program.empty() ? std::string() : program.substr(slash + 1);
        // Only places fixed by the program's own file: never the current folder, the game's folder
        // or the loader's search path, which whoever starts the program may choose. A game
        // installed as a program of its own has its player's module in lib/<program>.
        const std::string places[kMusicModulePlaces] = {
            folder.empty() ? std::string() : folder + kMusicModuleFileName,
            folder.empty() || name.empty() || name == "glimmerfen"
                ? std::string()
                : folder + "../lib/" + name + "/" + kMusicModuleFileName,
            folder.empty() ? std::string() : folder + "../lib/glimmerfen/" + kMusicModuleFileName,
        };
        const char* paths[kMusicModulePlaces];
        for (uint32_t i = 0; i < kMusicModulePlaces; ++i) paths[i] = places[i].c_str();
        return new MusicModule(paths, kMusicModulePlaces);
    }();
    return *module;
}

}  // namespace vell
