#include "core/HashId.h"

#include "core/CString.h"
#include "core/Hash.h"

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

NamedId::NamedId(const char* text) {
    name.hash = hashName(text);
    copyName(name.text, text, sizeof(name.text));
    id = name.hash;
}

}  // namespace vell
