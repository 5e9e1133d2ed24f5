// The Greed rules: settings, the spawn points, dropping and collecting the
// six bonuses, the bots' choice of bonus and the GPS targets.
#include <cfloat>
#include <cmath>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "rules/Bonus.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules_Greed.h"
#include "rules/RulesFactory.h"
#include "rules/RulesStatistics.h"
#include "scene/Scene.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/StateThreadBase.h"
#include "world/entity/TagPoint.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// A bot is respawned after this long overturned, or standing still.
constexpr float kGreedOverturnedLimit = 5.0f;
constexpr float kGreedStuckLimit = 10.0f;
// Every bot chooses again at least this often.
constexpr float kGreedPlanInterval = 6.0f;
// A rival counts as closer to a bonus only when it is this much closer.
constexpr float kGreedCloserMargin = 5.0f;

PlayerSlot* GreedSlot(int32_t racer) {
    GameLogic* logic = GetGameLogic();
    return logic != nullptr && racer >= 0 && racer < kRacerCount ? &logic->GetPlayers().GetSlot(racer)
                                                                 : nullptr;
}

bool GreedIsClient() {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->IsClient();
}

void GreedPrecacheDefByName(const char* name) {
    EntityDefs* defs = GetEntityDefs();
    // A null, empty or unknown name is passed over without a message, as the parachute and flare
    // of a bonus are optional here. A missing bonus def itself is logged in OnPrecache.
    const EntityDef* def = defs != nullptr && name != nullptr && name[0] != '\0' ? defs->Find(name) : nullptr;
    if (def != nullptr) EntityDef::Precache(*def);
}

} // namespace

GameplayRules_Greed::~GameplayRules_Greed() {
    m_spawnPointCount = 0;
}

RulesStateHandler GameplayRules_Greed::GetStateHandler(int32_t id) const {
    // Only the running state has a handler of its own; all other ids go to the base rules.
    if (id == kRulesStateActive)
        return static_cast<RulesStateHandler>(&GameplayRules_Greed::StateGreedActive);
    return GameplayRules::GetStateHandler(id);
}

// ---- Settings and set-up ------------------------------------------------------------------------

void GameplayRules_Greed::OnInit() {
    GameplayRules::OnInit();
    const float limit = g_svMaxScoreGreed.GetFloat();
    // A limit that is not finite is ignored. Against NaN the score test in OnTouchBonus would
    // never be true and the game could not end by score.
    if (std::isfinite(limit)) m_scoreLimit = limit;
    ReadFiniteFloat(m_gameplayDef, "score_for_gold", m_goldScore);
    ReadFiniteFloat(m_gameplayDef, "score_for_silver", m_silverScore);
    ReadFiniteFloat(m_gameplayDef, "score_for_bronze", m_bronzeScore);
    ReadFiniteFloat(m_gameplayDef, "bonus_respawn_timer", m_bonusRespawnDelay);
}

const char* GameplayRules_Greed::DefNameOfKind(int32_t kind) const {
    static constexpr const char* kKeys[3] = {"gold_bonus_def_name", "silver_bonus_def_name",
                                             "bronze_bonus_def_name"};
    // The order gold, silver, bronze is the kind number 0, 1, 2. The event tables and the score
    // array are indexed the same way, so they must change together.
    static constexpr const char* kDefaults[3] = {"GoldBonus", "SilverBonus", "BronzeBonus"};
    if (kind < 0 || kind > 2) return "";
    const char* name = kDefaults[kind];
    const char* text = nullptr;
    // The table's text replaces the default whenever the key is there, even if that text is empty.
    // SpawnBonuses checks for that case and stops the rules.
    if (m_gameplayDef.GetString(kKeys[kind], text) && text != nullptr) name = text;
    return name;
}

