// Sound groups, volume settings and reverb: the rendered level follows
// SoundVolume x scale x 2 x master x group volume (at most 2 at the
// category), fades are linear in clamped frame time, and the reverb fade
// drives ReverbMix.
#include <limits>
#include <utility>

#include "SoundTestSupport.h"

namespace {

using namespace kyv;
using test::SoundTest;

float ReverbMix(SoundSystem& sound) {
    audio::AudioEngine& engine = *sound.GetEngine();
    float value = -1.0f;
    engine.GetGlobalVariable(engine.GetGlobalVariableIndex("ReverbMix"), &value);
    return value;
}

TEST_F(SoundTest, ACuesLevelFollowsTheVolumeFormulaWithinTwoPercent) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    // The reference: everything 1 except master 0.25 (category gain 0.5).
    SetCvar("s_masterVolume", "0.25");
    SetCvar("s_fxVolume", "1");
    CueHandle reference = sound.PlayCue("tone", 0, 1.0f, Vec3{});
    const double unit = SteadyRms();
    ASSERT_GT(unit, 0.01);
    sound.StopCue(reference);
    Render(0.4);

    struct Case {
        const char* what;
        float soundVolume, fx, master, group;
        int soundEnable;
    };
    const Case cases[] = {
        {"defaults", 1.0f, 0.75f, 0.75f, 1.0f, 1},
        {"half cue volume", 0.5f, 1.0f, 0.5f, 1.0f, 1},
        {"fx scale and group", 1.0f, 0.5f, 0.5f, 0.5f, 1},
        {"over 2 at the category", 1.0f, 1.0f, 1.0f, 1.5f, 1},
        {"quiet", 0.2f, 0.3f, 0.4f, 0.7f, 1},
        {"sound disabled", 1.0f, 1.0f, 1.0f, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetCvar("s_soundEnable", "1");
        SetCvar("s_fxVolume", std::to_string(c.fx).c_str());
        SetCvar("s_masterVolume", std::to_string(c.master).c_str());
        ASSERT_TRUE(sound.SetGroupVolume(0, 0.0f, c.group));
        CueHandle cue = sound.PlayCue("tone", 0, c.soundVolume, Vec3{});
        ASSERT_NE(cue, kNoCueHandle);
        SetCvar("s_soundEnable", std::to_string(c.soundEnable).c_str());
        const double category = std::min(2.0, double(c.fx) * 2.0 * c.master * c.group) * c.soundEnable;
        const double expected = unit * c.soundVolume * category / 0.5;
        const double measured = SteadyRms();
        EXPECT_NEAR(measured, expected, 0.02 * expected + 1e-5);
        SetCvar("s_soundEnable", "1");
        sound.StopCue(cue);
        Render(0.4);
    }
}

// SetGroupVolume(2, 2, 0.5): the volume moves linearly to 0.5 over 2 s of
// frame time and ends exactly there, and the movies cue follows.
TEST_F(SoundTest, AGroupFadeRampsLinearlyAndEndsAtItsTarget) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    sound.PlayCue("tone_movies", 0, 1.0f, Vec3{});
    const double full = SteadyRms();
    ASSERT_TRUE(sound.SetGroupVolume(2, 2.0f, 0.5f));
    std::vector<float> seen;
    for (int frame = 0; frame < 9; ++frame) {
        sound.Update(0.25f);
        seen.push_back(sound.GetGroupVolume(2));
    }
    // Each frame applies the volume the remaining time gave before it.
    const float expected[] = {1.0f, 0.9375f, 0.875f, 0.8125f, 0.75f, 0.6875f, 0.625f, 0.5f, 0.5f};
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-5f) << "frame " << i;
    EXPECT_EQ(seen.back(), 0.5f);
    EXPECT_NEAR(SteadyRms(), 0.5 * full, 0.02 * 0.5 * full);

    struct Case {
        const char* what;
        float fadeTime, frame;
        float after; // the volume after two frames, starting from 1
    };
    const Case cases[] = {
        {"no fade time: at once", 0.0f, 0.1f, 0.0f},
        {"negative fade time: at once", -1.0f, 0.1f, 0.0f},
        {"a 3 s stall counts as 0.5 s", 4.0f, 3.0f, 0.875f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(sound.SetGroupVolume(7, 0.0f, 1.0f));
        ASSERT_TRUE(sound.SetGroupVolume(7, c.fadeTime, 0.0f));
        sound.Update(c.frame);
        sound.Update(c.frame);
        EXPECT_NEAR(sound.GetGroupVolume(7), c.after, 1e-5f);
    }
    // A new fade starts from the volume reached so far.
    ASSERT_TRUE(sound.SetGroupVolume(8, 1.0f, 0.0f));
    sound.Update(0.5f);
    sound.Update(0.25f);
    const float reached = sound.GetGroupVolume(8);
    EXPECT_NEAR(reached, 0.5f, 1e-5f);
    ASSERT_TRUE(sound.SetGroupVolume(8, 1.0f, 1.0f));
    sound.Update(0.1f);
    EXPECT_NEAR(sound.GetGroupVolume(8), reached, 1e-5f);
}

