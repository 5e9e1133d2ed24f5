// Respawn: the player's request, the automatic respawn of stuck vehicles,
// the repair pause and the respawn triggers. A respawned vehicle is stopped,
// repaired, set down on the navigation mesh near where it was (facing its
// goal) and driven through other vehicles until it stands clear of them.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Timer.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules.h"
#include "rules/RulesFactory.h"
#include "scene/Scene.h"
#include "world/ai/NavMesh.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/ObstacleList.h"
#include "world/entity/PathObject.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// A vehicle dropped this high above its point falls onto the ground there.
constexpr float kRespawnDropHeight = 6.5f;
// Upside down and slower than this (squared units per second): stuck.
constexpr float kStuckSpeedSquared = 0.01f;
// The free spot a respawned vehicle needs, against its bounding radius.
constexpr float kClearanceRadiusScale = 0.8f;
// A target closer than this on every axis leaves the direction as it was.
constexpr float kRespawnAimTolerance = 0.01f;
constexpr float kRespawnBoostFuel = 100.0f;

// A checkpoint is a respawn trigger when its name starts like this; only
// the first three characters count ("Autobahn" is one too).
constexpr char kRespawnTriggerName[] = "AutoRespawnTrigger";
constexpr size_t kRespawnTriggerCompared = 3;
constexpr int32_t kMaxRespawnPaths = 7;

bool IsRespawnBot(int32_t racer) {
    return racer >= kHumanRacerCount && racer < kRacerCount;
}

// Accepts mesh points where the vehicle would not stand in another
// entity's obstacle box.
class ClearOfObstacles final : public NavPointTest {
public:
    ClearOfObstacles(float radius, const BaseEntity* vehicle) : m_radius(radius), m_vehicle(vehicle) {}
    bool Accept(const Vec3& position) override {
        return !ObstacleList::TestSphere(m_radius, position, m_vehicle, false);
    }

private:
    float m_radius;
    const BaseEntity* m_vehicle;
};

// Held through the repair pause: a player keeps the control flag (the
// inputs stay cleared while held), the computer driver is off.
void HoldForRepair(Vehicle& vehicle, bool human) {
    vehicle.SetPlayerControl(human);
    vehicle.m_aiEnabled = false;
    vehicle.m_throttle = 0.0f;
    vehicle.m_handbrake = false;
    vehicle.m_boostPressed = false;
    vehicle.m_held = true;
}

// The nearest point of the segment a-b to v, all in v's copy of the world.
Vec3 NearestOnRespawnPath(const Vec3& a, const Vec3& b, const Vec3& v) {
    const Vec3 ab = b - a;
    const float lengthSquared = ab.LengthSquared();
    // A segment of no length is its first point.
    const float t = lengthSquared > 0.0f ? std::clamp(Dot(v - a, ab) / lengthSquared, 0.0f, 1.0f) : 0.0f;
    return a + ab * t;
}

} // namespace

bool GameplayRules::RespawnRacer(int32_t racer) {
    if (racer < 0 || racer >= kRacerCount) return false;
    // The free mode respawns at once, with no pause.
    if (m_gameplayType == kGameplayNone) {
        RespawnAt(Vec3{}, racer);
        return true;
    }
    if (!IsActiveState() || IsRespawnPending(racer)) return false;
    Vehicle* vehicle = GetRacerVehicle(racer);
    if (vehicle == nullptr) return false;
    TriggerGameplayEvent(*this, racer, kEventRepairing, 0.0f);
    m_respawnDelay[racer] = std::max(g_svRespawnTime.GetFloat(), 0.0f);
    RespawnAt(Vec3{}, racer);
    if (m_respawnDelay[racer] > 0.0f) HoldForRepair(*vehicle, !IsRespawnBot(racer));
    return true;
}

void GameplayRules::PlayerWantRespawn(int32_t racer) {
    RespawnRacer(racer);
}

bool GameplayRules::IsRespawnPending(int32_t racer) const {
    return racer >= 0 && racer < kRacerCount && m_respawnDelay[racer] > 0.0f;
}

void GameplayRules::RespawnAt(const Vec3& position, int32_t racer) {
    Vehicle* vehicle = GetRacerVehicle(racer);
    if (vehicle == nullptr) return;
    Vec3 point = position;
    if (point.x == 0.0f && point.y == 0.0f && point.z == 0.0f)
        point = GetScene().WrapPosition(vehicle->GetWorldPosition());
    const Vec3 forward = vehicle->GetDir();
    Vec3 direction = Vec3::MakeHorizontalDir(forward.x, forward.z);
    GetRespawnPoint(racer, *vehicle, point, direction);

    vehicle->ResetMotion(0.0f);
    vehicle->DropToGround(point + Vec3{0.0f, kRespawnDropHeight, 0.0f}, direction);
    vehicle->EnableInvariability(true);
    vehicle->VisualRestore();
    // No fuel while the start's boost lock runs.
    vehicle->m_boostFuel = m_boostLockTime > 0.0f ? 0.0f : kRespawnBoostFuel;
    vehicle->m_boostEmpty = vehicle->Wheeled::m_boostEmpty > vehicle->m_boostFuel;
    ++m_respawnCount[racer];
}

