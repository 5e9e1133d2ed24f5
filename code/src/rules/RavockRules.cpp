// The Ravock rules: settings, infecting and curing, the cure bonus, the
// healthy racers' score, the GPS targets, the bots and the network block.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "net/BitStreamDelta.h"
#include "rules/Bonus.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules_Ravock.h"
#include "rules/RulesFactory.h"
#include "scene/Scene.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/StateThreadBase.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// Runs an infection game in which every racer starts infected, healthy racers earn points while
// others are infected, and contact with an infected vehicle passes the infection on.
// StateRavockActive sets the round up in its first stage and then calls UpdateActive, which drops
// the cure, adds scores, sorts the places and drives the bots. OnTouchBonus and OnVehiclesCollide
// change m_infected, the flags that scoring, GPS targets and bot choices all read. A cure can drop
// only after Postload has collected the spawn points. On a client those two handlers leave the
// game alone, and the flags arrive through ReadNetState.
constexpr float kRavockChaseMin = 5.0f;
// The factor is 5 / 32767, so the largest Rand() value of 32767 adds 5 s and a chase lasts 5 to 10
// s before the bot decides again.
constexpr float kRavockChaseSpread = 0.00015259255f; // x Rand(): 0..5 s
constexpr float kRavockFleeMin = 4.0f;
constexpr float kRavockFleeSpread = 0.00006103702f; // x Rand(): 0..2 s
constexpr float kRavockFleeLength = 40.0f;
// An infected bot values a rival this much further off than the cure.
constexpr float kRavockChaseDistanceFactor = 1.5f;
// Distances are never divided by less than this.
constexpr float kRavockMinDistance = 1e-3f;

// The start position is wrapped first and then serves as the reference for the target's position,
// so both ends are in the same frame before they are subtracted. Subtracting raw world positions
// would give a wrong length for two vehicles on either side of the wrap edge.
float RavockWrappedDistance(const Vec3& from, BaseEntity& to) {
    const Scene& scene = GetScene();
    const Vec3 position = scene.WrapPosition(from);
    const Vec3 d = scene.WrapNear(to.GetWorldPosition(), position) - position;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

} // namespace

GameplayRules_Ravock::~GameplayRules_Ravock() {
    m_spawnPointCount = 0;
}

// Only the active state is replaced here; other ids go to the base. The cast turns a member
// pointer of this class into one of the base type, which is valid only while it is called on an
// object of this class.
RulesStateHandler GameplayRules_Ravock::GetStateHandler(int32_t id) const {
    if (id == kRulesStateActive) return static_cast<RulesStateHandler>(&GameplayRules_Ravock::StateRavockActive);
    return GameplayRules::GetStateHandler(id);
}

// ---- Settings and set-up ------------------------------------------------------------------------

void GameplayRules_Ravock::OnInit() {
    // The base runs first, and m_gameplayDef must already be filled in by the factory, because the
    // scores are read from it here.
    GameplayRules::OnInit();
    ReadFiniteFloat(m_gameplayDef, "score_no_infection_sps", m_healthyScorePerSecond);
    ReadFiniteFloat(m_gameplayDef, "score_infection", m_infectionScore);
    ReadFiniteFloat(m_gameplayDef, "score_disinfection", m_cureScore);
    const float limit = g_svMaxScoreRavock.GetFloat();
    // A limit that is not finite is ignored and m_scoreLimit keeps the value it had, since
    // comparing scores with NaN would never end the game.
    if (std::isfinite(limit)) m_scoreLimit = limit;
}

void GameplayRules_Ravock::OnPrecache() {
    GameplayRules::OnPrecache();
    const char* name = CombatBonusDefName(*this);
    if (!CombatPrecacheBonus(name)) KYV_LOG_ERROR("Can not find def '%s' for bonus", name);
}

// Fails the level when no spawn point is found, because SpawnCure would have nowhere to drop the
// cure. The highest point comes out of the collecting call and feeds the drop height, so the two
// calls must stay in this order.
bool GameplayRules_Ravock::Postload() {
    if (!GameplayRules::Postload()) return false;
    float highest = 0.0f;
    m_spawnPointCount = CombatCollectSpawnPoints(m_spawnPoints, highest);
    m_spawnHeight = CombatSpawnHeight(*this, highest);
    if (m_spawnPointCount == 0) {
        KYV_LOG_ERROR("Not found 'BonusSpawnPoints' on map");
        return false;
    }
    return true;
}

