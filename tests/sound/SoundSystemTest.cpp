// The sound system's start-up, bank loading, cue handles and the kernel's
// pause, over the loopback device.
#include "SoundTestSupport.h"

namespace {

using namespace kyv;
using test::SoundTest;

TEST_F(SoundTest, StartupLoadsTheListedBanksAndFindsCuesByName) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    // Only the soundscapes with the bad command type and the empty name are
    // refused.
    EXPECT_EQ(m_log->Texts(LOG_ERROR),
              (std::vector<std::string>{"Bad or empty command type 'nope' for soundscape 'bad'",
                                        "Soundscapes: failed to initialize soundscape 'bad', skipping it",
                                        "Soundscapes: a soundscape has an empty name, skipping it"}));
    EXPECT_EQ(sound.GetWaveBankCount(), 1u);
    EXPECT_EQ(sound.GetSoundBankCount(), 1u);
    EXPECT_EQ(sound.GetCueNameCount(), uint32_t(test::CUE_COUNT));
    EXPECT_EQ(sound.FindCue("tone_short"), CueId(test::CUE_TONE_SHORT)); // bank 0, index 3
    EXPECT_EQ(sound.FindCue("Tone"), kNoCueId);                          // exact case
    EXPECT_EQ(sound.FindCue("nothing"), kNoCueId);
    EXPECT_GE(sound.FindCategory("UI"), 0);
    EXPECT_EQ(sound.FindCategory("Nope"), -1);
    // The same bank under another spelling of its path loads once.
    EXPECT_TRUE(sound.LoadWaveBank("SOUNDS\\tones.xwb", false));
    EXPECT_TRUE(sound.LoadSoundBank("sounds//Tones.XSB"));
    EXPECT_EQ(sound.GetWaveBankCount(), 1u);
    EXPECT_EQ(sound.GetSoundBankCount(), 1u);
}

// Each start-up failure: sound is off, exactly the one message names it, and
// every operation answers at once.
TEST_F(SoundTest, AFailedStartLeavesSoundOffWithOneMessage) {
    struct Case {
        const char* what;
        const char* removeFile;
        SoundSystem::DeviceOpener opener;
        const char* message; // the one ERROR
    };
    const Case cases[] = {
        {"no device", nullptr, &test::OpenNoDevice,
         "SoundSystem::Init: failed to open the audio device (no device in this test)"},
        {"no global settings", "sounds/Win/boulderwagon_sounds.xgs", &test::OpenSoundLoopback,
         "SoundSystem::Init: failed to load XACT global settings file 'sounds/Win/boulderwagon_sounds.xgs'"},
        {"no soundscapes", "sounds/soundscapes.sndscape", &test::OpenSoundLoopback,
         "Failed to initialize sound: error reading soundscapes from 'sounds/soundscapes.sndscape'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.removeFile) std::filesystem::remove(m_folder.DataPath(c.removeFile));
        m_log->Clear();
        SoundSystem& sound = Start(c.opener);
        EXPECT_FALSE(m_started);
        EXPECT_FALSE(sound.IsAvailable());
        const std::vector<std::string> errors = m_log->Texts(LOG_ERROR);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), c.message);
        if (c.removeFile == nullptr) {
            EXPECT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
        }
        EXPECT_EQ(sound.PlayCue("tone", 0, 1.0f, Vec3{}), kNoCueHandle);
        EXPECT_EQ(sound.FindCue("tone"), kNoCueId);
        EXPECT_FALSE(sound.SetGroupVolume(0, 0.0f, 0.5f));
        EXPECT_EQ(sound.CreateEmitter(), sound.GetInertEmitter());
        sound.Update(0.1f);
        sound.StopAllSounds();
        SoundSystem::Destroy();
        m_folder.Put("sounds/Win/boulderwagon_sounds.xgs", soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings()));
        m_folder.Put("sounds/soundscapes.sndscape", test::kSoundTestSoundscapes);
    }
}

