// Engine objects in scripts: one value per object, per-class metatables from
// the export maps with inherited methods, method calls through
// ScriptMethodCall, destroyed objects, and server restarts.
#include <gtest/gtest.h>

#include <string>

#include <lua.hpp>

#include "ScriptTestSupport.h"
#include "core/ClassInfo.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"

using namespace kyv;

namespace objtest {

class Animal : public kyvUnk {
    KYV_DECLARE_CLASS(Animal)
public:
    Animal() { SetClass(&s_classInfo); }
};

class Dog : public Animal {
    KYV_DECLARE_CLASS(Dog)
public:
    Dog() { SetClass(&s_classInfo); }
};

// Exports nothing.
class Rock : public kyvUnk {
    KYV_DECLARE_CLASS(Rock)
public:
    Rock() { SetClass(&s_classInfo); }
};

// An entry without a function is not exported.
class Broken : public kyvUnk {
    KYV_DECLARE_CLASS(Broken)
public:
    Broken() { SetClass(&s_classInfo); }
};

int g_destroyedInMethod = 0;

int AnimalSpeak(IScriptMethodCall& call) {
    call.GetObject(0, Animal::s_classInfo);
    call.PushString("animal");
    return 1;
}
int AnimalShared(IScriptMethodCall& call) {
    call.PushString("A");
    return 1;
}
// Answers its object and the two written arguments.
int AnimalEcho(IScriptMethodCall& call) {
    call.PushObject(call.GetObject(0, Animal::s_classInfo));
    call.PushString(call.GetString(1));
    call.PushInt(call.GetInt(2));
    return 3;
}
// Answers the object given as first written argument (nil for nil).
int AnimalOther(IScriptMethodCall& call) {
    call.PushObject(call.GetObject(1, Animal::s_classInfo));
    return 1;
}
// Answers whether its object reads as null once destroyed.
int AnimalDestroySelf(IScriptMethodCall& call) {
    kyvUnk::Destroy(call.GetObject(0, Animal::s_classInfo));
    ++g_destroyedInMethod;
    call.PushBool(call.GetObject(0, Animal::s_classInfo) == nullptr);
    return 1;
}
// Claims more results than it pushed.
int AnimalOverclaims(IScriptMethodCall&) {
    return 1000;
}
int DogShared(IScriptMethodCall& call) {
    call.PushString("B");
    return 1;
}
int DogBark(IScriptMethodCall& call) {
    call.GetObject(0, Dog::s_classInfo);
    call.PushString("woof");
    return 1;
}

const ScriptExportEntry kAnimalExports[] = {
    {"Speak", &AnimalSpeak}, {"Shared", &AnimalShared},           {"Echo", &AnimalEcho},
    {"Other", &AnimalOther}, {"DestroySelf", &AnimalDestroySelf}, {"Overclaims", &AnimalOverclaims},
    {nullptr, nullptr},
};
const ScriptExportEntry kDogExports[] = {{"Shared", &DogShared}, {"Bark", &DogBark}, {nullptr, nullptr}};
const ScriptExportEntry kBrokenExports[] = {{"Nothing", nullptr}, {nullptr, nullptr}};

KYV_IMPLEMENT_CLASS(Animal, kyv::kyvUnk, kAnimalExports)
KYV_IMPLEMENT_CLASS(Dog, Animal, kDogExports)
KYV_IMPLEMENT_CLASS(Rock, kyv::kyvUnk, kyv::kNoScriptExports)
KYV_IMPLEMENT_CLASS(Broken, kyv::kyvUnk, kBrokenExports)

} // namespace objtest

