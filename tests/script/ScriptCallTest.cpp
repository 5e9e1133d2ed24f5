// Argument access of natives and exported methods: index checks, conversions,
// the checking convention's messages, object and vector arguments, results.
#include "script/ScriptCall.h"

#include <gtest/gtest.h>

#include <string>

#include <lua.hpp>

#include "core/ClassInfo.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"

using namespace kyv;

namespace calltest {

// Tests how C++ functions called from Lua read their arguments, report bad ones and push results.
// Two calling forms are covered: natives taking a ScriptCall, whose arguments count from 0, and
// methods taking an IScriptMethodCall, where 0 is the object and the written arguments start at 1.
// Small functions wrap a getter or pusher, and the fixture publishes them as Lua globals next to
// three objects, a vector and a quaternion. Tests then run script text, mostly through helpers
// that pass the outcome back in the global named result. The three classes form a small tree for
// the object type checks.
class Base : public kyvUnk {
    KYV_DECLARE_CLASS(Base)
};
class Derived : public Base {
    KYV_DECLARE_CLASS(Derived)
};
// Shares Base with Derived but is not related to it otherwise, which gives the type check an
// object from the wrong branch.
class Sibling : public Base {
    KYV_DECLARE_CLASS(Sibling)
};
KYV_IMPLEMENT_CLASS(Base, kyv::kyvUnk, kyv::kNoScriptExports)
KYV_IMPLEMENT_CLASS(Derived, Base, kyv::kNoScriptExports)
KYV_IMPLEMENT_CLASS(Sibling, Base, kyv::kNoScriptExports)

} // namespace calltest

