// The global script natives: the seventeen registrations, timers, camera and
// sound answers with and without their services, the random seed, platform
// questions and the profiling natives.
#include "script/GlobalScriptNatives.h"

#include <gtest/gtest.h>

#include <cmath>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "core/Log.h"
#include "core/Profiler.h"
#include "core/Rand.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "script/ScriptServer.h"
#include "script/ScriptServices.h"
#include "script/ScriptTypes.h"
#include "support/LogCapture.h"

using namespace kyv;

namespace {

using kyv::test::LogCapture;

// Stands in for the camera service with answers a test can set. The current, default and view
// positions all differ, so the numbers a script gets back show which of the methods supplied them.
class FakeCameras : public IScriptCameraService {
public:
    bool GetCurrentCameraPosition(Vec3& out) const override {
        // With m_hasCurrent off, the call reports failure and leaves out as it was, which is how a
        // test reaches the path to the default position.
        if (!m_hasCurrent) return false;
        out = m_current;
        return true;
    }
    Vec3 GetDefaultCameraPosition() const override { return m_default; }
    int32_t GetLocalViewCount() const override { return int32_t(m_views.size()); }
    bool GetViewCameraPosition(int32_t view, Vec3& out) const override {
        // The valid views are 0 and 1 here. A negative number has to be caught before the cast to
        // size_t, which would turn -1 into a huge index; out stays unwritten on failure.
        if (view < 0 || view >= int32_t(m_views.size())) return false;
        out = m_views[size_t(view)];
        return true;
    }
    bool m_hasCurrent = true;
    Vec3 m_current{1, 2, 3};
    Vec3 m_default{-1, -2, -3};
    std::vector<Vec3> m_views{{10, 20, 30}, {40, 50, 60}};
};

// Knows just two category names and records the calls in order instead of playing anything, so a
// test can compare the whole sequence at once.
class FakeSound : public IScriptSoundService {
public:
    int32_t FindCategory(const char* name) override {
        const std::string n = name;
        // An unknown name gives -1, the answer the natives turn into a "bad category name" error.
        // The two known names get different indices so that a mix-up between them shows in
        // m_calls.
        return n == "music" ? 0 : n == "effects" ? 1 : -1;
    }
    void PauseCategory(int32_t index, bool pause) override { m_calls.push_back({index, pause ? 1 : 0}); }
    void StopCategory(int32_t index) override { m_calls.push_back({index, -1}); }
    std::vector<std::pair<int32_t, int32_t>> m_calls; // {index, 1 pause / 0 resume / -1 stop}
};

// The tests share the one script server that GetScriptServer returns, so each test brings it up in
// SetUp and shuts it down in TearDown. Services, profiler nodes and profiled texts live outside
// the server and are reset separately.
class GlobalScriptNativesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Init());
        L = m_server.GetState();
        // Taken after Init and before the registration, so the tests can address the natives
        // relative to it whatever the server already holds by itself.
        m_firstGlobal = m_server.GetNativeCount();
        RegisterGlobalScriptNatives(m_server);
        // Counts of nodes and profiled texts are compared with exact numbers, so leftovers from an
        // earlier test have to go first.
        ProfileScope::Clear();
        ClearProfiledScriptTexts();
    }
    void TearDown() override {
        // The fakes are locals of the test bodies and are already destroyed when this runs;
        // clearing the pointers keeps the next test from calling into a dead object.
        SetScriptCameraService(nullptr);
        SetScriptSoundService(nullptr);
        SetScriptOnlineUserQuery(nullptr);
        m_server.Shutdown();
        ProfileScope::Clear();
        ClearProfiledScriptTexts();
    }
    // Runs a text and hands back the global "result" as a string. Numbers are converted by Lua,
    // but nil and booleans give "<nil>", hence the tostring calls in the scripts. The global
    // survives between calls of one test, so a text that doesn't set it returns the earlier value.
    // The chunk name "eval" shows up in Lua's own error messages.
    std::string Eval(const std::string& text) {
        EXPECT_TRUE(m_server.ExecuteString(text.c_str(), "eval")) << m_server.GetLastMessage();
        lua_getglobal(L, "result");
        const char* value = lua_tostring(L, -1);
        // Copied before the pop, since Lua may free the string once it is off the stack.
        std::string out = value ? value : "<nil>";
        lua_pop(L, 1);
        return out;
    }
    // The error message of a call run under pcall.
    std::string ErrorOf(const std::string& call) {
        // The call is pasted into a function on a single line, so pcall catches its failure and
        // the outer text still succeeds. A call that does not fail gives 'no error', which matches
        // none of the expected messages.
        return Eval("local ok, e = pcall(function() " + call + " end) result = ok and 'no error' or e");
    }
    // The floats of the Vec3 in global `name`.
    std::vector<float> Vec3Global(const char* name) {
        lua_getglobal(L, name);
        // A value ToTagged answers with null becomes an empty vector, so the comparison in the
        // test fails instead of reading through a null pointer.
        const float* v = static_cast<const float*>(ScriptServer::ToTagged(L, -1, VECTOR_TAG));
        std::vector<float> out = v ? std::vector<float>{v[0], v[1], v[2]} : std::vector<float>{};
        lua_pop(L, 1);
        return out;
    }

    ScriptServer& m_server = GetScriptServer();
    lua_State* L = nullptr;
    uint32_t m_firstGlobal = 0;
    LogCapture m_log;
};

