// A frame of the collision sound list: 64 requests of 64 registered cues
// (each its own material's collision_sound), spread over 25 units around
// the listener with priorities 0 .. 3, then Update playing the best 4,
// against std::partial_sort of the same 64 records by the same order
// (priority, the nearer listener's distance, arrival) and the same four
// PlayCueById calls. The sound system runs over OpenAL Soft's loopback
// device with a bank of 64 short tones; the cues are stopped between frames
// outside the timing.
// Target: the list's frame within 1.5x of the plain one
// (BM_CollisionSoundsRatio's counter "ratio"; "engine_ns" and "bare_ns" per
// frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "bench/SoundBenchSupport.h"
#include "entities/CollisionSoundsList.h"
#include "platform/audio/AudioEngine.h"
#include "sound/SoundSystem.h"
#include "world/entity/GameMaterial.h"

namespace {

using namespace kyv;

// Sets the number of cues, of materials and of requests in a frame alike, so each cue is asked for
// once per frame.
constexpr uint32_t kCues = 64;
constexpr uint32_t kRate = 22050;
constexpr int kFramesPerPass = 200;

// One request as the plain frame needs it, with the cue already resolved to its id; the engine
// frame passes the cue's name instead.
struct Record {
    CueId cue;
    Vec3 point;
    float volume;
    int32_t priority;
};

std::unique_ptr<audio::AudioEngine> OpenBenchLoopback(std::string* reason) {
    return audio::AudioEngine::OpenLoopback(kRate, reason);
}

// The bank, the material script and the requests all take their names from here, since a cue is
// found by name.
std::string CueName(uint32_t i) { return "hit" + std::to_string(i); }

class CollisionScene {
public:
    // Order matters: the bank and the material script are written first, then the file server
    // rescans, and only then do the sound system and the materials load. A failure shows in ready
    // instead of stopping the constructor.
    CollisionScene() {
        const std::string root = bench::MakeDemoSoundFolder(
            "kyv_bench_collision_sounds",
            "AudioSettings = { AudioBanks = { BaseNamePrefix = \"sounds/\", Common = { { \"hits\", false } },"
            " Misc = {} } }\n");
        soundgen::WaveSource tone;
        tone.name = "tone";
        tone.sampleRate = kRate;
        tone.samples = soundgen::Sine(440.0f, 0.05f, kRate, 0.25f);
        audio::SoundBankDesc bank;
        bank.name = "hits";
        bank.waveBanks = {"hits"};
        std::string materials = "Materials = {}\n";
        for (uint32_t i = 0; i < kCues; ++i) {
            audio::CueDesc cue;
            cue.name = CueName(i);
            cue.category = "Default";
            // The wave bank holds a single tone, so the 64 cues differ by name but share one wave.
            cue.variations = {{0, 0}};
            bank.cues.push_back(cue);
            materials += "Materials.m" + std::to_string(i) + " = { collision_sound = '" + CueName(i) + "' }\n";
        }
        Write(root + "/data/sounds/hits.xwb", soundgen::WriteWaveBank("hits", {tone}));
        Write(root + "/data/sounds/hits.xsb", soundgen::WriteSoundBank(bank));
        std::filesystem::create_directories(root + "/data/GameData/materials");
        // The temporary stream closes at the end of the statement, so the script is on disk before
        // the rescan.
        std::ofstream(root + "/data/" + ai::GameMaterialManager::kScriptPath) << materials;
        GetFileServer()->Rescan();

        sound = SoundSystem::Create();
        sound->SetDeviceOpener(&OpenBenchLoopback);
        // The chain stops at the first failure: materials load only after the sound system has
        // started.
        ready = sound->Startup() && manager.Load() && manager.GetCount() == kCues;
        game::CollisionSoundsList::Init(manager);
        // Each material names a cue of its own, so fewer than 64 registered means that some did
        // not resolve and the engine frame would do less work.
        ready = ready && game::CollisionSoundsList::GetRegisteredCount() == kCues;

        // The same requests every frame, in the same order.
        for (uint32_t i = 0; i < kCues; ++i) {
            const float angle = float(i) * 0.7f;
            // 37 scatters the radii over 1 to 24 units in an order unlike that of arrival: request
            // 5 gives 185 % 24 = 17, so radius 18. Priorities cycle 0, 3, 2, 1, which leaves 16
            // requests at priority 3 for distance to decide between.
            const float radius = 1.0f + float((i * 37) % 24);
            const Vec3 point{radius * std::cos(angle), float(i % 3), radius * std::sin(angle)};
            names.push_back(CueName(i));
            records.push_back({sound->FindCue(names.back().c_str()), point, 0.1f + float(i % 9) * 0.1f,
                               int32_t((i * 7) % 4)});
        }
    }
    // The list and its registered cues are emptied before the materials and the sound system go.
    ~CollisionScene() {
        game::CollisionSoundsList::Clear();
        game::CollisionSoundsList::ClearRegisteredCues();
        manager.Clear();
        SoundSystem::Destroy();
        GetScriptServer().Shutdown();
    }
    CollisionScene(const CollisionScene&) = delete;
    CollisionScene& operator=(const CollisionScene&) = delete;

