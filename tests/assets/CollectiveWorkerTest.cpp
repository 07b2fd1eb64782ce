#include "AssetTestSupport.h"

#include "assets/AssetKey.h"
#include "assets/AssetStorage.h"
#include "assets/AssetTypeData.h"
#include "assets/CollectiveWorker.h"

#include <chrono>
#include <future>
#include <optional>
#include <random>
#include <thread>
#include <type_traits>

using namespace vell;
using namespace vell::test;
using namespace std::chrono_literals;

namespace {

const uint32_t kBitmap = hashName("Bitmap");

class CollectiveWorkerTest : public AssetServiceTest {
protected:
    void SetUp() override {
        AssetServiceTest::SetUp();
        creator = simpleType("Bitmap", "images");
        for (const char* name : {"a", "b", "c", "slow"}) writeGameFile(std::string("images/") + name + ".txt", name);
    }
    void order(const char* key, AssetDelegate* delegate) { collective->orderAsset(kBitmap, makeAssetKey(key), delegate); }
    bool cancel(const char* key, AssetDelegate* delegate) {
        return collective->cancelOrder(kBitmap, makeAssetKey(key), delegate);
    }
    AssetTypeData& bitmaps() { return *collective->storage()->typeData(kBitmap); }
    // Makes loads of "slow" wait at the gate.
    void gateSlowLoads(Gate& gate) {
        creator->beforeLoad = [&gate](const HashId& key) {
            if (std::string(key.text) == "slow") gate.pass();
        };
    }