TEST_F(SoundTest, WithoutTheSettingsScriptSoundStartsWithNoBankAndNoMessage) {
    std::filesystem::remove(m_folder.DataPath("sounds/audio_settings.lua"));
    SoundSystem& sound = Start();
    EXPECT_TRUE(m_started);
    EXPECT_EQ(sound.GetSoundBankCount(), 0u);
    EXPECT_EQ(m_log->CountContaining("audio_settings"), 0);
    EXPECT_EQ(sound.PlayCue("tone", 0, 1.0f, Vec3{}), kNoCueHandle);
}

TEST_F(SoundTest, SoundBankCueLimitAndBankCountLimit) {
    m_folder.Put("sounds/c128.xsb", test::ToneBankCues("c128", 128 - test::CUE_COUNT));
    m_folder.Put("sounds/c129.xsb", test::ToneBankCues("c129", 129 - test::CUE_COUNT));
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    EXPECT_FALSE(sound.LoadSoundBank("sounds/c129.xsb"));
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Sound bank 'sounds/c129.xsb' has too many cues (129), but 128 max allowed"));
    EXPECT_TRUE(sound.LoadSoundBank("sounds/c128.xsb"));
    // A cue in two banks plays from the bank loaded first.
    EXPECT_EQ(uint32_t(sound.FindCue("tone")) >> 16, 0u);
    EXPECT_EQ(uint32_t(sound.FindCue("extra0")) >> 16, 1u);

    // Up to 64 sound banks; the 65th is refused with its message.
    for (uint32_t i = sound.GetSoundBankCount(); i < SoundSystem::kMaxSoundBanks + 1; ++i) {
        const std::string name = "bank" + std::to_string(i);
        m_folder.Put("sounds/" + name + ".xsb", test::ToneBankCues(name));
        ASSERT_TRUE(m_folder.Index());
        const bool loaded = sound.LoadSoundBank(("sounds/" + name + ".xsb").c_str());
        EXPECT_EQ(loaded, i < SoundSystem::kMaxSoundBanks) << i;
    }
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Too many sound banks loaded, ignoring 'sounds/bank64.xsb'"));
    EXPECT_NE(sound.PlayCue("extra0", 0, 1.0f, Vec3{}), kNoCueHandle);
}

TEST_F(SoundTest, AnOldHandleNeverReachesTheCueThatReusesItsRecord) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    CueHandle first = sound.PlayCue("tone_short", 0, 1.0f, Vec3{});
    ASSERT_GE(first, 0);
    const CueHandle kept = first;
    Render(0.3); // the 0.1 s blip ends and the frame frees its record
    EXPECT_FALSE(sound.IsCueLive(kept));
    EXPECT_FALSE(sound.IsCuePlaying(kept));
    EXPECT_EQ(sound.GetCueVolume(kept), 0.0f);
    // Records go round-robin: the same record is handed out again after the
    // other 1023, under a new handle.
    CueHandle later = kNoCueHandle;
    for (uint32_t i = 1; i <= SoundSystem::kMaxCues; ++i) {
        CueHandle h = sound.PlayCue("tone_short", 0, 1.0f, Vec3{});
        if (h == kNoCueHandle) break; // the device may grant fewer sources
        if ((uint32_t(h) & SoundSystem::kCueIndexMask) == (uint32_t(kept) & SoundSystem::kCueIndexMask)) {
            later = h;
            break;
        }
        sound.StopCue(h); // no release: stopped at once
        sound.ReleaseStoppedCues();
        EXPECT_EQ(h, kNoCueHandle);
    }
    if (later == kNoCueHandle) GTEST_SKIP() << "the device granted too few sources to reach the record again";
    EXPECT_NE(later, kept);
    EXPECT_TRUE(sound.IsCueLive(later));
    EXPECT_FALSE(sound.IsCueLive(kept));
    CueHandle stale = kept;
    sound.StopCue(stale);
    EXPECT_EQ(stale, kNoCueHandle);
    sound.SetCueVolume(kept, 0.25f);
    EXPECT_TRUE(sound.IsCuePlaying(later)); // untouched by the old handle
    EXPECT_FLOAT_EQ(sound.GetCueVolume(later), 1.0f);
}

