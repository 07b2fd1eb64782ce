#pragma once
// The frame thread's own index of the assets it has got, by type and key hash, in one flat
// open-addressing table (linear probing, removal by backward shift), so that a hit there takes
// no lock. The storage keeps it in step with its maps; see AssetStorage for who may touch it.

#include <cstdint>
#include <vector>

namespace vell {

class Asset;

class AssetHitIndex {
public:
    // The asset stored under the type and key hash, or null.
    Asset* find(uint32_t type, uint32_t keyHash) const {
        if (count_ == 0) return nullptr;
        const uint64_t key = packKey(type, keyHash);
        for (uint32_t i = home(type, keyHash);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.asset == nullptr) return nullptr;
            if (slot.key == key) return slot.asset;
        }
    }
    // Stores the asset, replacing what the same type and key had. Grows the table when it is
    // half full.
    void insert(uint32_t type, uint32_t keyHash, Asset* asset);
    // Removes the entry of the type and key, if any.
    void erase(uint32_t type, uint32_t keyHash);
    uint32_t size() const { return count_; }

private:
    struct Slot {
        uint64_t key = 0;
        Asset* asset = nullptr;  // null: empty
    };

    static uint64_t packKey(uint32_t type, uint32_t keyHash) { return (uint64_t{type} << 32) | keyHash; }
    // Key hashes are hashes already; the type is mixed in so that one key of two types spreads.
    uint32_t home(uint32_t type, uint32_t keyHash) const {
        uint32_t mixed = (keyHash ^ (type * 0x9E3779B9u)) * 0x85EBCA6Bu;
        return (mixed ^ (mixed >> 16)) & mask_;
    }
    uint32_t homeOf(uint64_t key) const { return home(static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key)); }
    void grow();

    std::vector<Slot> slots_;  // a power of two in size, or empty
    uint32_t mask_ = 0;
    uint32_t count_ = 0;
};

}  // namespace vell
