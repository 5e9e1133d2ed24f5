// EnvironmentSettings: its keys, the engine values it applies and captures,
// the area sound, the fogscapes and the fog blend, the sun flares, its saved
// state, and the level environment reader the world and the views ask.
#include "entities/EnvironmentSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/TextConversions.h"
#include "core/Timer.h"
#include "entities/EnvFog.h"
#include "render/Camera.h"
#include "render/DebugDraw.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "sound/SoundSystem.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/LevelEnvironment.h"
#include "world/entity/Variant.h"
#include "world/game/GameLogic.h"
#include "world/game/GameViews.h"

namespace kyv::game {

using namespace ai;

namespace {

// Holds a level's look and area sound and pushes them into the engine's cvars and the script's
// post effect table. ApplyToEngine sends the entity's fields out and CaptureCurrent reads the live
// values back, so the two must stay each other's inverse. The first instance built becomes the
// global one, which fogscapes register with and the level environment reader asks. Update keeps
// the area sound going, lets fogscapes compete to be current and steps the fog blend, while the
// model update draws the sun flares. Fog inputs and blends change the cvars and leave the fields
// alone, so the save image records the live fog separately.
constexpr float kRadiansToDegrees = 57.2957763671875f;
constexpr float kDegreesToRadians = 1.0f / kRadiansToDegrees;
constexpr const char* kDefaultSunFlareTexture = "textures\\star_smooth";
// The far plane a camera has when there is none to ask.
constexpr float kDefaultFarPlane = 2000.0f;
// Keeps the flare just inside the far plane, where it is not clipped: 1998 units away for a far
// plane of 2000.
constexpr float kSunFlareDistance = 0.999f;
constexpr float kSunFlareOcclusionScale = 0.1f;
// lowest() is the most negative float, whereas min() is the smallest positive one, which would
// shut out zero and negative values.
constexpr float kFloatLowest = std::numeric_limits<float>::lowest();
constexpr float kFloatMax = std::numeric_limits<float>::max();

// Not owned: the first instance built claims it and that instance's destructor clears it. An
// instance already alive does not move up; the next one built claims the empty place.
EnvironmentSettings* g_globalSettings = nullptr;

bool SunFlareCvarChanged(Cvar*, uintptr_t) {
    // The cvars exist without any settings entity, so a change can come while there is nothing to
    // refresh.
    if (g_globalSettings != nullptr) g_globalSettings->SetupSunFlares();
    return true;
}

Cvar g_fogBlendTime("g_fogBlendTime", "0.2", nullptr, CVAR_NOSAVE, kFloatLowest, kFloatMax);
// The default strings of the sun flare cvars are also the starting values of a new settings
// entity; the constructor parses them.
Cvar g_sunFlareSize("g_sunFlareSize", "100.0", nullptr, CVAR_NOSAVE, kFloatLowest, kFloatMax, &SunFlareCvarChanged);
Cvar g_sunFlareOccl("g_sunFlareOccl", "0.5", nullptr, CVAR_NOSAVE, kFloatLowest, kFloatMax, &SunFlareCvarChanged);
Cvar g_sunFlareAngle("g_sunFlareAngle", "150.0", nullptr, CVAR_NOSAVE, kFloatLowest, kFloatMax,
                     &SunFlareCvarChanged);
Cvar g_sunFlareColor(CVAR_COLOR, "g_sunFlareColor", "200 150 130", nullptr, CVAR_NOSAVE, &SunFlareCvarChanged);

// The engine's cvars the settings drive, looked up once each (the renderer,
// the scene and the animated entities register them; a missing one is
// passed over).
enum EngineCvar : int32_t {
    // The order must match kEngineCvarNames, which is indexed by these values.
    kFogColor,
    kFogNear,
    kFogFar,
    kFogPower,
    kFogThreshold,
    kAmbientColor,
    kDiffuseColor,
    kSpecularColor,
    kLightDir,
    kLightDirVert,
    kWindYaw,
    kExposureScale,
    kShadowDistance,
    kShadowMaxHeight,
    // Must stay last: it sizes both the name table and the lookup cache.
    kEngineCvarCount,
};

// A new name goes at the same place as its enum value. A list that is too short still compiles and
// leaves null names at its end.
constexpr const char* kEngineCvarNames[kEngineCvarCount] = {
    "g_fogColor",      "g_fogNearDist",    "g_fogFarDist",     "g_fogPower",    "g_fogThreshold",
    "g_ambientColor",  "g_diffuseColor",   "g_specularColor",  "g_lightDir",    "g_lightDirVert",
    "mp_poseWindYaw",  "g_exposureScale",  "g_shadowDistance", "g_shadowMaxHeight",
};

Cvar* EngineCvarOf(EngineCvar which) {
    static Cvar* found[kEngineCvarCount] = {};
    Cvar*& cvar = found[which];
    // A failed lookup is not remembered, so a cvar registered later is found by a later call. A
    // found pointer is kept for good, so the cvar must outlive its users here.
    if (cvar == nullptr) cvar = FindCvar(kEngineCvarNames[which]);
    return cvar;
}

void SetFloatCvar(Cvar* cvar, float value) {
    if (cvar != nullptr) cvar->SetFloat(value);
}

void SetColourCvar(Cvar* cvar, uint32_t value) {
    if (cvar == nullptr) return;
    // A cvar that is not of the colour type gets the same 32 bits as an integer, and ColourCvar
    // reads them back the same way.
    if (cvar->GetType() == CVAR_COLOR)
        cvar->SetColor(value);
    else
        cvar->SetInt(int32_t(value));
}

float FloatCvar(Cvar* cvar, float fallback) { return cvar != nullptr ? cvar->GetFloat() : fallback; }

uint32_t ColourCvar(Cvar* cvar, uint32_t fallback) {
    if (cvar == nullptr) return fallback;
    return cvar->GetType() == CVAR_COLOR ? cvar->m_value.color : uint32_t(cvar->GetInt());
}

void SetEngineFloat(EngineCvar which, float value) { SetFloatCvar(EngineCvarOf(which), value); }
void SetEngineColour(EngineCvar which, uint32_t value) { SetColourCvar(EngineCvarOf(which), value); }
float EngineFloat(EngineCvar which, float fallback) { return FloatCvar(EngineCvarOf(which), fallback); }
uint32_t EngineColour(EngineCvar which, uint32_t fallback) { return ColourCvar(EngineCvarOf(which), fallback); }

// The script's post effect table, when the script server runs and has one.
bool PostEffectsTable(ScriptDict& table) {
    ScriptServer& scripts = GetScriptServer();
    // The start test comes first, so the globals are not touched while the server is down.
    return scripts.IsStarted() && scripts.GetGlobals().GetTable("PostEffects", table);
}

// A number of the table read as a colour: rounded, taken as its 32 bits
// (so both -1 and 4294967295 are white); false when absent or out of range.
bool ReadScriptColour(const ScriptDict& table, const char* name, uint32_t& out) {
    double value = 0.0;
    if (!table.GetNumber(name, value) || !std::isfinite(value)) return false;
    // Rounds to the nearest whole number, under the default rounding mode with halves going to the
    // even one: 2.5 becomes 2.
    const double rounded = std::nearbyint(value);
    // Accepts the signed and unsigned 32-bit ranges together, -2147483648 to 4294967295. A
    // conversion of a double too large for the integer type would be undefined.
    if (rounded < double(std::numeric_limits<int32_t>::min()) || rounded > double(UINT32_MAX)) return false;
    // Goes through a signed 64-bit integer because converting a negative double straight to an
    // unsigned type is undefined; -1 becomes 0xFFFFFFFF.
    out = uint32_t(int64_t(rounded) & 0xFFFFFFFF);
    return true;
}

void SetScriptArray(ScriptDict& table, const char* name, int32_t value) {
    ScriptDict array;
    // An array the script did not define is skipped, not created.
    if (!table.GetTable(name, array)) return;
    array.SetIntAt(0, value);
    array.SetIntAt(1, value);
}

void SetScriptArray(ScriptDict& table, const char* name, float value) {
    ScriptDict array;
    if (!table.GetTable(name, array)) return;
    array.SetFloatAt(0, value);
    array.SetFloatAt(1, value);
}

int32_t ViewCount() {
    const GameLogic* logic = GetGameLogic();
    // Without game logic the game counts as having one view.
    return logic != nullptr && logic->IsSplitScreen() ? 2 : 1;
}

// The camera view i is drawn through; the current camera stands in for the
// first view when no source is installed.
const Camera* ViewCamera(int32_t view) {
    const Camera* camera = GetViewRenderCamera(view);
    // The second view gets no such fallback, so its caller must be ready for null.
    if (camera == nullptr && view == 0) camera = GetCurrentCamera();
    return camera;
}

float ParameterFloat(const InputData& data) { return data.value.ToFloat(); }

using SettingsDesc = DataDescFor<EnvironmentSettings>;
// The fogscape list and the live fog have no entries here; SaveState and RestoreState handle them
// by hand.
constexpr DataDescEntry kSettingsEntries[] = {
    SettingsDesc::Field(&EnvironmentSettings::m_fogColor, "m_fogColor", kDescKeyed, "fog_color"),
    SettingsDesc::Field(&EnvironmentSettings::m_fogPower, "m_fogPower", kDescKeyed, "fog_power"),
    SettingsDesc::Field(&EnvironmentSettings::m_fogStart, "m_fogStart", kDescKeyed, "fog_start"),
    SettingsDesc::Field(&EnvironmentSettings::m_fogEnd, "m_fogEnd", kDescKeyed, "fog_end"),
    SettingsDesc::Field(&EnvironmentSettings::m_fogThreshold, "m_fogThreshold", kDescKeyed, "fog_threshold"),
    SettingsDesc::Field(&EnvironmentSettings::m_ambientColor, "m_ambientColor", kDescKeyed, "ambient_color"),
    SettingsDesc::Field(&EnvironmentSettings::m_diffuseColor, "m_diffuseColor", kDescKeyed, "diffuse_color"),
    SettingsDesc::Field(&EnvironmentSettings::m_specularColor, "m_specularColor", kDescKeyed, "specular_color"),
    SettingsDesc::Direction(&EnvironmentSettings::m_lightDir, "m_lightDir", kDescKeyed, "light_dir"),
    SettingsDesc::Field(&EnvironmentSettings::m_shadowDir, "m_shadowDir", kDescKeyed, "shadow_dir"),
    SettingsDesc::Field(&EnvironmentSettings::m_shadowDistance, "m_shadowDistance", kDescKeyed, "shadow_dist"),
    SettingsDesc::Field(&EnvironmentSettings::m_shadowMaxHeight, "m_shadowMaxHeight", kDescKeyed, "shadow_height"),
    SettingsDesc::Field(&EnvironmentSettings::m_remapTinDelta, "m_remapTinDelta", kDescKeyed, "remapTinDelta"),
    SettingsDesc::Field(&EnvironmentSettings::m_remapBias, "m_remapBias", kDescKeyed, "remapBias"),
    SettingsDesc::Field(&EnvironmentSettings::m_remapBiasAlpha, "m_remapBiasAlpha", kDescKeyed, "remapBiasAlpha"),
    SettingsDesc::Field(&EnvironmentSettings::m_remapTinLerp, "m_remapTinLerp", kDescKeyed, "remapTinLerp"),
    SettingsDesc::Field(&EnvironmentSettings::m_bloomnessFactor, "m_bloomnessFactor", kDescKeyed,
                        "bloomnessFactor"),
    SettingsDesc::Field(&EnvironmentSettings::m_exposureScale, "m_exposureScale", kDescKeyed, "exposureScale"),
    SettingsDesc::Field(&EnvironmentSettings::m_windYaw, "m_windYaw", kDescKeyed, "wind_yaw"),
    SettingsDesc::Field(&EnvironmentSettings::m_areaEffect, "m_areaEffect", kDescKeyed, "area_effect"),
    SettingsDesc::Field(&EnvironmentSettings::m_areaEffect2, "m_areaEffect2", kDescKeyed, "area_effect2"),
    SettingsDesc::Field(&EnvironmentSettings::m_areaEffectOnSpeed, "m_areaEffectOnSpeed", kDescKeyed,
                        "area_effect_speed"),
    SettingsDesc::Field(&EnvironmentSettings::m_areaSound, "m_areaSound", kDescKeyed, "area_sound"),
    SettingsDesc::Field(&EnvironmentSettings::m_areaRain, "m_areaRain", kDescKeyed, "area_rain"),
    SettingsDesc::Field(&EnvironmentSettings::m_sunFlareSize, "m_sunFlareSize", kDescKeyed, "sunflare_size"),
    SettingsDesc::Field(&EnvironmentSettings::m_sunFlareOccl, "m_sunFlareOccl", kDescKeyed, "sunflare_occl"),
    SettingsDesc::Field(&EnvironmentSettings::m_sunFlareAngle, "m_sunFlareAngle", kDescKeyed, "sunflare_angle"),
    SettingsDesc::Field(&EnvironmentSettings::m_sunFlareColor, "m_sunFlareColor", kDescKeyed, "sunflare_color"),
    SettingsDesc::Field(&EnvironmentSettings::m_sunFlareTexture, "m_sunFlareTexture", kDescKeyed,
                        "sunflare_texture"),
    SettingsDesc::Input<&EnvironmentSettings::ActionSetFogColor>("ActionSetFogColor", "SetFogColor"),
    SettingsDesc::Input<&EnvironmentSettings::ActionSetFogPower>("ActionSetFogPower", "SetFogPower"),
    SettingsDesc::Input<&EnvironmentSettings::ActionSetFogThreshold>("ActionSetFogThreshold", "SetFogThreshold"),
    SettingsDesc::Input<&EnvironmentSettings::ActionSetFogStart>("ActionSetFogStart", "SetFogStart"),
    SettingsDesc::Input<&EnvironmentSettings::ActionSetFogEnd>("ActionSetFogEnd", "SetFogEnd"),
};
constinit const DataDescHeader kSettingsDataDesc =
    MakeDataDesc(kSettingsEntries, "EnvironmentSettings", &g_baseEntityDataDesc);

kyvUnk* CreateEnvironmentSettings() { return new EnvironmentSettings(); }

int MethodApply(IScriptMethodCall& call) {
    if (auto* self = static_cast<EnvironmentSettings*>(call.GetObject(0, EnvironmentSettings::ClassRecord())))
        self->ApplyToEngine();
    return 0;
}

// The null pair ends the list, so new methods go before it.
const ScriptExportEntry kSettingsExports[] = {
    {"Apply", &MethodApply},
    {nullptr, nullptr},
};

// What the world and the views read of the global instance.
class EntityLevelEnvironment final : public LevelEnvironment {
public:
    const char* GetAreaEffect() const override {
        const EnvironmentSettings* settings = EnvironmentSettings::GetGlobal();
        // The pointer leads into the settings entity's own string, so it holds only while that
        // entity lives and the string is unchanged. Without settings the caller gets an empty
        // string, not null.
        return settings != nullptr ? settings->m_areaEffect.c_str() : "";
    }
    const char* GetAreaEffectOnSpeed() const override {
        const EnvironmentSettings* settings = EnvironmentSettings::GetGlobal();
        return settings != nullptr ? settings->m_areaEffectOnSpeed.c_str() : "";
    }
    const char* GetAreaEffect2() const override {
        const EnvironmentSettings* settings = EnvironmentSettings::GetGlobal();
        return settings != nullptr ? settings->m_areaEffect2.c_str() : "";
    }
    bool IsRaining() const override {
        const EnvironmentSettings* settings = EnvironmentSettings::GetGlobal();
        return settings != nullptr && settings->m_areaRain;
    }
    bool CaptureSettings(BaseEntity* entity) override {
        // Works on the entity passed in, which need not be the global instance; one of another
        // class gives false and nothing is changed.
        EnvironmentSettings* settings = EnvironmentSettings::Cast(entity);
        if (settings == nullptr) return false;
        settings->CaptureCurrent();
        return true;
    }
    bool ApplySettings(BaseEntity* entity) override {
        EnvironmentSettings* settings = EnvironmentSettings::Cast(entity);
        if (settings == nullptr) return false;
        settings->ApplyToEngine();
        return true;
    }
};

// Holds no state and asks for the global instance on each call, so it can stay installed while
// settings entities come and go.
EntityLevelEnvironment g_entityLevelEnvironment;

} // namespace

// --- Fog values -------------------------------------------------------------------------

FogValues ReadFogCvars() {
    // A missing cvar yields the default of FogValues for that part.
    const FogValues defaults;
    return {EngineColour(kFogColor, defaults.color), EngineFloat(kFogNear, defaults.start),
            EngineFloat(kFogFar, defaults.end), EngineFloat(kFogPower, defaults.power),
            EngineFloat(kFogThreshold, defaults.threshold)};
}

void WriteFogCvars(const FogValues& fog) {
    SetEngineColour(kFogColor, fog.color);
    SetEngineFloat(kFogNear, fog.start);
    SetEngineFloat(kFogFar, fog.end);
    SetEngineFloat(kFogPower, fog.power);
    SetEngineFloat(kFogThreshold, fog.threshold);
}

uint32_t LerpColour(uint32_t a, uint32_t b, float t) {
    uint32_t result = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
        // The four bytes are blended separately, the top one included. A byte going from 16 to 80
        // at t 0.25 gives 16 + 0.25 * 64 = 32.
        const float from = float((a >> shift) & 0xFFu) / 255.0f;
        const float to = float((b >> shift) & 0xFFu) / 255.0f;
        float channel = std::nearbyint((from + t * (to - from)) * 255.0f);
        // A t outside 0..1 (or not a number) still gives a byte.
        if (!(channel >= 0.0f)) channel = 0.0f;
        if (channel > 255.0f) channel = 255.0f;
        // The limits above matter here: converting a negative float, or one that is not a number,
        // to an unsigned type is undefined, and a value over 255 would spill into the next byte.
        result |= uint32_t(channel) << shift;
    }
    return result;
}

