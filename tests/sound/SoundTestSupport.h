/*
 * Stands up a whole sound system on temporary files, so that a test can drive it and measure what
 * it plays. SetUp writes the data and starts the script server but not the sound system, so a test
 * can still replace files before it calls Start. Start indexes the folder, then hands over the
 * device opener and the world before Startup runs. Render alternates between pulling a block from
 * the engine and running the frame update, and leaves the world's clock where the test put it.
 * TearDown destroys the sound system before the script server and the folder.
 */
#pragma once
// Shared by the sound system's tests: a data folder holding the demo global
// settings, a bank of pure tones and the three scripts, the sound system
// started over OpenAL Soft's loopback device, a world whose clock the test
// sets, and RMS measurements of the rendered output. Main thread only.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../platform/audio/AudioTestSupport.h"
#include "../support/LogCapture.h"
#include "../support/TempDataFolder.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "platform/audio/AudioEngine.h"
#include "script/ScriptServer.h"
#include "sound/MusicManager.h"
#include "sound/SoundSystem.h"
#include "sound/SoundscapeManager.h"
#include "tools/soundgen/SoundGen.h"

namespace kyv::test {

inline constexpr uint32_t kSoundRate = 44100;

// The tone bank's cues, in bank order.
enum SoundTestCue : uint16_t { CUE_TONE, CUE_TONE_UI, CUE_TONE_MOVIES, CUE_TONE_SHORT, CUE_TONE_MUSIC, CUE_COUNT };

// Misc holds a string where Common holds a table, so a start also meets a malformed bank entry.
inline const char* const kSoundTestSettings = R"(
AudioSettings = { AudioBanks = { Common = { { "tones" } }, Misc = { "not a table" } } }
)";
// The playlist many runs to 300 entries, more than an 8-bit index can count. The cues of two loop
// and do not end by themselves, while the one of single ends after 0.1 s.
inline const char* const kSoundTestPlaylists = R"(
Music = {
    two = { { sound = "tone_music" }, { sound = "tone_ui" } },
    single = { { sound = "tone_short" } },
    empty = {},
}
Music.many = {}
for i = 1, 300 do Music.many[i] = { sound = "tone_short" } end
)";
// Odd shapes stand beside plain ones: a type in capitals, a soundscape that names itself and would
// recurse without end if simply followed, an unknown type, a numeric key, and time ranges split by
// a space, a comma or both.
inline const char* const kSoundTestSoundscapes = R"(
Sndscape = {
    p = { { type = "loop", name = "tone", volume = 0.5 } },
    q = { { type = "LOOP", name = "tone", volume = 1.0 }, { type = "loop", name = "tone_ui", volume = 0 } },
    self = { { type = "soundscape", name = "self" }, { type = "loop", name = "tone" },
             { type = "random", name = "tone_short", time = "1 2" } },
    randoms = { { type = "random", name = "tone_short", time = "5" },
                { type = "random", name = "tone_short", time = "1,2", volume = "1.5 1.5" },
                { type = "random", name = "tone_short", time = "1 , 2" } },
    bad = { { type = "nope", name = "tone" } },
    [7] = { { type = "loop", name = "tone" } },
    [""] = { { type = "loop", name = "tone" } },
}
)";

// The world of a test: no wrap, a view and a clock it sets.
class TestSoundWorld final : public SoundWorld {
public:
    Matrix4 GetCurrentViewMatrix() const override { return view; }
    float GetGameTime() const override { return time; }
    float GetGameDelta() const override { return delta; }
    Matrix4 view;
    float time = 0.0f;
    float delta = 0.05f;
};

inline std::unique_ptr<audio::AudioEngine> OpenSoundLoopback(std::string* reason) {
    return audio::AudioEngine::OpenLoopback(kSoundRate, reason);
}

// Has the shape of a device opener, so a test can pass it to Start to see a start without a
// device.
inline std::unique_ptr<audio::AudioEngine> OpenNoDevice(std::string* reason) {
    *reason = "no device in this test";
    return nullptr;
}

// The order matters: cues name their wave by index, 0 for a440 and 1 for blip. The looped a440
// holds 440 x 1.0 = 440 whole cycles, so it repeats without a click.
inline std::vector<uint8_t> ToneBankWaves() {
    soundgen::WaveSource a440;
    a440.name = "a440";
    a440.sampleRate = kSoundRate;
    a440.samples = soundgen::Sine(440.0f, 1.0f, kSoundRate, 0.25f);
    soundgen::WaveSource blip = a440;
    blip.name = "blip";
    blip.samples = soundgen::Sine(880.0f, 0.1f, kSoundRate, 0.25f);
    return soundgen::WriteWaveBank("tones", {a440, blip});
}