    std::shared_ptr<TestCreator> creator;
};

TEST_F(CollectiveWorkerTest, MissingKeyIsDeliveredFailedAtTheSecondUpdate) {
    RecordingDelegate delegate;
    order("absent", &delegate);
    std::this_thread::sleep_for(20ms);  // room for a loader that wrongly starts on its own
    EXPECT_EQ(creator->calls, 0);  // the loader waits for the frame's wake-up
    collective->update();
    EXPECT_TRUE(delegate.deliveries.empty());
    waitIdle();
    EXPECT_EQ(creator->calls, 1);
    collective->update();
    ASSERT_EQ(delegate.deliveries.size(), 1u);
    EXPECT_EQ(delegate.deliveries[0].key, "absent");
    EXPECT_EQ(delegate.deliveries[0].status, AssetOrderNoAsset);
    EXPECT_EQ(delegate.deliveries[0].asset, nullptr);

    order("absent", &delegate);  // a failed key is tried again
    twoFrames();
    EXPECT_EQ(creator->calls, 2);
    EXPECT_EQ(delegate.deliveries.size(), 2u);
}

// A waiter that is not the frame wakes the loader itself: queued orders load, and nothing is
// delivered before the next update.
TEST_F(CollectiveWorkerTest, AWakeLoadsTheQueueWithoutDelivering) {
    RecordingDelegate delegate;
    order("a", &delegate);
    order("b", &delegate);
    EXPECT_FALSE(collective->worker()->isIdle());
    collective->worker()->wake();
    waitIdle();
    EXPECT_EQ(creator->calls, 2);
    EXPECT_TRUE(delegate.deliveries.empty());
    collective->worker()->wake();  // nothing queued: nothing to do
    collective->update();
    EXPECT_EQ(delegate.deliveries.size(), 2u);
}

TEST_F(CollectiveWorkerTest, ExistingAssetIsDeliveredInsideTheOrder) {
    collective->getAsset(kBitmap, makeAssetKey("a"))->release();
    RecordingDelegate delegate;
    order("a", &delegate);
    ASSERT_EQ(delegate.deliveries.size(), 1u);
    EXPECT_EQ(delegate.deliveries[0].status, AssetOrderLoaded);
    EXPECT_TRUE(bitmaps().isCached(makeAssetKey("a").hash));  // the delegate kept nothing

    delegate.keep = true;
    order("a", &delegate);
    ASSERT_EQ(delegate.kept.size(), 1u);
    EXPECT_EQ(delegate.kept[0]->referenceCount(), 2);
    delegate.releaseKept();
    EXPECT_EQ(creator->calls, 1);
}

TEST_F(CollectiveWorkerTest, SameKeyTwiceLoadsOnceAndDeliversTwice) {
    RecordingDelegate delegate;
    delegate.keep = true;
    order("b", &delegate);
    order("b", &delegate);
    order("c", nullptr);  // no delegate: loaded, then left in the cache
    twoFrames();
    ASSERT_EQ(delegate.kept.size(), 2u);
    EXPECT_EQ(delegate.kept[0], delegate.kept[1]);
    EXPECT_EQ(creator->calls, 2);
    EXPECT_TRUE(bitmaps().isCached(makeAssetKey("c").hash));
    delegate.releaseKept();
    EXPECT_TRUE(bitmaps().isCached(makeAssetKey("b").hash));
}

// A cancel withdraws only what is outstanding; nothing is kept that could swallow a later order,
// even one from a new delegate at the same address.
TEST_F(CollectiveWorkerTest, CancelAffectsOnlyOutstandingOrders) {
    std::optional<RecordingDelegate> slot;
    slot.emplace();
    AssetDelegate* address = &*slot;
    order("absent", address);
    twoFrames();
    EXPECT_EQ(slot->deliveries.size(), 1u);
    EXPECT_FALSE(cancel("absent", address));  // already delivered
    slot.reset();

    slot.emplace();
    ASSERT_EQ(&*slot, address);
    order("absent", address);
    twoFrames();
    EXPECT_EQ(slot->deliveries.size(), 1u);
}

TEST_F(CollectiveWorkerTest, CancelWithdrawsOneOrderWhereverItIs) {
    RecordingDelegate delegate;
    // Queued: never loaded.
    order("a", &delegate);
    EXPECT_TRUE(cancel("a", &delegate));
    twoFrames();
    EXPECT_EQ(creator->calls, 0);

    // Finished but not delivered: its asset goes back to the cache at the update.
    order("b", &delegate);
    collective->update();
    waitIdle();
    EXPECT_TRUE(cancel("b", &delegate));
    collective->update();
    EXPECT_TRUE(delegate.deliveries.empty());
    EXPECT_TRUE(bitmaps().isCached(makeAssetKey("b").hash));

    // Two equal orders, one cancel: one delivery. Another delegate's order is not touched.
    RecordingDelegate other;
    order("absent", &delegate);
    order("absent", &delegate);
    order("absent", &other);
    EXPECT_TRUE(cancel("absent", &delegate));
    EXPECT_FALSE(cancel("absent", nullptr));
    twoFrames();
    EXPECT_EQ(delegate.deliveries.size(), 1u);
    EXPECT_EQ(other.deliveries.size(), 1u);
}

TEST_F(CollectiveWorkerTest, CancelDuringTheLoad) {
    Gate gate;
    gateSlowLoads(gate);
    RecordingDelegate delegate;
    order("slow", &delegate);
    collective->update();
    gate.waitForVisitor();
    EXPECT_TRUE(cancel("slow", &delegate));
    gate.open();
    twoFrames();
    EXPECT_TRUE(delegate.deliveries.empty());
    EXPECT_TRUE(bitmaps().isCached(makeAssetKey("slow").hash));
}

// Components order follow-up assets when one arrives: a delegate may order and cancel.
TEST_F(CollectiveWorkerTest, DelegatesMayOrderAndCancel) {
    RecordingDelegate follower;
    RecordingDelegate delegate;
    collective->getAsset(kBitmap, makeAssetKey("c"))->release();
    delegate.onDelivery = [&](AssetOrder& order) {
        if (std::string(order.key().text) != "a") return;
        this->order("b", &follower);
        this->order("c", &follower);  // cached: delivered right here
        EXPECT_TRUE(cancel("absent", &delegate));  // finished in the same batch, not yet delivered
    };
    order("a", &delegate);
    order("absent", &delegate);
    twoFrames();
    ASSERT_EQ(delegate.deliveries.size(), 1u);
    EXPECT_EQ(follower.deliveries.size(), 1u);
    twoFrames();
    ASSERT_EQ(follower.deliveries.size(), 2u);
    EXPECT_EQ(follower.deliveries[1].key, "b");
}

TEST_F(CollectiveWorkerTest, ReleaseNeverWaitsForALoad) {
    Gate gate;
    gateSlowLoads(gate);
    Asset* a = collective->getAsset(kBitmap, makeAssetKey("a"));
    order("slow", nullptr);
    collective->update();
    gate.waitForVisitor();  // the loader holds the storage lock now

    auto release = std::async(std::launch::async, [a] { a->release(); });
    bool returned = release.wait_for(kWaitLimit) == std::future_status::ready;
    gate.open();
    release.wait();
    EXPECT_TRUE(returned);
    twoFrames();
    EXPECT_TRUE(bitmaps().isCached(makeAssetKey("a").hash));
}

// On the frame thread, a get of an asset it has had before, live or cached, needs no lock and so
// does not wait for the loader's load.
TEST_F(CollectiveWorkerTest, FrameThreadHitsNeverWaitForALoad) {
    Gate gate;
    gateSlowLoads(gate);
    Asset* a = collective->getAsset(kBitmap, makeAssetKey("a"));
    collective->getAsset(kBitmap, makeAssetKey("b"))->release();
    order("slow", nullptr);
    collective->update();
    gate.waitForVisitor();  // the loader holds the storage lock now

    // Lets the load go once the hits are back, or after the wait limit when they cannot come back
    // before it.
    std::promise<void> hitsBack;
    auto opener = std::async(std::launch::async, [&gate, back = hitsBack.get_future()] {
        bool returned = back.wait_for(kWaitLimit) == std::future_status::ready;
        gate.open();
        return returned;
    });
    Asset* live = collective->getAsset(kBitmap, makeAssetKey("a"));
    Asset* cached = collective->getAsset(kBitmap, makeAssetKey("b"));
    hitsBack.set_value();
    EXPECT_TRUE(opener.get());
    waitIdle();  // the storage's maps are read below without its lock
    EXPECT_EQ(live, a);
    EXPECT_EQ(live->referenceCount(), 3);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->referenceCount(), 2);
    EXPECT_TRUE(bitmaps().isLive(makeAssetKey("b").hash));
    for (Asset* asset : {live, cached, a}) asset->release();
    twoFrames();
    EXPECT_EQ(creator->calls, 3);
}

