// The race rules: settings, the checkpoint order, the level's set-up, the
// start, passing gates, finishing, places, racers joining and leaving, and
// the race's part of the network block.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/Log.h"
#include "core/Timer.h"
#include "net/BitStreamDelta.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules_Race.h"
#include "rules/RulesFactory.h"
#include "rules/RulesStatistics.h"
#include "scene/Scene.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityId.h"
#include "world/entity/PathObject.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelQueue.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

// Read in PrepareCourse, so a change takes effect the next time a level is set up. At 0 the middle
// lists stay empty and bots aim straight at the gates.
Cvar g_dbgUseMiddleCheckpoints("dbg_useMiddleCheckpoints", "1", nullptr, CVAR_NOSAVE, 0, 1);
Cvar g_dbgUseNextGoal("dbg_useNextGoal", "0", nullptr, CVAR_NOSAVE, 0, 1);

namespace {

// Gate marker states.
constexpr uint8_t kMarkerHidden = 0;
constexpr uint8_t kMarkerAlways = 2;

// Guards the arrays indexed by racer; the -1 of a failed slot lookup does not pass.
bool IsSlot(int32_t racer) {
    return racer >= 0 && racer < kRacerCount;
}

// Null means either no running game or a number that is not a slot, and callers must test for it.
const PlayerSlot* SlotOf(int32_t racer) {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && IsSlot(racer) ? &logic->GetPlayers().GetSlot(racer) : nullptr;
}

PlayerSlot* MutableSlotOf(int32_t racer) {
    GameLogic* logic = GetGameLogic();
    return logic != nullptr && IsSlot(racer) ? &logic->GetPlayers().GetSlot(racer) : nullptr;
}

bool IsClientGame() {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->IsClient();
}

// a mod m for m > 0, never negative.
int32_t Mod(int32_t a, int32_t m) {
    // The % operator keeps the sign of a: -1 % 5 is -1, which becomes 4 here. The gate before gate
    // 0 is found that way.
    const int32_t r = a % m;
    return r < 0 ? r + m : r;
}

CheckpointGate* GateOf(BaseEntity* entity) {
    return CheckpointGate::Cast(entity);
}

} // namespace

// A full list refuses the id and keeps what it has.
bool RaceEntityList::Add(int32_t id) {
    if (count >= kRaceListSize) return false;
    ids[count++] = id;
    return true;
}

void RaceEntityList::Clear() {
    count = 0;
    for (int32_t& id : ids) id = -1;
}

GameplayRules_Race::GameplayRules_Race() = default;

GameplayRules_Race::~GameplayRules_Race() {
    for (int32_t i = 0; i < kMaxCheckpoints; ++i) {
        m_middleCheckpoints[i].Clear();
        m_respawnPaths[i].Clear();
    }
}

RulesStateHandler GameplayRules_Race::GetStateHandler(int32_t id) const {
    // Only the active state is replaced by the race's own handler; the other states run the base
    // rules' handlers.
    if (id == kRulesStateActive) return static_cast<RulesStateHandler>(&GameplayRules_Race::StateRaceActive);
    return GameplayRules::GetStateHandler(id);
}

// ---- Settings ------------------------------------------------------------------------