TEST_F(SoundTest, AFullCueTableRefusesUntilACueEndsAndTheFrameRuns) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    if (sound.GetEngine()->GetSourceLimit() < SoundSystem::kMaxCues)
        GTEST_SKIP() << "the device grants " << sound.GetEngine()->GetSourceLimit() << " sources";
    std::vector<CueHandle> handles;
    for (uint32_t i = 0; i < SoundSystem::kMaxCues; ++i) handles.push_back(sound.PlayCue("tone", 0, 0.0f, Vec3{}));
    for (CueHandle h : handles) ASSERT_NE(h, kNoCueHandle);
    EXPECT_EQ(sound.PlayCue("tone", 0, 1.0f, Vec3{}), kNoCueHandle);
    CueHandle h = handles[5];
    sound.StopCue(h);
    EXPECT_EQ(sound.PlayCue("tone", 0, 1.0f, Vec3{}), kNoCueHandle); // stopping: still in use
    Render(0.4);                                                     // past the release
    EXPECT_NE(sound.PlayCue("tone", 0, 1.0f, Vec3{}), kNoCueHandle);
}

// Pause (4) and resume (5): every playing cue pauses; the one the game had
// paused itself stays paused after the resume, and the frame does nothing
// in between.
TEST_F(SoundTest, KernelPauseAndResumeKeepAGamePausedCuePaused) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    const CueHandle playing = sound.PlayCue("tone", 0, 1.0f, Vec3{});
    const CueHandle gamePaused = sound.PlayCue("tone_ui", 0, 1.0f, Vec3{});
    sound.PauseCue(gamePaused, true);
    ASSERT_GT(Render(0.1).Rms(0), 0.01);

    GetKernel()->Pause();
    EXPECT_FALSE(sound.IsActive());
    EXPECT_TRUE(sound.IsCuePaused(playing));
    EXPECT_TRUE(sound.IsCuePaused(gamePaused));
    Render(0.05);
    EXPECT_LT(Render(0.1).Rms(0), 1e-4);

    GetKernel()->Resume();
    EXPECT_TRUE(sound.IsActive());
    EXPECT_TRUE(sound.IsCuePlaying(playing));
    EXPECT_FALSE(sound.IsCuePaused(playing));
    EXPECT_TRUE(sound.IsCuePaused(gamePaused));
    EXPECT_GT(SteadyRms(), 0.01);
}

// Stop plays the release (the cue is alive but not playing until it ends);
// a category stop is immediate.
TEST_F(SoundTest, StopPlaysTheReleaseAndACategoryStopIsImmediate) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    CueHandle released = sound.PlayCue("tone", 0, 1.0f, Vec3{});
    const CueHandle kept = released;
    const double full = SteadyRms();
    sound.StopCue(released);
    EXPECT_EQ(released, kNoCueHandle);
    EXPECT_TRUE(sound.IsCueLive(kept));
    EXPECT_TRUE(sound.IsCueAlive(kept));
    EXPECT_FALSE(sound.IsCuePlaying(kept));
    const test::SoundRender tail = Render(0.2);
    EXPECT_GT(tail.Rms(0, 0, 2205), 0.3 * full); // still sounding during the release
    Render(0.2);
    EXPECT_FALSE(sound.IsCueLive(kept));

    const CueHandle ui = sound.PlayCue("tone_ui", 0, 1.0f, Vec3{});
    SteadyRms();
    sound.StopGroup(4);
    EXPECT_FALSE(sound.IsCueLive(ui)); // freed by the stop's own pass
    EXPECT_LT(Render(0.1).Rms(0), 1e-4);
}

} // namespace
