// Fuzz target: the sound system's three scripts. Each input is one script
// that defines (or fails to define) AudioSettings, Music and Sndscape; it is
// run as sounds/audio_settings.lua (an instruction budget ends endless loops;
// debug.sethook is taken away) and the sound system starts over a loopback
// device with a small bank set, reading the bank lists, the playlists and the
// soundscapes from it. Then every playlist plays and every soundscape starts,
// with a few frames between. Checks: the limits of banks, soundscapes, loops
// and randoms hold, the soundscapes stay sorted with names of at most 31
// characters, and everything stops cleanly.
//
// The bank set has the demo set's names (common in memory: engine_hum,
// impact, wind_loop; music streamed: music_a, music_b) over a few
// milliseconds of PCM each, so an input runs in a fraction of a second. The
// set-up starts sound once with the demo settings and aborts unless the
// banks, the playlist and both soundscapes load: a fixture the sound system
// cannot read fails at once instead of passing every input untested.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/StringUtils.h"
#include "platform/audio/AudioEngine.h"
#include "script/ScriptServer.h"
#include "sound/MusicManager.h"
#include "sound/SoundSystem.h"
#include "sound/SoundscapeManager.h"
#include "tools/soundgen/SoundGen.h"

namespace fuzz_soundscripts {

using namespace kyv;

constexpr int kBudgetIntervals = 1000;

void CheckSound(bool condition) {
    if (!condition) std::abort();
}

std::unique_ptr<audio::AudioEngine> OpenFuzzLoopback(std::string* reason) {
    return audio::AudioEngine::OpenLoopback(22050, reason);
}

// The corpus's demo.lua: both banks, one playlist and two soundscapes.
constexpr const char kDemoSettings[] = R"(AudioSettings = {
    XactGlobalSettings = "sounds/Win/boulderwagon_sounds.xgs",
    AudioBanks = { BaseNamePrefix = "sounds/", Common = { { "common", false }, { "music", true } }, Misc = {} },
}
Music = { demo = { { sound = "music_a", artist = "a", title = "t" }, { sound = "music_b" } } }
Sndscape = {
    demo_outdoor = { { type = "loop", name = "wind_loop", volume = 0.6 },
                     { type = "random", name = "impact", time = "3, 8", volume = "0.3, 0.6" } },
    demo_nested = { { type = "soundscape", name = "demo_outdoor" }, { type = "loop", name = "engine_hum", volume = 0.3 } },
}
)";

constexpr uint32_t kRate = 22050;

soundgen::WaveSource Tone(const char* name, uint32_t channels, float frequency) {
    soundgen::WaveSource wave;
    wave.name = name;
    wave.channels = channels;
    wave.sampleRate = kRate;
    const std::vector<int16_t> mono = soundgen::Sine(frequency, 0.02f, kRate, 0.5f);
    for (int16_t sample : mono) wave.samples.insert(wave.samples.end(), channels, sample);
    return wave;
}

audio::CueDesc Cue(const char* name, const char* category, std::vector<audio::VariationDesc> variations, bool loop) {
    audio::CueDesc cue;
    cue.name = name;
    cue.category = category;
    cue.variations = std::move(variations);
    cue.loop = loop;
    return cue;
}

bool PutBytes(const char* name, const soundgen::Bytes& bytes) {
    return !bytes.empty() && fuzz::WriteFile(fuzz::DataFolder() + "/" + name, bytes.data(), bytes.size());
}

void WriteBanks() {
    audio::SoundBankDesc common;
    common.name = "common";
    common.waveBanks = {"common"};
    common.cues = {Cue("engine_hum", "Default", {{0, 0}}, true), Cue("impact", "Default", {{0, 1}, {0, 2}}, false),
                   Cue("wind_loop", "Default", {{0, 3}}, true)};
    common.cues[1].variationMode = audio::VariationMode::Random;
    audio::SoundBankDesc music;
    music.name = "music";
    music.waveBanks = {"music"};
    music.cues = {Cue("music_a", "Music", {{0, 0}}, false), Cue("music_b", "Music", {{0, 1}}, false)};
    const bool written =
        PutBytes("sounds/Win/boulderwagon_sounds.xgs", soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings())) &&
        PutBytes("sounds/common.xwb",
                 soundgen::WriteWaveBank("common", {Tone("engine_hum", 1, 110.0f), Tone("impact_a", 1, 400.0f),
                                                    Tone("impact_b", 1, 600.0f), Tone("wind_loop", 1, 300.0f)})) &&
        PutBytes("sounds/common.xsb", soundgen::WriteSoundBank(common)) &&
        PutBytes("sounds/music.xwb",
                 soundgen::WriteWaveBank("music", {Tone("music_a", 2, 220.0f), Tone("music_b", 2, 196.0f)})) &&
        PutBytes("sounds/music.xsb", soundgen::WriteSoundBank(music));
    if (!written) std::abort();
}

