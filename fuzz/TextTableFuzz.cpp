// Feeds arbitrary documents to the text table: it reads what it can, never writes past its
// limits, and every text it keeps is valid, terminated and within its slots.

#include "assets/formats/TextTable.h"
#include "core/DataStream.h"
#include "core/Exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vell;

namespace {

void checkText(const LocalizedText& text) {
    if (text.length >= kMaxTextCodePoints || text.codePoints[text.length] != 0) std::abort();
    for (uint32_t i = 0; i < text.length; ++i) {
        const uint32_t c = text.codePoints[i];
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    // Tables are reused across inputs (loads append), as a fresh 4 MB table per input would
    // make the run crawl; a new one starts when full and every 64 loads.
    static TextTable* table = nullptr;
    static uint32_t loads = 0;
    if (table == nullptr || table->count() == kMaxTextEntries || ++loads % 64 == 0) {
        delete table;
        table = new TextTable();
    }
    StaticDataStream stream(data, static_cast<uint32_t>(size));
    const uint32_t before = table->count();
    const uint32_t platform = size > 0 ? data[0] % 5 : kTextPlatformDesktop;
    if (!table->load(stream, "fuzz", platform) && table->count() != before) std::abort();
    if (table->count() > kMaxTextEntries || table->count() < before) std::abort();
    for (uint32_t i = 0; i < table->count(); ++i) checkText(table->entry(i).text);
    if (table->count() > 0) table->findText(table->entry(table->count() - 1).id);
    return 0;
}