void GameplayRules_Greed::OnPrecache() {
    GameplayRules::OnPrecache();
    EntityDefs* defs = GetEntityDefs();
    for (int32_t kind = 0; kind < 3; ++kind) {
        const char* name = DefNameOfKind(kind);
        const EntityDef* def = defs != nullptr ? defs->Find(name) : nullptr;
        // A missing def does not fail the load at this point; the loop goes on so that the other
        // kinds are still precached.
        if (def == nullptr) {
            KYV_LOG_ERROR("Can not find def '%s' for bonus", name);
            continue;
        }
        EntityDef::Precache(*def);
        GreedPrecacheDefByName(def->GetText("parachute_def"));
        GreedPrecacheDefByName(def->GetText("flare_def"));
    }
}

bool GameplayRules_Greed::Postload() {
    if (!GameplayRules::Postload()) return false;
    TagPoint* points[TagPoint::kMaxBonusSpawnPoints] = {};
    const int32_t found = TagPoint::GetBonusSpawnPoints(points);
    m_spawnPointCount = 0;
    float highest = 0.0f;
    // Null entries are skipped and points beyond kGreedMaxSpawnPoints are dropped, so
    // m_spawnPoints is filled without gaps up to m_spawnPointCount.
    for (int32_t i = 0; i < found && m_spawnPointCount < kGreedMaxSpawnPoints; ++i) {
        if (points[i] == nullptr) continue;
        m_spawnPoints[m_spawnPointCount++] = points[i]->m_id;
        const float height = points[i]->GetWorldPosition().y;
        // The search starts from 0, so on a map whose points all lie below 0 the drop height is
        // measured from 0 and not from the highest point.
        if (std::isfinite(height) && height > highest) highest = height;
    }
    // The default is set again on each load because the highest point is added below; otherwise a
    // second load would add it twice. With points at 12 and 40 and no setting, bonuses drop from
    // 150 + 40 = 190.
    m_spawnHeight = 150.0f;
    // The level's value wins over the gameplay table's, which is read only when the level gives
    // none.
    if (!ReadFiniteFloat(m_levelDef, "bonus_spawn_height", m_spawnHeight))
        ReadFiniteFloat(m_gameplayDef, "bonus_spawn_height", m_spawnHeight);
    m_spawnHeight += highest;
    // At least one point per bonus slot is required, and the level load fails otherwise.
    if (m_spawnPointCount < kGreedBonusCount) {
        KYV_LOG_ERROR("Not enough 'BonusSpawnPoints' found on map (need at least %d and found only %d)",
                      kGreedBonusCount, m_spawnPointCount);
        return false;
    }
    return true;
}

void GameplayRules_Greed::OnStart() {
    GameplayRules::OnStart();
    GameLogic* logic = GetGameLogic();
    // Without an active player the ready check is not entered.
    if (logic != nullptr && logic->GetPlayers().CountActivePlayers() != 0) EnterState(kRulesStateReadyCheck);
}

void GameplayRules_Greed::OnAddRacer(int32_t racer) {
    GameplayRules::OnAddRacer(racer);
    if (racer < 0 || racer >= kRacerCount) return;
    // The count is cleared before the early return, so a racer joining in any state starts without
    // the gold pickups of whoever held the slot before.
    m_goldCount[racer] = 0;
    if (GreedIsClient() || !IsActiveState()) return;
    // A racer in 8..15 is planned alone, without disturbing the other bots. A number below 8 given
    // to PlanBots would plan all bots, so players take the GPS path instead.
    if (racer >= kHumanRacerCount)
        PlanBots(racer);
    else
        RefreshGpsTargets();
}

void GameplayRules_Greed::StopRules() {
    // This runs when a bonus cannot be placed. SpawnBonuses then answers false, and its callers
    // return without aiming anybody.
    m_stateId = kRulesStateNone;
    m_stateThread.Clear();
}

// ---- The bonuses --------------------------------------------------------------------------------

BaseEntity* GameplayRules_Greed::BonusOfSlot(int32_t slot) const {
    if (slot < 0 || slot >= kGreedBonusCount) return nullptr;
    BaseEntity* bonus = EntityId::Get(m_bonuses[slot]);
    // Slots hold ids and not pointers, so a bonus that has left the world reads as an empty slot.
    return bonus != nullptr && !bonus->IsRemoved() ? bonus : nullptr;
}

