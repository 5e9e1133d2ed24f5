// EnvironmentSettings::ApplyToEngine against setting the same cvars directly
// (the fog, light, wind, exposure, shadow and sun flare cvars, looked up
// beforehand) with the same values. Two settings alternate so that every
// set changes its cvar and runs its change callback in both passes; the
// settings entity is the global one, so the sun flare cvars' callbacks set
// its flares up in both. No script server runs: the post effect table is
// not there to fill. Cvars another library registers that this program does
// not link are passed over by both.
// Target: ApplyToEngine within 1.2x of the direct sets (BM_EnvironmentApply's
// counter "ratio"; "engine_ns" and "bare_ns" per application).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "BenchStats.h"
#include "EntityBenchSupport.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/EnvironmentSettings.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace {

using namespace kyv;

// The count is even, so a pass that starts on settings 0 ends on settings 1, and the next pass, of
// either kind, again begins with values that differ from those in force. An odd count would start
// a pass on the settings just applied.
constexpr int kApplications = 2000;
constexpr float kRadiansToDegrees = 57.2957763671875f;

// One set of values feeds both passes: Fill copies it into an entity, and SetDirect reads it as it
// stands. The light direction need not have unit length, since both of them normalise it.
struct Settings {
    uint32_t fogColor;
    float fogStart, fogEnd, fogPower, fogThreshold;
    uint32_t ambient, diffuse, specular;
    Vec3 lightDir;
    float windYaw, exposure, shadowDistance, shadowHeight;
    float sunSize, sunOccl, sunAngle;
    uint32_t sunColour;
};

// Every field differs between the two entries, and must go on differing, or a cvar would be set to
// the value it already has. The directions differ in both derived angles too: about 30 and 143
// degrees for the first, about -27 and 154 for the second.
constexpr Settings kSettings[2] = {
    {0xFF808890u, 60.0f, 400.0f, 1.0f, 1.0f, 0xFF202020u, 0xFFC0C0B0u, 0xFFFFFFFFu, {0.3f, -0.8f, 0.52f}, 10.0f,
     0.5f, 40.0f, 3.0f, 100.0f, 0.5f, 150.0f, 0xFFC89682u},
    {0xFF607080u, 30.0f, 250.0f, 1.5f, 0.8f, 0xFF303030u, 0xFFB0B0A0u, 0xFFEEEEEEu, {-0.2f, -0.9f, 0.39f}, 20.0f,
     0.6f, 35.0f, 2.5f, 80.0f, 0.4f, 140.0f, 0xFFD0A090u},
};

// This runs once per entity while the bench is built, so the copying stays out of both timings.
void Fill(game::EnvironmentSettings& e, const Settings& s) {
    e.m_fogColor = s.fogColor;
    e.m_fogStart = s.fogStart;
    e.m_fogEnd = s.fogEnd;
    e.m_fogPower = s.fogPower;
    e.m_fogThreshold = s.fogThreshold;
    e.m_ambientColor = s.ambient;
    e.m_diffuseColor = s.diffuse;
    e.m_specularColor = s.specular;
    e.m_lightDir = s.lightDir.GetNormalized();
    e.m_windYaw = s.windYaw;
    e.m_exposureScale = s.exposure;
    e.m_shadowDistance = s.shadowDistance;
    e.m_shadowMaxHeight = s.shadowHeight;
    e.m_sunFlareSize = s.sunSize;
    e.m_sunFlareOccl = s.sunOccl;
    e.m_sunFlareAngle = s.sunAngle;
    e.m_sunFlareColor = s.sunColour;
}

// The kind decides which of SetDirect's two arrays and which setter a target uses.
enum : int { kColour, kFloat };
struct Target {
    const char* name;
    int kind;
    Cvar* cvar = nullptr;
};

class EnvironmentBench {
public:
    // The benchmark library may call the benchmark function several times in one process, and each
    // call builds a new bench. Cvar registration is therefore closed only if an earlier one has
    // not done so.
    EnvironmentBench() {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        bench::RegisterEntityBenchClasses();
        container = ai::CreateEntityContainer();
        def.m_name = "EnvironmentSettings";
        def.m_class = &game::EnvironmentSettings::ClassRecord();
        for (int i = 0; i < 2; ++i) {
            settings[i] = game::EnvironmentSettings::Cast(container->GetEntity(
                container->SpawnEntity(i == 0 ? "map_env_settings" : "other", &def, nullptr, ai::kNoEntity, true)));
            // An entry left null is not filled, and Ready reports it afterwards.
            if (settings[i] != nullptr) {
                Fill(*settings[i], kSettings[i]);
                settings[i]->m_sunFlareTexture = "textures\\star_smooth";
            }
        }
        // The lookup by name happens once here, so the direct pass pays only for the sets. A name
        // that is not found leaves a null pointer.
        for (Target& target : targets) target.cvar = FindCvar(target.name);
    }
    ~EnvironmentBench() { ai::DestroyEntityContainer(); }
    EnvironmentBench(const EnvironmentBench&) = delete;
    EnvironmentBench& operator=(const EnvironmentBench&) = delete;

