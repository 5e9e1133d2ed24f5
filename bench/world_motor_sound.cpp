// The engine sound against the emitter calls it makes.
//
// BM_MotorSoundAgainstPlain: 16 motors of the demo description (8 of the
// first description named since start-up, which the same-sound limit
// watches, 8 of another, with veh_motorSndMaxSame 16 so that all of them
// play), at engine speeds spread over the range (single bands and
// cross-fades, on load and off load), within 75 units of the listener on the
// sound system over OpenAL Soft's loopback device, run MotorSound::Update
// each frame; against it, the emitter calls that update makes (IsPlaying,
// GetVolume, SetPitch, SetVolume and Stop, with the same keys and values),
// made directly from a list built once the motors have settled. Both
// sides run kFrames frames an iteration; the target is within 1.3x of the
// median of the per-iteration ratios. Repeats 5 times.
//
// Run: taskset -c 3 ./kyv_world_bench --benchmark_filter=MotorSound
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "SoundBenchSupport.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "platform/audio/AudioEngine.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "sound/SoundSystem.h"
#include "tools/soundgen/SoundGen.h"
#include "world/vehicles/MotorSound.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int kMotors = 16;
constexpr int kFrames = 100;
constexpr float kFrameDelta = 1.0f / 60.0f;

constexpr char kBenchMotors[] = R"(
local description = {
  on_load = { { sample = "engine_1500", start = 1000, length = 2000, natural = 1500 },
              { sample = "engine_3000", start = 2500, length = 2500, natural = 3000 },
              { sample = "engine_5000", start = 4500, length = 3500, natural = 5000 } },
  off_load = { { sample = "engine_idle", start = 0, length = 3500, natural = 1000 },
               { sample = "engine_3000", start = 3000, length = 5000, natural = 3000 } },
  min_rpm = 1000, max_rpm = 8000, gear_up = 6000, def_gear_up_lower = 3000,
  gear_up_lower_1_2 = 3500, gear_up_lower_2_3 = 4000, gear_up_lower_3_4 = 4300, gear_up_lower_4_5 = 4500,
}
MotorBenchFirst = description
MotorBenchOther = description
)";

// The same-sound limit watches the first description named since start-up.
const int32_t kBenchFirstIndex = MotorSound::RegisterName("MotorBenchFirst");

std::unique_ptr<audio::AudioEngine> OpenMotorBenchLoopback(std::string* reason) {
    return audio::AudioEngine::OpenLoopback(44100, reason);
}

// The demo sounds in a data folder whose settings load the common bank, the
// file and script servers over it, and the sound system on a loopback
// device; made once.
SoundSystem* StartMotorBenchSound() {
    static SoundSystem* sound = [] {
        bench::MakeDemoSoundFolder("kyv_motor_bench",
                                   "AudioSettings = { AudioBanks = { Common = { { \"common\" } } } }\n");
        SoundSystem* system = SoundSystem::Create();
        system->SetDeviceOpener(&OpenMotorBenchLoopback);
        system->Startup();
        return system;
    }();
    return sound;
}

// One emitter call of the plain side.
struct EmitterCall {
    enum Kind : uint8_t { IS_PLAYING, PITCH, VOLUME, STOP } kind;
    SoundEmitter* emitter;
    int32_t key;
    float value;
};

// The calls one Update of a settled motor makes, with its values.
void AddCalls(const MotorSound& motor, float volumeFactor, std::vector<EmitterCall>& calls) {
    SoundEmitter* emitter = motor.GetEmitter();
    const float engine = motor.GetMinRpm() + (motor.GetMaxRpm() - motor.GetMinRpm()) * motor.GetPosition();
    const MotorSound::SampleSet& active = motor.IsOnLoad() ? motor.GetOnLoad() : motor.GetOffLoad();
    const MotorSound::SampleSet& inactive = motor.IsOnLoad() ? motor.GetOffLoad() : motor.GetOnLoad();
    const int32_t activeKey = motor.IsOnLoad() ? MotorSound::kOnLoadKey : MotorSound::kOffLoadKey;
    const int32_t inactiveKey = motor.IsOnLoad() ? MotorSound::kOffLoadKey : MotorSound::kOnLoadKey;
    for (int32_t i = 0; i < inactive.count; ++i) calls.push_back({EmitterCall::IS_PLAYING, emitter, inactiveKey + i, 0});
    for (int32_t i = 0; i < active.count; ++i) {
        const int32_t key = activeKey + i;
        const float start = active.start[i], end = start + active.length[i];
        if (engine < start || engine > end) {
            calls.push_back({EmitterCall::STOP, emitter, key, 0});
            continue;
        }
        float gain = 1.0f;
        if (engine < start + active.fadeIn[i])
            gain = std::sqrt((engine - start) / active.fadeIn[i]);
        else if (engine > end - active.fadeOut[i])
            gain = std::sqrt((end - engine) / active.fadeOut[i]);
        calls.push_back({EmitterCall::IS_PLAYING, emitter, key, 0});
        calls.push_back({EmitterCall::PITCH, emitter, key, engine / active.natural[i]});
        calls.push_back({EmitterCall::VOLUME, emitter, key, gain * volumeFactor});
    }
}

