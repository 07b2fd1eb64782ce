/*
 * Loads packages, which are JSON lists of asset keys grouped by type, and checks how they order
 * their assets and report the outcome. Loading a package only reads its list; loadAssets places
 * the orders, and updates of the collective wake the loader and deliver what it finished. A
 * package therefore completes after two updates with an idle loader between them, or at once when
 * all its assets are cached. The fixture owns one package at a time and destroys it before the
 * next is loaded.
 */
#include "AssetTestSupport.h"

#include "assets/AssetKey.h"
#include "assets/CollectivePackage.h"
#include "assets/CollectiveWorker.h"

#include <filesystem>
#include <thread>

using namespace vell;
using namespace vell::test;
using namespace std::chrono_literals;

namespace {

const uint32_t kBitmap = hashName("Bitmap");
const uint32_t kText = hashName("Text");

class CollectivePackageTest : public AssetServiceTest {
protected:
    // The base fixture comes first because the collective used here is its own. The creators stay
    // in members after registration so that tests can read their call and asset counts.
    void SetUp() override {
        AssetServiceTest::SetUp();
        loadConfig(R"({"types": [
            {"id": "Bitmap", "paths": [{"path": "images", "extensions": [".txt"], "type": "text", "flags": ["source"]}]},
            {"id": "Text", "paths": [{"path": "text", "extensions": [".txt"], "type": "text", "flags": ["source"]}]}]})");
        bitmaps = std::make_shared<TestCreator>("Bitmap");
        texts = std::make_shared<TestCreator>("Text");
        collective->registerCreator(bitmaps);
        collective->registerCreator(texts);
        // "moss" is missing.
        for (const char* file : {"images/bark.txt", "images/leaves.txt", "text/forest-names.txt", "text/forest-lore.txt"})
            writeGameFile(file, "x");
        // copy_file does not create missing folders, so "packages" has to exist before the copy.
        std::filesystem::create_directories(game.file("packages"));
        std::filesystem::copy_file(fixturePath("assets/forest.json"), game.file("packages/forest.json"));
    }
    // The package goes before the base fixture is torn down, since it was loaded with that
    // fixture's context and collective.
    void TearDown() override {
        destroyPackage(package);
        AssetServiceTest::TearDown();
    }
    // The first update wakes the loader and the second delivers what it finished. If the wait
    // fails, the assertion leaves only this helper, so the second update is skipped while the
    // calling test goes on.
    void twoFrames() {
        collective->update();
        ASSERT_TRUE(waitUntil([&] { return collective->worker()->isIdle(); })) << "the loader never went idle";
        collective->update();
    }
    // Destroys the package of the previous call, so a pointer kept from it is no longer valid. The
    // name is given without ".json".
    CollectivePackage* load(const char* name) {
        destroyPackage(package);
        package = loadPackage(context, collective.get(), name);
        return package;
    }

    std::shared_ptr<TestCreator> bitmaps;
    std::shared_ptr<TestCreator> texts;
    CollectivePackage* package = nullptr;
};

TEST_F(CollectivePackageTest, CompletesWithTheFirstError) {
    ASSERT_NE(load("packages/forest"), nullptr);
    ASSERT_EQ(package->entryCount(), 5u);
    EXPECT_EQ(package->entry(2).type, kBitmap);
    EXPECT_STREQ(package->entry(2).key.text, "moss");
    EXPECT_EQ(package->entry(4).type, kText);
    EXPECT_FALSE(package->isLoadComplete());

    package->loadAssets();
    EXPECT_FALSE(package->isLoadComplete());
    twoFrames();
    EXPECT_TRUE(package->isLoadComplete());
    EXPECT_TRUE(package->hasError());
    EXPECT_STREQ(package->errorString(), "Failed to load: moss");
    // The package keeps nothing: its assets wait in the cache.
    EXPECT_EQ(bitmaps->counts.alive() + texts->counts.alive(), 4);
    Asset* bark = collective->getAsset(kBitmap, makeAssetKey("bark"));
    // One reference is the collective's and one is this caller's. A package that held on to its
    // assets would make it 3.
    EXPECT_EQ(bark->referenceCount(), 2);
    bark->release();

    // Loading again: the cached ones arrive at once, the missing one is tried again.
    package->loadAssets();
    EXPECT_FALSE(package->hasError());
    EXPECT_FALSE(package->isLoadComplete());
    twoFrames();
    EXPECT_TRUE(package->isLoadComplete());
    EXPECT_STREQ(package->errorString(), "Failed to load: moss");
    // The first pass orders bark, leaves and moss, which is three calls; the second finds the
    // first two cached and calls only for moss, which makes four.
    EXPECT_EQ(bitmaps->calls, 4);
}

