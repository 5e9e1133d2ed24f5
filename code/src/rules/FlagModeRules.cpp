// What the flag-carrying modes share: taking, stealing and losing the flag,
// putting it back on the ground, the GPS targets, the bots' handicap and the
// network block.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "net/BitStreamDelta.h"
#include "physics/PhysicsOverlap.h"
#include "physics/PhysicsTraces.h"
#include "rules/CheckPoint.h"
#include "rules/GameFlag.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules_FlagModes.h"
#include "rules/RulesFactory.h"
#include "scene/Scene.h"
#include "world/ai/NavMesh.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/ObstacleList.h"
#include "world/entity/StateThreadBase.h"
#include "world/entity/TagPoint.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// A bot is respawned after this long overturned, or standing still; a
// holder loses the flag after this long overturned.
constexpr float kFlagModesBotOverturnLimit = 5.0f;
constexpr float kFlagModesBotStuckLimit = 10.0f;
constexpr float kFlagModesHolderOverturnLimit = 0.7f;
// The carrier handling applies from this long after a change of holder.
constexpr float kFlagModesCarrierDelay = 2.0f;
// A bot touching an immune holder backs off for this long.
constexpr float kFlagModesTouchImmunity = 0.5f;
constexpr float kFlagModesTouchDecisionDelay = 1.0f;
// A robbed bot drives away from the thief for a while.
constexpr float kFlagModesRobbedDecisionDelay = 3.0f;
constexpr float kFlagModesRobbedWander = 10.0f;
// The drop point search around the flag.
constexpr int32_t kFlagModesDropTries = 4;
constexpr float kFlagModesDropDistance = 5.0f;
constexpr uint32_t kFlagModesDropMask = 0x2001u;
constexpr float kFlagModesGroundRay = 2.0f;
// The handicap clamp and the base's handicap curve.
constexpr float kFlagModesHandicapMin = 0.5f;
constexpr float kFlagModesHandicapMax = 2.0f;
constexpr float kFlagModesHandicapTop = 1.05f;
constexpr float kFlagModesHandicapDrop = 0.19999993f;

class FlagModesClearOfObstacles final : public NavPointTest {
public:
    FlagModesClearOfObstacles(float radius, const BaseEntity* flag) : m_radius(radius), m_flag(flag) {}
    bool Accept(const Vec3& position) override {
        return !ObstacleList::TestSphere(m_radius, position, m_flag, false);
    }

private:
    float m_radius;
    const BaseEntity* m_flag;
};

PlayerSlot* FlagModesSlot(int32_t racer) {
    GameLogic* logic = GetGameLogic();
    return logic != nullptr && racer >= 0 && racer < kRacerCount ? &logic->GetPlayers().GetSlot(racer)
                                                                 : nullptr;
}

bool FlagModesIsClient() {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->IsClient();
}

// The horizontal unit direction of d; zero when it has no length.
Vec3 FlagModesHorizontal(const Vec3& d) {
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    // Written as a negation so that a length that is not a number also gives the zero vector
    // instead of spreading through the division.
    if (!(length > 0.0f)) return Vec3{};
    return Vec3{d.x / length, 0.0f, d.z / length};
}

} // namespace

GameplayRules_FlagModes::~GameplayRules_FlagModes() {
    m_flag = kNoEntity;
}

RulesStateHandler GameplayRules_FlagModes::GetStateHandler(int32_t id) const {
    if (id == kRulesStateActive)
        return static_cast<RulesStateHandler>(&GameplayRules_FlagModes::StateFlagActive);
    return GameplayRules::GetStateHandler(id);
}

// ---- Settings and the flag -----------------------------------------------------------------------

const char* GameplayRules_FlagModes::FlagDefName() const {
    const char* text = nullptr;
    if (m_gameplayDef.GetString("flag_def_name", text) && text != nullptr) return text;
    return kDefaultFlagDefName;
}

