#pragma once
// What the game application asks of the AI: the navigation mesh, the world
// graph, the AI manager's creatures and vehicles. The game's implementation
// (GameEntities.cpp) reaches the level's navigation mesh and world graph;
// the command tests put recording fakes in its place. Main thread only.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

class AiService {
public:
    virtual ~AiService() = default;

    // --- Navigation mesh ----------------------------------------------------
    // GameLogic::BuildNavMesh (flag as the command gives it).
    virtual void BuildNavMesh(bool flag) = 0;
    // Grows the mesh from a seed point by steps.
    virtual void GrowNavMesh(const Vec3& seed, int32_t steps) = 0;
    virtual void DestroyNavMesh() = 0;
    // Rebuilds the mesh, then relinks every navigation helper.
    virtual void RebuildNavMesh() = 0;
    // Saves the mesh (mode 0 the level file, 1 its byte-swapped twin) to an
    // absolute path in the user folder or to a data name in the level's
    // folder; false when there is nothing to write.
    virtual bool SaveNavMesh(const char* path, int32_t mode) = 0;
    virtual void TestNavMesh(const Vec3& point, int32_t mode) = 0;
    // Links two points of the mesh dynamically (the command gives 10).
    virtual void DynamicLinkNavMesh(const Vec3& from, const Vec3& to, int32_t value) = 0;

    // --- World graph ----------------------------------------------------------
    virtual bool HasWorldGraph() const = 0;
    virtual void CreateWorldGraphNode(const Vec3& position) = 0;
    // Deletes the node the ray meets.
    virtual void DeleteWorldGraphNode(const Vec3& from, const Vec3& to) = 0;
    virtual void RebuildWorldGraph() = 0;
    virtual void DestroyWorldGraph() = 0;
    virtual void TestWorldGraphRoute(const Vec3& target) = 0;
    virtual bool WorldGraphNeedsRebuild() const = 0;
    // Saves as script text / binary, loads binary / script text; the paths
    // are checked by the caller (for saving an absolute path in the user
    // folder or a data name in the level's folder, a data name for loading).
    // False when it failed.
    virtual bool SaveWorldGraphLua(const char* path) = 0;
    virtual bool SaveWorldGraph(const char* path) = 0;
    virtual bool LoadWorldGraph(const char* dataName) = 0;
    virtual bool LoadWorldGraphLua(const char* dataName) = 0;

    // --- AI manager creatures -------------------------------------------------
    // Calls visit with the name of each active creature that is not dead.
    virtual void ListActiveCreatureNames(void (*visit)(const char* name, void* user), void* user) const = 0;
    // BaseMonster::OrderMoveTo for the entity id; false when it is no monster.
    virtual bool OrderMoveTo(int32_t entity, const Vec3& point) = 0;
    // The height offset of the creature's class (0 for no creature).
    virtual float GetClassHeightOffset(int32_t entity) const = 0;
    // The creature of that name (and its body) is placed with its feet at
    // point; false when there is none.
    virtual bool TeleportCreature(const char* name, const Vec3& point) = 0;
    // npc_deactivateAll / npc_activateAll (thinkOn: npc_think): every
    // creature deactivated, or activated while npc_think is on.
    virtual void DeactivateAllCreatures() = 0;
    virtual void ActivateAllCreatures(bool thinkOn) = 0;
    // BaseMonster::SetAngryAt; false when monster is no creature.
    virtual bool SetAngryAt(int32_t monster, int32_t target) = 0;

    // --- Vehicles ---------------------------------------------------------------
    virtual void ListVehicleNames(void (*visit)(const char* name, void* user), void* user) const = 0;
    virtual bool DriveToGoalPoint(int32_t vehicle, const Vec3& point) = 0;
    virtual bool PursuitEntity(int32_t vehicle, int32_t target) = 0;
};

} // namespace kyv