TEST_F(CollectiveWorkerTest, StoppingDropsTheLoadInProgressAndKeepsTheQueue) {
    Gate gate;
    gateSlowLoads(gate);
    RecordingDelegate delegate;
    order("slow", &delegate);
    order("b", &delegate);
    collective->update();
    gate.waitForVisitor();

    std::thread stopper([&] { collective->stopWorker(); });
    EXPECT_TRUE(waitUntil([&] { return collective->worker()->stopRequested(); })) << "the stop was never requested";
    gate.open();
    stopper.join();
    collective->update();
    EXPECT_TRUE(delegate.deliveries.empty());
    EXPECT_EQ(bitmaps().liveCount(), 0u);  // the dropped load let its asset go
    EXPECT_EQ(collective->worker()->queuedCount(), 1u);

    collective->startWorker();
    twoFrames();
    ASSERT_EQ(delegate.deliveries.size(), 1u);
    EXPECT_EQ(delegate.deliveries[0].key, "b");
}

TEST_F(CollectiveWorkerTest, StoppingDropsFinishedOrders) {
    RecordingDelegate delegate;
    order("a", &delegate);
    collective->update();
    waitIdle();
    collective->stopWorker();
    collective->update();
    EXPECT_TRUE(delegate.deliveries.empty());
    EXPECT_TRUE(bitmaps().isCached(makeAssetKey("a").hash));
    collective->startWorker();
}

// A load may get further assets on the loader's thread (a texture its bitmap) while it holds the
// storage lock, and release them there.
TEST_F(CollectiveWorkerTest, LoadsMayGetFurtherAssets) {
    std::atomic<bool> gotB{false};
    creator->beforeLoad = [&](const HashId& key) {
        if (std::string(key.text) != "a") return;
        Asset* b = collective->getAsset(kBitmap, makeAssetKey("b"));
        gotB = b != nullptr;
        if (b != nullptr) b->release();
    };
    RecordingDelegate delegate;
    order("a", &delegate);
    twoFrames();
    ASSERT_EQ(delegate.deliveries.size(), 1u);
    EXPECT_EQ(delegate.deliveries[0].status, AssetOrderLoaded);
    EXPECT_TRUE(gotB);
    EXPECT_TRUE(bitmaps().isCached(makeAssetKey("a").hash));
    EXPECT_TRUE(bitmaps().isCached(makeAssetKey("b").hash));
}