void GameplayRules_Race::OnInit() {
    GameplayRules::OnInit();
    m_lapCount = g_svLapCount.GetInt();
    ReadFiniteFloat(m_gameplayDef, "score_checkpoint", m_scoreCheckpoint);
    bool closed = m_closedCheckpoint;
    // The level's value wins, because || reads the game type's definition only when the level has
    // none. With neither, the member keeps its value.
    if (m_levelDef.GetBool("closed_checkpoint", closed) || m_gameplayDef.GetBool("closed_checkpoint", closed))
        m_closedCheckpoint = closed;
    m_knockoutTime = g_svKnockoutTime.GetFloat();
    // Same order as above: the level first, then the game type's definition.
    if (!ReadFiniteFloat(m_levelDef, "knockout_timer_dec", m_knockoutTimerDec))
        ReadFiniteFloat(m_gameplayDef, "knockout_timer_dec", m_knockoutTimerDec);
    ReadFiniteFloat(m_gameplayDef, "critical_effect_time", m_criticalEffectTime);
    ReadFiniteFloat(m_gameplayDef, "critical_sound_time", m_criticalSoundTime);

    if (m_gameplayType == kGameplayKnockoutRace) {
        // The lap setting is overridden with the largest count the passing times can hold; Time
        // Attack does the same below.
        m_lapCount = kRaceMaxLaps;
        if (m_knockoutTime < 1.0f) {
            KYV_LOG_ERROR("Knock out timer is too low (%0.2f), seted to value 1.0", double(m_knockoutTime));
            m_knockoutTime = 1.0f;
        }
        // Seven decreases must fit into the timer. With 30 seconds a decrease of 4 leaves 2 and is
        // kept, while 5 would give -5 and is replaced by 0, a timer that does not shrink.
        if (m_knockoutTime - 7.0f * m_knockoutTimerDec < 0.0f) {
            KYV_LOG_ERROR("Knock out timer value and its decrease value is invalid. Timer can not be less then zero");
            m_knockoutTimerDec = 0.0f;
        }
    } else if (m_gameplayType == kGameplayTimeAttack) {
        m_maxScoreTimeAttack = g_svMaxScoreTimeAttack.GetFloat();
        m_lapCount = kRaceMaxLaps;
        ScriptDict rates;
        const bool haveRates = m_gameplayDef.GetTable("score_per_second", rates);
        for (int32_t i = 0; i < kMaxBots; ++i) {
            float rate = 1.0f;
            // A rate that is missing or not finite falls back to 1 for that bot alone; without the
            // table all bots get 1.
            if (haveRates && (!rates.GetFloatAt(i, rate) || !std::isfinite(rate))) rate = 1.0f;
            m_scorePerSecond[i] = rate;
        }
    }
    // The lap count sizes the passing times: never more laps than they hold.
    if (m_lapCount < 1) m_lapCount = 1;
    if (m_lapCount > kRaceMaxLaps) m_lapCount = kRaceMaxLaps;
    // Zero or less means the finish timer is not running, which is what FinishRacer tests before
    // starting it.
    m_finishTimer = -1.0f;
}

float GameplayRules_Race::GetMaxScore() const {
    switch (m_gameplayType) {
        case kGameplayOffroadRace:
        // The number of gates in the whole race: 3 laps of 8 gates give 24.
        case kGameplayReversi: return float(m_lapCount * m_checkpointCount);
        case kGameplayTimeAttack: return m_maxScoreTimeAttack;
        default: return 0.0f;
    }
}

// ---- Checkpoint order -----------------------------------------------------------------

int32_t GameplayRules_Race::CheckpointIndexOf(int32_t progress) const {
    // Progress counts the gates a racer has passed, and the result is the gate he must pass next.
    // Outside Reversi it simply wraps: with 5 gates, progress 7 means gate 2.
    const int32_t n = m_checkpointCount;
    if (n <= 1) return 0;
    if (m_gameplayType != kGameplayReversi) return Mod(progress, n);
    if (progress == -1) return 1;
    if (m_closedCheckpoint) {
        // Closed Reversi runs one full round forwards and the next backwards, repeating after 2n
        // gates. With 4 gates the order is 0 1 2 3 0 3 2 1 and then 0 again.
        const int32_t q = Mod(progress, 2 * n);
        return q < n ? q : Mod(2 * n - q, n);
    }
    if (progress == 0) return 0;
    // Open Reversi goes to the last gate and back without passing either end twice in a row. With
    // 4 gates the order is 0 1 2 3 2 1 0 1, repeating every 6 gates.
    const int32_t q = Mod(progress - 1, 2 * (n - 1)) + 1;
    return q <= n - 1 ? q : 2 * (n - 1) - q;
}

int32_t GameplayRules_Race::LapOf(int32_t progress) const {
    // The number of full laps behind a given progress. With 4 gates a closed lap ends when gate 0
    // is passed again, so progress 4 is still lap 0 and 5 is lap 1. An open lap ends at the last
    // gate, so 4 is already lap 1. Open Reversi needs only 3 more gates per lap, as the turning
    // gate belongs to both.
    const int32_t n = m_checkpointCount;
    if (n <= 0 || progress <= 0) return 0;
    if (m_gameplayType == kGameplayReversi) {
        const int32_t lapLength = m_closedCheckpoint ? n : n - 1;
        return lapLength > 0 ? (progress - 1) / lapLength : 0;
    }
    return m_closedCheckpoint ? (progress - 1) / n : progress / n;
}