TEST_F(GlobalScriptNativesTest, SeventeenRegistrationsInOrderWithTheirTexts) {
    struct Expected {
        const char* name;
        const char* prototype;
        const char* description;
    };
    // Order matters, because entry i is compared with the native at m_firstGlobal + i. The texts
    // are matched letter for letter, also where the prototype carries another name than the
    // native, as with ExecAndProfileCode.
    const Expected expected[] = {
        {"TimerGetGameTime", "float TimerGetGameTime( void )", "return game time in seconds"},
        {"TimerGetRealTime", "float TimerGetRealTime( void )", "return real time in seconds"},
        {"GetCameraPos", "Vec3 GetCameraPos( void )", "return the position of active camera"},
        {"GetCameraPos3", "float, float, float GetCameraPos( void )",
         "return the position of active camera as three floats"},
        {"GenerateRandomSeed", "void GenerateRandomSeed( void )", "generate and set random starting point"},
        {"SoundPauseCategory", "void SoundPauseCategory( string category, bool bPause )",
         "pause/unpause all sounds for specified sound category"},
        {"SoundStopCategory", "void SoundStopCategory( string category )",
         "stop all sounds for specified sound category"},
        {"RenderSetDefaultReflection", "void RenderSetDefaultReflection( string textureName )",
         "set reflection texture which will be used instead of 'textures/default_reflection' texture"},
        {"IsPC", "bool IsPC()", "return true for PC platform target"},
        {"IsX360", "bool IsX360()", "return true for XBOX360 platform target"},
        {"IsWindowsLive", "bool IsWindowsLive()", "return true for Windows LIVE platform target"},
        {"IsPS3", "bool IsPS3()", "return true for PS3 platform target"},
        {"IsMac", "bool IsMac()", "return true for MacOS platform target"},
        {"IsSteam", "bool IsSteam()", "return true if application support Steam functionality"},
        {"ExecAndProfileCode", "void ProfileCode( string execString )", ""},
        {"ExecAndProfileCodeOnce", "f32 ProfileCode( string execString )", ""},
        {"IsEnterCancelButtonSwaped", "bool IsEnterCancelButtonSwaped()",
         "(PS3) return true if enter and cancel button swapped in system params"},
    };
    // Fatal on a mismatch, because the loop below relies on these 17 entries being there.
    ASSERT_EQ(m_server.GetNativeCount(), m_firstGlobal + 17);
    for (uint32_t i = 0; i < 17; ++i) {
        const ScriptNative* native = m_server.GetNative(m_firstGlobal + i);
        ASSERT_NE(native, nullptr);
        EXPECT_STREQ(native->m_name, expected[i].name);
        EXPECT_STREQ(native->m_prototype, expected[i].prototype);
        EXPECT_STREQ(native->m_description, expected[i].description);
    }
    // A second registration adds nothing.
    RegisterGlobalScriptNatives();
    EXPECT_EQ(m_server.GetNativeCount(), m_firstGlobal + 17);
}

