#pragma once
// A core context over a temporary game folder with an asset service registered in it, and small
// counting assets and creators whose loads read real files from that folder.

#include "TestSupport.h"
#include "WaitFor.h"

#include "assets/Asset.h"
#include "assets/AssetCreator.h"
#include "assets/AssetDelegate.h"
#include "assets/AssetOrder.h"
#include "assets/AssetStorage.h"
#include "assets/Collective.h"
#include "assets/CollectiveWorker.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/FileStream.h"
#include "core/Hash.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vell::test {

// How many assets of a kind were made and destroyed.
struct AssetCounts {
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
    int alive() const { return created - destroyed; }
};

// A door a test opens for a creator that waits in its load.
class Gate {
public:
    // Blocks until opened; notes that somebody is waiting.
    void pass() {
        std::unique_lock<std::mutex> hold(mutex_);
        ++waiting_;
        changed_.notify_all();
        if (!changed_.wait_for(hold, kWaitLimit, [&] { return open_; }))
            ADD_FAILURE() << "the gate was never opened";
    }
    void waitForVisitor() {
        std::unique_lock<std::mutex> hold(mutex_);
        if (!changed_.wait_for(hold, kWaitLimit, [&] { return waiting_ > 0; }))
            ADD_FAILURE() << "nobody came to the gate";
    }
    void open() {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// Holds the storage lock on another thread, as the loader does during a load, until it goes.
class LockHolder {
public:
    explicit LockHolder(AssetStorage& storage)
        : thread_([this, &storage] {
              StorageLock hold(storage.mutex());
              held_.open();
              release_.pass();
          }) {
        held_.pass();
    }
    ~LockHolder() {
        release_.open();
        thread_.join();
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    Gate held_;
    Gate release_;
    std::thread thread_;
};

// An asset whose load reads its text source file.
class TestAsset : public Asset {
public:
    TestAsset(Collective* collective, const HashId& key, uint32_t type, AssetCounts& counts)
        : Asset(collective, key), type_(type), counts_(counts) {
        ++counts_.created;
    }
    ~TestAsset() override {
        for (Asset* part : parts) part->release();
        ++counts_.destroyed;
    }
    uint32_t assetType() const override { return type_; }
    uint32_t formatType() const override { return type_; }
    bool load() override {
        std::unique_ptr<FileStream> stream = openStream(AssetFileText, nullptr);
        if (stream == nullptr) return false;
        text.assign(reinterpret_cast<const char*>(stream->data()), stream->size());
        return true;
    }

    std::string text;
    std::vector<Asset*> parts;  // assets this one holds a reference to (a set and its members)

private:
    uint32_t type_;
    AssetCounts& counts_;
};

// Makes TestAssets of one type, counting its calls; a hook runs before each load.
class TestCreator : public AssetCreator {
public:
    explicit TestCreator(const char* typeName) : type_(hashName(typeName)) {}
    uint32_t assetType() const override { return type_; }
    Asset* create(Collective* collective, const HashId& key) override {
        ++calls;
        if (beforeLoad) beforeLoad(key);
        auto* asset = new TestAsset(collective, key, type_, counts);
        if (!asset->load()) {
            delete asset;
            return nullptr;
        }
        return asset;
    }

    AssetCounts counts;
    std::atomic<int> calls{0};
    std::function<void(const HashId&)> beforeLoad;

private:
    uint32_t type_;
};

// Makes and loads one asset class, as the format's creator does: a refused load gives null, and
// an exception passes on after the asset is destroyed.
template <class T>
class LoadingCreator : public AssetCreator {
public:
    explicit LoadingCreator(uint32_t type) : type_(type) {}
    explicit LoadingCreator(const char* typeName) : type_(hashName(typeName)) {}
    uint32_t assetType() const override { return type_; }
    Asset* create(Collective* collective, const HashId& key) override {
        std::unique_ptr<T> asset(new T(collective, key));
        if (!asset->load()) return nullptr;
        return asset.release();
    }

private:
    uint32_t type_;
};

// Records deliveries; optionally keeps the assets it receives.
class RecordingDelegate : public AssetDelegate {
public:
    struct Delivery {
        std::string key;
        int32_t status;
        Asset* asset;
    };
    void assetLoaded(AssetOrder& order) override {
        deliveries.push_back({order.key().text, order.status(), order.asset()});
        if (keep && order.asset() != nullptr) kept.push_back(order.takeAsset());
        if (onDelivery) onDelivery(order);
    }
    void releaseKept() {
        for (Asset* asset : kept) asset->release();
        kept.clear();
    }

    bool keep = false;
    std::vector<Delivery> deliveries;
    std::vector<Asset*> kept;
    std::function<void(AssetOrder&)> onDelivery;
};

// A game folder, a core context whose base folder it is and the service "Collective".
class AssetServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        static TempDir documents;
        setenv("VELL_DOCUMENTS_DIR", documents.path().c_str(), 1);
        context = CoreContext::create(CoreContextDesc{}, 0);
        context->environment()->setBasePath(FilePath(game.path()));
        collective = std::make_unique<Collective>(context);
        context->addService(hashName("Collective"), collective.get());
    }
    // Waits until the loader has nothing queued or loading; a generous bound turns a hang into a failure.
    void waitIdle() {
        ASSERT_TRUE(test::waitUntil([&] { return collective->worker()->isIdle(); })) << "the loader never became idle";
    }
    // One frame that wakes the loader, then the frame that delivers what it loaded.
    void twoFrames() {
        collective->update();
        waitIdle();
        collective->update();
    }

    void TearDown() override {
        if (collective != nullptr) {
            context->removeService(hashName("Collective"));
            collective.reset();
        }
        CoreContext::destroy(context);
    }

    // Writes a file below the game folder, making its folders.
    void writeGameFile(const std::string& relative, const std::string& content) {
        std::filesystem::path path = std::filesystem::path(game.path()) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    void loadConfig(const std::string& json, const std::vector<std::string>& tags = {}) {
        writeGameFile("files-config.json", json);
        collective->loadAssetsConfig(tags, FilePath("files-config.json"));
    }
    // A config with one type whose text sources are "<folder>/<key>.txt", and a creator for it.
    std::shared_ptr<TestCreator> simpleType(const char* type, const char* folder) {
        loadConfig(std::string(R"({"types": [{"id": ")") + type + R"(", "paths": [{"path": ")" + folder +
                   R"(", "extensions": [".txt"], "type": "text", "flags": ["source"]}]}]})");
        auto creator = std::make_shared<TestCreator>(type);
        collective->registerCreator(creator);
        return creator;
    }

    TempDir game;
    CoreContext* context = nullptr;
    std::unique_ptr<Collective> collective;
};

}  // namespace vell::test
