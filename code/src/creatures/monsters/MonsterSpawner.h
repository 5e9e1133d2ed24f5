#pragma once
// MonsterSpawner: a level entity that feeds a squad with copies of a
// prototype creature placed elsewhere in the level. While it is active and
// out of the player's sight, it adds a creature whenever the squad has
// fewer members than max_active_npc and spawn_delay has passed since the
// last spawn, and sends the new creature toward its goal (a tag point near
// the spawner, or a named entity). At load it checks its settings and takes
// over the prototype's definition, skin, hull and relationship group; the
// prototype itself stays in the level as a deactivated template.
//
// A logic entity without a model: its local bounds are the prototype's hull
// box scaled by 1.2, and its own scene item carries them. "Drawn this frame"
// is that item being marked in view by the scene's visibility pass, so a
// spawner counts as seen when the place a copy would stand is in view.
//
// Every message is logged at ERROR from "Pelnor/MonsterSpawner" and names
// the spawner first. Ids, hull indices, skins and names restored from a
// save image are checked at every use: an id that names nothing or no squad
// counts as none, a hull outside the table leaves the class's own hull. Main
// thread only.
#include <cstdint>
#include <string>

#include "core/FixedString.h"
#include "world/entity/ActionList.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityId.h"

namespace kyv::ai {
class TagPoint;
} // namespace kyv::ai

namespace kyv::game {

class BaseMonster;
class Squad;

// The data description of the spawner, chained to BaseEntity's.
extern const ai::DataDescHeader g_monsterSpawnerDataDesc;

class MonsterSpawner : public ai::BaseEntity {
public:
    // max_active_npc is clamped to this (a squad's size).
    static constexpr int32_t kMaxActiveNpc = 16;
    // The local bounds are the hull's box times this.
    static constexpr float kHullBoundsScale = 1.2f;
    // The tag point goal must lie this near the spawner at load.
    static constexpr float kGoalSearchRadius = 100.0f;
    // A forward axis whose vertical part is above this is tilted.
    static constexpr float kTiltTolerance = 0.000001f;
    // "_cpy": what the copies' names begin with after the prototype's name.
    static constexpr uint32_t kCopySuffixLength = 4;
    // The view bits that count as "drawn this frame" (the creatures' own).
    static constexpr uint32_t kSeenViewMask = 0x1F7FFFFu;
    static constexpr uint32_t kDebugColour = 0xFFFF8000u;

    // command_type values.
    static constexpr int32_t kCommandTagPoint = 1;
    static constexpr int32_t kCommandEntity = 2;
    static constexpr int32_t kCommandTagPointAlt = 4;

    static ClassInfo& ClassRecord();
    static MonsterSpawner* Cast(kyvUnk* object);

    // Hull type 0 (its bounds), not updating.
    MonsterSpawner();
    ~MonsterSpawner() override;

    // --- Operations of the base entity, in slot order --------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // Inactive: the updating mark cleared and the list left. Active and the
    // last spawn spawn_delay or more behind: when the squad has fewer members
    // than max_active_npc (or is gone) and the spawner is out of sight,
    // SpawnNpc; a spawn delays the next update by spawn_delay.
    void Update() override;
    // BaseEntity's post-load, then: a tilted spawner levelled (logged); the
    // updating mark following is_active; min_distance clamped into
    // 0..max_distance; the prototype's hull, group, definition and skin
    // taken, "_cpy" appended to the copy name when it fits; max_active_npc
    // clamped to 16 (logged); the squad and the goal checked. Each missing or
    // unresolved setting logs its line and answers false; the spawner stays.
    bool PostLoad() override;
    // BaseEntity's scene node, with prototype_npc as the level names it: the
    // "_cpy" the load added for the copies is left out while the prototype
    // of the shorter name is in the level, so a level written back loads the
    // same spawner again.
    bool Save(xml::Node& node) override;
    // BaseEntity's drawing.
    void DrawDebug() override;
    // prototype_npc must name a BaseMonster of the level (its hull is taken),
    // else false and nothing changes; then BaseEntity's handling.
    bool SetProperty(const char* key, const char* text) override;

    // --- The spawner ---------------------------------------------------------------
    // The local bounds become the hull's box of the AI world's hull table
    // scaled by 1.2, and m_hullType the index. An index outside the table
    // changes nothing.
    void SetHullType(int32_t hull);
    // The view is not within min_distance, and within max_distance the
    // spawner's item was not drawn this frame.
    bool IsOutOfSight();
    // One spawn. A squad id that no longer names a squad logs "'%s' Can't
    // find squad" and removes the spawner (false). Otherwise the world
    // transform is refreshed and a copy of the prototype's definition is
    // made at the spawner's place and heading with its skin and hull, under
    // a unique name beginning with the copy name, active, in the
    // prototype's relationship group, a member of the squad, running to its
    // goal (ScriptRunTo, forced with force_runto); the spawn is counted,
    // m_lastSpawnTime set, OnNpcSpawn fired, and OnLastNpcSpawn when it was
    // the last max_spawn_npc allows. False, and nothing made or counted,
    // when max_spawn_npc is used up, the squad is full, or the definition
    // is unknown or makes no creature (the last two logged).
    bool SpawnNpc();
    // The squad m_squad names; null when it names nothing, a removed entity
    // or no squad.
    Squad* GetSquad() const;
    // The goal a new creature at the point with that aware distance runs to
    // by command_type: the nearest tag point within the distance whose name
    // begins with goal_entity (1, 4) or the entity named goal_entity (2);
    // null for another command type or when nothing is found.
    ai::BaseEntity* FindGoal(const Vec3& point, float awareDistance) const;

    // --- Inputs ---------------------------------------------------------------------
    // m_active on, the updating mark set and the list joined.
    void ActionActivate(ai::InputData& data);
    // m_active off, the mark cleared and the list left.
    void ActionDeactivate(ai::InputData& data);

    // --- The record (saved through the data description) ----------------------------
    FixedString<59> m_prototypeNpcName; // prototype_npc; the copy name ("_cpy") after load
    std::string m_squadName;            // squad_name
    std::string m_goalEntity;           // goal_entity: entity name or tag point prefix
    int32_t m_commandType = 0;          // command_type
    bool m_active = false;              // is_active
    float m_spawnDelay = 5.0f;          // spawn_delay (seconds)
    int32_t m_maxActiveNPC = 3;         // max_active_npc (at most 16 after load)
    int32_t m_maxSpawnNPC = -1;         // max_spawn_npc; below 0: no limit
    float m_minDistance = 10.0f;        // min_distance
    float m_maxDistance = 30.0f;        // max_distance
    bool m_forceRunTo = false;          // force_runto
    std::string m_prototypeDefName;     // saved: the prototype's definition
    int32_t m_skinId = 0;               // saved: the prototype's skin
    ai::EntityId m_squad;               // saved: the squad
    float m_lastSpawnTime = 0.0f;       // saved: game time of the last spawn
    int32_t m_hullType = 0;             // saved: the prototype's hull
    int32_t m_spawnCount = 0;           // saved: spawns made so far
    ai::ActionList m_onNpcSpawn;        // OnNpcSpawn: activator the new creature
    ai::ActionList m_allNpcSpawn;       // OnLastNpcSpawn: the last allowed one was spawned

private:
    // The copy's unique name: the copy name followed by the lowest free
    // number, the copy name cut so that the whole fits in an entity name.
    FixedString<59> MakeCopyName() const;
};

// Fills the class table's "MonsterSpawner" row; false when it could not.
bool InstallMonsterSpawnerClass();

} // namespace kyv::game
