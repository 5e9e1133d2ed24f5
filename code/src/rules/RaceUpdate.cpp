// The running race: the Active state, Time_Attack scoring, the finish timer,
// knockout eliminations, the critical-time effects and sound, the bots'
// goals, off-path respawns and handicap, and where a racer is respawned.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Rand.h"
#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules_Race.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "sound/SoundSystem.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityId.h"
#include "world/entity/PathObject.h"
#include "world/entity/StateThreadBase.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelQueue.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// A bot is respawned after this long on its side or roof, or standing still.
constexpr float kBotOverturnedLimit = 5.0f;
constexpr float kBotStuckLimit = 10.0f;
// Off its respawn path: farther than 50 units across or 16 up or down, for
// longer than 1.5 s.
constexpr float kOffPathHorizontalSq = 2500.0f;
constexpr float kOffPathVertical = 16.0f;
constexpr float kOffPathLimit = 1.5f;
// A respawn point inside the next gate moves back this many bounding radii.
constexpr float kGateBackOff = 5.0f;

float RaceNow() {
    return GetGameTimer().GetGameTime();
}

float RaceDelta() {
    return GetGameTimer().GetDelta();
}

PlayerSlot* RaceSlot(int32_t racer) {
    GameLogic* logic = GetGameLogic();
    return logic != nullptr && racer >= 0 && racer < kRacerCount ? &logic->GetPlayers().GetSlot(racer) : nullptr;
}

// A uniform value in [low, high] from one Rand() draw.
float RandRange(float low, float high) {
    return low + (high - low) * float(Rand()) / float(kRandMax);
}

// Calls a function of the script table PostEffects by name; a missing table or function is passed
// over in silence. Views are counted from 1 there, so view 0 goes over as 1.
void StartPostEffect(const char* name, int32_t view) {
    ScriptDict effects;
    if (!GetScriptServer().GetGlobals().GetTable("PostEffects", effects)) return;
    if (!effects.BeginFieldCall(name)) return;
    effects.PushArgInt(view + 1);
    effects.EndCall();
}

} // namespace

// ---- The Active state -------------------------------------------------------------------------

int32_t GameplayRules_Race::StateRaceActive(int32_t& stage) {
    switch (stage) {
        case 0: {
            for (int32_t r = 0; r < kRacerCount; ++r) {
                const PlayerSlot* slot = RaceSlot(r);
                if (slot == nullptr || GetRacerVehicle(r) == nullptr) continue;
                if (r < kHumanRacerCount) SetGpsTarget(CheckpointAt(0), r);
                else if (slot->m_bot) DriveBotToNextGoal(r);
            }
            m_startTime = RaceNow();
            if (m_gameplayType == kGameplayKnockoutRace) {
                m_knockoutCountdown = m_knockoutTime;
                SetRacerTimer(kAllRacers, kTimerDown, m_knockoutCountdown);
            } else if (m_gameplayType == kGameplayOffroadRace || m_gameplayType == kGameplayReversi) {
                TriggerGameplayEvent(*this, kAllRacers, kEventLapCounterMax, float(m_lapCount));
                TriggerGameplayEvent(*this, kAllRacers, kEventLapCounter, 1.0f);
            }
            return StateContinueAt(1);
        }
        case 1: UpdateActive(); return kStateResultWait;
        default: return kStateResultFailed;
    }
}