// The limit belongs to the game type. Without one, or with a value that is not finite, the limit
// already held stays.
void GameplayRules_FlagModes::ReadScoreLimit() {
    const Cvar* limit = GetGameLimitCvar(m_gameplayType);
    if (limit == nullptr) return;
    const float value = limit->GetFloat();
    if (std::isfinite(value)) m_scoreLimit = value;
}

void GameplayRules_FlagModes::OnPrecache() {
    GameplayRules::OnPrecache();
    EntityDefs* defs = GetEntityDefs();
    const EntityDef* def = defs != nullptr ? defs->Find(FlagDefName()) : nullptr;
    if (def != nullptr) EntityDef::Precache(*def);
}

// The id is resolved afresh at each call and the answer is null for a flag that is gone, removed
// or of another class. Don't keep the pointer across ResetFlag or a respawn, either of which may
// replace the flag.
GameFlag* GameplayRules_FlagModes::GetFlag() const {
    BaseEntity* entity = EntityId::Get(m_flag);
    if (entity == nullptr || entity->IsRemoved()) return nullptr;
    return GameFlag::Cast(entity);
}

// A flag placed in the level wins over spawning one. When a flag is spawned but the level has no
// spawn point, that is only logged: the flag stays where it appeared and the call still succeeds.
bool GameplayRules_FlagModes::FindOrSpawnFlag() {
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return false;
    BaseEntity* named = container->FindEntityByName(kLevelFlagName);
    GameFlag* flag = named != nullptr && !named->IsRemoved() ? GameFlag::Cast(named) : nullptr;
    if (flag == nullptr) {
        const char* defName = FlagDefName();
        BaseEntity* spawned = container->SpawnEntityByDefName(nullptr, defName);
        flag = spawned != nullptr ? GameFlag::Cast(spawned) : nullptr;
        if (flag == nullptr) {
            if (spawned != nullptr) spawned->Remove();
            KYV_LOG_ERROR("Cannot spawn flag from def '%s'", defName);
            return false;
        }
        if (TagPoint* point = TagPoint::FindRandom(kFlagSpawnPointPrefix))
            flag->SetTransform(point->GetWorldTransform());
        else
            KYV_LOG_ERROR("Cannot found point to spawn flag (must be named as '%s..')",
                          kFlagSpawnPointPrefix);
    }
    m_flag = flag->m_id;
    // ResetFlag uses this position to bring a flag back if the entity itself disappears.
    m_lastFlagPosition = flag->GetWorldPosition();
    return true;
}

// The holder is worked out from what the flag is attached to, not from m_carrier. A flag lying
// free, or attached to something without a racer slot, gives -1.
int32_t GameplayRules_FlagModes::GetFlagHolderRacer() const {
    const GameFlag* flag = GetFlag();
    const BaseEntity* parent = flag != nullptr ? flag->GetParent() : nullptr;
    if (parent == nullptr) return -1;
    const int32_t racer = FindPlayerSlotByEntity(parent);
    return racer >= 0 && racer < kRacerCount ? racer : -1;
}

int32_t GameplayRules_FlagModes::GetGameFlagEntityId() const {
    const GameFlag* flag = GetFlag();
    return flag != nullptr ? flag->m_id.value : -1;
}

bool GameplayRules_FlagModes::IsNetOrSplitGame() const {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && (logic->IsMultiplayer() || logic->IsSplitScreen());
}

void GameplayRules_FlagModes::StopRules() {
    m_stateId = kRulesStateNone;
    m_stateThread.Clear();
}

// ---- Immunity and carriers -----------------------------------------------------------------------

void GameplayRules_FlagModes::SetRacerImmunity(int32_t racer, float seconds) {
    if (racer < 0) return;
    const float until = GameTimeNow() + seconds;
    // An index past the last racer means everyone. The end time is replaced, not extended, so a
    // shorter time given later cuts a longer immunity short.
    if (racer >= kRacerCount) {
        for (float& end : m_immunityEnd) end = until;
        return;
    }
    m_immunityEnd[racer] = until;
}