BaseEntity* GameplayRules_Race::CheckpointAt(int32_t index) const {
    // A bad index gives null, and so may an id whose entity is gone, so callers have to test the
    // result.
    if (index < 0 || index >= m_checkpointCount || index >= kMaxCheckpoints) return nullptr;
    return EntityId::Get(EntityId(m_checkpoints[index]));
}

BaseEntity* GameplayRules_Race::GetNextTarget(int32_t racer) const {
    if (!IsSlot(racer)) return nullptr;
    const int32_t progress = m_progress[racer];
    if (m_gameplayType == kGameplayReversi) return CheckpointAt(CheckpointIndexOf(progress));
    const int32_t n = m_checkpointCount;
    if (n <= 0) return nullptr;
    const int32_t next = Mod(progress, n);
    // Middle checkpoints are stored under the gate they follow. A bot with progress 3 is heading
    // for gate 3, so its middles are in the list of gate 2.
    const int32_t prev = Mod(next - 1, n);
    if (racer >= kHumanRacerCount) {
        const RaceEntityList& middles = m_middleCheckpoints[prev];
        const int32_t index = m_botMiddleIndex[racer - kHumanRacerCount];
        // Once the index has run past the list, or was set outside it to skip the middles, the bot
        // aims at the gate itself.
        if (index >= 0 && index < middles.count) return EntityId::Get(EntityId(middles.ids[index]));
    }
    return CheckpointAt(next);
}

float GameplayRules_Race::GetLapTime(int32_t racer) const {
    if (m_gameplayType == kGameplayReversi || !IsSlot(racer) || !m_racing[racer]) return 0.0f;
    const int32_t n = m_checkpointCount;
    const int32_t p = m_progress[racer];
    if (n <= 0) return 0.0f;
    // Index of the passing time at which the current lap began. With 4 gates, a closed course at
    // progress 5 to 8 uses entry 4, the return to gate 0; an open one at progress 4 to 7 uses
    // entry 3, the last gate of the lap before.
    int32_t lapStart = -1;
    if (m_closedCheckpoint) {
        if (p > n) lapStart = n * ((p - 1) / n);
    } else if (p + 1 > n) {
        lapStart = n * (p / n) - 1;
    }
    // On the first lap there is no such entry, so the time counts from the start of the race.
    if (lapStart < 0 || lapStart >= kRacePassTimes) return GameTimeNow() - m_startTime;
    return GameTimeNow() - m_passTimes[racer][lapStart];
}

void GameplayRules_Race::StartFinishTimer() {
    float seconds = 20.0f;
    ReadFiniteFloat(m_gameplayDef, "finish_timer", seconds);
    // At least one second, so a started timer is above 0 and FinishRacer sees it as running.
    m_finishTimer = seconds < 1.0f ? 1.0f : seconds;
}

// ---- Level set-up ------------------------------------------------------------------------

bool GameplayRules_Race::Postload() {
    if (!GameplayRules::Postload()) return false;
    // The base collects the level's gates; a base without that step leaves
    // it to the race.
    if (m_checkpointCount == 0 && !CollectCheckpoints()) return false;
    return PrepareCourse();
}

