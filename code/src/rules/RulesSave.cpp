// The rules' part of a saved game: what the base and the race keep of a game
// in progress, and the checks that come before a restored part is taken.
//
// The base's part, in order: start time, finish time, boost lock time
// (floats), started (byte), state id (uint32) and the stage of the state
// thread's first running entry (int32, -1 without one), countdown start,
// ready deadline, flag hold time (floats), local GPS target (int32), the
// eight GPS targets (int32), per racer (16 each) respawn delay, stuck time
// (floats), respawn count, automatic respawn count, contact count, crash
// count, timer mode (int32) and timer value (float), per human racer (8)
// always leading (byte) and last lead time (float), the two timer-shown
// bytes, the checkpoint count (int32) and the thirty checkpoint ids.
//
// The race's part follows it: lap count, knockout interval, its countdown,
// the finish timer, per racer racing (byte), final place and progress
// (int32) and the passing times (kRacePassTimes floats), per bot the middle
// index (int32) and the off-path time (float), the eight lap leads, the won
// flag and the two critical effects (bytes).
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "rules/GameplayRules.h"
#include "rules/GameplayRules_Race.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelQueue.h"

namespace kyv::ai {

namespace {

// Every stage the rules' handlers use lies far below this.
constexpr int32_t kMaxSavedStage = 64;

template <class T, size_t N> bool WriteAll(BinaryBuffer& image, const T (&values)[N]) {
    bool ok = true;
    for (const T& value : values) ok = image.WriteValue(value) && ok;
    return ok;
}

bool WriteFlags(BinaryBuffer& image, const bool* flags, int32_t count) {
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) ok = image.WriteByte(flags[i] ? 1 : 0) && ok;
    return ok;
}

template <class T, size_t N> bool ReadAll(BinaryBuffer& image, T (&values)[N]) {
    for (T& value : values)
        if (!image.ReadValue(value)) return false;
    return true;
}

bool ReadFlags(BinaryBuffer& image, bool* flags, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        uint8_t byte = 0;
        if (!image.ReadByte(byte)) return false;
        flags[i] = byte != 0;
    }
    return true;
}

