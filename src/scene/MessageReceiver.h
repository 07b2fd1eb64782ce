#pragma once

namespace vell {

struct ShortHashId;

// Receives named messages routed by a `MessageDispatcher`.
class MessageReceiver {
public:
    virtual ~MessageReceiver() = default;
    // message is the sender's named id, unchanged; argument is passed through opaquely.
    virtual void receiveMessage(const ShortHashId* message, void* argument) = 0;
};

}  // namespace vell
