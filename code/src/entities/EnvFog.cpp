// EnvFog's blend and EnvFogscape's registration, activity and inputs.
#include "entities/EnvFog.h"

#include "core/Log.h"
#include "core/Timer.h"
#include "physics/PhysicsTraces.h"
#include "render/Camera.h"
#include "render/DebugDraw.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {

using namespace ai;

namespace {

// Drives the renderer's fog from placed entities in two ways. An EnvFog sits idle until its input
// fires, then captures the live fog and steps it towards its own values on its updates, going idle
// again when the time is up. An EnvFogscape does not write fog itself: it registers with the
// global EnvironmentSettings, which calls UpdateActive on the registered ones in turn; a fogscape
// that wins there becomes the current one and the settings run the blend. Both classes must be
// installed before an entity of either is built, because the constructors look up their class
// records.
constexpr uint32_t kCurrentFogscapeColour = 0xFF00FF00u;
constexpr float kFogscapeDebugRadius = 1.0f;
constexpr float kFogscapeDebugAlpha = 0.6f;

using EnvFogDesc = DataDescFor<EnvFog>;
constexpr DataDescEntry kEnvFogEntries[] = {
    EnvFogDesc::Field(&EnvFog::m_fogColor, "m_fogColor", kDescKeyed, "fog_color"),
    EnvFogDesc::Field(&EnvFog::m_fogStart, "m_fogStart", kDescKeyed, "fog_start"),
    EnvFogDesc::Field(&EnvFog::m_fogEnd, "m_fogEnd", kDescKeyed, "fog_end"),
    EnvFogDesc::Field(&EnvFog::m_fogPower, "m_fogPower", kDescKeyed, "fog_power"),
    EnvFogDesc::Field(&EnvFog::m_fogThreshold, "m_fogThreshold", kDescKeyed, "fog_threshold"),
    EnvFogDesc::Field(&EnvFog::m_fadeTime, "m_fadeTime", kDescKeyed, "lerp_time"),
    EnvFogDesc::Input<&EnvFog::ActionApplyFogSettings>("ActionApplyFogSettings", "ApplyFogSettings"),
};
// Initialised at compile time, so it is ready before any run-time initialiser needs it; it
// continues into the base entity's table.
constinit const DataDescHeader kEnvFogDataDesc = MakeDataDesc(kEnvFogEntries, "EnvFog", &g_baseEntityDataDesc);

using FogscapeDesc = DataDescFor<EnvFogscape>;
// m_enabled is marked saved and has no level key: it changes through the Enable and Disable
// inputs.
constexpr DataDescEntry kFogscapeEntries[] = {
    FogscapeDesc::Field(&EnvFogscape::m_fogColor, "m_fogColor", kDescKeyed, "fog_color"),
    FogscapeDesc::Field(&EnvFogscape::m_fogStart, "m_fogStart", kDescKeyed, "fog_start"),
    FogscapeDesc::Field(&EnvFogscape::m_fogEnd, "m_fogEnd", kDescKeyed, "fog_end"),
    FogscapeDesc::Field(&EnvFogscape::m_fogPower, "m_fogPower", kDescKeyed, "fog_power"),
    FogscapeDesc::Field(&EnvFogscape::m_fogThreshold, "m_fogThreshold", kDescKeyed, "fog_threshold"),
    FogscapeDesc::Field(&EnvFogscape::m_fadeTime, "m_fadeTime", kDescKeyed, "lerp_time"),
    FogscapeDesc::Field(&EnvFogscape::m_enabled, "m_enabled", kDescSaved),
    FogscapeDesc::Input<&EnvFogscape::ActionEnable>("ActionEnable", "Enable"),
    FogscapeDesc::Input<&EnvFogscape::ActionDisable>("ActionDisable", "Disable"),
};
constinit const DataDescHeader kFogscapeDataDesc =
    MakeDataDesc(kFogscapeEntries, "EnvFogscape", &g_baseEntityDataDesc);

kyvUnk* CreateEnvFog() { return new EnvFog(); }
kyvUnk* CreateEnvFogscape() { return new EnvFogscape(); }

// Left squared, so callers compare it with a squared limit or with another squared distance.
float CameraDistanceSq(const Camera& camera, BaseEntity& entity) {
    return (entity.GetWorldPosition() - camera.m_position).LengthSquared();
}

} // namespace

// --- EnvFog -------------------------------------------------------------------------------

ClassInfo& EnvFog::ClassRecord() {
    // Looked up once, on the first call, and dereferenced there, so InstallEnvFogClasses must have
    // run before.
    static ClassInfo& record = *FindGameClass("EnvFog");
    return record;
}

EnvFog* EnvFog::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<EnvFog*>(object) : nullptr;
}

EnvFog::EnvFog() {
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t(m_flags2 | kEntityAlwaysVisible);
    SetUpdating(false);
}

const DataDescHeader* EnvFog::GetDataDesc() const { return &kEnvFogDataDesc; }

void EnvFog::StartBlend() {
    // The updating flag doubles as the mark of a running blend; without this test a second trigger
    // would restart the clock.
    if (IsUpdating()) return;
    SetUpdating(true);
    m_start = GetGameTimer().GetGameTime();
    // Starting from the live cvars avoids a jump, whatever wrote the fog last.
    m_from = ReadFogCvars();
}

