// Feeds arbitrary bytes to the draw-style reader. A style it accepts has at most four parts per
// stage, each a non-empty name of at most 47 characters without ";" and with its own hash, and
// its description points at exactly those names; a refused style keeps no parts.

#include "core/DataStream.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "render/DrawStyleAsset.h"
#include "gpu/RendererShader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void checkParts(const vell::DrawStyleAsset& style, uint32_t count, bool vertex, const char* const* names) {
    if (count > vell::kMaxShaderParts) std::abort();
    for (uint32_t i = 0; i < vell::kMaxShaderParts; ++i) {
        if (i >= count) {
            if (names[i] != nullptr) std::abort();
            continue;
        }
        const vell::HashId& part = vertex ? style.vertexPart(i) : style.fragmentPart(i);
        const size_t length = std::strlen(part.text);
        if (length == 0 || length > 47 || std::strchr(part.text, ';') != nullptr) std::abort();
        if (part.hash != vell::hashName(part.text) || names[i] != part.text) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    vell::StaticDataStream stream(data, static_cast<uint32_t>(size));
    vell::DrawStyleAsset style(nullptr, vell::HashId("fuzz"));
    const bool loaded = style.loadFromStream(stream);
    if (!loaded) {
        if (style.vertexPartCount() != 0 || style.fragmentPartCount() != 0) std::abort();
        return 0;
    }
    vell::ShaderProgramDesc desc;
    style.getShaderDesc(desc);
    if (desc.vertexPartCount != style.vertexPartCount() || desc.fragmentPartCount != style.fragmentPartCount())
        std::abort();
    checkParts(style, desc.vertexPartCount, true, desc.vertexParts);
    checkParts(style, desc.fragmentPartCount, false, desc.fragmentParts);
    return 0;
}
