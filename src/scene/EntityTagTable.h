#pragma once
// The engine's table of entity tag names: up to kMaxTagNames names, each known to entities by its
// index. The engine context owns one; names are added on first use and never removed. Adding is
// guarded by a recursive mutex so that any thread may extend the table; lookups take no lock: an
// entry is written whole before the count that publishes it.

#include "core/Mutex.h"
#include "scene/SceneLimits.h"

#include <atomic>
#include <cstdint>

namespace vell {

class EntityTagTable {
public:
    // The index of the name, added when new. A name of 28 characters or more, or a name beyond
    // the table's kMaxTagNames, is fatal.
    uint8_t getTagId(const char* name);
    // The index of the name, or kNoTag when it is not in the table. Takes no lock.
    uint8_t findTagId(const char* name) const;
    uint8_t findTagIndexById(uint32_t id) const;
    // The empty text for an index out of range.
    const char* getTagName(uint8_t index) const;
    uint32_t getCount() const { return count_.load(std::memory_order_acquire); }

private:
    struct Tag {
        uint32_t id;
        char name[kTagNameSize];
    };

    Mutex mutex_{MutexRecursive};
    Tag tags_[kMaxTagNames] = {};
    std::atomic<uint32_t> count_{0};
};

}  // namespace vell
