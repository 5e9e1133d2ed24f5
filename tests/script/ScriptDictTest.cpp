// Script table handles: conversions, fields and elements, handle identity,
// calls under the error handler, walks, and the stack balance of each.
#include "script/ScriptDict.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/ClassInfo.h"
#include "core/Log.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"

using namespace kyv;

namespace {

using kyv::test::LogCapture;

// Exercises script table handles against a live Lua state, checking the returned status, the
// output variable, the log and the Lua stack height. SetUp starts the shared script server and
// notes the stack top; TearDown compares the top again before shutting the server down. Most tests
// run a short script, take a global from it as a handle through Table, and then read, write, call
// or walk through that handle. Because locals of a test body are destroyed before TearDown runs, a
// call or walk that a handle or iterator failed to clean up shows there as an unbalanced stack.
class ScriptDictTest : public ::testing::Test {
protected:
    // The state pointer is fetched anew for each test, since TearDown shuts the server down and an
    // older pointer must not be reused.
    void SetUp() override {
        ASSERT_TRUE(m_server.Init());
        L = m_server.GetState();
        // Taken after Init, so whatever Init leaves on the stack belongs to the baseline and tests
        // compare against this value, not against 0.
        m_top = lua_gettop(L);
    }
    void TearDown() override {
        // Has to come before Shutdown, while L still points to a running state.
        EXPECT_EQ(lua_gettop(L), m_top) << "stack not balanced";
        m_server.Shutdown();
    }
    // The global table `name` after running the text.
    ScriptDict Table(const char* text, const char* name = "t") {
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns one. After a failure the test therefore goes on with whatever
        // handle came back.
        EXPECT_TRUE(m_server.ExecuteString(text, "setup")) << m_server.GetLastMessage();
        ScriptDict table;
        EXPECT_TRUE(m_server.GetGlobals().GetTable(name, table)) << name;
        return table;
    }

