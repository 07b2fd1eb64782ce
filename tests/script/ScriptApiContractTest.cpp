// The contract of the script API: every global that registerScriptApi adds, with its kind, its
// fields and its metatable's fields, compared with the checked-in table
// tests/fixtures/script/script_api.txt. After a deliberate change of the API, rewrite the table
// with VELL_UPDATE_SCRIPT_API=1 build/test/tests/tests_script --gtest_filter='ScriptApiContract*'
// and review its diff.

#include "ScriptTestSupport.h"

#include "script/bindings/ScriptApi.h"

#include <cstdlib>

namespace vell::test {
namespace {

// One line a global: "name kind", then for a table its keys (functions bare, other values with
// their kind) and the keys of its metatable; last the registry's "__GVecs".
const char* const kDescribe = R"(
local function keys(t)
    local list = {}
    for k, v in pairs(t) do
        if type(k) == 'string' then
            list[#list + 1] = type(v) == 'function' and k or (k .. '=' .. type(v))
        end
    end
    table.sort(list)
    return table.concat(list, ' ')
end
local function describe(name, value)
    local line = name .. ' ' .. type(value)
    if type(value) == 'table' then
        line = line .. ' {' .. keys(value) .. '}'
        local meta = getmetatable(value)
        if meta then line = line .. ' meta {' .. keys(meta) .. '}' end
    end
    return line
end
local names = {}
for name in pairs(_G) do
    if type(name) == 'string' and not __baseline[name] then names[#names + 1] = name end
end
table.sort(names)
local lines = {}
for _, name in ipairs(names) do lines[#lines + 1] = describe(name, _G[name]) end
lines[#lines + 1] = describe('registry.__GVecs', __gvecs)
lines[#lines + 1] = 'light userdata metatable is __GVecs: ' .. tostring(__lightMeta == __gvecs)
__contract = table.concat(lines, '\n') .. '\n'
)";

class ScriptApiContractTest : public ScriptFixture {};

TEST_F(ScriptApiContractTest, GlobalsMatchTheCheckedInTable) {
    ASSERT_TRUE(run("__baseline = {} for name in pairs(_G) do __baseline[name] = true end __baseline.__baseline = true "
                    "__baseline.__gvecs = true __baseline.__lightMeta = true __baseline.__contract = true"));
    registerScriptApi(*scripts);
    luaL_getmetatable(state, "__GVecs");
    lua_setglobal(state, "__gvecs");
    lua_pushlightuserdata(state, nullptr);
    ASSERT_NE(lua_getmetatable(state, -1), 0);
    lua_setglobal(state, "__lightMeta");
    lua_pop(state, 1);
    ASSERT_TRUE(run(kDescribe));
    lua_getglobal(state, "__contract");
    std::string actual = lua_tostring(state, -1);
    lua_pop(state, 1);

    std::string path = fixturePath("script/script_api.txt");
    if (std::getenv("VELL_UPDATE_SCRIPT_API") != nullptr) writeAll(path, actual);
    EXPECT_EQ(actual, readAll(path)) << "actual:\n" << actual;
}

}  // namespace
}  // namespace vell::test