TEST_F(GlobalScriptNativesTest, NativesWithoutArgumentsRefuseArguments) {
    struct Case {
        const char* call;
        const char* message;
    };
    // An explicit nil counts as an argument, the string '0' is not accepted as a number, and
    // argument positions in the messages count from 0.
    const Case cases[] = {
        {"TimerGetGameTime(1)", "TimerGetGameTime: bad arguments"},
        {"TimerGetRealTime(nil)", "TimerGetRealTime: bad arguments"},
        {"GenerateRandomSeed(5)", "GenerateRandomSeed: bad arguments!"},
        {"IsEnterCancelButtonSwaped(1, 2)", "Wrong arguments count: 0 expected, but got 2"},
        {"RenderSetDefaultReflection()", "Usage: RenderSetDefaultReflection( 'reflection_texture_name' )"},
        {"RenderSetDefaultReflection(3)", "Bad #0 argument type: string expected"},
        {"ExecAndProfileCode()", "Wrong arguments count: 1 expected, but got 0"},
        {"ExecAndProfileCode('a', 'b')", "Wrong arguments count: 1 expected, but got 2"},
        {"ExecAndProfileCode(1)", "Bad #0 argument type: string expected"},
        {"ExecAndProfileCodeOnce()", "Wrong arguments count: 1 expected, but got 0"},
        {"ExecAndProfileCodeOnce(true)", "Bad #0 argument type: string expected"},
        {"GetCameraPos3('0')", "Bad #0 argument type: float expected"},
    };
    // The whole message is compared, so these natives fail without the "[string "eval"]:1:"
    // position that the math.random errors carry.
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message) << c.call;
    EXPECT_EQ(Eval("RenderSetDefaultReflection('textures/x') result = tostring(IsEnterCancelButtonSwaped())"),
              "false");
}

TEST_F(GlobalScriptNativesTest, TimersReadTheGameTimer) {
    GameTimer& timer = GetGameTimer();
    // The game timer is shared with other tests, so its time is put back at the end. The checks in
    // between are non-fatal, so that line is reached even when one of them fails.
    const float savedTime = timer.GetGameTime();
    // 12.5, like 7.25 below, is exact in binary, so the text Lua makes of it has no rounding
    // digits.
    timer.SetGameTime(12.5f);
    EXPECT_EQ(Eval("result = TimerGetGameTime()"), "12.5");
    // The real time is the stamp the frame handed over with the last advance.
    timer.Advance(true, 0.0f, 7.25f);
    EXPECT_EQ(Eval("result = TimerGetRealTime()"), "7.25");
    timer.SetGameTime(savedTime);
}

TEST_F(GlobalScriptNativesTest, PlatformQuestions) {
    // The six answers are joined into one string: true twice for IsPC, then four times false.
    // Arguments passed to these natives are ignored rather than refused.
    EXPECT_EQ(Eval("result = tostring(IsPC()) .. tostring(IsPC(1, 2)) .. tostring(IsX360()) .."
                   " tostring(IsWindowsLive('x')) .. tostring(IsPS3()) .. tostring(IsMac())"),
              "truetruefalsefalsefalsefalse");
    // Without a query installed the answer is false; afterwards it follows whatever the installed
    // query returns, read anew at each call.
    EXPECT_EQ(Eval("result = tostring(IsSteam())"), "false");
    SetScriptOnlineUserQuery([] { return true; });
    EXPECT_EQ(Eval("result = tostring(IsSteam(1))"), "true");
    SetScriptOnlineUserQuery([] { return false; });
    EXPECT_EQ(Eval("result = tostring(IsSteam())"), "false");
}

TEST_F(GlobalScriptNativesTest, RandomSeedComesFromTheClockAndDrawsRepeat) {
    // The seed is a clock reading in whole seconds taken somewhere between before and after, so
    // trying each second of that span must hit it. If the clock goes from 1000 to 1001 during the
    // call, both are tried.
    const uint32_t before = uint32_t(std::time(nullptr));
    ASSERT_TRUE(m_server.ExecuteString("GenerateRandomSeed()"));
    const int32_t first = Rand();
    const int32_t second = Rand();
    const uint32_t after = uint32_t(std::time(nullptr));
    bool matched = false;
    for (uint32_t seed = before; seed <= after && !matched; ++seed) {
        SRand(seed);
        const int32_t a = Rand();
        // The second number is drawn only when the first agrees; SRand at the top of each round
        // makes the rounds independent. Two matching draws make a chance hit unlikely.
        matched = a == first && Rand() == second;
    }
    EXPECT_TRUE(matched);
}