bool GameplayRules_FlagModes::IsRacerImmune(int32_t racer) const {
    return racer >= 0 && racer < kRacerCount && m_immunityEnd[racer] > GameTimeNow();
}

bool GameplayRules_FlagModes::IsCarrier(int32_t racer) const {
    return racer >= 0 && racer < kRacerCount && m_carrier[racer];
}

void GameplayRules_FlagModes::BindFlagTo(GameFlag& flag, int32_t racer, Vehicle& vehicle) {
    BaseEntity::BindChildToBoneName(kFlagBoneName, &flag, &vehicle);
    if (racer >= 0 && racer < kRacerCount) {
        m_carrier[racer] = true;
        // The carrier mark changes at once but its time is set 2 s ahead; ClearCarrier does the
        // same when the flag leaves.
        m_carrierTime[racer] = GameTimeNow() + kFlagModesCarrierDelay;
    }
    // Network and split-screen games give the holder a fixed handicap here, kept within 0.5 to 2.
    // ClearCarrier puts it back to 1, so binding and clearing must stay paired.
    if (IsNetOrSplitGame())
        vehicle.m_handicap = std::clamp(m_netHolderHandicap, kFlagModesHandicapMin, kFlagModesHandicapMax);
}

// A racer of -1 is accepted: the carrier entry is skipped, but a vehicle without a slot still gets
// its handicap back.
void GameplayRules_FlagModes::ClearCarrier(int32_t racer, Vehicle* vehicle) {
    if (racer >= 0 && racer < kRacerCount) {
        m_carrier[racer] = false;
        m_carrierTime[racer] = GameTimeNow() + kFlagModesCarrierDelay;
    }
    if (vehicle != nullptr && IsNetOrSplitGame()) vehicle->m_handicap = 1.0f;
}

// The flag comes off whatever holds it, and -1 covers a free flag, a parent that is no vehicle and
// a vehicle without a slot. The parent is fetched first because the link is gone after the
// removal.
int32_t GameplayRules_FlagModes::DetachFlag(GameFlag& flag) {
    BaseEntity* parent = flag.GetParent();
    if (parent == nullptr) return -1;
    parent->RemoveChild(&flag);
    Vehicle* vehicle = KyvCast<Vehicle>(parent);
    if (vehicle == nullptr) return -1;
    const int32_t racer = FindPlayerSlotByEntity(vehicle);
    const int32_t held = racer >= 0 && racer < kRacerCount ? racer : -1;
    ClearCarrier(held, vehicle);
    return held;
}

// ---- Putting the flag back -----------------------------------------------------------------------

