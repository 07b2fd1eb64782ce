#pragma once
// The music decoding module: a shared object of our own that links FFmpeg's libraries, loaded the
// first time a music track is opened, so that a game that plays no music maps none of them. Its
// one exported function gives a table of plain C entry points; MusicDecoder calls through it.
//
// The module file is looked for beside the running program (the build folder, a bundle), then in
// ../lib/<program's name> from it (a game installed as a program of its own, vell_game_install),
// then in ../lib/glimmerfen (the installed player, and the build folder's test and benchmark
// programs, one folder down). A module that is missing, does not
// load or is of another version is named once in the log; music then stays silent.

#include "audio/AudioLimits.h"

#include <cstddef>
#include <cstdint>

extern "C" {

// One open track inside the module.
struct VellMusicStream;

// Raised whenever the table below changes.
#define VELL_MUSIC_MODULE_VERSION 1u

struct VellMusicModuleApi {
    uint32_t version;  // VELL_MUSIC_MODULE_VERSION of the module's build
    // Null when the file (or the bytes, which must outlive the stream) hold no decodable audio.
    VellMusicStream* (*openFile)(const char* path);
    VellMusicStream* (*openMemory)(const uint8_t* bytes, size_t size);
    void (*close)(VellMusicStream* stream);
    // 1 or 2: mono stays mono, more channels are mixed to stereo.
    int (*channels)(const VellMusicStream* stream);
    int (*rate)(const VellMusicStream* stream);
    // Seconds; 0 when the file does not say.
    double (*duration)(const VellMusicStream* stream);
    // Up to maxFrames interleaved signed 16-bit frames; fewer only at the end, 0 after it.
    size_t (*read)(VellMusicStream* stream, int16_t* out, size_t maxFrames);
    // Non-zero when the stream went back to the given second.
    int (*seek)(VellMusicStream* stream, double seconds);
};

// The module's one export, looked up by this name.
#define VELL_MUSIC_MODULE_ENTRY "vellMusicModuleApi"
const VellMusicModuleApi* vellMusicModuleApi(void);
}

namespace vell {

// The module's file name.
inline constexpr const char* kMusicModuleFileName = "vell_music_ffmpeg.so";

class MusicModule {
public:
    // The process's module, looked for in the places above on the first call (thread-safe) and
    // kept to the end of the process.
    static const MusicModule& shared();

    // A module from exactly these files, tried in order (count at most kMusicModulePlaces); what
    // fails is named in the log under the same words as the shared one's.
    MusicModule(const char* const* paths, uint32_t count);
    ~MusicModule();
    MusicModule(const MusicModule&) = delete;
    MusicModule& operator=(const MusicModule&) = delete;

    // Null when no file gave a module of this version.
    const VellMusicModuleApi* api() const { return api_; }

private:
    void* handle_ = nullptr;
    const VellMusicModuleApi* api_ = nullptr;
};

}  // namespace vell