// One step of the running race. Scores are added before UpdatePlaces, while the lap lead and the
// knockout come after it because they read m_place. A step that enters the finish state returns at
// once, so nothing below it works on a race that has ended.
void GameplayRules_Race::UpdateActive() {
    const float delta = RaceDelta();
    // 1. The bots: stuck, overturned, off the track, without a goal.
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) {
        const PlayerSlot* slot = RaceSlot(r);
        Vehicle* vehicle = GetRacerVehicle(r);
        if (slot == nullptr || slot->m_kind != kSlotRacing || !slot->m_bot || m_respawnDelay[r] > 0.0f ||
            vehicle == nullptr)
            continue;
        float& offPath = m_botOffPathTime[r - kHumanRacerCount];
        bool respawned = false;
        if (vehicle->m_airTime > kBotOverturnedLimit || vehicle->CheckWheelFlagTimeout() ||
            vehicle->m_ai.stuckTime > kBotStuckLimit) {
            respawned = RespawnRacer(r);
        } else {
            // The world's coordinates wrap, so positions are wrapped and the difference is taken
            // with WrapDelta. A plain subtraction near the edge could make a bot beside its path
            // look a world's width away.
            const Vec3 position = GetScene().WrapPosition(vehicle->GetWorldPosition());
            Vec3 nearest = position;
            Vec3 direction = vehicle->GetDir();
            bool off = false;
            // A bot in a jump is not measured, and one without a usable path counts as on the
            // track; both clear the off-path time below.
            if (!vehicle->m_jump && FindNearestRespawnPathPoint(r, nearest, direction)) {
                const Vec3 away = GetScene().WrapDelta(position, nearest);
                // The horizontal part is compared squared, which spares a root: 30 and 40 units
                // give exactly 2500 and still pass, 30 and 41 give 2581 and do not. Height is
                // tested on its own.
                off = away.x * away.x + away.z * away.z > kOffPathHorizontalSq || std::fabs(away.y) > kOffPathVertical;
            }
            if (off) {
                // The time counts an unbroken stay off the path, because a single update back on
                // it sets the count to zero.
                offPath += delta;
                if (offPath > kOffPathLimit) respawned = RespawnRacer(r);
            } else {
                offPath = 0.0f;
            }
        }
        if (!respawned && vehicle->GetPursuitTarget() == nullptr) DriveBotToNextGoal(r);
    }

    // 2. Time_Attack: points per second by the number of racers ahead.
    if (m_gameplayType == kGameplayTimeAttack) {
        const float now = RaceNow();
        TrackSnapshot track;
        MeasureTrack(track);
        for (int32_t a = 0; a < kRacerCount; ++a) {
            if (!track.active[a]) continue;
            int32_t ahead = 0;
            for (int32_t b = 0; b < kRacerCount; ++b)
                if (b != a && track.active[b] && IsAheadOnTrack(track, a, b)) ++ahead;
            // The data has 8 rates: any further rank earns the last one.
            PlayerSlot* slot = RaceSlot(a);
            // Rates are per second, so the step scales them: at a rate of 10, a step of 0.02 s
            // adds 0.2 points. The leader, with nobody ahead, earns entry 0.
            slot->m_score += m_scorePerSecond[std::min(ahead, kMaxBots - 1)] * delta;
            slot->m_scoreTime = now;
            // Reaching the limit just sets a flag. The finish is entered after UpdatePlaces, so
            // the places are brought up to date first.
            if (slot->m_score >= m_maxScoreTimeAttack) m_wonByScore = true;
        }
    }

    // 3. Places, and the end of a Time_Attack race won by score.
    UpdatePlaces();
    if (m_gameplayType == kGameplayTimeAttack && m_wonByScore) {
        EnterState(kRulesStateFinish);
        return;
    }

    // 4. Offroad_Race: the lap leaders, the lap timers, the finish timer.
    if (m_gameplayType == kGameplayOffroadRace) {
        for (int32_t r = 0; r < kHumanRacerCount; ++r) {
            const PlayerSlot* slot = RaceSlot(r);
            if (slot == nullptr) continue;
            if (slot->m_place != 1) m_lapLead[r] = false;
            if (m_racing[r]) SetRacerTimer(r, kTimerUp, GetLapTime(r));
        }
        // Each whole second the finish timer drops below is announced with
        // the second it left: 20 at once for a 20-second timer, ..., 1.
        if (m_finishTimer > 0.0f) {
            const float old = m_finishTimer;
            m_finishTimer = old - delta;
            // Rounding down before and after shows when a whole second is crossed: from 12.01 to
            // 11.99 the floors are 12 and 11, and 12 is sent; from 12.90 to 12.88 both are 12 and
            // nothing is.
            if (std::floor(old) > std::floor(m_finishTimer))
                TriggerGameplayEvent(*this, kAllRacers, kEventFinishTimer, std::floor(old));
            if (m_finishTimer <= 0.0f) {
                EnterState(kRulesStateFinish);
                return;
            }
        }
    }

    // 5. Knockout_Race.
    if (m_gameplayType == kGameplayKnockoutRace) {
        m_knockoutCountdown -= delta;
        if (m_knockoutCountdown > 0.0f) {
            SetRacerTimer(kAllRacers, kTimerDown, m_knockoutCountdown);
            return;
        }
        EliminateLast();
    }
}