TEST_F(SoundTest, GroupsOutsideTheSixteenChangeNothing) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    for (int32_t group : {-1, 16, 1000, INT32_MIN}) {
        EXPECT_FALSE(sound.SetGroupVolume(group, 0.0f, 0.25f)) << group;
        sound.PauseGroup(group, true);
        sound.StopGroup(group);
    }
    // Nor does a volume or fade time that is not a number.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& [fade, volume] : {std::pair{0.0f, nan}, {nan, 0.5f}, {inf, 0.5f}, {0.0f, inf}}) {
        EXPECT_FALSE(sound.SetGroupVolume(0, fade, volume)) << fade << " " << volume;
        sound.Update(0.05f);
    }
    sound.SetReverbLevel(nan);
    sound.Update(0.05f);
    EXPECT_EQ(ReverbMix(sound), 0.0f);
    for (int32_t group = 0; group < int32_t(SoundSystem::kGroupCount); ++group) EXPECT_EQ(sound.GetGroupVolume(group), 1.0f);
    sound.PlayCue("tone", 0, 1.0f, Vec3{});
    EXPECT_GT(SteadyRms(), 0.01);
}

// The reverb fade advances once a frame by the game delta (at most 0.05 s)
// and keeps the fade time it started with.
TEST_F(SoundTest, TheReverbLevelFadesToItsTargetAndIgnoresTinyChanges) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    m_world.delta = 0.05f;
    SetCvar("s_dbgReverbFadeTime", "0.2");
    sound.SetReverbLevel(0.4f);
    sound.SetReverbLevel(0.4005f); // within 0.001 of the target: ignored
    SetCvar("s_dbgReverbFadeTime", "0"); // changing the setting mid-fade bends nothing
    std::vector<float> mix;
    for (int frame = 0; frame < 6; ++frame) {
        sound.Update(0.05f);
        mix.push_back(ReverbMix(sound));
    }
    const float expected[] = {0.0f, 10.0f, 20.0f, 30.0f, 40.0f, 40.0f};
    for (size_t i = 0; i < mix.size(); ++i) EXPECT_NEAR(mix[i], expected[i], 1e-3f) << "frame " << i;

    // A fade time of 0 sets the target at once.
    sound.SetReverbLevel(0.9f);
    sound.Update(0.05f);
    EXPECT_NEAR(ReverbMix(sound), 90.0f, 1e-3f);

    // Disabled: changes are ignored until StopAllSounds sets 0.
    SetCvar("s_disableReverb", "1");
    sound.SetReverbLevel(0.1f);
    sound.Update(0.05f);
    EXPECT_NEAR(ReverbMix(sound), 90.0f, 1e-3f);
    sound.StopAllSounds();
    EXPECT_EQ(ReverbMix(sound), 0.0f);
}

TEST_F(SoundTest, MusicEnableMutesTheMusicGroupsAtOnce) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    sound.PlayCue("tone_music", 0, 1.0f, Vec3{});
    const double on = SteadyRms();
    ASSERT_GT(on, 0.01);
    SetCvar("s_musicEnable", "0");
    EXPECT_LT(SteadyRms(), 1e-4);
    SetCvar("s_musicEnable", "1");
    EXPECT_NEAR(SteadyRms(), on, 0.02 * on);
}

} // namespace
