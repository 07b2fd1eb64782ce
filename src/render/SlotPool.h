#pragma once
// A fixed pool of records handed out through slots: every slot points at one record and sits on
// either the free chain or the taken chain. Taking moves the head slot of the free chain to the
// taken chain and hands out its record; giving back moves the head slot of the taken chain to the
// free chain and points it at the returned record. Nothing is allocated after init; the storage
// (records, slots and in-use flags) belongs to the owner of the pool.

#include "core/Log.h"

#include <cstdint>

namespace vell {

template <class T>
class SlotPool {
public:
    struct Slot {
        T* record = nullptr;
        Slot* next = nullptr;
    };

    // Every record free, record i in slot i, slot 0 the head of the free chain.
    void init(T* records, Slot* slots, uint8_t* inUse, uint32_t count) {
        records_ = records;
        slots_ = slots;
        inUse_ = inUse;
        count_ = count;
        taken_ = nullptr;
        free_ = count > 0 ? &slots[0] : nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            slots[i].record = &records[i];
            slots[i].next = i + 1 < count ? &slots[i + 1] : nullptr;
            inUse[i] = 0;
        }
        takenCount_ = 0;
    }

    // A free record, or null when every record is taken.
    T* take() {
        Slot* slot = free_;
        if (slot == nullptr) return nullptr;
        free_ = slot->next;
        slot->next = taken_;
        taken_ = slot;
        inUse_[slot->record - records_] = 1;
        ++takenCount_;
        return slot->record;
    }

    // A record that is not one of the pool's, or one that is not taken, is fatal.
    void give(T* record) {
        const auto address = reinterpret_cast<uintptr_t>(record);
        const auto first = reinterpret_cast<uintptr_t>(records_);
        const uintptr_t offset = address - first;
        if (address < first || offset >= static_cast<uintptr_t>(count_) * sizeof(T) || offset % sizeof(T) != 0)
            fatal("SlotPool", "Record %p is not from the pool", static_cast<void*>(record));
        const uintptr_t index = offset / sizeof(T);
        if (inUse_[index] == 0 || taken_ == nullptr)
            fatal("SlotPool", "Record %p given back twice", static_cast<void*>(record));
        inUse_[index] = 0;
        Slot* slot = taken_;
        taken_ = slot->next;
        slot->record = record;
        slot->next = free_;
        free_ = slot;
        --takenCount_;
    }

    bool isTaken(const T* record) const { return inUse_[record - records_] != 0; }
    uint32_t takenCount() const { return takenCount_; }
    uint32_t freeCount() const { return count_ - takenCount_; }
    uint32_t capacity() const { return count_; }
    T* record(uint32_t index) const { return &records_[index]; }

private:
    T* records_ = nullptr;
    Slot* slots_ = nullptr;
    uint8_t* inUse_ = nullptr;
    uint32_t count_ = 0;
    uint32_t takenCount_ = 0;
    Slot* free_ = nullptr;
    Slot* taken_ = nullptr;
};

}  // namespace vell
