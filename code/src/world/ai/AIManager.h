#pragma once
// The AI manager: the registry of the level's computer-controlled actors (up
// to 128 creatures and 32 vehicles, each in registration order) and the
// scheduler of the creatures' thinking. A creature thinks every 0.1 s of game
// time on its own countdown; the rebalance (Update, every 3 s of game time or
// at once after a creature asked for it) spreads the countdowns evenly over
// the frames of one 0.1 s window, the creatures due soonest first, so that
// about ceil(N / frames) of them think in a frame. Fixed-size: nothing is
// allocated after creation. One manager exists while the game logic does.
// Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/EntityId.h"

namespace kyv::ai {

class BaseEntity;

// What the AI manager reads and writes of a creature. The creature class
// derives from it beside its entity base and hands its entity over; making
// one registers it with the manager (when one exists) and destroying it
// leaves the manager, so no registered pointer outlives its creature.
class AiCreature {
public:
    // AI flags: a dormant creature is neither scheduled nor drawn; an
    // inactive one is not scheduled.
    static constexpr uint32_t kAiDormant = 0x01;
    static constexpr uint32_t kAiInactive = 0x02;

    // Starts the think countdown at a random point of the 0.1 s window
    // (rand() * 0.1 / 32767) and registers with the manager.
    explicit AiCreature(BaseEntity& entity);
    virtual ~AiCreature();
    AiCreature(const AiCreature&) = delete;
    AiCreature& operator=(const AiCreature&) = delete;

    BaseEntity& GetCreatureEntity() const { return *m_entity; }
    // The creature's debug drawing (AIManager::DrawDebug).
    virtual void DrawDebug() {}

    // Seconds until the next think: the creature lowers it by the game delta,
    // thinks at 0 or below and adds 0.1; the rebalance rewrites it.
    float m_thinkCountdown = 0.0f;
    uint32_t m_aiFlags = 0;

private:
    BaseEntity* m_entity;
};

// What the manager's report reads of a squad entity (class Squad).
class AiSquad {
public:
    virtual ~AiSquad() = default;
    virtual int32_t GetMemberCount() const = 0;
    virtual int32_t CountLivingMembers() const = 0;
};

class AIManager {
public:
    static constexpr int32_t kMaxMonsters = 128;
    static constexpr int32_t kMaxVehicles = 32;
    static constexpr int32_t kMaxThinkList = 32;
    static constexpr int32_t kMaxNearestActors = 32;
    // Seconds of game time between rebalances.
    static constexpr float kRebalanceInterval = 3.0f;
    // What a creature writes into the last rebalance time to force the next.
    static constexpr float kForcedRebalanceTime = -3.0f;

    // One creature of the last rebalance's schedule, for the report.
    struct ThinkRecord {
        EntityId id;
        uint32_t tick = 0;
        float countdown = 0.0f;
    };

    // A line of the report: text with colour codes at pixel x, y.
    using PrintFn = void (*)(const char* text, float x, float y);

    // Makes the manager and stores it as the global. Null, with an ERROR,
    // when one exists already.
    static AIManager* Create();
    // Frees the global manager; nothing when there is none. Creatures and
    // vehicles still registered are forgotten, not touched.
    static void Destroy();

    // False, with "Ai manager: monsters overflow!!!" (FATAL), when 128
    // creatures are registered: the creature stays unregistered. Null or
    // registered already: false, nothing changes.
    bool AddMonster(AiCreature* creature);
    // The same for vehicles, at 32 (with the same message).
    bool AddVehicle(BaseEntity* vehicle);
    // Takes the pointer out, the later entries moving down by one; a pointer
    // that is not listed changes nothing.
    void RemoveMonster(AiCreature* creature);
    void RemoveVehicle(BaseEntity* vehicle);

    // Up to 32 registered creatures, in registration order, that are not
    // removed, have a think function and stand within 20 units of point.
    int32_t FindNearestActor(const Vec3& point, AiCreature* out[kMaxNearestActors]) const;

