// The sound system against plain library use, both on a loopback device:
// - the frame update of 256 playing 3D cues (pitch, pan, Doppler, angle and
//   distance per cue, then the engine's work step) against a loop that sets
//   the same OpenAL source properties (gain, pitch, position) of 256 playing
//   sources from values computed beforehand. The listener moves and turns a
//   little every frame, so every cue's gain, pitch and direction change and
//   the sound system has the same three values of every source to send;
// - loading the demo bank sounds/common (the wave bank decoded in memory and
//   uploaded, and its sound bank) against decoding the same Vorbis waves with
//   ov_read.
// Each benchmark iteration is one repetition of both sides, one after the
// other (kUpdateFrames frames or kLoads loads each), so that both see the
// same machine; the counters are the medians over the repetitions, in
// microseconds (update) or milliseconds (load), and their ratio. Between
// frames the device mixes a few samples (untimed), so that OpenAL Soft's
// property updates are consumed as in a running game.
#include <AL/al.h>
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "SoundBenchSupport.h"
#include "core/Cvar.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFormats.h"
#include "script/ScriptServer.h"
#include "sound/SoundSystem.h"
#include "tools/soundgen/SoundGen.h"

namespace {

using namespace kyv;

constexpr uint32_t kBenchCues = 256;
constexpr uint32_t kBenchRate = 44100;
constexpr int kRepetitions = 7;
constexpr uint32_t kUpdateFrames = 2000;
constexpr uint32_t kLoads = 40;

using BenchClock = std::chrono::steady_clock;

using bench::Median;

double Microseconds(BenchClock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

std::unique_ptr<audio::AudioEngine> OpenBenchLoopback(std::string* reason) {
    return audio::AudioEngine::OpenLoopback(kBenchRate, reason);
}

// A data folder with the demo sounds and scripts that load no bank, and the
// file and script servers over it; made once.
const std::string& BenchFolder() {
    static const std::string folder =
        bench::MakeDemoSoundFolder("kyv_sound_bench", "AudioSettings = { AudioBanks = { Common = {} } }\n");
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

// The plain side of the update: 256 looping sources of a tone, and the
// values each frame sets.
class PlainSources {
public:
    PlainSources() {
        std::vector<int16_t> tone = soundgen::Sine(110.0f, 1.0f, kBenchRate, 0.3f);
        alGenBuffers(1, &m_buffer);
        alBufferData(m_buffer, AL_FORMAT_MONO16, tone.data(), ALsizei(tone.size() * 2), ALsizei(kBenchRate));
        m_sources.resize(kBenchCues);
        alGenSources(ALsizei(kBenchCues), m_sources.data());
        m_values.resize(kBenchCues);
        for (uint32_t i = 0; i < kBenchCues; ++i) {
            const float angle = float(i) * 0.1f;
            m_values[i] = {0.4f, 1.01f, {std::cos(angle), 0.0f, -std::sin(angle)}};
            alSourcei(m_sources[i], AL_SOURCE_RELATIVE, AL_TRUE);
            alSourcef(m_sources[i], AL_ROLLOFF_FACTOR, 0.0f);
            alSourcei(m_sources[i], AL_BUFFER, ALint(m_buffer));
            alSourcei(m_sources[i], AL_LOOPING, AL_TRUE);
            alSourcePlay(m_sources[i]);
        }
    }
    ~PlainSources() {
        alDeleteSources(ALsizei(m_sources.size()), m_sources.data());
        alDeleteBuffers(1, &m_buffer);
    }
    void Frame() {
        for (uint32_t i = 0; i < kBenchCues; ++i) {
            alSourcef(m_sources[i], AL_GAIN, m_values[i].gain);
            alSourcef(m_sources[i], AL_PITCH, m_values[i].pitch);
            alSourcefv(m_sources[i], AL_POSITION, m_values[i].direction);
        }
    }

private:
    struct Values {
        float gain, pitch, direction[3];
    };
    ALuint m_buffer = 0;
    std::vector<ALuint> m_sources;
    std::vector<Values> m_values;
};

void BM_SoundSystemUpdate3D(benchmark::State& state) {
    SoundSystem* sound = StartBenchSound();
    if (!sound->IsAvailable() || !sound->LoadWaveBank("sounds/common.xwb", false) ||
        !sound->LoadSoundBank("sounds/common.xsb")) {
        state.SkipWithError("no sound");
        return;
    }
    for (uint32_t i = 0; i < kBenchCues; ++i) {
        const float angle = float(i) * 0.1f;
        sound->PlayCue("engine_hum", SOUND_CUE_3D, 0.5f, Vec3{10.0f * std::cos(angle), 0.0f, 10.0f * std::sin(angle)});
    }
    PlainSources plain; // in the same context, mixed alike
    audio::AudioEngine& engine = *sound->GetEngine();
    uint32_t frame = 0;
    std::vector<double> systemUs, plainUs;
    for (auto _ : state) {
        BenchClock::duration systemTime{}, plainTime{};
        for (uint32_t f = 0; f < kUpdateFrames; ++f, ++frame) {
            // Moving along x and turning, back and forth over 1000 frames.
            const float t = float(frame % 1000) * 0.001f;
            const Vec3 front{std::sin(t), 0.0f, std::cos(t)};
            sound->SetListener(front, Vec3{0, 1, 0}, Vec3{2.0f * t, 0.0f, 1.0f}, Vec3{1, 0, 2});
            const BenchClock::time_point start = BenchClock::now();
            sound->Update(1.0f / 60.0f);
            systemTime += BenchClock::now() - start;
            MixSome(engine);
        }
        for (uint32_t f = 0; f < kUpdateFrames; ++f) {
            const BenchClock::time_point start = BenchClock::now();
            plain.Frame();
            plainTime += BenchClock::now() - start;
            MixSome(engine);
        }
        systemUs.push_back(Microseconds(systemTime) / kUpdateFrames);
        plainUs.push_back(Microseconds(plainTime) / kUpdateFrames);
    }
    state.counters["cues"] = double(sound->GetLiveCueCount());
    state.counters["system_us"] = Median(systemUs);
    state.counters["plain_us"] = Median(plainUs);
    state.counters["ratio"] = Median(plainUs) > 0.0 ? Median(systemUs) / Median(plainUs) : 0.0;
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

// Decodes every wave of the bank with ov_read (PCM16 waves copied) into pcm.
bool PlainDecodeCommon(const std::vector<uint8_t>& bytes, const audio::WaveBankDesc& bank, std::vector<int16_t>& pcm) {
    for (const audio::WaveDesc& wave : bank.waves) {
        pcm.resize(size_t(wave.frameCount) * wave.channels);
        if (wave.codec == audio::WaveCodec::Pcm16) {
            std::memcpy(pcm.data(), bytes.data() + wave.dataOffset, pcm.size() * 2);
            continue;
        }
        MemoryStream stream{bytes.data() + wave.dataOffset, wave.dataLength, 0};
        OggVorbis_File vf;
        const ov_callbacks callbacks{&ReadMemory, nullptr, nullptr, nullptr};
        if (ov_open_callbacks(&stream, &vf, nullptr, 0, callbacks) != 0) return false;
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
    return true;
}

void BM_SoundSystemLoadCommon(benchmark::State& state) {
    const std::string path = BenchFolder() + "/data/sounds/common.xwb";
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    audio::WaveBankDesc bank;
    if (!audio::ReadWaveBank(bytes.data(), bytes.size(), bytes.size(), "common.xwb", &bank)) {
        state.SkipWithError("common.xwb refused");
        return;
    }
    std::vector<int16_t> pcm;
    std::vector<double> systemMs, plainMs;
    for (auto _ : state) {
        BenchClock::duration systemTime{}, plainTime{};
        for (uint32_t i = 0; i < kLoads; ++i) {
            SoundSystem* sound = StartBenchSound();
            const BenchClock::time_point start = BenchClock::now();
            const bool loaded =
                sound->LoadWaveBank("sounds/common.xwb", false) && sound->LoadSoundBank("sounds/common.xsb");
            systemTime += BenchClock::now() - start;
            if (!loaded) {
                state.SkipWithError("common did not load");
                return;
            }
        }
        for (uint32_t i = 0; i < kLoads; ++i) {
            const BenchClock::time_point start = BenchClock::now();
            const bool decoded = PlainDecodeCommon(bytes, bank, pcm);
            plainTime += BenchClock::now() - start;
            if (!decoded) {
                state.SkipWithError("ov_open_callbacks refused a wave");
                return;
            }
        }
        systemMs.push_back(Microseconds(systemTime) / 1000.0 / kLoads);
        plainMs.push_back(Microseconds(plainTime) / 1000.0 / kLoads);
    }
    state.counters["system_ms"] = Median(systemMs);
    state.counters["plain_ms"] = Median(plainMs);
    state.counters["ratio"] = Median(plainMs) > 0.0 ? Median(systemMs) / Median(plainMs) : 0.0;
    SoundSystem::Destroy();
}

BENCHMARK(BM_SoundSystemUpdate3D)->Iterations(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundSystemLoadCommon)->Iterations(kRepetitions)->Unit(benchmark::kMillisecond);

} // namespace
