// The Destruction zone rules: settings, the falling damage bonus, scoring
// hits and wrecks, the HUD timers, the bots and the network block.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "net/BitStreamDelta.h"
#include "rules/Bonus.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules_DestructionZone.h"
#include "rules/RulesFactory.h"
#include "scene/Scene.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/StateThreadBase.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

// Seconds a wreck waits. OnKillVehicle reads it for each wreck, so a change applies from the next
// wreck on and leaves waits already running alone.
Cvar g_svRespawnTimeDestruction("sv_respawnTimeDestruction", "1", nullptr, 0, 0.0f, 10.0f);

namespace {

constexpr float kDestructionDefaultSpawnTimeout = 5.0f;
constexpr float kDestructionDefaultDamageScale = 5.0f;
constexpr float kDestructionDefaultDamageScaleTime = 10.0f;
// Bots: how long a chase lasts, how close counts as contact, the back-off.
constexpr float kDestructionChaseTime = 5.0f;
constexpr float kDestructionContactGap = 1.0f;
constexpr float kDestructionCloseRecheck = 2.0f;
constexpr float kDestructionBackOffLength = 40.0f;
constexpr float kDestructionBackOffMin = 4.0f;
constexpr float kDestructionBackOffSpread = 9.155553e-5f; // x Rand(): 0..3 s
constexpr float kDestructionBackOffForward = 1.5f;

float DestructionSpawnTimeout(const GameplayRules& rules) {
    float timeout = kDestructionDefaultSpawnTimeout;
    ReadFiniteFloat(rules.m_gameplayDef, "bonus_spawn_timeout", timeout);
    return timeout;
}

// A number of the bonus's own definition, the default when it is missing or
// no number.
float DestructionDefFloat(const BaseEntity& bonus, const char* key, float fallback) {
    // The fallback is loaded first and stays when the bonus has no definition or the key gives no
    // finite number.
    float value = fallback;
    if (bonus.m_def != nullptr) ReadFiniteFloat(bonus.m_def->m_table, key, value);
    return value;
}

// The horizontal centre and half-extent of a vehicle's box.
void DestructionBoxOf(Vehicle& vehicle, Vec3& centre, float& halfExtent) {
    Vec3 lo, hi;
    vehicle.GetWorldBounds(lo, hi);
    centre = (lo + hi) * 0.5f;
    // Half the diagonal of the footprint, which serves as a radius covering the box at any
    // heading. A box 2 wide and 4 long gives sqrt(1 + 4), about 2.24.
    const float hx = (hi.x - lo.x) * 0.5f;
    const float hz = (hi.z - lo.z) * 0.5f;
    halfExtent = std::sqrt(hx * hx + hz * hz);
}

} // namespace

GameplayRules_DestructionZone::~GameplayRules_DestructionZone() {
    m_spawnPointCount = 0;
}

// Only the active state is replaced; other ids go to the base. The cast turns a member of this
// class into the base's handler type, so the handler must be run on an object of this class.
RulesStateHandler GameplayRules_DestructionZone::GetStateHandler(int32_t id) const {
    if (id == kRulesStateActive)
        return static_cast<RulesStateHandler>(&GameplayRules_DestructionZone::StateDestructionActive);
    return GameplayRules::GetStateHandler(id);
}

// ---- Settings and set-up ------------------------------------------------------------------------

void GameplayRules_DestructionZone::OnInit() {
    GameplayRules::OnInit();
    // The base has run first, so the values it set up stay in force where the limit is not finite
    // or a key is missing.
    const float limit = g_svMaxScoreDestruction.GetFloat();
    if (std::isfinite(limit)) m_scoreLimit = limit;
    ReadFiniteFloat(m_gameplayDef, "score_bonus_pick_up", m_pickUpScore);
    ReadFiniteFloat(m_gameplayDef, "damage_to_score_coef", m_damageScoreFactor);
}

void GameplayRules_DestructionZone::OnPrecache() {
    GameplayRules::OnPrecache();
    CombatPrecacheBonus(CombatBonusDefName(*this));
}