bool PrepareSound() {
    fuzz::StartFileServer();
    if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
    WriteBanks();
    // The playlist and soundscape files run too; the tables come from the input.
    fuzz::PutDataFile("sounds/playlist.lua", "-- tables from the settings script\n");
    fuzz::PutDataFile("sounds/soundscapes.sndscape", "-- tables from the settings script\n");
    fuzz::PutDataFile(SoundSystem::kSettingsScript, kDemoSettings);
    // The server indexed the data folder while it was empty.
    GetFileServer()->Rescan();

    fuzz::StartBudgetedScripts(kBudgetIntervals);
    SoundSystem* sound = SoundSystem::Create();
    sound->SetDeviceOpener(&OpenFuzzLoopback);
    const bool on = sound->Startup();
    if (!on || sound->GetSoundBankCount() != 2 || sound->GetWaveBankCount() != 2 ||
        sound->GetSoundscapes()->GetSoundscapeCount() != 2) {
        std::fprintf(stderr, "soundscripts: the demo settings do not start sound over the fixture\n");
        std::abort();
    }
    SoundSystem::Destroy();
    GetScriptServer().Shutdown();
    return true;
}

// The string keys of a global table, copied.
std::vector<std::string> KeysOf(const char* global) {
    std::vector<std::string> keys;
    ScriptDict table;
    if (!GetScriptServer().GetGlobals().GetTable(global, table)) return keys;
    ScriptDictIterator it(table);
    if (it.Begin()) {
        do {
            const char* key = nullptr;
            if (it.GetKeyString(key) && key && keys.size() < 16) keys.push_back(key);
        } while (it.Next());
        it.End();
    }
    return keys;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = PrepareSound();
    (void)ready;
    if (!fuzz::WriteFile(fuzz::DataFolder() + "/" + SoundSystem::kSettingsScript, data, size)) std::abort();
    fuzz::ReachedIfIndexed(SoundSystem::kSettingsScript);
    fuzz::StartBudgetedScripts(kBudgetIntervals);

    SoundSystem* sound = SoundSystem::Create();
    sound->SetDeviceOpener(&OpenFuzzLoopback);
    const bool on = sound->Startup();
    CheckSound(on == sound->IsAvailable());
    CheckSound(sound->GetSoundBankCount() <= SoundSystem::kMaxSoundBanks);
    CheckSound(sound->GetWaveBankCount() <= SoundSystem::kMaxWaveBanks);
    if (on) {
        SoundscapeManager& scapes = *sound->GetSoundscapes();
        for (uint32_t i = 0; i < scapes.GetSoundscapeCount(); ++i) {
            CheckSound(StrLen(scapes.GetSoundscapeName(i)) <= SoundscapeManager::kMaxNameLength);
            if (i > 0) CheckSound(StrCmp(scapes.GetSoundscapeName(i - 1), scapes.GetSoundscapeName(i)) < 0);
        }
        for (const std::string& name : KeysOf("Music")) {
            sound->GetMusic()->Play(name.c_str());
            sound->Update(0.3f);
        }
        for (const std::string& name : KeysOf("Sndscape")) {
            scapes.SetSoundscape(name.c_str());
            sound->Update(0.3f);
            CheckSound(scapes.GetLoops().size() <= SoundscapeManager::kMaxLoops);
            CheckSound(scapes.GetRandoms().size() <= SoundscapeManager::kMaxRandoms);
        }
        sound->StopAllSounds();
        CheckSound(scapes.GetLoops().empty());
    }
    SoundSystem::Destroy();
    GetScriptServer().Shutdown();
    return 0;
}

} // namespace fuzz_soundscripts
