/*
 * Changes one bit of a mask held as text: the text is parsed to a 32-bit number, the bit is set or
 * cleared, and a new text is pushed.
 */
#include "script/bindings/BitfieldModule.h"

#include "core/Bitfield.h"
#include "script/LuaScriptContext.h"

#include <lua.hpp>

#include <cstring>

namespace vell {

namespace {

LuaScriptContext* context() { return LuaScriptContext::instance(); }

// Digit i + 1 of the text is bit i mod 32; any digit but '1' is a 0 bit.
uint32_t parseMask(const char* text) {
    // The first character is skipped unread: "b101" gives bits 0 and 2, so 5. Comparing i + 1 with
    // the length keeps an empty text at mask 0.
    size_t length = std::strlen(text);
    uint32_t mask = 0;
    for (size_t i = 0; i + 1 < length; ++i)
        if (text[i + 1] == '1') mask |= 1u << (i % 32);
    return mask;
}

template <bool Set>
int changeBit(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 2);
    LuaScriptContext* c = context();
    uint32_t mask = parseMask(c->getString(1));
    // Unsigned arithmetic makes the wrap work: 1 gives bit 0, 33 also bit 0, and 0 becomes
    // 0xFFFFFFFF, so bit 31.
    uint32_t bit = (static_cast<uint32_t>(c->getInt(2)) - 1u) % 32u;
    mask = Set ? setBits(mask, 1u << bit) : clearBits(mask, 1u << bit);
    char text[kBitfieldTextSize];
    bitfieldToString(text, mask);
    c->pushString(text);
    return c->endCall();
}

}  // namespace

void registerBitfieldModule(LuaScriptContext& context) {
    static const luaL_Reg functions[] = {{"enable", changeBit<true>}, {"disable", changeBit<false>}, {nullptr, nullptr}};
    LuaScriptContext::openModule(context.getState(), "Bitfield", functions);
    // Takes the module table off the stack again.
    lua_pop(context.getState(), 1);
}

}  // namespace vell