bool GameplayRules_DestructionZone::Postload() {
    if (!GameplayRules::Postload()) return false;
    float highest = 0.0f;
    // A level without spawn points leaves the count at 0, which is valid: DropBonus then returns
    // early and the mode runs without bonuses.
    m_spawnPointCount = CombatCollectSpawnPoints(m_spawnPoints, highest);
    m_spawnHeight = CombatSpawnHeight(*this, highest);
    return true;
}

void GameplayRules_DestructionZone::OnStart() {
    GameplayRules::OnStart();
    GameLogic* logic = GetGameLogic();
    if (logic != nullptr && logic->GetPlayers().CountActivePlayers() != 0) EnterState(kRulesStateReadyCheck);
}

// The bot state and multiplier are reset before the early return, so this also happens on clients
// and for bots. Only the arrow to a bonus already in play is limited to human slots on the host
// during the running game.
void GameplayRules_DestructionZone::OnAddRacer(int32_t racer) {
    GameplayRules::OnAddRacer(racer);
    if (racer < 0 || racer >= kRacerCount) return;
    m_botState[racer] = kDestructionBotChoose;
    // A new vehicle deals plain damage.
    m_damageScale[racer] = 1.0f;
    m_damageScaleUntil[racer] = 0.0f;
    if (CombatIsClient() || !IsActiveState() || racer >= kHumanRacerCount) return;
    if (BaseEntity* bonus = LiveBonus()) SetGpsTarget(bonus, racer);
}

// An expired multiplier is not put back to 1 when its time ends; the time test is what ends it. A
// bonus whose scale is exactly 1 does not count as power even while its time runs.
bool GameplayRules_DestructionZone::IsRacerInfected(int32_t racer) const {
    if (racer < 0 || racer >= kRacerCount) return false;
    return m_damageScale[racer] != 1.0f && GameTimeNow() < m_damageScaleUntil[racer];
}

float GameplayRules_DestructionZone::GetRacerTimerValue(int32_t racer) const {
    if (!IsRacerInfected(racer)) return 0.0f;
    // The time left comes from the end shared by the whole mode, while the racer's own end decides
    // only whether there is anything to show.
    return std::max(m_damageScaleEnd - GameTimeNow(), 0.0f);
}

// ---- Scoring ------------------------------------------------------------------------------------

bool GameplayRules_DestructionZone::AddScore(int32_t racer, float amount) {
    PlayerSlot* slot = CombatSlot(racer);
    if (slot == nullptr) return false;
    slot->m_score += amount;
    slot->m_scoreTime = GameTimeNow();
    UpdatePlaces();
    // The limit is only reported here. The caller must enter the finish state, which lets
    // OnTouchBonus choose between finishing and raising its event.
    return slot->m_score >= m_scoreLimit;
}

// The attacker earns the points, and only when both sides hold racer slots. With a factor of 2, a
// hit of 15 adds 30. An amount that is not finite is refused because it would spoil the score for
// good.
void GameplayRules_DestructionZone::ScoreDamage(BaseEntity* vehicle, const DamageInfo& damage) {
    if (FindPlayerSlotByEntity(vehicle) < 0 || damage.m_attacker == nullptr) return;
    const int32_t attacker = FindPlayerSlotByEntity(damage.m_attacker);
    if (attacker < 0 || attacker >= kRacerCount || !std::isfinite(damage.m_amount)) return;
    if (AddScore(attacker, m_damageScoreFactor * damage.m_amount)) EnterState(kRulesStateFinish);
}

void GameplayRules_DestructionZone::OnVehicleDamage(BaseEntity* vehicle, const DamageInfo& damage) {
    if (CombatIsClient() || CurrentStateId() != kRulesStateActive) return;
    ScoreDamage(vehicle, damage);
}

