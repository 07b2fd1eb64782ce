/*
 * Tests a dispatcher that keeps a list of receivers for each message id and calls them in the
 * order they subscribed. The Receiver helper writes its name into a shared string, so one string
 * shows who was called and in what order. It can also run an action in the middle of a dispatch,
 * which the later tests use to change the list, send again, destroy the dispatcher or throw while
 * a walk is under way.
 */
#include "TestSupport.h"

#include "core/Hash.h"
#include "core/HashId.h"
#include "scene/MessageDispatcher.h"
#include "scene/MessageReceiver.h"

#include <functional>
#include <stdexcept>
#include <string>

using namespace vell;

namespace {

// Writes its name into a shared log when called, then runs its action.
struct Receiver : MessageReceiver {
    Receiver(std::string n, std::string* l) : name(std::move(n)), calls(l) {}
    void receiveMessage(const ShortHashId* message, void* argument) override {
        *calls += name;
        lastMessage = message;
        lastArgument = argument;
        // Has to come last: the action may throw or send again, and by then this call must be in
        // the log with its arguments stored.
        if (action) action();
    }
    std::string name;
    std::string* calls;
    std::function<void()> action;
    const ShortHashId* lastMessage = nullptr;
    void* lastArgument = nullptr;
};

class MessageDispatcherTest : public ::testing::Test {
protected:
    ~MessageDispatcherTest() override { MessageDispatcher::destroy(dispatcher_); }
    // Clears the log first, so the result covers this one send, together with any sends made from
    // inside it.
    std::string send(const ShortHashId& message) {
        calls_.clear();
        dispatcher_->dispatch(message, nullptr);
        return calls_;
    }

    MessageDispatcher* dispatcher_ = MessageDispatcher::create();
    std::string calls_;
    ShortHashId hit_{"hit"};
    ShortHashId heal_{"heal"};
    // Each receiver holds a pointer to calls_, so all three write into the same string.
    Receiver a_{"A", &calls_}, b_{"B", &calls_}, c_{"C", &calls_};
};

}  // namespace

TEST_F(MessageDispatcherTest, ReceiversAreCalledInSubscriptionOrder) {
    dispatcher_->addReceiver(hit_, &a_);
    dispatcher_->addReceiver(hit_, &b_);
    dispatcher_->addReceiver(hit_, &a_);
    EXPECT_EQ(send(hit_), "ABA");
    // A receiver subscribed twice has two entries, and a removal takes only the first: A B A
    // becomes B A, not A B or B.
    dispatcher_->removeReceiver(hit_, &a_);
    EXPECT_EQ(send(hit_), "BA");
    EXPECT_EQ(dispatcher_->receiverCount(hit_.hash), 2u);
}

TEST_F(MessageDispatcherTest, TheLastRemovalTakesTheIdOut) {
    dispatcher_->addReceiver(hit_, &a_);
    dispatcher_->removeReceiver(hit_, &b_);   // not subscribed
    dispatcher_->removeReceiver(heal_, &a_);  // unknown id
    // The two removals that match nothing leave the count at one. Ids are counted here, not
    // receivers.
    EXPECT_EQ(dispatcher_->messageCount(), 1u);
    dispatcher_->removeReceiver(hit_, &a_);
    EXPECT_EQ(send(hit_), "");
    EXPECT_EQ(dispatcher_->messageCount(), 0u);
    EXPECT_EQ(dispatcher_->receiverCount(hit_.hash), 0u);
}

TEST_F(MessageDispatcherTest, MessagesReachOnlyTheirReceiversUnchanged) {
    ASSERT_NE(hit_.hash, heal_.hash);
    dispatcher_->addReceiver(hit_, &a_);
    dispatcher_->addReceiver(heal_, &b_);
    int payload = 0;
    dispatcher_->dispatch(heal_, &payload);
    EXPECT_EQ(calls_, "B");
    // The addresses are compared, not the contents: a receiver gets the very object that was sent.
    // One that keeps the pointer depends on the sender keeping that object alive.
    EXPECT_EQ(b_.lastMessage, &heal_);
    EXPECT_STREQ(b_.lastMessage->text, "heal");
    EXPECT_EQ(b_.lastMessage->hash, hashName("heal"));
    EXPECT_EQ(b_.lastArgument, &payload);
    EXPECT_EQ(a_.lastMessage, nullptr);
}