void GameplayRules_FlagModes::ResetFlag() {
    // Works in two steps: first make sure a flag exists, then find a place for it, detach it and
    // set it down. Callers that need the holder must ask before this call, since the flag is free
    // afterwards.
    GameFlag* flag = GetFlag();
    if (flag == nullptr) {
        EntityContainer* container = GetEntityContainer();
        const char* defName = FlagDefName();
        BaseEntity* spawned =
            container != nullptr ? container->SpawnEntityByDefName(nullptr, defName) : nullptr;
        flag = spawned != nullptr ? GameFlag::Cast(spawned) : nullptr;
        if (flag == nullptr) {
            if (spawned != nullptr) spawned->Remove();
            KYV_LOG_ERROR("Cannot spawn flag from def '%s'", defName);
            m_flag = kNoEntity;
            // The mode cannot run without a flag, so a failed spawn ends the rules instead of
            // trying again at each update.
            StopRules();
            return;
        }
        m_flag = flag->m_id;
        Vec3 start = m_lastFlagPosition;
        // A position of exactly zero is taken as none recorded, so the search starts from where
        // the new flag appeared.
        if (start.x == 0.0f && start.y == 0.0f && start.z == 0.0f) {
            start = flag->GetWorldPosition();
            GetFallbackDropPoint(start);
        }
        flag->SetTransform(Matrix4::FromTranslation(start));
        flag->SetMarkerState(kMarkerAlwaysVisible);
    }

    // A drop point beside the flag, on the navigation mesh and clear of
    // obstacles and bodies.
    Vec3 p = flag->GetWorldPosition();
    const Vec3 boxMin = flag->m_localBoundsMin;
    const Vec3 boxMax = flag->m_localBoundsMax;
    const Vec3 diagonal = boxMax - boxMin;
    // The radius of the sphere around the flag's box, half its diagonal: a box of 2 by 2 by 1 has
    // a diagonal of 3 and gives 1.5.
    const float radius =
        0.5f * std::sqrt(diagonal.x * diagonal.x + diagonal.y * diagonal.y + diagonal.z * diagonal.z);
    NavMesh& mesh = GetNavMesh();
    bool found = false;
    for (int32_t attempt = 0; attempt < kFlagModesDropTries && !found; ++attempt) {
        // Spreads the draw over a full turn: 0 gives -180 degrees and 16384 about 0. The candidate
        // then lies 5 units from the flag in that direction.
        const float yaw = (float(Rand()) * 0.010986663f - 180.0f) * kFlagRadiansPerDegree;
        Vec3 candidate =
            p + Vec3{-kFlagModesDropDistance * std::sin(yaw), 0.0f, -kFlagModesDropDistance * std::cos(yaw)};
        // The mesh may move the candidate, so this has to come before the two tests, which must
        // judge the place where the flag will really lie.
        if (mesh.IsReady()) candidate = mesh.GetNearestPointOnMesh(candidate, nullptr);
        if (ObstacleList::TestSphere(radius, candidate, flag, false)) continue;
        if (PhysicsShared_TestBox(candidate + boxMin, candidate + boxMax, kFlagModesDropMask)) continue;
        p = candidate;
        found = true;
    }
    // After four refused tries p is still the flag's own position, and the fallback search starts
    // from there.
    if (!found) GetFallbackDropPoint(p);
    TraceResult hit;
    // A vertical line from 2 above to 2 below the point sets the flag on the surface it meets:
    // with p at height 10 and ground at 8.5, the flag goes to 8.5. With no hit the height stays.
    // The flag is left out so that the line cannot hit it.
    TraceLineIgnoreEntity(flag, p + Vec3{0.0f, kFlagModesGroundRay, 0.0f},
                          p - Vec3{0.0f, kFlagModesGroundRay, 0.0f}, hit, 3u, 3u);
    if (hit.m_hits != 0 && IsFinite(hit.m_point)) p = hit.m_point;

    // The search above used the position of the flag while still attached, so the drop is beside
    // the holder. It must be free before it is placed, or it would remain tied to the vehicle.
    const int32_t loser = DetachFlag(*flag);
    // OnTouchBonus refuses an immune racer, so the loser cannot pick the flag up again at once and
    // the others get a chance.
    if (loser >= 0) SetRacerImmunity(loser, m_immunityTime);
    flag->SetTransform(Matrix4::FromTranslation(p));
    // Without a trigger body the flag could not be touched, and so not taken again.
    if (flag->m_physicsObject == nullptr) flag->CreateTrigger();
    RefreshGpsTargets();
}

// ---- GPS targets ---------------------------------------------------------------------------------

void GameplayRules_FlagModes::RefreshGpsTargets() {
    GameFlag* flag = GetFlag();
    if (flag == nullptr) return;
    BaseEntity* parent = flag->GetParent();
    for (int32_t r = 0; r < kHumanRacerCount; ++r) {
        const PlayerSlot* slot = FlagModesSlot(r);
        Vehicle* vehicle = GetRacerVehicle(r);
        if (slot == nullptr || slot->m_kind != kSlotRacing || vehicle == nullptr) continue;
        // The holder is guided to the goal. Everyone else is guided to the carrier, or to the flag
        // itself while it lies free. This depends on the current parent, so it must be called
        // after each change of holder.
        if (parent == vehicle)
            SetGpsTarget(GetGoalEntity(), r);
        else
            SetGpsTarget(parent != nullptr ? parent : flag, r);
    }
}