void GameplayRules_Ravock::OnStart() {
    GameplayRules::OnStart();
    GameLogic* logic = GetGameLogic();
    // With no active player the ready check is not entered from here.
    if (logic != nullptr && logic->GetPlayers().CountActivePlayers() != 0) EnterState(kRulesStateReadyCheck);
}

void GameplayRules_Ravock::OnAddRacer(int32_t racer) {
    GameplayRules::OnAddRacer(racer);
    // The base has already handled the racer; this check protects the arrays of this class from an
    // index outside 0..kRacerCount - 1.
    if (racer < 0 || racer >= kRacerCount) return;
    // The slot may carry the flag and bot state of an earlier racer, so both are reset before the
    // racer can be infected below.
    m_infected[racer] = 0;
    m_botState[racer] = kRavockBotChoose;
    if (CombatIsClient() || !IsActiveState()) return;
    // A racer joining the running game starts infected.
    Infect(racer);
    // The newcomer may be a nearer or first opposite for someone, and needs a target of their own.
    RefreshGpsTargets();
}

void GameplayRules_Ravock::OnRemoveRacer(int32_t racer) {
    GameplayRules::OnRemoveRacer(racer);
    if (racer >= 0 && racer < kRacerCount) m_infected[racer] = 0;
}

bool GameplayRules_Ravock::IsRacerInfected(int32_t racer) const {
    return racer >= 0 && racer < kRacerCount && m_infected[racer] != 0;
}

// Ends the rules without going through EnterState: the state id and its thread are cleared
// together, so no handler is left to resume. SpawnCure uses it when the cure cannot be made, and
// its callers then return at once.
void GameplayRules_Ravock::StopRules() {
    m_stateId = kRulesStateNone;
    m_stateThread.Clear();
}

// ---- Infection ----------------------------------------------------------------------------------

void GameplayRules_Ravock::Infect(int32_t racer) {
    if (racer < 0 || racer >= kRacerCount) return;
    // There is no test for a racer who is already infected: the effect, the kernel event and the
    // gameplay event are issued again on each call. Callers that want them once must check the
    // flag first, as OnVehiclesCollide does by requiring two different flags.
    m_infected[racer] = 1;
    // The flag is set even when the racer has no vehicle; only the effect is skipped. The effect
    // is attached with FLT_MAX, and Disinfect is what takes it off.
    if (Vehicle* vehicle = GetRacerVehicle(racer)) {
        const char* effect = nullptr;
        if (m_gameplayDef.GetString("attach_effect", effect) && effect != nullptr && effect[0] != '\0')
            vehicle->AttachBonusEffect(effect, FLT_MAX);
    }
    if (Kernel* kernel = GetKernel()) kernel->Send(-1, KernelEvent{kEventRavockInfection, racer, 1});
    TriggerGameplayEvent(*this, racer, kEventInfected, 0.0f);
}

// Mirrors Infect: the flag is cleared first, then the vehicle's bonus effects, and the kernel
// event carries 0 where Infect sends 1.
void GameplayRules_Ravock::Disinfect(int32_t racer) {
    if (racer < 0 || racer >= kRacerCount) return;
    m_infected[racer] = 0;
    if (Vehicle* vehicle = GetRacerVehicle(racer)) vehicle->ClearBonusEffects();
    if (Kernel* kernel = GetKernel()) kernel->Send(-1, KernelEvent{kEventRavockInfection, racer, 0});
    TriggerGameplayEvent(*this, racer, kEventDisinfected, 0.0f);
}

// Counts flags of racing slots only. The start of the round infects every index, so empty slots
// carry the flag too: with 5 racing slots, all still infected, the result is 5 whatever
// kRacerCount is.
int32_t GameplayRules_Ravock::CountInfected() const {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return 0;
    const PlayerSlots& players = logic->GetPlayers();
    int32_t count = 0;
    for (int32_t r = 0; r < kRacerCount; ++r)
        if (m_infected[r] != 0 && players.GetSlot(r).m_kind == kSlotRacing) ++count;
    return count;
}