bool GameplayRules_Race::PrepareCourse() {
    const int32_t n = m_checkpointCount;
    if (n < 2) {
        KYV_LOG_ERROR("Not enough Checkpoints found on map (founded only %d)", n);
        return false;
    }
    if (n > kMaxCheckpoints) return false; // the list never holds more
    const Scene& scene = GetScene();
    for (int32_t i = 0; i < n; ++i) {
        // For gate 0 the previous one is the last gate, so entry 0 holds the segment that closes
        // the course. A missing gate leaves its length at 0.
        BaseEntity* previous = CheckpointAt(Mod(i - 1, n));
        BaseEntity* current = CheckpointAt(i);
        m_segmentLength[i] = 0.0f;
        if (previous == nullptr || current == nullptr) continue;
        const Vec3 to = scene.WrapPosition(current->GetWorldPosition());
        // The previous gate is placed relative to the current one, so a segment across the edge of
        // the wrapping world is not measured the long way round.
        const Vec3 from = scene.WrapNear(scene.WrapPosition(previous->GetWorldPosition()), to);
        m_segmentLength[i] = (to - from).Length();
    }
    const EntityContainer* container = GetEntityContainer();
    // Middles and respawn paths are extras: without the container the course is still accepted.
    if (container == nullptr) return true;
    char name[160];
    for (int32_t i = 0; i < n; ++i) {
        m_middleCheckpoints[i].Clear();
        m_respawnPaths[i].Clear();
        BaseEntity* gate = CheckpointAt(i);
        if (gate == nullptr || gate->GetName()[0] == '\0') continue;
        const char* gateName = gate->GetName();
        if (g_dbgUseMiddleCheckpoints.GetInt() != 0) {
            // Each number from 0 is tried, so gaps do no harm: for a gate named A, A_0 and A_2 are
            // both found without A_1.
            for (int32_t k = 0; k < kRaceListSize; ++k) {
                std::snprintf(name, sizeof(name), "%s_%d", gateName, k);
                if (BaseEntity* middle = container->FindEntityByName(name))
                    m_middleCheckpoints[i].Add(middle->m_id.value);
            }
        }
        for (int32_t k = 1; k <= kRaceListSize; ++k) {
            std::snprintf(name, sizeof(name), "%s_RespawnPath%d", gateName, k);
            BaseEntity* path = container->FindEntityByName(name);
            // Respawn paths count from 1 and the search ends at the first missing number, so a gap
            // hides the paths after it. An entity of the wrong kind is logged and skipped without
            // ending the search.
            if (path == nullptr) break;
            if (KyvCast<PathObject>(path) == nullptr) {
                KYV_LOG_ERROR("Entity with name %s is not a kind of PathObject and can not be used for respawn", name);
                continue;
            }
            m_respawnPaths[i].Add(path->m_id.value);
        }
    }
    return true;
}

// ---- Race start -----------------------------------------------------------------------------

void GameplayRules_Race::ColourGatesAtStart(int32_t racer) {
    // Sets the colors for progress 0: gate 0 is next and green, gate 1 follows in yellow, and the
    // others are red with hidden markers. Used for all racers at the start and for a single one
    // who joins later.
    for (int32_t i = 0; i < m_checkpointCount; ++i) {
        CheckpointGate* gate = GateOf(CheckpointAt(i));
        if (gate == nullptr) continue;
        const bool shown = i <= 1;
        for (int32_t p = 0; p < kRacerCount; ++p) {
            if (racer != kAllRacers && p != racer) continue;
            if (i == 0) gate->SetPlayerGreen(p);
            else if (i == 1) gate->SetPlayerYellow(p);
            else gate->SetPlayerRed(p);
            gate->SetPlayerMarkerState(p, shown ? kMarkerAlways : kMarkerHidden);
        }
    }
}

void GameplayRules_Race::OnStart() {
    GameplayRules::OnStart();
    for (int32_t r = 0; r < kRacerCount; ++r) {
        for (float& time : m_passTimes[r]) time = 0.0f;
        // Progress and final places must be reset before UpdatePlaces below, which builds its
        // order from them.
        m_progress[r] = 0;
        m_finalPlace[r] = 0;
    }
    // At progress 0 the gate behind a bot is the last one, whose middles lie on the closing
    // segment. Skipping them sends the bot straight to gate 0.
    for (int32_t b = 0; b < kMaxBots; ++b) m_botMiddleIndex[b] = kBotSkipMiddles;
    for (bool& lead : m_lapLead) lead = true;
    m_wonByScore = false;
    bool anyone = false;
    for (int32_t r = 0; r < kRacerCount; ++r) {
        const PlayerSlot* slot = SlotOf(r);
        m_racing[r] = slot != nullptr && slot->m_kind == kSlotRacing;
        anyone = anyone || m_racing[r];
    }
    ColourGatesAtStart(kAllRacers);
    UpdatePlaces();
    // With nobody in a racing slot the ready check is not entered.
    if (anyone) EnterState(kRulesStateReadyCheck);
}

// ---- Passing a gate ----------------------------------------------------------------------------

