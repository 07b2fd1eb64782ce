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
    if (count_ == kMaxTagNames) fatal("VellContext", "Out of entity tags");
    Tag& tag = tags_[count_];
    copyName(tag.name, name, sizeof(tag.name));
    tag.id = id;
    return static_cast<uint8_t>(count_++);
}

uint8_t EntityTagTable::findTagId(const char* name) const { return findTagIndexById(hashName(name)); }

uint8_t EntityTagTable::findTagIndexById(uint32_t id) const {
    for (uint32_t i = 0; i < count_; ++i)
        if (tags_[i].id == id) return static_cast<uint8_t>(i);
    return kNoTag;
}

const char* EntityTagTable::getTagName(uint8_t index) const { return index < count_ ? tags_[index].name : ""; }

}  // namespace vell