int32_t GameplayRules_Ravock::RacerOfVehicle(const BaseEntity* entity) const {
    // Without this check a null entity would match the first racer who has no vehicle.
    if (entity == nullptr) return -1;
    for (int32_t r = 0; r < kRacerCount; ++r)
        if (GetRacerVehicle(r) == entity) return r;
    return -1;
}

// Finds the closest vehicle whose racer has the other infection state, or null when the racer has
// no vehicle or no such rival exists. The index must be valid, as m_infected is read with it
// unchecked.
Vehicle* GameplayRules_Ravock::FindNearestOpposite(int32_t racer) const {
    Vehicle* own = GetRacerVehicle(racer);
    if (own == nullptr) return nullptr;
    const Scene& scene = GetScene();
    const Vec3 position = scene.WrapPosition(own->GetWorldPosition());
    Vehicle* nearest = nullptr;
    float best = FLT_MAX;
    for (int32_t r = 0; r < kRacerCount; ++r) {
        if (r == racer || m_infected[r] == m_infected[racer]) continue;
        Vehicle* vehicle = GetRacerVehicle(r);
        if (vehicle == nullptr) continue;
        const Vec3 d = scene.WrapNear(vehicle->GetWorldPosition(), position) - position;
        // Squared lengths order the rivals just as lengths do, so no root is needed. On a tie the
        // lower racer index stays, because only a smaller value replaces it.
        const float distanceSq = d.x * d.x + d.y * d.y + d.z * d.z;
        if (nearest == nullptr || distanceSq < best) {
            nearest = vehicle;
            best = distanceSq;
        }
    }
    return nearest;
}

// Points each active human at something useful: an infected one at a live cure, otherwise at a
// rival of the other state. Bots are left out, since they steer by their own pursuit targets.
void GameplayRules_Ravock::RefreshGpsTargets() {
    BaseEntity* cure = LiveCure();
    for (int32_t r = 0; r < kHumanRacerCount; ++r) {
        if (!CombatIsActive(r)) continue;
        if (m_infected[r] != 0 && cure != nullptr) {
            SetGpsTarget(cure, r);
            continue;
        }
        const int32_t held = RacerOfVehicle(GetGpsTarget(r));
        // A target that is still of the opposite state is kept even when another has come nearer,
        // so the marker does not jump about and a choice made with OnTab survives.
        if (held >= 0 && m_infected[held] != m_infected[r]) continue;
        SetGpsTarget(FindNearestOpposite(r), r);
    }
}

// Returns false only when the bonus could not be created, and the rules are then already stopped,
// so the caller must do nothing more. Having no points, no def name or a vanished point counts as
// true: no cure drops, and UpdateActive tries again while more than half are infected.
bool GameplayRules_Ravock::SpawnCure() {
    const char* defName = CombatBonusDefName(*this);
    if (m_spawnPointCount <= 0 || defName[0] == '\0') return true;
    const int32_t g = CombatPickSpawnPoint(m_spawnPointCount, m_lastSpawnPoint);
    if (g < 0) return true;
    // Stored before the point's entity is checked, so the next pick is made against this index
    // even if the point turns out to be gone.
    m_lastSpawnPoint = g;
    BaseEntity* point = CombatLiveEntity(m_spawnPoints[g]);
    if (point == nullptr) return true;
    PhysBonus* cure = CombatSpawnBonus(defName);
    if (cure == nullptr) {
        KYV_LOG_ERROR("Can't spawn bonus from def '%s'", defName);
        StopRules();
        return false;
    }
    // The id is recorded before the refresh, because RefreshGpsTargets asks LiveCure for the cure
    // it should point the infected humans at.
    m_bonus = cure->m_id;
    RefreshGpsTargets();
    CombatDropBonusAt(*cure, point->GetWorldPosition(), m_spawnHeight, defName);
    return true;
}

// ---- Cure and collisions ------------------------------------------------------------------------

