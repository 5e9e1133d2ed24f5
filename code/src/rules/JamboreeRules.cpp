// The Jamboree rules: the order of the gates, passages, the bots' choice
// between the current and the next gate, and their handicap.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Rand.h"
#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules_Jamboree.h"
#include "rules/GateModes.h"
#include "rules/RulesFactory.h"
#include "rules/RulesStatistics.h"
#include "scene/Scene.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/StateThreadBase.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

// While this is 0, PlanBots sends bots to the current gate and UpdateActive skips the timed
// replanning. Any other value lets a bot head for the next gate early. It is read on each use, so
// a change takes hold during a running game.
Cvar g_svJamboreeUseNextCheckpoint("sv_jamboreeUseNextCheckpoint", "0", nullptr, CVAR_NOSAVE, 0, 1);

namespace {

constexpr float kJamboreePassScore = 1.0f;
// Gates of the order shown yellow after the current one.
constexpr int32_t kJamboreeShownAhead = 3;
// All bots choose again this often while they may take the next gate.
constexpr float kJamboreePlanInterval = 6.0f;
// A rival counts as closer to a gate only when it is this much closer.
constexpr float kJamboreeCloserMargin = 5.0f;
// The handicap: the base drops by this much from no score to the limit,
// the lead term is half the score gap over the limit, within +-0.2.
constexpr float kJamboreeHandicapBaseDrop = 0.14999998f;
// With this scale the lead term reaches its bound of 0.2 once the score gap is 40% of the limit,
// since 0.4 * 0.5 = 0.2. A wider gap changes nothing more.
constexpr float kJamboreeHandicapLeadScale = 0.5f;
constexpr float kJamboreeHandicapMaxLead = 0.2f;
constexpr float kJamboreeHandicapMin = 0.5f;
constexpr float kJamboreeHandicapMax = 2.0f;

// Bounds the count by the array size so that an index into m_order below it stays in range.
// OnStart, GateOfOrder and Advance must use this same count, or the shuffled part and the wrapped
// part of the order would differ.
int32_t JamboreeGateCount(const GameplayRules& rules) {
    return std::clamp(rules.m_checkpointCount, 0, kMaxCheckpoints);
}

// Accepts null because GateOfOrder can return it, and leaves an entity that is not a gate
// untouched.
void JamboreeColorGate(BaseEntity* entity, const Cvar& color, uint8_t marker) {
    if (CheckpointGate* gate = entity != nullptr ? CheckpointGate::Cast(entity) : nullptr) {
        gate->SetColorForAll(uint32_t(color.GetInt()));
        gate->SetMarkerStateForAll(marker);
    }
}

} // namespace

RulesStateHandler GameplayRules_Jamboree::GetStateHandler(int32_t id) const {
    if (id == kRulesStateActive)
        return static_cast<RulesStateHandler>(&GameplayRules_Jamboree::StateJamboreeActive);
    return GameplayRules::GetStateHandler(id);
}

// The base runs first so that a finite console value replaces the limit it left. A NaN or infinite
// value keeps that earlier limit.
void GameplayRules_Jamboree::OnInit() {
    GameplayRules::OnInit();
    const float limit = g_svMaxScoreJamboree.GetFloat();
    if (std::isfinite(limit)) m_scoreLimit = limit;
    m_lastPlanning = 0.0f;
}

bool GameplayRules_Jamboree::Postload() {
    if (!GameplayRules::Postload()) return false;
    return HasEnoughGates(*this, 3);
}

// Builds a random lap over the gates and opens it. Advance moves from position 0 to 1, so the gate
// at position 0 comes last in the first lap.
void GameplayRules_Jamboree::OnStart() {
    GameplayRules::OnStart();
    m_current = 0;
    const int32_t count = JamboreeGateCount(*this);
    ShowGatesToAll(*this, uint32_t(g_clGateRedColor.GetInt()));
    for (int32_t i = 0; i < kMaxCheckpoints; ++i) m_order[i] = i;
    // Each swap keeps the first count entries a permutation, so a lap visits each gate once. With
    // three gates, [0,1,2] becomes [1,0,2] if the first draw gives 0, then [1,2,0] if the second
    // gives 1, and gate 2 is the first one to pass.
    for (int32_t i = 1; i < count; ++i) std::swap(m_order[i], m_order[Rand() % (i + 1)]);
    Advance();
    ReadyCheckWhenPlaying(*this);
}

BaseEntity* GameplayRules_Jamboree::GateOfOrder(int32_t position) const {
    const int32_t count = JamboreeGateCount(*this);
    if (count <= 0) return nullptr;
    // The second modulo brings negative positions into range: with 5 gates, -1 gives -1, then 4.
    // Positions past the end start the lap again, so callers can pass m_current + k unchecked.
    const int32_t at = ((position % count) + count) % count;
    return GateAtIndex(*this, m_order[at]);
}