int32_t GameplayRules_Greed::SlotOfBonus(const BaseEntity* bonus) const {
    // The null test is essential: an empty slot also answers null from BonusOfSlot, so a null
    // target would otherwise match the first empty slot.
    if (bonus == nullptr) return -1;
    for (int32_t k = 0; k < kGreedBonusCount; ++k)
        if (BonusOfSlot(k) == bonus) return k;
    return -1;
}

// Fills each slot that has neither a live bonus nor a running respawn timer, so one call serves
// the first drop, a collection and a timer running out. On failure the rules are already stopped,
// and bonuses placed earlier in the loop stay in the world.
bool GameplayRules_Greed::SpawnBonuses(bool announce) {
    static constexpr int32_t kDropEvents[3] = {kEventDropBonusGold, kEventDropBonusSilver,
                                               kEventDropBonusBronze};
    EntityContainer* container = GetEntityContainer();
    for (int32_t k = 0; k < kGreedBonusCount; ++k) {
        if (BonusOfSlot(k) != nullptr || m_respawnTimer[k] > 0.0f) continue;
        const int32_t kind = kGreedKindOfSlot[k];
        const char* defName = DefNameOfKind(kind);
        if (defName[0] == '\0') {
            KYV_LOG_ERROR("Not seted gameplay bonus def name");
            StopRules();
            return false;
        }
        BaseEntity* spawned =
            container != nullptr ? container->SpawnEntityByDefName(nullptr, defName) : nullptr;
        PhysBonus* bonus = spawned != nullptr ? PhysBonus::Cast(spawned) : nullptr;
        // An entity that is not a PhysBonus, or that has no point to drop at, is removed here,
        // because no slot would refer to it afterwards.
        if (spawned != nullptr && (bonus == nullptr || m_spawnPointCount <= 0)) spawned->Remove();
        if (bonus == nullptr || m_spawnPointCount <= 0) {
            KYV_LOG_ERROR("Cannot spawn gameplay bonus from def '%s'", defName);
            StopRules();
            return false;
        }
        // Not where any bonus dropped last (with enough points), never where
        // this one did (with more than one point).
        int32_t m = 0;
        // The draw is repeated until a point is allowed, and one always is. The first rule applies
        // only from seven points, where the six remembered ones leave at least one free; the
        // second excludes a single point out of two or more.
        for (;;) {
            m = Rand() % m_spawnPointCount;
            bool taken = false;
            if (m_spawnPointCount >= kGreedBonusCount + 1)
                for (int32_t other : m_lastSpawnPoint) taken = taken || other == m;
            if (m_spawnPointCount >= 2 && m_lastSpawnPoint[k] == m) taken = true;
            if (!taken) break;
        }
        // The first drop of the game passes announce as false, so the opening set of bonuses
        // raises no drop events.
        if (announce) TriggerGameplayEvent(*this, kAllRacers, kDropEvents[kind], 0.0f);
        m_lastSpawnPoint[k] = m;
        BaseEntity* point = EntityId::Get(m_spawnPoints[m]);
        if (point == nullptr || point->IsRemoved()) {
            KYV_LOG_ERROR("Cannot found place to spawn bonus");
            bonus->Remove();
            StopRules();
            return false;
        }
        // From here the slot refers to the bonus, and BonusOfSlot finds it. Failures before this
        // line have to remove the bonus themselves.
        m_bonuses[k] = bonus->m_id;
        const Vec3 at = point->GetWorldPosition();
        Matrix4 transform = bonus->GetWorldTransform();
        // Only x and z come from the point. The height is the same for all points, and the bonus
        // keeps its own rotation.
        transform.SetTranslation(Vec3{at.x, m_spawnHeight, at.z});
        bonus->SetTransform(transform);
        // A physics failure is only logged: the bonus stays in its slot and the loop continues.
        if (!bonus->InitPhysics()) KYV_LOG_ERROR("Can not create physics for bonus '%s'", defName);
    }
    return true;
}