FogValues LerpFog(const FogValues& a, const FogValues& b, float t) {
    // The float parts are not limited as the colour bytes are, so a t outside 0 to 1 overshoots;
    // both blends keep t in range before they call.
    return {LerpColour(a.color, b.color, t), a.start + t * (b.start - a.start), a.end + t * (b.end - a.end),
            a.power + t * (b.power - a.power), a.threshold + t * (b.threshold - a.threshold)};
}

// --- Construction -------------------------------------------------------------------------

ClassInfo& EnvironmentSettings::ClassRecord() {
    // Looked up once and dereferenced, so InstallEnvironmentClasses must have run before the first
    // call.
    static ClassInfo& record = *FindGameClass("EnvironmentSettings");
    return record;
}

EnvironmentSettings* EnvironmentSettings::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<EnvironmentSettings*>(object) : nullptr;
}

EnvironmentSettings* EnvironmentSettings::GetGlobal() { return g_globalSettings; }

EnvironmentSettings::EnvironmentSettings() {
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t(m_flags2 | kEntityAlwaysVisible | kEntityPoseOnly);
    // An entity not made from a level node has the sun flare of the cvars'
    // defaults.
    m_sunFlareSize = StrToFloat(g_sunFlareSize.GetDefault());
    m_sunFlareOccl = StrToFloat(g_sunFlareOccl.GetDefault());
    m_sunFlareAngle = StrToFloat(g_sunFlareAngle.GetDefault());
    uint32_t colour = m_sunFlareColor;
    // Parsed into a copy, so a default that cannot be read leaves the member at its initial
    // colour.
    if (ParseColor(g_sunFlareColor.GetDefault(), colour)) m_sunFlareColor = colour;
    // Ties flare 0 to the first view and flare 1 to the second, for split screen.
    for (int32_t view = 0; view < 2; ++view) m_sunFlares[view].m_viewSet = uint8_t(view);
    SetUpdating(true);
    // Further settings entities can exist beside the global one, but fogscapes, the environment
    // reader and the cvar callbacks do not reach them through it.
    if (g_globalSettings == nullptr) g_globalSettings = this;
}