bool AllFinite(const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

template <size_t N> bool AllWithin(const int32_t (&values)[N], int32_t low, int32_t high) {
    for (int32_t value : values)
        if (value < low || value > high) return false;
    return true;
}

// The base's part as read, before it is taken.
struct SavedBase {
    float startTime = 0.0f, finishTime = 0.0f, boostLockTime = 0.0f;
    bool started = false;
    uint32_t stateId = 0;
    int32_t stage = -1;
    float countdownStart = 0.0f, readyDeadline = 0.0f, flagHoldTime = 0.0f;
    int32_t localGpsTarget = -1;
    int32_t gpsTargets[kHumanRacerCount] = {};
    float respawnDelay[kRacerCount] = {};
    float stuckTime[kRacerCount] = {};
    int32_t respawnCount[kRacerCount] = {};
    int32_t autoRespawnCount[kRacerCount] = {};
    int32_t contactCount[kRacerCount] = {};
    int32_t crashCount[kRacerCount] = {};
    int32_t timerMode[kRacerCount] = {};
    float timerValue[kRacerCount] = {};
    bool alwaysLeading[kHumanRacerCount] = {};
    float lastLeadTime[kHumanRacerCount] = {};
    bool timerShown[2] = {};
    int32_t checkpointCount = 0;
    int32_t checkpoints[kMaxCheckpoints] = {};
};

bool ReadSavedBase(BinaryBuffer& image, SavedBase& out) {
    uint8_t started = 0;
    const bool whole =
        image.ReadValue(out.startTime) && image.ReadValue(out.finishTime) &&
        image.ReadValue(out.boostLockTime) && image.ReadByte(started) && image.ReadValue(out.stateId) &&
        image.ReadValue(out.stage) && image.ReadValue(out.countdownStart) &&
        image.ReadValue(out.readyDeadline) && image.ReadValue(out.flagHoldTime) &&
        image.ReadValue(out.localGpsTarget) && ReadAll(image, out.gpsTargets) &&
        ReadAll(image, out.respawnDelay) && ReadAll(image, out.stuckTime) &&
        ReadAll(image, out.respawnCount) && ReadAll(image, out.autoRespawnCount) &&
        ReadAll(image, out.contactCount) && ReadAll(image, out.crashCount) && ReadAll(image, out.timerMode) &&
        ReadAll(image, out.timerValue) && ReadFlags(image, out.alwaysLeading, kHumanRacerCount) &&
        ReadAll(image, out.lastLeadTime) && ReadFlags(image, out.timerShown, 2) &&
        image.ReadValue(out.checkpointCount) && ReadAll(image, out.checkpoints);
    out.started = started != 0;
    return whole;
}

// Whether what was read can be taken: numbers that are numbers, a known
// state, counts and modes in their ranges.
bool IsSoundBase(const SavedBase& saved) {
    const float clocks[] = {saved.startTime,      saved.finishTime,    saved.boostLockTime,
                            saved.countdownStart, saved.readyDeadline, saved.flagHoldTime};
    return AllFinite(clocks, std::size(clocks)) && AllFinite(saved.respawnDelay, kRacerCount) &&
           AllFinite(saved.stuckTime, kRacerCount) && AllFinite(saved.timerValue, kRacerCount) &&
           AllFinite(saved.lastLeadTime, kHumanRacerCount) && IsKnownRulesState(saved.stateId) &&
           saved.stage >= -1 && saved.stage <= kMaxSavedStage &&
           AllWithin(saved.respawnCount, 0, INT32_MAX) && AllWithin(saved.autoRespawnCount, 0, INT32_MAX) &&
           AllWithin(saved.contactCount, 0, INT32_MAX) && AllWithin(saved.crashCount, 0, INT32_MAX) &&
           AllWithin(saved.timerMode, kTimerOff, kTimerDown) && saved.checkpointCount >= 0 &&
           saved.checkpointCount <= kMaxCheckpoints;
}

// The race's part as read.
struct SavedRace {
    int32_t lapCount = 0;
    float knockoutTime = 0.0f, knockoutCountdown = 0.0f, finishTimer = 0.0f;
    bool racing[kRacerCount] = {};
    int32_t finalPlace[kRacerCount] = {};
    int32_t progress[kRacerCount] = {};
    float passTimes[kRacerCount][kRacePassTimes] = {};
    int32_t botMiddleIndex[kMaxBots] = {};
    float botOffPathTime[kMaxBots] = {};
    bool lapLead[kHumanRacerCount] = {};
    bool wonByScore = false;
    bool criticalEffect[2] = {};
};

bool ReadSavedRace(BinaryBuffer& image, SavedRace& out) {
    if (!image.ReadValue(out.lapCount) || !image.ReadValue(out.knockoutTime) ||
        !image.ReadValue(out.knockoutCountdown) || !image.ReadValue(out.finishTimer) ||
        !ReadFlags(image, out.racing, kRacerCount) || !ReadAll(image, out.finalPlace) ||
        !ReadAll(image, out.progress))
        return false;
    for (auto& row : out.passTimes)
        if (!ReadAll(image, row)) return false;
    return ReadAll(image, out.botMiddleIndex) && ReadAll(image, out.botOffPathTime) &&
           ReadFlags(image, out.lapLead, kHumanRacerCount) && ReadFlags(image, &out.wonByScore, 1) &&
           ReadFlags(image, out.criticalEffect, 2);
}

bool IsSoundRace(const SavedRace& saved) {
    const float clocks[] = {saved.knockoutTime, saved.knockoutCountdown, saved.finishTimer};
    if (!AllFinite(clocks, std::size(clocks)) || !AllFinite(saved.botOffPathTime, kMaxBots)) return false;
    for (const auto& row : saved.passTimes)
        if (!AllFinite(row, kRacePassTimes)) return false;
    // Progress counts the passes; the finishing pass is the last the row
    // holds.
    return saved.lapCount >= 1 && saved.lapCount <= kRaceMaxLaps &&
           AllWithin(saved.finalPlace, 0, kRacerCount) && AllWithin(saved.progress, 0, kRacePassTimes) &&
           AllWithin(saved.botMiddleIndex, 0, kBotSkipMiddles);
}

} // namespace

