#include "core/ReportOnce.h"

#include "core/CoreLimits.h"

#include <cstdio>

namespace vell {

namespace {

constexpr uint32_t kTableSize = 2 * kReportOncePlaceCapacity;  // at most half full
static_assert((kTableSize & (kTableSize - 1)) == 0, "the place table's size is a power of two");

// The slot a key is looked for from.
uint32_t home(uint64_t key) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & (kTableSize - 1);
}

}  // namespace

ReportPlace::ReportPlace(const char* reporter) : key_(14695981039346656037ull) { mix('r', reporter); }

ReportPlace& ReportPlace::scriptLine(const char* where) { return mix('s', where); }
ReportPlace& ReportPlace::file(const char* path) { return mix('f', path); }
ReportPlace& ReportPlace::entity(const char* path) { return mix('e', path); }
ReportPlace& ReportPlace::component(const char* type) { return mix('c', type); }
ReportPlace& ReportPlace::componentName(const char* name) { return mix('n', name); }
ReportPlace& ReportPlace::componentNumber(uint32_t number) {
    char text[16];
    std::snprintf(text, sizeof(text), "%u", number);
    return mix('x', number != 0 ? text : nullptr);
}
ReportPlace& ReportPlace::property(const char* name) { return mix('p', name); }
ReportPlace& ReportPlace::item(const char* name) { return mix('i', name); }

// FNV-1a over the field's letter, whether it is given, and its text up to its end: no two
// different field lists give the same bytes.
ReportPlace& ReportPlace::mix(char field, const char* text) {
    auto add = [this](uint8_t byte) { key_ = (key_ ^ byte) * 1099511628211ull; };
    add(static_cast<uint8_t>(field));
    add(text != nullptr ? 1 : 0);
    if (text == nullptr) return *this;
    for (; *text != '\0'; ++text) add(static_cast<uint8_t>(*text));
    add(0);
    return *this;
}

ReportOnce::ReportOnce()
    : table_(new uint64_t[kTableSize]()), order_(new uint64_t[kReportOncePlaceCapacity]()) {}

ReportOnce::~ReportOnce() = default;

bool ReportOnce::first(const ReportPlace& place) {
    const uint64_t key = place.key() != 0 ? place.key() : 1;
    MutexLock hold(mutex_);
    uint32_t slot = find(key);
    if (table_[slot] == key) return false;
    if (count_ == kReportOncePlaceCapacity) {
        forget(order_[next_]);
        slot = find(key);
    } else {
        ++count_;
    }
    table_[slot] = key;
    order_[next_] = key;
    next_ = (next_ + 1) % kReportOncePlaceCapacity;
    return true;
}

bool ReportOnce::has(const ReportPlace& place) {
    const uint64_t key = place.key() != 0 ? place.key() : 1;
    MutexLock hold(mutex_);
    return table_[find(key)] == key;
}

uint32_t ReportOnce::size() {
    MutexLock hold(mutex_);
    return count_;
}

// The key's slot, or the empty slot where it would go.
uint32_t ReportOnce::find(uint64_t key) const {
    uint32_t slot = home(key);
    while (table_[slot] != 0 && table_[slot] != key) slot = (slot + 1) & (kTableSize - 1);
    return slot;
}

// Empties the key's slot and moves back the keys after it that could not sit where they belong.
void ReportOnce::forget(uint64_t key) {
    uint32_t hole = find(key);
    if (table_[hole] != key) return;
    for (uint32_t slot = (hole + 1) & (kTableSize - 1); table_[slot] != 0; slot = (slot + 1) & (kTableSize - 1)) {
        // A key may fill the hole when its home is not cyclically within (hole, slot].
        const uint32_t wanted = home(table_[slot]);
        const bool between = hole <= slot ? (hole < wanted && wanted <= slot) : (hole < wanted || wanted <= slot);
        if (between) continue;
        table_[hole] = table_[slot];
        hole = slot;
    }
    table_[hole] = 0;
}

}  // namespace vell