EnvironmentSettings::~EnvironmentSettings() {
    // Cleared before the flares are released, so a sun flare cvar change can no longer reach this
    // entity.
    if (g_globalSettings == this) g_globalSettings = nullptr;
    for (FlareInstance& flare : m_sunFlares) flare.Release();
}

const DataDescHeader* EnvironmentSettings::GetDataDesc() const { return &kSettingsDataDesc; }

// --- Engine values ------------------------------------------------------------------------

void EnvironmentSettings::ApplyToEngine() {
    // Overwrites the fog with the entity's own, whichever fogscape is current; a running blend
    // takes it back on the next update.
    WriteFogCvars({m_fogColor, m_fogStart, m_fogEnd, m_fogPower, m_fogThreshold});
    SetEngineColour(kAmbientColor, m_ambientColor);
    SetEngineColour(kDiffuseColor, m_diffuseColor);
    SetEngineColour(kSpecularColor, m_specularColor);
    // Rounding can leave a unit vector's y slightly beyond 1, and acos of that is not a number.
    const float y = std::clamp(m_lightDir.y, -1.0f, 1.0f);
    // The direction becomes a heading round the Y axis and an angle from it: (1, 0, 0) gives 90
    // and 90 degrees, (0, 1, 0) gives 0 and 0.
    SetEngineFloat(kLightDir, std::atan2(m_lightDir.x, m_lightDir.z) * kRadiansToDegrees);
    SetEngineFloat(kLightDirVert, std::acos(y) * kRadiansToDegrees);
    SetEngineFloat(kWindYaw, m_windYaw);
    SetEngineFloat(kExposureScale, m_exposureScale);
    SetEngineFloat(kShadowDistance, m_shadowDistance);
    SetEngineFloat(kShadowMaxHeight, m_shadowMaxHeight);
    g_sunFlareSize.SetFloat(m_sunFlareSize);
    g_sunFlareOccl.SetFloat(m_sunFlareOccl);
    g_sunFlareAngle.SetFloat(m_sunFlareAngle);
    g_sunFlareColor.SetColor(m_sunFlareColor);
    // The cvar callback refreshes the global instance alone, so this entity sets up its own flares
    // here. It must follow the four writes above, because it reads the cvars.
    SetupSunFlares();
    HandToPostEffects();
}