// Extra cues go after the five fixed ones, so the CUE_ indices stay right however many are added.
// Another bankName renames the sound bank, which still draws on the wave bank "tones".
inline std::vector<uint8_t> ToneBankCues(const std::string& bankName = "tones", uint32_t extraCues = 0) {
    audio::SoundBankDesc bank;
    bank.name = bankName;
    bank.waveBanks = {"tones"};
    auto cue = [](const char* name, const char* category, uint32_t wave, bool loop) {
        audio::CueDesc c;
        c.name = name;
        c.category = category;
        c.variations = {{0, wave}};
        c.loop = loop;
        return c;
    };
    bank.cues = {cue("tone", "Default", 0, true), cue("tone_ui", "UI", 0, true), cue("tone_movies", "movies", 0, true),
                 cue("tone_short", "Default", 1, false), cue("tone_music", "Music", 0, true)};
    bank.cues[CUE_TONE].releaseTime = 0.25f;
    for (uint32_t i = 0; i < extraCues; ++i) bank.cues.push_back(cue(("extra" + std::to_string(i)).c_str(), "Default", 1, false));
    return soundgen::WriteSoundBank(bank);
}

// Samples of a stereo render.
using SoundRender = StereoBuffer;

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both belong to the process, so a later test in the same run finds them already set up.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<LogCapture>();
        ASSERT_TRUE(m_folder.Create("kyv-sound"));
        m_folder.Put("sounds/Win/boulderwagon_sounds.xgs", soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings()));
        m_folder.Put("sounds/tones.xwb", ToneBankWaves());
        m_folder.Put("sounds/tones.xsb", ToneBankCues());
        m_folder.Put("sounds/audio_settings.lua", kSoundTestSettings);
        m_folder.Put("sounds/playlist.lua", kSoundTestPlaylists);
        m_folder.Put("sounds/soundscapes.sndscape", kSoundTestSoundscapes);
        ASSERT_TRUE(GetScriptServer().Init());
    }
    void TearDown() override {
        SoundSystem::Destroy();
        GetScriptServer().Shutdown();
        // Cvars outlive the test, so a value left here would change the levels the next test
        // measures.
        for (const char* name : {"s_soundEnable", "s_musicEnable", "s_masterVolume", "s_musicVolume", "s_fxVolume",
                                 "s_voiceoverVolume", "s_disableReverb", "s_dbgReverbFadeTime", "s_logEmit",
                                 "s_updateSoundscapes", "s_debugSoundscapes"})
            if (Cvar* cvar = FindCvar(name)) cvar->SetFromString(cvar->GetDefault());
        m_log.reset();
        m_folder.Remove();
    }

    // Indexes the folder and starts the sound system over the opener.
    SoundSystem& Start(SoundSystem::DeviceOpener opener = &OpenSoundLoopback) {
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, and this function has to
        // return a reference.
        EXPECT_TRUE(m_folder.Index());
        SoundSystem* sound = SoundSystem::Create();
        sound->SetDeviceOpener(opener);
        sound->SetWorld(&m_world);
        m_started = sound->Startup();
        return *sound;
    }
    SoundSystem& Sound() { return *SoundSystem::Get(); }
    void SetCvar(const char* name, const char* value) { ASSERT_TRUE(FindCvar(name)->SetFromString(value)) << name; }

    // Renders seconds of output, running the frame update every 10 ms.
    SoundRender Render(double seconds) {
        SoundRender out;
        const size_t frames = size_t(std::lround(seconds * kSoundRate));
        out.samples.resize(frames * 2);
        const size_t block = kSoundRate / 100;
        for (size_t at = 0; at < frames; at += block) {
            // The last block may be shorter: 0.012 s is 529 frames, so 441 and then 88, and Update
            // is told 88 / 44100 s for the second.
            const size_t n = std::min(block, frames - at);
            Sound().GetEngine()->Render(out.samples.data() + 2 * at, uint32_t(n));
            Sound().Update(float(n) / kSoundRate);
        }
        return out;
    }
    // Left RMS over 0.2 s after 0.05 s for gain changes to settle.
    double SteadyRms() {
        Render(0.05);
        // 0.2 s is 8820 frames, or 88 whole cycles of the 440 Hz tone, so the result does not hang
        // on the phase at which the window begins.
        return Render(0.2).Rms(0);
    }
    int SoundErrors() const { return m_log->Count(LOG_ERROR); }

    TempDataFolder m_folder;
    TestSoundWorld m_world;
    std::unique_ptr<LogCapture> m_log;
    bool m_started = false;
};

} // namespace kyv::test