// The scripts' math.random draws from the engine's generator, so the seed of
// start-up and of GenerateRandomSeed reaches it; its forms, ranges and error
// texts stay the language's.
TEST_F(GlobalScriptNativesTest, ScriptRandomNumbersComeFromTheEngineGenerator) {
    SRand(42);
    // The elements of a braced list are evaluated left to right, so draws[0] is certain to be the
    // first number after the seed.
    const int32_t draws[] = {Rand(), Rand(), Rand(), Rand()};
    // The remainder is at most kRandMax - 1, so the quotient stays below 1, as math.random()
    // promises.
    const double unit = double(draws[0] % kRandMax) / kRandMax;
    // For 1..10 the unit value is scaled by 10, floored and raised by 1: 0.37 gives 3.7, then 3,
    // then 4.
    const int32_t inTen = int32_t(std::floor(double(draws[1] % kRandMax) / kRandMax * 10)) + 1;
    // The range -1..1 holds three numbers, so 0.9 gives 2.7, then 2, and less 1 the upper end 1.
    const int32_t inRange = int32_t(std::floor(double(draws[2] % kRandMax) / kRandMax * 3)) - 1;
    // Moves the engine to a different seed, so the expected numbers can only come from
    // math.randomseed(42) inside the script.
    SRand(7);
    EXPECT_EQ(Eval("math.randomseed(42) local a, b, c = math.random(), math.random(10), math.random(-1, 1) "
                   "result = string.format('%.17g %d %d', a, b, c)"),
              FormatTemp("%.17g %d %d", unit, inTen, inRange));
    // The script's seed is the calling thread's: the next engine draw follows it.
    EXPECT_EQ(Rand(), draws[3]);

    // Every draw lies in its range.
    EXPECT_EQ(Eval("math.randomseed(1) local ok = true for i = 1, 3000 do "
                   "local u, n, m = math.random(), math.random(3), math.random(-2, 2) "
                   "ok = ok and u >= 0 and u < 1 and n >= 1 and n <= 3 and m >= -2 and m <= 2 "
                   "and n == math.floor(n) end result = tostring(ok)"),
              "true");

    // GenerateRandomSeed reaches the scripts' draws.
    EXPECT_NE(Eval("math.randomseed(42) GenerateRandomSeed() result = math.random(1, 1000000)"),
              Eval("math.randomseed(42) result = math.random(1, 1000000)"));

    const struct {
        const char* call;
        const char* error;
    } errors[] = {
        {"math.random(0)", "bad argument #1 to 'random' (interval is empty)"},
        {"math.random(3, 2)", "bad argument #2 to 'random' (interval is empty)"},
        {"math.random(1, 2, 3)", "wrong number of arguments"},
        {"math.random('x')", "bad argument #1 to 'random' (number expected, got string)"},
        {"math.randomseed()", "bad argument #1 to 'randomseed' (number expected, got no value)"},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.call);
        // If a call did not fail, e would be nil and Eval would return "<nil>", so a missing error
        // is noticed too. The prefix comes from the chunk name that Eval passes and the text's
        // single line.
        EXPECT_EQ(Eval(std::string("local ok, e = pcall(function() ") + e.call + " end) result = e"),
                  std::string("[string \"eval\"]:1: ") + e.error);
    }
}