namespace {

// --- Natives under test --------------------------------------------------------

int32_t GetIntOfFirst(ScriptCall* call) {
    // For a missing argument GetInt raises a Lua error and does not come back, so nothing is
    // pushed.
    call->PushInt(call->GetInt(0));
    // The 0 is not a count of results: the pushed value still reaches the script. Methods further
    // down do return their count.
    return 0;
}
int32_t GetBoolOfFirst(ScriptCall* call) {
    call->PushBool(call->GetBool(0));
    return 0;
}
int32_t GetStringOfFirst(ScriptCall* call) {
    // No length is passed along, so the text ends at its first zero byte.
    call->PushString(call->GetString(0));
    return 0;
}
int32_t BytesOfFirst(ScriptCall* call) {
    size_t length = 0;
    // This form also fills in the length, and pushing with it keeps zero bytes inside the string.
    const char* bytes = call->GetString(0, length);
    call->PushString(bytes, length);
    return 0;
}
int32_t GetFloatOfFirst(ScriptCall* call) {
    call->PushFloat(call->GetFloat(0));
    return 0;
}
int32_t TypeOfSecond(ScriptCall* call) {
    // The type goes out as a plain number so that a script expression can show it.
    call->PushInt(int32_t(call->GetType(1)));
    return 0;
}
int32_t TableSize(ScriptCall* call) {
    const int32_t size = call->GetTable(0).GetSize();
    call->PushInt(size);
    return 0;
}
int32_t ObjectOfFirst(ScriptCall* call) {
    call->PushObject(call->GetObject(0));
    return 0;
}
// Expects exactly one string.
int32_t OneString(ScriptCall* call) {
    // The count is tested first so that index 0 exists when GetType reads it; otherwise a call
    // without arguments would raise the index error instead of the count message.
    if (call->GetCount() != 1) return call->ErrorWrongCount(1);
    if (call->GetType(0) != ScriptValueType::String) return call->ErrorBadType(0, "string");
    call->PushString(call->GetString(0));
    return 0;
}
// Expects at least two arguments, the second a table.
int32_t TwoOrMore(ScriptCall* call) {
    // At least two arguments must be present before index 1 may be asked for its type.
    if (call->GetCount() < 2) return call->ErrorNotEnough(2);
    if (call->GetType(1) != ScriptValueType::Table) return call->ErrorBadType(1, "table");
    return 0;
}
int32_t ScaleVec3InPlace(ScriptCall* call) {
    // The pointer leads into the script's own value, so doubling the floats changes what the
    // script sees without any result being pushed.
    float* v = call->GetVec3(0);
    for (int i = 0; i < 3; ++i) v[i] *= 2.0f;
    return 0;
}
int32_t GetVec2OfFirst(ScriptCall* call) {
    // The value is dropped because the test calls this only with a wrong type, for the error that
    // GetVec2 raises.
    call->GetVec2(0);
    return 0;
}
int32_t GetQuatOfFirst(ScriptCall* call) {
    call->GetQuat(0);
    return 0;
}
int32_t PushOneOfEach(ScriptCall* call) {
    // The order of the pushes is the order of the script's results. A default ScriptDict and a
    // null object both arrive as nil, yet each still takes its place in the list.
    call->PushTable(ScriptDict());
    call->PushObject(nullptr);
    call->PushVec3(Vec3(1, 2, 3));
    call->PushVec2(Vec2(4, 5));
    call->PushQuat(Quat(0, 0, 0, 1));
    call->PushNumber(0.25);
    return 0;
}

// --- Methods under test --------------------------------------------------------

int MethodInt(IScriptMethodCall& call) {
    // Index 1 is the first written argument, as 0 belongs to the object. The return value is the
    // number of results pushed.
    call.PushInt(call.GetInt(1));
    return 1;
}
int MethodString(IScriptMethodCall& call) {
    call.PushString(call.GetString(1));
    return 1;
}
int MethodUInt(IScriptMethodCall& call) {
    // Read as a double because 4294967295 is beyond a signed 32-bit integer. The cast is defined
    // only if the truncated value fits uint32_t.
    call.PushUInt(uint32_t(call.GetDouble(1)));
    return 1;
}
int MethodSelfIsBase(IScriptMethodCall& call) {
    // The class passed in is the least the object must be: a Derived is accepted as a Base and
    // comes back as the same object. Nil is accepted too and gives nil.
    call.PushObject(call.GetObject(0, calltest::Base::s_classInfo));
    return 1;
}
int MethodSelfIsDerived(IScriptMethodCall& call) {
    // The stricter twin of the method above: a Base or a Sibling raises an error here.
    call.PushObject(call.GetObject(0, calltest::Derived::s_classInfo));
    return 1;
}
int MethodVec3(IScriptMethodCall& call) {
    const float* v = call.GetVec3(1);
    // Builds a new vector from the three floats, so the script receives a separate value and not
    // its argument.
    call.PushVec3(Vec3(v[0], v[1], v[2]));
    return 1;
}
int MethodVec2(IScriptMethodCall& call) {
    const float* v = call.GetVec2(1);
    call.PushVec2(Vec2(v[0], v[1]));
    return 1;
}
int MethodQuat(IScriptMethodCall& call) {
    const float* q = call.GetQuat(1);
    call.PushQuat(Quat(q[0], q[1], q[2], q[3]));
    return 1;
}
int MethodBoolFloat(IScriptMethodCall& call) {
    // The boolean becomes the first result and the float the second, which the tests pick apart
    // with select.
    call.PushBool(call.GetBool(1));
    call.PushFloat(call.GetFloat(2));
    return 2;
}

class ScriptCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp runs before every test and registers the same three class infos, so the entries of
        // the test before have to go first.
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ClassInfo::Register(calltest::Base::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(calltest::Derived::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(calltest::Sibling::s_classInfo));
        ASSERT_TRUE(m_server.Init());
        L = m_server.GetState();
        // Taken before the fixture pushes anything; TearDown compares the stack height with it to
        // find a helper or test that forgot to pop.
        m_top = lua_gettop(L);
        struct Native {
            const char* name;
            ScriptNativeFn function;
        };
        static const Native kNatives[] = {
            {"GetIntOfFirst", &GetIntOfFirst},
            {"GetBoolOfFirst", &GetBoolOfFirst},
            {"GetStringOfFirst", &GetStringOfFirst},
            {"BytesOfFirst", &BytesOfFirst},
            {"GetFloatOfFirst", &GetFloatOfFirst},
            {"TypeOfSecond", &TypeOfSecond},
            {"TableSize", &TableSize},
            {"ObjectOfFirst", &ObjectOfFirst},
            {"OneString", &OneString},
            {"TwoOrMore", &TwoOrMore},
            {"ScaleVec3InPlace", &ScaleVec3InPlace},
            {"GetVec2OfFirst", &GetVec2OfFirst},
            {"GetQuatOfFirst", &GetQuatOfFirst},
            {"PushOneOfEach", &PushOneOfEach},
        };
        for (const Native& native : kNatives) {
            ASSERT_TRUE(m_server.RegisterFunction(native.name, "", "", native.function));
        }
        struct Method {
            const char* name;
            ScriptMethodFn function;
        };
        static const Method kMethods[] = {
            {"MethodInt", &MethodInt},
            {"MethodString", &MethodString},
            {"MethodUInt", &MethodUInt},
            {"MethodSelfIsBase", &MethodSelfIsBase},
            {"MethodSelfIsDerived", &MethodSelfIsDerived},
            {"MethodVec3", &MethodVec3},
            {"MethodVec2", &MethodVec2},
            {"MethodQuat", &MethodQuat},
            {"MethodBoolFloat", &MethodBoolFloat},
        };
        for (const Method& method : kMethods) {
            // One C function serves all methods. Each closure carries its own method pointer as
            // its single upvalue, which is what tells the globals apart. The cast relies on a
            // platform where a function pointer fits in a void pointer.
            lua_pushlightuserdata(L, reinterpret_cast<void*>(method.function));
            // The closure an exported method becomes: argument 0 (the
            // object) in slot 1, the written arguments after it.
            lua_pushcclosure(L, &ScriptServer::CallMethod, 1);
            // Pops the closure, so the loop leaves the stack as it found it.
            lua_setglobal(L, method.name);
        }
        m_derived = calltest::Derived::CreateInstance();
        m_sibling = calltest::Sibling::CreateInstance();
        m_base = calltest::Base::CreateInstance();
        ASSERT_TRUE(m_derived && m_sibling && m_base);
        SetGlobalObject("derived", m_derived);
        SetGlobalObject("sibling", m_sibling);
        SetGlobalObject("base", m_base);
        // Set anew for every test because a native may write into v3 itself, as ScaleVec3InPlace
        // does.
        ScriptDict globals = m_server.GetGlobals();
        globals.SetVec3("v3", Vec3(1, 2, 3));
        globals.SetQuat("q", Quat(0.5f, 0, 0, 1));
    }
    void TearDown() override {
        // Has to come before Shutdown, while the Lua state can still be asked for its height.
        EXPECT_EQ(lua_gettop(L), m_top);
        // The fixture created these objects and destroys them itself. The server goes down last,
        // the reverse of SetUp, which started it before creating them.
        kyvUnk::Destroy(m_derived);
        kyvUnk::Destroy(m_sibling);
        kyvUnk::Destroy(m_base);
        m_server.Shutdown();
    }
    void SetGlobalObject(const char* name, kyvUnk* object) {
        // The push adds one value and lua_setglobal removes it, so the stack stays balanced.
        ScriptServer::PushObject(L, object);
        lua_setglobal(L, name);
    }
    // Runs `result = <expression>` and answers tostring(result).
    std::string Eval(const std::string& expression) {
        // tostring uses only its first argument, so an expression with several results is judged
        // by the first one. That is why select(2, ...) shows the second result.
        const std::string text = "result = tostring(" + expression + ")";
        // ASSERT_TRUE cannot be used in a function that returns a value, so after a failed run the
        // code goes on and reads whatever the global held before.
        EXPECT_TRUE(m_server.ExecuteString(text.c_str(), "eval")) << m_server.GetLastMessage();
        lua_getglobal(L, "result");
        // Copied into a std::string before the pop, since Lua guarantees the pointer only while
        // the value is on the stack. The fallback avoids building a string from null.
        std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<nil>";
        lua_pop(L, 1);
        return out;
    }
    // The engine object that `result = <expression>` stores, or null.
    kyvUnk* ObjectResult(const std::string& expression) {
        const std::string text = "result = " + expression;
        EXPECT_TRUE(m_server.ExecuteString(text.c_str(), "eval")) << m_server.GetLastMessage();
        // Starts as null, which is the answer if the lookup stores no object.
        kyvUnk* object = nullptr;
        m_server.GetGlobals().GetObject("result", object);
        return object;
    }
    // The error text a protected call of the expression's function gives.
    std::string ErrorOf(const std::string& functionAndArgs) {
        // The text is pasted in as pcall's argument list, so "OneString, 5" becomes
        // pcall(OneString, 5). Called this way the function has no script caller, so messages
        // carry no position and can be compared whole. The assert turns a call that unexpectedly
        // succeeds into a failed run.
        const std::string text =
            "local ok, e = pcall(" + functionAndArgs + ")\nassert(not ok, 'no error')\nresult = e";
        EXPECT_TRUE(m_server.ExecuteString(text.c_str(), "err")) << m_server.GetLastMessage();
        lua_getglobal(L, "result");
        std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<nil>";
        lua_pop(L, 1);
        return out;
    }