void GameplayRules_Race::OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) {
    GameplayRules::OnEnterCheckPoint(checkpoint, vehicle);
    // Clients run the base handling but do not advance progress, score or places here.
    if (IsClientGame() || !IsActiveState() || checkpoint == nullptr) return;
    const int32_t r = FindPlayerSlotByEntity(vehicle);
    if (!IsSlot(r)) return;
    // Only the gate that follows from the racer's progress counts; any other goes through the
    // branch below and leaves the progress alone.
    BaseEntity* expected = CheckpointAt(CheckpointIndexOf(m_progress[r]));
    if (checkpoint != expected) {
        if (r >= kHumanRacerCount) {
            // A bot's middle checkpoint (or its gate when it has none left).
            if (checkpoint == GetNextTarget(r)) {
                // Moves on to the next middle. With two middles the index goes 0, 1, 2, and at 2
                // GetNextTarget gives the gate.
                ++m_botMiddleIndex[r - kHumanRacerCount];
                DriveBotToNextGoal(r);
            }
        } else if (m_racing[r] && CheckpointIndex(checkpoint->m_id.value) != -1) {
            // Only a human still in the race is told, and only at a gate of the course; middle
            // checkpoints not on the gate list stay silent.
            TriggerGameplayEvent(*this, r, kEventWrongCheckpoint, 0.0f);
        }
        return;
    }
    if (!m_racing[r]) {
        // Finished bots keep driving their laps.
        if (r >= kHumanRacerCount) {
            ++m_progress[r];
            m_botMiddleIndex[r - kHumanRacerCount] = 0;
            DriveBotToNextGoal(r);
        }
        return;
    }
    PassCheckpoint(r);
}

void GameplayRules_Race::PassCheckpoint(int32_t r) {
    PlayerSlot* slot = MutableSlotOf(r);
    if (slot == nullptr) return;
    const float now = GameTimeNow();
    if (m_gameplayType != kGameplayTimeAttack) {
        // Derived from the progress instead of added up: the third gate, at progress 2, with 10
        // points each sets 30. Time Attack keeps its own score.
        slot->m_score = float(m_progress[r] + 1) * m_scoreCheckpoint;
        slot->m_scoreTime = now;
    }
    const int32_t before = LapOf(m_progress[r]);
    // Must be read before the passing time is stored and the progress raised. On a closed course
    // of 4 gates the ninth pass still measures from entry 4; afterwards the lap would start at
    // entry 8, this very moment, and give 0.
    const float lapTime = GetLapTime(r);
    if (m_progress[r] >= 0 && m_progress[r] < kRacePassTimes) m_passTimes[r][m_progress[r]] = now;
    const int32_t passed = CheckpointIndexOf(m_progress[r]);
    ++m_progress[r];
    const int32_t progress = m_progress[r];
    const int32_t next = CheckpointIndexOf(progress);
    const int32_t after = LapOf(progress);
    const bool newLap = after > before;
    // With 3 laps, 2 completed laps mean the last one has begun and 3 mean the finish.
    const bool lastLap = after >= m_lapCount - 1;
    bool finished = after >= m_lapCount;
    // The score must exceed the limit, not just reach it. The flag lets FinishRacer end the game
    // for everyone.
    if (m_gameplayType == kGameplayTimeAttack && slot->m_score > m_maxScoreTimeAttack) {
        finished = true;
        m_wonByScore = true;
    }
    // Has to come before FinishRacer, which copies the place in the slot as the final one.
    UpdatePlaces();
    if (m_gameplayType == kGameplayOffroadRace && newLap && r < kHumanRacerCount) {
        const bool first = slot->m_place == 1;
        // Sent when the racer is first at the end of this lap and was at the end of the one
        // before. OnStart sets the flag to true, so leading the first lap is enough.
        if (m_lapLead[r] && first) SendStatEvent(*this, r, kStatCatchMe, 1.0f);
        m_lapLead[r] = first;
        SendStatEvent(*this, r, kStatLapTime, lapTime);
    }
    if (finished) {
        FinishRacer(r);
        return;
    }
    if (CheckpointGate* gate = GateOf(CheckpointAt(next))) {
        gate->SetPlayerGreen(r);
        gate->SetPlayerMarkerState(r, kMarkerAlways);
    }
    if (CheckpointGate* gate = GateOf(CheckpointAt(passed))) {
        gate->SetPlayerRed(r);
        gate->SetPlayerMarkerState(r, kMarkerHidden);
    }
    // Set last: with two gates the one just passed is also the one after next.
    if (LapOf(progress + 1) < m_lapCount) {
        if (CheckpointGate* gate = GateOf(CheckpointAt(CheckpointIndexOf(progress + 1)))) {
            gate->SetPlayerYellow(r);
            gate->SetPlayerMarkerState(r, kMarkerAlways);
        }
    }
    if (newLap && m_gameplayType != kGameplayTimeAttack && m_gameplayType != kGameplayKnockoutRace) {
        // The counter shown is the lap now beginning, counted from 1: after one full lap it is 2.
        TriggerGameplayEvent(*this, r, kEventLapCounter, float(after + 1));
        TriggerGameplayEvent(*this, r, lastLap ? kEventLastLap : kEventLapComplete, 0.0f);
        if (m_gameplayType != kGameplayOffroadRace) TriggerGameplayEvent(*this, r, kEventLapTime, lapTime);
    } else if (progress != 1) {
        TriggerGameplayEvent(*this, r, kEventCheckpoint, 0.0f);
    }
    if (r >= kHumanRacerCount) {
        // The gate just passed has its own middles, so the bot starts again with the first of
        // them.
        m_botMiddleIndex[r - kHumanRacerCount] = 0;
        DriveBotToNextGoal(r);
    } else {
        SetGpsTarget(CheckpointAt(next), r);
    }
}