namespace {

using objtest::Animal;
using objtest::Dog;
using objtest::Rock;

using kyv::test::WithoutPosition;

class ScriptObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ClassInfo::Register(Animal::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Dog::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Rock::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(objtest::Broken::s_classInfo));
        ASSERT_TRUE(m_server.Init());
        L = m_server.GetState();
        m_top = lua_gettop(L);
        m_animal = Animal::CreateInstance();
        m_dog = Dog::CreateInstance();
        ASSERT_TRUE(m_animal && m_dog);
        SetGlobal("animal", m_animal);
        SetGlobal("dog", m_dog);
    }
    void TearDown() override {
        EXPECT_EQ(lua_gettop(L), m_top);
        kyvUnk::Destroy(m_animal);
        kyvUnk::Destroy(m_dog);
        m_server.Shutdown();
    }
    void SetGlobal(const char* name, kyvUnk* object) {
        ScriptServer::PushObject(L, object);
        lua_setglobal(L, name);
    }
    // Runs `result = tostring(<expression>)` and answers the text.
    std::string Eval(const std::string& expression) {
        const std::string text = "result = tostring(" + expression + ")";
        EXPECT_TRUE(m_server.ExecuteString(text.c_str(), "eval")) << m_server.GetLastMessage();
        lua_getglobal(L, "result");
        std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<nil>";
        lua_pop(L, 1);
        return out;
    }
    // The error a statement raises, without its position.
    std::string ErrorOf(const std::string& statement) {
        const std::string text =
            "local ok, e = pcall(function() " + statement + " end)\nassert(not ok, 'no error')\nresult = e";
        EXPECT_TRUE(m_server.ExecuteString(text.c_str(), "err")) << m_server.GetLastMessage();
        lua_getglobal(L, "result");
        std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<nil>";
        lua_pop(L, 1);
        return WithoutPosition(out);
    }

    ScriptServer& m_server = GetScriptServer();
    lua_State* L = nullptr;
    int m_top = 0;
    kyvUnk* m_animal = nullptr;
    kyvUnk* m_dog = nullptr;
};

