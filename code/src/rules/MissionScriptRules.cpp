// The mission mode's rules: the level's Mission.lua and its callbacks.
#include "rules/GameplayRules_MissionScript.h"

#include "core/FileServer.h"
#include "core/FixedString.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "rules/RulesFactory.h"
#include "script/ScriptServer.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"
#include "world/entity/MinimapEvents.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelQueue.h"

namespace kyv::ai {

namespace {

// Kernel event showing an entity's minimap marker {entity id, marker kind}.
constexpr int32_t kMissionShowMarkerEvent = ai::kEventShowMinimapMarker;
// Sent as the second value of the marker event for each vehicle in OnStart.
constexpr int32_t kMissionVehicleMarker = 1;

// What ended a vehicle, for Mission:OnKillVehicle.
const char* MissionKillCause(const BaseEntity* vehicle, const DamageInfo& damage) {
    // Tested before the damage type, so a vehicle destroyed by its own plasma reports suicide. The
    // null check keeps damage without an attacker from matching a null vehicle.
    if (damage.m_attacker != nullptr && damage.m_attacker == vehicle) return "suicide";
    if ((damage.m_type & kDmgPlasma) != 0) return "plasma";
    // Damage that nothing inflicted counts as a crash even without the club flag. Plasma is tested
    // earlier, so it wins when both flags are set.
    if ((damage.m_type & kDmgClub) != 0 || damage.m_inflictor == nullptr) return "crash";
    return "unknown";
}

} // namespace

GameplayRules_MissionScript::~GameplayRules_MissionScript() {
    m_mission.Release();
}

// ---- Loading -------------------------------------------------------------------

void GameplayRules_MissionScript::OnInit() {
    // Dropped first, so each early return below leaves no mission table and the Mission callbacks
    // stay silent instead of reaching the previous level's script.
    m_mission.Release();
    const GameLogic* logic = GetGameLogic();
    if (logic != nullptr && logic->IsUnfiltered()) return;

    // The empty folder only keeps the path buildable without game logic; the test below rejects
    // that case before the file is run.
    FixedString<260> path(logic != nullptr ? logic->GetLevelFolder() : "");
    path.AppendPath(kScriptFile);
    FileServer* files = GetFileServer();
    if (logic == nullptr || files == nullptr || !files->Exists(path.c_str())) {
        KYV_LOG_ERROR("Mission script file (Mission.lua) for the map does not exist");
        return;
    }
    ScriptServer& server = GetScriptServer();
    if (!server.ExecuteFile(path.c_str())) {
        KYV_LOG_ERROR("Failed to load mission script: %s", server.GetLastMessage());
        return;
    }
    // A file that defines no Mission table leaves an empty one: every
    // callback then does nothing.
    m_mission = ScriptDict(server.GetState());
    ScriptDict table;
    // Looked up only after the file has run, because running it is what defines the table. The
    // separate variable keeps a failed lookup from disturbing the empty table set above.
    if (server.GetGlobals().GetTable("Mission", table)) m_mission = table;

    ScriptDict call;
    // The script's own OnInit comes last, when m_mission is in place for any callback that
    // follows.
    if (BeginMissionCall(call, "OnInit")) call.EndCall();
}

// ---- Calls -----------------------------------------------------------------------

bool GameplayRules_MissionScript::BeginMissionCall(ScriptDict& call, const char* name) const {
    // Every Mission callback starts here. On true the caller must push the arguments in the order
    // the script expects and then end the call; on false it must do neither. The call works on its
    // own copy of the handle, so m_mission stays ready for the next one.
    if (!m_mission.IsValid()) return false;
    call = m_mission;
    return call.BeginMethodCall(name);
}

// Shared by the callbacks that take two objects. The script receives them in the order given here.
void GameplayRules_MissionScript::CallWithObjects(const char* name, BaseEntity* first,
                                                  BaseEntity* second) const {
    ScriptDict call;
    if (!BeginMissionCall(call, name)) return;
    call.PushArgObject(first);
    call.PushArgObject(second);
    call.EndCall();
}

// ---- Level load, start and frame ----------------------------------------------------

void GameplayRules_MissionScript::OnPrecache() {
    GameplayRules::OnPrecache();
    ScriptDict call;
    if (BeginMissionCall(call, "OnPrecache")) call.EndCall();
}

void GameplayRules_MissionScript::OnStart() {
    // Starts the clock that OnUpdate measures a test run against.
    g_testRunStartRealTime = GetRealTime();
    ScriptDict call;
    // The script runs before the entities are walked, so what it adds to the container or removes
    // in OnStart is taken into account for the markers.
    if (BeginMissionCall(call, "OnStart")) call.EndCall();

    EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return;
    const EntityList& entities = container->GetAllEntities();
    Kernel* kernel = GetKernel();
    for (int32_t i = 0; i < entities.GetCount(); ++i) {
        BaseEntity* entity = entities.GetAt(i);
        // The list can still hold entries that are empty or already removed, and these must not
        // get a marker.
        if (entity == nullptr || entity->IsRemoved()) continue;
        if (IsKindOfGameClass(entity, "Vehicle")) {
            // Only vehicles need the kernel. Without one their markers are skipped, while the
            // gates below are still shown.
            if (kernel != nullptr)
                kernel->Send(-1, KernelEvent{kMissionShowMarkerEvent, intptr_t(entity->m_id.value),
                                             kMissionVehicleMarker});
        } else if (CheckpointGate* gate = CheckpointGate::Cast(entity)) {
            gate->SetMarkerStateForAll(kMarkerShown);
        }
    }
}

void GameplayRules_MissionScript::OnUpdate() {
    // A gameplay test run moves on at its time limit in this mode too (the
    // base frame, which does it elsewhere, does not run here).
    if (LevelQueue_IsTestRun()) {
        // Real time, not game time, so a paused or slowed game still reaches the limit. With a
        // start at 100 and a limit of 60, the run moves on at the first frame after 160.
        const float now = GetRealTime();
        if (now > g_testRunStartRealTime + g_testGameplaysTime.GetFloat()) {
            // Restarted before moving on, or the next frame would find the limit passed again and
            // skip another level. The return leaves the script without an update for this frame.
            g_testRunStartRealTime = now;
            LevelQueue_PlayNext();
            return;
        }
    }
    ScriptDict call;
    if (!BeginMissionCall(call, "OnUpdate")) return;
    // The script gets the length of the frame and has to add up elapsed time itself.
    call.PushArgFloat(GetGameTimer().GetDelta());
    call.EndCall();
}

// ---- Racers ----------------------------------------------------------------------

void GameplayRules_MissionScript::OnAddRacer(int32_t racer) {
    ScriptDict call;
    if (!BeginMissionCall(call, "OnAddRacer")) return;
    // The script gets the plain slot index, not a vehicle object.
    call.PushArgInt(racer);
    call.EndCall();
}

void GameplayRules_MissionScript::OnRemoveRacer(int32_t racer) {
    ScriptDict call;
    if (!BeginMissionCall(call, "OnRemoveRacer")) return;
    call.PushArgInt(racer);
    call.EndCall();
}

// Calls a global script function, not a method of the Mission table, so it does not depend on
// m_mission. A server that is not started, a missing function or an answer that is not a boolean
// all count as no.
bool GameplayRules_MissionScript::AskScriptRespawn() const {
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) return false;
    ScriptDict call = server.GetGlobals();
    bool answer = false;
    if (!call.BeginFieldCall("PlayerWantRespawn")) return false;
    if (!call.EndCallBool(answer)) return false;
    return answer;
}