// ---- The base ---------------------------------------------------------------------

bool GameplayRules::SaveBaseState(BinaryBuffer& image) const {
    int32_t stage = -1;
    m_stateThread.ForEachEntry([&stage](const StateThread<GameplayRules>::Entry& entry, bool pending) {
        if (stage < 0 && !pending) stage = entry.stage;
    });
    return image.WriteValue(m_startTime) && image.WriteValue(m_finishTime) &&
           image.WriteValue(m_boostLockTime) && image.WriteByte(m_started ? 1 : 0) &&
           image.WriteValue(m_stateId) && image.WriteValue(stage) && image.WriteValue(m_countdownStart) &&
           image.WriteValue(m_readyDeadline) && image.WriteValue(m_flagHoldTime) &&
           image.WriteValue(m_localGpsTarget) && WriteAll(image, m_gpsTargets) &&
           WriteAll(image, m_respawnDelay) && WriteAll(image, m_stuckTime) &&
           WriteAll(image, m_respawnCount) && WriteAll(image, m_autoRespawnCount) &&
           WriteAll(image, m_vehicleContactCount) && WriteAll(image, m_crashCount) &&
           WriteAll(image, m_timerMode) && WriteAll(image, m_timerValue) &&
           WriteFlags(image, m_alwaysLeading, kHumanRacerCount) && WriteAll(image, m_lastLeadTime) &&
           WriteFlags(image, m_timerShown, 2) && image.WriteValue(m_checkpointCount) &&
           WriteAll(image, m_checkpoints);
}

bool GameplayRules::RestoreBaseState(BinaryBuffer& image) {
    SavedBase saved;
    if (!ReadSavedBase(image, saved)) {
        KYV_LOG_ERROR("GameplayRules: the saved rules' state is cut short");
        return false;
    }
    if (!IsSoundBase(saved)) {
        KYV_LOG_ERROR("GameplayRules: the saved rules' state is refused (state %u, stage %d)", saved.stateId,
                      saved.stage);
        return false;
    }
    m_startTime = saved.startTime;
    m_finishTime = saved.finishTime;
    m_boostLockTime = saved.boostLockTime;
    m_started = saved.started;
    m_countdownStart = saved.countdownStart;
    m_readyDeadline = saved.readyDeadline;
    m_flagHoldTime = saved.flagHoldTime;
    m_localGpsTarget = saved.localGpsTarget;
    for (int32_t i = 0; i < kHumanRacerCount; ++i) {
        m_gpsTargets[i] = saved.gpsTargets[i];
        m_alwaysLeading[i] = saved.alwaysLeading[i];
        m_lastLeadTime[i] = saved.lastLeadTime[i];
    }
    for (int32_t i = 0; i < kRacerCount; ++i) {
        m_respawnDelay[i] = saved.respawnDelay[i];
        m_stuckTime[i] = saved.stuckTime[i];
        m_respawnCount[i] = saved.respawnCount[i];
        m_autoRespawnCount[i] = saved.autoRespawnCount[i];
        m_vehicleContactCount[i] = saved.contactCount[i];
        m_crashCount[i] = saved.crashCount[i];
        m_timerMode[i] = saved.timerMode[i];
        m_timerValue[i] = saved.timerValue[i];
    }
    m_timerShown[0] = saved.timerShown[0];
    m_timerShown[1] = saved.timerShown[1];
    m_checkpointCount = saved.checkpointCount;
    for (int32_t i = 0; i < kMaxCheckpoints; ++i)
        m_checkpoints[i] = i < m_checkpointCount ? saved.checkpoints[i] : -1;
    // The state thread goes on in the saved state at the saved stage; a
    // game saved before its rules started stays so.
    m_stateThread.Clear();
    m_stateId = kRulesStateNone;
    m_resumeStage = -1;
    if (saved.stateId != kRulesStateNone) {
        if (!EnterState(int32_t(saved.stateId))) return false;
        m_resumeStage = saved.stage;
    }
    return true;
}