    ScriptServer& m_server = GetScriptServer();
    lua_State* L = nullptr;
    int m_top = 0;
};

// --- Conversions ------------------------------------------------------------

TEST_F(ScriptDictTest, IntegerReadsRoundHalvesToEvenAndAcceptNumericStrings) {
    // The fields cover ties (2.5 gives 2, 3.5 gives 4, -2.5 gives -2), ordinary rounding (-3.7
    // gives -4), a numeric string, and 1e20, which does not fit and is expected as INT32_MIN with
    // success reported. Text that is no number, a boolean and a missing field are refused.
    ScriptDict t =
        Table("t = { a = 2.5, b = 3.5, c = '7', d = 'seven', e = -2.5, f = 1e20, g = -3.7, h = true }");
    struct Case {
        const char* field;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {"a", true, 2},         {"b", true, 4},  {"c", true, 7},   {"d", false, 99},       {"e", true, -2},
        {"f", true, INT32_MIN}, {"g", true, -4}, {"h", false, 99}, {"missing", false, 99},
    };
    for (const Case& c : cases) {
        // 99 is a marker: a refused read must leave it in place, which is why the failing rows
        // list 99 as their value.
        int32_t value = 99;
        EXPECT_EQ(t.GetInt(c.field, value), c.ok) << c.field;
        EXPECT_EQ(value, c.value) << c.field;
        EXPECT_EQ(lua_gettop(L), m_top);
    }
}

TEST_F(ScriptDictTest, NumberReadsAndWritesKeepEveryBitOfWideValues) {
    // 0xFF808080 is 4286611584. Near 2^32 a float can only hold multiples of 256, so a read that
    // passed through a float would lose the low 0x80.
    ScriptDict t = Table("t = { col = 0xFF808080, half = -2.5, s = '12', b = true }");
    struct Case {
        const char* field;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"col", true, 4286611584.0}, // above INT32_MAX and beyond a float's precision
        {"half", true, -2.5},        {"s", true, 12.0}, {"b", false, 99.0}, {"missing", false, 99.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        double value = 99.0;
        EXPECT_EQ(t.GetNumber(c.field, value), c.ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(lua_gettop(L), m_top);
    }
    t.SetNumber("col", 4286578816.0); // 0xFF800080
    t.SetNumber("fresh", 0.1);
    EXPECT_EQ(lua_gettop(L), m_top);
    // The script compares the stored numbers itself, so a loss in SetNumber cannot be hidden by
    // the same loss in GetNumber. Had 0.1 gone through a float, it would no longer equal the
    // script's 0.1.
    ASSERT_TRUE(m_server.ExecuteString("ok = t.col == 0xFF800080 and t.fresh == 0.1"));
    bool ok = false;
    EXPECT_TRUE(m_server.GetGlobals().GetBool("ok", ok));
    EXPECT_TRUE(ok);
    ScriptDict empty;
    double value = 5.0;
    // Writing through an empty handle does nothing, and the read after it fails and leaves 5.0
    // alone.
    empty.SetNumber("x", 1.0);
    EXPECT_FALSE(empty.GetNumber("x", value));
    EXPECT_EQ(value, 5.0);
}

TEST_F(ScriptDictTest, BooleanReadsAcceptOnlyBooleans) {
    ScriptDict t = Table("t = { one = 1, no = false, yes = true }");
    // Starts as true so that the two outcomes can be told apart: the refused read of 1 keeps true,
    // and the accepted read of 'no' turns it to false.
    bool value = true;
    EXPECT_FALSE(t.GetBool("one", value));
    EXPECT_TRUE(value);
    EXPECT_TRUE(t.GetBool("no", value));
    EXPECT_FALSE(value);
    EXPECT_FALSE(t.GetBool("missing", value));
    // 1 counts as true in a Lua condition but is not a boolean, so the default is what comes back
    // here; 'yes' is a real boolean and wins over its default.
    EXPECT_TRUE(t.GetBoolDef("one", true));
    EXPECT_TRUE(t.GetBoolDef("yes", false));
}

TEST_F(ScriptDictTest, StringReadOfANumberLeavesTheFieldANumber) {
    ScriptDict t = Table("t = { n = 12, s = 'text', b = true }");
    const char* text = nullptr;
    ASSERT_TRUE(t.GetString("n", text));
    EXPECT_STREQ(text, "12");
    // lua_tolstring turns a number into a string in the stack slot it is given. The field must
    // still be a number afterwards, so the conversion may touch only the slot that was read.
    EXPECT_EQ(t.GetValueType("n"), ScriptValueType::Number);
    EXPECT_TRUE(t.GetString("s", text));
    EXPECT_STREQ(text, "text");
    EXPECT_FALSE(t.GetString("b", text));
    EXPECT_STREQ(t.GetStringDef("b", "default"), "default");
    float value = 0;
    EXPECT_TRUE(t.GetFloat("n", value));
    EXPECT_FLOAT_EQ(value, 12.0f);
    // 'text' does not convert to a number, so the default is returned.
    EXPECT_FLOAT_EQ(t.GetFloatDef("s", 1.5f), 1.5f);
}

TEST_F(ScriptDictTest, ValueTypesOfEveryKind) {
    ScriptDict t =
        Table("t = { n = 1, s = 's', b = false, f = print, t = {}, co = coroutine.create(function() end) }");
    // Vectors and quaternions are added from C++, through the setters whose type tags the table
    // below checks.
    t.SetVec3("v", Vec3(1, 2, 3));
    t.SetQuat("q", Quat(0, 0, 0, 1));
    struct Case {
        const char* field;
        ScriptValueType type;
    };
    // 'x' was never set and reads as Nil, while a coroutine is a value that exists but has no kind
    // of its own here, so it reads as Unknown.
    const Case cases[] = {
        {"n", ScriptValueType::Number},   {"s", ScriptValueType::String}, {"b", ScriptValueType::Boolean},
        {"f", ScriptValueType::Function}, {"t", ScriptValueType::Table},  {"v", ScriptValueType::Vec3},
        {"q", ScriptValueType::Quat},     {"x", ScriptValueType::Nil},    {"co", ScriptValueType::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(t.GetValueType(c.field), c.type) << c.field;
    // Pins two numeric values of the enumeration, so inserting or reordering entries before them
    // fails here.
    EXPECT_EQ(int(ScriptValueType::Number), 2);
    EXPECT_EQ(int(ScriptValueType::Unknown), 12);
}

TEST_F(ScriptDictTest, VectorsReadOnlyFromTheirOwnKind) {
    ScriptDict t(L);
    t.SetVec3("v", Vec3(1, 2, 3));
    t.SetQuat("q", Quat(0.5f, 0.25f, 0.125f, 1));
    // The 9s are markers: reading a quaternion as a Vec3 must fail without writing any component.
    Vec3 v(9, 9, 9);
    Quat q;
    EXPECT_FALSE(t.GetVec3("q", v));
    EXPECT_EQ(v.x, 9.0f);
    EXPECT_EQ(t.GetValueType("q"), ScriptValueType::Quat);
    EXPECT_TRUE(t.GetVec3("v", v));
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_FALSE(t.GetQuat("v", q));
    EXPECT_TRUE(t.GetQuat("q", q));
    EXPECT_EQ(q.x, 0.5f);
    EXPECT_EQ(q.w, 1.0f);
}

TEST_F(ScriptDictTest, UserdataTooSmallForItsTagIsNoEngineValue) {
    ScriptDict t(L);
    t.SetVec3("v", Vec3(1, 2, 3));
    // Publishes the handle's table as the global 't' so the script below can reach it.
    // lua_setfield pops the value and the final pop removes the globals table, which leaves the
    // stack balanced.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    t.PushValue(L);
    lua_setfield(L, -2, "t");
    lua_pop(L, 1);
    // newproxy makes a userdata with no payload, and the debug library gives it the metatable of a
    // real vector. A check of the metatable alone would accept it and read components beyond its
    // end, so the size has to count as well.
    ASSERT_TRUE(m_server.ExecuteString(
        "local p = newproxy(); debug.setmetatable(p, debug.getmetatable(t.v)); t.fake = p"))
        << m_server.GetLastMessage();
    Vec3 v;
    EXPECT_EQ(t.GetValueType("fake"), ScriptValueType::Unknown);
    EXPECT_FALSE(t.GetVec3("fake", v));
}

// --- Elements -----------------------------------------------------------------

TEST_F(ScriptDictTest, ElementIndexIsKeyMinusOne) {
    ScriptDict t = Table("t = { 10, 20 }");
    int32_t value = 0;
    EXPECT_TRUE(t.GetIntAt(0, value));
    EXPECT_EQ(value, 10);
    // Index 2 is Lua key 3, one past the two existing elements, so this write extends the array.
    t.SetStringAt(2, "third");
    EXPECT_TRUE(m_server.ExecuteString("assert(t[3] == 'third')")) << m_server.GetLastMessage();
    // Overwrites key 3, so the array still has three elements and the append that follows lands at
    // key 4.
    t.SetIntAt(2, 30);
    t.AppendString("four");
    EXPECT_TRUE(m_server.ExecuteString("assert(t[4] == 'four' and #t == 4)")) << m_server.GetLastMessage();
    EXPECT_EQ(t.GetSize(), 4);
    EXPECT_FALSE(t.GetIntAt(-1, value)); // key 0
    // The key would be INT32_MAX + 1, which does not fit in an int32_t; the read is still expected
    // to fail.
    EXPECT_FALSE(t.GetIntAt(INT32_MAX, value));
    EXPECT_EQ(t.GetValueTypeAt(3), ScriptValueType::String);
    EXPECT_EQ(t.GetValueTypeAt(4), ScriptValueType::Nil);

    ScriptDict u = Table("u = { 'a', 'b' }", "u");
    // 'u' has two elements, so the table goes to key 3 and is read back at index 2. The comparison
    // shows that the same table is stored, not a copy.
    u.AppendTable(t);
    ScriptDict back;
    ASSERT_TRUE(u.GetTableAt(2, back));
    EXPECT_TRUE(back == t);
}

TEST_F(ScriptDictTest, CountWalksEveryPairWhileSizeIsTheBorder) {
    ScriptDict t = Table("t = { 1, 2, 3, x = 1, y = 2 }");
    // The length operator sees just the array 1, 2, 3, while the count also includes the keys x
    // and y.
    EXPECT_EQ(t.GetSize(), 3);
    EXPECT_EQ(t.GetCount(), 5);
}

TEST_F(ScriptDictTest, ReadsApplyMetamethodsExceptTheRawRead) {
    // The table itself holds nothing: every value comes from __index, which gives 5 for 'n' and
    // the inner table for other keys. The raw read bypasses it and so finds no field.
    ScriptDict t = Table("local inner = {}\n"
                         "t = setmetatable({}, { __index = function(_, key) if key == 'n' then return 5 end "
                         "return inner end })");
    int32_t n = 0;
    EXPECT_TRUE(t.GetInt("n", n));
    EXPECT_EQ(n, 5);
    ScriptDict table;
    EXPECT_TRUE(t.GetTable("anything", table));
    EXPECT_FALSE(t.GetTableRaw("anything", table));
}

// --- Handles --------------------------------------------------------------------

TEST_F(ScriptDictTest, CopiesShareTheValueAndLiveOnTheirOwn) {
    ScriptDict first(L);
    {
        ScriptDict copy(first);
        EXPECT_TRUE(copy == first);
        // The copy holds its own reference, so releasing it must not free the one that 'first'
        // uses.
        copy.Release();
        EXPECT_FALSE(copy.IsValid());
    }
    EXPECT_TRUE(first.IsValid());
    first.SetInt("x", 3);
    ScriptDict assigned;
    assigned = first;
    // Self-assignment must not drop the reference before taking it again; the read of x below
    // would then fail.
    assigned = assigned;
    int32_t x = 0;
    EXPECT_TRUE(assigned.GetInt("x", x));
    EXPECT_EQ(x, 3);
    assigned = ScriptDict();
    EXPECT_FALSE(assigned.IsValid());
}

TEST_F(ScriptDictTest, EqualityOfHandles) {
    // 'a' and 'other' are two separate new tables, equal in content but not in identity. 't' and
    // 'sameAsA' are two handles to one table and compare equal, as do two empty handles.
    ScriptDict a(L), other(L), sameAsA;
    ScriptDict t = Table("t = { }");
    ASSERT_TRUE(m_server.GetGlobals().GetTable("t", sameAsA));
    EXPECT_TRUE(t == sameAsA);
    EXPECT_FALSE(a == other);
    EXPECT_FALSE(a == ScriptDict());
    EXPECT_FALSE(ScriptDict() == a);
    EXPECT_TRUE(ScriptDict() == ScriptDict());
}

TEST_F(ScriptDictTest, EmptyHandleFailsSoftly) {
    ScriptDict empty;
    // The outputs start with markers, and the checks after the failed reads show that none of them
    // was written.
    int32_t i = 1;
    const char* s = "keep";
    ScriptDict out;
    EXPECT_FALSE(empty.GetInt("x", i));
    EXPECT_FALSE(empty.GetString("x", s));
    EXPECT_FALSE(empty.GetTable("x", out));
    EXPECT_FALSE(empty.GetIntAt(0, i));
    EXPECT_EQ(i, 1);
    EXPECT_STREQ(s, "keep");
    EXPECT_TRUE(empty.GetBoolDef("x", true));
    EXPECT_STREQ(empty.GetStringDef("x", "d"), "d");
    EXPECT_FLOAT_EQ(empty.GetFloatDef("x", 2.0f), 2.0f);
    empty.SetInt("x", 1);
    empty.AppendString("x");
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_EQ(empty.GetCount(), 0);
    // An empty handle reports Unknown, unlike a missing field of a live table, which reports Nil.
    EXPECT_EQ(empty.GetValueType("x"), ScriptValueType::Unknown);
    EXPECT_FALSE(empty.BeginCall());
    EXPECT_FALSE(empty.BeginMethodCall("f"));
    // With no call open, the argument must not be pushed; a stray value would trip the balance
    // check in TearDown.
    empty.PushArgInt(1);
    EXPECT_FALSE(empty.EndCall());
    // Even an empty handle pushes exactly one value, nil, so callers can pop one slot without
    // checking the handle first.
    empty.PushValue(L);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    ScriptDictIterator it(empty);
    EXPECT_FALSE(it.Begin());
}

TEST_F(ScriptDictTest, AssignAdoptsAReferenceAndFromStackTakesOnlyTablesAndFunctions) {
    lua_newtable(L);
    lua_pushnumber(L, 4);
    lua_setfield(L, -2, "x");
    ScriptDict t;
    // luaL_ref pops the table and returns its registry reference, which the handle then takes
    // over.
    t.Assign(L, luaL_ref(L, LUA_REGISTRYINDEX));
    int32_t x = 0;
    EXPECT_TRUE(t.GetInt("x", x));
    EXPECT_EQ(x, 4);
    lua_pushnumber(L, 1);
    // A refused value also empties the handle, so the table it held before is gone. The stack
    // value stays where it was, and the test pops it.
    EXPECT_FALSE(t.AssignFromStack(L, -1));
    EXPECT_FALSE(t.IsValid());
    lua_pop(L, 1);
    lua_getglobal(L, "print");
    EXPECT_TRUE(t.AssignFromStack(L, -1));
    lua_pop(L, 1);
    EXPECT_TRUE(m_server.CreateGlobalTable("made").IsValid());
    EXPECT_EQ(m_server.GetGlobals().GetValueType("made"), ScriptValueType::Table);
}

TEST_F(ScriptDictTest, WindowObjectIsStoredUnderW) {
    kyvUnk* object = kyvUnk::Create();
    ASSERT_NE(object, nullptr);
    ScriptDict t(L);
    // Stores the object under the field 'w', which is then read back as the same pointer.
    t.SetWindowObject(object);
    kyvUnk* read = nullptr;
    EXPECT_EQ(t.GetValueType("w"), ScriptValueType::Object);
    EXPECT_TRUE(t.GetObject("w", read));
    EXPECT_EQ(read, object);
    // A null object clears the field, so the table no longer refers to the object when it is
    // destroyed below.
    t.SetWindowObject(nullptr);
    EXPECT_EQ(t.GetValueType("w"), ScriptValueType::Nil);
    kyvUnk::Destroy(object);
}

// --- Values scripts can break ---------------------------------------------------

// The debug library gives scripts the registry, so the value under any engine
// reference can be replaced, and a held table's metamethods can raise. Every
// operation that indexes the held value then fails with one ERROR line and
// leaves its output and the stack alone; none reaches the panic handler,
// which would end the program.
TEST_F(ScriptDictTest, OperationsOnReplacedOrRaisingValuesFailWithAnError) {
    struct Holder {
        const char* name;
        const char* script;
    };
    // The free list of references (the numbers) is left alone: the test
    // makes handles after the first holder.
    const Holder holders[] = {
        {"metamethods that raise",
         "local m = { __index = function() error('no reads') end,\n"
         "            __newindex = function() error('no writes') end }\n"
         "setmetatable(t, m)"},
        {"every table and function reference replaced by a number",
         "local r = debug.getregistry()\n"
         "for k, v in pairs(r) do\n"
         "  if type(k) == 'number' and (type(v) == 'table' or type(v) == 'function') then r[k] = 5 end\n"
         "end"},
    };
    using Operation = bool (*)(ScriptDict& t);
    struct Row {
        const char* name;
        Operation run; // true when the operation claims success
    };
    // Reads report true if they claim success or change their marker. Writes return no status, so
    // their rows always give false and are judged by the log and the stack alone.
    const Row rows[] = {
        {"GetInt", [](ScriptDict& t) { int32_t v = 7; return t.GetInt("x", v) || v != 7; }},
        {"GetString", [](ScriptDict& t) { const char* v = "keep"; return t.GetString("x", v) || std::string(v) != "keep"; }},
        {"GetTable", [](ScriptDict& t) { ScriptDict v; return t.GetTable("x", v) || v.IsValid(); }},
        {"GetFunction", [](ScriptDict& t) { ScriptDict v; return t.GetFunction("x", v) || v.IsValid(); }},
        {"GetValueType", [](ScriptDict& t) { return t.GetValueType("x") != ScriptValueType::Unknown; }},
        {"GetIntAt", [](ScriptDict& t) { int32_t v = 7; return t.GetIntAt(0, v) || v != 7; }},
        {"GetTableAt", [](ScriptDict& t) { ScriptDict v; return t.GetTableAt(0, v) || v.IsValid(); }},
        {"GetValueTypeAt", [](ScriptDict& t) { return t.GetValueTypeAt(0) != ScriptValueType::Unknown; }},
        {"SetInt", [](ScriptDict& t) { t.SetInt("x", 1); return false; }},
        {"SetTable", [](ScriptDict& t) { t.SetTable("x", t); return false; }},
        {"SetIntAt", [](ScriptDict& t) { t.SetIntAt(0, 1); return false; }},
        {"AppendString", [](ScriptDict& t) { t.AppendString("x"); return false; }},
        {"AppendTable", [](ScriptDict& t) { t.AppendTable(ScriptDict()); return false; }},
        {"BeginMethodCall", [](ScriptDict& t) { return t.BeginMethodCall("f") || t.IsCallOpen(); }},
        {"BeginFieldCall", [](ScriptDict& t) { return t.BeginFieldCall("f") || t.IsCallOpen(); }},
    };
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.name);
        // A new table for each holder, so the raising metatable of the first does not carry over
        // into the second.
        ScriptDict t = Table("t = {}");
        ASSERT_TRUE(m_server.ExecuteString(holder.script, "break")) << m_server.GetLastMessage();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // A new capture for each row, so the count of one ERROR belongs to a single operation.
            // It records all levels, which means the error must also be the first line logged.
            LogCapture log(LOG_ALL);
            EXPECT_FALSE(row.run(t));
            EXPECT_EQ(lua_gettop(L), m_top);
            ASSERT_EQ(log.Count(LOG_ERROR), 1);
            EXPECT_EQ(log.Texts()[0].rfind("ScriptDict: ", 0), 0u) << log.Texts()[0];
            EXPECT_EQ(std::string(m_server.GetLastMessage()), log.Texts()[0]);
        }
        // What reads the value raw, or only its length, finds nothing there.
        ScriptDict raw;
        // These do not go through metamethods, so they find an empty table under the first holder
        // and no table at all under the second; neither case is an error.
        EXPECT_FALSE(t.GetTableRaw("x", raw));
        EXPECT_EQ(t.GetCount(), 0);
        ScriptDictIterator walk(t);
        EXPECT_FALSE(walk.Begin());
        // Runs and the engine's other calls go on.
        EXPECT_TRUE(m_server.ExecuteString("u = 1", "after")) << m_server.GetLastMessage();
        EXPECT_TRUE(m_server.CreateGlobalTable("fresh").IsValid());
    }
}

TEST_F(ScriptDictTest, RaisingEqualityAndGlobalAssignmentFailWithAnError) {
    // Lua 5.1 calls __eq only for two different tables that share the same metamethod, so both
    // tables get the one metatable 'm'.
    ASSERT_TRUE(m_server.ExecuteString("local m = { __eq = function() error('no comparison') end }\n"
                                       "a = setmetatable({}, m)\nb = setmetatable({}, m)",
                                       "setup"))
        << m_server.GetLastMessage();
    ScriptDict a, b;
    ASSERT_TRUE(m_server.GetGlobals().GetTable("a", a));
    ASSERT_TRUE(m_server.GetGlobals().GetTable("b", b));
    LogCapture log(LOG_ERROR);
    EXPECT_FALSE(a == b);
    EXPECT_EQ(log.CountContaining("ScriptDict: comparing handles failed: "), 1);

    // __newindex fires only for keys that are absent, so creating the new global 'made' raises an
    // error.
    ASSERT_TRUE(m_server.ExecuteString("setmetatable(_G, { __newindex = function() error('no globals') end })",
                                       "setup"));
    EXPECT_FALSE(m_server.CreateGlobalTable("made").IsValid());
    EXPECT_EQ(log.CountContaining("ScriptServer: global table 'made' not created: "), 1);
    EXPECT_EQ(lua_gettop(L), m_top);
}

// --- Calls ----------------------------------------------------------------------

TEST_F(ScriptDictTest, MissingMethodOpensNothing) {
    ScriptDict t = Table("t = { notAFunction = 1 }");
    // A failed begin leaves no call open and nothing on the stack, so the caller must not follow
    // it with an EndCall.
    EXPECT_FALSE(t.BeginMethodCall("missing"));
    EXPECT_EQ(lua_gettop(L), m_top);
    EXPECT_FALSE(t.BeginFieldCall("notAFunction"));
    EXPECT_EQ(lua_gettop(L), m_top);
    EXPECT_FALSE(t.IsCallOpen());
}

TEST_F(ScriptDictTest, FailingMethodLogsItsTraceAndRestoresTheStack) {
    LogCapture log(LOG_ERROR);
    ScriptDict t = Table("t = {}\nfunction t:Fail(x)\n  error('bad ' .. x)\nend");
    ASSERT_TRUE(t.BeginMethodCall("Fail"));
    t.PushArgInt(3);
    // 77 is a marker that the failed call must not overwrite.
    int32_t result = 77;
    EXPECT_FALSE(t.EndCallInt(result));
    EXPECT_EQ(result, 77);
    EXPECT_EQ(lua_gettop(L), m_top);
    // The error is raised on the third line of the chunk 'setup', and the argument 3 is joined to
    // the text. C functions have no current line, hence -1 in their two trace entries.
    const std::string expected =
        "[string \"setup\"]:3: bad 3\nStack trace:\n\t[C](-1)\n\t[C](-1)\n\t[string \"setup\"](3)\n";
    EXPECT_EQ(m_server.GetLastMessage(), expected);
    // The whole trace is logged as one entry, not one per line.
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log.Texts()[0], expected);
}