bool GameplayRules_Ravock::OnTouchBonus(BaseEntity* vehicle, BaseEntity* bonus) {
    if (CombatIsClient() || CurrentStateId() != kRulesStateActive) return false;
    BaseEntity* cure = LiveCure();
    // Bonuses other than the current cure are not this mode's business; they return true without
    // any score.
    if (cure == nullptr || bonus != cure) return true;
    const int32_t racer = FindPlayerSlotByEntity(vehicle);
    PlayerSlot* slot = CombatSlot(racer);
    if (slot == nullptr) return false;
    TriggerGameplayEvent(*this, racer, kEventBonusTaken, 0.0f);
    // A healthy racer may take the cure as well: nothing is healed, but the cure score below is
    // still paid.
    if (m_infected[racer] != 0) Disinfect(racer);
    slot->m_score += m_cureScore;
    slot->m_scoreTime = GameTimeNow();
    // The taken cure is forgotten before SpawnCure and RefreshGpsTargets run, so neither works
    // with the old id.
    m_bonus = kNoEntity;
    // The round goes on only while the taker is below the limit and someone is still infected. The
    // count is made after Disinfect, so curing the last infected racer ends the game.
    if (slot->m_score < m_scoreLimit && CountInfected() != 0) {
        GameLogic* logic = GetGameLogic();
        const int32_t active = logic != nullptr ? logic->GetPlayers().CountActivePlayers() : 0;
        // Integer division sets the threshold: with 5 active players active / 2 is 2, so a new
        // cure needs 3 infected; with 8 it needs 5. Otherwise the refresh below just moves the
        // targets off the taken cure.
        if (CountInfected() > active / 2 && !SpawnCure()) return true;
        RefreshGpsTargets();
    } else {
        EnterState(kRulesStateFinish);
        RefreshGpsTargets();
    }
    return true;
}

void GameplayRules_Ravock::OnVehiclesCollide(BaseEntity* vehicle, BaseEntity* other) {
    if (CombatIsClient() || CurrentStateId() != kRulesStateActive) return;
    GameplayRules::OnVehiclesCollide(vehicle, other);
    const int32_t a = FindPlayerSlotByEntity(vehicle);
    const int32_t b = FindPlayerSlotByEntity(other);
    if (a < 0 || a >= kRacerCount || b < 0 || b >= kRacerCount || a == b) return;
    // Two infected or two healthy vehicles touching change nothing, so exactly one carrier and one
    // victim remain below.
    if (m_infected[a] == m_infected[b]) return;
    const int32_t carrier = m_infected[a] != 0 ? a : b;
    const int32_t victim = carrier == a ? b : a;
    PlayerSlot* slot = CombatSlot(carrier);
    if (slot == nullptr) return;
    slot->m_score += m_infectionScore;
    slot->m_scoreTime = GameTimeNow();
    // The result is kept and used last, so the victim's infection, the GPS targets and the places
    // are settled before the finish state starts. Infecting the last healthy racer does not end
    // the round by itself.
    const bool ended = slot->m_score >= m_scoreLimit;
    Infect(victim);
    RefreshGpsTargets();
    UpdatePlaces();
    if (ended) EnterState(kRulesStateFinish);
}

void GameplayRules_Ravock::OnTab(int32_t racer, int32_t backwards) {
    if (racer < 0 || racer >= kHumanRacerCount) return;
    BaseEntity* cure = LiveCure();
    BaseEntity* current = GetGpsTarget(racer);
    if (cure != nullptr && m_infected[racer] != 0) {
        // For an infected racer with a live cure the key toggles between the cure and the nearest
        // healthy rival; the direction is not used.
        SetGpsTarget(current != cure ? cure : static_cast<BaseEntity*>(FindNearestOpposite(racer)), racer);
        return;
    }
    const int32_t held = RacerOfVehicle(current);
    if (held < 0) {
        SetGpsTarget(FindNearestOpposite(racer), racer);
        return;
    }
    // Adding kRacerCount - 1 modulo kRacerCount steps back by one without a negative remainder.
    // With 8 racers and index 2 held, backwards gives (2 + 7) % 8 = 1, then (2 + 14) % 8 = 0, then
    // 7.
    const int32_t step = backwards != 0 ? kRacerCount - 1 : 1;
    // The loop stops short of coming back to the held racer, so when nobody else qualifies the
    // target stays as it is.
    for (int32_t n = 1; n < kRacerCount; ++n) {
        const int32_t next = (held + n * step) % kRacerCount;
        if (next == racer || !CombatIsActive(next) || m_infected[next] == m_infected[racer]) continue;
        SetGpsTarget(GetRacerVehicle(next), racer);
        return;
    }
}

// ---- The running game ---------------------------------------------------------------------------