    static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    SoundSystem* sound = nullptr;
    ai::GameMaterialManager manager;
    std::vector<std::string> names;
    std::vector<Record> records;
    bool ready = false;
};

// The clock covers both filling the list and the Update that picks from it, as the plain frame's
// covers both copying and sorting.
double EngineFrame(const CollisionScene& scene) {
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kCues; ++i) {
        const Record& r = scene.records[i];
        game::CollisionSoundsList::PlaySound(scene.names[i].c_str(), r.point, r.volume, r.priority);
    }
    game::CollisionSoundsList::Update();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BareFrame(const CollisionScene& scene) {
    const auto start = std::chrono::steady_clock::now();
    Record records[kCues];
    float distance[kCues];
    uint32_t order[kCues];
    for (uint32_t i = 0; i < kCues; ++i) {
        records[i] = scene.records[i];
        // Worked out once per record, not in each comparison. The squared distance orders records
        // just as the distance does and saves a square root.
        distance[i] = scene.sound->GetListenerDistanceSq(records[i].point);
        order[i] = i;
    }
    // Only the first four places are put in order; the rest stay unsorted. Higher priority comes
    // first, so priority 3 at 20 units beats priority 2 at 2 units, then the nearer. The index
    // settles what is left, because partial_sort does not keep equal elements in arrival order.
    std::partial_sort(order, order + 4, order + kCues, [&](uint32_t a, uint32_t b) {
        if (records[a].priority != records[b].priority) return records[a].priority > records[b].priority;
        if (distance[a] != distance[b]) return distance[a] < distance[b];
        return a < b;
    });
    for (uint32_t i = 0; i < 4; ++i) {
        const Record& r = records[order[i]];
        scene.sound->PlayCueById(r.cue, SOUND_CUE_3D, r.volume, r.point);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frames of one kind; the cues they started are stopped untimed.
double Pass(CollisionScene& scene, bool engine) {
    double seconds = 0.0;
    for (int frame = 0; frame < kFramesPerPass; ++frame) {
        seconds += engine ? EngineFrame(scene) : BareFrame(scene);
        // Without this, up to 800 cues would pile up over a pass and later frames would run under
        // a heavier load than early ones. Stopping comes first, since the release takes only
        // stopped cues.
        scene.sound->StopAllSounds();
        scene.sound->ReleaseStoppedCues();
    }
    return seconds;
}

void BM_CollisionSoundsRatio(benchmark::State& state) {
    CollisionScene scene;
    if (!scene.ready) {
        state.SkipWithError("the sound system, the bank or the materials did not come up");
        return;
    }
    kyv::bench::RunAlternatingPasses(
        state, kFramesPerPass, [&] { return Pass(scene, true); }, [&] { return Pass(scene, false); });
}
// With manual time the library reports the seconds the benchmark hands it, so the untimed stopping
// of cues stays out of the result.
BENCHMARK(BM_CollisionSoundsRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
