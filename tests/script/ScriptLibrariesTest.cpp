// What the runtime's libraries let a script do: coroutines nest up to a limit and keep the
// runtime's behaviour below it, no file is read by path, and load and loadstring take source text
// only. Under AddressSanitizer and UBSan.

#include "ScriptSceneSupport.h"

#include "script/ScriptLimits.h"

#include <gtest/gtest.h>

#include <string>

namespace vell::test {
namespace {

using ScriptLibrariesTest = ScriptFixture;

const std::string kNestedTooDeep =
    "Coroutines nested more than " + std::to_string(kMaxLibraryCallDepth) + " deep";

// The nesting that passes the limit fails at the line of its resume (or, when tail calls left no
// frame there, the innermost line of a resumer), as a script error that pcall catches; the count
// goes back as the coroutines return, fail or yield.
TEST_F(ScriptLibrariesTest, CoroutinesNestedPastTheLimitAreAScriptErrorAtTheLineOfTheResume) {
    ASSERT_TRUE(run("function nest(n)\n if n == 0 then return 'deep' end\n return coroutine.wrap(nest)(n - 1)\nend\n"
                    "function resumeNest(n)\n if n == 0 then return 'deep' end\n"
                    " local ok, value = coroutine.resume(coroutine.create(resumeNest), n - 1)\n"
                    " if not ok then error(value, 0) end\n return value\nend"));
    const std::string limit = std::to_string(kMaxLibraryCallDepth);
    const std::string past = std::to_string(kMaxLibraryCallDepth + 1);
    for (const char* nest : {"nest", "resumeNest"}) {
        SCOPED_TRACE(nest);
        const std::string line = std::string(nest) == "nest" ? "1" : "7";
        EXPECT_EQ(eval(std::string(nest) + "(" + limit + ")"), "deep");
        EXPECT_FALSE(run(std::string(nest) + "(" + past + ")"));
        EXPECT_EQ(lastError(), "[string \"test\"]:" + line + ": " + kNestedTooDeep);
        EXPECT_EQ(eval("select(2, pcall(" + std::string(nest) + ", 1e9))"),
                  "[string \"test\"]:" + line + ": " + kNestedTooDeep);
        EXPECT_EQ(eval(std::string(nest) + "(" + limit + ")"), "deep");
    }
    // Without end, as a hostile script writes it.
    EXPECT_FALSE(run("local function f() return coroutine.wrap(f)() end\nf()"));
    EXPECT_EQ(lastError(), "[string \"test\"]:2: " + kNestedTooDeep);
    // Coroutines left suspended at every level hold no count.
    ASSERT_TRUE(run("function yieldNest(n)\n if n > 0 then coroutine.wrap(yieldNest)(n - 1) end\n"
                    " coroutine.yield()\nend\nfor i = 1, 3 do coroutine.wrap(yieldNest)(" + limit + " - 1) end"))
        << lastError();
    EXPECT_EQ(eval("nest(" + limit + ")"), "deep");
}

// Below the limit a coroutine resumes, yields, fails and refuses as the runtime's own do.
TEST_F(ScriptLibrariesTest, ResumeAndWrapKeepTheRuntimesBehaviour) {
    const std::pair<const char*, const char*> cases[] = {
        {"select('#', coroutine.resume(coroutine.create(function(...) coroutine.yield(...) end), 1, nil, 3))", "4"},
        {"select(2, coroutine.resume(coroutine.create(function(a, b) return a + b end), 1, 2))", "3"},
        {"select(2, coroutine.resume(coroutine.create(function() error('x', 0) end)))", "x"},
        {"(function() local co = coroutine.create(function() end) coroutine.resume(co) "
         "return select(2, coroutine.resume(co)) end)()",
         "cannot resume dead coroutine"},
        {"coroutine.wrap(function() return select(2, coroutine.resume(coroutine.running())) end)()",
         "cannot resume running coroutine"},
        {"(function() local outer outer = coroutine.create(function() "
         "return coroutine.wrap(function() return select(2, coroutine.resume(outer)) end)() end) "
         "return select(2, coroutine.resume(outer)) end)()",
         "cannot resume running coroutine"},
        {"(function() local g = coroutine.wrap(function() coroutine.yield(1) coroutine.yield(2) end) "
         "return g() + g() end)()",
         "3"},
        {"type(select(2, pcall(coroutine.wrap(function() error({}) end))))", "table"},
        {"(function() local g = coroutine.wrap(function() end) g() return select(2, pcall(g)) end)()",
         "cannot resume dead coroutine"},
        {"coroutine.status(coroutine.create(print))", "suspended"},
        {"select(2, pcall(coroutine.wrap, 5))", "bad argument #1 to '?' (function expected, got number)"},
        {"select(2, pcall(coroutine.resume, 5))", "bad argument #1 to '?' (coroutine expected)"},
        {"(function() local g = coroutine.wrap(print) debug.setupvalue(g, 1, 5) return select(2, pcall(g)) end)()",
         "The wrapped coroutine was replaced"},
    };
    for (const auto& [expression, value] : cases) EXPECT_EQ(eval(expression), value) << expression;
}

TEST_F(ScriptLibrariesTest, NoFileIsReadByPath) {
    EXPECT_EQ(eval("dofile"), "nil");
    EXPECT_EQ(eval("loadfile"), "nil");
}

// debug.debug runs the lines standard input gives (and waits for them on a terminal).
TEST_F(ScriptLibrariesTest, NothingRunsWhatStandardInputGives) {
    EXPECT_EQ(eval("debug.debug"), "nil");
    EXPECT_EQ(eval("debug.getregistry()._LOADED.debug.debug"), "nil");
}

// Each library function that calls script code from C, nested through itself (and one through
// coroutines in turn): up to the limit it keeps the runtime's behaviour, one level more is a script
// error at the line of the call, as pcall sees it too, and the count goes back as the calls end.
TEST_F(ScriptLibrariesTest, LibraryCallsIntoScriptsNestedPastTheLimitAreAScriptErrorAtTheLine) {
    const struct {
        const char* name;
        const char* nest;  // one line defining nest(n), which nests n levels and gives 'deep'
        int levelsEach;    // the levels one step of nest holds
    } cases[] = {
        {"gsub's replacement function",
         "function nest(n) if n == 0 then return 'deep' end "
         "return (string.gsub('x', 'x', function() return nest(n - 1) end)) end",
         1},
        {"gsub's replacement table with an index function",
         "function nest(n) if n == 0 then return 'deep' end "
         "return (('x'):gsub('x', setmetatable({}, {__index = function() return nest(n - 1) end}))) end",
         1},
        {"sort's comparator",
         "function nest(n) local r = 'deep' if n > 0 then "
         "table.sort({1, 2}, function(a, b) r = nest(n - 1) return a < b end) end return r end",
         1},
        {"sort's comparison through __lt",
         "function nest(n) local r = 'deep' if n > 0 then local mt = {__lt = function() r = nest(n - 1) "
         "return false end} table.sort({setmetatable({}, mt), setmetatable({}, mt)}) end return r end",
         1},
        {"format's __tostring",
         "function nest(n) if n == 0 then return 'deep' end "
         "return string.format('%s', setmetatable({}, {__tostring = function() return nest(n - 1) end})) end",
         1},
        {"print's tostring",
         "function nest(n) local r = 'deep' if n > 0 then "
         "print(setmetatable({}, {__tostring = function() r = nest(n - 1) return '' end})) end return r end",
         1},
        {"load's reader",
         "function nest(n) if n == 0 then return 'deep' end local r, done local f, e = load(function() "
         "if done then return nil end done = true r = nest(n - 1) return 'return' end) "
         "if not f then error(e, 0) end return r end",
         1},
        // A finaliser left when its level failed nests no further.
        {"collectgarbage's finalisers",
         "function nest(n) if n == 0 then return 'deep' end local r, mine = nil, true local p = newproxy(true) "
         "getmetatable(p).__gc = function() if mine then r = nest(n - 1) end end p = nil "
         "local ok, e = pcall(collectgarbage) mine = false if not ok then error(e, 0) end return r end",
         1},
        {"gsub and resume in turn",
         "function nest(n) if n == 0 then return 'deep' end return (string.gsub('x', 'x', "
         "function() return coroutine.wrap(nest)(n - 1) end)) end",
         2},
    };
    const std::string nestedTooDeep = "[string \"test\"]:1: Library calls into scripts nested more than " +
                                      std::to_string(kMaxLibraryCallDepth) + " deep";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(c.nest)) << lastError();
        const std::string limit = std::to_string(kMaxLibraryCallDepth / c.levelsEach);
        const std::string past = std::to_string(kMaxLibraryCallDepth / c.levelsEach + 1);
        EXPECT_EQ(eval("nest(" + limit + ")"), "deep") << lastError();
        EXPECT_FALSE(run("nest(" + past + ")"));
        EXPECT_EQ(lastError(), nestedTooDeep);
        EXPECT_EQ(eval("select(2, pcall(nest, 1e9))"), nestedTooDeep);
        EXPECT_EQ(eval("nest(" + limit + ")"), "deep");
    }
}

