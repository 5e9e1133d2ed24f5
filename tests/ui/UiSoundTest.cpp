// UI sounds over the sound system on OpenAL Soft's loopback device with the
// sound tests' tone bank: loading, playing with and without interrupting,
// stopping only the own instance, and the script class.
#include <gtest/gtest.h>

#include "../sound/SoundTestSupport.h"
#include "script/ScriptDict.h"
#include "support/ScriptEval.h"
#include "ui/UiSound.h"

namespace kyv::uisound_test {

// Drives UiSound against the sound system and watches the cue handle it keeps. Play stores the
// handle of the new instance, Stop gives it up, and the system's IsCuePlaying tells whether a
// handle still names a sounding cue. The tests that play call Start and check m_started first;
// reading a description from a script table works without that. The last test reaches the same
// object through its script methods and compares the result with the C++ side.
class UiSoundTest : public test::SoundTest {};

// The name decides first: a table without one is refused and its flags are not taken over, so loop
// stays false and interrupting stays allowed. A flag that is no boolean, such as loop = 'yes',
// leaves the default as well.
TEST_F(UiSoundTest, LoadNeedsANameAndReadsTheTwoFlags) {
    struct Case {
        const char* script;
        bool loads;
        const char* name;
        bool loop;
        bool interrupt;
    };
    const Case cases[] = {
        {"return { loop = true, allowInterruptPrevious = false }", false, "", false, true},
        {"return { name = 'tone_ui' }", true, "tone_ui", false, true},
        {"return { name = 'tone', loop = true, allowInterruptPrevious = false }", true, "tone", true, false},
        {"return { name = 'tone', loop = 'yes' }", true, "tone", false, true},
    };
    ScriptServer& server = GetScriptServer();
    for (const Case& c : cases) {
        // Each case is a return statement, so it is wrapped in a function that is called at once,
        // and its table lands in the global desc.
        ASSERT_TRUE(
            server.ExecuteString((std::string("desc = (function() ") + c.script + " end)()").c_str(), "t"));
        ScriptDict table;
        ASSERT_TRUE(server.GetGlobals().GetTable("desc", table));
        // A new sound for each case, so the expected flags start from the defaults and not from
        // the case before.
        UiSound sound;
        EXPECT_EQ(sound.Load(table), c.loads) << c.script;
        EXPECT_STREQ(sound.GetSoundName(), c.name);
        EXPECT_EQ(sound.IsLooped(), c.loop);
        EXPECT_EQ(sound.IsInterruptAllowed(), c.interrupt);
    }
}

TEST_F(UiSoundTest, ASecondPlayInterruptsOnlyWhenAllowed) {
    SoundSystem& system = Start();
    ASSERT_TRUE(m_started);
    UiSound sound;
    EXPECT_TRUE(sound.SetSound("tone_ui"));
    // A name that cannot be found and a null name are both refused.
    EXPECT_FALSE(UiSound().SetSound("missing"));
    EXPECT_FALSE(UiSound().SetSound(nullptr));

    sound.Play();
    const CueHandle first = sound.GetCueHandle();
    ASSERT_NE(first, kNoCueHandle);
    EXPECT_TRUE(sound.IsPlaying());
    // Interrupting is allowed by default, so this play ends the first cue and takes a new handle.
    sound.Play();
    const CueHandle second = sound.GetCueHandle();
    EXPECT_NE(second, first);
    EXPECT_FALSE(system.IsCuePlaying(first));
    EXPECT_TRUE(system.IsCuePlaying(second));

    sound.AllowInterruptPrevious(false);
    // With interrupting off and the cue still sounding, Play changes nothing: the handle stays the
    // same and the cue goes on.
    sound.Play();
    EXPECT_EQ(sound.GetCueHandle(), second);
    EXPECT_TRUE(system.IsCuePlaying(second));

    // Stop spends the handle; a play after it starts a new instance.
    sound.Stop();
    EXPECT_EQ(sound.GetCueHandle(), kNoCueHandle);
    EXPECT_FALSE(system.IsCuePlaying(second));
    EXPECT_FALSE(sound.IsPlaying());
    sound.Play();
    EXPECT_NE(sound.GetCueHandle(), second);
    EXPECT_TRUE(sound.IsPlaying());
}

// A handle carries the index of its record in the bits of kCueIndexMask, and records are used
// again. The test brings a later cue onto the record of an ended one, so that two different
// handles share an index, and then stops the sound that still holds the old handle.
TEST_F(UiSoundTest, StopNeverReachesTheCueThatReusesTheRecord) {
    SoundSystem& system = Start();
    ASSERT_TRUE(m_started);
    UiSound sound;
    sound.SetSound("tone_short");
    sound.Play();
    const CueHandle kept = sound.GetCueHandle();
    ASSERT_NE(kept, kNoCueHandle);
    Render(0.3); // the blip ends and its record is freed
    CueHandle later = kNoCueHandle;
    for (uint32_t i = 1; i <= SoundSystem::kMaxCues; ++i) {
        CueHandle h = system.PlayCue("tone", 0, 1.0f, Vec3{});
        if (h == kNoCueHandle) break;
        // Only the index bits are compared, because the handles as a whole differ even when the
        // record is the same.
        if ((uint32_t(h) & SoundSystem::kCueIndexMask) == (uint32_t(kept) & SoundSystem::kCueIndexMask)) {
            later = h;
            break;
        }
        CueHandle stop = h;
        system.StopCue(stop);
        Render(0.3); // past the release
    }
    if (later == kNoCueHandle) GTEST_SKIP() << "the device granted too few sources to reach the record again";
    // The sound still holds the handle of its ended cue. Stop must not touch the cue now on that
    // record, yet it still clears the sound's own handle.
    sound.Stop();
    EXPECT_TRUE(system.IsCuePlaying(later));
    EXPECT_EQ(sound.GetCueHandle(), kNoCueHandle);
    // Nor does a second stop, or the stop of a sound going away.
    sound.Stop();
    EXPECT_TRUE(system.IsCuePlaying(later));
    EXPECT_FALSE(sound.IsPlaying());
}

TEST_F(UiSoundTest, ScriptMethods) {
    ClassInfo::ResetRegistry();
    // The class has to be registered before the object is passed to the script, or its methods
    // could not be called there.
    ASSERT_TRUE(ClassInfo::Register(UiSound::s_classInfo));
    SoundSystem& system = Start();
    ASSERT_TRUE(m_started);
    UiSound sound;
    sound.SetSound("tone_ui");
    ScriptServer& server = GetScriptServer();
    ASSERT_TRUE(server.ExecuteString("function take(o) snd = o end", "t"));
    ScriptDict take;
    ASSERT_TRUE(server.GetGlobals().GetFunction("take", take));
    // The object enters the script as a call argument, which take stores in the global snd for the
    // expressions below.
    ASSERT_TRUE(take.BeginCall());
    take.PushArgObject(&sound);
    ASSERT_TRUE(take.EndCall());

    struct Case {
        const char* expression;
        const char* result;
    };
    // The cases share one object and run in order, so Stop acts on the cue that Play started.
    // Pause(true) leaves IsPaused at false, and GetSound answers -1.
    const Case cases[] = {
        {"snd:GetSound()", "-1"},
        {"snd:GetSoundName()", "tone_ui"},
        {"(function() snd:Pause(true) return snd:IsPaused() end)()", "false"},
        {"(function() snd:SetLooped(true) return snd:IsLooped() end)()", "true"},
        {"(function() snd:AllowInterruptPrevious(false) return snd:IsPreviousIterruptingAllowed() end)()",
         "false"},
        {"(function() snd:Play() return snd:IsPlaying() end)()", "true"},
        {"(function() snd:Stop() return snd:IsPlaying() end)()", "false"},
        {"(function() snd:SetSound('tone') return snd:GetSoundName() end)()", "tone"},
    };
    for (const Case& c : cases) EXPECT_EQ(test::EvalScript(server, c.expression), c.result) << c.expression;
    // The flags set through the script must show on the C++ object, which proves that snd is that
    // object and not a copy.
    EXPECT_TRUE(sound.IsLooped());
    EXPECT_FALSE(sound.IsInterruptAllowed());
    (void)system;
    // The script object goes before the sound does.
    ASSERT_TRUE(server.ExecuteString("snd = nil collectgarbage()", "t"));
    ClassInfo::ResetRegistry();
}

} // namespace kyv::uisound_test
