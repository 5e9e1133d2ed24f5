// The rules' states: the thread that runs them, entering a state, the start
// sequence, the base handlers of the ready check, the countdown, the running
// game, the finish and the gameplay test run's wait, the test run's part of
// the frame and the results logged at the finish.
#include "rules/GameplayRules.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "rules/GameplayEvents.h"
#include "rules/RulesFactory.h"
#include "rules/RulesStatistics.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "sound/MusicManager.h"
#include "sound/SoundSystem.h"
#include "world/ai/NavMesh.h"
#include "world/entity/MinimapEvents.h"
#include "world/entity/StateNames.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelQueue.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

// The real-time limit of one game of a gameplay test run, in seconds.
Cvar g_testGameplaysTime("test_gameplaysTime", "600.0", nullptr, 0, -FLT_MAX, FLT_MAX);

namespace {

// The name the thread's messages give the rules.
constexpr const char* kThreadName = "Gameplay";

// Kernel event telling the HUD that a racer's vehicle is in the game.
constexpr int32_t kStartShowMarker = ai::kEventShowMinimapMarker;
constexpr int32_t kStartMarkerVehicle = 1;

// The chase camera's mode of cam_mode.
constexpr int32_t kStartCameraMode = 2;

// Seconds: a network game's ready check waits this long after the last
// moment somebody was not ready; the countdown's length; the finish's wait
// before the final screen; the test run's pause between games (real time).
constexpr float kReadyGrace = 2.0f;
constexpr float kCountdownLength = 4.0f;
constexpr float kFinalScreenDelay = 4.0f;
constexpr float kAutotestPause = 5.0f;
constexpr float kDefaultBoostForbiddenTime = 5.0f;

// The ready check's stages.
constexpr int32_t kReadyNetwork = 1;
constexpr int32_t kReadyLocal = 3;

// A text for the command buffer: a camera name read from the level data is
// written only when it cannot end its command or start another.
bool AppendFlyByCommand(const char* camera) {
    if (!IsPlainCommandWord(camera)) {
        KYV_LOG_ERROR("GameplayRules::StartSequence(): the fly-by camera name '%s' is refused", camera);
        return false;
    }
    char command[2 * 64 + 40];
    const int written =
        std::snprintf(command, sizeof command, "cam_set %s; cam_animPlay %s 1;", camera, camera);
    if (written < 0 || size_t(written) >= sizeof command) {
        KYV_LOG_ERROR("GameplayRules::StartSequence(): the fly-by camera name '%s' is too long", camera);
        return false;
    }
    return GetCommandBuffer().Append(command);
}

MusicManager* GetMusicManager() {
    SoundSystem* sound = SoundSystem::Get();
    return sound != nullptr ? sound->GetMusic() : nullptr;
}

void SetCvarInt(const char* name, int32_t value) {
    if (Cvar* cvar = FindCvar(name)) cvar->SetInt(value);
}

} // namespace

template <int32_t Id> int32_t GameplayRules::RunStateOf(int32_t& stage) {
    const RulesStateHandler handler = GetStateHandler(Id);
    // A restored game's state goes on at the stage it was saved at.
    if (m_resumeStage >= 0) {
        stage = m_resumeStage;
        m_resumeStage = -1;
    }
    return handler != nullptr ? (this->*handler)(stage) : kStateResultFailed;
}

void GameplayRules::InitStateThread() {
    static const StateRecord<GameplayRules> kStates[] = {
        {kRulesStateReadyCheck, &GameplayRules::RunStateOf<kRulesStateReadyCheck>},
        {kRulesStateCountDown, &GameplayRules::RunStateOf<kRulesStateCountDown>},
        {kRulesStateActive, &GameplayRules::RunStateOf<kRulesStateActive>},
        {kRulesStateFinish, &GameplayRules::RunStateOf<kRulesStateFinish>},
        {kRulesStateAutotestWait, &GameplayRules::RunStateOf<kRulesStateAutotestWait>},
    };
    m_stateThread.SetOwner(this, kStates, int32_t(std::size(kStates)), kThreadName);
}

