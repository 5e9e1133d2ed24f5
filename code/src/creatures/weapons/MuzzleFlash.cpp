// The guns' flickering muzzle light over the scene's dynamic light table,
// and its two cvars.
#include <cstdint>

#include "core/Cvar.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/weapons/WeaponBase.h"
#include "scene/Scene.h"

namespace kyv::game {

namespace {

Cvar g_clMuzzleFlash("cl_muzzleFlash", "1", "Muzzle lights of the guns on (1) or off (0)", CVAR_NOSAVE);
Cvar g_clMuzzleFlashColor(CVAR_COLOR, "cl_muzzleFlashColor", "200 180 150 255",
                          "Colour of the guns' muzzle lights (red green blue alpha, 0..255)", CVAR_NOSAVE);

// Where a new light waits until its first flicker moves it.
constexpr Vec3 kMuzzleLightStart{0.0f, 0.1f, 0.0f};
constexpr float kMuzzleFlickerMin = 0.03f;   // seconds between two flicker steps, at least
constexpr float kMuzzleFlickerRange = 0.05f; // and up to this much more
constexpr float kMuzzleIntensityMin = 0.56f;
constexpr float kMuzzleIntensityRange = 0.44f;
constexpr uint32_t kMuzzleFlickerFields =
    LIGHT_POSITION | LIGHT_FALLOFF | LIGHT_COLOR | LIGHT_COLOR2 | LIGHT_INTENSITY;

} // namespace

void MuzzleFlashLight::SetOn(MuzzleFlashLight& light, bool on) {
    if (!on) {
        if (light.m_lightSlot != kNoLight) GetScene().RemoveLight(light.m_lightSlot);
        light.m_lightSlot = kNoLight;
        return;
    }
    if (g_clMuzzleFlash.GetInt() == 0 || light.m_lightSlot != kNoLight) return;
    LightDesc desc;
    desc.m_position = kMuzzleLightStart;
    desc.m_falloffStart = light.m_innerRadiusLow;
    desc.m_radius = light.m_outerRadius;
    desc.m_color = desc.m_color2 = uint32_t(g_clMuzzleFlashColor.GetInt());
    desc.m_intensity = 0.0f;
    // A full table answers kNoLight (with the scene's ERROR): no light, and
    // the next flicker asks again.
    light.m_lightSlot = GetScene().AddLight(desc);
    light.m_nextFlashTime = 0.0f;
}

void WeaponBase::UpdateMuzzleFlash(MuzzleFlashLight& light, const Vec3& position) {
    // Switched off while a light burns: it goes out rather than stay lit.
    if (g_clMuzzleFlash.GetInt() == 0) {
        MuzzleFlashLight::SetOn(light, false);
        return;
    }
    MuzzleFlashLight::SetOn(light, true);
    if (light.m_lightSlot == MuzzleFlashLight::kNoLight) return;
    const float now = GetGameTimer().GetGameTime();
    if (!(now > light.m_nextFlashTime)) return;
    light.m_nextFlashTime = now + kMuzzleFlickerMin + RandUnit() * kMuzzleFlickerRange;
    LightDesc desc;
    desc.m_position = position;
    desc.m_intensity = kMuzzleIntensityMin + RandUnit() * kMuzzleIntensityRange;
    desc.m_falloffStart =
        light.m_innerRadiusLow + RandUnit() * (light.m_innerRadiusHigh - light.m_innerRadiusLow);
    desc.m_color = desc.m_color2 = uint32_t(g_clMuzzleFlashColor.GetInt());
    GetScene().UpdateLight(light.m_lightSlot, desc, kMuzzleFlickerFields);
}

} // namespace kyv::game
