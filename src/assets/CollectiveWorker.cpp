/*
 * Moves asset orders through four places guarded by one lock: requests_, current_ while loading,
 * finished_, and delivering_ while update hands them out. The loader thread in run carries an
 * order as far as finished_, and the frame thread's update takes it from there. The lock is held
 * for the moves but not during a load or a delegate call. Wake-ups travel as the flag woken_
 * beside the condition, so one sent while the loader is busy or not yet waiting still counts.
 */
#include "assets/CollectiveWorker.h"

#include "assets/Asset.h"
#include "assets/AssetDelegate.h"
#include "assets/AssetOrder.h"
#include "assets/Collective.h"
#include "core/Log.h"

namespace vell {

CollectiveWorker::CollectiveWorker(Collective* collective) : collective_(collective) {
    // Needed even when the thread never starts: the destructor goes through stop, which signals
    // the condition.
    initCondition(wake_);
}

CollectiveWorker::~CollectiveWorker() {
    // Joined first, because run uses wake_ and the queues. The queued orders survive a stop, so
    // they are dropped separately below.
    stop();
    std::deque<Pending> requests;
    {
        MutexLock hold(lock_);
        requests.swap(requests_);
    }
    requests.clear();
    destroyCondition(wake_);
}

void CollectiveWorker::start() {
    if (started()) return;
    {
        MutexLock hold(lock_);
        // A stop leaves quit_ true, and run would then end at once, so it is reset before the
        // thread starts.
        quit_ = false;
    }
    Thread::start();
}

void CollectiveWorker::stop() {
    {
        MutexLock hold(lock_);
        // Set and signalled under the lock: run tests quit_ and begins its wait in one hold, so
        // the signal cannot fall between the two.
        quit_ = true;
        signalCondition(wake_);
    }
    join();
    std::deque<Pending> finished;
    {
        MutexLock hold(lock_);
        finished.swap(finished_);
    }
    // Dropping the orders releases their assets, outside the lock.
    finished.clear();
}

void CollectiveWorker::request(uint32_t type, const HashId& key, AssetDelegate* delegate, bool askerReports) {
    auto order = std::make_shared<AssetOrder>(type, key, delegate, askerReports);
    MutexLock hold(lock_);
    // No signal here, yet a loader still busy with an earlier order goes on to this one without a
    // wake-up.
    requests_.push_back(Pending{std::move(order), false});
}

namespace {

bool matches(const AssetOrder& order, uint32_t type, uint32_t keyHash, AssetDelegate* delegate) {
    return order.assetType() == type && order.key().hash == keyHash && order.delegate() == delegate;
}

}  // namespace

bool CollectiveWorker::cancel(uint32_t type, const HashId& key, AssetDelegate* delegate) {
    // Declared before the lock guard, so the withdrawn order is destroyed after the lock is
    // released.
    std::shared_ptr<AssetOrder> withdrawn;
    MutexLock hold(lock_);
    // In the order of delivery: the earliest outstanding order goes.
    for (auto* list : {&delivering_, &finished_}) {
        for (Pending& pending : *list) {
            if (!pending.cancelled && matches(*pending.order, type, key.hash, delegate)) {
                // Marked, not erased, so update still releases the loaded asset. Marked entries
                // are passed over: with two equal orders, a second cancel reaches the second one.
                pending.cancelled = true;
                return true;
            }
        }
    }
    if (current_.order && !current_.cancelled && matches(*current_.order, type, key.hash, delegate)) {
        // The load runs on; run moves the whole entry into finished_, and the mark goes with it.
        current_.cancelled = true;
        return true;
    }
    for (auto it = requests_.begin(); it != requests_.end(); ++it) {
        if (matches(*it->order, type, key.hash, delegate)) {
            // Not loaded yet: no need to load it at all.
            withdrawn = std::move(it->order);
            requests_.erase(it);
            return true;
        }
    }
    return false;
}

void CollectiveWorker::update() {
    std::exception_ptr fatal;
    {
        MutexLock hold(lock_);
        fatal.swap(fatal_);
        // Appended, since an update that threw may have left earlier entries, which keep their
        // turn.
        for (Pending& pending : finished_) delivering_.push_back(std::move(pending));
        finished_.clear();
        if (!requests_.empty()) {
            woken_ = true;
            signalCondition(wake_);
        }
    }
    // Thrown with the lock free and before any delivery; orders already moved to delivering_ wait
    // there for the next update.
    if (fatal != nullptr) std::rethrow_exception(fatal);
    for (;;) {
        Pending pending;
        {
            MutexLock hold(lock_);
            if (delivering_.empty()) break;
            // Taken one at a time, so a delegate's cancel still finds the entries behind this one.
            pending = std::move(delivering_.front());
            delivering_.pop_front();
        }
        AssetOrder& order = *pending.order;
        if (!pending.cancelled && order.delegate() != nullptr) {
            RequestPlaceScope asked(order.place());
            order.delegate()->assetLoaded(order);
        }
        // Reached for cancelled orders and those without a delegate too, as they may hold an asset
        // nobody took.
        order.releaseAsset();
    }
}

void CollectiveWorker::wake() {
    MutexLock hold(lock_);
    if (!requests_.empty()) {
        woken_ = true;
        signalCondition(wake_);
    }
}

uint32_t CollectiveWorker::queuedCount() {
    MutexLock hold(lock_);
    return static_cast<uint32_t>(requests_.size());
}

bool CollectiveWorker::isIdle() {
    MutexLock hold(lock_);
    // Finished orders may still await an update when this is true.
    return requests_.empty() && current_.order == nullptr;
}

bool CollectiveWorker::stopRequested() {
    MutexLock hold(lock_);
    return quit_;
}

void CollectiveWorker::load(AssetOrder& order) {
    RequestPlaceScope asked(order.place());
    try {
        Asset* asset = collective_->getAsset(order.assetType(), order.key(),
                                             order.askerReports() ? &order.failure() : nullptr);
        if (asset != nullptr) {
            order.setAsset(asset);
            order.setStatus(AssetOrderLoaded);
        } else {
            order.setStatus(AssetOrderNoAsset);
        }
    } catch (const FatalUnwind&) {
        // Caught ahead of the catch-all, which would turn it into an ordinary failed order.
        throw;
    } catch (...) {
        order.releaseAsset();
        order.setStatus(AssetOrderFailed);
    }
}

void CollectiveWorker::run() {
    Thread::setName("CollectiveWorker");
    lock_.lock();
    bool goingOn = false;  // just finished an order: carry on without waiting for a wake-up
    while (!quit_) {
        // With three orders queued and one wake-up, woken_ starts the first and goingOn carries
        // the other two; the empty queue then clears both.
        if (requests_.empty() || !(goingOn || woken_)) {
            goingOn = false;
            if (requests_.empty()) woken_ = false;  // what the wake-up was for has been withdrawn
            waitCondition(wake_, lock_);
            continue;
        }
        woken_ = false;
        current_ = std::move(requests_.front());
        requests_.pop_front();
        std::shared_ptr<AssetOrder> order = current_.order;
        lock_.unlock();
        std::exception_ptr fatal;
        try {
            load(*order);
        } catch (const FatalUnwind&) {
            fatal = std::current_exception();
        }
        lock_.lock();
        if (fatal != nullptr) {
            // The process would have ended here: the loader ends, and the frame thread hears of it.
            fatal_ = fatal;
            break;
        }
        if (quit_) break;
        finished_.push_back(std::move(current_));
        current_ = Pending();
        goingOn = true;
    }
    // Quit during a load: that order is never delivered.
    Pending dropped = std::move(current_);
    // The local entry outlives the unlock below, so a dropped order is released with the lock
    // free.
    current_ = Pending();
    lock_.unlock();
}

}  // namespace vell