void GameplayRules_Race::FinishRacer(int32_t r) {
    // A bot goes on driving after the finish, while a human's vehicle loses player control and
    // boost.
    if (r >= kHumanRacerCount) {
        m_botMiddleIndex[r - kHumanRacerCount] = 0;
        DriveBotToNextGoal(r);
    } else if (Vehicle* vehicle = GetRacerVehicle(r)) {
        vehicle->SetPlayerControl(false);
        vehicle->m_boostAvailable = false;
    }
    const PlayerSlot* slot = SlotOf(r);
    m_racing[r] = false;
    // A final place above 0 marks the racer as out of the running, and UpdatePlaces uses it to
    // choose his group.
    m_finalPlace[r] = slot != nullptr ? slot->m_place : 0;
    TriggerGameplayEvent(*this, r, kEventRacerFinished, float(m_finalPlace[r]));
    if ((m_gameplayType == kGameplayOffroadRace || m_gameplayType == kGameplayTimeAttack) && r < kHumanRacerCount)
        SetRacerTimer(r, kTimerOff, -1.0f);
    // Counted after m_racing was cleared for this racer, so he is not among those still driving.
    int32_t players = 0, bots = 0;
    for (int32_t i = 0; i < kRacerCount; ++i) {
        const PlayerSlot* other = SlotOf(i);
        if (other == nullptr || other->m_kind != kSlotRacing || !m_racing[i]) continue;
        (other->m_bot ? bots : players) += 1;
    }
    if (m_gameplayType == kGameplayTimeAttack) {
        // Time Attack ends by score or when nobody is left; bots alone keep it going.
        if (m_wonByScore || players + bots == 0) EnterState(kRulesStateFinish);
        return;
    }
    // In the other modes bots do not hold up the end once the last human is through, except in a
    // test run.
    if (players == 0 && (!LevelQueue_IsTestRun() || bots == 0)) {
        EnterState(kRulesStateFinish);
        return;
    }
    const GameLogic* logic = GetGameLogic();
    // The first finisher starts the timer. Later ones find it above 0 and do not restart it.
    if (logic != nullptr && logic->IsMultiplayer() && m_finishTimer <= 0.0f) StartFinishTimer();
}

// ---- Places ----------------------------------------------------------------------------------------