TEST_F(ScriptDictTest, MethodFormPassesSelfAndFieldFormDoesNot) {
    ScriptDict t = Table("t = { k = 5 }\n"
                         "function t:Get(a, b) return self.k + a + b end\n"
                         "function t.Count(...) return select('#', ...) end");
    // The method form passes the table as self: 5 + 1 + 0.5 gives 6.5.
    ASSERT_TRUE(t.BeginMethodCall("Get"));
    t.PushArgInt(1);
    t.PushArgFloat(0.5f);
    float sum = 0;
    EXPECT_TRUE(t.EndCallFloat(sum));
    EXPECT_FLOAT_EQ(sum, 6.5f);
    ASSERT_TRUE(t.BeginFieldCall("Count"));
    t.PushArgString("a");
    // An empty handle still takes up an argument slot, so the function counts two. A count of
    // three would mean that self had been passed too.
    t.PushArgTable(ScriptDict());
    int32_t count = 0;
    EXPECT_TRUE(t.EndCallInt(count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(lua_gettop(L), m_top);
}

TEST_F(ScriptDictTest, TypedResultsAcceptOnlyTheirKind) {
    ScriptDict t = Table("t = {}\n"
                         "function t.Id(...) return ... end\n"
                         "function t.Nothing() end");
    // Each call returns its one argument.
    auto call = [&](auto push, auto end) {
        // Succeeds only if the previous call on the handle was closed, so each use also checks
        // that a refused result type still ends its call.
        EXPECT_TRUE(t.BeginFieldCall("Id"));
        push();
        return end();
    };
    int32_t i = 0;
    uint32_t u = 0;
    const char* s = nullptr;
    bool b = false;
    ScriptDict table;
    Vec3 v;
    Quat q;
    // -1 wraps around to 0xFFFFFFFF when it is read as unsigned.
    EXPECT_TRUE(call([&] { t.PushArgInt(-1); }, [&] { return t.EndCallUInt(u); }));
    EXPECT_EQ(u, 0xFFFFFFFFu);
    // A numeric string is converted and then rounded half to even, as field reads are: '2.5' gives
    // 2.
    EXPECT_TRUE(call([&] { t.PushArgString("2.5"); }, [&] { return t.EndCallInt(i); }));
    EXPECT_EQ(i, 2);
    EXPECT_TRUE(call([&] { t.PushArgInt(12); }, [&] { return t.EndCallString(s); }));
    EXPECT_STREQ(s, "12");
    EXPECT_FALSE(call([&] { t.PushArgInt(1); }, [&] { return t.EndCallBool(b); }));
    EXPECT_TRUE(call([&] { t.PushArgBool(true); }, [&] { return t.EndCallBool(b); }));
    EXPECT_TRUE(b);
    EXPECT_TRUE(call([&] { t.PushArgTable(t); }, [&] { return t.EndCallTable(table); }));
    EXPECT_TRUE(table == t);
    EXPECT_TRUE(call([&] { t.PushArgVec3(Vec3(1, 2, 3)); }, [&] { return t.EndCallVec3(v); }));
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_FALSE(call([&] { t.PushArgVec3(Vec3(1, 2, 3)); }, [&] { return t.EndCallQuat(q); }));
    EXPECT_TRUE(call([&] { t.PushArgQuat(Quat(1, 2, 3, 4)); }, [&] { return t.EndCallQuat(q); }));
    EXPECT_EQ(q.w, 4.0f);
    // The address 1 is just a marker and is never dereferenced; a null object must come back as a
    // failure that leaves it unchanged.
    kyvUnk* object = reinterpret_cast<kyvUnk*>(1);
    EXPECT_TRUE(call([&] { t.PushArgObject(nullptr); }, [&] { return !t.EndCallObject(object); }));
    EXPECT_EQ(object, reinterpret_cast<kyvUnk*>(1));
    ASSERT_TRUE(t.BeginFieldCall("Nothing"));
    // A function that returns nothing fails a typed end but satisfies the plain EndCall below.
    EXPECT_FALSE(t.EndCallInt(i));
    ASSERT_TRUE(t.BeginFieldCall("Nothing"));
    EXPECT_TRUE(t.EndCall());
    EXPECT_EQ(lua_gettop(L), m_top);
}

TEST_F(ScriptDictTest, HeldFunctionCallsAndOneCallPerHandle) {
    ScriptDict f;
    // The handle returned by Table is gone after this statement, so 'f' must keep the function
    // alive through its own reference.
    ASSERT_TRUE(Table("t = { f = function(a) return a * 2 end }").GetFunction("f", f));
    ASSERT_TRUE(f.BeginCall());
    // A handle has room for one open call; the refused second begin must not disturb the first,
    // which still yields 42.
    EXPECT_FALSE(f.BeginCall());
    f.PushArgInt(21);
    EXPECT_TRUE(f.ExecuteCall(true));
    EXPECT_EQ(lua_tonumber(L, -1), 42.0);
    EXPECT_FALSE(f.ExecuteCall(true)); // already ran
    EXPECT_TRUE(f.IsCallOpen());
    // The call has already run, so ending it reports failure, but it still closes the call and
    // takes the result off the stack.
    EXPECT_FALSE(f.EndCall());
    EXPECT_EQ(lua_gettop(L), m_top);
}

TEST_F(ScriptDictTest, ReleasingAHandleWithAnOpenCallRestoresTheStack) {
    ScriptDict t = Table("t = { f = function() end }");
    {
        ScriptDict copy(t);
        // The call is left open on purpose: the copy's destructor has to remove the function and
        // its arguments.
        ASSERT_TRUE(copy.BeginMethodCall("f"));
        copy.PushArgInt(1);
        copy.PushArgString("x");
    }
    EXPECT_EQ(lua_gettop(L), m_top);
    // Also when the call was opened on an empty stack.
    lua_settop(L, 0);
    {
        ScriptDict copy(t);
        ASSERT_TRUE(copy.BeginFieldCall("f"));
    }
    EXPECT_EQ(lua_gettop(L), 0);
    // Puts the height back for TearDown; any slots added are nil, which is enough since only the
    // count is compared.
    lua_settop(L, m_top);
}

// --- Walks ----------------------------------------------------------------------

TEST_F(ScriptDictTest, WalkVisitsEveryPairAndRestoresTheStack) {
    ScriptDict t = Table("t = { a = 1, b = 2, [3] = 'three' }");
    ScriptDictIterator it(t);
    ASSERT_TRUE(it.Begin());
    // The walk holds four slots while it stands on a pair, and one after the last pair until End
    // is called.
    EXPECT_EQ(lua_gettop(L), m_top + 4);
    // Starts at 1 because Begin already stands on the first pair; each successful Next adds one.
    int pairs = 1;
    std::string keys;
    do {
        const char* key = nullptr;
        // lua_next needs the original key to find the following pair, so converting the number key
        // 3 in place would upset the walk.
        ASSERT_TRUE(it.GetKeyString(key)); // a number key becomes text on the copy only
        keys += key;
        int32_t value = 0;
        if (it.GetValueInt(value)) {
            EXPECT_GE(value, 1);
        }
        EXPECT_NE(std::string(it.GetValueStringOrEmpty()), "");
    } while (it.Next() && ++pairs);
    EXPECT_EQ(pairs, 3);
    EXPECT_FALSE(it.Next());
    EXPECT_EQ(lua_gettop(L), m_top + 1);
    it.End();
    EXPECT_EQ(lua_gettop(L), m_top);
    // Three one-character keys, in no fixed order, so just the total length and the presence of
    // '3' are checked.
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_NE(keys.find('3'), std::string::npos);
}

TEST_F(ScriptDictTest, WalkOfAnEmptyTableAndWalksLeftOpen) {
    ScriptDict empty(L);
    ScriptDictIterator none(empty);
    // Begin on an empty table leaves nothing on the stack, so no End is needed.
    EXPECT_FALSE(none.Begin());
    EXPECT_EQ(lua_gettop(L), m_top);
    {
        ScriptDict t = Table("t = { 1, 2 }");
        // Goes out of scope in the middle of a walk, without End; its destructor must restore the
        // stack.
        ScriptDictIterator it(t);
        ASSERT_TRUE(it.Begin());
        int32_t key = 0;
        EXPECT_TRUE(it.GetKeyInt(key));
        EXPECT_EQ(key, 1);
        ScriptDict function;
        EXPECT_FALSE(it.GetValueFunction(function));
    }
    EXPECT_EQ(lua_gettop(L), m_top);
}

TEST_F(ScriptDictTest, WalkReadsTypedValues) {
    ScriptDict t(L);
    t.SetVec3("v", Vec3(1, 2, 3));
    ScriptDict inner(L);
    t.SetTable("inner", inner);
    ScriptDictIterator it(t);
    ASSERT_TRUE(it.Begin());
    // The vector adds 1 and the inner table adds 10, so 11 at the end means both were found once,
    // whatever the order.
    int found = 0;
    do {
        Vec3 v;
        ScriptDict table;
        if (it.GetValueVec3(v)) {
            found += v.z == 3.0f ? 1 : 0;
            EXPECT_EQ(it.GetValueType(), ScriptValueType::Vec3);
        }
        if (it.GetValueTable(table)) {
            found += table == inner ? 10 : 0;
            EXPECT_EQ(it.GetValueType(), ScriptValueType::Table);
        }
        // Neither a vector nor a table converts to text, so the result is an empty string, not a
        // null pointer.
        EXPECT_STREQ(it.GetValueStringOrEmpty(), "");
    } while (it.Next());
    EXPECT_EQ(it.GetValueType(), ScriptValueType::Nil); // the walk has finished
    it.End();
    EXPECT_EQ(found, 11);
}

} // namespace
