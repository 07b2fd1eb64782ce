/*
 * Inserts, erases and grows entries of a linear-probing table whose size stays a power of two, so
 * that mask_ can wrap the probe index.
 */
#include "assets/AssetHitIndex.h"

namespace vell {

namespace {

constexpr uint32_t kFirstCapacity = 64;

}  // namespace

void AssetHitIndex::insert(uint32_t type, uint32_t keyHash, Asset* asset) {
    // At most half the slots are ever used, so a probe loop meets an empty slot and ends. With 64
    // slots the 33rd insert gives 2 * 33 > 64 and the table grows to 128.
    if (2 * (count_ + 1) > slots_.size()) grow();
    const uint64_t key = packKey(type, keyHash);
    for (uint32_t i = home(type, keyHash);; i = (i + 1) & mask_) {
        Slot& slot = slots_[i];
        if (slot.asset == nullptr) {
            slot = Slot{key, asset};
            ++count_;
            return;
        }
        if (slot.key == key) {
            slot.asset = asset;
            return;
        }
    }
}

void AssetHitIndex::erase(uint32_t type, uint32_t keyHash) {
    if (count_ == 0) return;
    const uint64_t key = packKey(type, keyHash);
    uint32_t hole = home(type, keyHash);
    for (;; hole = (hole + 1) & mask_) {
        if (slots_[hole].asset == nullptr) return;
        if (slots_[hole].key == key) break;
    }
    // Moves back every later entry of the run that may sit in the hole: one whose home is not
    // cyclically in (hole, next].
    for (uint32_t next = (hole + 1) & mask_; slots_[next].asset != nullptr; next = (next + 1) & mask_) {
        uint32_t wanted = homeOf(slots_[next].key);
        // With hole 5 and next 7, an entry whose home is 5 moves back, while one with home 6
        // stays, as its probe never passes 5. The second case is a run that wraps past the table's
        // end.
        bool reachable = hole <= next ? (wanted <= hole || wanted > next) : (wanted <= hole && wanted > next);
        if (reachable) {
            slots_[hole] = slots_[next];
            hole = next;
        }
    }
    slots_[hole] = Slot{};
    --count_;
}

void AssetHitIndex::grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(old.empty() ? kFirstCapacity : 2 * old.size());
    mask_ = static_cast<uint32_t>(slots_.size()) - 1;
    // The inserts below count the entries anew.
    count_ = 0;
    for (const Slot& slot : old) {
        if (slot.asset != nullptr) insert(static_cast<uint32_t>(slot.key >> 32), static_cast<uint32_t>(slot.key), slot.asset);
    }
}

}  // namespace vell
