// Emitters (keyed cues, the pool and its inert emitter) and listeners (which
// one hears a cue, the pan it gets).
#include "SoundTestSupport.h"

namespace {

using namespace kyv;
using test::SoundTest;

// Follows one emitter through its life: keyed play, the cap, ended cues, volume, stop and release.
// The steps build on each other, because each expected count includes the cues left by the steps
// before it.
TEST_F(SoundTest, EmitterKeysLimitsAndVolumes) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    SoundEmitter* emitter = sound.CreateEmitter();
    ASSERT_NE(emitter, sound.GetInertEmitter());

    emitter->Play(5, "tone", 0, 0.5f);
    emitter->Play(5, "tone", 0, 0.25f); // same non-zero key: replaces
    EXPECT_EQ(emitter->GetCueCount(), 1u);
    EXPECT_FLOAT_EQ(emitter->GetVolume(5), 0.25f);
    emitter->Play(0, "tone_short", 0, 1.0f);
    emitter->Play(0, "tone_short", 0, 1.0f); // key 0: both kept
    EXPECT_EQ(emitter->GetCueCount(), 3u);
    EXPECT_EQ(emitter->GetVolume(9), 0.0f); // no cue under the key
    // An unknown cue name must not use up a slot, so the count stays at three.
    emitter->Play(9, "no_such_cue", 0, 1.0f);
    EXPECT_EQ(emitter->GetCueCount(), 3u);
    // Three cues are held and these six keys ask for nine in all, yet the count must stop at
    // kMaxCues. Volume 0 still takes a slot.
    for (int32_t key = 10; key < 16; ++key) emitter->Play(key, "tone", 0, 0.0f);
    EXPECT_EQ(emitter->GetCueCount(), SoundEmitter::kMaxCues);
    emitter->Play(20, "tone", 0, 0.0f); // the ninth: ignored
    EXPECT_EQ(emitter->GetCueCount(), SoundEmitter::kMaxCues);
    EXPECT_FALSE(emitter->IsPlaying(20));

    // The blips last 0.1 s, so both key 0 cues are over while the tones play on. Their two slots
    // come free, and key 20, refused above, now fits.
    Render(0.3); // the two blips end
    emitter->SetPosition(Vec3{1.0f, 0.0f, 0.0f});
    EXPECT_EQ(emitter->GetCueCount(), SoundEmitter::kMaxCues - 2);
    emitter->Play(20, "tone", 0, 0.0f);
    EXPECT_TRUE(emitter->IsPlaying(20));
    emitter->SetVolume(5, 0.75f);
    EXPECT_FLOAT_EQ(emitter->GetVolume(5), 0.75f);
    // The tone has a release, but its key must stop counting as playing at once, with no render in
    // between.
    emitter->Stop(5);
    EXPECT_FALSE(emitter->IsPlaying(5));
    emitter->StopAll();
    EXPECT_EQ(emitter->GetCueCount(), 0u);
    sound.ReleaseEmitter(emitter);
    EXPECT_EQ(sound.GetEmitterCount(), 0u);
}

TEST_F(SoundTest, ThePoolHandsOutTheInertEmitterPastItsLimitWithAMessageEachTime) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    std::vector<SoundEmitter*> emitters;
    for (uint32_t i = 0; i < SoundSystem::kMaxEmitters; ++i) emitters.push_back(sound.CreateEmitter());
    for (SoundEmitter* e : emitters) ASSERT_NE(e, sound.GetInertEmitter());
    // Drops earlier messages so that the count of 2 below covers just the two refused calls.
    m_log->Clear();
    EXPECT_EQ(sound.CreateEmitter(), sound.GetInertEmitter());
    EXPECT_EQ(sound.CreateEmitter(), sound.GetInertEmitter());
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "1024 emitters"), 2);
    // A released emitter is reused first.
    SoundEmitter* freed = emitters[17];
    // The pool is full, so the slot freed here is the only one the next call can hand out.
    sound.ReleaseEmitter(freed);
    EXPECT_EQ(sound.CreateEmitter(), freed);
    sound.ReleaseEmitter(sound.GetInertEmitter()); // nothing
    EXPECT_EQ(sound.GetEmitterCount(), SoundSystem::kMaxEmitters);
}