    ScriptServer& m_server = GetScriptServer();
    lua_State* L = nullptr;
    int m_top = 0;
    // Owned by the fixture; the script globals only refer to them.
    kyvUnk* m_derived = nullptr;
    kyvUnk* m_sibling = nullptr;
    kyvUnk* m_base = nullptr;
};

// --- Natives: index and conversions ------------------------------------------

TEST_F(ScriptCallTest, GetterOfAMissingArgumentRaisesTheIndexError) {
    // The message counts from 1 although the getter was asked for index 0; TypeOfSecond reads
    // index 1 and is reported as '2'.
    EXPECT_EQ(ErrorOf("GetIntOfFirst"), "invalid argument index '1'");
    EXPECT_EQ(ErrorOf("TypeOfSecond, 1"), "invalid argument index '2'");
    // The error of an unprotected run carries the trace.
    EXPECT_FALSE(m_server.ExecuteString("GetIntOfFirst()", "n"));
    // Called from a script function, the language puts the caller's position first.
    EXPECT_EQ(std::string(m_server.GetLastMessage()), "[string \"n\"]:1: invalid argument index '1'\nStack "
                                                      "trace:\n\t[C](-1)\n\t[C](-1)\n\t[string \"n\"](1)\n");
}

TEST_F(ScriptCallTest, NativeIntegerRoundsHalvesToEvenAndMethodIntegerTruncates) {
    struct Case {
        const char* argument;
        const char* native;
        const char* method;
    };
    // With halves, 3.5 rounds to the even 4 and truncates to 3. For 1e10 the method keeps the low
    // 32 bits, 10000000000 - 2 * 4294967296 = 1410065408, while the native gives -2147483648.
    const Case cases[] = {
        {"2.5", "2", "2"}, {"-3.5", "-4", "-3"}, {"-3.7", "-4", "-3"},
        {"'7'", "7", "7"}, {"3.5", "4", "3"},    {"1e10", "-2147483648", "1410065408"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Eval(std::string("GetIntOfFirst(") + c.argument + ")"), c.native) << c.argument;
        EXPECT_EQ(Eval(std::string("MethodInt(0, ") + c.argument + ")"), c.method) << c.argument;
    }
    // Above the signed maximum of 2147483647, so a signed step on the way would show as a
    // different number.
    EXPECT_EQ(Eval("MethodUInt(0, 4294967295)"), "4294967295");
}

