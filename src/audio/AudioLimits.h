#pragma once
// Fixed sizes and bounds of the sound subsystem, in one place.

#include <cstddef>
#include <cstdint>

namespace vell {

// Bytes of the only WAV header the reader takes: RIFF, a 16-byte "fmt " chunk, then "data".
inline constexpr uint32_t kWAVHeaderSize = 44;
// Bytes of PCM one Ogg Vorbis read asks the decoder for.
inline constexpr uint32_t kOggReadSize = 4096;
// Bytes by which the Ogg Vorbis PCM block grows when its decoded length was not known up front.
inline constexpr uint32_t kOggBlockStep = 131072;
// The most the Ogg Vorbis PCM block is presized to from the length a file claims (the claim may
// be false), and the most it may claim per byte of the file; past that the block grows as it fills.
inline constexpr size_t kOggMaxPresize = 64u << 20;
inline constexpr size_t kOggMaxPresizePerByte = 1024;
// The sample rate at which a low-quality device gets WAV sounds at half rate.
inline constexpr uint32_t kHalvedWAVRate = 44100;

// Places the music decoding module is looked for in (MusicModule.h).
inline constexpr uint32_t kMusicModulePlaces = 3;
// Bytes of a path to the music decoding module, NUL included.
inline constexpr size_t kMusicModulePathSize = 4096;

// The sound-source tree covers the cube of this half-size around the origin.
inline constexpr float kAudioTreeHalfSize = 512.0f;
// Edge of the smallest node of the sound-source tree.
inline constexpr float kAudioTreeMinNodeSize = 8.0f;
// Half-size of the box around a listener that sources must overlap to be heard.
inline constexpr float kListenerBoxHalfSize = 2.0f;
// A voice's maximum distance as a multiple of its reference distance.
inline constexpr float kMaxDistanceFactor = 16.0f;

// Sounds one sound component holds; play takes a number below it.
inline constexpr uint32_t kMaxComponentSounds = 8;

}  // namespace vell