void GameplayRules_DestructionZone::OnKillVehicle(BaseEntity* vehicle, const DamageInfo& damage) {
    if (CombatIsClient() || CurrentStateId() != kRulesStateActive) return;
    // The killing hit counts once, as damage.
    ScoreDamage(vehicle, damage);
    const int32_t racer = FindPlayerSlotByEntity(vehicle);
    // While a delay runs the racer is already waiting, so another kill report neither restarts the
    // wait nor repeats the event. Its damage has been scored above by then.
    if (racer < 0 || racer >= kRacerCount || m_respawnDelay[racer] > 0.0f) return;
    const float delay = g_svRespawnTimeDestruction.GetFloat();
    m_respawnDelay[racer] = std::isfinite(delay) ? std::max(delay, 0.0f) : 0.0f;
    RespawnAt(Vec3{}, racer);
    // The vehicle is looked up again after the respawn, so the hold goes to the one the slot has
    // now. A delay of 0 skips the hold altogether.
    Vehicle* wrecked = GetRacerVehicle(racer);
    if (m_respawnDelay[racer] > 0.0f && wrecked != nullptr)
        CombatHoldForRepair(*wrecked, racer < kHumanRacerCount);
    TriggerGameplayEvent(*this, racer, kEventWrecked, 0.0f);
}

// The answer says whether the toucher is a racer, not whether it took anything: a racer touching a
// bonus that is not the live one gets true with no effect.
bool GameplayRules_DestructionZone::OnTouchBonus(BaseEntity* vehicle, BaseEntity* bonus) {
    const int32_t racer = FindPlayerSlotByEntity(vehicle);
    if (racer < 0 || racer >= kRacerCount) return false;
    BaseEntity* live = LiveBonus();
    if (live == nullptr || bonus != live) return true;
    const float scale = DestructionDefFloat(*bonus, "damage_scale", kDestructionDefaultDamageScale);
    const float scaleTime = DestructionDefFloat(*bonus, "damage_scale_time", kDestructionDefaultDamageScaleTime);
    const float now = GameTimeNow();
    // Forgetting the bonus before the rewards makes a second touch find no live bonus, so two
    // vehicles arriving together cannot both take it.
    m_bonus = kNoEntity;
    // The wait covers the multiplier as well as the spawn timeout. With the defaults, a pick-up at
    // 100 s ends its power at 110 s and allows the next drop from 115 s, so the two powers do not
    // overlap.
    m_nextBonusTime = now + DestructionSpawnTimeout(*this) + scaleTime;
    // The rules keep their own copy for the timers and the network block; the copy set on the
    // vehicle below is the one that scales its hits. Both must end at the same moment.
    m_damageScale[racer] = scale;
    m_damageScaleUntil[racer] = now + scaleTime;
    m_damageScaleEnd = now + scaleTime;
    Vehicle* taker = KyvCast<Vehicle>(vehicle);
    if (taker != nullptr) {
        // The vehicle scales the damage it deals until then.
        taker->m_hitDamageMultiplier = scale;
        taker->m_hitDamageMultiplierUntil = now + scaleTime;
    }
    const char* effect = bonus->m_def != nullptr ? bonus->m_def->GetText("attach_effect") : nullptr;
    if (effect != nullptr && taker != nullptr) taker->AttachBonusEffect(effect, scaleTime);
    if (AddScore(racer, m_pickUpScore))
        EnterState(kRulesStateFinish);
    else
        TriggerGameplayEvent(*this, racer, kEventBonusTaken, 0.0f);
    return true;
}

// ---- The running game ---------------------------------------------------------------------------

