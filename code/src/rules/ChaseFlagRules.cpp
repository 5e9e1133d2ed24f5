// The Chase_Flag rules: the rabbit on its path and the score of the racers
// within its radius.
#include <cmath>

#include "core/Log.h"
#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "rules/GameFlag.h"
#include "rules/GameplayRules_ChaseFlag.h"
#include "rules/RulesFactory.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/PathObject.h"
#include "world/entity/StateThreadBase.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// A bot is respawned after this long overturned, or standing still.
constexpr float kChaseFlagOverturnLimit = 5.0f;
constexpr float kChaseFlagStuckLimit = 10.0f;

// Null for an index out of range or without game logic, so callers can loop over racers and test
// the pointer alone.
PlayerSlot* ChaseFlagSlot(int32_t racer) {
    GameLogic* logic = GetGameLogic();
    return logic != nullptr && racer >= 0 && racer < kRacerCount ? &logic->GetPlayers().GetSlot(racer)
                                                                 : nullptr;
}

} // namespace

GameplayRules_ChaseFlag::~GameplayRules_ChaseFlag() {
    m_rabbit = kNoEntity;
}

RulesStateHandler GameplayRules_ChaseFlag::GetStateHandler(int32_t id) const {
    // Only the active state is replaced by this mode; any other id falls through to the base
    // handler.
    if (id == kRulesStateActive)
        return static_cast<RulesStateHandler>(&GameplayRules_ChaseFlag::StateChaseActive);
    return GameplayRules::GetStateHandler(id);
}

// Shared by OnPrecache and Postload, so the definition that is precached is also the one that gets
// spawned.
const char* GameplayRules_ChaseFlag::RabbitDefName() const {
    const char* text = nullptr;
    if (m_gameplayDef.GetString("rabbit_def_name", text) && text != nullptr) return text;
    return kDefaultRabbitDefName;
}

void GameplayRules_ChaseFlag::OnInit() {
    GameplayRules::OnInit();
    ReadFiniteFloat(m_gameplayDef, "max_score_per_second", m_scorePerSecond);
    // The radius is only stored here; Postload copies it to the rabbit, so this has to run first.
    ReadFiniteFloat(m_gameplayDef, "max_radius", m_radius);
    const float limit = g_svMaxScoreChaseFlag.GetFloat();
    // An infinite or NaN limit could never be reached by a score and the game would not end, so
    // the previous limit is kept.
    if (std::isfinite(limit)) m_scoreLimit = limit;
}

void GameplayRules_ChaseFlag::OnPrecache() {
    GameplayRules::OnPrecache();
    EntityDefs* defs = GetEntityDefs();
    const EntityDef* def = defs != nullptr ? defs->Find(RabbitDefName()) : nullptr;
    if (def != nullptr) EntityDef::Precache(*def);
}

// The rabbit is looked up by id on each use, so one that was removed gives null instead of a stale
// pointer.
WhiteRabbit* GameplayRules_ChaseFlag::GetRabbit() const {
    BaseEntity* entity = EntityId::Get(m_rabbit);
    if (entity == nullptr || entity->IsRemoved()) return nullptr;
    return WhiteRabbit::Cast(entity);
}

// Finds the path, then the rabbit, and joins them. The path comes first, so a level without one
// fails before anything is spawned. A rabbit placed in the level is preferred; the definition is
// used when none is found under that name or it is of another class.
bool GameplayRules_ChaseFlag::Postload() {
    if (!GameplayRules::Postload()) return false;
    EntityContainer* container = GetEntityContainer();
    BaseEntity* pathEntity = container != nullptr ? container->FindEntityByName(kChaseFlagPathName) : nullptr;
    PathObject* path =
        pathEntity != nullptr && !pathEntity->IsRemoved() ? KyvCast<PathObject>(pathEntity) : nullptr;
    if (path == nullptr) {
        KYV_LOG_ERROR("Cannot find path for chaseFlag (must be named 'ChaseFlagPath')");
        return false;
    }
    // The container needs no new check: a path can only have been found through it.
    BaseEntity* named = container->FindEntityByName(kLevelRabbitName);
    WhiteRabbit* rabbit = named != nullptr && !named->IsRemoved() ? WhiteRabbit::Cast(named) : nullptr;
    if (rabbit == nullptr) {
        const char* defName = RabbitDefName();
        BaseEntity* spawned = container->SpawnEntityByDefName(nullptr, defName);
        rabbit = spawned != nullptr ? WhiteRabbit::Cast(spawned) : nullptr;
        if (rabbit == nullptr) {
            // The definition may name an entity of some other class, which is removed again so
            // that it does not stay in the level.
            if (spawned != nullptr) spawned->Remove();
            KYV_LOG_ERROR("Cannot spawn rabbit from def '%s'", defName);
            return false;
        }
    }
    m_rabbit = rabbit->m_id;
    rabbit->m_radius = m_radius;
    rabbit->SetPath(path);
    return true;
}

void GameplayRules_ChaseFlag::OnStart() {
    GameplayRules::OnStart();
    if (WhiteRabbit* rabbit = GetRabbit()) rabbit->SetMarkerState(kMarkerAlwaysVisible);
    GameLogic* logic = GetGameLogic();
    if (logic != nullptr && logic->GetPlayers().CountActivePlayers() != 0) EnterState(kRulesStateReadyCheck);
}

