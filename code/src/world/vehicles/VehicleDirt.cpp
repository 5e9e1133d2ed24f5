// Dust, mud and wetness on the vehicle's body.
//
// Three factors (1 = clean or dry) and two colours describe the layer. The
// ground under the body's centre decides what gathers: a game material with
// `dust_color` dusts the body, one with `muddy_color` muddies it and one
// with `drench` wets it; water and rain drench too. The layer changes only
// while the vehicle moves faster than 10 km/h, at a rate growing with speed
// up to about 110 km/h; drying also runs at rest. The rates come from the
// veh_*RiseTime and veh_*FallTime cvars: a rise or fall time is reloaded
// whenever the ground changes and counts down with the effective step.
//
// Every update copies the layer to the attached parts and into the values
// the body's material overrides read at draw time.
#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/Timer.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsTraces.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "world/entity/EntityId.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/LevelEnvironment.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleMath.h"
#include "world/vehicles/VehiclePart.h"

namespace kyv::ai {

namespace {

// 10 km/h in units per second: below it the layer does not change.
constexpr float kDirtMinSpeed = 2.777778f;
// The effective step grows by this per unit per second above the minimum
// and reaches the frame step at about 110 km/h.
constexpr float kDirtSpeedScale = 0.036f;
constexpr float kDirtRayLength = 8.0f;
// Every kind of body in the groups of level geometry (1, 8 and 9).
constexpr uint32_t kDirtRayKinds = 3u;
constexpr uint32_t kDirtRayMask = 0x302u;
constexpr float kMudWetness = 0.3f;
constexpr float kRainWetness = -0.5f;

// The share of the way towards a target that `step` seconds cover when the
// whole way takes `time` seconds. No step moves nothing (a timer that ran
// out must not make a resting vehicle jump to its target); a time that is
// not longer than the step, including a zero or negative cvar, completes
// the way.
float StepShare(float step, float time) {
    if (!(step > 0.0f)) return 0.0f;
    return time <= step ? 1.0f : step / time;
}

// What one ground material lays on the body.
struct DirtGround {
    bool dust = false;
    bool mud = false;
    bool drench = false;
};

// The colour of a dirt key at the hit: the landscape's mud colour under the
// point when the hit body is the landscape's terrain, otherwise the
// material's own numbers. `packed` takes the colour as 0xAARRGGBB.
void DirtColorAt(const Vec3& keyColor, bool onLandscape, const Vec3& point, Vec3& color, uint32_t& packed) {
    const Scene& scene = GetScene();
    if (onLandscape && scene.m_landscape != nullptr) {
        const Vec3 p = scene.WrapPosition(point);
        packed = scene.m_landscape->GetMudColorAt(p.x, p.z);
        color = Vec3{float((packed >> 16) & 0xFFu) / 255.0f, float((packed >> 8) & 0xFFu) / 255.0f,
                     float(packed & 0xFFu) / 255.0f};
        return;
    }
    color = keyColor;
    packed = PackColor(keyColor.x, keyColor.y, keyColor.z, 1.0f);
}

} // namespace

bool IsAreaRaining() { return GetLevelEnvironment().IsRaining(); }

void Vehicle::UpdateDirt() {
    const float d = GetGameTimer().GetDelta();
    if (!(d > 0.0f)) return;

    const float speed = GetLinearVelocity().Length();
    const float e = std::max((speed - kDirtMinSpeed) * kDirtSpeedScale, 0.0f);
    const float g = std::min(e, 1.0f) * d;
    const bool raining = IsAreaRaining();

    const auto copyToParts = [this] {
        for (const EntityId& id : m_parts)
            if (auto* part = KyvCast<VehiclePart>(EntityId::Get(id)))
                part->SetMaterialParams(Vec3{m_dustFactor, m_mudFactor, m_wetFactor}, m_dustColor, m_mudColor);
        RefreshDirtOverrides();
    };

    // At rest only drying goes on, and not on drenching ground.
    if (g == 0.0f && !raining) {
        if (!m_drenched) m_wetFactor += (1.0f - m_wetFactor) * StepShare(d, m_drenchTime);
        copyToParts();
        return;
    }

    // The ground under the body's centre.
    const Vec3 start = GetCenter();
    const Vec3 end = start - Vec3{0.0f, kDirtRayLength, 0.0f};
    TraceResult hit;
    const TraceFilterIgnoreEntity filter(this);
    TraceLine(&filter, start, end, hit, kDirtRayKinds, kDirtRayMask);
    const GameMaterial* material = hit.m_hits != 0 ? hit.m_material : nullptr;
    const bool onLandscape = hit.m_hits != 0 && hit.m_object != nullptr &&
                             (hit.m_object->m_ownerFlags & kPhysicsOwnerTerrain) != 0;

    Vec3 dustColor = m_dustColor;
    Vec3 mudColor = m_mudColor;
    DirtGround ground;
    const int32_t index = material != nullptr ? material->GetIndex() : -1;
    uint32_t groundColor = m_groundColor;
    if (material != nullptr) {
        if (material->HasDustColor()) {
            ground.dust = true;
            DirtColorAt(material->GetDustColor(), onLandscape, hit.m_point, dustColor, groundColor);
        }
        if (material->HasMuddyColor()) {
            ground.mud = true;
            DirtColorAt(material->GetMuddyColor(), onLandscape, hit.m_point, mudColor, groundColor);
        }
        ground.drench = material->IsDrench();
    }

    const bool changed = index != m_groundMaterialIndex || groundColor != m_groundColor;
    m_groundMaterialIndex = index;
    m_groundColor = groundColor;

    // A material may lay dust or mud, and dust never on drenching ground:
    // mud, respectively drench, wins.
    if (ground.dust) {
        if (ground.mud) {
            KYV_LOG(LOG_ERROR, "Game material ('%s') can not have 'dust' and 'muddy' parameter at the same time",
                    material->GetName());
            ground.dust = false;
        } else if (ground.drench) {
            KYV_LOG(LOG_ERROR, "Game material ('%s') can not have 'dust' and 'drench' parameter at the same time",
                    material->GetName());
            ground.drench = false;
        }
    }

    const bool drench = ground.drench || raining || m_inWater;
    const bool reload = changed || drench != m_drenched;

    if (ground.dust && !m_inWater) {
        if (reload) m_dirtTime = g_vehDustRiseTime.GetFloat();
        const float k = StepShare(g, m_dirtTime);
        // A clean body takes the new colour at once instead of blending
        // from the last one.
        if (m_dustFactor == 1.0f) m_dustColor = dustColor;
        m_dustFactor -= m_dustFactor * k;
        m_dustColor += (dustColor - m_dustColor) * k;
        if (m_mudFactor != 1.0f) m_mudColor += (dustColor - m_mudColor) * k;
    }

    if (ground.mud) {
        if (reload) m_dirtTime = g_vehMuddyRiseTime.GetFloat();
        const float k = StepShare(g, m_dirtTime);
        if (m_mudFactor == 1.0f) m_mudColor = mudColor;
        m_mudFactor -= m_mudFactor * k;
        m_mudColor += (mudColor - m_mudColor) * k;
    }

    if (drench) {
        if (reload) m_drenchTime = g_vehDrenchRiseTime.GetFloat();
        const float h = StepShare(g, m_drenchTime);
        if (ground.mud) {
            m_wetFactor += (kMudWetness - m_wetFactor) * h;
        } else {
            m_wetFactor -= m_wetFactor * h;
            // Water washes the dust and mud off.
            if (reload) m_dirtTime = g_vehMuddyFallTime.GetFloat();
            const float k = StepShare(g, m_dirtTime);
            m_dustFactor += (1.0f - m_dustFactor) * k;
            m_mudFactor += (1.0f - m_mudFactor) * k;
        }
    } else {
        if (changed || m_drenched) m_drenchTime = g_vehDrenchFallTime.GetFloat();
        m_wetFactor += (1.0f - m_wetFactor) * StepShare(d, m_drenchTime);
    }
    if (raining) m_wetFactor = kRainWetness;
    m_drenched = drench;

    copyToParts();

    m_dirtTime = std::max(m_dirtTime - g, 0.0f);
    m_drenchTime = std::max(m_drenchTime - g, 0.0f);
}

void Vehicle::CycleLookPreset(int32_t counter) {
    // A factor of 1 is clean (or dry). Times of 10000 s make the layer
    // creep until the ground under it changes; times of 0 let the next
    // change complete in one step.
    struct LookPreset {
        float dust, mud, wet, dirtTime, drenchTime;
    };
    static constexpr LookPreset kPresets[3] = {
        {1.0f, 1.0f, 1.0f, 10000.0f, 10000.0f},
        {0.0f, 1.0f, 0.0f, 0.0f, 0.0f},
        {1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    const LookPreset& preset = kPresets[((counter % 3) + 3) % 3];
    m_dustFactor = preset.dust;
    m_mudFactor = preset.mud;
    m_wetFactor = preset.wet;
    m_dirtTime = preset.dirtTime;
    m_drenchTime = preset.drenchTime;
    m_mudColor = Vec3{0.61960787f, 0.50196081f, 0.36078432f}; // (158, 128, 92) of 255
    m_drenched = false;
}

} // namespace kyv::ai