// The counted functions keep the runtime's names and lines in their own errors.
TEST_F(ScriptLibrariesTest, CountedLibraryFunctionsKeepTheirErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {"select(2, pcall(function() local s = string.gsub() return s end))",
         "[string \"test\"]:1: bad argument #1 to 'gsub' (string expected, got no value)"},
        {"select(2, pcall(function() local s = ('%d'):format('x') return s end))",
         "[string \"test\"]:1: bad argument #1 to 'format' (number expected, got string)"},
        {"select(2, pcall(function() local s = table.sort(5) return s end))",
         "[string \"test\"]:1: bad argument #1 to 'sort' (table expected, got number)"},
        {"select(2, pcall(function() local s = collectgarbage('x') return s end))",
         "[string \"test\"]:1: bad argument #1 to 'collectgarbage' (invalid option 'x')"},
        {"(function() local kept = tostring tostring = function() end "
         "local _, e = pcall(function() print(1) end) tostring = kept return e end)()",
         "[string \"test\"]:1: 'tostring' must return a string to 'print'"},
        {"string.gsub('abc', '%w', {a = 1, b = false})", "1bc"},
        {"string.format('%s %5.1f', setmetatable({}, {__tostring = function() return 'x' end}), 2)", "x   2.0"},
        {"(function() local t = {3, 1, 2} table.sort(t, function(a, b) return a > b end) "
         "return table.concat(t) end)()",
         "321"},
        {"type(collectgarbage('count'))", "number"},
    };
    for (const auto& [expression, value] : cases) EXPECT_EQ(eval(expression), value) << expression;
}

