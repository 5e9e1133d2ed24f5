// The sound system against plain library use, both on a loopback device:
// - the frame update of 256 playing 3D cues (pitch, pan, Doppler, angle and
//   distance per cue, then the engine's work step) against a loop that sets
//   the same OpenAL source properties (gain, pitch, position) of 256 playing
//   sources from values computed beforehand;
// - loading the demo bank sounds/common (the wave bank decoded in memory and
//   its sound bank) against decoding the same Vorbis waves with ov_read.
// Each reports the median of 5 repetitions. Between iterations the device
// mixes a few frames (untimed), so that OpenAL Soft's property updates are
// consumed as in a running game.
#include <AL/al.h>
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/FileServer.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFormats.h"
#include "script/ScriptServer.h"
#include "sound/SoundSystem.h"
#include "tools/soundgen/SoundGen.h"

namespace {

using namespace kyv;

constexpr uint32_t kBenchCues = 256;
constexpr uint32_t kBenchRate = 44100;

std::unique_ptr<audio::AudioEngine> OpenBenchLoopback(std::string* reason) {
    return audio::AudioEngine::OpenLoopback(kBenchRate, reason);
}

// A data folder with the demo sounds and scripts that load no bank, and the
// file and script servers over it; made once.
const std::string& BenchFolder() {
    static const std::string folder = [] {
        const std::string root = std::filesystem::temp_directory_path() / "kyv_sound_bench";
        std::filesystem::create_directories(root + "/exe");
        std::filesystem::create_directories(root + "/data/sounds");
        std::string error;
        soundgen::WriteDemoData(root + "/data", &error);
        std::ofstream(root + "/data/sounds/audio_settings.lua") << "AudioSettings = { AudioBanks = { Common = {} } }\n";
        std::ofstream(root + "/data/sounds/playlist.lua") << "Music = {}\n";
        std::ofstream(root + "/data/sounds/soundscapes.sndscape") << "Sndscape = {}\n";
        std::ofstream(root + "/exe/DataSources.txt") << root << "/data\n";
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        GetFileServer()->SetExecutableFolder((root + "/exe").c_str());
        GetFileServer()->Init((root + "/exe/DataSources.txt").c_str());
        GetScriptServer().Init();
        return root;
    }();
    return folder;
}

SoundSystem* StartBenchSound() {
    BenchFolder();
    SoundSystem::Destroy();
    SoundSystem* sound = SoundSystem::Create();
    sound->SetDeviceOpener(&OpenBenchLoopback);
    sound->Startup();
    return sound;
}

void MixSome(audio::AudioEngine& engine) {
    static float out[2 * 64];
    engine.Render(out, 64);
}

void BM_SoundSystemUpdate3D(benchmark::State& state) {
    SoundSystem* sound = StartBenchSound();
    if (!sound->IsAvailable() || !sound->LoadWaveBank("sounds/common.xwb", false) ||
        !sound->LoadSoundBank("sounds/common.xsb")) {
        state.SkipWithError("no sound");
        return;
    }
    sound->SetListener(Vec3{0, 0, 1}, Vec3{0, 1, 0}, Vec3{}, Vec3{1, 0, 2});
    for (uint32_t i = 0; i < kBenchCues; ++i) {
        const float angle = float(i) * 0.1f;
        sound->PlayCue("engine_hum", SOUND_CUE_3D, 0.5f, Vec3{10.0f * std::cos(angle), 0.0f, 10.0f * std::sin(angle)});
    }
    for (auto _ : state) {
        sound->Update(1.0f / 60.0f);
        state.PauseTiming();
        MixSome(*sound->GetEngine());
        state.ResumeTiming();
    }
    state.counters["cues"] = double(sound->GetLiveCueCount());
    SoundSystem::Destroy();
}

void BM_PlainOpenAlUpdate(benchmark::State& state) {
    SoundSystem* sound = StartBenchSound(); // the engine makes the context current
    if (!sound->IsAvailable()) {
        state.SkipWithError("no sound");
        return;
    }
    std::vector<int16_t> tone = soundgen::Sine(110.0f, 1.0f, kBenchRate, 0.3f);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), ALsizei(tone.size() * 2), ALsizei(kBenchRate));
    std::vector<ALuint> sources(kBenchCues);
    alGenSources(ALsizei(kBenchCues), sources.data());
    struct Values {
        float gain, pitch, direction[3];
    };
    std::vector<Values> values(kBenchCues);
    for (uint32_t i = 0; i < kBenchCues; ++i) {
        const float angle = float(i) * 0.1f;
        values[i] = {0.4f, 1.01f, {std::cos(angle), 0.0f, -std::sin(angle)}};
        alSourcei(sources[i], AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(sources[i], AL_ROLLOFF_FACTOR, 0.0f);
        alSourcei(sources[i], AL_BUFFER, ALint(buffer));
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        alSourcePlay(sources[i]);
    }
    for (auto _ : state) {
        for (uint32_t i = 0; i < kBenchCues; ++i) {
            alSourcef(sources[i], AL_GAIN, values[i].gain);
            alSourcef(sources[i], AL_PITCH, values[i].pitch);
            alSourcefv(sources[i], AL_POSITION, values[i].direction);
        }
        state.PauseTiming();
        MixSome(*sound->GetEngine());
        state.ResumeTiming();
    }
    alDeleteSources(ALsizei(kBenchCues), sources.data());
    alDeleteBuffers(1, &buffer);
    SoundSystem::Destroy();
}