RulesStateHandler GameplayRules::GetStateHandler(int32_t id) const {
    switch (id) {
    case kRulesStateReadyCheck:
        return &GameplayRules::StateReadyCheck;
    case kRulesStateCountDown:
        return &GameplayRules::StateCountDown;
    case kRulesStateActive:
        return &GameplayRules::StateActive;
    case kRulesStateFinish:
        return &GameplayRules::StateFinish;
    case kRulesStateAutotestWait:
        return &GameplayRules::StateAutotestWait;
    default:
        return nullptr;
    }
}

bool GameplayRules::EnterState(int32_t id) {
    if (GetStateHandler(id) == nullptr) {
        KYV_LOG_ERROR("Could not find state '%s' for entity '%s'", GetStateName(id), kThreadName);
        return false;
    }
    m_stateId = uint32_t(id);
    m_stateThread.Clear();
    return m_stateThread.GotoState(id, 0.0f) == kStateResultQueued;
}

int32_t GameplayRules::CurrentStateId() const {
    int32_t id = 0;
    bool first = true;
    m_stateThread.ForEachEntry([&](const StateThread<GameplayRules>::Entry& entry, bool pending) {
        if (first && !pending && entry.state != nullptr) id = entry.state->id;
        first = false;
    });
    return id;
}

// ---- The start sequence -------------------------------------------------------------

void GameplayRules::StartSequence() {
    if (m_gameplayType == kGameplayNone) return;
    GameLogic* logic = GetGameLogic();
    const bool testRun = LevelQueue_IsTestRun();
    if (MusicManager* music = GetMusicManager()) {
        const char* playlist = nullptr;
        if (m_levelDef.GetString("startup_playlist", playlist) && playlist != nullptr && playlist[0] != '\0')
            music->Play(playlist);
    }
    // A test run has no player: the HUD and the cameras follow the first bot.
    if (testRun && logic != nullptr) {
        for (int32_t racer = kHumanRacerCount; racer < kRacerCount; ++racer) {
            if (!IsRacerActive(racer)) continue;
            logic->SetViewOverrideSlot(racer);
            break;
        }
    }
    const bool lateJoin = logic != nullptr && logic->IsClient() &&
                          (m_stateId == kRulesStateCountDown || m_stateId == kRulesStateActive);
    SetCvarInt("cam_mode", kStartCameraMode);
    if (lateJoin) {
        CallUi("ShowHud");
    } else {
        const char* camera = "camera_flyby";
        const char* named = nullptr;
        if (m_levelDef.GetString("fly_camera", named) && named != nullptr) camera = named;
        AppendFlyByCommand(camera);
        if (!testRun) m_startScreenShown = CallUiBool("ShowGameplayStart");
    }
    if (logic != nullptr && logic->IsMultiplayer()) Profile_StatAdd(nullptr, "achiev_hi", 1.0f);
    m_flagHoldTime = 0.0f;
    if (Kernel* kernel = GetKernel()) {
        for (int32_t racer = 0; racer < kRacerCount; ++racer)
            if (const Vehicle* vehicle = GetRacerVehicle(racer))
                kernel->Send(
                    -1, KernelEvent{kStartShowMarker, intptr_t(vehicle->m_id.value), kStartMarkerVehicle});
    }
    m_started = true;
}

// ---- The states ---------------------------------------------------------------------

int32_t GameplayRules::StateReadyCheck(int32_t& stage) {
    const GameLogic* logic = GetGameLogic();
    switch (stage) {
    case 0:
        if (LevelQueue_IsTestRun()) {
            EnterState(kRulesStateCountDown);
            return kStateResultDone;
        }
        for (int32_t racer = 0; racer < kRacerCount; ++racer)
            if (Vehicle* vehicle = GetRacerVehicle(racer)) HoldVehicle(*vehicle);
        if (logic == nullptr || !logic->IsMultiplayer()) return StateContinueAt(kReadyLocal);
        m_readyDeadline = GameTimeNow() + kReadyGrace;
        return StateContinueAt(kReadyNetwork);
    case kReadyNetwork: {
        // A remote player is not ready while it joins or loads the level.
        for (int32_t racer = 1; racer < kHumanRacerCount && logic != nullptr; ++racer) {
            const PlayerSlot& slot = logic->GetPlayers().GetSlot(racer);
            const bool joining = slot.m_kind == kSlotConnected || slot.m_kind == kSlotLoading;
            if (joining || (slot.m_kind == kSlotRacing && slot.m_loadState <= 1)) {
                m_readyDeadline = GameTimeNow() + kReadyGrace;
                break;
            }
        }
        if (GameTimeNow() <= m_readyDeadline) return kStateResultWait;
        EnterState(kRulesStateCountDown);
        return kStateResultDone;
    }
    case kReadyLocal:
        if (m_startScreenShown) return kStateResultWait;
        EnterState(kRulesStateCountDown);
        return kStateResultDone;
    default:
        return kStateResultDone;
    }
}