void GameplayRules_Race::MeasureTrack(TrackSnapshot& track) const {
    const GameLogic* logic = GetGameLogic();
    const Scene& scene = GetScene();
    for (int32_t r = 0; r < kRacerCount; ++r) {
        track.active[r] = false;
        // The largest distance is the default, so a racer whose gate cannot be found ranks behind
        // others with the same progress.
        track.distanceSq[r] = FLT_MAX;
        if (logic == nullptr) continue;
        // The slot read once: its kind, then its vehicle (as GetRacerVehicle).
        const PlayerSlot& slot = logic->GetPlayers().GetSlot(r);
        if (slot.m_kind != kSlotRacing) continue;
        Vehicle* vehicle = KyvCast<Vehicle>(EntityId::Get(slot.m_entity));
        if (vehicle == nullptr) continue;
        track.active[r] = true;
        if (BaseEntity* gate = CheckpointAt(CheckpointIndexOf(m_progress[r])))
            track.distanceSq[r] = scene.WrapDelta(vehicle->GetWorldPosition(), gate->GetWorldPosition()).LengthSquared();
    }
}

// Answers whether b is ahead of a, not the other way round; mind the order of the arguments.
bool GameplayRules_Race::IsAheadOnTrack(const TrackSnapshot& track, int32_t a, int32_t b) const {
    // Equal progress means the same next gate: the nearer one leads.
    if (m_progress[b] != m_progress[a]) return m_progress[b] > m_progress[a];
    return track.distanceSq[b] < track.distanceSq[a];
}

void GameplayRules_Race::UpdatePlaces() {
    if (m_gameplayType == kGameplayTimeAttack) {
        GameplayRules::UpdatePlaces();
        return;
    }
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return;
    TrackSnapshot track;
    MeasureTrack(track);
    // One order key per active racer, smaller ahead: the group (finishers
    // lead the racers; in Knockout_Race the knocked-out trail them), then the
    // final place, or the progress (inverted: more is ahead) and the distance
    // to the next gate (whose bits order as the non-negative distances do).
    // Integer keys sort soundly whatever the distances; equal keys share a
    // place.
    const bool knockout = m_gameplayType == kGameplayKnockoutRace;
    uint64_t key[kRacerCount];
    int32_t order[kRacerCount];
    int32_t count = 0;
    for (int32_t r = 0; r < kRacerCount; ++r) {
        if (!track.active[r]) continue;
        const int32_t finalPlace = m_finalPlace[r];
        const bool racing = finalPlace == 0;
        // Racers get 1 and finishers 0 in a normal race. In Knockout the comparison turns round:
        // racers get 0 and the knocked-out 1.
        const uint64_t group = racing != knockout ? 1u : 0u;
        uint64_t rest = uint32_t(finalPlace);
        if (racing) {
            uint32_t distance = 0;
            std::memcpy(&distance, &track.distanceSq[r], sizeof(distance));
            // The progress sits above the 31 distance bits, so it decides first: progress 5 beats
            // 4 at any distance. The mask removes the float's sign bit.
            rest = uint64_t(int64_t(INT32_MAX) - int64_t(m_progress[r])) << 31 | (distance & 0x7FFFFFFFu);
        }
        key[r] = group << 63 | rest;
        order[count++] = r;
    }
    std::sort(order, order + count, [&key](int32_t a, int32_t b) { return key[a] < key[b]; });
    PlayerSlots& players = logic->GetPlayers();
    int32_t place = 1;
    for (int32_t i = 0; i < count; ++i) {
        // The place jumps past shared ones: keys A, B, B, C give places 1, 2, 2, 4.
        if (i > 0 && key[order[i]] != key[order[i - 1]]) place = i + 1;
        players.GetSlot(order[i]).m_place = place;
    }
}

// ---- Racers ----------------------------------------------------------------------------------------------

bool GameplayRules_Race::IsRacerActive(int32_t racer) const {
    return IsSlot(racer) && m_racing[racer] && GameplayRules::IsRacerActive(racer);
}

// Differs from IsRacerActive only in m_racing, so an empty slot that the base does not count as
// active is neither racing nor finished.
bool GameplayRules_Race::IsRacerFinished(int32_t racer) const {
    return IsSlot(racer) && !m_racing[racer] && GameplayRules::IsRacerActive(racer);
}

bool GameplayRules_Race::IsRacerInfected(int32_t racer) const {
    return m_gameplayType == kGameplayKnockoutRace && IsRacerFinished(racer);
}