int32_t GameplayRules_DestructionZone::StateDestructionActive(int32_t& stage) {
    // Stage 0 sets the clock once and stage 1 repeats while the state lasts. A start at 30 s with
    // the default timeout allows the first bonus at 35 s.
    switch (stage) {
    case 0:
        m_startTime = GameTimeNow();
        m_nextBonusTime = m_startTime + DestructionSpawnTimeout(*this);
        return StateContinueAt(1);
    case 1:
        UpdateActive();
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

void GameplayRules_DestructionZone::DropBonus() {
    // The drop time is not moved on by a drop, only by a pick-up. A bonus that disappears untaken
    // is therefore replaced at the next update.
    if (GameTimeNow() < m_nextBonusTime || LiveBonus() != nullptr || m_spawnPointCount <= 0) return;
    const char* defName = CombatBonusDefName(*this);
    if (defName[0] == '\0') return;
    const int32_t g = CombatPickSpawnPoint(m_spawnPointCount, m_lastSpawnPoint);
    if (g < 0) return;
    // The index is remembered before the point is checked. If that tag point is gone, the next
    // update draws a different one, provided there are at least two.
    m_lastSpawnPoint = g;
    BaseEntity* point = CombatLiveEntity(m_spawnPoints[g]);
    if (point == nullptr) return;
    PhysBonus* bonus = CombatSpawnBonus(defName);
    if (bonus == nullptr) return;
    m_bonus = bonus->m_id;
    CombatDropBonusAt(*bonus, point->GetWorldPosition(), m_spawnHeight, defName);
    for (int32_t r = 0; r < kHumanRacerCount; ++r) SetGpsTarget(bonus, r);
}

void GameplayRules_DestructionZone::UpdateHudTimers() {
    const float left = m_damageScaleEnd - GameTimeNow();
    if (left <= 0.0f)
        SetRacerTimer(kAllRacers, kTimerOff, -1.0f);
    else
        SetRacerTimer(kAllRacers, kTimerDown, left);
}

void GameplayRules_DestructionZone::UpdateBot(int32_t racer, Vehicle& vehicle) {
    const float now = GameTimeNow();
    // References into the racer's own entries, so what is written here carries over to the next
    // update.
    int32_t& state = m_botState[racer];
    float& decision = m_botDecisionTime[racer];
    // Losing the path cancels any plan, the back-off included. The switch below sees the new state
    // at once, so a new choice is made in the same update.
    if (!vehicle.m_ai.hasPath) state = kDestructionBotChoose;
    switch (state) {
    case kDestructionBotChoose: {
        BaseEntity* bonus = LiveBonus();
        // A live bonus is chosen on half of the draws; otherwise the bot goes for a vehicle.
        if (bonus != nullptr && (Rand() & 1) != 0) {
            vehicle.PursuitEntity(bonus);
            state = kDestructionBotBonus;
            break;
        }
        // The state is set before a target is known. If the search below finds none, the attack
        // case returns to choosing at the next update unless the bot is still pursuing a vehicle
        // from before.
        state = kDestructionBotAttack;
        GameLogic* logic = GetGameLogic();
        const int32_t active = logic != nullptr ? logic->GetPlayers().CountActivePlayers() : 0;
        if (active < 2) break;
        int32_t target = NthActiveRacer(Rand() % active);
        // At most once round the slots: a roster changed meanwhile never
        // loops for ever.
        for (int32_t n = 0; n < kRacerCount && (target < 0 || target == racer || !CombatIsActive(target)); ++n)
            target = ((target < 0 ? 0 : target) + 1) % kRacerCount;
        // The walk can use up its steps without finding an opponent, so the result is tested again
        // before it is used.
        if (target < 0 || target == racer || !CombatIsActive(target)) break;
        vehicle.PursuitEntity(GetRacerVehicle(target));
        decision = now + kDestructionChaseTime;
        break;
    }
    case kDestructionBotAttack: {
        Vehicle* target = KyvCast<Vehicle>(vehicle.GetPursuitTarget());
        if (target == nullptr || target->IsRemoved()) {
            state = kDestructionBotChoose;
            break;
        }
        Vec3 own, other;
        float ownHalf = 0.0f, otherHalf = 0.0f;
        DestructionBoxOf(vehicle, own, ownHalf);
        DestructionBoxOf(*target, other, otherHalf);
        const Vec3 d = GetScene().WrapDelta(other, own);
        // Centre distance less both radii: centres 7 apart with radii of 2.5 leave a gap of 2,
        // which still counts as apart.
        const float gap = std::sqrt(d.x * d.x + d.z * d.z) - ownHalf - otherHalf;
        if (gap > kDestructionContactGap) {
            // Each update spent apart pushes the decision 2 s ahead, replacing the longer chase
            // time set when the target was chosen. The bot must therefore stay in contact for 2 s
            // before it may break off.
            decision = now + kDestructionCloseRecheck;
            break;
        }
        if (now < decision) break;
        // Two draws in three back off; the third goes straight back to choosing, which may pick
        // the same target again.
        if (Rand() % 3 != 0) {
            const Vec3 forward = vehicle.GetDir();
            const float length = std::sqrt(d.x * d.x + d.z * d.z);
            Vec3 toTarget{};
            if (length > 0.0f) toTarget = Vec3{d.x / length, 0.0f, d.z / length};
            // Forward outweighs the push away from the target. With the target dead ahead the sum
            // is 0.5 forward, so the bot drives on; with it straight to one side the bot veers
            // about 34 degrees to the other.
            Vec3 away = forward * kDestructionBackOffForward - toTarget;
            const float awayLength = away.Length();
            if (awayLength > 0.0f) away = away * (1.0f / awayLength);
            vehicle.DriveWander(kDestructionBackOffLength, awayLength > 0.0f ? &away : nullptr);
            // The back-off lasts between 4 and 7 s.
            decision = now + kDestructionBackOffMin + float(Rand()) * kDestructionBackOffSpread;
            state = kDestructionBotBackOff;
        } else {
            state = kDestructionBotChoose;
        }
        break;
    }
    case kDestructionBotBackOff:
        if (now >= decision) state = kDestructionBotChoose;
        break;
    case kDestructionBotBonus:
        if (LiveBonus() == nullptr) state = kDestructionBotChoose;
        break;
    default:
        break;
    }
    // Tested after the switch in whatever state the bot is, so a stuck bot is respawned even while
    // backing off.
    if (CombatBotIsStuck(vehicle)) RespawnRacer(racer);
}

void GameplayRules_DestructionZone::UpdateActive() {
    // The drop comes before the bots, so a bot choosing in this update can already go for the new
    // bonus.
    DropBonus();
    UpdateHudTimers();
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) {
        const PlayerSlot* slot = CombatSlot(r);
        Vehicle* vehicle = GetRacerVehicle(r);
        if (slot == nullptr || slot->m_kind != kSlotRacing || !slot->m_bot || vehicle == nullptr ||
            m_respawnDelay[r] > 0.0f)
            continue;
        UpdateBot(r, *vehicle);
    }
}

// ---- Network block ------------------------------------------------------------------------------

void GameplayRules_DestructionZone::WriteNetState(kyvNet::BitStreamDelta& stream) {
    GameplayRules::WriteNetState(stream);
    // One bit per racer: power on racers 0 and 3 gives 9. Sixteen slots just fill the field, so
    // more racers would need a wider one.
    uint16_t powered = 0;
    for (int32_t r = 0; r < kRacerCount; ++r)
        if (IsRacerInfected(r)) powered = uint16_t(powered | (1u << r));
    stream.WriteU16(powered);
    // The time left is sent rather than the end time, because the reader adds it to its own clock.
    stream.WriteF32(std::max(m_damageScaleEnd - GameTimeNow(), 0.0f));
}

void GameplayRules_DestructionZone::ReadNetState(kyvNet::BitStreamDelta& stream) {
    // The block is read to its end either way, so the coder's streams stay
    // in step; it is taken only whole.
    CombatNetBlockGuard guard(*this);
    const bool baseTaken = guard.ReadBase(stream);
    const uint16_t powered = stream.ReadU16();
    const float left = stream.ReadF32();
    if (stream.IsFailed() || !baseTaken) {
        guard.Restore();
        return;
    }
    // A value that is not finite would make the end time useless in every later comparison, so the
    // whole block is refused, the base's part included.
    if (!std::isfinite(left) || left < 0.0f) {
        KYV_LOG_ERROR("GameplayRules_DestructionZone::ReadNetState(): damage time left %g refused, block dropped",
                      double(left));
        guard.Restore();
        return;
    }
    const float now = GameTimeNow();
    // The end is rebuilt on the local clock, and each racer marked as powered gets this same end.
    m_damageScaleEnd = now + left;
    for (int32_t r = 0; r < kRacerCount; ++r) {
        const bool on = (powered >> r) & 1u;
        // A client knows only that the multiplier runs, not its size.
        m_damageScale[r] = on ? kDestructionDefaultDamageScale : 1.0f;
        m_damageScaleUntil[r] = on ? m_damageScaleEnd : 0.0f;
    }
    UpdateHudTimers();
}

} // namespace kyv::ai