// A fatal error inside a load ends the process; where the fatal path unwinds, the loader ends and
// the frame thread's next update raises it, rather than delivering a failed order.
TEST_F(CollectiveWorkerTest, FatalErrorsInALoadReachTheFrameThread) {
    creator->beforeLoad = [](const HashId& key) { fatal("TestCreator", "broken invariant reading %s", key.text); };
    RecordingDelegate delegate;
    order("a", &delegate);
    collective->update();
    waitIdle();
    EXPECT_FATAL(collective->update(), "broken invariant reading a");
    EXPECT_TRUE(delegate.deliveries.empty());
    collective->update();  // raised once
}

// An order keeps the script call it was asked for at: its load and its delivery, later and on
// other threads, run with that place open, and a fatal path in either names it. One asked for
// where no call runs keeps none.
TEST_F(CollectiveWorkerTest, AnOrderCarriesThePlaceItWasAskedForAtToItsLoadAndItsDelivery) {
    std::string loadedAt = "unset";
    creator->beforeLoad = [&loadedAt](const HashId& key) {
        loadedAt = RequestPlaceScope::current() != nullptr ? RequestPlaceScope::current() : "";
        if (std::string(key.text) == "broken") fatal("TestCreator", "broken invariant reading %s", key.text);
    };
    std::vector<std::string> deliveredAt;
    RecordingDelegate delegate;
    delegate.onDelivery = [&deliveredAt](AssetOrder& order) {
        deliveredAt.push_back(RequestPlaceScope::current() != nullptr ? RequestPlaceScope::current() : "");
        EXPECT_STREQ(order.place(), deliveredAt.back().c_str());
    };
    {
        RequestPlaceScope asking("scripts/Door.lua:12");
        order("absent", &delegate);
    }
    twoFrames();
    EXPECT_EQ(loadedAt, "scripts/Door.lua:12");
    order("a", &delegate);
    twoFrames();
    EXPECT_EQ(loadedAt, "");
    EXPECT_EQ(deliveredAt, (std::vector<std::string>{"scripts/Door.lua:12", ""}));
    EXPECT_EQ(RequestPlaceScope::current(), nullptr);

    {
        RequestPlaceScope asking("scripts/Door.lua:14");
        order("broken", &delegate);
    }
    collective->update();
    waitIdle();
    EXPECT_FATAL(collective->update(),
                 "broken invariant reading broken (reached from the script call at scripts/Door.lua:14)");
}

// The thread runs only once the worker is fully built, and the worker cannot be derived from.
TEST_F(CollectiveWorkerTest, TheThreadStartsAfterConstruction) {
    EXPECT_TRUE(std::is_final_v<CollectiveWorker>);
    CollectiveWorker worker(collective.get());
    EXPECT_FALSE(worker.started());
    worker.start();
    EXPECT_TRUE(worker.started());
    EXPECT_TRUE(collective->worker()->started());
}

// Paths added while the loader reads the records of the same type: the loader is let go from the
// start of its first load, then the records change with nothing else ordering the two threads.
// Run under ThreadSanitizer in its own build.
TEST_F(CollectiveWorkerTest, PathsAddedWhileTheLoaderReadsThem) {
    Gate gate;
    creator->beforeLoad = [&gate](const HashId& key) {
        if (std::string(key.text) == "a") gate.pass();
    };
    RecordingDelegate delegate;
    for (const char* key : {"a", "b", "c", "absent"}) order(key, &delegate);
    collective->update();
    gate.waitForVisitor();
    gate.open();
    for (int i = 0; i < 8; ++i) {
        collective->addAssetPath(kBitmap, AssetFileText, AssetFileSource, FilePath(("more" + std::to_string(i)).c_str()),
                                 ".txt");
    }
    waitIdle();
    collective->update();
    EXPECT_EQ(delegate.deliveries.size(), 4u);
    EXPECT_EQ(bitmaps().pathCount(), 9u);
}

TEST_F(CollectiveWorkerTest, LoaderThreadIsNamed) {
    std::string name;
    creator->beforeLoad = [&name](const HashId&) { name = currentThreadName(); };
    order("a", nullptr);
    twoFrames();
    EXPECT_EQ(name, "CollectiveWorker");
}