void EnvironmentSettings::CaptureCurrent() {
    // A missing fog cvar puts the FogValues default into the field, whereas the colours and floats
    // below keep the field's own value.
    const FogValues fog = ReadFogCvars();
    m_fogColor = fog.color;
    m_fogStart = fog.start;
    m_fogEnd = fog.end;
    m_fogPower = fog.power;
    m_fogThreshold = fog.threshold;
    m_ambientColor = EngineColour(kAmbientColor, m_ambientColor);
    m_diffuseColor = EngineColour(kDiffuseColor, m_diffuseColor);
    m_specularColor = EngineColour(kSpecularColor, m_specularColor);
    // One angle alone does not give a direction, so with either cvar missing the old one stays.
    if (EngineCvarOf(kLightDir) != nullptr && EngineCvarOf(kLightDirVert) != nullptr) {
        const float v = EngineFloat(kLightDirVert, 0.0f) * kDegreesToRadians;
        const float h = EngineFloat(kLightDir, 0.0f) * kDegreesToRadians;
        // The inverse of ApplyToEngine: both angles at 90 degrees give (1, 0, 0), apart from
        // rounding.
        m_lightDir = Vec3{std::sin(v) * std::sin(h), std::cos(v), std::sin(v) * std::cos(h)};
    }
    m_windYaw = EngineFloat(kWindYaw, m_windYaw);
    m_exposureScale = EngineFloat(kExposureScale, m_exposureScale);
    m_shadowDistance = EngineFloat(kShadowDistance, m_shadowDistance);
    m_shadowMaxHeight = EngineFloat(kShadowMaxHeight, m_shadowMaxHeight);
    m_sunFlareSize = g_sunFlareSize.GetFloat();
    m_sunFlareOccl = g_sunFlareOccl.GetFloat();
    m_sunFlareAngle = g_sunFlareAngle.GetFloat();
    m_sunFlareColor = g_sunFlareColor.m_value.color;

    ScriptDict table;
    // Without the script table the remap and bloom fields keep their values, and there is nothing
    // to hand back.
    if (!PostEffectsTable(table)) return;
    uint32_t colour = 0;
    if (ReadScriptColour(table, "remapTinDelta", colour)) m_remapTinDelta = colour;
    if (ReadScriptColour(table, "remapBias", colour)) m_remapBias = colour;
    float value = 0.0f;
    if (table.GetFloat("remapBiasAlpha", value)) m_remapBiasAlpha = value;
    if (table.GetFloat("remapTinLerp", value)) m_remapTinLerp = value;
    // Limited to 0 to 1: 1.5 becomes 1, and both -0.2 and a value that is not a number become 0.
    if (table.GetFloat("bloomnessFactor", value)) m_bloomnessFactor = value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
    // Written back so that the limited bloom factor and the per-view arrays agree with what was
    // captured.
    HandToPostEffects();
}

