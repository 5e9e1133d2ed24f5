// The audio engine on the loopback device: gains, the 3D pan and Doppler,
// stops, pauses and streaming, measured in the rendered output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "AudioTestSupport.h"
#include "platform/audio/Audio3D.h"

namespace {

using namespace kyv;
using namespace kyv::audio;
using test::StereoBuffer;
using test::kAudioRate;

// One wave bank "tones" (440 Hz, 2 s, looping whole) and one sound bank
// "cues" over it: "tone" (Default, release 0.25 s), "tone_curve" (Default,
// -6 dB, Distance 0 .. 100 -> 0 .. -20 dB), "ui_tone" (UI).
class AudioEngineTest : public ::testing::Test {
protected:
    // Builds the state in dependency order: the device, the wave bank, then the sound bank that
    // names it in waveBanks. Both byte buffers are locals that end with this function while the
    // cues play later, so the tests rely on the engine not reading them after the create calls
    // return.
    void SetUp() override {
        ASSERT_TRUE(m_loopback.Open());
        const soundgen::Bytes waves = soundgen::WriteWaveBank("tones", {test::ToneWave("a440", 440.0f, 2.0f)});
        ASSERT_NE(Engine().CreateInMemoryWaveBank(waves.data(), waves.size(), "tones.xwb"), nullptr);
        SoundBankDesc bank;
        bank.name = "cues";
        bank.waveBanks = {"tones"};
        CueDesc tone = test::TestCue("tone", "Default", 0);
        tone.loop = true;
        tone.releaseTime = 0.25f;
        CueDesc curved = test::TestCue("tone_curve", "Default", 0);
        curved.loop = true;
        curved.volumeDb = -6.0f;
        curved.curves = {{"Distance", CurveTarget::VolumeDb, {{0.0f, 0.0f}, {100.0f, -20.0f}}}};
        CueDesc ui = test::TestCue("ui_tone", "UI", 0);
        ui.loop = true;
        // The position in this list is the index Play() takes. A new cue belongs at the end, since
        // putting it earlier would shift the cues the tests reach as 0, 1 and 2.
        bank.cues = {tone, curved, ui};
        const soundgen::Bytes cues = soundgen::WriteSoundBank(bank);
        m_bank = Engine().CreateSoundBank(cues.data(), cues.size(), "cues.xsb");
        ASSERT_NE(m_bank, nullptr);
    }

    AudioEngine& Engine() { return m_loopback.Engine(); }

    // A playing cue of the bank (index 0 tone, 1 tone_curve, 2 ui_tone).
    AudioCue* Play(uint32_t index) {
        // An ASSERT_ macro needs a function returning void, so a failed prepare is recorded with
        // EXPECT here and the guard keeps Play() from running on null.
        AudioCue* cue = Engine().PrepareCue(m_bank, index);
        EXPECT_NE(cue, nullptr);
        if (cue) {
            EXPECT_TRUE(cue->Play());
        }
        return cue;
    }
    // The name is looked up on the cue, so this works for per-cue variables; a global such as
    // SpeedOfSound gives kInvalidIndex there.
    void Set(AudioCue* cue, const char* variable, float value) {
        EXPECT_TRUE(cue->SetVariable(cue->GetVariableIndex(variable), value)) << variable;
    }
    // RMS of the left channel over 0.2 s after 0.05 s for gain changes to settle.
    double SteadyRms() {
        // Rendering is what moves time on: each call advances the playing cues by 0.25 s in all
        // and throws the first 0.05 s away. The fixture's cues loop, so they don't run out between
        // calls.
        m_loopback.Render(0.05);
        return m_loopback.Render(0.2).Rms(0);
    }

