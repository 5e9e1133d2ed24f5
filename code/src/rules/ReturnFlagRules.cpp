// The Return_Flag rules: settings, the set-up with the depot, the delivery
// and the bots that bring the flag home.
#include <cmath>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "rules/GameFlag.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules_ReturnFlag.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/TagPoint.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// After a delivery the bots wait 2 to 4 s before choosing again.
constexpr float kReturnFlagDecisionDelay = 2.0f;
// The factor is 2 / 32767, so the largest Rand() value of 32767 adds 2 s to the fixed delay.
constexpr float kReturnFlagDecisionSpread = 0.00006103702f;

bool ReturnFlagIsClient() {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->IsClient();
}

} // namespace

GameplayRules_ReturnFlag::GameplayRules_ReturnFlag() {
    // Starting values that hold until OnInit reads the definition and the score limit.
    m_scoreLimit = 3.0f;
    m_takeScore = 1.0f;
}

GameplayRules_ReturnFlag::~GameplayRules_ReturnFlag() {
    m_depot = kNoEntity;
}

void GameplayRules_ReturnFlag::OnInit() {
    GameplayRules::OnInit();
    ReadFiniteFloat(m_gameplayDef, "score_flag_take", m_takeScore);
    // Despite its key this is the reward for a delivery at the depot: OnEnterCheckPoint adds it to
    // the score.
    ReadFiniteFloat(m_gameplayDef, "score_flag_drop", m_deliveryScore);
    ReadFiniteFloat(m_gameplayDef, "flag_immunity_time", m_immunityTime);
    ReadFiniteFloat(m_gameplayDef, "flag_holder_handicap", m_holderHandicap);
    ReadFiniteFloat(m_gameplayDef, "mp_flag_holder_handicap", m_netHolderHandicap);
    ReadScoreLimit();
    m_lastFlagPosition = Vec3{};
}

// The depot is kept as an id and looked up on each call, so a depot that has been removed comes
// back as null. Callers must check for that.
BaseEntity* GameplayRules_ReturnFlag::GetDepot() const {
    BaseEntity* depot = EntityId::Get(m_depot);
    return depot != nullptr && !depot->IsRemoved() ? depot : nullptr;
}

bool GameplayRules_ReturnFlag::Postload() {
    if (!GameplayRules::Postload()) return false;
    // Only tests that at least one spawn point exists; the point itself is picked again at random
    // each time the flag is placed.
    if (TagPoint::FindRandom(kFlagSpawnPointPrefix) == nullptr) {
        KYV_LOG_ERROR("Not found tagpoints for flag spawn (must be named as '%s..'", kFlagSpawnPointPrefix);
        return false;
    }
    EntityContainer* container = GetEntityContainer();
    BaseEntity* named = container != nullptr ? container->FindEntityByName(kReturnFlagDepotName) : nullptr;
    // An entity of the right name that is not a checkpoint is treated like a missing one.
    CheckPoint* depot = named != nullptr && !named->IsRemoved() ? CheckPoint::Cast(named) : nullptr;
    if (depot == nullptr) {
        KYV_LOG_ERROR("Not found depot checkpoint (must be named as 'Depot1'");
        return false;
    }
    const GameLogic* logic = GetGameLogic();
    // On a server a depot still without a network id (-1) gets one. The container cannot be null
    // here, because the depot was found through it.
    if (logic != nullptr && logic->IsServer() && depot->m_netId == -1) container->SetNetId(depot, kNoEntity);
    m_depot = depot->m_id;
    // Comes last, so the flag is looked for or made only once the spawn points and the depot are
    // known to exist.
    return FindOrSpawnFlag();
}

void GameplayRules_ReturnFlag::OnStart() {
    GameplayRules::OnStart();
    // Immunity times left over from before the start are cleared for all racers.
    for (float& end : m_immunityEnd) end = 0.0f;
    if (auto* depot = CheckPoint::Cast(GetDepot())) depot->SetMarkerState(kMarkerAlwaysVisible);
    if (GameFlag* flag = GetFlag()) {
        flag->SetMarkerState(kMarkerAlwaysVisible);
        flag->CreateTrigger();
    }
    GameLogic* logic = GetGameLogic();
    if (logic != nullptr && logic->GetPlayers().CountActivePlayers() != 0) EnterState(kRulesStateReadyCheck);
}

void GameplayRules_ReturnFlag::GetFallbackDropPoint(Vec3& p) const {
    // With no spawn point p keeps the caller's value, so it should hold something usable
    // beforehand.
    if (TagPoint* point = TagPoint::FindRandom(kFlagSpawnPointPrefix)) p = point->GetWorldPosition();
}

void GameplayRules_ReturnFlag::DriveHolderBot(int32_t racer, Vehicle& vehicle) {
    (void)racer;
    BaseEntity* depot = GetDepot();
    // The pursuit is ordered only when the bot is not already heading for the depot, so it is not
    // restarted on each call.
    if (depot != nullptr && vehicle.GetPursuitTarget() != depot) vehicle.PursuitEntity(depot);
}

void GameplayRules_ReturnFlag::OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) {
    GameplayRules::OnEnterCheckPoint(checkpoint, vehicle);
    if (ReturnFlagIsClient() || CurrentStateId() != kRulesStateActive) return;
    const int32_t racer = FindPlayerSlotByEntity(vehicle);
    GameLogic* logic = GetGameLogic();
    GameFlag* flag = GetFlag();
    BaseEntity* depot = GetDepot();
    if (logic == nullptr || racer < 0 || racer >= kRacerCount || flag == nullptr || vehicle == nullptr ||
        flag->GetParent() != vehicle || depot == nullptr || checkpoint != depot)
        return;
    PlayerSlot& slot = logic->GetPlayers().GetSlot(racer);
    slot.m_score += m_deliveryScore;
    slot.m_scoreTime = GameTimeNow();
    UpdatePlaces();
    // The winning delivery ends the game at once: the flag stays on the vehicle, no return event
    // is sent and the bots get no new decision times.
    if (slot.m_score >= m_scoreLimit) {
        EnterState(kRulesStateFinish);
        return;
    }
    // The flag must leave the vehicle before it is given a place of its own in the world.
    DetachFlag(*flag);
    TagPoint* point = TagPoint::FindRandom(kFlagSpawnPointPrefix);
    // Should the spawn points be gone by now, the flag goes to the identity transform, the world
    // origin.
    flag->SetTransform(point != nullptr ? point->GetWorldTransform() : Matrix4::Identity());
    // Follows the move, so the trigger is made with the flag at its new place.
    flag->CreateTrigger();
    TriggerGameplayEvent(*this, racer, kEventFlagReturned, 0.0f);
    const float now = GameTimeNow();
    // Each entry draws its own random delay, so the bots do not all choose in the same frame.
    for (float& decision : m_nextDecision)
        decision = now + kReturnFlagDecisionDelay + float(Rand()) * kReturnFlagDecisionSpread;
    RefreshGpsTargets();
}

void GameplayRules_ReturnFlag::UpdateFlagMode() {
    if (UpdateFlagCommon() == -2) return;
    // OnEnterCheckPoint pays only if the vehicle holds the flag at the time of the call, so a
    // touch from before the flag was taken counts for nothing. Replaying the depot's touches gives
    // such a vehicle another chance; a result of -2 from UpdateFlagCommon skips this.
    if (BaseEntity* depot = GetDepot()) depot->ReplayTouches();
}

} // namespace kyv::ai