void EnvironmentSettings::HandToPostEffects() const {
    ScriptDict table;
    if (!PostEffectsTable(table)) return;
    // The colour's 32 bits go out as a signed number, so white is stored as -1; ReadScriptColour
    // turns that back into 0xFFFFFFFF.
    table.SetInt("remapTinDelta", int32_t(m_remapTinDelta));
    table.SetInt("remapBias", int32_t(m_remapBias));
    table.SetFloat("remapBiasAlpha", m_remapBiasAlpha);
    table.SetFloat("remapTinLerp", m_remapTinLerp);
    table.SetFloat("bloomnessFactor", m_bloomnessFactor);
    // One element per split-screen view.
    SetScriptArray(table, "ssRemapTinDelta", int32_t(m_remapTinDelta));
    SetScriptArray(table, "ssRemapBias", int32_t(m_remapBias));
    SetScriptArray(table, "ssRemapBiasAlpha", m_remapBiasAlpha);
    SetScriptArray(table, "ssRemapTinLerp", m_remapTinLerp);
}

void EnvironmentSettings::SetupSunFlares() {
    const Camera* camera = GetCurrentCamera();
    const float farPlane = camera != nullptr ? camera->m_farPlane : kDefaultFarPlane;
    // Both flares are set up even with one view, so the second is ready when split screen starts.
    for (int32_t view = 0; view < 2; ++view) {
        FlareInstance& flare = m_sunFlares[view];
        flare.m_baseSize = g_sunFlareSize.GetFloat();
        flare.m_sizeWarp = 1.0f;
        // Grows with the view distance: a far plane of 2000 and the default 0.5 give 2000 * 0.5 *
        // 0.1 = 100.
        flare.m_occlusionSize = farPlane * g_sunFlareOccl.GetFloat() * kSunFlareOcclusionScale;
        flare.m_color = g_sunFlareColor.m_value.color;
        flare.m_visibilityCos = -1.0f; // cos 180 degrees: seen from every side
        flare.m_viewSet = uint8_t(view);
        flare.SetTexture(m_sunFlareTexture.c_str());
    }
}

