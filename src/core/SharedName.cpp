/*
 * Keeps equal names as one heap record, a holder count with the characters behind it. Construction
 * finds or makes the record, copying adds a holder, moving hands the pointer over with the count
 * unchanged, and release takes a holder off and frees the record at zero. The counts and the map
 * change only under the table's lock.
 */
#include "core/SharedName.h"

#include "core/Mutex.h"

#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

namespace vell {

struct SharedName::Entry {
    uint32_t holders;
    uint32_t length;
    // The text follows, with its NUL.
    char* text() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

struct Table {
    Mutex mutex;
    // Keyed by the entry's own text.
    std::unordered_map<std::string_view, SharedName::Entry*> entries;
};

// Made once and never destroyed: holders destroyed at exit may still release into it.
Table& table() {
    static Table* const made = new Table();
    return *made;
}

}  // namespace

SharedName::SharedName(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    const std::string_view key(text);
    Table& names = table();
    MutexLock hold(names.mutex);
    const auto found = names.entries.find(key);
    if (found != names.entries.end()) {
        entry_ = found->second;
        ++entry_->holders;
        return;
    }
    void* memory = ::operator new(sizeof(Entry) + key.size() + 1);
    entry_ = new (memory) Entry{1, static_cast<uint32_t>(key.size())};
    std::memcpy(entry_->text(), text, key.size() + 1);
    // The key views the record's own text, not the caller's, which may be gone after this call.
    names.entries.emplace(std::string_view(entry_->text(), key.size()), entry_);
}

SharedName::SharedName(const SharedName& other) : entry_(other.entry_) {
    if (entry_ == nullptr) return;
    MutexLock hold(table().mutex);
    ++entry_->holders;
}

SharedName& SharedName::operator=(const SharedName& other) {
    // Covers self-assignment and two holders of one name. Past it, other's own hold keeps its
    // entry alive while this one is released.
    if (entry_ == other.entry_) return *this;
    release();
    entry_ = other.entry_;
    if (entry_ != nullptr) {
        MutexLock hold(table().mutex);
        ++entry_->holders;
    }
    return *this;
}

SharedName& SharedName::operator=(SharedName&& other) noexcept {
    if (this != &other) {
        release();
        entry_ = other.entry_;
        other.entry_ = nullptr;
    }
    return *this;
}

const char* SharedName::c_str() const { return entry_ != nullptr ? entry_->text() : ""; }

void SharedName::release() {
    if (entry_ == nullptr) return;
    Entry* entry = entry_;
    entry_ = nullptr;
    Table& names = table();
    MutexLock hold(names.mutex);
    // Reaching zero and erasing happen under one lock, so no constructor can find a record about
    // to be freed.
    if (--entry->holders != 0) return;
    // Erased before the record is freed, since the map's key points into its text.
    names.entries.erase(std::string_view(entry->text(), entry->length));
    entry->~Entry();
    ::operator delete(entry);
}

uint32_t SharedName::heldCount() {
    Table& names = table();
    MutexLock hold(names.mutex);
    return static_cast<uint32_t>(names.entries.size());
}

}  // namespace vell
