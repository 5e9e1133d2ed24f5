// Fuzz target: the audio engine's sound banks. The input is the file. An
// accepted bank reads back the same from the writer's copy; it is then loaded
// into a loopback engine holding one wave bank "common" of two short waves,
// and each of its cues (at most 16) is prepared, played, rendered a little,
// stopped with release and destroyed.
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

namespace fuzz_soundbank {

using namespace kyv;

// Opened once and reused for every input, so whatever an input creates in it must be destroyed
// before the next. A set-up failure aborts.
audio::AudioEngine* SoundBankEngine() {
    static std::unique_ptr<audio::AudioEngine> engine = [] {
        std::string reason;
        auto made = audio::AudioEngine::OpenLoopback(44100, &reason);
        const soundgen::Bytes settings = soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings());
        if (!made || !made->Initialize(settings.data(), settings.size(), "fuzz.xgs")) std::abort();
        soundgen::WaveSource a, b;
        a.name = "a";
        a.samples = soundgen::Sine(440.0f, 0.05f, 44100, 0.5f);
        b.name = "b";
        b.channels = 2;
        // 0.1 seconds at 44100 is 4410 samples, shared by two channels.
        b.samples = soundgen::Noise(0.1f, 44100, 0.5f, 3); // 2205 stereo frames
        b.loopStart = 100;
        const soundgen::Bytes waves = soundgen::WriteWaveBank("common", {a, b});
        if (!made->CreateInMemoryWaveBank(waves.data(), waves.size(), "common.xwb")) std::abort();
        return made;
    }();
    return engine.get();
}

// Compares in order and exactly, without tolerance. A NaN coordinate differs even from itself, so
// it would count as a mismatch.
bool SameCurves(const std::vector<audio::CurveDesc>& a, const std::vector<audio::CurveDesc>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].variable != b[i].variable || a[i].target != b[i].target || a[i].points.size() != b[i].points.size())
            return false;
        for (size_t k = 0; k < a[i].points.size(); ++k)
            if (a[i].points[k].x != b[i].points[k].x || a[i].points[k].y != b[i].points[k].y) return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (fuzz::Setup(), true);
    (void)started;
    fuzz::Reached();
    audio::SoundBankDesc bank;
    if (!audio::ReadSoundBank(data, size, "fuzz.xsb", &bank)) return 0;
    const soundgen::Bytes again = soundgen::WriteSoundBank(bank);
    audio::SoundBankDesc back;
    if (!audio::ReadSoundBank(again.data(), again.size(), "fuzz.xsb", &back)) std::abort();
    // Equal cue counts are settled here, which keeps back.cues[i] in range in the loop below.
    if (back.name != bank.name || back.waveBanks != bank.waveBanks || back.cues.size() != bank.cues.size()) std::abort();
    for (size_t i = 0; i < bank.cues.size(); ++i) {
        const audio::CueDesc& x = bank.cues[i];
        const audio::CueDesc& y = back.cues[i];
        // Variations are compared by number only, curves point by point.
        if (x.name != y.name || x.category != y.category || x.variations.size() != y.variations.size() ||
            x.loop != y.loop || !SameCurves(x.curves, y.curves))
            std::abort();
    }

    audio::AudioEngine* engine = SoundBankEngine();
    // Loads the input's own bytes, not the rewritten copy. The engine may still refuse a bank the
    // reader accepted.
    audio::AudioSoundBank* cues = engine->CreateSoundBank(data, size, "fuzz.xsb");
    if (!cues) return 0;
    if (cues->GetCueCount() != bank.cues.size()) std::abort();
    // Room for 256 frames of two channels.
    std::vector<float> out(2 * 256);
    // The cap of 16 bounds the time one input can take.
    for (uint32_t i = 0; i < cues->GetCueCount() && i < 16; ++i) {
        audio::AudioCue* cue = engine->PrepareCue(cues, i);
        if (!cue) continue; // a wave the loaded bank lacks
        // All four variables get the same value from 0 to 299, set by the input's length: 650
        // bytes give 50.
        for (const char* name : {"SoundVolume", "Pitch", "Distance", "OrientationAngle"})
            cue->SetVariable(cue->GetVariableIndex(name), float(size % 300));
        cue->Play();
        // 256 frames last about 6 ms at 44100, while the waves last 50 ms, so at normal pitch the
        // cue is still sounding when Stop comes.
        engine->Render(out.data(), 256);
        engine->DoWork();
        cue->Stop(audio::StopMode::Release);
        // Rendering again after Stop runs the release while the cue still exists; destroying it
        // first would skip that path.
        engine->Render(out.data(), 256);
        engine->DoWork();
        engine->DestroyCue(cue);
    }
    // Comes after the loop has destroyed each cue prepared from this bank.
    engine->DestroySoundBank(cues);
    return 0;
}

} // namespace fuzz_soundbank