int32_t GameplayRules::StateCountDown(int32_t& stage) {
    const GameLogic* logic = GetGameLogic();
    if (stage == 0) {
        if (LevelQueue_IsTestRun() && !GetNavMesh().IsReady()) return kStateResultDone;
        for (int32_t racer = 0; racer < kRacerCount; ++racer) {
            Vehicle* vehicle = GetRacerVehicle(racer);
            if (vehicle == nullptr) continue;
            const bool bot = racer >= kHumanRacerCount;
            vehicle->SetPlayerControl(!bot);
            vehicle->m_held = true;
            vehicle->m_aiEnabled = false;
            // A player's pedals stay as they are: the start can be anticipated.
            if (!vehicle->m_playerControlled) {
                vehicle->m_throttle = 0.0f;
                vehicle->m_handbrake = false;
                vehicle->m_boostPressed = false;
            }
            vehicle->m_boostAvailable = false;
            if (bot && IsRaceGameplay(m_gameplayType)) vehicle->m_throttle = 1.0f;
        }
        m_boostLockTime = FLT_MAX;
        m_countdownStart = GameTimeNow();
        UpdatePlaces();
        if (logic != nullptr && logic->IsSplitScreen()) SetCvarInt("r_splitScreenMode", 1);
        TriggerGameplayEvent(*this, kAllRacers, kEventStart, 0.0f);
        return StateContinueAt(1);
    }
    // Stages 1..4: the lights at 1, 2 and 3 seconds, the start at 4.
    const float elapsed = GameTimeNow() - m_countdownStart;
    if (stage < 4) {
        if (elapsed < float(stage)) return kStateResultWait;
        TriggerGameplayEvent(*this, kAllRacers, kEventCountdown, float(stage - 1));
        return StateContinueAt(stage + 1);
    }
    if (elapsed < kCountdownLength) return kStateResultWait;
    TriggerGameplayEvent(*this, kAllRacers, kEventCountdown, kCountdownLength);
    if (const float goal = GetMaxScore(); goal != 0.0f)
        TriggerGameplayEvent(*this, kAllRacers, kEventScoreGoal, goal);
    for (int32_t racer = 0; racer < kRacerCount; ++racer)
        if (Vehicle* vehicle = GetRacerVehicle(racer)) ReleaseVehicle(*vehicle);
    float forbidden = kDefaultBoostForbiddenTime;
    ReadFiniteFloat(m_gameplayDef, "boost_forbidden_time", forbidden);
    // A lock of no time would never run out: everybody may boost at once.
    m_boostLockTime = forbidden;
    if (forbidden <= 0.0f) UnlockBoost();
    if (logic != nullptr && logic->IsClient()) return kStateResultDone;
    EnterState(kRulesStateActive);
    return kStateResultDone;
}

int32_t GameplayRules::StateActive(int32_t& stage) {
    (void)stage;
    return kStateResultDone;
}