void EnvironmentSettings::DrawSunFlares() {
    // A size of 1 or less, or one that is not a number, turns the flares off. The test reads the
    // entity's field, while the drawn size comes from the cvar.
    if (!(m_sunFlareSize > 1.0f)) return;
    const float a = g_sunFlareAngle.GetFloat() * kDegreesToRadians;
    // The flare shares the light's heading but has a height angle of its own, so it can sit
    // elsewhere in the sky than the light direction implies.
    const float b = EngineFloat(kLightDir, 0.0f) * kDegreesToRadians;
    const Vec3 sun{std::sin(a) * std::sin(b), std::cos(a), std::sin(a) * std::cos(b)};
    const int32_t views = ViewCount();
    for (int32_t view = 0; view < views; ++view) {
        const Camera* camera = ViewCamera(view);
        if (camera == nullptr) continue;
        Matrix4 world = Matrix4::Identity();
        // The flare lies against the sun vector and moves with the camera, so it seems infinitely
        // far. At 150 degrees with heading 0 the vector is (0, -0.866, 0.5); a far plane of 2000
        // puts the flare about 1730 units up the Y axis and 999 along negative Z.
        world.SetTranslation(camera->m_position - sun * (camera->m_farPlane * kSunFlareDistance));
        m_sunFlares[view].Draw(world, m_sceneItem);
    }
}

void EnvironmentSettings::UpdateModelIfVisible() { DrawSunFlares(); }

// --- Fogscapes ----------------------------------------------------------------------------

EnvFogscape* EnvironmentSettings::GetFogscape(int32_t index) const {
    if (index < 0 || index >= m_fogscapeCount) return nullptr;
    // The list holds ids instead of pointers, so an entry can outlive its entity; callers must
    // expect null even for an index within the count.
    return EnvFogscape::Cast(EntityId::Get(m_fogscapes[index]));
}

EnvFogscape* EnvironmentSettings::GetCurrentFogscape() const {
    return EnvFogscape::Cast(EntityId::Get(m_currentFogscape));
}

void EnvironmentSettings::SetCurrentFogscape(EnvFogscape* fogscape) {
    m_currentFogscape = fogscape != nullptr ? fogscape->m_id : kNoEntity;
}

void EnvironmentSettings::RegisterFogscape(EnvFogscape* fogscape) {
    if (fogscape == nullptr) return;
    // One beyond the maximum is logged and left out, so it is not visited by Update and cannot
    // become current through it.
    if (m_fogscapeCount >= kMaxFogscapes) {
        KYV_LOG_ERROR("Too many EnvFogscapes (maximum %d allowed)", kMaxFogscapes);
        return;
    }
    // Entries are not compared with the new one, so a fogscape must register once; it does so from
    // PostLoad.
    m_fogscapes[m_fogscapeCount++] = fogscape->m_id;
}