// Finds the highest place number among those still set in m_racing, so racers already knocked out
// do not count. On equal places the lower slot stays, because the test is strict; with nobody
// racing the answer is -1.
int32_t GameplayRules_Race::LastRacingSlot() const {
    int32_t last = -1;
    int32_t lastPlace = 0;
    for (int32_t r = 0; r < kRacerCount; ++r) {
        const PlayerSlot* slot = RaceSlot(r);
        if (slot == nullptr || !m_racing[r]) continue;
        if (last < 0 || slot->m_place > lastPlace) {
            last = r;
            lastPlace = slot->m_place;
        }
    }
    return last;
}

void GameplayRules_Race::EndKnockout() {
    SetRacerTimer(kAllRacers, kTimerOff, -1.0f);
    EnterState(kRulesStateFinish);
}

// Runs once the knockout countdown has reached zero. It counts the racers, wrecks the last one,
// then either ends the race or starts a shorter interval. The places must be fresh, so
// UpdateActive calls UpdatePlaces first.
void GameplayRules_Race::EliminateLast() {
    int32_t racing = 0, players = 0, first = -1, second = -1;
    for (int32_t r = 0; r < kRacerCount; ++r) {
        const PlayerSlot* slot = RaceSlot(r);
        if (slot == nullptr || !m_racing[r]) continue;
        ++racing;
        if (r < kHumanRacerCount) ++players;
        if (slot->m_place == 1 && first < 0) first = r;
        else if (slot->m_place == 2 && second < 0) second = r;
    }
    const int32_t last = LastRacingSlot();
    if (racing <= 1) {
        EndKnockout();
        return;
    }
    // With no player left and no test run, nobody is eliminated; control falls through to the last
    // branch and the race ends.
    const bool eliminate = players > 0 || LevelQueue_IsTestRun();
    if (eliminate && last >= 0 && last < kRacerCount) {
        if (Vehicle* vehicle = GetRacerVehicle(last)) {
            vehicle->SetPlayerControl(false);
            vehicle->m_aiEnabled = false;
            vehicle->m_boostAvailable = false;
            vehicle->FullyBreak();
            const Vec3 spin{RandRange(-1.0f, 1.0f), RandRange(-4.0f, 4.0f), RandRange(-8.0f, 4.0f)};
            vehicle->SetAngularVelocity(vehicle->GetAngularVelocity() + spin);
            vehicle->SetLinearVelocity(vehicle->GetLinearVelocity() + Vec3{0.0f, 3.0f, 0.0f});
        }
        const PlayerSlot* slot = RaceSlot(last);
        m_racing[last] = false;
        m_finalPlace[last] = slot != nullptr ? slot->m_place : 0;
        TriggerGameplayEvent(*this, last, kEventKnockedOut, 0.0f);
        --racing;
        if (last < kHumanRacerCount) --players;
        // Of three racers the last has just gone, so the two noted above are those still racing.
        // The leader is told, with the other's slot number as the value of the event.
        if (racing == 2 && first >= 0 && second >= 0)
            TriggerGameplayEvent(*this, first, kEventTwoLeft, float(second));
    }
    // One racer left (or none): the race is over, not another interval later.
    if (racing <= 1) {
        EndKnockout();
        return;
    }
    if (players > 0 || LevelQueue_IsTestRun()) {
        // The new interval is added to the overshoot instead of replacing it, so late updates do
        // not pile up. With an interval of 30, a decrement of 5 and a countdown of -0.02, the next
        // one starts at 24.98.
        m_knockoutTime -= m_knockoutTimerDec;
        m_knockoutCountdown += m_knockoutTime;
        SetRacerTimer(kAllRacers, kTimerDown, m_knockoutCountdown);
    } else {
        EndKnockout();
    }
}

// ---- On every machine -----------------------------------------------------------------------------

