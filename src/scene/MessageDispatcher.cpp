#include "scene/MessageDispatcher.h"

#include "core/HashId.h"
#include "scene/MessageReceiver.h"

#include <algorithm>

namespace vell {

MessageDispatcher* MessageDispatcher::create() { return new MessageDispatcher(); }

void MessageDispatcher::destroy(MessageDispatcher* dispatcher) {
    if (dispatcher == nullptr) return;
    if (dispatcher->depth_ > 0) {
        dispatcher->destroyPending_ = true;
        return;
    }
    delete dispatcher;
}

void MessageDispatcher::addReceiver(const ShortHashId& message, MessageReceiver* receiver) {
    if (receiver == nullptr) return;
    ReceiverList& list = receivers_[message.hash];
    list.receivers.push_back(receiver);
    ++list.live;
}

void MessageDispatcher::removeReceiver(const ShortHashId& message, MessageReceiver* receiver) {
    auto it = receivers_.find(message.hash);
    if (it == receivers_.end() || receiver == nullptr) return;
    std::vector<MessageReceiver*>& receivers = it->second.receivers;
    auto position = std::find(receivers.begin(), receivers.end(), receiver);
    if (position == receivers.end()) return;
    *position = nullptr;
    --it->second.live;
    settle(it);
}

void MessageDispatcher::dispatch(const ShortHashId& message, void* argument) {
    if (destroyPending_) return;
    auto it = receivers_.find(message.hash);
    if (it == receivers_.end()) return;

    // Map nodes stay put while other ids come and go, and a walked list is never erased, so the
    // iterator outlives everything the receivers do.
    ++depth_;
    ++it->second.walkers;
    // An explicit handler rather than a guard object: GCC 12 drops a guard's stores on the
    // exception path when the guard may also delete the object.
    try {
        const size_t count = it->second.receivers.size();
        for (size_t i = 0; i < count && !destroyPending_; ++i) {
            MessageReceiver* receiver = it->second.receivers[i];
            if (receiver != nullptr) receiver->receiveMessage(&message, argument);
        }
    } catch (...) {
        endDispatch(it);
        throw;
    }
    endDispatch(it);
}

void MessageDispatcher::endDispatch(std::map<uint32_t, ReceiverList>::iterator it) {
    --it->second.walkers;
    settle(it);
    if (--depth_ == 0 && destroyPending_) delete this;
}

uint32_t MessageDispatcher::receiverCount(uint32_t messageId) const {
    auto it = receivers_.find(messageId);
    return it == receivers_.end() ? 0 : it->second.live;
}

void MessageDispatcher::settle(std::map<uint32_t, ReceiverList>::iterator it) {
    ReceiverList& list = it->second;
    if (list.walkers > 0) return;
    if (list.live == 0) {
        receivers_.erase(it);
        return;
    }
    if (list.live != list.receivers.size())
        list.receivers.erase(std::remove(list.receivers.begin(), list.receivers.end(), nullptr), list.receivers.end());
}

}  // namespace vell
