/*
 * Forwards decoding to the music module's function table and keeps the open stream with its
 * channel count, rate and duration. Either open closes the former track first, so a failed one
 * leaves nothing open. Without a stream, read gives 0 and seek gives false.
 */
#include "audio/openal/MusicDecoder.h"

#include "audio/openal/MusicModule.h"

namespace vell {

MusicDecoder::MusicDecoder(const MusicModule* module) : module_(module) {}

MusicDecoder::~MusicDecoder() { close(); }

const VellMusicModuleApi* MusicDecoder::module() {
    if (module_ == nullptr) module_ = &MusicModule::shared();
    api_ = module_->api();
    return api_;
}

void MusicDecoder::close() {
    // The stream must go back to the table that made it. Clearing stream_ makes a second close
    // harmless.
    if (stream_ != nullptr) api_->close(stream_);
    stream_ = nullptr;
    channels_ = rate_ = 0;
    duration_ = 0.0;
}

// Copies the format once, so the getters need no call into the module.
bool MusicDecoder::started(VellMusicStream* stream) {
    stream_ = stream;
    if (stream_ == nullptr) return false;
    channels_ = api_->channels(stream_);
    rate_ = api_->rate(stream_);
    duration_ = api_->duration(stream_);
    return true;
}

bool MusicDecoder::open(const char* path) {
    close();
    if (path == nullptr || path[0] == '\0' || module() == nullptr) return false;
    return started(api_->openFile(path));
}

bool MusicDecoder::openMemory(const uint8_t* bytes, size_t size) {
    close();
    if (module() == nullptr) return false;
    return started(api_->openMemory(bytes, size));
}

size_t MusicDecoder::read(int16_t* out, size_t maxFrames) {
    return stream_ != nullptr ? api_->read(stream_, out, maxFrames) : 0;
}

bool MusicDecoder::seek(double seconds) { return stream_ != nullptr && api_->seek(stream_, seconds) != 0; }

}  // namespace vell