void GameplayRules::GetRespawnPoint(int32_t racer, Vehicle& vehicle, Vec3& position, Vec3& direction) {
    BaseEntity* target = nullptr;
    if (!m_disableGpsArrow) target = IsRespawnBot(racer) ? vehicle.GetPursuitTarget() : GetGpsTarget(racer);

    NavMesh& mesh = GetNavMesh();
    if (mesh.IsReady()) {
        const float radius = BoundingBox{vehicle.m_localBoundsMin, vehicle.m_localBoundsMax}.Radius();
        ClearOfObstacles clear(radius * kClearanceRadiusScale, &vehicle);
        position = mesh.GetNearestPointOnMesh(position, &clear);
    }

    if (target == nullptr) return;
    const Vec3 toTarget = GetScene().WrapDelta(target->GetWorldPosition(), position);
    if (std::fabs(toTarget.x) <= kRespawnAimTolerance && std::fabs(toTarget.y) <= kRespawnAimTolerance &&
        std::fabs(toTarget.z) <= kRespawnAimTolerance)
        return;
    direction = Vec3::MakeHorizontalDir(toTarget.x, toTarget.z);
}

void GameplayRules::UpdateRespawnTimers() {
    const float delta = GetGameTimer().GetDelta();
    const float autoRespawnTime = g_svAutoRespawnTime.GetFloat();
    const bool raceMode = m_gameplayType == kGameplayOffroadRace;
    for (int32_t racer = 0; racer < kRacerCount; ++racer) {
        Vehicle* vehicle = GetRacerVehicle(racer);
        if (vehicle == nullptr) continue;
        const bool bot = IsRespawnBot(racer);
        const bool active = IsRacerActive(racer);

        // Stuck: wrecked, or lying on its roof without rolling on.
        if (active || (raceMode && bot)) {
            const bool stuck =
                vehicle->m_wrecked || (vehicle->IsUpsideDown() &&
                                       vehicle->GetLinearVelocity().LengthSquared() < kStuckSpeedSquared);
            if (!stuck) {
                m_stuckTime[racer] = 0.0f;
            } else {
                m_stuckTime[racer] += delta;
                // Counted only when the respawn happened: a refused one (no
                // race running, a pause under way) is tried again next frame.
                if (m_stuckTime[racer] > autoRespawnTime && RespawnRacer(racer)) ++m_autoRespawnCount[racer];
            }
        }

        // The repair pause: the whole seconds left go to the player's HUD.
        float& pause = m_respawnDelay[racer];
        if (pause <= 0.0f) continue;
        const float before = pause;
        pause -= delta;
        if (pause > 0.0f) {
            const int32_t secondsBefore = int32_t(before);
            if (!bot && int32_t(pause) < secondsBefore)
                TriggerGameplayEvent(*this, racer, kEventRepairCountdown, float(secondsBefore));
            continue;
        }
        pause = 0.0f;
        const bool release =
            m_gameplayType == kGameplayNone || (IsActiveState() && (active || (raceMode && bot)));
        if (!release) {
            HoldVehicle(*vehicle);
        } else if (bot) {
            ReleaseVehicle(*vehicle);
            vehicle->m_aiEnabled = true;
        } else {
            ReleaseVehicle(*vehicle);
            vehicle->SetPlayerControl(true);
        }
    }
}

void GameplayRules::OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr || logic->IsClient() || checkpoint == nullptr || vehicle == nullptr) return;
    const int32_t racer = FindPlayerSlotByEntity(vehicle);
    if (racer < 0 || IsRespawnPending(racer)) return;
    const char* triggerName = checkpoint->GetName();
    if (std::strncmp(triggerName, kRespawnTriggerName, kRespawnTriggerCompared) != 0) return;

    // The nearest point of the trigger's respawn paths; none: where it is.
    const Scene& scene = GetScene();
    const Vec3 at = scene.WrapPosition(vehicle->GetWorldPosition());
    Vec3 best = at;
    float bestDistance = FLT_MAX;
    const EntityContainer* container = GetEntityContainer();
    for (int32_t n = 1; n <= kMaxRespawnPaths && container != nullptr; ++n) {
        char pathName[160];
        const int32_t length = std::snprintf(pathName, sizeof(pathName), "%s_RespawnPath%d", triggerName, n);
        if (length < 0 || size_t(length) >= sizeof(pathName)) break; // no entity has a name that long
        const auto* path = KyvCast<PathObject>(container->FindEntityByName(pathName));
        if (path == nullptr) continue;
        for (int32_t i = 0; i + 1 < path->GetPointCount(); ++i) {
            const Vec3 a = scene.WrapNear(path->GetPointPos(i), at);
            const Vec3 b = scene.WrapNear(path->GetPointPos(i + 1), at);
            const Vec3 point = NearestOnRespawnPath(a, b, at);
            const float distance = (point - at).LengthSquared();
            if (distance < bestDistance) {
                bestDistance = distance;
                best = point;
            }
        }
    }
    RespawnAt(best, racer);
}

} // namespace kyv::ai