// The runtime does not verify bytecode: a script's own dump with a flipped byte would run wild.
TEST_F(ScriptLibrariesTest, LoadAndLoadstringTakeSourceTextOnly) {
    ASSERT_TRUE(run("code = string.dump(function(a, b) return a + b end, true)\n"
                    "flipped = code:sub(1, 17) .. string.char((code:byte(18) + 128) % 256) .. code:sub(19)\n"
                    "function pieces(...) local list = {...} "
                    "return coroutine.wrap(function() for _, p in ipairs(list) do coroutine.yield(p) end end) end"));
    const std::string refused = "nil attempt to load chunk with wrong mode";
    const std::pair<const char*, std::string> cases[] = {
        {"load(code)", refused},
        {"load(flipped)", refused},
        {"load(code, 'dump', 'b')", refused},
        {"load(code, 'dump', 'bt')", refused},
        {"loadstring(code)", refused},
        {"loadstring(flipped, 'dump', 'b')", refused},
        {"load(pieces(code:sub(1, 8), code:sub(9)))", refused},
        {"load('return 1 + 1')()", "2"},
        {"loadstring('return ...', 'n')(5)", "5"},
        {"load(pieces('return ', '7'))()", "7"},
        {"load('return y', 'env', 't', {y = 4})()", "4"},
        {"load('x = = 1', '=named')", "nil named:1: unexpected symbol near '='"},
        {"load(function() return {} end)", "nil [string \"test\"]:1: reader function must return a string"},
    };
    for (const auto& [call, value] : cases) {
        EXPECT_EQ(eval("table.concat({tostring((" + std::string(call) + ")), select(2, " + call + ")}, ' ')"), value)
            << call;
    }
}

