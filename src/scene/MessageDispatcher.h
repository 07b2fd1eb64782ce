#pragma once
// Routes named messages within one world to the receivers subscribed to their ids, in
// subscription order. The dispatcher does not own its receivers.

#include <cstdint>
#include <map>
#include <vector>

namespace vell {

class MessageReceiver;
struct ShortHashId;

class MessageDispatcher {
public:
    static MessageDispatcher* create();
    // Frees the dispatcher. From inside a receiver it takes effect when the outermost dispatch returns.
    static void destroy(MessageDispatcher* dispatcher);

    // Appends the receiver to the message's list; a receiver added twice is called twice.
    void addReceiver(const ShortHashId& message, MessageReceiver* receiver);
    // Removes the first occurrence of the receiver; unknown ids and receivers are ignored.
    void removeReceiver(const ShortHashId& message, MessageReceiver* receiver);
    // Calls every receiver subscribed to the message's id when the dispatch starts, in order.
    // Receivers may subscribe, unsubscribe (themselves or others), dispatch again or destroy the
    // dispatcher while being called: a receiver removed before its turn is not called, and one
    // added during the dispatch is first called by the next one.
    void dispatch(const ShortHashId& message, void* argument);

    // Number of subscriptions of an id, and of ids with at least one.
    uint32_t receiverCount(uint32_t messageId) const;
    uint32_t messageCount() const { return static_cast<uint32_t>(receivers_.size()); }

    MessageDispatcher(const MessageDispatcher&) = delete;
    MessageDispatcher& operator=(const MessageDispatcher&) = delete;

private:
    // Removals during a walk of a list leave a null in place; the list is compacted, or leaves
    // the map when empty, once no walk is in progress.
    struct ReceiverList {
        std::vector<MessageReceiver*> receivers;
        uint32_t live = 0;     // non-null entries
        uint32_t walkers = 0;  // dispatches walking this list
    };

    MessageDispatcher() = default;
    ~MessageDispatcher() = default;
    void settle(std::map<uint32_t, ReceiverList>::iterator it);
    void endDispatch(std::map<uint32_t, ReceiverList>::iterator it);

    std::map<uint32_t, ReceiverList> receivers_;
    uint32_t depth_ = 0;
    bool destroyPending_ = false;
};

}  // namespace vell