TEST_F(GlobalScriptNativesTest, CameraWithoutCameraManagerAnswersTheOrigin) {
    // The extra arguments are ignored here, unlike in GetCameraPos3, which takes its first one as
    // the player number.
    ASSERT_TRUE(m_server.ExecuteString("p = GetCameraPos(1, 2)"));
    EXPECT_EQ(Vec3Global("p"), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(Eval("local x, y, z = GetCameraPos3() result = x .. ',' .. y .. ',' .. z"), "0,0,0");
    // Player 0, the default, is answered quietly even without a service; only the request for
    // player 1 below is logged, and it still gets the origin.
    EXPECT_TRUE(m_log.Texts(LOG_ERROR).empty());
    EXPECT_EQ(Eval("local x, y, z = GetCameraPos3(1) result = x .. ',' .. y .. ',' .. z"), "0,0,0");
    EXPECT_EQ(m_log.Texts(LOG_ERROR),
              (std::vector<std::string>{"GetCameraPos3(): invalid player number: 1"}));
}

TEST_F(GlobalScriptNativesTest, CameraAnswersThroughTheCameraService) {
    FakeCameras cameras;
    SetScriptCameraService(&cameras);
    ASSERT_TRUE(m_server.ExecuteString("p = GetCameraPos()"));
    EXPECT_EQ(Vec3Global("p"), (std::vector<float>{1, 2, 3}));
    // With no current camera the native falls back to the service's default position, not to the
    // origin.
    cameras.m_hasCurrent = false;
    ASSERT_TRUE(m_server.ExecuteString("p = GetCameraPos()"));
    EXPECT_EQ(Vec3Global("p"), (std::vector<float>{-1, -2, -3}));

    struct Case {
        const char* call;
        const char* expected;
    };
    // No argument means view 0. Numbers past either end of the two views get the default position
    // and one error line each.
    const Case cases[] = {
        {"GetCameraPos3()", "10,20,30"},  {"GetCameraPos3(0)", "10,20,30"},  {"GetCameraPos3(1)", "40,50,60"},
        {"GetCameraPos3(5)", "-1,-2,-3"}, {"GetCameraPos3(-1)", "-1,-2,-3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Eval(std::string("local x, y, z = ") + c.call + " result = x .. ',' .. y .. ',' .. z"),
                  c.expected)
            << c.call;
    }
    // The whole list is compared, so the three valid calls must have logged nothing.
    EXPECT_EQ(m_log.Texts(LOG_ERROR),
              (std::vector<std::string>{"GetCameraPos3(): invalid player number: 5",
                                        "GetCameraPos3(): invalid player number: -1"}));
}

TEST_F(GlobalScriptNativesTest, SoundCategoriesWithoutSoundAreUnknown) {
    struct Case {
        const char* call;
        const char* message;
    };
    // The cases show the order of the checks: the argument count gives the usage text, then the
    // types are tested, and only then is the name looked up. 'music' is refused here because no
    // service is set. The number 1 does not pass as a bool.
    const Case cases[] = {
        {"SoundPauseCategory('music', true)", "SoundPauseCategory: bad category name 'music'"},
        {"SoundStopCategory('music')", "SoundStopCategory: bad category name 'music'"},
        {"SoundPauseCategory('music')", "Usage: SoundPauseCategory( <category name>, <pause> )"},
        {"SoundPauseCategory('music', true, 1)", "Usage: SoundPauseCategory( <category name>, <pause> )"},
        {"SoundPauseCategory(1, true)", "Bad #0 argument type: string expected"},
        {"SoundPauseCategory('music', 1)", "Bad #1 argument type: bool expected"},
        {"SoundStopCategory()", "Usage: SoundStopCategory( <category name> )"},
        {"SoundStopCategory({})", "Bad #0 argument type: string expected"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message) << c.call;
}

TEST_F(GlobalScriptNativesTest, SoundCategoriesThroughTheSoundService) {
    FakeSound sound;
    SetScriptSoundService(&sound);
    Eval("SoundPauseCategory('effects', true) SoundPauseCategory('music', false) "
         "SoundStopCategory('effects')");
    // Read as effects (1) paused, music (0) resumed, effects stopped.
    EXPECT_EQ(sound.m_calls, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {0, 0}, {1, -1}}));
    EXPECT_EQ(ErrorOf("SoundPauseCategory('voices', true)"),
              "SoundPauseCategory: bad category name 'voices'");
    EXPECT_EQ(ErrorOf("SoundStopCategory('voices')"), "SoundStopCategory: bad category name 'voices'");
    // Still three: an unknown category fails in the native before any pause or stop reaches the
    // service.
    EXPECT_EQ(sound.m_calls.size(), 3u);
}

