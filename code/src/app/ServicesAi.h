#pragma once
// What the application shell asks of the AI: the navigation mesh, the world
// graph, the AI manager's creatures and vehicles. The game's implementation
// (GameEntities.cpp) reaches the level's navigation mesh and world graph.
// Main thread only.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

class AiService {
public:
    virtual ~AiService() = default;
    virtual bool IsBuilt() const { return false; }

    // --- Navigation mesh ----------------------------------------------------
    // GameLogic::BuildNavMesh (flag as the command gives it).
    virtual void BuildNavMesh(bool flag) { (void)flag; }
    // Grows the mesh from a seed point by steps.
    virtual void GrowNavMesh(const Vec3& seed, int32_t steps) {
        (void)seed;
        (void)steps;
    }
    virtual void DestroyNavMesh() {}
    // Rebuilds the mesh, then relinks every navigation helper.
    virtual void RebuildNavMesh() {}
    // Saves the mesh (mode 0 the level file, 1 its byte-swapped twin) to an
    // absolute path in the user folder or to a data name in the level's
    // folder; false when there is nothing to write.
    virtual bool SaveNavMesh(const char* path, int32_t mode) {
        (void)path;
        (void)mode;
        return false;
    }
    virtual void TestNavMesh(const Vec3& point, int32_t mode) {
        (void)point;
        (void)mode;
    }
    // Links two points of the mesh dynamically (the command gives 10).
    virtual void DynamicLinkNavMesh(const Vec3& from, const Vec3& to, int32_t value) {
        (void)from;
        (void)to;
        (void)value;
    }

    // --- World graph ----------------------------------------------------------
    virtual bool HasWorldGraph() const { return false; }
    virtual void CreateWorldGraphNode(const Vec3& position) { (void)position; }
    // Deletes the node the ray meets.
    virtual void DeleteWorldGraphNode(const Vec3& from, const Vec3& to) {
        (void)from;
        (void)to;
    }
    virtual void RebuildWorldGraph() {}
    virtual void DestroyWorldGraph() {}
    virtual void TestWorldGraphRoute(const Vec3& target) { (void)target; }
    virtual bool WorldGraphNeedsRebuild() const { return false; }
    // Saves as script text / binary, loads binary / script text; the paths
    // are checked by the caller (for saving an absolute path in the user
    // folder or a data name in the level's folder, a data name for loading).
    // False when it failed.
    virtual bool SaveWorldGraphLua(const char* path) {
        (void)path;
        return false;
    }
    virtual bool SaveWorldGraph(const char* path) {
        (void)path;
        return false;
    }
    virtual bool LoadWorldGraph(const char* dataName) {
        (void)dataName;
        return false;
    }
    virtual bool LoadWorldGraphLua(const char* dataName) {
        (void)dataName;
        return false;
    }

    // --- AI manager creatures -------------------------------------------------
    // Calls visit with the name of each active creature that is not dead.
    virtual void ListActiveCreatureNames(void (*visit)(const char* name, void* user), void* user) const {
        (void)visit;
        (void)user;
    }
    // BaseMonster::OrderMoveTo for the entity id; false when it is no monster.
    virtual bool OrderMoveTo(int32_t entity, const Vec3& point) {
        (void)entity;
        (void)point;
        return false;
    }
    // The height offset of the creature's class (0 for no creature).
    virtual float GetClassHeightOffset(int32_t entity) const {
        (void)entity;
        return 0.0f;
    }
    // The creature of that name (and its body) is placed with its feet at
    // point; false when there is none.
    virtual bool TeleportCreature(const char* name, const Vec3& point) {
        (void)name;
        (void)point;
        return false;
    }
    // npc_deactivateAll / npc_activateAll (thinkOn: npc_think): every
    // creature deactivated, or activated while npc_think is on.
    virtual void DeactivateAllCreatures() {}
    virtual void ActivateAllCreatures(bool thinkOn) { (void)thinkOn; }
    // BaseMonster::SetAngryAt; false when monster is no creature.
    virtual bool SetAngryAt(int32_t monster, int32_t target) {
        (void)monster;
        (void)target;
        return false;
    }

    // --- Vehicles ---------------------------------------------------------------
    virtual void ListVehicleNames(void (*visit)(const char* name, void* user), void* user) const {
        (void)visit;
        (void)user;
    }
    virtual bool DriveToGoalPoint(int32_t vehicle, const Vec3& point) {
        (void)vehicle;
        (void)point;
        return false;
    }
    virtual bool PursuitEntity(int32_t vehicle, int32_t target) {
        (void)vehicle;
        (void)target;
        return false;
    }
};

} // namespace kyv