// Orders, cancels, gets and releases from several threads while the loader works and the frame
// thread delivers and purges. Run under ThreadSanitizer in its own build.
TEST_F(CollectiveWorkerTest, MixedTrafficFromSeveralThreads) {
    constexpr int kKeys = 12;
    for (int k = 0; k < kKeys; ++k) writeGameFile("images/k" + std::to_string(k) + ".txt", "data");
    auto keyOf = [](int k) { return makeAssetKey(("k" + std::to_string(k)).c_str()); };  // k12.. are missing

    // A delegate that keeps every other asset it gets, and releases them on its owner's thread.
    struct SharedDelegate : AssetDelegate {
        std::mutex mutex;
        std::vector<Asset*> kept;
        std::atomic<int> delivered{0};
        void assetLoaded(AssetOrder& order) override {
            ++delivered;
            if (order.asset() == nullptr || (delivered & 1) != 0) return;
            std::lock_guard<std::mutex> hold(mutex);
            kept.push_back(order.takeAsset());
        }
        void releaseAll() {
            std::vector<Asset*> assets;
            {
                std::lock_guard<std::mutex> hold(mutex);
                assets.swap(kept);
            }
            for (Asset* asset : assets) asset->release();
        }
    };

    constexpr int kOrderers = 2;
    SharedDelegate delegates[kOrderers];
    std::atomic<int> ordered{0};
    std::atomic<int> withdrawn{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kOrderers; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(t);
            for (int i = 0; i < 400; ++i) {
                HashId key = keyOf(random() % (kKeys + 2));
                if (random() % 3 == 0) {
                    withdrawn += collective->cancelOrder(kBitmap, key, &delegates[t]) ? 1 : 0;
                } else {
                    collective->orderAsset(kBitmap, key, &delegates[t]);
                    ++ordered;
                }
                if (i % 16 == 0) delegates[t].releaseAll();
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(100 + t);
            std::vector<Asset*> held;
            for (int i = 0; i < 400; ++i) {
                if (held.empty() || random() % 2 == 0) {
                    if (Asset* asset = collective->getAsset(kBitmap, keyOf(random() % kKeys))) held.push_back(asset);
                } else {
                    held.back()->release();
                    held.pop_back();
                }
            }
            for (Asset* asset : held) asset->release();
        });
    }
    std::thread frame([&] {
        std::mt19937 random(7);
        while (!done) {
            collective->update();
            switch (random() % 8) {
                case 0: collective->releaseCachedAssets(); break;
                case 1: collective->flushDeferredReleases(); break;
                case 2: collective->releaseAsset(kBitmap, keyOf(random() % kKeys)); break;
                default: break;
            }
            std::this_thread::sleep_for(100us);
        }
    });
    for (std::thread& thread : threads) thread.join();
    done = true;
    frame.join();
    for (int i = 0; i < 1000 && !collective->worker()->isIdle(); ++i) twoFrames();
    twoFrames();

    int delivered = 0;
    for (SharedDelegate& delegate : delegates) {
        delivered += delegate.delivered;
        delegate.releaseAll();
    }
    EXPECT_EQ(delivered + withdrawn, ordered);
    collective->releaseCachedAssets();
    EXPECT_EQ(creator->counts.alive(), 0);
}

}  // namespace

namespace {

// Sets of two bitmaps: a set's load gets its members, "sN" holding "kN" and "kN+1".
class SetCreator : public AssetCreator {
public:
    uint32_t assetType() const override { return hashName("Set"); }
    Asset* create(Collective* collective, const HashId& key) override {
        auto* set = new TestAsset(collective, key, assetType(), counts);
        if (!set->load()) {
            delete set;
            return nullptr;
        }
        const int n = std::stoi(key.text + 1);
        for (int k = n; k < n + 2; ++k) {
            if (Asset* member = collective->getAsset(kBitmap, makeAssetKey(("k" + std::to_string(k)).c_str())))
                set->parts.push_back(member);
        }
        return set;
    }
    AssetCounts counts;
};

}  // namespace