TEST_F(MessageDispatcherTest, ReceiversMayChangeTheListTheyAreCalledFrom) {
    // A, B, C, D subscribe in order; B acts while it is being called.
    Receiver d{"D", &calls_};
    auto remove = [this](Receiver& r) { dispatcher_->removeReceiver(hit_, &r); };
    // first is the log of the send during which B acts, second that of the next send with B
    // passive. A removed receiver that has not had its turn is skipped at once, removing an
    // earlier one makes nobody miss a turn, and an added one waits for the next send.
    const struct {
        const char* name;
        std::function<void()> actionOfB;
        const char* first;
        const char* second;
    } cases[] = {
        {"removes itself", [&] { remove(b_); }, "ABCD", "ACD"},
        {"removes a later one", [&] { remove(c_); }, "ABD", "ABD"},
        {"removes an earlier one", [&] { remove(a_); }, "ABCD", "BCD"},
        {"removes all", [&] { for (Receiver* r : {&a_, &b_, &c_, &d}) remove(*r); }, "AB", ""},
        {"adds one", [&] { dispatcher_->addReceiver(hit_, &a_); }, "ABCD", "ABCDA"},
        {"sends again", [&] {
             b_.action = nullptr;
             remove(c_);
             // The outer send has logged AB and C is gone. This inner send adds ABD, then the
             // outer one goes on with D, which gives ABABDD.
             dispatcher_->dispatch(hit_, nullptr);
         }, "ABABDD", "ABD"},
    };
    for (const auto& c : cases) {
        // A new dispatcher for each case, so that no subscriptions carry over from the one before.
        MessageDispatcher::destroy(dispatcher_);
        dispatcher_ = MessageDispatcher::create();
        for (Receiver* r : {&a_, &b_, &c_, &d}) dispatcher_->addReceiver(hit_, r);
        b_.action = c.actionOfB;
        EXPECT_EQ(send(hit_), c.first) << c.name;
        b_.action = nullptr;
        EXPECT_EQ(send(hit_), c.second) << c.name;
        // An empty second string means nobody is subscribed any more, and then the id itself must
        // be gone.
        EXPECT_EQ(dispatcher_->messageCount(), c.second[0] ? 1u : 0u) << c.name;
    }
}

TEST_F(MessageDispatcherTest, AReceiverMayDestroyTheDispatcher) {
    dispatcher_->addReceiver(hit_, &a_);
    dispatcher_->addReceiver(hit_, &b_);
    dispatcher_->addReceiver(hit_, &c_);
    dispatcher_->addReceiver(heal_, &c_);
    // A receives hit and sends heal, which reaches C, and C destroys the dispatcher. Two walks are
    // open at that moment and both have to end without reading the lists again.
    a_.action = [this] { dispatcher_->dispatch(heal_, nullptr); };
    c_.action = [this] {
        MessageDispatcher::destroy(dispatcher_);
        // The fixture's destructor also destroys dispatcher_, so it must not find the old pointer.
        dispatcher_ = nullptr;
    };
    MessageDispatcher* dispatcher = dispatcher_;
    dispatcher->dispatch(hit_, nullptr);  // must neither call B nor touch freed memory
    EXPECT_EQ(calls_, "AC");
}

TEST_F(MessageDispatcherTest, AThrowingReceiverLeavesTheDispatcherUsable) {
    dispatcher_->addReceiver(hit_, &a_);
    dispatcher_->addReceiver(hit_, &b_);
    a_.action = [this] {
        // The removal happens in the middle of a walk that the exception then cuts short. It must
        // still count afterwards, leaving A as the one receiver.
        dispatcher_->removeReceiver(hit_, &b_);
        throw std::runtime_error("script error");
    };
    EXPECT_THROW(dispatcher_->dispatch(hit_, nullptr), std::runtime_error);
    EXPECT_EQ(dispatcher_->receiverCount(hit_.hash), 1u);
    dispatcher_->removeReceiver(hit_, &a_);
    EXPECT_EQ(dispatcher_->messageCount(), 0u);  // the list is no longer held by a walk
}
