#pragma once
// What the Destruction zone and Ravock rules share: their falling bonus
// dropped over the level's "BonusSpawnPoint" tag points (the points, the drop
// height, the choice of point, the bonus definition), the bots' stuck test,
// the repair hold, and a guard that puts the base network block back when a
// mode's own part of the block is refused. Main thread only.
#include <cstdint>

#include "rules/GameplayRules.h"
#include "world/entity/EntityId.h"

namespace kyv::ai {

class PhysBonus;
struct PlayerSlot;
class Vehicle;

inline constexpr int32_t kCombatMaxSpawnPoints = 32;
// The bonus definition both modes drop unless their settings name another.
inline constexpr char kCombatDefaultBonusDef[] = "FallingBonus";

// The slot of racer 0..15, null outside them or without a game logic.
PlayerSlot* CombatSlot(int32_t racer);
// True when the slot of the racer is in the game (kind 4).
bool CombatIsActive(int32_t racer);
bool CombatIsClient();

// The level's spawn points (at most kCombatMaxSpawnPoints) into points;
// answers their count and the highest world height among them (never
// below 0).
int32_t CombatCollectSpawnPoints(EntityId (&points)[kCombatMaxSpawnPoints], float& highest);
// The drop height: the level's "bonus_spawn_height", else the mode's, else
// 150; plus the highest spawn point.
float CombatSpawnHeight(const GameplayRules& rules, float highest);
// A random point index 0..count-1 that is not last when count is at least 2;
// -1 when there is no point.
int32_t CombatPickSpawnPoint(int32_t count, int32_t last);
// The mode's "bonus_def_name" (default "FallingBonus"; may be empty).
const char* CombatBonusDefName(const GameplayRules& rules);
// Precaches the bonus definition with its parachute and flare; false when
// the definition is not found.
bool CombatPrecacheBonus(const char* defName);
// Spawns the bonus definition as a falling bonus: null when it does not
// spawn or is no PhysBonus (that entity is removed).
PhysBonus* CombatSpawnBonus(const char* defName);
// Puts the bonus at the point's x and z at the given height and creates its
// physics ("Can not create physics for bonus '%s'" when that fails).
void CombatDropBonusAt(PhysBonus& bonus, const Vec3& point, float height, const char* defName);
// The live entity of an id, null when gone or removed.
BaseEntity* CombatLiveEntity(EntityId id);

// Overturned more than 5 s, its wheel flag timed out, or stuck more than
// 10 s: a bot to respawn.
bool CombatBotIsStuck(Vehicle& vehicle);
// Holds the vehicle through a repair pause the way the base respawn does:
// a player keeps the control flag, the computer driver is off.
void CombatHoldForRepair(Vehicle& vehicle, bool human);

// The base block's fields as a client holds them: taken before the base
// reads its block, put back when the mode's own part is refused, so that a
// block is taken whole or not at all.
class CombatNetBlockGuard {
public:
    explicit CombatNetBlockGuard(GameplayRules& rules);
    // Reads the base block; false when the base dropped it (the fields are
    // then as they were).
    bool ReadBase(kyvNet::BitStreamDelta& stream);
    void Restore();

private:
    GameplayRules& m_rules;
    uint32_t m_stateId;
    int32_t m_place[kRacerCount];
    float m_score[kRacerCount];
    int32_t m_timerMode[kRacerCount];
    float m_timerValue[kRacerCount];
};

} // namespace kyv::ai