bool GameplayRules::SaveState(BinaryBuffer& image) const {
    return SaveBaseState(image);
}

bool GameplayRules::RestoreState(BinaryBuffer& image) {
    // The free drive and the script missions keep nothing of their own here
    // (the mission scripts save theirs); the other modes keep flags, gates
    // and scores the base does not know.
    if (m_gameplayType != kGameplayNone && m_gameplayType != kGameplayMissionScript) {
        KYV_LOG_ERROR("GameplayRules: a saved game of mode %s cannot go on",
                      GetGameplayTypeName(m_gameplayType));
        return false;
    }
    return RestoreBaseState(image);
}

// ---- The race -----------------------------------------------------------------------

bool GameplayRules_Race::SaveState(BinaryBuffer& image) const {
    bool ok = SaveBaseState(image) && image.WriteValue(m_lapCount) && image.WriteValue(m_knockoutTime) &&
              image.WriteValue(m_knockoutCountdown) && image.WriteValue(m_finishTimer) &&
              WriteFlags(image, m_racing, kRacerCount) && WriteAll(image, m_finalPlace) &&
              WriteAll(image, m_progress);
    for (const auto& row : m_passTimes) ok = ok && WriteAll(image, row);
    return ok && WriteAll(image, m_botMiddleIndex) && WriteAll(image, m_botOffPathTime) &&
           WriteFlags(image, m_lapLead, kHumanRacerCount) && WriteFlags(image, &m_wonByScore, 1) &&
           WriteFlags(image, m_criticalEffect, 2);
}

bool GameplayRules_Race::RestoreState(BinaryBuffer& image) {
    // Both parts are read and checked before either is taken; the race's
    // follows the base's.
    const uint32_t start = image.GetReadPos();
    SavedBase base;
    auto race = std::make_unique<SavedRace>(); // the passing times take 23 KB
    if (!ReadSavedBase(image, base) || !ReadSavedRace(image, *race)) {
        KYV_LOG_ERROR("GameplayRules: the saved race is cut short");
        return false;
    }
    if (!IsSoundRace(*race)) {
        KYV_LOG_ERROR("GameplayRules: the saved race is refused (lap count %d)", race->lapCount);
        return false;
    }
    const uint32_t end = image.GetReadPos();
    image.SetReadPos(start);
    if (!RestoreBaseState(image)) return false;
    image.SetReadPos(end);

    m_lapCount = race->lapCount;
    m_knockoutTime = race->knockoutTime;
    m_knockoutCountdown = race->knockoutCountdown;
    m_finishTimer = race->finishTimer;
    for (int32_t r = 0; r < kRacerCount; ++r) {
        m_racing[r] = race->racing[r];
        m_finalPlace[r] = race->finalPlace[r];
        m_progress[r] = race->progress[r];
        for (int32_t k = 0; k < kRacePassTimes; ++k) m_passTimes[r][k] = race->passTimes[r][k];
    }
    for (int32_t b = 0; b < kMaxBots; ++b) {
        m_botMiddleIndex[b] = race->botMiddleIndex[b];
        m_botOffPathTime[b] = race->botOffPathTime[b];
    }
    for (int32_t i = 0; i < kHumanRacerCount; ++i) m_lapLead[i] = race->lapLead[i];
    m_wonByScore = race->wonByScore;
    m_criticalEffect[0] = race->criticalEffect[0];
    m_criticalEffect[1] = race->criticalEffect[1];
    if (!PrepareCourse()) return false;
    // The computer drivers are sent on to their goals again: a restored
    // vehicle keeps its target but not the way its driver planned to it.
    if (IsActiveState())
        for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r)
            if (m_racing[r]) DriveBotToNextGoal(r);
    return true;
}

} // namespace kyv::ai