void GameplayRules_FlagModes::OnTab(int32_t racer, int32_t backwards) {
    (void)backwards;
    if (racer < 0 || racer >= kHumanRacerCount) return;
    GameFlag* flag = GetFlag();
    BaseEntity* parent = flag != nullptr ? flag->GetParent() : nullptr;
    Vehicle* vehicle = GetRacerVehicle(racer);
    // While the flag lies free there is no target: the arrow goes off until
    // the next refresh.
    SetGpsTarget(parent != nullptr && parent == vehicle ? GetGoalEntity() : parent, racer);
}

// ---- Racers --------------------------------------------------------------------------------------

void GameplayRules_FlagModes::OnAddRacer(int32_t racer) {
    GameplayRules::OnAddRacer(racer);
    if (racer < 0 || racer >= kHumanRacerCount || FlagModesIsClient()) return;
    SetGpsTarget(GetFlag(), racer);
}

void GameplayRules_FlagModes::OnRemoveRacer(int32_t racer) {
    BaseEntity* entity = EntityId::Get(m_flag);
    if (entity != nullptr && entity->IsRemoved()) m_flag = kNoEntity;
    // This comes before the base removes the racer, because the holder test needs the vehicle
    // still attached to the flag and known to its slot. A flag that has disappeared is replaced on
    // the same occasion.
    if (!FlagModesIsClient() && (GetFlag() == nullptr || (racer >= 0 && GetFlagHolderRacer() == racer)))
        ResetFlag();
    GameplayRules::OnRemoveRacer(racer);
}

bool GameplayRules_FlagModes::RespawnRacer(int32_t racer) {
    const bool respawned = GameplayRules::RespawnRacer(racer);
    // If the flag is still attached after the base respawn, it is dropped. Noting the loser keeps
    // that racer from scoring by picking it up again.
    if (respawned && racer >= 0 && GetFlagHolderRacer() == racer) {
        ResetFlag();
        m_lastLoser = racer;
    }
    return respawned;
}

void GameplayRules_FlagModes::PlayerWantRespawn(int32_t racer) {
    RespawnRacer(racer);
    // After a successful respawn the flag is already free and this test fails. It matters when the
    // respawn is refused: the player who asked for it gives up the flag all the same.
    if (racer >= 0 && GetFlagHolderRacer() == racer) {
        ResetFlag();
        m_lastLoser = racer;
    }
}

// ---- Take and steal ------------------------------------------------------------------------------

bool GameplayRules_FlagModes::OnTouchBonus(BaseEntity* vehicle, BaseEntity* bonus) {
    // The answer is false for a touch that is refused and true for one that is taken. A bonus
    // other than the mode's flag also gets true, with no effect.
    if (FlagModesIsClient() || CurrentStateId() != kRulesStateActive) return false;
    GameFlag* flag = GetFlag();
    if (flag == nullptr || bonus != flag) return true;
    if (flag->GetParent() != nullptr || flag->IsBlinking()) return false;
    const int32_t racer = FindPlayerSlotByEntity(vehicle);
    PlayerSlot* slot = FlagModesSlot(racer);
    Vehicle* taker = KyvCast<Vehicle>(vehicle);
    if (slot == nullptr || taker == nullptr || IsRespawnPending(racer) || taker->m_ghost ||
        IsRacerImmune(racer))
        return false;

    // The blink shields the new holder: OnVehiclesCollide allows no steal while it lasts.
    flag->Blink(m_immunityTime);
    BindFlagTo(*flag, racer, *taker);
    // The racer recorded as having lost the flag gets no points for taking it back. The record is
    // cleared at the end of each take, so it affects just the next one.
    if (racer != m_lastLoser) {
        slot->m_score += m_takeScore;
        slot->m_scoreTime = GameTimeNow();
    }
    UpdatePlaces();
    // A winning take goes straight to the finish state and skips the event, the mode's own
    // reaction and the new GPS targets.
    if (slot->m_score >= m_scoreLimit) {
        EnterState(kRulesStateFinish);
        m_lastLoser = -1;
        return true;
    }
    TriggerGameplayEvent(*this, racer, kEventFlagSeized, 0.0f);
    OnFlagSeized();
    RefreshGpsTargets();
    m_lastLoser = -1;
    return true;
}

