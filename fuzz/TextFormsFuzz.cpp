// Feeds arbitrary text to the text-form parsers: entity paths, bit masks, vectors, matrices and
// lists. Parsers may raise Exception and nothing else; what they read writes back readably.

#include "core/Bitfield.h"
#include "core/Exception.h"
#include "core/HashId.h"
#include "core/NamePath.h"
#include "core/TextForms.h"
#include "core/math/Matrix44.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vell;

namespace {

void checkPath(const char* text) {
    NamePath path;
    path.parse(text);
    char written[kMaxNamePathNames * 48 + 1024];
    if (!path.toString(written, sizeof(written))) std::abort();
    bool shortNames = true;
    for (uint32_t i = 0; i < path.size(); ++i) shortNames = shortNames && std::strlen(path.component(i).text) < 47;
    NamePath again;
    again.parse(written);
    // A final empty name has no text form ("a//" reads as "a" and ""), so it cannot round-trip.
    const bool emptyLast = path.size() > 0 && path.component(path.size() - 1).text[0] == '\0';
    if (shortNames && !emptyLast && path.size() < kMaxNamePathNames && !again.equals(path)) std::abort();
    char small[8];
    path.toString(small, sizeof(small));
    if (std::strlen(small) >= sizeof(small)) std::abort();
}

bool allFinite(const std::vector<float>& values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* c = text.c_str();  // stops at the first NUL, as every caller's text does

    checkPath(c);

    char mask[kBitfieldTextSize];
    const uint32_t bits = parseBitfield(c);
    bitfieldToString(mask, bits);
    if (parseBitfield(mask) != bits) std::abort();

    Vector3 v;
    tryParseVec3(c, v);
    Quaternion q;
    tryParseQuat(c, q);
    Matrix44 m;
    if (tryParseMat44(c, m) && allFinite(std::vector<float>(m.m, m.m + 16))) {
        Matrix44 back;
        if (!tryParseMat44(mat44ToText(m).c_str(), back)) std::abort();
    }

    std::vector<float> floats;
    if (tryParseFloatList(c, floats) && allFinite(floats)) {
        std::vector<float> back;
        if (!tryParseFloatList(floatListToText(floats).c_str(), back) || back.size() != floats.size()) std::abort();
    }
    std::vector<Vector3> triples;
    if (tryParseVec3List(c, triples)) {
        std::vector<Vector3> back;
        tryParseVec3List(vec3ListToText(triples).c_str(), back);
    }
    std::vector<std::string> strings;
    tryParseStringList(c, strings);
    std::vector<HashId> ids;
    tryParseHashIdList(c, ids);
    hashIdListToText(ids);

    HashId fixed[4];
    if (splitHashIdList(c, fixed, 4) > 4) std::abort();
    uint32_t numbers[4];
    if (parseUInt32List(c, numbers, 4) > 4) std::abort();
    trimText(text);
    toWideString(c);
    return 0;
}
