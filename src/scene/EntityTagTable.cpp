/*
 * Maps tag names to small indices, appending a name the first time it is asked for and comparing
 * names by hash only. Adding runs under the mutex, while lookups read without it up to the
 * published count.
 */
#include "scene/EntityTagTable.h"

#include "core/CString.h"
#include "core/Hash.h"
#include "core/Log.h"
#include "core/Mutex.h"

namespace vell {

uint8_t EntityTagTable::getTagId(const char* name) {
    const uint32_t id = hashName(name);
    MutexLock hold(mutex_);
    const uint8_t found = findTagIndexById(id);
    if (found != kNoTag) return found;
    const uint32_t count = count_.load(std::memory_order_relaxed);  // only writers, under the lock, change it
    if (count == kMaxTagNames) fatal("VellContext", "Out of entity tags");
    Tag& tag = tags_[count];
    copyName(tag.name, name, sizeof(tag.name));
    tag.id = id;
    // The release store comes after the entry is filled and pairs with the acquire loads in the
    // lookups, so a reader that sees count 4 also sees tag 3 complete.
    count_.store(count + 1, std::memory_order_release);
    return static_cast<uint8_t>(count);
}

uint8_t EntityTagTable::findTagId(const char* name) const { return findTagIndexById(hashName(name)); }

uint8_t EntityTagTable::findTagIndexById(uint32_t id) const {
    const uint32_t count = count_.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i)
        if (tags_[i].id == id) return static_cast<uint8_t>(i);
    return kNoTag;
}

const char* EntityTagTable::getTagName(uint8_t index) const {
    return index < count_.load(std::memory_order_acquire) ? tags_[index].name : "";
}

}  // namespace vell