TEST_F(ScriptObjectsTest, AnObjectHasOneValueRecognisedAsAnObject) {
    ScriptServer::PushObject(L, m_dog);
    ScriptServer::PushObject(L, m_dog);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_EQ(ScriptServer::GetValueType(L, -1), ScriptValueType::Object);
    EXPECT_EQ(ScriptServer::ToObject(L, -1), m_dog);
    lua_pop(L, 2);
    // Script equality is identity; a null object is nil.
    EXPECT_EQ(Eval("rawequal(dog, dog) and dog ~= animal"), "true");
    ScriptServer::PushObject(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    // The value reaches the engine through the typed readers.
    kyvUnk* read = nullptr;
    EXPECT_TRUE(m_server.GetGlobals().GetObject("dog", read));
    EXPECT_EQ(read, m_dog);
}

TEST_F(ScriptObjectsTest, ObjectsOfAClassShareTheClassMetatable) {
    kyvUnk* second = Dog::CreateInstance();
    ASSERT_NE(second, nullptr);
    SetGlobal("second", second);
    EXPECT_EQ(Eval("debug.getmetatable(dog) == debug.getmetatable(second) and "
                   "debug.getmetatable(dog) ~= debug.getmetatable(animal)"),
              "true");
    EXPECT_EQ(Dog::s_classInfo.m_scriptGeneration, m_server.GetGeneration());
    EXPECT_NE(m_server.GetGeneration(), 0u);
    kyvUnk::Destroy(second);
}

TEST_F(ScriptObjectsTest, MethodsFollowTheClassChainAndDerivedMethodsWin) {
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"dog:Shared()", "B"},     // the derived class's own method
        {"animal:Shared()", "A"},  // the base's method on a base object
        {"dog:Speak()", "animal"}, // inherited from the base
        {"dog:Bark()", "woof"},
        {"animal.Bark", "nil"}, // the base does not have the derived method
        {"dog.Nope", "nil"},    // unknown names index to nil
        {"type(dog.Speak)", "function"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    EXPECT_EQ(ErrorOf("dog:Nope()"), "attempt to call method 'Nope' (a nil value)");
}

TEST_F(ScriptObjectsTest, ArgumentZeroIsTheObjectAndResultsAreReturned) {
    EXPECT_TRUE(m_server.ExecuteString("a, b, c = dog:Echo('hi', 4.9)", "eval")) << m_server.GetLastMessage();
    EXPECT_EQ(Eval("rawequal(a, dog)"), "true");
    EXPECT_EQ(Eval("b .. ' ' .. c"), "hi 4");
    // The object reads like any other argument.
    EXPECT_EQ(Eval("rawequal(animal:Other(dog), dog)"), "true");
    EXPECT_EQ(Eval("animal:Other(nil)"), "nil");
    // A method that claims more results than there are values is cut short.
    EXPECT_TRUE(m_server.ExecuteString("local n = select('#', dog:Overclaims())", "eval"))
        << m_server.GetLastMessage();
}

TEST_F(ScriptObjectsTest, MisusedMethodsAreScriptErrors) {
    const std::string dotInsteadOfColon = "Most likely you've typed '.' instead of ':'. Or some function "
                                          "param is ID but an object type is expected.";
    EXPECT_EQ(ErrorOf("dog.Speak(5)"), dotInsteadOfColon);
    EXPECT_EQ(ErrorOf("dog.Speak()"), dotInsteadOfColon);
    EXPECT_EQ(ErrorOf("animal.Bark(animal)"), "attempt to call field 'Bark' (a nil value)");
    EXPECT_EQ(ErrorOf("dog.Bark(animal)"), "Dog object type expected, got Animal");
    // Argument errors count the written arguments, without the object.
    EXPECT_EQ(ErrorOf("dog:Echo({}, 1)"), "bad argument #1 to 'Echo' (string expected, got table)");
    // Object values take no fields.
    EXPECT_EQ(ErrorOf("dog.name = 1"), "attempt to index global 'dog' (a userdata value)");
    // A method's function sits in its closure's upvalue, which the debug
    // library does not reach: neither read nor replaced.
    EXPECT_EQ(Eval("select('#', debug.getupvalue(dog.Bark, 1)) .. select('#', debug.setupvalue(dog.Bark, 1, 5))"),
              "00");
    EXPECT_EQ(Eval("dog:Bark()"), "woof");
}

TEST_F(ScriptObjectsTest, ClassWithoutExportsStillGetsATaggedMetatable) {
    kyvUnk* rock = Rock::CreateInstance();
    kyvUnk* broken = objtest::Broken::CreateInstance();
    ASSERT_TRUE(rock && broken);
    SetGlobal("rock", rock);
    SetGlobal("broken", broken);
    EXPECT_EQ(Eval("type(debug.getmetatable(rock).__index)"), "table");
    EXPECT_EQ(Eval("rock.Speak"), "nil");
    EXPECT_EQ(Eval("broken.Nothing"), "nil");
    lua_getglobal(L, "rock");
    EXPECT_EQ(ScriptServer::GetValueType(L, -1), ScriptValueType::Object);
    ASSERT_TRUE(lua_getmetatable(L, -1));
    EXPECT_TRUE(ScriptServer::CheckTypeTag(L, OBJECT_TAG));
    lua_pop(L, 1);
    kyvUnk::Destroy(rock);
    kyvUnk::Destroy(broken);
}

TEST_F(ScriptObjectsTest, DestroyedObjectIsUnreachableFromScripts) {
    kyvUnk* doomed = Dog::CreateInstance();
    ASSERT_NE(doomed, nullptr);
    SetGlobal("doomed", doomed);
    ASSERT_EQ(Eval("doomed:Bark()"), "woof");
    const int reference = int(doomed->GetScriptRef() & 0xffffffff);
    kyvUnk::Destroy(doomed);

    // The script still holds the value, but it leads nowhere.
    EXPECT_EQ(ErrorOf("doomed:Bark()"), "The object of this method call has been destroyed");
    EXPECT_EQ(ErrorOf("local bark = doomed.Bark; bark(doomed)"),
              "The object of this method call has been destroyed");
    EXPECT_EQ(Eval("animal:Other(doomed)"), "nil");
    lua_getglobal(L, "doomed");
    EXPECT_EQ(ScriptServer::GetValueType(L, -1), ScriptValueType::Nil);
    EXPECT_EQ(ScriptServer::ToObject(L, -1), nullptr);
    lua_pop(L, 1);
    kyvUnk* read = m_dog;
    m_server.GetGlobals().GetObject("doomed", read);
    EXPECT_EQ(read, nullptr);

    // The engine's reference is dropped: the slot is handed out again.
    lua_newtable(L);
    EXPECT_EQ(luaL_ref(L, LUA_REGISTRYINDEX), reference);
    luaL_unref(L, LUA_REGISTRYINDEX, reference);

    // Other objects of the class are untouched, new ones work.
    kyvUnk* next = Dog::CreateInstance();
    ASSERT_NE(next, nullptr);
    SetGlobal("next", next);
    EXPECT_EQ(Eval("next:Bark() .. dog:Bark()"), "woofwoof");
    kyvUnk::Destroy(next);
}

TEST_F(ScriptObjectsTest, ObjectDestroyedByItsOwnMethodIsDeadAfterwards) {
    kyvUnk* doomed = Dog::CreateInstance();
    ASSERT_NE(doomed, nullptr);
    SetGlobal("doomed", doomed);
    objtest::g_destroyedInMethod = 0;
    EXPECT_EQ(Eval("doomed:DestroySelf()"), "true");
    EXPECT_EQ(objtest::g_destroyedInMethod, 1);
    EXPECT_EQ(ErrorOf("doomed:DestroySelf()"), "The object of this method call has been destroyed");
    EXPECT_EQ(objtest::g_destroyedInMethod, 1);
}

TEST_F(ScriptObjectsTest, RestartRenewsObjectValuesAndLeavesTheNewStateAlone) {
    kyvUnk* early = Animal::CreateInstance();
    ASSERT_NE(early, nullptr);
    SetGlobal("early", early);
    const uint32_t firstGeneration = m_server.GetGeneration();
    const int earlyIndex = int(early->GetScriptRef() & 0xffffffff);

    m_server.Shutdown();
    ASSERT_TRUE(m_server.Init());
    L = m_server.GetState();
    EXPECT_NE(m_server.GetGeneration(), firstGeneration);

    // Objects pushed under the first start get new values, every one of them.
    SetGlobal("dog", m_dog);
    SetGlobal("animal", m_animal);
    EXPECT_EQ(Eval("dog:Bark() .. animal:Speak() .. dog:Shared()"), "woofanimalB");
    ScriptServer::PushObject(L, m_dog);
    lua_getglobal(L, "dog");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);

    // Destroying an object whose value belonged to the first start must not
    // drop whatever the new state keeps under the same registry index.
    lua_rawgeti(L, LUA_REGISTRYINDEX, earlyIndex);
    kyvUnk::Destroy(early);
    lua_rawgeti(L, LUA_REGISTRYINDEX, earlyIndex);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    EXPECT_EQ(Eval("Vec3(1, 2, 3).y .. dog:Bark()"), "2woof");
}