void GameplayRules_Race::UpdateLocal() {
    GameplayRules::UpdateLocal();
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return;
    const int32_t last = LastRacingSlot();
    const bool split = logic->IsSplitScreen();
    if (m_gameplayType == kGameplayKnockoutRace) {
        const int32_t views = split ? 2 : 1;
        for (int32_t view = 0; view < views; ++view) {
            const int32_t p = view == 0 ? logic->GetLocalSlot() : 1;
            if (p < 0 || p >= kRacerCount) continue;
            const float value = m_timerValue[p];
            const bool critical = value > 0.0f && value < m_criticalEffectTime && p == last;
            // m_criticalEffect remembers what each view shows, so the script is called when the
            // warning begins and when it ends, not at each update. Leaving last place ends it too,
            // even with little time left.
            if (critical && !m_criticalEffect[view]) {
                m_criticalEffect[view] = true;
                StartPostEffect("CriticalTime", view);
            } else if (!critical && m_criticalEffect[view]) {
                m_criticalEffect[view] = false;
                StartPostEffect("CriticalTimeEnd", view);
            }
        }
    }
    if (m_gameplayType == kGameplayTimeAttack || m_gameplayType == kGameplayKnockoutRace) UpdateCriticalSound(last);
}

void GameplayRules_Race::UpdateCriticalSound(int32_t lastRacer) {
    SoundSystem* sound = SoundSystem::Get();
    if (sound == nullptr) return;
    // A cue that is still alive is not started a second time; it is just paused and resumed with
    // the game. Once it has ended, the code below may start it again.
    if (m_criticalSound != kNoCueHandle && sound->IsCueAlive(m_criticalSound)) {
        const bool paused = RaceDelta() == 0.0f;
        if (paused != sound->IsCuePaused(m_criticalSound)) sound->PauseCue(m_criticalSound, paused);
        return;
    }
    const GameLogic* logic = GetGameLogic();
    const auto wants = [&](int32_t p) {
        if (p < 0 || p >= kRacerCount) return false;
        const float value = m_timerValue[p];
        return value > 0.0f && value < m_criticalSoundTime &&
               (m_gameplayType == kGameplayTimeAttack || p == lastRacer);
    };
    bool start = wants(logic->GetLocalSlot());
    if (logic->IsSplitScreen()) start = start || wants(1);
    if (!start) return;
    const char* cue = nullptr;
    if (!m_gameplayDef.GetString("critical_sound", cue) || cue == nullptr || cue[0] == '\0') return;
    m_criticalSound = sound->PlayCue(cue, SOUND_CUE_2D, 1.0f, Vec3{});
}

// ---- Bots ----------------------------------------------------------------------------------------------------

void GameplayRules_Race::DriveBotToNextGoal(int32_t bot) {
    // Picks the entity a bot steers for from m_progress, which leads to the gate it must reach
    // next. On the way it may pass middle checkpoints, which are stored under the gate before
    // them.
    if (bot < kHumanRacerCount || bot >= kRacerCount) return;
    Vehicle* vehicle = GetRacerVehicle(bot);
    const int32_t n = m_checkpointCount;
    if (vehicle == nullptr || n <= 0) return;
    BaseEntity* goal = nullptr;
    BaseEntity* following = nullptr;
    const int32_t progress = m_progress[bot];
    if (m_gameplayType == kGameplayReversi) {
        goal = CheckpointAt(CheckpointIndexOf(progress));
        following = CheckpointAt(CheckpointIndexOf(progress + 1));
    } else {
        // The remainder keeps its sign in C++, so a negative progress is lifted: with 6 gates, -1
        // becomes 5. The gate before o wraps as well: for o = 0 it is (6 + 0 - 1) % 6 = 5.
        const int32_t o = progress % n < 0 ? progress % n + n : progress % n;
        const int32_t prev = (n + o - 1) % n;
        // n is within the list's size: the indices are too.
        if (o < 0 || prev < 0 || o >= kMaxCheckpoints || prev >= kMaxCheckpoints) return;
        const int32_t t = m_botMiddleIndex[bot - kHumanRacerCount];
        const RaceEntityList& middles = m_middleCheckpoints[prev];
        if (t >= 0 && t < middles.count) {
            goal = EntityId::Get(EntityId(middles.ids[t]));
            // After the last middle checkpoint comes gate o itself, which is what (prev + 1) % n
            // works out to.
            following = t + 1 < middles.count ? EntityId::Get(EntityId(middles.ids[t + 1]))
                                               : CheckpointAt((prev + 1) % n);
        } else {
            goal = CheckpointAt(o);
            const RaceEntityList& next = m_middleCheckpoints[o];
            following = next.count > 0 ? EntityId::Get(EntityId(next.ids[0])) : CheckpointAt((o + 1) % n);
        }
    }
    if (goal == nullptr) return;
    if (g_dbgUseNextGoal.GetInt() != 0) vehicle->PursuitEntityThen(goal, following);
    else vehicle->PursuitEntity(goal);
}

