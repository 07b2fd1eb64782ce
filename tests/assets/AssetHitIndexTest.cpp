#include "TestSupport.h"

#include "assets/AssetHitIndex.h"

#include <cstdint>
#include <map>
#include <random>
#include <utility>

using namespace vell;

namespace {

// Stand-ins for assets: the index only stores and compares the pointers.
Asset* fakeAsset(uint32_t n) { return reinterpret_cast<Asset*>(static_cast<uintptr_t>(16 * (n + 1))); }

// Random inserts, replacements and erasures over a small key space, so that runs collide, wrap
// round the end of the table and the table grows, checked against a map after every step.
TEST(AssetHitIndexTest, AgreesWithAMapThroughInsertsAndErasures) {
    constexpr uint32_t kTypes = 3;
    constexpr uint32_t kHashes = 400;
    AssetHitIndex index;
    std::map<std::pair<uint32_t, uint32_t>, Asset*> model;
    std::mt19937 random(3);
    for (uint32_t step = 0; step < 40000; ++step) {
        // Filling for the first half, emptying for the second.
        const uint32_t insertPercent = step < 20000 ? 70 : 25;
        const uint32_t type = 1 + random() % kTypes;
        const uint32_t hash = random() % kHashes;
        if (random() % 100 < insertPercent) {
            Asset* asset = fakeAsset(step);
            index.insert(type, hash, asset);
            model[{type, hash}] = asset;
        } else {
            index.erase(type, hash);
            model.erase({type, hash});
        }
        ASSERT_EQ(index.size(), model.size()) << "step " << step;
        if (step % 97 != 0) continue;
        for (uint32_t t = 1; t <= kTypes; ++t) {
            for (uint32_t h = 0; h < kHashes; ++h) {
                auto found = model.find({t, h});
                ASSERT_EQ(index.find(t, h), found != model.end() ? found->second : nullptr)
                    << "step " << step << " type " << t << " hash " << h;
            }
        }
    }
    for (const auto& entry : model) index.erase(entry.first.first, entry.first.second);
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.find(1, 0), nullptr);
}

}  // namespace
