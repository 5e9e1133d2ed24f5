// What the on-foot player draws for the user and the developer: the HUD's
// crosshair (its spread follows the accuracy, its colour tells an enemy
// creature from an ally), the crosshairs of the turret in use, and the
// debug view with the state thread's lines. The lines go to the render
// command stream as 2-D debug lines in pixels from the top left.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/player/TurretSight.h"
#include "creatures/weapons/Shield.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsTraces.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "render/RenderDevice.h"

namespace kyv::game {

namespace {

// The accuracy shown while swarm isolate runs.
constexpr float kCrosshairIsolateAccuracy = 2.0f;
// The share of the way to the target accuracy taken per second.
constexpr float kCrosshairSmoothRate = 5.0f;
// The ticks' distance at accuracy 1, in pixels, and the accuracy below
// which they spread no further.
constexpr float kCrosshairTickSpread = 21.0f;
constexpr float kCrosshairMinAccuracy = 0.1f;
constexpr float kCrosshairCentreHalf = 2.0f;
constexpr float kCrosshairTickHalf = 4.0f;
constexpr uint32_t kCrosshairWhite = 0x00FFFFFFu;
constexpr uint32_t kCrosshairClearGreenBlue = 0xFFFF0000u;
constexpr uint32_t kCrosshairClearRedBlue = 0xFF00FF00u;
constexpr uint32_t kCrosshairAlphaMask = 0xFF000000u;
constexpr uint32_t kCrosshairRed = 0x00FF0000u;
// The turret trace: the aim's kinds and mask.
constexpr uint32_t kCrosshairTurretTraceKinds = 3u;
constexpr uint32_t kCrosshairTurretTraceMask = 179u;
// The debug view's point above the player, and the depth range it is
// printed in.
constexpr float kCrosshairDebugHeight = 0.3f;
constexpr float kCrosshairDebugMaxDepth = 15.0f;
constexpr float kCrosshairDebugLineDrop = 10.0f;

// The smoothed accuracy, kept across frames from the first one drawn.
float g_crosshairSmoothed = 0.0f;
bool g_crosshairSmoothedSet = false;

uint32_t CrosshairWithAlpha(float alpha) {
    return kCrosshairWhite | (uint32_t(std::lround(alpha * 255.0f)) << 24);
}

// A live creature or shield under the crosshair turns the colour: green and
// blue cleared for an enemy, red and blue for an ally.
uint32_t CrosshairTinted(uint32_t colour, const PlayerCharacter& player, ai::BaseEntity* entity) {
    if (entity == nullptr || entity->IsRemoved() || (entity->m_flags & ai::kEntityDead) != 0) return colour;
    if (BaseMonster::Cast(entity) == nullptr && Shield::Cast(entity) == nullptr) return colour;
    if (ai::BaseEntity::IsEnemy(&player, entity)) return colour & kCrosshairClearGreenBlue;
    if (ai::BaseEntity::IsAlly(&player, entity)) return colour & kCrosshairClearRedBlue;
    return colour;
}

void CrosshairLine(float x0, float y0, float x1, float y1, uint32_t colour) {
    rend::DebugDrawLine2D(Vec2(x0, y0), Vec2(x1, y1), colour);
}

// Each turret barrel's aim: a small cross where its trace hits.
void CrosshairDrawTurret(PlayerCharacter& player, TurretSight& sight) {
    const TraceFilterIgnoreEntity filter(&player);
    const int32_t barrels = sight.GetSightBarrelCount();
    for (int32_t i = 0; i < barrels; ++i) {
        Vec3 position;
        Vec3 forward;
        if (!sight.GetSightBarrel(i, position, forward)) continue;
        TraceResult hit;
        TraceLine(&filter, position, position + forward * sight.GetSightRange(), hit, kCrosshairTurretTraceKinds,
                  kCrosshairTurretTraceMask);
        if (hit.m_hits == 0) continue;
        uint32_t colour = sight.GetSightColour();
        ai::BaseEntity* entity = hit.m_entity;
        if (entity != nullptr && (BaseMonster::Cast(entity) != nullptr || Shield::Cast(entity) != nullptr)) {
            // Red (the turret colour's alpha kept) over an enemy; the
            // turret colour's green alone over an ally.
            if (ai::BaseEntity::IsEnemy(&player, entity))
                colour = (colour & kCrosshairAlphaMask) | kCrosshairRed;
            else if (ai::BaseEntity::IsAlly(&player, entity))
                colour &= kCrosshairClearRedBlue;
        }
        const Vec3 screen = ProjectToScreenWithCamera(hit.m_point);
        // A hit behind the camera has no place on the screen.
        if (screen.z <= 0.0f) continue;
        const float x = std::round(screen.x);
        const float y = std::round(screen.y);
        CrosshairLine(x - 3.0f, y, x + 4.0f, y, colour);
        CrosshairLine(x, y - 3.0f, x, y + 4.0f, colour);
    }
}

} // namespace

void PlayerCharacter::DrawCrosshair() {
    if (IsDead()) return;
    if (ai::BaseEntity* turret = GetTurret()) {
        if (auto* sight = dynamic_cast<TurretSight*>(turret)) CrosshairDrawTurret(*this, *sight);
        return;
    }
    if (m_meleeMode && !m_isBlockActive && !m_doSwarmIsolate) return;

    const float target = m_doSwarmIsolate ? kCrosshairIsolateAccuracy : GetAccuracy();
    if (!g_crosshairSmoothedSet) {
        g_crosshairSmoothed = target;
        g_crosshairSmoothedSet = true;
    }
    const float step = std::clamp(kCrosshairSmoothRate * GetGameTimer().GetDelta(), 0.0f, 1.0f);
    g_crosshairSmoothed += (target - g_crosshairSmoothed) * step;
    const float s = g_crosshairSmoothed;

    uint32_t tick = CrosshairWithAlpha(std::clamp((s - 0.2f) * 0.7692308f, 0.4f, 1.0f));
    uint32_t centre = CrosshairWithAlpha(0.6f * std::clamp((s - 1.1f) * 2.5f, 0.01f, 1.0f));
    ai::BaseEntity* aimed = ai::EntityId::Get(m_aimingEntity);
    tick = CrosshairTinted(tick, *this, aimed);
    centre = CrosshairTinted(centre, *this, aimed);

    const float cx = std::floor(float(rend::g_cvarWidth.GetInt()) * 0.5f);
    const float cy = std::floor(float(rend::g_cvarHeight.GetInt()) * 0.5f);
    const float g = std::ceil(kCrosshairTickSpread / std::max(s, kCrosshairMinAccuracy));
    const float c = kCrosshairCentreHalf;
    const float t = kCrosshairTickHalf;
    // Without multisampling the one-pixel lines stay one pixel wide.
    rend::PushMsaaState(0);
    for (float d = 0.0f; d <= 1.0f; d += 1.0f) {
        CrosshairLine(cx - c, cy + d, cx + c, cy + d, centre);
        CrosshairLine(cx + d, cy - c, cx + d, cy + c, centre);
    }
    for (float d = 0.0f; d <= 1.0f; d += 1.0f) {
        CrosshairLine(cx - g + d, cy - t, cx - g + d, cy + t, tick);
        CrosshairLine(cx + g + d, cy - t, cx + g + d, cy + t, tick);
        CrosshairLine(cx - t, cy - g + d, cx + t, cy - g + d, tick);
        CrosshairLine(cx - t, cy + g + d, cx + t, cy + g + d, tick);
    }
    rend::PopMsaaState();
}

void PlayerCharacter::DrawDebug() {
    BaseCharacter::DrawDebug();
    const Vec3 screen = ProjectToScreenWithCamera(GetPosition() + Vec3{0.0f, kCrosshairDebugHeight, 0.0f});
    // Depth 0 is no place on the screen (and what a missing camera answers).
    if (screen.z <= 0.0f || screen.z > kCrosshairDebugMaxDepth) return;
    m_stateThread.DrawDebug(screen.x, screen.y + kCrosshairDebugLineDrop);
}

} // namespace kyv::game