void EnvFog::ActionApplyFogSettings(InputData& data) {
    (void)data;
    StartBlend();
}

void EnvFog::Update() {
    const float now = GetGameTimer().GetGameTime();
    // A time of 0 or less (or not a number) gives the entity's values at once.
    if (!(m_fadeTime > 0.0f) || now > m_start + m_fadeTime) {
        // The last interpolated step usually falls short of the target, so the exact values are
        // written before the updates stop.
        WriteFogCvars(GetFog());
        SetUpdating(false);
        return;
    }
    // With a fade time of 2 begun at 10, t is 0.5 at 11, so a fog end going from 1000 to 500
    // stands at 750. The test above keeps the divisor positive.
    WriteFogCvars(LerpFog(m_from, GetFog(), (now - m_start) / m_fadeTime));
}

// --- EnvFogscape --------------------------------------------------------------------------

ClassInfo& EnvFogscape::ClassRecord() {
    static ClassInfo& record = *FindGameClass("EnvFogscape");
    return record;
}

EnvFogscape* EnvFogscape::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<EnvFogscape*>(object) : nullptr;
}

EnvFogscape::EnvFogscape() {
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    SetUpdating(false);
}

const DataDescHeader* EnvFogscape::GetDataDesc() const { return &kFogscapeDataDesc; }

bool EnvFogscape::PostLoad() {
    EnvironmentSettings* settings = EnvironmentSettings::GetGlobal();
    if (settings == nullptr) {
        KYV_LOG_ERROR("Could not find global EnvSettings instance while spawning EnvFogscape");
        return false;
    }
    settings->RegisterFogscape(this);
    return true;
}

void EnvFogscape::Remove() {
    // Unregistering also clears this fogscape as the current one; a blend already begun runs on,
    // because the settings hold a copy of its target.
    if (EnvironmentSettings* settings = EnvironmentSettings::GetGlobal())
        settings->UnregisterFogscape(this);
    else
        KYV_LOG_ERROR("Could not find global EnvSettings instance while removing EnvFogscape");
    BaseEntity::Remove();
}

bool EnvFogscape::SetProperty(const char* key, const char* text) {
    if (!BaseEntity::SetProperty(key, text)) return false;
    // The blend always heads for the current fogscape, even when the edited one is another; with
    // no current fogscape nothing starts.
    if (EnvironmentSettings* settings = EnvironmentSettings::GetGlobal()) settings->StartFogBlend();
    return true;
}

bool EnvFogscape::IsActive() {
    const Camera* camera = GetCurrentCamera();
    if (camera == nullptr) return false;
    // The cheap distance test spares the sight trace. Its negated form makes a distance that is
    // not a number count as out of range; the limit compared is 10000.
    if (!(CameraDistanceSq(*camera, *this) <= kActiveDistance * kActiveDistance)) return false;
    TraceResult result;
    return TraceVisibleToEntity(camera->m_position, this, result);
}

void EnvFogscape::UpdateActive() {
    if (!m_enabled || !IsActive()) return;
    EnvironmentSettings* settings = EnvironmentSettings::GetGlobal();
    if (settings == nullptr) return;
    EnvFogscape* current = settings->GetCurrentFogscape();
    if (current == this) return;
    // A current fogscape that is disabled or no longer active is replaced without comparing
    // distances.
    if (current != nullptr && current->m_enabled && current->IsActive()) {
        const Camera* camera = GetCurrentCamera();
        // Strictly nearer is required, so two at equal distance do not keep swapping. At 30 units
        // against 40, 900 is below 1600 and this one takes over.
        if (camera == nullptr || !(CameraDistanceSq(*camera, *this) < CameraDistanceSq(*camera, *current))) return;
    }
    // Must come before StartFogBlend, which takes its target from the current fogscape.
    settings->SetCurrentFogscape(this);
    settings->StartFogBlend();
}

void EnvFogscape::DrawDebug() {
    const Vec3 position = GetWorldPosition();
    rend::DebugDrawSolidSphere(position, kFogscapeDebugRadius, m_fogColor, kFogscapeDebugAlpha);
    const EnvironmentSettings* settings = EnvironmentSettings::GetGlobal();
    if (settings != nullptr && settings->GetCurrentFogscape() == this)
        rend::DebugDrawSphere(position, kFogscapeDebugRadius, kCurrentFogscapeColour);
}

void EnvFogscape::ActionEnable(InputData& data) {
    (void)data;
    m_enabled = true;
}

void EnvFogscape::ActionDisable(InputData& data) {
    (void)data;
    // Bars it from taking over, but if it is current its fog stays until another fogscape wins.
    m_enabled = false;
}

bool InstallEnvFogClasses() {
    bool ok = InstallGameClass("EnvFog", sizeof(EnvFog), &CreateEnvFog, nullptr, nullptr);
    // The call stands before ok, so a failed first install does not skip the second.
    return InstallGameClass("EnvFogscape", sizeof(EnvFogscape), &CreateEnvFogscape, nullptr, nullptr) && ok;
}

} // namespace kyv::game
