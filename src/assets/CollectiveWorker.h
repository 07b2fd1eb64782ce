#pragma once
// The asset service's background loader: one thread that loads queued orders one at a time and
// leaves them finished until the frame thread's update delivers them.
//
// The loader only starts on the queue when the update wakes it (at most once per frame) and then
// keeps going while orders remain. Deliveries happen on the updating thread with no lock held, so
// a delegate may order or cancel. A cancel affects only an order that is still outstanding:
// queued, loading, or finished but not yet delivered.
//
// The thread starts only when asked (Collective starts it once the service is built) and is
// joined before the worker goes. A fatal error inside a load ends the process; where the fatal
// handler unwinds instead (the tests), the loader thread ends and the next update rethrows it.

#include "core/Condition.h"
#include "core/HashId.h"
#include "core/Mutex.h"
#include "core/Thread.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>

namespace vell {

class AssetDelegate;
class AssetOrder;
class Collective;

class CollectiveWorker final : public Thread {
public:
    // The thread does not run before start.
    explicit CollectiveWorker(Collective* collective);
    // Stops the thread and drops every order.
    ~CollectiveWorker() override;

    // Starts the thread, first or again after a stop; nothing happens while it runs.
    void start();
    // Ends the thread after the load in progress, which is dropped with every finished order.
    // Queued orders stay for the next start.
    void stop();

    // Queues an order. The loader is not woken before the next update.
    void request(uint32_t type, const HashId& key, AssetDelegate* delegate, bool askerReports = false);
    // Withdraws the earliest outstanding order with this type, key and delegate (null matches
    // orders without a delegate); false when there is none, and then nothing is kept.
    bool cancel(uint32_t type, const HashId& key, AssetDelegate* delegate);
    // The frame thread's step: delivers the finished orders that were not cancelled, releases
    // what they still hold, and wakes the loader when orders are queued. Rethrows a fatal
    // error that unwound a load.
    void update();
    // Sets the loader going on the orders queued so far, as the update does, without delivering
    // anything: for a caller that waits until the loader is idle.
    void wake();

    // Orders queued and not yet taken up by the loader.
    uint32_t queuedCount();
    // Nothing queued and nothing loading.
    bool isIdle();
    // A stop has asked the thread to end.
    bool stopRequested();

private:
    void run() override;

    struct Pending {
        std::shared_ptr<AssetOrder> order;
        bool cancelled = false;
    };

    void load(AssetOrder& order);

    Collective* collective_;
    Mutex lock_;  // guards everything below
    Condition wake_;
    bool quit_ = false;
    bool woken_ = false;  // the update asked the loader to start on the queue
    std::deque<Pending> requests_;
    Pending current_;  // the order being loaded
    std::deque<Pending> finished_;
    std::deque<Pending> delivering_;  // taken from finished_ by the update in progress
    std::exception_ptr fatal_;        // a FatalUnwind that ended the loader, for the next update
};

}  // namespace vell