TEST_F(CollectivePackageTest, CachedAssetsCompleteInsideLoadAssets) {
    writeGameFile("images/moss.txt", "x");
    ASSERT_NE(load("packages/forest"), nullptr);
    package->loadAssets();
    twoFrames();
    EXPECT_FALSE(package->hasError());
    package->loadAssets();
    // No update runs between loadAssets and this check: cached assets are delivered while they are
    // being ordered.
    EXPECT_TRUE(package->isLoadComplete());
}

// An empty "files" list and a type without one both give no entries, and such a package counts as
// complete even before loadAssets.
TEST_F(CollectivePackageTest, EmptyPackagesAndLongKeys) {
    const std::string longName(60, 'w');
    writeGameFile("packages/empty.json", R"({"types": [{"id": "Bitmap", "files": []}, {"id": "Text"}]})");
    writeGameFile("packages/long.json", R"({"types": [{"id": "Bitmap", "files": [{"id": ")" + longName + R"("}]}]})");
    ASSERT_NE(load("packages/empty"), nullptr);
    EXPECT_EQ(package->entryCount(), 0u);
    EXPECT_TRUE(package->isLoadComplete());
    package->loadAssets();
    EXPECT_TRUE(package->isLoadComplete());

    ASSERT_NE(load("packages/long"), nullptr);
    EXPECT_EQ(package->entry(0).key.text, longName.substr(0, 47));
    // The 60-character id is cut to 47 and the hash is taken of the cut text, so text and hash of
    // the key agree.
    EXPECT_EQ(package->entry(0).key.hash, hashName(longName.substr(0, 47).c_str()));
}

TEST_F(CollectivePackageTest, UnreadablePackagesGiveNull) {
    std::string tooMany = R"({"types": [{"id": "Bitmap", "files": [)";
    // The loop includes its upper bound, giving 4097 entries, one more than allowed. They all
    // repeat one id, so repeats count towards the limit.
    for (uint32_t i = 0; i <= kMaxPackageEntries; ++i) tooMany += (i ? ", " : "") + std::string(R"({"id": "x"})");
    tooMany += "]}]}";
    writeGameFile("packages/broken.json", "{\"types\": [");
    writeGameFile("packages/untyped.json", R"({"type": []})");
    writeGameFile("packages/huge.json", tooMany);
    LogCapture capture;
    for (const char* name : {"packages/absent", "packages/broken", "packages/untyped", "packages/huge", "../forest"}) {
        EXPECT_EQ(load(name), nullptr) << name;
    }
    EXPECT_TRUE(capture.contains("Collective", "Package lists more than 4096 assets: " + game.file("packages/huge.json")));

    writeGameFile("packages/anonymous.json", R"({"types": [{"id": "Bitmap", "files": [{"name": "x"}]}]})");
    // An entry without an id is fatal, whereas the packages above merely give null.
    EXPECT_FATAL(load("packages/anonymous"),
                 "Missing id attribute from <asset>, package: " + game.file("packages/anonymous.json") + ".");
}

// No update runs before the cancel, so the orders are still queued and no creator is called.
// Withdrawn orders do not count as finished, so the package stays incomplete.
TEST_F(CollectivePackageTest, CancelledLoadsNeverComplete) {
    ASSERT_NE(load("packages/forest"), nullptr);
    package->loadAssets();
    package->cancelLoads();
    twoFrames();
    EXPECT_FALSE(package->isLoadComplete());
    EXPECT_EQ(bitmaps->calls + texts->calls, 0);
}

// Destroying a package withdraws what it still waits for, so no delivery reaches freed memory.
TEST_F(CollectivePackageTest, DestroyingAPackageWithdrawsItsOrders) {
    ASSERT_NE(load("packages/forest"), nullptr);
    package->loadAssets();
    // Wakes the loader, so at the time of destruction orders may be queued, loading or finished.
    // The null pointer set afterwards keeps TearDown from destroying the package twice.
    collective->update();
    destroyPackage(package);
    package = nullptr;
    // Nothing is checked beyond getting through these updates, which would deliver to the
    // destroyed package if one of its orders were left.
    twoFrames();
}

}  // namespace