TEST_F(ScriptCallTest, BooleanIsFalseOnlyForNilAndFalse) {
    // Zero and the empty string count as true, as in Lua itself and unlike C++.
    EXPECT_EQ(Eval("GetBoolOfFirst(0)"), "true");
    EXPECT_EQ(Eval("GetBoolOfFirst('')"), "true");
    EXPECT_EQ(Eval("GetBoolOfFirst(nil)"), "false");
    EXPECT_EQ(Eval("GetBoolOfFirst(false)"), "false");
    EXPECT_EQ(Eval("select(1, MethodBoolFloat(0, nil, 1.5))"), "false");
    EXPECT_EQ(Eval("select(2, MethodBoolFloat(0, 0, 1.5))"), "1.5");
}

TEST_F(ScriptCallTest, StandardArgumentErrorsNameTheExpectedKind) {
    struct Case {
        const char* call;
        const char* message;
    };
    // Positions count from 1 and include the object, so a method's first written argument is #2.
    // Vec3 and Quat are both userdata to Lua, hence "got userdata" when they are mixed up. An
    // explicit nil is "got nil", while a method argument left out is "got no value".
    const Case cases[] = {
        {"GetIntOfFirst, 'abc'", "bad argument #1 to '?' (number expected, got string)"},
        {"GetFloatOfFirst, {}", "bad argument #1 to '?' (number expected, got table)"},
        {"GetStringOfFirst, {}", "bad argument #1 to '?' (string expected, got table)"},
        {"TableSize, 3", "bad argument #1 to '?' (table expected, got number)"},
        {"ObjectOfFirst, 3", "bad argument #1 to '?' (Object expected, got number)"},
        {"ScaleVec3InPlace, q", "bad argument #1 to '?' (Vec3 expected, got userdata)"},
        {"GetVec2OfFirst, v3", "bad argument #1 to '?' (Vec2 expected, got userdata)"},
        {"GetQuatOfFirst, nil", "bad argument #1 to '?' (Quat expected, got nil)"},
        {"MethodString, 0, {}", "bad argument #2 to '?' (string expected, got table)"},
        {"MethodInt, 0", "bad argument #2 to '?' (number expected, got no value)"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message) << c.call;
}

TEST_F(ScriptCallTest, StringsTablesAndObjectsPassThrough) {
    EXPECT_EQ(Eval("GetStringOfFirst(12)"), "12");
    // With the length, zero bytes inside a string pass through both ways.
    EXPECT_EQ(Eval("BytesOfFirst('a\\0b\\0') == 'a\\0b\\0'"), "true");
    // Four bytes go in: a, zero, b, zero. The plain getter in the next check stops at the first
    // zero and leaves only "a".
    EXPECT_EQ(Eval("#BytesOfFirst('a\\0b\\0')"), "4");
    EXPECT_EQ(Eval("#GetStringOfFirst('a\\0b\\0')"), "1");
    EXPECT_EQ(Eval("BytesOfFirst(7.5)"), "7.5");
    EXPECT_EQ(Eval("MethodString(0, 1.5)"), "1.5");
    EXPECT_EQ(Eval("TableSize({1, 2, 3})"), "3");
    EXPECT_EQ(ObjectResult("ObjectOfFirst(derived)"), m_derived);
    // These checks pin the numeric values of ScriptValueType, so reordering its enumerators breaks
    // them. The nil case passes an argument that is present; leaving it out raises the index error
    // instead.
    EXPECT_EQ(Eval("TypeOfSecond(0, derived)"), "7");
    EXPECT_EQ(Eval("TypeOfSecond(0, v3)"), "8");
    EXPECT_EQ(Eval("TypeOfSecond(0, q)"), "10");
    EXPECT_EQ(Eval("TypeOfSecond(0, nil)"), "11");
    EXPECT_EQ(Eval("TypeOfSecond(0, coroutine.create(function() end))"), "12");
}

// --- Natives: the checking convention ------------------------------------------

TEST_F(ScriptCallTest, ConventionMessagesNameCountsAndZeroBasedIndices) {
    // This convention counts from 0, unlike the standard errors. The number 5 is refused because
    // OneString looks at the type first, although GetString alone would turn a number into text.
    EXPECT_EQ(ErrorOf("OneString, 5"), "Bad #0 argument type: string expected");
    EXPECT_EQ(ErrorOf("OneString, 'a', 'b'"), "Wrong arguments count: 1 expected, but got 2");
    EXPECT_EQ(ErrorOf("TwoOrMore, 1"), "Not enough arguments: 2 expected, but got just 1");
    EXPECT_EQ(ErrorOf("TwoOrMore, 1, 2"), "Bad #1 argument type: table expected");
    EXPECT_EQ(Eval("OneString('fine')"), "fine");
}

// --- Natives: vectors and results -------------------------------------------------

TEST_F(ScriptCallTest, NativeWritingThroughTheVectorChangesTheScriptValue) {
    ASSERT_TRUE(m_server.ExecuteString("ScaleVec3InPlace(v3)")) << m_server.GetLastMessage();
    // Nothing was assigned in the script, so reading v3 back as (2, 4, 6) shows that the native
    // changed the stored value itself.
    Vec3 v;
    ASSERT_TRUE(m_server.GetGlobals().GetVec3("v3", v));
    EXPECT_EQ(v.x, 2.0f);
    EXPECT_EQ(v.y, 4.0f);
    EXPECT_EQ(v.z, 6.0f);
}

TEST_F(ScriptCallTest, ResultPushersGiveTheirKinds) {
    ASSERT_TRUE(m_server.ExecuteString("a, b, c, d, e, f = PushOneOfEach()")) << m_server.GetLastMessage();
    ScriptDict globals = m_server.GetGlobals();
    // Listed in the order of the pushes; the two leading Nil entries are the default table and the
    // null object.
    const ScriptValueType expected[] = {ScriptValueType::Nil,  ScriptValueType::Nil,
                                        ScriptValueType::Vec3, ScriptValueType::Vec2,
                                        ScriptValueType::Quat, ScriptValueType::Number};
    const char* names[] = {"a", "b", "c", "d", "e", "f"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(globals.GetValueType(names[i]), expected[i]) << names[i];
}

// --- Methods ---------------------------------------------------------------------

TEST_F(ScriptCallTest, MethodObjectArgumentFollowsTheClassHierarchy) {
    EXPECT_EQ(ObjectResult("MethodSelfIsBase(derived)"), m_derived);
    EXPECT_EQ(ObjectResult("MethodSelfIsDerived(derived)"), m_derived);
    // A nil object is let through as null, whatever class was asked for, and comes back as nil.
    EXPECT_EQ(Eval("MethodSelfIsBase(nil)"), "nil");
    EXPECT_EQ(ErrorOf("MethodSelfIsDerived, sibling"), "Derived object type expected, got Sibling");
    // The check runs one way only: a parent does not pass for its child.
    EXPECT_EQ(ErrorOf("MethodSelfIsDerived, base"), "Derived object type expected, got Base");
}

TEST_F(ScriptCallTest, MethodCalledWithADotReadsTheFirstArgumentAsItsObject) {
    // Calling with a dot leaves the object out, so the first written argument lands in its place.
    // The cases are a number, nothing at all and userdata that is not an engine object. Passing
    // nothing differs from passing nil, which is accepted.
    const char* message = "Most likely you've typed '.' instead of ':'. Or some function param is ID but an "
                          "object type is expected.";
    EXPECT_EQ(ErrorOf("MethodSelfIsBase, 5"), message);
    EXPECT_EQ(ErrorOf("MethodSelfIsBase"), message);
    EXPECT_EQ(ErrorOf("MethodSelfIsBase, v3"), message);
}

TEST_F(ScriptCallTest, MethodVectorArgumentsAndResults) {
    // Methods report a wrong vector kind in their own words, without the argument number that
    // natives give.
    EXPECT_EQ(ErrorOf("MethodVec3, 0, q"), "Invalid function param. Vec3 type is expected.");
    EXPECT_EQ(ErrorOf("MethodVec2, 0, v3"), "Invalid function param. Vec2 type is expected.");
    EXPECT_EQ(ErrorOf("MethodQuat, 0, 1"), "Invalid function param. Quat type is expected.");
    ASSERT_TRUE(m_server.ExecuteString("copy = MethodVec3(0, v3); qcopy = MethodQuat(0, q)"));
    ScriptDict globals = m_server.GetGlobals();
    Vec3 v;
    Quat q;
    ASSERT_TRUE(globals.GetVec3("copy", v));
    EXPECT_EQ(v.z, 3.0f);
    ASSERT_TRUE(globals.GetQuat("qcopy", q));
    EXPECT_EQ(q.x, 0.5f);
    // The components match, but pushing the same userdata back would have made this true.
    EXPECT_EQ(Eval("copy == v3"), "false"); // a new value
}

} // namespace