void GameplayRules_Race::UpdateBotHandicap() {
    const PlayerSlot* player = RaceSlot(0);
    Vehicle* playerVehicle = GetRacerVehicle(0);
    if (player == nullptr || player->m_kind != kSlotRacing || playerVehicle == nullptr) return;
    if (m_gameplayType == kGameplayTimeAttack) {
        GameplayRules::UpdateBotHandicap();
        return;
    }
    const int32_t n = m_checkpointCount;
    float base = 1.1f;
    if (m_gameplayType == kGameplayOffroadRace || m_gameplayType == kGameplayReversi) {
        const int32_t length = m_lapCount * n;
        // The base falls in a straight line with the player's progress: 1.15 at the start, 1.025
        // halfway, 0.9 at the end. A length of 0 skips the division.
        base = 1.15f - 0.25f * (length > 0 ? float(m_progress[0]) / float(length) : 0.0f);
    } else if (m_gameplayType == kGameplayKnockoutRace) {
        // Both counts begin at 1, so the divisor cannot be zero. With four racing slots, one of
        // them knocked out, they reach 5 and 4, and the base is 1.05 - 0.2 * 1 / 5 = 1.01.
        int32_t active = 1, racing = 1;
        for (int32_t r = 0; r < kRacerCount; ++r) {
            const PlayerSlot* slot = RaceSlot(r);
            if (slot == nullptr || slot->m_kind != kSlotRacing) continue;
            ++active;
            if (m_racing[r]) ++racing;
        }
        base = 1.05f - 0.2f * float(active - racing) / float(active);
    }
    const Scene& scene = GetScene();
    // Gives progress with a fraction for the way to the next gate, by straight distance. At
    // progress 7, with 50 units left of a 200-unit segment, it is 7.75. Farther off than the
    // segment is long, the fraction is 0; without a gate or a length none is added.
    const auto trackPosition = [&](int32_t racer, Vehicle& vehicle) {
        const int32_t p = m_progress[racer];
        float position = float(p);
        const int32_t c = CheckpointIndexOf(p);
        BaseEntity* gate = CheckpointAt(c);
        if (gate != nullptr && m_segmentLength[c] > 0.0f) {
            const Vec3 at = scene.WrapPosition(gate->GetWorldPosition());
            const Vec3 from = scene.WrapNear(scene.WrapPosition(vehicle.GetWorldPosition()), at);
            position += 1.0f - std::min(1.0f, (at - from).Length() / m_segmentLength[c]);
        }
        return position;
    };
    const float playerPosition = trackPosition(0, *playerVehicle);
    for (int32_t b = kHumanRacerCount; b < kRacerCount; ++b) {
        const PlayerSlot* slot = RaceSlot(b);
        Vehicle* vehicle = GetRacerVehicle(b);
        if (slot == nullptr || slot->m_kind != kSlotRacing || vehicle == nullptr) continue;
        float factor = slot->m_handicap * m_handicapCoef;
        if (m_racing[b]) {
            const float gap = playerPosition - trackPosition(b, *vehicle);
            // The gap, in gates, is positive when the player leads. A bot behind gains 0.33 a
            // gate, one ahead loses 0.4: with a base of 1.0, a gap of 1.5 gives 1.495 and a gap of
            // -0.5 gives 0.8.
            const float offset = std::clamp(base + (gap < 0.0f ? 0.4f : 0.33f) * gap, 0.7f, 2.0f);
            factor *= offset;
        }
        // Clamped again, because the slot's handicap and m_handicapCoef can carry the product past
        // the limits of the offset. A bot out of the race gets those two factors alone.
        vehicle->m_handicap = std::clamp(factor, 0.5f, 2.0f);
    }
}

// ---- Respawn points --------------------------------------------------------------------------------------------