// Moves the shared target one place on and repaints the gates concerned. The old gate must turn
// red first: with four gates or fewer it is also among the yellow ones ahead, and a later red
// would hide that.
void GameplayRules_Jamboree::Advance() {
    const int32_t count = JamboreeGateCount(*this);
    if (count <= 0) return;
    JamboreeColorGate(GateOfOrder(m_current), g_clGateRedColor, kMarkerShown);
    m_current = (((m_current + 1) % count) + count) % count;
    JamboreeColorGate(GateOfOrder(m_current), g_clGateGreenColor, kMarkerAlwaysVisible);
    // At most count - 1 gates lie ahead, so the yellow loop cannot wrap round to the current gate
    // and paint over its green. Three gates give 2 ahead, six give 3.
    const int32_t ahead = std::min(count - 1, kJamboreeShownAhead);
    for (int32_t k = 1; k <= ahead; ++k)
        JamboreeColorGate(GateOfOrder(m_current + k), g_clGateYellowColor, kMarkerAlwaysVisible);
}

// Points a human who joins a running game at the gate in play. Bots are left out here because
// UpdateActive hands them their targets.
void GameplayRules_Jamboree::OnAddRacer(int32_t racer) {
    GameplayRules::OnAddRacer(racer);
    if (IsGateModeClient() || !IsActiveState() || racer < 0 || racer >= kHumanRacerCount) return;
    SetGpsTarget(CurrentGate(), racer);
}

// All racers share one target, so there is nothing to cycle through and the direction is ignored.
// The call just sets the guide to the current gate again.
void GameplayRules_Jamboree::OnTab(int32_t racer, int32_t backwards) {
    (void)backwards;
    if (racer < 0 || racer >= kHumanRacerCount) return;
    SetGpsTarget(CurrentGate(), racer);
}

// Only the gate in play counts, whoever enters it, and the first entry moves the target for
// everyone. The score and places are settled before the order advances and the limit is tested.
void GameplayRules_Jamboree::OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) {
    GameplayRules::OnEnterCheckPoint(checkpoint, vehicle);
    int32_t r = -1, index = -1;
    PlayerSlot* slot = nullptr;
    if (!FindGateEntry(*this, checkpoint, vehicle, r, slot, index) || checkpoint != CurrentGate()) return;

    if (r < kHumanRacerCount) CountRecentEvents(r, *this, true);
    slot->m_score += kJamboreePassScore;
    slot->m_scoreTime = GameTimeNow();
    UpdatePlaces();
    Advance();
    if (slot->m_score >= m_scoreLimit) {
        // Advance has already run, so this is the newly opened gate, which was just painted green.
        // The return skips the event and the new targets, which a finished game has no use for.
        if (CheckpointGate* gate = CheckpointGate::Cast(CurrentGate())) gate->SetAllRed();
        EnterState(kRulesStateFinish);
        return;
    }
    TriggerGameplayEvent(*this, r, kEventWonGateJamboree, 0.0f);
    BaseEntity* current = CurrentGate();
    // The target is common to all, so each racer with a vehicle is aimed anew, not just the one
    // who scored.
    for (int32_t other = 0; other < kRacerCount; ++other)
        if (GetRacerVehicle(other) != nullptr) AimRacerAt(*this, other, current);
    // Restarts the interval, so bots follow the new current gate for a while before the timed
    // planning may send them on to the next.
    m_lastPlanning = GameTimeNow();
}