bool GameplayRules_Race::RespawnRacer(int32_t racer) {
    if (!IsSlot(racer)) return false;
    // A human who has finished gets no respawn. A finished bot does, since it keeps driving its
    // laps, but not in Knockout, where being out is final.
    if (m_racing[racer] || (racer >= kHumanRacerCount && m_gameplayType != kGameplayKnockoutRace))
        return GameplayRules::RespawnRacer(racer);
    return false;
}

void GameplayRules_Race::PlayerWantRespawn(int32_t racer) {
    if (!IsSlot(racer)) return;
    if (m_racing[racer] || (racer >= kHumanRacerCount && m_gameplayType != kGameplayKnockoutRace))
        GameplayRules::RespawnRacer(racer);
}

// The resets run on clients and before the start as well; only the GPS target and gate colors wait
// for a running game. Whoever joins in the middle begins at gate 0 with no passing times.
void GameplayRules_Race::OnAddRacer(int32_t racer) {
    GameplayRules::OnAddRacer(racer);
    if (!IsSlot(racer)) return;
    m_racing[racer] = true;
    m_finalPlace[racer] = 0;
    m_progress[racer] = 0;
    for (float& time : m_passTimes[racer]) time = 0.0f;
    if (racer >= kHumanRacerCount) {
        m_botOffPathTime[racer - kHumanRacerCount] = 0.0f;
        m_botMiddleIndex[racer - kHumanRacerCount] = kBotSkipMiddles;
    }
    if (IsClientGame() || !IsActiveState()) return;
    if (racer < kHumanRacerCount) SetGpsTarget(CheckpointAt(0), racer);
    ColourGatesAtStart(racer);
}

void GameplayRules_Race::OnRemoveRacer(int32_t racer) {
    if (!IsSlot(racer)) {
        GameplayRules::OnRemoveRacer(racer);
        return;
    }
    const int32_t place = m_finalPlace[racer];
    // Closes the gap a finisher leaves: when second place goes, third becomes second. Read before
    // his own place is cleared, and 0 means he had not finished.
    if (place != 0) {
        for (int32_t i = 0; i < kRacerCount; ++i)
            if (i != racer && m_finalPlace[i] > place) --m_finalPlace[i];
    }
    m_racing[racer] = false;
    m_progress[racer] = 0;
    m_finalPlace[racer] = 0;
    GameplayRules::OnRemoveRacer(racer);
    if (IsClientGame() || !IsActiveState()) return;
    bool player = false, bot = false;
    for (int32_t i = 0; i < kRacerCount; ++i) {
        const PlayerSlot* slot = SlotOf(i);
        // The leaver is skipped by number, whatever state his slot is in by now.
        if (i == racer || slot == nullptr || !m_racing[i]) continue;
        (slot->m_bot ? bot : player) = true;
    }
    // One human still racing keeps the game going. Bots alone do so only in a test run or in Time
    // Attack; otherwise the game finishes.
    if (player || (bot && (LevelQueue_IsTestRun() || m_gameplayType == kGameplayTimeAttack))) return;
    EnterState(kRulesStateFinish);
}

// ---- Network state -------------------------------------------------------------------------------------------

void GameplayRules_Race::WriteNetState(kyvNet::BitStreamDelta& stream) {
    GameplayRules::WriteNetState(stream);
    // The timer goes first, then one flag per slot in slot order; ReadNetState reads them in the
    // same order.
    stream.WriteF32(m_finishTimer);
    for (bool racing : m_racing) stream.WriteBool(racing);
}

void GameplayRules_Race::ReadNetState(kyvNet::BitStreamDelta& stream) {
    GameplayRules::ReadNetState(stream);
    const float finishTimer = stream.ReadF32();
    // Read into locals first, so a block that breaks off or carries a bad timer changes neither
    // the timer nor the flags. The base part has been read by then.
    bool racing[kRacerCount];
    for (bool& flag : racing) flag = stream.ReadBool();
    if (stream.IsFailed()) return;
    if (!std::isfinite(finishTimer)) {
        KYV_LOG_ERROR("GameplayRules_Race::ReadNetState(): finish timer is not a number, race state dropped");
        return;
    }
    m_finishTimer = finishTimer;
    for (int32_t i = 0; i < kRacerCount; ++i) m_racing[i] = racing[i];
}

} // namespace kyv::ai