void EnvironmentSettings::UnregisterFogscape(EnvFogscape* fogscape) {
    if (fogscape == nullptr) return;
    const EntityId id = fogscape->m_id;
    for (int32_t i = 0; i < m_fogscapeCount; ++i) {
        if (m_fogscapes[i] != id) continue;
        // Closes the gap and keeps the order, so the valid ids always fill the first
        // m_fogscapeCount places.
        for (int32_t j = i + 1; j < m_fogscapeCount; ++j) m_fogscapes[j - 1] = m_fogscapes[j];
        m_fogscapes[--m_fogscapeCount] = kNoEntity;
        break;
    }
    // Stands outside the loop, so the current fogscape is cleared even when it was not in the
    // list.
    if (m_currentFogscape == id) m_currentFogscape = kNoEntity;
}

void EnvironmentSettings::StartFogBlend() {
    const EnvFogscape* current = GetCurrentFogscape();
    if (current == nullptr) return;
    // The live fog is the start, so a switch in the middle of another blend goes on from what is
    // on screen.
    m_blendFrom = ReadFogCvars();
    // A copy, so the blend can finish after the fogscape has been removed; a later edit reaches it
    // through a new call.
    m_blendTo = current->GetFog();
    // A start of 0 or more marks the blend as running; -1 means none.
    m_blendStart = GetGameTimer().GetGameTime();
}

// --- Update -------------------------------------------------------------------------------

void EnvironmentSettings::Update() {
    if (!m_areaSound.IsEmpty()) {
        // Also true when a sound has run out, so one that does not loop is started again.
        if (m_soundEmitter == nullptr || !IsSoundPlaying(kAreaSoundKey)) {
            PlaySound(kAreaSoundKey, m_areaSound.c_str(), 0, 1.0f);
            UpdateSoundPosition();
        }
    } else if (m_soundEmitter != nullptr) {
        m_soundEmitter->Stop(kAreaSoundKey);
    }

    // Two fogscapes an update, round the list.
    const int32_t count = m_fogscapeCount;
    // The list may have shrunk since the last update, leaving the index past its end.
    if (m_nextFogscape >= count || m_nextFogscape < 0) m_nextFogscape = 0;
    // Two at a time limits the sight traces per update. With five entries and the index at 4, this
    // visits 4 and then 0, and the next update begins at 1.
    for (int32_t step = 0; step < std::min(count, 2); ++step) {
        m_nextFogscape %= count;
        // Entries whose entity is gone are passed over, but they use up a step.
        if (EnvFogscape* fogscape = GetFogscape(m_nextFogscape)) fogscape->UpdateActive();
        ++m_nextFogscape;
        // A fogscape's update may have changed the list.
        if (m_fogscapeCount == 0) break;
    }

    // Comes after the fogscapes, so a blend that one of them started takes its first step in this
    // same update.
    if (m_blendStart >= 0.0f) {
        const float now = GetGameTimer().GetGameTime();
        const float duration = g_fogBlendTime.GetFloat();
        // A duration of 0 or less (or not a number) applies the target at once.
        if (!(duration > 0.0f) || now > m_blendStart + duration) {
            // Lands exactly on the target, which the last interpolated step need not have reached.
            WriteFogCvars(m_blendTo);
            m_blendStart = -1.0f;
        } else {
            // With the default 0.2 seconds begun at 5.0, t is 0.25 at 5.05, so a fog end going
            // from 1000 to 500 stands at 875.
            WriteFogCvars(LerpFog(m_blendFrom, m_blendTo, (now - m_blendStart) / duration));
        }
    }

    const int32_t views = ViewCount();
    for (int32_t view = 0; view < views; ++view) m_sunFlares[view].UpdateFade();
}

void EnvironmentSettings::Remove() {
    if (m_soundEmitter != nullptr) m_soundEmitter->StopAll();
    BaseEntity::Remove();
}

bool EnvironmentSettings::PostLoad() {
    // When the base fails, nothing reaches the engine.
    if (!BaseEntity::PostLoad()) return false;
    // Must precede ApplyToEngine, which passes the texture name to the flares.
    if (m_sunFlareTexture.empty()) m_sunFlareTexture = kDefaultSunFlareTexture;
    ApplyToEngine();
    return true;
}

bool EnvironmentSettings::SetProperty(const char* key, const char* text) {
    const bool set = BaseEntity::SetProperty(key, text);
    // Runs after the base has stored the value, so the new one goes out, and also when the base
    // refused the key. It sends all the fields, so any edit also puts the fog back to the entity's
    // own.
    ApplyToEngine();
    return set;
}

void EnvironmentSettings::DrawDebug() {
    BaseEntity::DrawDebug();
    const Vec3 position = GetWorldPosition();
    // The line ends at the entity and runs the way the light travels, in the diffuse colour.
    rend::DebugDrawSegmentAlt(position - m_lightDir, position, m_diffuseColor);
}

