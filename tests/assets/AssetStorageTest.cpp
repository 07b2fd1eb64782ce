#include "AssetTestSupport.h"

#include "assets/AssetKey.h"
#include "assets/AssetStorage.h"
#include "assets/AssetTypeData.h"
#include "core/Thread.h"

#include <chrono>
#include <future>
#include <thread>

using namespace vell;
using namespace vell::test;

namespace {

const uint32_t kBitmap = hashName("Bitmap");

class AssetStorageTest : public AssetServiceTest {
protected:
    AssetTypeData& bitmaps() { return *collective->storage()->typeData(kBitmap); }
};

TEST_F(AssetStorageTest, GetReleaseCacheAndPurge) {
    auto creator = simpleType("Bitmap", "images");
    writeGameFile("images/grass.txt", "green");
    const HashId key = makeAssetKey("grass");

    Asset* first = collective->getAsset(kBitmap, key);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<TestAsset*>(first)->text, "green");
    EXPECT_EQ(first->referenceCount(), 2);
    EXPECT_TRUE(bitmaps().isLive(key.hash));

    Asset* second = collective->getAsset(kBitmap, key);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->referenceCount(), 3);
    second->release();
    EXPECT_EQ(first->referenceCount(), 2);
    EXPECT_TRUE(bitmaps().isLive(key.hash));

    first->release();  // only the storage holds it now
    EXPECT_EQ(first->referenceCount(), 1);
    EXPECT_TRUE(bitmaps().isCached(key.hash));
    EXPECT_FALSE(bitmaps().isLive(key.hash));

    Asset* again = collective->getAsset(kBitmap, key);  // from the cache: no second load
    EXPECT_EQ(again, first);
    EXPECT_EQ(creator->calls, 1);
    EXPECT_TRUE(bitmaps().isLive(key.hash));
    EXPECT_EQ(bitmaps().cacheCount(), 0u);

    collective->releaseCachedAssets();  // a live asset survives a purge
    EXPECT_EQ(creator->counts.destroyed, 0);
    again->release();
    collective->releaseCachedAssets();
    EXPECT_EQ(creator->counts.destroyed, 1);
    EXPECT_FALSE(bitmaps().contains(key.hash));

    Asset* reloaded = collective->getAsset(kBitmap, key);
    EXPECT_EQ(creator->calls, 2);
    reloaded->release();
}

TEST_F(AssetStorageTest, MissingThrowingAndUndefinedGiveNull) {
    auto throwing = std::make_shared<TestCreator>("Bitmap");
    throwing->beforeLoad = [](const HashId&) { throw std::runtime_error("bad data"); };
    loadConfig(R"({"types": [{"id": "Bitmap", "paths": [{"path": "images", "extensions": [".txt"],
                   "type": "text", "flags": ["source"]}]}, {"id": "Mesh"}]})");
    collective->registerCreator(throwing);
    auto reading = std::make_shared<TestCreator>("Bitmap");
    collective->registerCreator(reading);
    writeGameFile("images/rock.txt", "grey");

    // The first creator throws for every key; the next one is asked.
    Asset* rock = collective->getAsset(kBitmap, makeAssetKey("rock"));
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(throwing->calls, 1);
    rock->release();

    EXPECT_EQ(collective->getAsset(kBitmap, makeAssetKey("absent")), nullptr);
    EXPECT_EQ(collective->getAsset(hashName("Mesh"), makeAssetKey("rock")), nullptr);  // no creators

    // Named once with the config, however many assets of the type are asked for.
    LogCapture capture;
    EXPECT_EQ(collective->getAsset(hashName("Sound"), makeAssetKey("rock")), nullptr);
    EXPECT_EQ(collective->getAsset(hashName("Sound"), makeAssetKey("pebble")), nullptr);
    EXPECT_TRUE(capture.contains("AssetStorage", "files-config.json: Asset-type not defined: " +
                                                     std::to_string(hashName("Sound")) +
                                                     ": the assets config lists no such type, so no asset of it is "
                                                     "loaded"));
    EXPECT_EQ(capture.size(), 1u);
    EXPECT_FATAL(collective->registerCreator(std::make_shared<TestCreator>("Sound")),
                 "Unknown asset type to register a creator: " + std::to_string(hashName("Sound")));
}

// A set holds its members, and a member holds a part of its own; destroying the set in a purge
// releases the members, whose destruction releases the part: the purge goes on round after round
// until nothing more is let go.
TEST_F(AssetStorageTest, PurgeDestroysWhatDestroyedAssetsRelease) {
    auto creator = simpleType("Bitmap", "images");
    for (const char* name : {"set", "a", "b", "part"}) writeGameFile(std::string("images/") + name + ".txt", name);
    auto get = [&](const char* name) { return static_cast<TestAsset*>(collective->getAsset(kBitmap, makeAssetKey(name))); };
    TestAsset* set = get("set");
    TestAsset* a = get("a");
    set->parts.push_back(a);
    set->parts.push_back(get("b"));
    a->parts.push_back(get("part"));
    set->release();
    EXPECT_EQ(bitmaps().cacheCount(), 1u);
    EXPECT_EQ(bitmaps().liveCount(), 3u);

    collective->releaseCachedAssets();
    EXPECT_EQ(creator->counts.destroyed, 4);
    EXPECT_EQ(bitmaps().liveCount() + bitmaps().cacheCount(), 0u);
}