void GameplayRules_ChaseFlag::OnAddRacer(int32_t racer) {
    GameplayRules::OnAddRacer(racer);
    const GameLogic* logic = GetGameLogic();
    // Clients set no target here, and slots past the human ones have no GPS to aim.
    if (racer < 0 || racer >= kHumanRacerCount || (logic != nullptr && logic->IsClient())) return;
    SetGpsTarget(GetRabbit(), racer);
}

// There is a single target in this mode, so both directions simply aim the GPS at the rabbit
// again.
void GameplayRules_ChaseFlag::OnTab(int32_t racer, int32_t backwards) {
    (void)backwards;
    if (racer < 0 || racer >= kHumanRacerCount) return;
    SetGpsTarget(GetRabbit(), racer);
}

// Stage 0 runs once: it gives bots and humans the rabbit as their target and notes the start time.
// It then moves on to stage 1, which runs UpdateChase and waits, pass after pass, until another
// state is entered.
int32_t GameplayRules_ChaseFlag::StateChaseActive(int32_t& stage) {
    switch (stage) {
    case 0: {
        WhiteRabbit* rabbit = GetRabbit();
        for (int32_t r = 0; r < kRacerCount; ++r) {
            const PlayerSlot* slot = ChaseFlagSlot(r);
            Vehicle* vehicle = GetRacerVehicle(r);
            if (slot == nullptr || vehicle == nullptr) continue;
            if (slot->m_bot)
                vehicle->PursuitEntity(rabbit);
            else if (r < kHumanRacerCount)
                SetGpsTarget(rabbit, r);
        }
        m_startTime = GameTimeNow();
        return StateContinueAt(1);
    }
    case 1:
        UpdateChase();
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

namespace {

// Each racer's vehicle, looked up by id (null: none or not a vehicle).
void ResolveChaseVehicles(const PlayerSlots& players, Vehicle* (&vehicles)[kRacerCount]) {
    for (int32_t r = 0; r < kRacerCount; ++r)
        vehicles[r] = KyvCast<Vehicle>(EntityId::Get(players.GetSlot(r).m_entity));
}

} // namespace

// Works in two passes: first bots that are stuck or have lost their path are helped, then each
// racing vehicle near the rabbit scores. The finish is entered last, once the places are up to
// date.
void GameplayRules_ChaseFlag::UpdateChase() {
    // Held by id: a rabbit removed by anybody else scores nobody and gives
    // the bots nothing to pursue.
    WhiteRabbit* rabbit = GetRabbit();
    GameLogic* logic = GetGameLogic();
    bool ended = false;
    if (logic != nullptr) {
        PlayerSlots& players = logic->GetPlayers();
        // The vehicles are looked up once for the frame, and again after a
        // respawn.
        Vehicle* vehicles[kRacerCount];
        ResolveChaseVehicles(players, vehicles);
        // Starts after the human slots, so a human's vehicle is never respawned from here. A bot
        // whose respawn delay is still running is left alone.
        for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) {
            const PlayerSlot& slot = players.GetSlot(r);
            Vehicle* vehicle = vehicles[r];
            if (slot.m_kind != kSlotRacing || !slot.m_bot || vehicle == nullptr || m_respawnDelay[r] > 0.0f)
                continue;
            if (vehicle->m_airTime > kChaseFlagOverturnLimit || vehicle->CheckWheelFlagTimeout() ||
                vehicle->m_ai.stuckTime > kChaseFlagStuckLimit) {
                RespawnRacer(r);
                // A respawn can change which vehicle a slot holds, and the scoring loop below uses
                // the same array, so old pointers must not stay in it.
                ResolveChaseVehicles(players, vehicles);
            } else if (!vehicle->m_ai.hasPath && rabbit != nullptr) {
                // Given only to a bot without a path, so one that is already on its way is not
                // sent off anew each frame.
                vehicle->PursuitEntity(rabbit);
            }
        }
        const float delta = GetGameTimer().GetDelta();
        // A frame in which no game time passes adds no points and leaves the score times alone.
        if (delta > 0.0f && rabbit != nullptr) {
            const float now = GameTimeNow();
            for (int32_t r = 0; r < kRacerCount; ++r) {
                PlayerSlot& slot = players.GetSlot(r);
                Vehicle* vehicle = vehicles[r];
                if (slot.m_kind != kSlotRacing || vehicle == nullptr) continue;
                // Written as a negated comparison so that a NaN factor is skipped too; a factor of
                // exactly 1 still scores.
                if (!(rabbit->GetRadiusFactor(*vehicle) <= 1.0f)) continue;
                // The full rate applies anywhere inside the radius, whatever the factor: 10 points
                // per second at a delta of 0.05 add 0.5.
                slot.m_score += m_scorePerSecond * delta;
                slot.m_scoreTime = now;
                // The end is only noted here, so racers later in the loop still get this frame's
                // points and UpdatePlaces ranks them before the finish.
                if (slot.m_score >= m_scoreLimit) ended = true;
            }
        }
    }
    UpdatePlaces();
    if (!ended) return;
    // The rabbit loses its path before the finish state is entered; it may be gone by then, hence
    // the check.
    if (rabbit != nullptr) rabbit->SetPath(nullptr);
    EnterState(kRulesStateFinish);
}

} // namespace kyv::ai