// --- Inputs -------------------------------------------------------------------------------

void EnvironmentSettings::ActionSetFogColor(InputData& data) {
    // Like the other fog inputs, this changes the cvar and not the field: a running blend
    // overwrites it on the next update, and the next ApplyToEngine restores the field's value.
    SetEngineColour(kFogColor, data.value.ToUInt());
}

void EnvironmentSettings::ActionSetFogPower(InputData& data) { SetEngineFloat(kFogPower, ParameterFloat(data)); }

void EnvironmentSettings::ActionSetFogThreshold(InputData& data) {
    SetEngineFloat(kFogThreshold, ParameterFloat(data));
}

void EnvironmentSettings::ActionSetFogStart(InputData& data) { SetEngineFloat(kFogNear, ParameterFloat(data)); }

void EnvironmentSettings::ActionSetFogEnd(InputData& data) { SetEngineFloat(kFogFar, ParameterFloat(data)); }

// --- Save image ---------------------------------------------------------------------------

bool EnvironmentSettings::SaveState(BinaryBuffer& image) {
    bool written = BaseEntity::SaveState(image);
    // The write stands before the flag here and below, so an earlier failure does not skip a later
    // part and shift the layout. After the base come the count, the ids, the colour and four
    // floats: with three fogscapes, 4 + 12 + 4 + 16 = 36 bytes.
    written = image.WriteValue(uint32_t(m_fogscapeCount)) && written;
    for (int32_t i = 0; i < m_fogscapeCount; ++i) {
        // An entry whose entity is gone is still written, as -1, because the count before it
        // includes it.
        const int32_t id = EntityId::Get(m_fogscapes[i]) != nullptr ? m_fogscapes[i].value : -1;
        written = image.WriteValue(id) && written;
    }
    // The live fog, not the fields, so changes made by inputs and fogscapes survive the save.
    const FogValues fog = ReadFogCvars();
    written = image.WriteValue(fog.color) && written;
    const float values[4] = {fog.start, fog.end, fog.power, fog.threshold};
    return image.Write(values, sizeof(values)) && written;
}

bool EnvironmentSettings::RestoreState(BinaryBuffer& image) {
    if (!BaseEntity::RestoreState(image)) return false;
    uint32_t count = 0;
    if (!image.ReadValue(count)) return false;
    // A count the bytes left cannot hold is a cut record: the list stays.
    if (uint64_t(count) * sizeof(int32_t) > image.GetRemaining()) {
        KYV_LOG_ERROR("EnvironmentSettings::RestoreState: %u fogscapes do not fit the %u bytes left", count,
                      image.GetRemaining());
        return false;
    }
    // A saved count of 0 leaves the list as the level's fogscapes registered it.
    if (count != 0) {
        if (count > uint32_t(kMaxFogscapes))
            KYV_LOG_ERROR("Too many EnvFogscapes (maximum %d allowed)", kMaxFogscapes);
        const int32_t kept = int32_t(std::min(count, uint32_t(kMaxFogscapes)));
        // Reads every saved id, even those beyond the maximum, because the fog values follow them
        // and the read position must reach those.
        for (uint32_t i = 0; i < count; ++i) {
            int32_t id = -1;
            image.ReadValue(id); // within the bytes left, checked above
            if (int32_t(i) < kept) m_fogscapes[i] = EntityId(id);
        }
        // Clears the places of a longer earlier list, so no old id stays behind the new count.
        for (int32_t i = kept; i < m_fogscapeCount; ++i) m_fogscapes[i] = kNoEntity;
        m_fogscapeCount = kept;
        m_nextFogscape = 0;
    }
    // The blend and the current fogscape belong to the moment before.
    m_blendStart = -1.0f;
    m_currentFogscape = kNoEntity;

    FogValues fog;
    float values[4] = {};
    if (!image.ReadValue(fog.color) || image.GetRemaining() < sizeof(values) || !image.Read(values, sizeof(values)))
        return false;
    fog.start = values[0];
    fog.end = values[1];
    fog.power = values[2];
    fog.threshold = values[3];
    // All four are checked before anything is written, so a bad value leaves the engine's fog
    // untouched; the fogscape list has been replaced by then.
    for (float value : values)
        if (!std::isfinite(value)) return false;
    WriteFogCvars(fog);
    return true;
}

// --- Installation -------------------------------------------------------------------------

bool InstallEnvironmentClasses() {
    bool ok = InstallGameClass("EnvironmentSettings", sizeof(EnvironmentSettings), &CreateEnvironmentSettings,
                               nullptr, kSettingsExports);
    // The call stands before ok, so the fog classes are installed even if the settings class
    // failed.
    ok = InstallEnvFogClasses() && ok;
    // Set whatever the outcome; while no settings entity exists the reader answers with empty
    // names and no rain.
    SetLevelEnvironment(&g_entityLevelEnvironment);
    return ok;
}

} // namespace kyv::game
