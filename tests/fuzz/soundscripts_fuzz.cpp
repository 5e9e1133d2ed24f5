// Fuzz target: the sound system's three scripts. Each input is one script
// that defines (or fails to define) AudioSettings, Music and Sndscape; it is
// run as sounds/audio_settings.lua (an instruction budget ends endless loops;
// debug.sethook is taken away) and the sound system starts over a loopback
// device with the demo banks, reading the bank lists, the playlists and the
// soundscapes from it. Then every playlist plays and every soundscape starts,
// with a few frames between. Checks: the limits of banks, soundscapes, loops
// and randoms hold, the soundscapes stay sorted with names of at most 31
// characters, and everything stops cleanly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "core/Cvar.h"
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

bool PrepareSound() {
    fuzz::StartFileServer();
    if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
    std::string error;
    if (!soundgen::WriteDemoData(fuzz::DataFolder(), &error)) std::abort();
    // The playlist and soundscape files run too; the tables come from the input.
    fuzz::PutDataFile("sounds/playlist.lua", "-- tables from the settings script\n");
    fuzz::PutDataFile("sounds/soundscapes.sndscape", "-- tables from the settings script\n");
    fuzz::PutDataFile("sounds/audio_settings.lua", "\n");
    fuzz::StartFileServer();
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
    if (!fuzz::WriteFile(fuzz::DataFolder() + "/sounds/audio_settings.lua", data, size)) std::abort();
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