TEST_F(SoundTest, ListenersNormaliseTheirAxesAndTheNearerOneIsUsed) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    sound.SetListener(Vec3{0.0f, 0.0f, 2.0f}, Vec3{0.0f, 3.0f, 0.0f}, Vec3{}, Vec3{});
    EXPECT_NEAR(sound.GetListener().front.z, 1.0f, 1e-5f);
    EXPECT_NEAR(sound.GetListener().top.y, 1.0f, 1e-5f);
    sound.SetSecondListener(Vec3{0.0f, 0.0f, 1.0f}, Vec3{}, Vec3{100.0f, 0.0f, 0.0f}, Vec3{});
    // A zero vector has no direction; dividing by its length would give NaN, which this comparison
    // would catch.
    EXPECT_EQ(sound.GetSecondListener().top.LengthSquared(), 0.0f); // a zero up vector stays zero

    struct Case {
        Vec3 point;
        bool secondInUse;
        float distanceSq;
    };
    // The listeners stand at x = 0 and x = 100. From x = 90 the distances are 90 and 10, so 8100
    // becomes 100 once the second is in use; x = 50 is a tie at 2500.
    const Case cases[] = {
        {{10.0f, 0.0f, 0.0f}, false, 100.0f},
        {{90.0f, 0.0f, 0.0f}, false, 8100.0f},
        {{90.0f, 0.0f, 0.0f}, true, 100.0f},
        {{50.0f, 0.0f, 0.0f}, true, 2500.0f},
    };
    for (const Case& c : cases) {
        sound.SetSecondListenerInUse(c.secondInUse);
        EXPECT_FLOAT_EQ(sound.GetListenerDistanceSq(c.point), c.distanceSq);
    }

    // Both listeners face +z (their right is +x). A cue at x = 90 is on
    // listener 1's right but on listener 2's left, and nearer listener 2.
    sound.SetSecondListener(Vec3{0.0f, 0.0f, 1.0f}, Vec3{0.0f, 1.0f, 0.0f}, Vec3{100.0f, 0.0f, 0.0f}, Vec3{});
    sound.SetSecondListenerInUse(false);
    sound.PlayCue("tone", SOUND_CUE_PANNED, 1.0f, Vec3{90.0f, 0.0f, 0.0f});
    // This render is discarded so that the measured stretch leaves out the cue's start.
    Render(0.1);
    const test::SoundRender heardBy1 = Render(0.2);
    EXPECT_GT(heardBy1.Rms(1), 2.0 * heardBy1.Rms(0)); // >= 6 dB right
    // The cue is not restarted: the one already playing must move from right to left when its
    // nearer listener changes.
    sound.SetSecondListenerInUse(true);
    Render(0.1);
    const test::SoundRender heardBy2 = Render(0.2);
    EXPECT_GT(heardBy2.Rms(0), 2.0 * heardBy2.Rms(1));
    // Ahead of listener 1: within 1 dB on both sides.
    sound.SetSecondListenerInUse(false);
    // Otherwise the panned cue would still sound and tilt the balance measured next.
    sound.StopAllSounds();
    sound.PlayCue("tone", SOUND_CUE_3D, 1.0f, Vec3{0.0f, 0.0f, 10.0f});
    Render(0.1);
    const test::SoundRender ahead = Render(0.2);
    // Equal sides give 0 dB; 1 dB allows a ratio of roughly 0.89 to 1.12.
    EXPECT_NEAR(20.0 * std::log10(ahead.Rms(1) / ahead.Rms(0)), 0.0, 1.0);
}

TEST_F(SoundTest, WithoutSoundEveryEmitterIsTheInertOne) {
    // Start hands back a usable system even when the device fails to open, so callers can go on
    // without a null check.
    SoundSystem& sound = Start(&test::OpenNoDevice);
    ASSERT_FALSE(m_started);
    SoundEmitter* emitter = sound.CreateEmitter();
    EXPECT_EQ(emitter, sound.GetInertEmitter());
    emitter->Play(1, "tone", 0, 1.0f);
    EXPECT_EQ(emitter->GetCueCount(), 0u);
    EXPECT_FALSE(emitter->IsPlaying(1));
}

} // namespace