void BM_SoundSystemLoadCommon(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        SoundSystem* sound = StartBenchSound();
        state.ResumeTiming();
        const bool loaded = sound->LoadWaveBank("sounds/common.xwb", false) && sound->LoadSoundBank("sounds/common.xsb");
        if (!loaded) state.SkipWithError("common did not load");
    }
    SoundSystem::Destroy();
}

struct MemoryStream {
    const uint8_t* data;
    size_t size, at;
};

size_t ReadMemory(void* out, size_t size, size_t count, void* source) {
    MemoryStream& m = *static_cast<MemoryStream*>(source);
    const size_t n = std::min(size * count, m.size - m.at);
    std::memcpy(out, m.data + m.at, n);
    m.at += n;
    return size ? n / size : 0;
}

void BM_PlainOvReadCommon(benchmark::State& state) {
    const std::string path = BenchFolder() + "/data/sounds/common.xwb";
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    audio::WaveBankDesc bank;
    if (!audio::ReadWaveBank(bytes.data(), bytes.size(), bytes.size(), "common.xwb", &bank)) {
        state.SkipWithError("common.xwb refused");
        return;
    }
    std::vector<int16_t> pcm;
    for (auto _ : state) {
        for (const audio::WaveDesc& wave : bank.waves) {
            pcm.resize(size_t(wave.frameCount) * wave.channels);
            if (wave.codec == audio::WaveCodec::Pcm16) {
                std::memcpy(pcm.data(), bytes.data() + wave.dataOffset, pcm.size() * 2);
                continue;
            }
            MemoryStream stream{bytes.data() + wave.dataOffset, wave.dataLength, 0};
            OggVorbis_File vf;
            const ov_callbacks callbacks{&ReadMemory, nullptr, nullptr, nullptr};
            if (ov_open_callbacks(&stream, &vf, nullptr, 0, callbacks) != 0) continue;
            size_t filled = 0;
            int section = 0;
            while (filled < pcm.size()) {
                const long got = ov_read(&vf, reinterpret_cast<char*>(pcm.data() + filled),
                                         int((pcm.size() - filled) * 2), 0, 2, 1, &section);
                if (got <= 0) break;
                filled += size_t(got) / 2;
            }
            ov_clear(&vf);
        }
        benchmark::DoNotOptimize(pcm.data());
    }
}

BENCHMARK(BM_SoundSystemUpdate3D)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainOpenAlUpdate)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundSystemLoadCommon)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainOvReadCommon)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

} // namespace