// --- Hostile scripts --------------------------------------------------------------

// With the debug library a script can move metatables between values and
// rewrite the registry. None of it
// may make the engine take one value's bytes for another type's: each ends in
// a script error, and the objects and vectors still work afterwards.
TEST_F(ScriptObjectsTest, ForgedEngineValuesAreScriptErrors) {
    const std::string dotInsteadOfColon = "Most likely you've typed '.' instead of ':'. Or some function "
                                          "param is ID but an object type is expected.";
    const struct {
        const char* script;
        std::string error;
    } cases[] = {
        // A vector made callable as a method: its floats are not an object.
        {"local v = Vec3(1, 2, 3) debug.setmetatable(v, {__call = dog.Speak}) v(dog)", dotInsteadOfColon},
        // Floats written over a method or an object's address.
        {"local m = dog.Speak debug.setmetatable(m, debug.getmetatable(Vec2(0, 0))) m.x = 1.5",
         "bad argument #1 to '?' (Vec2 expected, got function)"},
        {"debug.setmetatable(dog, debug.getmetatable(Vec2(0, 0))) dog.x = 1.5",
         "bad argument #1 to '?' (Vec2 expected, got userdata)"},
        {"debug.setmetatable(dog, debug.getmetatable(Vec2(0, 0))) local r = dog + Vec2(1, 1)",
         "bad arguments type to the +operator, expect Vec2 types, got 'userdata' and 'userdata'"},
        // A vector taken as an object.
        {"local v = Vec2(1, 2) debug.setmetatable(v, debug.getmetatable(dog)) v:Speak()", dotInsteadOfColon},
        {"local q = Quat(1, 2, 3, 4) debug.setmetatable(q, debug.getmetatable(dog)) dog.Speak(q)",
         dotInsteadOfColon},
        {"local v = Vec3(1, 2, 3) debug.setmetatable(v, debug.getmetatable(animal)) "
         "debug.getmetatable(dog).__index.Bark(v)",
         dotInsteadOfColon},
        // Another class's metatable or method table lends methods that refuse the object.
        {"debug.setmetatable(animal, debug.getmetatable(dog)) animal:Bark()",
         "Dog object type expected, got Animal"},
        {"debug.getmetatable(animal).__index = debug.getmetatable(dog).__index animal:Bark()",
         "Dog object type expected, got Animal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // A fresh state per case: a case may leave its values broken.
        kyvUnk::Destroy(m_animal);
        kyvUnk::Destroy(m_dog);
        m_server.Shutdown();
        ASSERT_TRUE(m_server.Init());
        L = m_server.GetState();
        m_animal = Animal::CreateInstance();
        m_dog = Dog::CreateInstance();
        SetGlobal("animal", m_animal);
        SetGlobal("dog", m_dog);
        EXPECT_EQ(ErrorOf(c.script), c.error);
        kyvUnk* fresh = Dog::CreateInstance();
        SetGlobal("fresh", fresh);
        EXPECT_EQ(Eval("fresh:Bark() .. (Vec2(1, 2) + Vec2(1, 1)).y"), "woof3");
        kyvUnk::Destroy(fresh);
    }
}

TEST_F(ScriptObjectsTest, EngineMetatablesAreHiddenAndRebuiltWhenReplaced) {
    EXPECT_EQ(Eval("getmetatable(dog)"), "false");
    EXPECT_EQ(Eval("getmetatable(dog.Speak)"), "nil"); // a plain function, no metatable of its own
    EXPECT_EQ(
        Eval("getmetatable(Vec3(0, 0, 0)) or getmetatable(Vec2(0, 0)) or getmetatable(Quat(0, 0, 0, 1))"),
        "false");
    // The class metatable replaced in the registry: objects pushed later
    // get a rebuilt one, not the number.
    ASSERT_TRUE(m_server.ExecuteString("local mt = debug.getmetatable(dog) "
                                       "for k, v in pairs(debug.getregistry()) do "
                                       "if v == mt then debug.getregistry()[k] = 5 end end",
                                       "hostile"))
        << m_server.GetLastMessage();
    kyvUnk* fresh = Dog::CreateInstance();
    SetGlobal("fresh", fresh);
    EXPECT_EQ(Eval("fresh:Bark() .. dog:Speak()"), "woofanimal");
    kyvUnk::Destroy(fresh);
    // An object's value replaced in the registry by another value: the
    // object gets a new value of its own.
    *ScriptServer::PushNewVec2(L) = 1.0f;
    lua_rawseti(L, LUA_REGISTRYINDEX, int(m_dog->GetScriptRef() & 0xffffffff));
    ScriptServer::PushObject(L, m_dog);
    EXPECT_EQ(ScriptServer::ToObject(L, -1), m_dog);
    EXPECT_EQ(ScriptServer::GetValueType(L, -1), ScriptValueType::Object);
    lua_pop(L, 1);
}

} // namespace