// A reader that fails makes load give nil and the error value, which the script handles: no script
// error is reported, and nothing of the text read before the failure is loaded.
TEST_F(ScriptLibrariesTest, AFailingReaderIsLoadsResultAndNoScriptError) {
    // load's results: the first as tostring makes it, then the error's text or the kind of its value.
    ASSERT_TRUE(run("function loaded(reader) local f, e = load(reader) "
                    "return tostring(f) .. ' ' .. (type(e) == 'string' and e or type(e)) end"));
    const std::pair<const char*, const char*> cases[] = {
        {"function() error('broken reader') end", "nil [string \"test\"]:1: broken reader"},
        {"function() return {} end", "nil [string \"test\"]:1: reader function must return a string"},
        {"coroutine.wrap(function() coroutine.yield('return ') error('second piece') end)",
         "nil [string \"test\"]:1: second piece"},
        {"function() error() end", "nil nil"},
        {"coroutine.wrap(function() coroutine.yield('return 1') error() end)", "nil nil"},
        {"coroutine.wrap(function() coroutine.yield('return 1') error(nil) end)", "nil nil"},
        {"coroutine.wrap(function() coroutine.yield('return 1') error({}) end)", "nil table"},
        {"coroutine.wrap(function() coroutine.yield('return 1') error(false) end)", "nil boolean"},
    };
    for (const auto& [reader, value] : cases) {
        EXPECT_EQ(eval("loaded(" + std::string(reader) + ")"), value) << reader;
        EXPECT_TRUE(errors.empty()) << reader << "\n" << logText();
        errors.clear();
    }
}

// A script's finaliser that fails in the collection when the context closes is reported once,
// naming its line.
TEST_F(ScriptLibrariesTest, AFinaliserFailingAtTheClosingIsReportedOnce) {
    ASSERT_TRUE(run("collectgarbage('stop') local left = newproxy(true) "
                    "getmetatable(left).__gc = function() error('failed at the end') end",
                    "@ending.lua"));
    LuaScriptContext::destroy(scripts);
    scripts = nullptr;
    ASSERT_EQ(errors.size(), 1u) << logText();
    EXPECT_EQ(errors[0].message, "ending.lua:1: failed at the end");
}

// Without an error hook (as in the game) a finaliser failing while the scripts close is logged and
// the closing goes on, so that what the game still has to write is written.
TEST_F(ScriptLibrariesTest, AFinaliserFailingAtTheClosingWithoutAHookIsLoggedNotFatal) {
    ASSERT_TRUE(run("collectgarbage('stop') local left = newproxy(true) "
                    "getmetatable(left).__gc = function() error('failed at the end') end",
                    "@ending.lua"));
    LogCapture logs;
    const ScriptErrorHook hook = LuaScriptContext::setErrorHook(nullptr, nullptr);
    try {
        LuaScriptContext::destroy(scripts);
    } catch (const FatalError& fatalError) {
        ADD_FAILURE() << "fatal: " << fatalError.what();
    }
    scripts = nullptr;
    LuaScriptContext::setErrorHook(hook, this);
    EXPECT_TRUE(logs.contains("Lua", "ending.lua:1: failed at the end"));
    for (const LogRecord& record : logs.records())
        EXPECT_EQ(record.message.find("Script error:"), std::string::npos) << "the fatal path: " << record.message;
}

// Engine calls and coroutine resumes nested in turn, each up to its own limit, fit the process's
// stack: the engine's limit ends the nesting at the handler's line.
class ScriptLibrariesSceneTest : public ScriptSceneFixture {};

TEST_F(ScriptLibrariesSceneTest, EngineCallsAndResumesNestedInTurnStopAtTheEngineLimit) {
    Entity* sender = addScene(R"({"entity": {"id": "sender", "component": {"type": "spatial"},
        "component": {"type": "script", "class": "Hook"}}})");
    setGlobal("sender", findScriptComponentInParents(sender, 0)->getScriptObject());
    ASSERT_TRUE(run("hooks = {poke = function(self)\n coroutine.wrap(function() self:sendEvent('poke') end)()\n end}",
                    "hooks"));
    run("sender:sendEvent('poke')", "trigger");
    ASSERT_EQ(errors.size(), 1u) << logText();
    EXPECT_EQ(lastError(), "[string \"hooks\"]:2: Engine calls into scripts nested more than " +
                               std::to_string(kMaxScriptCallDepth) + " deep");
    EXPECT_TRUE(engine->hasFatalError());
    ASSERT_TRUE(run("hooks = nil"));
    engine->clearFatalError();
}

}  // namespace
}  // namespace vell::test
