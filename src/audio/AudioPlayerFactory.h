#pragma once
// Makes music players; the game registers one as the core context's service "AudioPlayerFactory".

namespace vell {

class AudioPlayer;
class CoreContext;

class AudioPlayerFactory {
public:
    virtual ~AudioPlayerFactory() = default;
    // A new player, owned by the caller.
    virtual AudioPlayer* create(CoreContext* context) = 0;
};

}  // namespace vell