// A bot's index plans for that bot alone. Any other value, such as the -1 from UpdateActive, plans
// for all bots.
void GameplayRules_Jamboree::PlanBots(int32_t racer) {
    const bool all = racer < kHumanRacerCount || racer >= kRacerCount;
    const int32_t first = all ? kHumanRacerCount : racer;
    const int32_t last = all ? kRacerCount - 1 : racer;
    BaseEntity* current = CurrentGate();
    BaseEntity* next = GateOfOrder(m_current + 1);
    if (g_svJamboreeUseNextCheckpoint.GetInt() == 0 || next == nullptr || current == nullptr) {
        for (int32_t bot = first; bot <= last; ++bot)
            if (Vehicle* vehicle = GetRacerVehicle(bot)) vehicle->PursuitEntity(current);
        m_lastPlanning = GameTimeNow();
        return;
    }
    // Horizontal distances of every racer in the game to both gates.
    const Scene& scene = GetScene();
    // Racers without a vehicle keep FLT_MAX, so they never count as closer than a bot in the
    // comparison below.
    float toCurrent[kRacerCount];
    float toNext[kRacerCount];
    for (int32_t r = 0; r < kRacerCount; ++r) {
        toCurrent[r] = FLT_MAX;
        toNext[r] = FLT_MAX;
        Vehicle* vehicle = IsRacerActive(r) ? GetRacerVehicle(r) : nullptr;
        if (vehicle == nullptr) continue;
        // The gates are brought near the wrapped vehicle position before subtracting, so that both
        // ends of the distance are in the same frame of a wrapping world.
        const Vec3 position = scene.WrapPosition(vehicle->GetWorldPosition());
        const Vec3 a = scene.WrapNear(current->GetWorldPosition(), position) - position;
        const Vec3 b = scene.WrapNear(next->GetWorldPosition(), position) - position;
        toCurrent[r] = std::sqrt(a.x * a.x + a.z * a.z);
        toNext[r] = std::sqrt(b.x * b.x + b.z * b.z);
    }
    // Planning for a single bot leaves the shared time alone, or frequent single requests would
    // keep putting off the round for all.
    if (all) m_lastPlanning = GameTimeNow();
    for (int32_t bot = first; bot <= last; ++bot) {
        Vehicle* vehicle = IsRacerActive(bot) ? GetRacerVehicle(bot) : nullptr;
        if (vehicle == nullptr) continue;
        int32_t closerToCurrent = 0, closerToNext = 0;
        for (int32_t other = 0; other < kRacerCount; ++other) {
            if (other == bot) continue;
            if (toCurrent[other] < toCurrent[bot] - kJamboreeCloserMargin) ++closerToCurrent;
            if (toNext[other] < toNext[bot] - kJamboreeCloserMargin) ++closerToNext;
        }
        // The bot takes the gate where fewer rivals beat it, and a tie keeps the current one. Say
        // it is 100 from the current gate and 80 from the next, with rivals at 90/120 and 97/78.
        // Only 90 is below 95 and neither is below 75, so 0 < 1 picks the next gate.
        vehicle->PursuitEntity(closerToNext < closerToCurrent ? next : current);
    }
}

// Scales each bot's handicap by how racer 0 is doing, and leaves the old values in place while
// that racer is not active.
void GameplayRules_Jamboree::UpdateBotHandicap() {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !IsRacerActive(0)) return;
    const PlayerSlots& players = logic->GetPlayers();
    const float maxScore = GetMaxScore();
    const float playerScore = players.GetSlot(0).m_score;
    // Without a positive limit there is nothing to measure the score by.
    const bool scored = maxScore > 0.0f && std::isfinite(maxScore);
    // At 6 points of 10 the base is 1 - 0.6 * 0.15 = 0.91, and it reaches 0.85 at the limit.
    const float base = 1.0f - (scored ? playerScore / maxScore * kJamboreeHandicapBaseDrop : 0.0f);
    for (int32_t racer = kHumanRacerCount; racer < kRacerCount; ++racer) {
        if (!IsRacerActive(racer) || !players.GetSlot(racer).m_bot) continue;
        Vehicle* vehicle = GetRacerVehicle(racer);
        if (vehicle == nullptr) continue;
        const PlayerSlot& slot = players.GetSlot(racer);
        // Positive while the bot trails the player, negative while it leads. With a limit of 10,
        // scores of 6 and 2 give 0.4 * 0.5 = 0.2, and swapped scores give -0.2.
        const float lead =
            scored ? std::clamp((playerScore - slot.m_score) / maxScore * kJamboreeHandicapLeadScale,
                                -kJamboreeHandicapMaxLead, kJamboreeHandicapMaxLead)
                   : 0.0f;
        // Clamped after the slot's and the mode's factors are applied, so neither can push the
        // result outside 0.5 to 2. With both at 1, the scores above give 0.2 + 0.91 = 1.11.
        vehicle->m_handicap = std::clamp((lead + base) * slot.m_handicap * m_handicapCoef,
                                         kJamboreeHandicapMin, kJamboreeHandicapMax);
    }
}

// The upkeep can ask for a plan for one bot through the callback. The timed round is needed only
// when there is a choice of gates, as the distances change while the bots drive.
void GameplayRules_Jamboree::UpdateActive() {
    UpkeepGateBots(*this, true, [this](int32_t bot) { PlanBots(bot); });
    if (g_svJamboreeUseNextCheckpoint.GetInt() != 0 && GameTimeNow() - m_lastPlanning > kJamboreePlanInterval)
        PlanBots(-1);
}

// The target callback ignores the racer index because the current gate is the same for everyone.
int32_t GameplayRules_Jamboree::StateJamboreeActive(int32_t& stage) {
    return RunGateModeActive(
        *this, stage, [this](int32_t) { return CurrentGate(); }, [this] { UpdateActive(); });
}

} // namespace kyv::ai