// Distance is measured in three dimensions and across the world wrap, unlike in PlanBots, which
// ignores height.
BaseEntity* GameplayRules_Greed::FindNearestBonus(Vehicle& vehicle) const {
    const Scene& scene = GetScene();
    const Vec3 position = scene.WrapPosition(vehicle.GetWorldPosition());
    BaseEntity* nearest = nullptr;
    float best = FLT_MAX;
    for (int32_t k = 0; k < kGreedBonusCount; ++k) {
        BaseEntity* bonus = BonusOfSlot(k);
        if (bonus == nullptr) continue;
        const Vec3 d = scene.WrapNear(bonus->GetWorldPosition(), position) - position;
        const float distanceSq = d.x * d.x + d.y * d.y + d.z * d.z;
        // The first live bonus is accepted whatever its distance, so the result is null only when
        // no bonus is live. On equal distances the lower slot stays.
        if (nearest == nullptr || distanceSq < best) {
            nearest = bonus;
            best = distanceSq;
        }
    }
    return nearest;
}

void GameplayRules_Greed::RefreshGpsTargets() {
    for (int32_t r = 0; r < kHumanRacerCount; ++r) {
        const PlayerSlot* slot = GreedSlot(r);
        Vehicle* vehicle = GetRacerVehicle(r);
        if (slot == nullptr || slot->m_kind != kSlotRacing || vehicle == nullptr) continue;
        // A player whose target is still a live bonus keeps it, so a choice made with OnTab
        // survives pickups by others.
        if (SlotOfBonus(GetGpsTarget(r)) >= 0) continue;
        SetGpsTarget(FindNearestBonus(*vehicle), r);
    }
}

void GameplayRules_Greed::PlanBots(int32_t racer) {
    // Horizontal distance of every active racer to every live bonus.
    float distance[kRacerCount][kGreedBonusCount];
    BaseEntity* bonuses[kGreedBonusCount];
    for (int32_t k = 0; k < kGreedBonusCount; ++k) bonuses[k] = BonusOfSlot(k);
    const Scene& scene = GetScene();
    for (int32_t r = 0; r < kRacerCount; ++r) {
        const PlayerSlot* slot = GreedSlot(r);
        Vehicle* vehicle = slot != nullptr && slot->m_kind == kSlotRacing ? GetRacerVehicle(r) : nullptr;
        const Vec3 position = vehicle != nullptr ? scene.WrapPosition(vehicle->GetWorldPosition()) : Vec3{};
        for (int32_t k = 0; k < kGreedBonusCount; ++k) {
            // FLT_MAX stands for a racer without a vehicle or a bonus that is gone. Such a racer
            // never counts as closer, as FLT_MAX is not below any other distance.
            distance[r][k] = FLT_MAX;
            if (vehicle == nullptr || bonuses[k] == nullptr) continue;
            const Vec3 d = scene.WrapDelta(bonuses[k]->GetWorldPosition(), position);
            // Height is left out, so a bonus still falling from the drop height does not seem
            // farther away than one on the ground.
            distance[r][k] = std::sqrt(d.x * d.x + d.z * d.z);
        }
    }
    int32_t first = racer, last = racer;
    if (racer < kHumanRacerCount || racer >= kRacerCount) {
        first = kHumanRacerCount;
        last = kRacerCount - 1;
        // Only a full planning restarts the interval; planning a single bot does not put off the
        // next round for the others.
        m_lastFullPlanning = GameTimeNow();
    }
    for (int32_t bot = first; bot <= last; ++bot) {
        const PlayerSlot* slot = GreedSlot(bot);
        Vehicle* vehicle = GetRacerVehicle(bot);
        if (slot == nullptr || slot->m_kind != kSlotRacing || vehicle == nullptr) continue;
        // For each bonus this counts the rivals clearly closer than the bot. With the bot at 50
        // the threshold is 45, so a rival at 44 counts and one at 47 does not.
        int32_t closer[kGreedBonusCount] = {};
        for (int32_t k = 0; k < kGreedBonusCount; ++k)
            for (int32_t other = 0; other < kRacerCount; ++other)
                if (other != bot && distance[other][k] < distance[bot][k] - kGreedCloserMargin) ++closer[k];
        // A gone bonus is never chosen over a live one; equal counts keep the
        // lower slot (gold before silver before bronze).
        int32_t chosen = 0;
        // Slot 0 is the starting choice and is replaced only by a strictly smaller count, or by
        // any live bonus if slot 0 is gone. With counts 2, 0, 0 in the first slots, slot 1 is
        // chosen and slot 2 does not displace it.
        for (int32_t k = 1; k < kGreedBonusCount; ++k) {
            if (bonuses[k] == nullptr) continue;
            if (bonuses[chosen] == nullptr || closer[k] < closer[chosen]) chosen = k;
        }
        // When no bonus is live, the bot keeps the pursuit it has.
        if (bonuses[chosen] != nullptr) vehicle->PursuitEntity(bonuses[chosen]);
    }
}