void GameplayRules_FlagModes::OnVehiclesCollide(BaseEntity* vehicle, BaseEntity* other) {
    if (FlagModesIsClient() || CurrentStateId() != kRulesStateActive) return;
    GameplayRules::OnVehiclesCollide(vehicle, other);
    GameFlag* flag = GetFlag();
    int32_t holderRacer = FindPlayerSlotByEntity(vehicle);
    int32_t takerRacer = FindPlayerSlotByEntity(other);
    if (flag == nullptr || holderRacer < 0 || holderRacer >= kRacerCount || takerRacer < 0 ||
        takerRacer >= kRacerCount)
        return;
    Vehicle* holder = KyvCast<Vehicle>(vehicle);
    Vehicle* taker = KyvCast<Vehicle>(other);
    if (holder == nullptr || taker == nullptr) return;
    // The pair can arrive in either order, so the sides are swapped until holder is the one the
    // flag hangs on. If neither has it, the test below ends the matter.
    if (flag->GetParent() == taker) {
        std::swap(holder, taker);
        std::swap(holderRacer, takerRacer);
    }
    if (flag->GetParent() != holder) return;
    if (IsRespawnPending(takerRacer) || taker->m_ghost) return;
    if (IsRacerImmune(takerRacer)) {
        // An immune racer who keeps touching the holder renews the immunity. With 3 s of immunity,
        // a touch at 10 s moves the end to 13 s, so the racer has to stay clear that long before a
        // steal can count.
        SetRacerImmunity(takerRacer, m_immunityTime);
        return;
    }
    if (flag->IsBlinking()) return;

    // The flag passes directly from one vehicle to the other without ResetFlag. The old holder is
    // cleared before the new one is bound, and becomes immune so that the same contact cannot take
    // the flag straight back.
    flag->Blink(m_immunityTime);
    holder->RemoveChild(flag);
    ClearCarrier(holderRacer, holder);
    SetRacerImmunity(holderRacer, m_immunityTime);
    BindFlagTo(*flag, takerRacer, *taker);
    TriggerGameplayEvent(*this, kAllRacers, kEventFlagStolen, 0.0f);
    RefreshGpsTargets();
    if (BaseEntity* goal = GetGoalEntity()) goal->ReplayTouches();

    if (holderRacer >= kHumanRacerCount) {
        // The decision times cover bots alone, so the index is counted from the first bot slot.
        // Until the time is up UpdateFlagCommon gives no new order, which lets the drive away from
        // the thief play out.
        m_nextDecision[holderRacer - kHumanRacerCount] = GameTimeNow() + kFlagModesRobbedDecisionDelay;
        const Vec3 away =
            FlagModesHorizontal(GetScene().WrapDelta(holder->GetWorldPosition(), taker->GetWorldPosition()));
        holder->DriveWander(kFlagModesRobbedWander, &away);
    }
}

// ---- The running game ----------------------------------------------------------------------------