// The fatal path inside a creator ends the process, never counts as a creator that could not read
// the data: no later creator is asked, and the lock is free again for whatever follows.
TEST_F(AssetStorageTest, FatalErrorsInACreatorPassThrough) {
    auto breaking = simpleType("Bitmap", "images");
    breaking->beforeLoad = [](const HashId& key) { fatal("TestCreator", "broken invariant reading %s", key.text); };
    auto reading = std::make_shared<TestCreator>("Bitmap");
    collective->registerCreator(reading);
    writeGameFile("images/rock.txt", "grey");

    EXPECT_FATAL(collective->getAsset(kBitmap, makeAssetKey("rock")), "broken invariant reading rock");
    EXPECT_EQ(reading->calls, 0);
    StorageMutex& mutex = collective->storage()->mutex();
    auto lockable = std::async(std::launch::async, [&mutex] {
        const bool taken = mutex.tryLock();
        if (taken) mutex.unlock();
        return taken;
    });
    EXPECT_TRUE(lockable.get());
}

// Path records change only under the storage lock, which a load holds while it reads them.
TEST_F(AssetStorageTest, AddingAPathWaitsForTheStorageLock) {
    simpleType("Bitmap", "images");
    std::future<void> adding;
    {
        LockHolder loading(*collective->storage());
        adding = std::async(std::launch::async, [&] {
            collective->addAssetPath(kBitmap, AssetFileText, AssetFileSource, FilePath("more"), ".txt");
        });
        // Not a timing assumption: it cannot finish while the lock is held.
        EXPECT_EQ(adding.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    }
    adding.get();
    EXPECT_EQ(bitmaps().pathCount(), 2u);
}

// A release while a load on another thread holds the storage lock neither waits nor leaves the
// asset half-way: it is cached at once, and taken up again by the next get.
TEST_F(AssetStorageTest, ReleaseWhileTheLockIsHeldElsewhere) {
    auto creator = simpleType("Bitmap", "images");
    writeGameFile("images/a.txt", "a");
    writeGameFile("images/b.txt", "b");
    Asset* a = collective->getAsset(kBitmap, makeAssetKey("a"));
    Asset* b = collective->getAsset(kBitmap, makeAssetKey("b"));
    {
        LockHolder loading(*collective->storage());
        a->release();
        b->release();
    }
    EXPECT_TRUE(bitmaps().isCached(makeAssetKey("a").hash));
    EXPECT_EQ(a->referenceCount(), 1);

    Asset* b2 = collective->getAsset(kBitmap, makeAssetKey("b"));
    EXPECT_EQ(b2, b);
    collective->flushDeferredReleases();
    collective->releaseCachedAssets();
    EXPECT_EQ(creator->counts.destroyed, 1);
    EXPECT_TRUE(bitmaps().isLive(makeAssetKey("b").hash));
    b2->release();
    collective->releaseCachedAssets();
    EXPECT_EQ(creator->counts.destroyed, 2);
}

TEST_F(AssetStorageTest, ReleasingOneAssetOrOneType) {
    auto creator = simpleType("Bitmap", "images");
    for (const char* name : {"a", "b", "c"}) writeGameFile(std::string("images/") + name + ".txt", name);
    for (const char* name : {"a", "b"}) collective->getAsset(kBitmap, makeAssetKey(name))->release();
    Asset* c = collective->getAsset(kBitmap, makeAssetKey("c"));

    collective->releaseAsset(kBitmap, makeAssetKey("a"));
    EXPECT_FALSE(bitmaps().contains(makeAssetKey("a").hash));
    EXPECT_TRUE(bitmaps().isCached(makeAssetKey("b").hash));
    collective->releaseAsset(kBitmap, makeAssetKey("c"));  // live: stays
    EXPECT_TRUE(bitmaps().isLive(makeAssetKey("c").hash));

    c->release();
    collective->releaseAssetType(kBitmap);
    EXPECT_EQ(creator->counts.destroyed, 3);
}

TEST_F(AssetStorageTest, ReportsAssetsStillLiveAtDestruction) {
    auto creator = simpleType("Bitmap", "images");
    writeGameFile("images/leak.txt", "x");
    Asset* leak = collective->getAsset(kBitmap, makeAssetKey("leak"));
    leak->retain();  // keeps the asset alive past the storage
    LogCapture capture;
    context->removeService(hashName("Collective"));
    collective.reset();
    EXPECT_TRUE(capture.contains("AssetStorage", "Asset not released: " + std::to_string(kBitmap) + " leak"));
    // The service's storage is gone: the asset can only be let go by hand.
    delete leak;
}

}  // namespace