void MakeCalls(const std::vector<EmitterCall>& calls) {
    for (const EmitterCall& call : calls) {
        switch (call.kind) {
        case EmitterCall::IS_PLAYING:
            benchmark::DoNotOptimize(call.emitter->IsPlaying(call.key));
            break;
        case EmitterCall::PITCH:
            call.emitter->SetPitch(call.key, call.value);
            break;
        case EmitterCall::VOLUME:
            call.emitter->SetVolume(call.key, call.value);
            break;
        case EmitterCall::STOP:
            call.emitter->Stop(call.key);
            break;
        }
    }
}

void BM_MotorSoundAgainstPlain(benchmark::State& state) {
    SoundSystem* sound = StartMotorBenchSound();
    if (!sound->IsAvailable() || !sound->HasCue("engine_3000")) {
        state.SkipWithError("no sound system with the demo bank");
        return;
    }
    GetScriptServer().ExecuteString(kBenchMotors, "bench");
    FindCvar("veh_motorSndMaxSame")->SetFromString("16");
    sound->SetListener(Vec3{0.0f, 0.0f, -1.0f}, Vec3{0.0f, 1.0f, 0.0f}, Vec3{}, Vec3{});
    GetGameTimer().SetDelta(kFrameDelta);

    struct Driven {
        std::unique_ptr<MotorSound> motor;
        Vec3 position;
        float rpm;
        bool onLoad;
        float volume;
    };
    std::vector<Driven> motors;
    for (int m = 0; m < kMotors; ++m) {
        Driven d{std::make_unique<MotorSound>(), Vec3{float(m % 4) * 12.0f, 0.0f, float(m / 4) * 12.0f},
                 0.12f + 0.055f * float(m), m % 3 != 0, m % 5 == 0 ? 0.8f : 1.0f};
        ScriptDict description;
        const char* name = m % 2 == 0 ? "MotorBenchFirst" : "MotorBenchOther";
        GetScriptServer().GetGlobals().GetTable(name, description);
        d.motor->Load(description, name);
        motors.push_back(std::move(d));
    }
    if (kBenchFirstIndex != 0 || motors[0].motor->GetNameIndex() != 0) {
        state.SkipWithError("the first description is not the first registered");
        return;
    }
    auto frame = [&motors] {
        for (Driven& d : motors) d.motor->Update(3, d.position, d.rpm, 4, d.onLoad, false, d.volume);
    };
    // Settle: positions reached, cues started and the inactive set faded.
    for (int i = 0; i < 600; ++i) frame();
    std::vector<EmitterCall> calls;
    for (const Driven& d : motors) AddCalls(*d.motor, d.volume, calls);

    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        for (int f = 0; f < kFrames; ++f) frame();
        benchmark::ClobberMemory();
        const Clock::time_point b = Clock::now();
        for (int f = 0; f < kFrames; ++f) MakeCalls(calls);
        benchmark::ClobberMemory();
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
    }
    uint32_t playing = 0;
    for (const Driven& d : motors) playing += d.motor->GetEmitter()->GetCueCount();
    if (playing < uint32_t(kMotors)) state.SkipWithError("not every motor plays");
    times.Report(state, "motor");
    state.counters["cues"] = double(playing);
    state.counters["calls_per_frame"] = double(calls.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * kMotors);
    for (Driven& d : motors) d.motor.reset();
    GetGameTimer().SetDelta(0.0f);
}
BENCHMARK(BM_MotorSoundAgainstPlain)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