bool GameplayRules_Race::FindNearestRespawnPathPoint(int32_t racer, Vec3& position, Vec3& direction) const {
    // position is both the point to measure from and the answer. It and direction are written only
    // when a segment was found, so on other outcomes the caller still has its own values.
    if (racer < 0 || racer >= kRacerCount || m_checkpointCount <= 0) return false;
    // The paths are stored under the gate behind the racer, one before the goal that m_progress
    // gives.
    const int32_t c = CheckpointIndexOf(m_progress[racer] - 1);
    if (c < 0 || c >= kMaxCheckpoints) return false;
    const Scene& scene = GetScene();
    const RaceEntityList& paths = m_respawnPaths[c];
    bool found = false;
    float bestSq = FLT_MAX;
    Vec3 best = position;
    Vec3 bestSegment;
    bool haveSegment = false;
    for (int32_t i = 0; i < paths.count; ++i) {
        const PathObject* path = KyvCast<PathObject>(EntityId::Get(EntityId(paths.ids[i])));
        if (path == nullptr) continue;
        // A path with fewer than two points has no segment but still counts as found: the answer
        // can then be true with position and direction as they came in.
        found = true;
        for (int32_t k = 0; k + 1 < path->GetPointCount(); ++k) {
            const Vec3 a = scene.WrapPosition(path->GetPointPos(k));
            const Vec3 b = scene.WrapNear(scene.WrapPosition(path->GetPointPos(k + 1)), a);
            const Vec3 ab = b - a;
            const float lengthSq = ab.LengthSquared();
            // Projects the position on the segment. For a segment 10 long and a point 4 along it,
            // t = 40 / 100 = 0.4. The clamp keeps the point between the ends, and a segment of no
            // length uses its start instead of dividing by zero.
            float t = lengthSq > 0.0f ? Dot(position - a, ab) / lengthSq : 0.0f;
            t = std::clamp(t, 0.0f, 1.0f);
            const Vec3 candidate = a + ab * t;
            const float distanceSq = (candidate - position).LengthSquared();
            if (distanceSq < bestSq) {
                bestSq = distanceSq;
                best = candidate;
                bestSegment = ab;
                haveSegment = true;
            }
        }
    }
    if (!haveSegment) return found;
    position = best;
    // The tiny term keeps the root above zero, so a vertical segment gives a zero direction
    // instead of a division by zero. The heading is level and follows the order of the path's
    // points.
    const float length = std::sqrt(bestSegment.x * bestSegment.x + bestSegment.z * bestSegment.z + 1.1920929e-7f);
    direction = Vec3{bestSegment.x / length, 0.0f, bestSegment.z / length};
    return true;
}

void GameplayRules_Race::GetRespawnPoint(int32_t racer, Vehicle& vehicle, Vec3& position, Vec3& direction) {
    const Scene& scene = GetScene();
    Vec3 at = scene.WrapPosition(vehicle.GetWorldPosition());
    Vec3 heading = vehicle.GetDir();
    if (FindNearestRespawnPathPoint(racer, at, heading)) {
        position = at;
        direction = heading;
        if (racer >= kHumanRacerCount && racer < kRacerCount) {
            // What the bot was doing belongs to the place it has left. Its target, path and
            // off-path time are dropped, so time spent astray before does not count at the new
            // place.
            m_botMiddleIndex[racer - kHumanRacerCount] = kBotSkipMiddles;
            m_botOffPathTime[racer - kHumanRacerCount] = 0.0f;
            vehicle.m_ai.pursued = kNoEntity;
            vehicle.m_ai.hasPath = false;
        }
        return;
    }
    if (racer >= 0 && racer < kRacerCount) {
        const int32_t c = CheckpointIndexOf(m_progress[racer]);
        BaseEntity* gate = CheckpointAt(c);
        if (gate != nullptr) {
            OrientedBox box{gate->GetWorldTransform(), gate->m_localBoundsMin, gate->m_localBoundsMax};
            const Vec3 nearest = ClosestPointInOrientedBox(box, position);
            const float radius = (vehicle.m_localBoundsMax - vehicle.m_localBoundsMin).Length() * 0.5f;
            if (radius > (position - nearest).Length()) {
                BaseEntity* following = CheckpointAt(CheckpointIndexOf(m_progress[racer] + 1));
                const Vec3 from = scene.WrapPosition(gate->GetWorldPosition());
                Vec3 along;
                if (following != nullptr)
                    along = scene.WrapDelta(scene.WrapPosition(following->GetWorldPosition()), from);
                along.y = 0.0f;
                const float length = along.Length();
                // Moves the point back against the level direction to the following gate. Dividing
                // by length leaves a unit vector, so a radius of 3 moves it 15 units however far
                // apart the gates are.
                if (length > 0.0f) position -= along * (kGateBackOff * radius / length);
            }
        }
    }
    GameplayRules::GetRespawnPoint(racer, vehicle, position, direction);
}

} // namespace kyv::ai