// Answers a racer only if exactly one of all the racers has picked up gold and that one is in
// 0..7. Gold taken by a bot in 8..15 also spoils the distinction for a player.
int32_t GameplayRules_Greed::GoldDiggerRacer() const {
    int32_t only = -1;
    for (int32_t r = 0; r < kRacerCount; ++r) {
        if (m_goldCount[r] == 0) continue;
        if (only >= 0) return -1;
        only = r;
    }
    return only >= 0 && only < kHumanRacerCount ? only : -1;
}

// ---- Collection and the GPS ---------------------------------------------------------------------

bool GameplayRules_Greed::OnTouchBonus(BaseEntity* vehicle, BaseEntity* bonus) {
    static constexpr int32_t kPickupEvents[3] = {kEventPickupBonusGold, kEventPickupBonusSilver,
                                                 kEventPickupBonusBronze};
    if (GreedIsClient() || CurrentStateId() != kRulesStateActive) return false;
    const int32_t k = SlotOfBonus(bonus);
    // A bonus that is in none of the slots is answered with true, but earns no score and raises no
    // event.
    if (k < 0) return true;
    const int32_t r = FindPlayerSlotByEntity(vehicle);
    PlayerSlot* slot = GreedSlot(r);
    // A vehicle that belongs to no racer takes nothing: the slot keeps its bonus and no timer
    // starts.
    if (slot == nullptr) return false;
    const int32_t kind = kGreedKindOfSlot[k];
    const float scores[3] = {m_goldScore, m_silverScore, m_bronzeScore};
    slot->m_score += scores[kind];
    TriggerGameplayEvent(*this, r, kPickupEvents[kind], 0.0f);
    if (kind == 0) ++m_goldCount[r];
    // The score and its time are both set before UpdatePlaces runs below.
    slot->m_scoreTime = GameTimeNow();
    if (r < kHumanRacerCount) {
        const Vehicle* taker = KyvCast<Vehicle>(vehicle);
        if (taker != nullptr && taker->m_jump) SendStatEvent(*this, r, kStatBonusInAir, 1.0f);
        CountRecentEvents(r, *this, false);
    }
    UpdatePlaces();
    // The slot is emptied and its timer set before SpawnBonuses runs. A positive delay keeps the
    // slot empty for now; with a delay of 0 the same call drops the replacement at once.
    m_bonuses[k] = kNoEntity;
    m_respawnTimer[k] = m_bonusRespawnDelay;
    // Reaching the limit exactly is enough. The gold distinction is settled before the finish
    // state is entered, and no new bonus is dropped.
    if (slot->m_score >= m_scoreLimit) {
        const int32_t digger = GoldDiggerRacer();
        if (digger >= 0) SendStatEvent(*this, digger, kStatGoldDigger, 1.0f);
        EnterState(kRulesStateFinish);
        return true;
    }
    TriggerGameplayEvent(*this, r, kEventBonusTaken, 0.0f);
    if (!SpawnBonuses(true)) return true;
    // The taken bonus no longer matches a slot, so players who were heading for it get the nearest
    // live one. The bots are then all planned again for the same reason.
    RefreshGpsTargets();
    PlanBots(-1);
    return true;
}