    // Declared before m_loopback, so it is constructed first and destroyed last, and the device's
    // opening and closing both fall within the capture's lifetime.
    test::AudioLogCapture m_log;
    test::AudioLoopback m_loopback;
    AudioSoundBank* m_bank = nullptr;
};

// The gains are linear factors multiplied together, decibels entering as 10^(dB/20). Dividing by a
// reference run of the same cue cancels the wave's level and the cue's own -6 dB (about 0.501), so
// the ratio shows just the factors a case sets.
TEST_F(AudioEngineTest, OutputFollowsSoundVolumeCurvesCueAndCategoryUpToTheGainLimit) {
    const uint16_t category = Engine().GetCategory("Default");
    AudioCue* reference = Play(1);
    const double unit = SteadyRms(); // -6 dB cue, everything else 1
    ASSERT_GT(unit, 0.01);
    // The reference has to go before the cases run, or its looping tone would be mixed into their
    // measurements.
    Engine().DestroyCue(reference);

    struct Case {
        float soundVolume, categoryVolume, distance;
        double expected; // against the reference
    };
    // Fourth row: 0.8 x 0.5 = 0.4, and distance 100 gives -20 dB = 0.1, so 0.04. Fifth row: 2 x
    // 1.5 x 0.501 is about 1.5, still under the source limit of 2, so the full ratio of 3
    // survives. In the last row the limit caps the output at 2, and 2 / 0.501 gives about 3.99
    // instead of 4.
    const Case cases[] = {
        {0.5f, 1.0f, 0.0f, 0.5},
        {1.0f, 0.25f, 0.0f, 0.25},
        {1.0f, 1.0f, 50.0f, std::pow(10.0, -10.0 / 20.0)},
        {0.8f, 0.5f, 100.0f, 0.4 * 0.1},
        {2.0f, 1.5f, 0.0f, 3.0},
        // 2 x 2 x 0.5 (-6 dB) = 2: the gain limit of a source.
        {2.0f, 2.0f, 0.0f, 2.0 / std::pow(10.0, -6.0 / 20.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.soundVolume << ", category " << c.categoryVolume
                                        << ", distance " << c.distance);
        // The category volume lives in the engine and outlasts the cue, so each case sets its own,
        // even when it is 1.
        ASSERT_TRUE(Engine().SetCategoryVolume(category, c.categoryVolume));
        AudioCue* cue = Play(1);
        Set(cue, "SoundVolume", c.soundVolume);
        Set(cue, "Distance", c.distance);
        EXPECT_NEAR(SteadyRms() / unit, c.expected, c.expected * 0.02);
        Engine().DestroyCue(cue);
    }
    // A category volume over 2 sends 2.
    ASSERT_TRUE(Engine().SetCategoryVolume(category, 5.0f));
    // The clamp shows apart from the source limit here: 2 x 0.501 is about 1, well under it. An
    // unclamped 5 would give about 2.5, be capped at 2 by the source and measure as a ratio near
    // 4.
    AudioCue* cue = Play(1);
    EXPECT_NEAR(SteadyRms() / unit, 2.0, 0.04);
    Engine().DestroyCue(cue);
}

TEST_F(AudioEngineTest, TheThreeDimensionalMatrixPansTheCueAroundTheListener) {
    // Left-handed: with the front along +z and the top along +y the right is +x.
    Listener3D listener;
    struct Case {
        const char* where;
        Vector3 position;
        double minRightOverLeftDb, maxRightOverLeftDb;
    };
    // The 1000 dB ends stand for an open side of the range. Ahead and behind expect the same
    // balance, because two output gains can't tell front from back.
    const Case cases[] = {
        {"right", {10.0f, 0.0f, 0.0f}, 6.0, 1000.0},
        {"left", {-10.0f, 0.0f, 0.0f}, -1000.0, -6.0},
        {"ahead", {0.0f, 0.0f, 10.0f}, -1.0, 1.0},
        {"behind", {0.0f, 0.0f, -10.0f}, -1.0, 1.0},
        {"ahead, a little right", {2.0f, 0.0f, 10.0f}, 0.5, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Emitter3D emitter;
        emitter.position = c.position;
        const Result3D result = Calculate3D(listener, emitter, 343.0f);
        // The pan keeps constant power: the squares of the two gains add up to 1 in any direction,
        // so a centred sound has about 0.707 on each side.
        EXPECT_NEAR(result.matrix[0] * result.matrix[0] + result.matrix[1] * result.matrix[1], 1.0f, 1e-5f);
        // The height is left out because all the positions have y = 0; for the last case the
        // distance is the root of 104, about 10.2.
        EXPECT_NEAR(result.distance, std::sqrt(c.position.x * c.position.x + c.position.z * c.position.z), 1e-4f);
        AudioCue* cue = Play(0);
        ASSERT_TRUE(cue->SetMatrixCoefficients(1, 2, result.matrix));
        m_loopback.Render(0.05);
        const StereoBuffer out = m_loopback.Render(0.2);
        // The floor of 1e-9 keeps the division and the logarithm finite when one side is silent,
        // and the result then stays well inside the 1000 dB bounds.
        const double db = 20.0 * std::log10(std::max(out.Rms(1), 1e-9) / std::max(out.Rms(0), 1e-9));
        EXPECT_GE(db, c.minRightOverLeftDb);
        EXPECT_LE(db, c.maxRightOverLeftDb);
        Engine().DestroyCue(cue);
    }
}

TEST_F(AudioEngineTest, DopplerRaisesThePitchOfAnApproachingSound) {
    struct Case {
        const char* who;
        Vector3 listenerVelocity, emitterVelocity;
        double factor; // (c + vl) / (c - ve)
    };
    // The listener stays at the origin and the emitter at z = 50, so approaching means +z for the
    // listener and -z for the emitter. The two aren't symmetric: (343 + 34) / 343 is about 1.099,
    // while 343 / (343 - 34) is about 1.110. Sideways motion has no part along the line between
    // them and leaves the factor at 1.
    const Case cases[] = {
        {"listener approaching at 34", {0.0f, 0.0f, 34.0f}, {}, 377.0 / 343.0},
        {"emitter approaching at 34", {}, {0.0f, 0.0f, -34.0f}, 343.0 / 309.0},
        {"listener receding at 34", {0.0f, 0.0f, -34.0f}, {}, 309.0 / 343.0},
        {"crossing sideways", {20.0f, 0.0f, 0.0f}, {}, 1.0},
    };
    const uint16_t speed = Engine().GetGlobalVariableIndex("SpeedOfSound");
    ASSERT_TRUE(Engine().SetGlobalVariable(speed, 343.0f));
    // Calculate3D takes the speed of sound as an argument, so the global is read back and handed
    // over explicitly.
    float speedOfSound = 0.0f;
    ASSERT_TRUE(Engine().GetGlobalVariable(speed, &speedOfSound));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        Listener3D listener;
        listener.velocity = c.listenerVelocity;
        Emitter3D emitter;
        emitter.position = {0.0f, 0.0f, 50.0f};
        emitter.velocity = c.emitterVelocity;
        const Result3D result = Calculate3D(listener, emitter, speedOfSound);
        EXPECT_NEAR(result.dopplerFactor, c.factor, 1e-4);
        AudioCue* cue = Play(0);
        // Calculate3D knows no cue; its factor reaches the pitch through this cue variable.
        Set(cue, "DopplerPitchScalar", result.dopplerFactor);
        m_loopback.Render(0.05);
        // The tolerance of 0.3 % is about 1.5 Hz here, fine enough to separate the two approaching
        // cases at about 483.6 and 488.4 Hz.
        EXPECT_NEAR(m_loopback.Render(1.0).Frequency(), 440.0 * c.factor, 440.0 * c.factor * 0.003);
        Engine().DestroyCue(cue);
    }
}

TEST_F(AudioEngineTest, StopWithReleaseFadesOutWhileACategoryStopIsImmediate) {
    AudioCue* released = Play(0);
    const double full = SteadyRms();
    ASSERT_TRUE(released->Stop(StopMode::Release));
    // The state changes in the Stop call itself, before anything is rendered, and the playing bit
    // is gone while the fade still sounds.
    EXPECT_EQ(released->GetState(), kCueStateStopping);
    const StereoBuffer release = m_loopback.Render(0.4);
    // Linear over 0.25 s: the first 50 ms near full, the middle lower, silent after.
    EXPECT_GT(release.Rms(0, 0, kAudioRate / 20), 0.75 * full);
    // This window runs from 0.10 to 0.15 s, where a linear 0.25 s fade falls from 0.6 to 0.4 of
    // full level. The bounds 0.35 and 0.65 leave room around its mean of 0.5.
    EXPECT_LT(release.Rms(0, kAudioRate / 10, kAudioRate / 20), 0.65 * full);
    EXPECT_GT(release.Rms(0, kAudioRate / 10, kAudioRate / 20), 0.35 * full);
    EXPECT_LT(release.Rms(0, kAudioRate * 3 / 10), 1e-4);
    EXPECT_EQ(released->GetState(), kCueStateStopped);
    // The fade has already brought the cue to the stopped state, and stopping a stopped cue
    // reports false.
    EXPECT_FALSE(released->Stop(StopMode::Release));

    AudioCue* world = Play(0);
    AudioCue* ui = Play(2);
    m_loopback.Render(0.1);
    ASSERT_TRUE(Engine().StopCategory(Engine().GetCategory("Default"), StopMode::Immediate));
    EXPECT_EQ(world->GetState(), kCueStateStopped);
    EXPECT_EQ(ui->GetState(), kCueStatePlaying);
    // The UI cue still sounds, so it is destroyed before the silence check. That check leaves out
    // the first 64 frames after the stop.
    Engine().DestroyCue(ui);
    EXPECT_LT(m_loopback.Render(0.05).Rms(0, 64), 1e-4);
    Engine().DestroyCue(world);
    Engine().DestroyCue(released);
}

TEST_F(AudioEngineTest, ACuePausedByItselfOrItsCategoryIsSilentAndResumes) {
    const uint16_t category = Engine().GetCategory("Default");
    AudioCue* cue = Play(0);
    const double full = SteadyRms();
    struct Step {
        const char* what;
        bool own, byCategory;
    };
    // The steps build on each other. The third clears the cue's own pause while the category's
    // stays, which shows that the two are kept apart and that resuming one doesn't undo the other.
    const Step steps[] = {{"own pause", true, false},
                          {"both", true, true},
                          {"category only", false, true},
                          {"neither", false, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(cue->Pause(s.own));
        ASSERT_TRUE(Engine().PauseCategory(category, s.byCategory));
        const bool paused = s.own || s.byCategory;
        // The state is a set of bits: a paused cue keeps the playing bit and gains the paused one.
        EXPECT_EQ(cue->GetState(), kCueStatePlaying | (paused ? kCueStatePaused : 0u));
        EXPECT_NEAR(SteadyRms(), paused ? 0.0 : full, full * 0.02);
    }
    // A stop with release while paused is immediate: nothing is heard.
    ASSERT_TRUE(cue->Pause(true));
    ASSERT_TRUE(cue->Stop(StopMode::Release));
    EXPECT_EQ(cue->GetState(), kCueStateStopped);
    // A stopped cue refuses pause calls, even one that would only clear the pause.
    EXPECT_FALSE(cue->Pause(false));
    Engine().DestroyCue(cue);

    // A cue played in a paused category starts paused.
    ASSERT_TRUE(Engine().PauseCategory(category, true));
    cue = Play(0);
    EXPECT_EQ(cue->GetState(), kCueStatePlaying | kCueStatePaused);
    EXPECT_LT(SteadyRms(), 1e-5);
    // Clearing the category's pause is enough for the cue to sound, so starting in a paused
    // category doesn't set the cue's own pause.
    ASSERT_TRUE(Engine().PauseCategory(category, false));
    EXPECT_NEAR(SteadyRms(), full, full * 0.02);
    Engine().DestroyCue(cue);
}

TEST_F(AudioEngineTest, StreamingPlaysTheSameSamplesAsInMemory) {
    // A Vorbis wave and a PCM wave of 1 s whose loop region [0.3, 0.8) s is
    // crossed four times in 2.5 s, past several stream chunks.
    std::vector<soundgen::WaveSource> waves = {test::ToneWave("vorbis", 523.0f, 1.0f, WaveCodec::Vorbis),
                                               test::ToneWave("pcm", 330.0f, 1.0f)};
    for (soundgen::WaveSource& wave : waves) {
        // The level rises from half to full over the wave, about 0.65 at the loop start and 0.9 at
        // its end. A pure tone looks alike at each period, so without the ramp a jump to a wrong
        // position could go unnoticed.
        for (size_t i = 0; i < wave.samples.size(); ++i) wave.samples[i] = int16_t(wave.samples[i] * (0.5 + 0.5 * i / wave.samples.size()));
        // Loop positions are in frames, which equal samples in these mono waves. Playback reaches
        // the loop end at 0.8, 1.3, 1.8 and 2.3 s.
        wave.loopStart = uint32_t(0.3 * test::kAudioRate);
        wave.loopLength = uint32_t(0.5 * test::kAudioRate);
    }
    test::AudioTempFolder folder;
    const soundgen::Bytes memoryBank = soundgen::WriteWaveBank("in_memory", waves);
    const std::string streamPath = folder.Write("streamed.xwb", soundgen::WriteWaveBank("streamed", waves));
    AudioWaveBank* memory = Engine().CreateInMemoryWaveBank(memoryBank.data(), memoryBank.size(), "in_memory.xwb");
    AudioWaveBank* streamed = Engine().CreateStreamingWaveBank(streamPath.c_str());
    ASSERT_TRUE(memory && streamed);
    EXPECT_FALSE(memory->IsStreaming());
    EXPECT_TRUE(streamed->IsStreaming());

    SoundBankDesc desc;
    desc.name = "both";
    // A variation's waveBank is an index into this list, so 0 plays from memory and 1 from the
    // file.
    desc.waveBanks = {"in_memory", "streamed"};
    for (uint32_t bank = 0; bank < 2; ++bank) {
        for (uint32_t wave = 0; wave < 2; ++wave) {
            // The cues land in the order mv, mp, sv, sp, which is why the render loop below finds
            // a cue at bank * 2 + wave.
            CueDesc cue = test::TestCue(bank == 0 ? (wave == 0 ? "mv" : "mp") : (wave == 0 ? "sv" : "sp"), "Default", wave);
            cue.variations[0].waveBank = bank;
            cue.loop = true;
            desc.cues.push_back(cue);
        }
    }
    const soundgen::Bytes bytes = soundgen::WriteSoundBank(desc);
    AudioSoundBank* cues = Engine().CreateSoundBank(bytes.data(), bytes.size(), "both.xsb");
    ASSERT_NE(cues, nullptr);
    for (uint32_t wave = 0; wave < 2; ++wave) {
        SCOPED_TRACE(waves[wave].name);
        StereoBuffer outputs[2];
        for (uint32_t bank = 0; bank < 2; ++bank) {
            AudioCue* cue = Engine().PrepareCue(cues, bank * 2 + wave);
            ASSERT_NE(cue, nullptr);
            ASSERT_TRUE(cue->Play());
            outputs[bank] = m_loopback.Render(2.5);
            Engine().DestroyCue(cue);
        }
        // Two silent outputs would also match each other, so the level is checked before the
        // comparison.
        ASSERT_GT(outputs[0].Rms(0), 0.05);
        double worst = 0.0;
        for (size_t i = 0; i < outputs[0].samples.size(); ++i)
            worst = std::max(worst, double(std::fabs(outputs[0].samples[i] - outputs[1].samples[i])));
        EXPECT_LT(worst, 1e-6);
    }
    EXPECT_TRUE(test::AudioMessages().empty());
}

TEST_F(AudioEngineTest, CuesOutliveTheirBanksStoppedAndPrepareFailsWithoutTheWaves) {
    const soundgen::Bytes waves = soundgen::WriteWaveBank("spare", {test::ToneWave("a", 200.0f, 0.5f)});
    AudioWaveBank* spare = Engine().CreateInMemoryWaveBank(waves.data(), waves.size(), "spare.xwb");
    ASSERT_NE(spare, nullptr);
    SoundBankDesc desc;
    desc.name = "spare_cues";
    desc.waveBanks = {"spare"};
    // The second cue points past the one wave in the bank. The sound bank is still created, as the
    // wave index is checked when a cue is prepared.
    desc.cues = {test::TestCue("a", "Default", 0), test::TestCue("past_the_bank", "Default", 1)};
    const soundgen::Bytes bytes = soundgen::WriteSoundBank(desc);
    AudioSoundBank* cues = Engine().CreateSoundBank(bytes.data(), bytes.size(), "spare.xsb");
    ASSERT_NE(cues, nullptr);
    EXPECT_EQ(Engine().PrepareCue(cues, 1), nullptr); // wave 1 of a one-wave bank
    EXPECT_EQ(Engine().PrepareCue(cues, 2), nullptr); // no such cue

    AudioCue* playing = Engine().PrepareCue(cues, 0);
    ASSERT_TRUE(playing && playing->Play());
    m_loopback.Render(0.05);
    // Taking the waves away stops the cue at once but leaves the object valid: its state can still
    // be asked for, Play() refuses, and the test still has to destroy it.
    Engine().DestroyWaveBank(spare);
    EXPECT_EQ(playing->GetState(), kCueStateStopped);
    EXPECT_FALSE(playing->Play());
    EXPECT_EQ(Engine().PrepareCue(cues, 0), nullptr); // its waves are gone
    EXPECT_LT(m_loopback.Render(0.05).Rms(0, 64), 1e-5);
    Engine().DestroySoundBank(cues);
    EXPECT_EQ(playing->GetState(), kCueStateStopped);
    Engine().DestroyCue(playing);
}

TEST_F(AudioEngineTest, ACueEndsByItselfAndOnlyItsCueVariablesAreItsOwn) {
    const soundgen::Bytes waves = soundgen::WriteWaveBank("short", {test::ToneWave("blip", 1000.0f, 0.1f)});
    ASSERT_NE(Engine().CreateInMemoryWaveBank(waves.data(), waves.size(), "short.xwb"), nullptr);
    SoundBankDesc desc;
    desc.name = "short_cues";
    desc.waveBanks = {"short"};
    desc.cues = {test::TestCue("blip", "Default", 0)};
    const soundgen::Bytes bytes = soundgen::WriteSoundBank(desc);
    AudioSoundBank* cues = Engine().CreateSoundBank(bytes.data(), bytes.size(), "short.xsb");
    ASSERT_NE(cues, nullptr);
    AudioCue* cue = Engine().PrepareCue(cues, 0);
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(cue->GetState(), kCueStatePrepared);
    // Cue and global variables are looked up separately, and each lookup reports the other scope's
    // names as invalid.
    EXPECT_EQ(cue->GetVariableIndex("SpeedOfSound"), kInvalidIndex); // a global
    EXPECT_EQ(Engine().GetGlobalVariableIndex("SoundVolume"), kInvalidIndex);
    const uint16_t volume = cue->GetVariableIndex("SoundVolume");
    float value = 0.0f;
    EXPECT_TRUE(cue->SetVariable(volume, 9.0f)); // clamped to the settings' 0 .. 2
    EXPECT_TRUE(cue->GetVariable(volume, &value));
    EXPECT_EQ(value, 2.0f);
    // A NaN is refused outright, unlike a value out of range, which is clamped and accepted.
    EXPECT_FALSE(cue->SetVariable(volume, std::nanf("")));
    ASSERT_TRUE(cue->Play());
    EXPECT_FALSE(cue->Play());
    // The wave lasts 0.1 s and the cue doesn't loop, so rendering 0.2 s carries it past its end
    // without a Stop call.
    m_loopback.Render(0.2);
    EXPECT_EQ(cue->GetState(), kCueStateStopped);
    Engine().DestroyCue(cue);
}

// Run by its own CTest entry with ALSOFT_DRIVERS=none (see tests/CMakeLists.txt).
TEST(AudioNoDevice, OpeningWithoutABackendFailsWithAReason) {
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    // With a real backend the open could succeed, so the test skips itself unless the environment
    // turns the backends off.
    if (!drivers || std::string(drivers) != "none") GTEST_SKIP() << "needs ALSOFT_DRIVERS=none";
    std::string reason;
    EXPECT_EQ(AudioEngine::OpenDevice(&reason), nullptr);
    EXPECT_NE(reason.find("no output device"), std::string::npos) << reason;
    // The loopback device needs no backend.
    EXPECT_NE(AudioEngine::OpenLoopback(test::kAudioRate, &reason), nullptr);
}

} // namespace
