#pragma once
// GameplayRules_MissionScript: the mission mode (Mission_Script), also the
// rules of the main menu level. The rules hand the game's events to the
// level's script Mission.lua, which defines a global table `Mission`; each
// event calls the table's function of that name as a method (the table as
// self, engine objects pushed as objects, null as nil). A function that is
// missing does nothing; an error inside one is logged by the script server
// and the game goes on. The base rules' start sequence, frame and racer
// bookkeeping do not run: what a mission does is what its script does.
// Main thread only.
#include <cstdint>

#include "rules/GameplayRules.h"
#include "script/ScriptDict.h"

namespace kyv::ai {

class GameplayRules_MissionScript : public GameplayRules {
public:
    // The mission script's file in the level's folder.
    static constexpr const char* kScriptFile = "Mission.lua";

    GameplayRules_MissionScript() = default;
    // Releases the mission table before the base goes.
    ~GameplayRules_MissionScript() override;

    // Loads the level's Mission.lua (again when called again): nothing when
    // the level loads unfiltered; a missing file or one that fails to run
    // logs one ERROR line and leaves no table. A file that defines no
    // `Mission` table leaves an empty one. Then Mission:OnInit().
    void OnInit() override;
    void OnPrecache() override;
    // Mission:OnStart(), then every vehicle's minimap marker (50029) and
    // every gate shown to every player.
    void OnStart() override;
    void StartSequence() override {}
    // Mission:OnUpdate(game frame step in seconds). In a gameplay test run,
    // past its time limit (counted from OnStart), the next queued level
    // plays instead.
    void OnUpdate() override;
    void DrawDebug() override {}
    void OnAddRacer(int32_t racer) override;
    void OnRemoveRacer(int32_t racer) override;
    // True unless Mission:OnTouchBonus(vehicle, bonus) answers false.
    bool OnTouchBonus(BaseEntity* vehicle, BaseEntity* bonus) override;
    // The base handling, then Mission:OnEnterCheckPoint(checkpoint, vehicle).
    void OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) override;
    void OnLeaveCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) override;
    // Mission:OnKillVehicle(vehicle, attacker id or -1, cause, position,
    // amount); the cause is "suicide", "plasma", "crash" or "unknown".
    void OnKillVehicle(BaseEntity* vehicle, const DamageInfo& damage) override;
    // Both answer the script's global function PlayerWantRespawn() (not the
    // table's): its boolean, false without one.
    bool RespawnRacer(int32_t racer) override;
    void PlayerWantRespawn(int32_t racer) override;
    // Mission:OnTab(backwards as a boolean), for the local player's slot only.
    void OnTab(int32_t racer, int32_t backward) override;

    // The mission table; empty before OnInit and when no script loaded.
    const ScriptDict& GetMissionTable() const { return m_mission; }

private:
    // Opens Mission:name(...) when the table holds such a function: the
    // call then runs on `call`, a handle of its own, so a callback may cause
    // another (or a reload) while it runs.
    bool BeginMissionCall(ScriptDict& call, const char* name) const;
    void CallWithObjects(const char* name, BaseEntity* first, BaseEntity* second) const;
    bool AskScriptRespawn() const;

    ScriptDict m_mission;
};

} // namespace kyv::ai
