#include "core/HashId.h"

#include "core/CString.h"
#include "core/Hash.h"

#include <algorithm>
#include <atomic>

namespace vell {

namespace {

template <uint32_t N>
void setHashed(uint32_t& hash, char (&text)[N], const char* name) {
    if (name == nullptr) name = "";
    if (name[0] == '#') {
        parseUInt32(name + 1, hash);
        text[0] = '\0';
        return;
    }
    copyBounded(text, name, N);
    hash = hashName(name);
}

}  // namespace

void HashId::set(const char* name) {
    setHashed(hash, text, name);
}

void ShortHashId::set(const char* name) {
    setHashed(hash, text, name);
}

namespace {

// The texts of the NamedIds made so far. Entries are claimed by a counter and published by their
// own flag, so that constants made at once on several threads (function statics) need no lock.
struct KnownNames {
    std::atomic<uint32_t> claimed{0};
    ShortHashId names[kKnownNameCount];
    std::atomic<bool> published[kKnownNameCount] = {};
};

KnownNames& knownNames() {
    static KnownNames names;
    return names;
}

void noteName(const ShortHashId& name) {
    KnownNames& known = knownNames();
    if (knownName(name.hash) != nullptr) return;
    const uint32_t slot = known.claimed.fetch_add(1, std::memory_order_relaxed);
    if (slot >= kKnownNameCount) return;
    known.names[slot] = name;
    known.published[slot].store(true, std::memory_order_release);
}

}  // namespace

NamedId::NamedId(const char* text) {
    name.hash = hashName(text);
    copyName(name.text, text, sizeof(name.text));
    id = name.hash;
    noteName(name);
}

std::string typeIdName(uint32_t id) {
    const char* name = knownName(id);
    return name != nullptr ? std::string(name) : std::to_string(id);
}

const char* knownName(uint32_t hash) {
    KnownNames& known = knownNames();
    const uint32_t count = std::min(known.claimed.load(std::memory_order_relaxed), kKnownNameCount);
    for (uint32_t i = 0; i < count; ++i) {
        if (known.published[i].load(std::memory_order_acquire) && known.names[i].hash == hash)
            return known.names[i].text;
    }
    return nullptr;
}

}  // namespace vell