// The script decides without being told which racer is meant.
bool GameplayRules_MissionScript::RespawnRacer(int32_t racer) {
    (void)racer;
    return AskScriptRespawn();
}

// The answer is dropped, but the call still matters for whatever the script does in it.
void GameplayRules_MissionScript::PlayerWantRespawn(int32_t racer) {
    (void)racer;
    AskScriptRespawn();
}

void GameplayRules_MissionScript::OnTab(int32_t racer, int32_t backward) {
    const GameLogic* logic = GetGameLogic();
    // Only the local player's key reaches the script, which is why no racer index is passed along.
    if (logic == nullptr || racer != logic->GetLocalSlot()) return;
    ScriptDict call;
    if (!BeginMissionCall(call, "OnTab")) return;
    call.PushArgBool(backward != 0);
    call.EndCall();
}

// ---- Race objects and vehicles -------------------------------------------------------

bool GameplayRules_MissionScript::OnTouchBonus(BaseEntity* vehicle, BaseEntity* bonus) {
    ScriptDict call;
    // Without a mission callback bonuses can be taken as usual, so a level need not define one.
    if (!BeginMissionCall(call, "OnTouchBonus")) return true;
    call.PushArgObject(vehicle);
    call.PushArgObject(bonus);
    // Only a boolean answer decides; none, nil or a number lets it be taken.
    bool allowed = true;
    if (!call.EndCallBool(allowed)) return true;
    return allowed;
}

// The base handles the entry first, so the script sees the state after it.
void GameplayRules_MissionScript::OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) {
    GameplayRules::OnEnterCheckPoint(checkpoint, vehicle);
    CallWithObjects("OnEnterCheckPoint", checkpoint, vehicle);
}

void GameplayRules_MissionScript::OnLeaveCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) {
    CallWithObjects("OnLeaveCheckPoint", checkpoint, vehicle);
}

// The argument order is part of the script interface: vehicle, attacker id, cause, position,
// amount. Changing it would break existing Mission files.
void GameplayRules_MissionScript::OnKillVehicle(BaseEntity* vehicle, const DamageInfo& damage) {
    ScriptDict call;
    if (!BeginMissionCall(call, "OnKillVehicle")) return;
    call.PushArgObject(vehicle);
    // The attacker goes over as an id, with -1 for damage that has none, so the script can compare
    // it without handling a missing object.
    call.PushArgInt(damage.m_attacker != nullptr ? damage.m_attacker->m_id.value : -1);
    call.PushArgString(MissionKillCause(vehicle, damage));
    call.PushArgVec3(damage.m_position);
    call.PushArgFloat(damage.m_amount);
    call.EndCall();
}

} // namespace kyv::ai