void GameplayRules_Greed::OnTab(int32_t racer, int32_t backwards) {
    if (racer < 0 || racer >= kHumanRacerCount) return;
    const int32_t current = SlotOfBonus(GetGpsTarget(racer));
    // A target that is no live bonus cannot be stepped from, so the first press picks the nearest
    // one.
    if (current < 0) {
        Vehicle* vehicle = GetRacerVehicle(racer);
        if (vehicle != nullptr) SetGpsTarget(FindNearestBonus(*vehicle), racer);
        return;
    }
    // Stepping back adds the slot count less one, which is -1 modulo the count. With six slots,
    // going backwards from slot 1 tries 0, 5, 4, 3 and 2.
    const int32_t step = backwards != 0 ? kGreedBonusCount - 1 : 1;
    for (int32_t n = 1; n < kGreedBonusCount; ++n) {
        BaseEntity* next = BonusOfSlot((current + n * step) % kGreedBonusCount);
        // Empty slots are stepped over. If no other bonus is live, the loop runs out and the
        // target stays as it was.
        if (next != nullptr) {
            SetGpsTarget(next, racer);
            return;
        }
    }
}

// ---- The running game ---------------------------------------------------------------------------

int32_t GameplayRules_Greed::StateGreedActive(int32_t& stage) {
    switch (stage) {
    case 0: {
        m_startTime = GameTimeNow();
        // On failure the rules have been stopped, so nobody is aimed and stage 1 is not requested.
        if (!SpawnBonuses(false)) return kStateResultWait;
        for (int32_t r = 0; r < kRacerCount; ++r) {
            const PlayerSlot* slot = GreedSlot(r);
            Vehicle* vehicle = GetRacerVehicle(r);
            if (slot == nullptr || vehicle == nullptr) continue;
            BaseEntity* nearest = FindNearestBonus(*vehicle);
            // The first targets are simply the nearest bonuses; the choice by rivals comes later
            // through PlanBots. The bot mark is tested first, so a bot in slots 0..7 pursues its
            // bonus too.
            if (slot->m_bot)
                vehicle->PursuitEntity(nearest);
            else if (r < kHumanRacerCount)
                SetGpsTarget(nearest, r);
        }
        return StateContinueAt(1);
    }
    case 1:
        UpdateActive();
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

void GameplayRules_Greed::UpdateActive() {
    const float delta = GetGameTimer().GetDelta();
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) {
        const PlayerSlot* slot = GreedSlot(r);
        Vehicle* vehicle = GetRacerVehicle(r);
        // Only marked bots in 8..15 are looked after, and one whose respawn delay is running is
        // left alone until it ends.
        if (slot == nullptr || slot->m_kind != kSlotRacing || !slot->m_bot || vehicle == nullptr ||
            m_respawnDelay[r] > 0.0f)
            continue;
        if (vehicle->m_airTime > kGreedOverturnedLimit || vehicle->CheckWheelFlagTimeout() ||
            vehicle->m_ai.stuckTime > kGreedStuckLimit) {
            RespawnRacer(r);
        } else if (!vehicle->m_ai.hasPath) {
            PlanBots(r);
        }
    }
    bool ranOut = false;
    for (float& timer : m_respawnTimer) {
        // A timer at or below zero is idle. Only one that was running can set ranOut: 0.01 less a
        // delta of 0.016 gives -0.006 and triggers a drop once, and the next update skips it.
        if (timer <= 0.0f) continue;
        timer -= delta;
        if (timer <= 0.0f) ranOut = true;
    }
    // Timers that run out in the same update share one call, since SpawnBonuses fills all the
    // slots that are due. A failed drop has stopped the rules, so planning is skipped.
    if (ranOut && !SpawnBonuses(true)) return;
    // This regular round lets bots react to rivals who have moved and to bonuses dropped after a
    // timer, even while they still have a path.
    if (GameTimeNow() - m_lastFullPlanning > kGreedPlanInterval) PlanBots(-1);
}

} // namespace kyv::ai