int32_t GameplayRules_FlagModes::StateFlagActive(int32_t& stage) {
    // Stage 0 sends the bots after the flag, points the human racers' arrows at it and starts the
    // clock; stage 1 then repeats the mode's update while the state lasts.
    switch (stage) {
    case 0: {
        GameFlag* flag = GetFlag();
        for (int32_t r = 0; r < kRacerCount; ++r) {
            const PlayerSlot* slot = FlagModesSlot(r);
            Vehicle* vehicle = GetRacerVehicle(r);
            if (slot == nullptr || vehicle == nullptr) continue;
            if (slot->m_bot)
                vehicle->PursuitEntity(flag);
            else if (r < kHumanRacerCount)
                SetGpsTarget(flag, r);
        }
        m_startTime = GameTimeNow();
        return StateContinueAt(1);
    }
    case 1:
        UpdateFlagMode();
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

// Answers -2 without a flag, -1 when no racer holds it, else the holder's slot. The flag handed
// out through frameFlag is updated again after each bot respawn, but not after the overturn drop
// at the end.
int32_t GameplayRules_FlagModes::UpdateFlagCommon(GameFlag** frameFlag) {
    GameFlag* flag = GetFlag();
    if (frameFlag != nullptr) *frameFlag = flag;
    if (flag == nullptr) return -2;
    // Recorded at each update so that a replacement flag appears where the lost one was last seen.
    m_lastFlagPosition = flag->GetWorldPosition();
    Vehicle* holder = KyvCast<Vehicle>(flag->GetParent());
    // The bots chase the carrier when there is one and the free flag otherwise.
    BaseEntity* chase = holder != nullptr ? static_cast<BaseEntity*>(holder) : flag;
    // Only a bot's respawn changes the flag within the frame.
    bool holderBlinking = holder != nullptr && flag->IsBlinking();
    const float now = GameTimeNow();
    const GameLogic* logic = GetGameLogic();

    for (int32_t r = kHumanRacerCount; r < kRacerCount && logic != nullptr; ++r) {
        const PlayerSlot& slot = logic->GetPlayers().GetSlot(r);
        if (slot.m_kind != kSlotRacing || !slot.m_bot || m_respawnDelay[r] > 0.0f) continue;
        Vehicle* vehicle = KyvCast<Vehicle>(EntityId::Get(slot.m_entity));
        if (vehicle == nullptr) continue;
        if (vehicle->m_airTime > kFlagModesBotOverturnLimit || vehicle->CheckWheelFlagTimeout() ||
            vehicle->m_ai.stuckTime > kFlagModesBotStuckLimit) {
            // A respawn can drop the flag or replace the entity, which would leave flag, holder
            // and chase pointing at the old situation. All of them are fetched again before the
            // next bot is handled.
            RespawnRacer(r);
            // The respawn may have put the flag back or replaced it.
            flag = GetFlag();
            if (frameFlag != nullptr) *frameFlag = flag;
            if (flag == nullptr) return -2;
            holder = KyvCast<Vehicle>(flag->GetParent());
            chase = holder != nullptr ? static_cast<BaseEntity*>(holder) : flag;
            holderBlinking = holder != nullptr && flag->IsBlinking();
            logic = GetGameLogic();
            continue;
        }
        float& decision = m_nextDecision[r - kHumanRacerCount];
        // A bot pressing against a holder who cannot be robbed yet becomes immune for half a
        // second and gets no new orders for one second. Both are renewed while the contact lasts.
        if (holderBlinking && holder != vehicle && vehicle->IsTouching(holder)) {
            m_immunityEnd[r] = now + kFlagModesTouchImmunity;
            decision = now + kFlagModesTouchDecisionDelay;
        }
        if (now < decision) continue;
        if (holder == vehicle) {
            DriveHolderBot(r, *vehicle);
        } else if (vehicle->GetPursuitTarget() != chase) {
            // The order is given only when the target differs, so a pursuit already under way is
            // not restarted at each update.
            vehicle->PursuitEntity(chase);
        }
    }

    if (holder == nullptr) return -1;
    const int32_t holderRacer = FindPlayerSlotByEntity(holder);
    if (holderRacer < 0 || holderRacer >= kRacerCount) return -1;
    // The holder is allowed just 0.7 s, far below the 5 s after which a bot is respawned, so an
    // overturned carrier loses the flag well before any respawn.
    if (holder->m_airTime > kFlagModesHolderOverturnLimit) {
        ResetFlag();
        // The holder's slot was saved before ResetFlag detached the flag; asking for the holder
        // now would give -1.
        m_lastLoser = holderRacer;
        TriggerGameplayEvent(*this, holderRacer, kEventFlagLost, 0.0f);
        return -1;
    }
    return holderRacer;
}

// ---- The bots' handicap --------------------------------------------------------------------------

void GameplayRules_FlagModes::UpdateBotHandicap() {
    GameLogic* logic = GetGameLogic();
    // Racer 0 is the yardstick for every bot, so nothing is adjusted while that slot is not
    // active.
    if (logic == nullptr || !IsRacerActive(0)) return;
    const PlayerSlots& players = logic->GetPlayers();
    const float maxScore = GetMaxScore();
    // A limit of 0 (or less) has no lead to measure.
    const bool scored = maxScore > 0.0f;
    const float playerScore = players.GetSlot(0).m_score;
    // Falls evenly with the player's progress, from 1.05 at no score to 0.85 at the limit.
    const float base =
        scored ? kFlagModesHandicapTop - playerScore / maxScore * kFlagModesHandicapDrop : 1.0f;
    const GameFlag* flag = GetFlag();
    const BaseEntity* parent = flag != nullptr ? flag->GetParent() : nullptr;
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) {
        if (!IsRacerActive(r)) continue;
        Vehicle* vehicle = GetRacerVehicle(r);
        if (vehicle == nullptr) continue;
        const PlayerSlot& slot = players.GetSlot(r);
        // Half the player's lead as a share of the limit. With a limit of 100, a player on 60 and
        // a bot on 20, the lead adds 0.2 to a base of 0.93, giving 1.13. A bot that is ahead gets
        // a negative lead and a lower factor.
        const float lead = scored ? (playerScore - slot.m_score) / maxScore * 0.5f : 0.0f;
        float factor = m_handicapCoef * ((lead + base) * slot.m_handicap);
        if (parent != nullptr && parent == vehicle) {
            // The holder's coefficient works in opposite directions. With 0.8, a factor of 1
            // becomes 1.25 while the flag blinks and 0.8 afterwards. A coefficient of 0 is left
            // out of the division.
            if (flag->IsBlinking()) {
                if (m_holderHandicap != 0.0f) factor /= m_holderHandicap;
            } else {
                factor *= m_holderHandicap;
            }
        }
        // A result that is not finite keeps the vehicle's previous handicap; others are held
        // between 0.5 and 2.
        if (std::isfinite(factor))
            vehicle->m_handicap = std::clamp(factor, kFlagModesHandicapMin, kFlagModesHandicapMax);
    }
}

// ---- Network block -------------------------------------------------------------------------------

void GameplayRules_FlagModes::WriteNetState(kyvNet::BitStreamDelta& stream) {
    GameplayRules::WriteNetState(stream);
    const GameFlag* flag = GetFlag();
    // The flag is named by its network id, which the reader looks up among its own entities. All
    // bits set stands for no flag.
    stream.WriteU32(flag != nullptr ? uint32_t(flag->m_netId) : 0xFFFFFFFFu);
}

void GameplayRules_FlagModes::ReadNetState(kyvNet::BitStreamDelta& stream) {
    GameplayRules::ReadNetState(stream);
    const uint32_t netId = stream.ReadU32();
    // A failed read leaves the flag as it was, although the base part has already been read by
    // then.
    if (stream.IsFailed()) return;
    m_flag = kNoEntity;
    // Covers the no-flag value and any other id that would turn negative in the signed conversion
    // below.
    if (netId > 0x7FFFFFFFu) return;
    const EntityContainer* container = GetEntityContainer();
    BaseEntity* entity =
        container != nullptr ? container->GetEntityByNetId(EntityId(int32_t(netId))) : nullptr;
    // An id that matches no live flag here leaves the client without one until a later block names
    // a flag it can find.
    if (entity != nullptr && !entity->IsRemoved() && GameFlag::Cast(entity) != nullptr) m_flag = entity->m_id;
}

} // namespace kyv::ai