    // Whether the game logic's update is due to call Update.
    bool IsRebalanceDue(float gameTime) const { return gameTime - m_lastRebalance > kRebalanceInterval; }
    // The rebalance at the game timer's time and delta.
    void Update();
    // A creature was activated or deactivated: the next game-logic update
    // rebalances at once.
    void RequestRebalance() { m_lastRebalance = kForcedRebalanceTime; }

    // The debug drawing of every creature that is not dormant or dead, while
    // npc_think is on.
    void DrawDebug() const;
    // The text report: the last schedule, the squads and the counts, from
    // (10, 210) down, 10 pixels a line.
    void DebugPrint(PrintFn print) const;

    int32_t GetMonsterCount() const { return m_monsterCount; }
    AiCreature* GetMonster(int32_t i) const { return i >= 0 && i < m_monsterCount ? m_monsters[i] : nullptr; }
    int32_t GetVehicleCount() const { return m_vehicleCount; }
    BaseEntity* GetVehicle(int32_t i) const { return i >= 0 && i < m_vehicleCount ? m_vehicles[i] : nullptr; }
    float GetLastRebalance() const { return m_lastRebalance; }
    int32_t GetThinkListCount() const { return m_thinkListCount; }
    const ThinkRecord& GetThinkRecord(int32_t i) const { return m_thinkList[i]; }
    uint32_t GetTicksBetweenThink() const { return m_ticksBetweenThink; }
    uint32_t GetThinkMonsterCount() const { return m_thinkMonsterCount; }

    // The line-of-sight answers between characters: (target, looker,
    // answer, game time). Lookup answers whether an entry of the pair is at
    // most maxAge seconds old (visible then holds its answer); Store adds
    // or refreshes the pair's entry; Forget drops every entry that names the
    // entity, the others keeping their order.
    // The cache holds kVisibilityEntries pairs (every pair of 128
    // creatures), found through a hash of the pair; a new pair when it is
    // full takes the place of the oldest entry. ClearVisibility empties it
    // (a level's ids mean nothing in the next one).
    bool LookupVisibility(EntityId target, EntityId looker, float now, float maxAge, bool& visible) const;
    void StoreVisibility(EntityId target, EntityId looker, bool visible, float now);
    void ForgetVisibility(EntityId entity);
    void ClearVisibility();
    int32_t GetVisibilityCount() const { return m_visibilityCount; }
    static constexpr int32_t kVisibilityEntries = kMaxMonsters * kMaxMonsters;
    static constexpr int32_t kVisibilityBuckets = 4096; // a power of two

    // Set and cleared by the corpse manager's inputs; read by the creatures;
    // one byte of the save image. Kept across levels.
    bool m_forcedDissolving = false;

private:
    AIManager() { ClearVisibility(); }

    int32_t m_monsterCount = 0;
    AiCreature* m_monsters[kMaxMonsters] = {};
    float m_lastRebalance = -10.0f;
    int32_t m_vehicleCount = 0;
    BaseEntity* m_vehicles[kMaxVehicles] = {};
    int32_t m_thinkListCount = 0;
    ThinkRecord m_thinkList[kMaxThinkList];
    uint32_t m_ticksBetweenThink = 1;
    uint32_t m_thinkMonsterCount = 0;

    // One cached line-of-sight answer, chained to the next entry of its
    // hash bucket (-1 ends the chain).
    struct VisibilityEntry {
        EntityId target;
        EntityId looker;
        float time = 0.0f;
        int32_t nextInBucket = -1;
        bool visible = false;
    };
    static uint32_t VisibilityBucket(EntityId target, EntityId looker);
    int32_t FindVisibility(EntityId target, EntityId looker) const;
    void LinkVisibility(int32_t index);
    void UnlinkVisibility(int32_t index);

    // Entries 0..m_visibilityCount-1 in the order they were first stored.
    int32_t m_visibilityCount = 0;
    VisibilityEntry m_visibility[kVisibilityEntries];
    int32_t m_visibilityHeads[kVisibilityBuckets];
};

// The manager of the running game logic, null when none exists.
AIManager* GetAIManager();

// Whether the cvar npc_think (the creatures') is on: an int or float cvar
// that is not zero. A cvar of another type, or none, counts as off.
bool IsNpcThinkOn();

} // namespace kyv::ai