    // This has to hold before EnginePass runs, because that calls through both pointers without
    // testing them.
    bool Ready() const { return settings[0] != nullptr && settings[1] != nullptr; }

    // Walks the targets in order and takes the value at the same index from one of two parallel
    // arrays. The arrays are built on every call, so turning the direction into angles is part of
    // the direct cost.
    void SetDirect(const Settings& s) {
        // The clamp keeps acos inside its domain: rounding can leave a normalised component just
        // beyond 1, and acos would then return NaN.
        const float y = std::fmax(-1.0f, std::fmin(1.0f, s.lightDir.GetNormalized().y));
        const Vec3 d = s.lightDir.GetNormalized();
        // Zeros hold the places of colour targets, as they hold those of float targets in the
        // array below. Index 8, for example, is g_lightDir and takes the yaw from atan2, while
        // index 17 is g_sunFlareColor and takes its value from the colours.
        const float values[] = {0.0f,
                                s.fogStart,
                                s.fogEnd,
                                s.fogPower,
                                s.fogThreshold,
                                0.0f,
                                0.0f,
                                0.0f,
                                std::atan2(d.x, d.z) * kRadiansToDegrees,
                                std::acos(y) * kRadiansToDegrees,
                                s.windYaw,
                                s.exposure,
                                s.shadowDistance,
                                s.shadowHeight,
                                s.sunSize,
                                s.sunOccl,
                                s.sunAngle,
                                0.0f};
        const uint32_t colours[] = {s.fogColor, 0, 0, 0, 0, s.ambient, s.diffuse, s.specular, 0,
                                    0,          0, 0, 0, 0, 0,         0,         0,          s.sunColour};
        for (int i = 0; i < int(std::size(targets)); ++i) {
            Cvar* cvar = targets[i].cvar;
            if (cvar == nullptr) continue;
            if (targets[i].kind == kColour)
                cvar->SetColor(colours[i]);
            else
                cvar->SetFloat(values[i]);
        }
    }

    ai::EntityContainer* container = nullptr;
    ai::EntityDef def;
    game::EnvironmentSettings* settings[2] = {};
    // The order is tied to both arrays in SetDirect, so a new cvar needs an entry at the same
    // index in all three and a larger size here.
    Target targets[18] = {
        {"g_fogColor", kColour},     {"g_fogNearDist", kFloat},    {"g_fogFarDist", kFloat},
        {"g_fogPower", kFloat},      {"g_fogThreshold", kFloat},   {"g_ambientColor", kColour},
        {"g_diffuseColor", kColour}, {"g_specularColor", kColour}, {"g_lightDir", kFloat},
        {"g_lightDirVert", kFloat},  {"mp_poseWindYaw", kFloat},   {"g_exposureScale", kFloat},
        {"g_shadowDistance", kFloat}, {"g_shadowMaxHeight", kFloat}, {"g_sunFlareSize", kFloat},
        {"g_sunFlareOccl", kFloat},  {"g_sunFlareAngle", kFloat},  {"g_sunFlareColor", kColour},
    };
};

double EnginePass(EnvironmentBench& bench) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kApplications; ++i) bench.settings[i & 1]->ApplyToEngine();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BarePass(EnvironmentBench& bench) {
    const auto start = std::chrono::steady_clock::now();
    // The index alternates just as in EnginePass, so both passes go through the same sequence of
    // values.
    for (int i = 0; i < kApplications; ++i) bench.SetDirect(kSettings[i & 1]);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_EnvironmentApply(benchmark::State& state) {
    EnvironmentBench bench;
    if (!bench.Ready()) {
        state.SkipWithError("the settings were not made");
        return;
    }
    int found = 0;
    // Each comparison adds 0 or 1. The sum is reported as the counter "cvars" and shows how many
    // of the 18 direct sets really took place.
    for (const Target& target : bench.targets) found += target.cvar != nullptr;
    kyv::bench::RunAlternatingPasses(
        state, kApplications, [&] { return EnginePass(bench); }, [&] { return BarePass(bench); });
    state.counters["cvars"] = found;
}
// With manual time the library counts only the seconds reported to it, so building the bench is
// left out of the result.
BENCHMARK(BM_EnvironmentApply)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