// The frame thread's hits (without the lock), gets that make assets, and release passes that
// destroy sets and, in the same pass, the members they let go, all on the frame thread, while the
// loader makes what the frame orders and another thread gets and releases the same assets under
// the lock. It runs until enough orders were delivered and the other thread did enough rounds.
// Run under ThreadSanitizer in its own build.
TEST_F(CollectiveWorkerTest, FrameThreadHitsDuringLoadsAndReleasePasses) {
    constexpr int kBitmaps = 12;
    constexpr int kSets = 6;
    constexpr int kOrders = 300;
    constexpr int kOtherRounds = 3000;
    const uint32_t kSet = hashName("Set");
    loadConfig(R"({"types": [{"id": "Set", "paths": [{"path": "sets", "extensions": [".txt"], "type": "text",
                   "flags": ["source"]}]}]})");
    auto sets = std::make_shared<SetCreator>();
    collective->registerCreator(sets);
    for (int k = 0; k <= kBitmaps; ++k) writeGameFile("images/k" + std::to_string(k) + ".txt", "bitmap");
    for (int s = 0; s < kSets; ++s) writeGameFile("sets/s" + std::to_string(s) + ".txt", "set");
    struct Pick {
        uint32_t type;
        HashId key;
    };
    auto pick = [&](std::mt19937& random) {
        const int n = static_cast<int>(random() % (kBitmaps + kSets));
        return n < kBitmaps ? Pick{kBitmap, makeAssetKey(("k" + std::to_string(n)).c_str())}
                            : Pick{kSet, makeAssetKey(("s" + std::to_string(n - kBitmaps)).c_str())};
    };
    // Checks a got asset and keeps it or gives it back.
    auto use = [](const Pick& wanted, Asset* asset, std::vector<Asset*>& held, bool keep) {
        EXPECT_NE(asset, nullptr);
        if (asset == nullptr) return;
        EXPECT_EQ(asset->key().hash, wanted.key.hash);
        EXPECT_EQ(asset->assetType(), wanted.type);
        EXPECT_GE(asset->referenceCount(), 2);
        if (keep) held.push_back(asset);
        else asset->release();
    };

    std::atomic<bool> done{false};
    std::atomic<int> otherRounds{0};
    std::thread other([&] {
        std::mt19937 random(11);
        std::vector<Asset*> held;
        while (!done) {
            Pick wanted = pick(random);
            use(wanted, collective->getAsset(wanted.type, wanted.key), held, held.size() < 4 && random() % 2 == 0);
            if (!held.empty() && random() % 3 == 0) {
                held.front()->release();
                held.erase(held.begin());
            }
            ++otherRounds;
        }
        for (Asset* asset : held) asset->release();
    });

    RecordingDelegate delegate;
    delegate.keep = true;
    std::mt19937 random(5);
    std::vector<Asset*> held;
    int ordered = 0;
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    for (uint32_t round = 0; delegate.deliveries.size() < kOrders || otherRounds < kOtherRounds; ++round) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the loader or the other thread stopped: " << delegate.deliveries.size() << " deliveries, "
                          << otherRounds << " rounds";
            break;
        }
        for (int hit = 0; hit < 8; ++hit) {
            Pick wanted = pick(random);
            use(wanted, collective->getAsset(wanted.type, wanted.key), held, held.size() < 6 && random() % 2 == 0);
        }
        while (held.size() > 3) {
            held.back()->release();
            held.pop_back();
        }
        if (ordered < kOrders) {
            Pick wanted = pick(random);
            collective->orderAsset(wanted.type, wanted.key, &delegate);
            ++ordered;
        }
        collective->update();
        if (round % 2 == 0) delegate.releaseKept();
        switch (round % 8) {
            case 1: collective->releaseCachedAssets(); break;
            case 3: {
                Pick wanted = pick(random);
                collective->releaseAsset(wanted.type, wanted.key);
                break;
            }
            case 5: collective->releaseAssetType(round % 16 == 5 ? kSet : kBitmap); break;
            default: break;
        }
    }
    done = true;
    other.join();
    for (Asset* asset : held) asset->release();
    waitIdle();
    collective->update();
    delegate.releaseKept();
    EXPECT_EQ(static_cast<int>(delegate.deliveries.size()), ordered);
    for (const auto& delivery : delegate.deliveries) EXPECT_EQ(delivery.status, AssetOrderLoaded) << delivery.key;
    collective->releaseCachedAssets();
    EXPECT_EQ(sets->counts.alive(), 0);
    EXPECT_EQ(creator->counts.alive(), 0);
}