int32_t GameplayRules_Ravock::StateRavockActive(int32_t& stage) {
    switch (stage) {
    case 0:
        m_startTime = GameTimeNow();
        // Every index is infected, empty slots included. Nobody is healthy at this point, so no
        // one earns time points until a first cure is taken.
        for (int32_t r = 0; r < kRacerCount; ++r) Infect(r);
        // SpawnCure has stopped the rules by now, so stage 1 must not be scheduled.
        if (!SpawnCure()) return kStateResultWait;
        RefreshGpsTargets();
        return StateContinueAt(1);
    case 1:
        UpdateActive();
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

void GameplayRules_Ravock::UpdateActive() {
    GameLogic* logic = GetGameLogic();
    const int32_t active = logic != nullptr ? logic->GetPlayers().CountActivePlayers() : 0;
    // A cure dropping changes nobody's infection: one count serves both.
    const int32_t infected = CountInfected();
    if (LiveCure() == nullptr && infected > active / 2) {
        if (!SpawnCure()) return;
        RefreshGpsTargets();
    }
    // Each healthy racer earns for every infected one, scaled by the frame time. With 3 infected,
    // a rate of 2 per second and a frame of 0.05 s, that is 3 x 2 x 0.05 = 0.3 points; with nobody
    // infected it is 0.
    const float earned = float(infected) * m_healthyScorePerSecond * GetGameTimer().GetDelta();
    const float now = GameTimeNow();
    bool ended = false;
    if (logic != nullptr) {
        PlayerSlots& players = logic->GetPlayers();
        for (int32_t r = 0; r < kRacerCount; ++r) {
            PlayerSlot& slot = players.GetSlot(r);
            if (slot.m_kind != kSlotRacing || m_infected[r] != 0) continue;
            slot.m_score += earned;
            slot.m_scoreTime = now;
            if (slot.m_score >= m_scoreLimit) ended = true;
        }
    }
    UpdatePlaces();
    UpdateBots();
    // The finish waits until all healthy racers have their points and the places are sorted, so
    // racers who reach the limit in the same frame are ranked together.
    if (ended) EnterState(kRulesStateFinish);
}

// ---- Bots ---------------------------------------------------------------------------------------

void GameplayRules_Ravock::ChaseTarget(int32_t racer, Vehicle& vehicle, Vehicle* target) {
    vehicle.PursuitEntity(target);
    // Keeps the target for 5 to 10 s; a Rand() of 16384 adds about 2.5 s and gives 7.5 s.
    m_botDecisionTime[racer] = GameTimeNow() + kRavockChaseMin + float(Rand()) * kRavockChaseSpread;
    m_botState[racer] = kRavockBotChase;
}

// One step of a bot's state machine: Choose picks a goal, the other states hold it until their
// time or their target runs out and then fall back to Choose. The cure is passed by reference
// because all bots of one update share the pointer.
void GameplayRules_Ravock::UpdateBot(int32_t racer, Vehicle& vehicle, BaseEntity*& cure) {
    const float now = GameTimeNow();
    int32_t& state = m_botState[racer];
    if (CombatBotIsStuck(vehicle)) {
        state = kRavockBotChoose;
        RespawnRacer(racer);
        // The cure is looked up again after the respawn, so the bots that follow in this update do
        // not use a pointer from before it.
        cure = LiveCure();
        return;
    }
    // Without a path the current goal is dropped at once, whatever its decision time, and a new
    // one is picked in this same call.
    if (!vehicle.m_ai.hasPath) state = kRavockBotChoose;
    switch (state) {
    case kRavockBotChoose:
        if (m_infected[racer] != 0) {
            Vehicle* target = FindNearestOpposite(racer);
            if (cure != nullptr && target == nullptr) {
                vehicle.PursuitEntity(cure);
                state = kRavockBotCure;
            } else if (cure != nullptr) {
                const Vec3 own = vehicle.GetWorldPosition();
                const float cureDistance = std::max(RavockWrappedDistance(own, *cure), kRavockMinDistance);
                const float targetDistance =
                    std::max(kRavockChaseDistanceFactor * RavockWrappedDistance(own, *target), kRavockMinDistance);
                // Compares points per distance, with the rival's distance stretched by 1.5. If
                // both score 10, a cure 50 units away is worth 0.2 and a rival 40 away counts as
                // 60, about 0.17, so the cure wins. A tie goes to the rival.
                if (m_cureScore / cureDistance > m_infectionScore / targetDistance) {
                    vehicle.PursuitEntity(cure);
                    state = kRavockBotCure;
                } else {
                    ChaseTarget(racer, vehicle, target);
                }
            } else if (target != nullptr) {
                ChaseTarget(racer, vehicle, target);
            }
        } else {
            Vehicle* threat = FindNearestOpposite(racer);
            Vec3 away{};
            bool haveAway = false;
            if (threat != nullptr) {
                const Scene& scene = GetScene();
                const Vec3 position = scene.WrapPosition(vehicle.GetWorldPosition());
                const Vec3 d = scene.WrapNear(threat->GetWorldPosition(), position) - position;
                const float length = d.Length();
                if (length > 0.0f) {
                    // Turns the vector towards the threat into a unit vector away from it: (3, 0,
                    // 4) has length 5 and becomes (-0.6, 0, -0.8). At length 0 there is no
                    // direction, and DriveWander gets null instead.
                    away = d * (-1.0f / length);
                    haveAway = true;
                }
            }
            vehicle.DriveWander(kRavockFleeLength, haveAway ? &away : nullptr);
            m_botDecisionTime[racer] = now + kRavockFleeMin + float(Rand()) * kRavockFleeSpread;
            state = kRavockBotFlee;
        }
        break;
    case kRavockBotChase: {
        // Until the decision time the bot keeps its target.
        if (now < m_botDecisionTime[racer]) break;
        // A cure has appeared since the chase began, so the choice between cure and rival is made
        // afresh on the next update.
        if (cure != nullptr) {
            state = kRavockBotChoose;
            break;
        }
        Vehicle* target = FindNearestOpposite(racer);
        m_botDecisionTime[racer] = now + kRavockChaseMin + float(Rand()) * kRavockChaseSpread;
        // The pursuit is given again only when the nearest rival has changed.
        if (target != vehicle.GetPursuitTarget()) vehicle.PursuitEntity(target);
        break;
    }
    case kRavockBotFlee:
        if (now >= m_botDecisionTime[racer]) state = kRavockBotChoose;
        break;
    case kRavockBotCure:
        // Leaves the state when the cure is gone or when the bot pursues something else, such as
        // an earlier cure that another has replaced.
        if (cure == nullptr || vehicle.GetPursuitTarget() != cure) state = kRavockBotChoose;
        break;
    default:
        break;
    }
}

void GameplayRules_Ravock::UpdateBots() {
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return;
    const PlayerSlots& players = logic->GetPlayers();
    BaseEntity* cure = LiveCure();
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) {
        const PlayerSlot& slot = players.GetSlot(r);
        // Only bots that are racing and not waiting out a respawn delay are steered.
        if (slot.m_kind != kSlotRacing || !slot.m_bot || m_respawnDelay[r] > 0.0f) continue;
        Vehicle* vehicle = KyvCast<Vehicle>(EntityId::Get(slot.m_entity));
        if (vehicle == nullptr) continue;
        UpdateBot(r, *vehicle, cure);
    }
}

// ---- Network block ------------------------------------------------------------------------------

void GameplayRules_Ravock::WriteNetState(kyvNet::BitStreamDelta& stream) {
    GameplayRules::WriteNetState(stream);
    uint16_t mask = 0;
    for (int32_t r = 0; r < kRacerCount; ++r)
        if (m_infected[r] != 0) mask = uint16_t(mask | (1u << r));
    stream.WriteU16(mask);
}

void GameplayRules_Ravock::ReadNetState(kyvNet::BitStreamDelta& stream) {
    // The block is read to its end either way, so the coder's streams stay
    // in step; it is taken only whole.
    CombatNetBlockGuard guard(*this);
    const bool baseTaken = guard.ReadBase(stream);
    const uint16_t mask = stream.ReadU16();
    // The guard's Restore undoes the base part when either read failed, and the infection flags
    // have not been touched yet.
    if (stream.IsFailed() || !baseTaken) {
        guard.Restore();
        return;
    }
    // Sets the flags directly, without Infect or Disinfect, so no effect or event is triggered
    // from here. A mask of 9 marks racers 0 and 3 and clears the others.
    for (int32_t r = 0; r < kRacerCount; ++r) m_infected[r] = uint8_t((mask >> r) & 1u);
}

} // namespace kyv::ai