int32_t GameplayRules::StateFinish(int32_t& stage) {
    const GameLogic* logic = GetGameLogic();
    if (stage == 0) {
        m_finishTime = GameTimeNow();
        // The winner holds place 1 (the highest slot when several do); the
        // last place is the highest place of an active racer.
        int32_t winner = -1;
        int32_t lastPlace = 0;
        for (int32_t racer = 0; racer < kRacerCount && logic != nullptr; ++racer) {
            if (!IsRacerActive(racer)) continue;
            const int32_t place = logic->GetPlayers().GetSlot(racer).m_place;
            if (place == 1) winner = racer;
            lastPlace = std::max(lastPlace, place);
        }
        for (int32_t racer = 0; racer < kRacerCount; ++racer) {
            if (Vehicle* vehicle = GetRacerVehicle(racer)) HoldVehicle(*vehicle);
            // The race modes show their own results.
            if (m_gameplayType != kGameplayOffroadRace && logic != nullptr)
                TriggerGameplayEvent(*this, racer, kEventVictory,
                                     float(logic->GetPlayers().GetSlot(racer).m_place));
        }
        for (int32_t racer = 0; racer < kHumanRacerCount && logic != nullptr; ++racer) {
            if (!IsRacerActive(racer)) continue;
            SendStatEvent(*this, racer, kStatRespawnCount, float(m_respawnCount[racer]));
            SendStatEvent(*this, racer, kStatAutoRespawnCount, float(m_autoRespawnCount[racer]));
            SendStatEvent(*this, racer, kStatContactCount, float(m_vehicleContactCount[racer]));
            if (racer == winner) {
                SendStatEvent(*this, racer, kStatWon, float(m_gameplayType));
                if (m_alwaysLeading[racer]) SendStatEvent(*this, racer, kStatLedAllTheWay, 1.0f);
            } else {
                SendStatEvent(*this, racer, kStatLeadLoseTime, m_finishTime - m_lastLeadTime[racer]);
            }
            if (logic->GetPlayers().GetSlot(racer).m_place == lastPlace)
                SendStatEvent(*this, racer, kStatLastPlace, float(m_gameplayType));
        }
        SendStatEvent(*this, kStatAllRacers, kStatPlayed, float(m_gameplayType));
        if (!m_disableGpsArrow)
            for (int32_t racer = 0; racer < kHumanRacerCount; ++racer) SetGpsTarget(nullptr, racer);
        const bool testRun = LevelQueue_IsTestRun();
        if (testRun || g_svLogGameplayStatistic.GetInt() != 0) LogGameplayStatistic();
        // A test run moves on at once (AutotestWait follows).
        if (testRun) return kStateResultDone;
        return StateContinueAt(1);
    }
    if (GameTimeNow() - m_finishTime < kFinalScreenDelay) return kStateResultWait;
    if (!m_careerLevel.IsEmpty()) {
        ScriptDict profile;
        ScriptDict career;
        if (GetScriptServer().GetGlobals().GetTable("Profile", profile) &&
            profile.GetTable("Career", career) && career.BeginMethodCall("OnFinishLevel")) {
            career.PushArgString(m_careerLevel.c_str());
            career.EndCall();
        }
    } else {
        TriggerGameplayEvent(*this, kAllRacers, kEventSaveProfile, 0.0f);
    }
    TriggerGameplayEvent(*this, kAllRacers, kEventFinalScreen, 0.0f);
    return kStateResultDone;
}

int32_t GameplayRules::StateAutotestWait(int32_t& stage) {
    if (stage == 0) {
        m_autotestWaitUntil = GetRealTime() + kAutotestPause;
        return StateContinueAt(1);
    }
    if (GetRealTime() <= m_autotestWaitUntil) return kStateResultWait;
    LevelQueue_PlayNext();
    return kStateResultDone;
}

// ---- The gameplay test run ---------------------------------------------------------------

bool GameplayRules::UpdateTestRun() {
    if (!LevelQueue_IsTestRun()) return false;
    const float now = GetRealTime();
    if (now > g_testRunStartRealTime + g_testGameplaysTime.GetFloat()) {
        m_startTime = GameTimeNow();
        // The limit starts again: until the next level replaces these rules
        // no further entry is taken from the queue.
        g_testRunStartRealTime = now;
        LevelQueue_PlayNext();
        return true;
    }
    if (m_stateThread.IsEmpty()) EnterState(kRulesStateAutotestWait);
    return false;
}

// ---- Results ---------------------------------------------------------------------------

void GameplayRules::LogGameplayStatistic() {
    const char* mode = GetGameplayTypeName(m_gameplayType);
    KYV_LOG_INFO("Gameplay results: mode %s, level %s", mode[0] != '\0' ? mode : "None", m_levelName.c_str());
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return;
    int32_t order[kRacerCount];
    SlotsByPlace(order);
    // Every racer in the game, finished or not (a race's racers stop racing
    // when they finish).
    for (const int32_t racer : order) {
        if (racer < 0 || racer >= kRacerCount) continue;
        const PlayerSlot& slot = logic->GetPlayers().GetSlot(racer);
        if (slot.m_kind != kSlotRacing) continue;
        KYV_LOG_INFO("%d. %s score %.1f time %.2f", slot.m_place, slot.m_name.c_str(), double(slot.m_score),
                     double(slot.m_scoreTime));
    }
}

} // namespace kyv::ai