TEST_F(GlobalScriptNativesTest, ExecAndProfileCodeRunsUnderItsProfilerNode) {
    EXPECT_EQ(Eval("ExecAndProfileCode('counter = (counter or 0) + 1') ExecAndProfileCode('counter = "
                   "(counter or 0) + 1')"
                   " result = counter"),
              "2");
    // The same text run twice shares one entry, while the counter of 2 shows that it really ran
    // both times.
    ASSERT_EQ(GetProfiledScriptTextCount(), 1u);
    // The key is "scr::" followed by the first 15 characters of the text, here "counter = (coun".
    EXPECT_STREQ(GetProfiledScriptKey(0), "scr::counter = (coun");
    EXPECT_EQ(GetProfiledScriptKey(1), nullptr);
    ProfileNode* node = nullptr;
    for (uint32_t i = 0; i < ProfileScope::GetNodeCount(); ++i) {
        // GetName is wrapped in a string so that the characters are compared and not the pointers.
        if (std::string(ProfileScope::GetNode(i)->GetName()) == "scr::counter = (coun")
            node = ProfileScope::GetNode(i);
    }
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetCalls(), 2u);
    EXPECT_EQ(ProfileScope::GetOpenCount(), 0u);

    // Same first 15 characters: one entry.
    Eval("ExecAndProfileCode('x = 1 -- first variant') ExecAndProfileCode('x = 1 -- first other')");
    // Both texts start with the 15 characters "x = 1 -- first ", counting the last space, and part
    // only after them, so the count rises from 1 to 2 and not to 3.
    EXPECT_EQ(GetProfiledScriptTextCount(), 2u);

    // A failing text fails the caller with the text itself; the scope is closed.
    EXPECT_EQ(ErrorOf("ExecAndProfileCode(\"error('inner')\")"), "error('inner')");
    EXPECT_EQ(ProfileScope::GetOpenCount(), 0u);
    // The caller sees only the text that failed; Lua's actual message, with 'inner' in it, goes to
    // the error log.
    const std::vector<std::string> errors = m_log.Texts(LOG_ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("inner"), std::string::npos);
}

TEST_F(GlobalScriptNativesTest, ThirtyThirdDistinctTextIsNotRun) {
    // These texts are shorter than 15 characters, so each has its own key and the loop fills the
    // table to its limit of 32.
    for (int i = 0; i < 32; ++i) {
        const std::string text = "ExecAndProfileCode('n" + std::to_string(i) + " = 1')";
        ASSERT_TRUE(m_server.ExecuteString(text.c_str())) << m_server.GetLastMessage();
    }
    EXPECT_EQ(GetProfiledScriptTextCount(), 32u);
    EXPECT_EQ(ErrorOf("ExecAndProfileCode('extra = 1')"), "extra = 1");
    // The variable is still nil, so the refused text was not executed at all, not merely left
    // unmeasured.
    EXPECT_EQ(Eval("result = tostring(extra)"), "nil");
    EXPECT_EQ(m_log.Texts(LOG_ERROR).back(), "Can not profile more then 32 funcs");
    // Texts already in the table still run.
    EXPECT_EQ(Eval("n0 = nil ExecAndProfileCode('n0 = 1') result = n0"), "1");
    EXPECT_EQ(GetProfiledScriptTextCount(), 32u);
}

TEST_F(GlobalScriptNativesTest, ExecAndProfileCodeOnceAnswersTheTimeOrFailsWithTheText) {
    // The three parts prove that the answer is a number, that it is not negative, and that the
    // text had run by the time the call returned.
    EXPECT_EQ(
        Eval("local t = ExecAndProfileCodeOnce('once = 7') result = type(t) .. tostring(t >= 0) .. once"),
        "numbertrue7");
    EXPECT_EQ(ErrorOf("ExecAndProfileCodeOnce(\"error('boom')\")"), "error('boom')");
    const std::vector<std::string> errors = m_log.Texts(LOG_ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("boom"), std::string::npos);
    // The one-off variant leaves the table of profiled texts alone, after a success as well as
    // after a failure, so it uses up none of the 32 entries.
    EXPECT_EQ(GetProfiledScriptTextCount(), 0u);
}

} // namespace
