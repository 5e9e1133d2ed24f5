// Fuzz target: the audio engine's wave banks. The input is the file. Its
// head is read; every wave of an accepted bank is decoded whole and must
// give exactly its frames. The bank is then loaded into a loopback engine in
// memory and, from a file, streaming, and each wave plays through a cue of a
// sound bank made for it for a few renders and work steps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFormats.h"
#include "tools/soundgen/SoundGen.h"

namespace fuzz_wavebank {

using namespace kyv;

audio::AudioEngine* Engine() {
    static std::unique_ptr<audio::AudioEngine> engine = [] {
        std::string reason;
        auto made = audio::AudioEngine::OpenLoopback(44100, &reason);
        const soundgen::Bytes settings = soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings());
        if (!made || !made->Initialize(settings.data(), settings.size(), "fuzz.xgs")) std::abort();
        return made;
    }();
    return engine.get();
}

// Plays every wave of the bank (at most 8) through a sound bank naming it.
// A cue of an in-memory bank always prepares; a streamed wave whose data is
// damaged may not.
void PlayEveryWave(audio::AudioEngine* engine, audio::AudioWaveBank* waves) {
    audio::SoundBankDesc desc;
    desc.name = "fuzz_cues";
    desc.waveBanks = {waves->GetName()};
    for (uint32_t i = 0; i < waves->GetWaveCount() && i < 8; ++i) {
        audio::CueDesc cue;
        cue.name = "cue" + std::to_string(i);
        cue.category = "Default";
        cue.loop = (i % 2) == 1;
        cue.variations = {{0, i}};
        desc.cues.push_back(cue);
    }
    const soundgen::Bytes bytes = soundgen::WriteSoundBank(desc);
    audio::AudioSoundBank* cues = engine->CreateSoundBank(bytes.data(), bytes.size(), "fuzz.xsb");
    if (!cues) std::abort();
    std::vector<float> out(2 * 512);
    for (uint32_t i = 0; i < cues->GetCueCount(); ++i) {
        audio::AudioCue* cue = engine->PrepareCue(cues, i);
        if (!cue) {
            if (!waves->IsStreaming()) std::abort();
            continue;
        }
        cue->Play();
        for (int step = 0; step < 3; ++step) {
            engine->Render(out.data(), 512);
            engine->DoWork();
        }
        engine->DestroyCue(cue);
    }
    engine->DestroySoundBank(cues);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (fuzz::Setup(), true);
    (void)started;
    fuzz::Reached();
    audio::WaveBankDesc bank;
    if (!audio::ReadWaveBank(data, size, size, "fuzz.xwb", &bank)) return 0;
    bool whole = true;
    for (const audio::WaveDesc& wave : bank.waves) {
        std::vector<int16_t> samples;
        if (!audio::DecodeWholeWave(wave, data, size, "fuzz.xwb", &samples)) {
            whole = false;
            continue;
        }
        if (samples.size() != size_t(wave.frameCount) * wave.channels) std::abort();
    }
    audio::AudioEngine* engine = Engine();
    audio::AudioWaveBank* memory = engine->CreateInMemoryWaveBank(data, size, "fuzz.xwb");
    if ((memory != nullptr) != whole) std::abort();
    if (memory) {
        PlayEveryWave(engine, memory);
        engine->DestroyWaveBank(memory);
    }
    const std::string path = fuzz::TempRoot() + "/fuzz.xwb";
    if (!fuzz::WriteFile(path, data, size)) return 0;
    audio::AudioWaveBank* streamed = engine->CreateStreamingWaveBank(path.c_str());
    if (!streamed) std::abort(); // the head was read above
    PlayEveryWave(engine, streamed);
    engine->DestroyWaveBank(streamed);
    return 0;
}

} // namespace fuzz_wavebank
