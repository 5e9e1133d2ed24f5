// The falling bonus, bots and network guard the Destruction zone and Ravock
// rules share.
#include "rules/CombatRulesShared.h"

#include <cmath>

#include "core/Log.h"
#include "core/Rand.h"
#include "net/BitStreamDelta.h"
#include "rules/Bonus.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/TagPoint.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

constexpr float kCombatOverturnedLimit = 5.0f;
constexpr float kCombatStuckLimit = 10.0f;
constexpr float kCombatDefaultSpawnHeight = 150.0f;

// A null or empty name, or one with no definition, does nothing, so the parachute and flare of a
// bonus are optional and their absence does not fail CombatPrecacheBonus.
void CombatPrecacheDefByName(const char* name) {
    EntityDefs* defs = GetEntityDefs();
    const EntityDef* def = defs != nullptr && name != nullptr && name[0] != '\0' ? defs->Find(name) : nullptr;
    if (def != nullptr) EntityDef::Precache(*def);
}

} // namespace

PlayerSlot* CombatSlot(int32_t racer) {
    GameLogic* logic = GetGameLogic();
    return logic != nullptr && racer >= 0 && racer < kRacerCount ? &logic->GetPlayers().GetSlot(racer) : nullptr;
}

bool CombatIsActive(int32_t racer) {
    const PlayerSlot* slot = CombatSlot(racer);
    return slot != nullptr && slot->m_kind == kSlotRacing;
}

bool CombatIsClient() {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->IsClient();
}

// Null entries are skipped, so the indices into points are dense and need not match the tag
// list's. A point whose height is not finite is still kept but does not count towards highest.
int32_t CombatCollectSpawnPoints(EntityId (&points)[kCombatMaxSpawnPoints], float& highest) {
    TagPoint* found[TagPoint::kMaxBonusSpawnPoints] = {};
    const int32_t count = TagPoint::GetBonusSpawnPoints(found);
    int32_t kept = 0;
    // Starting from 0 gives the floor: points at -20 and -5 leave highest at 0, not -5.
    highest = 0.0f;
    for (int32_t i = 0; i < count && i < TagPoint::kMaxBonusSpawnPoints && kept < kCombatMaxSpawnPoints; ++i) {
        if (found[i] == nullptr) continue;
        points[kept++] = found[i]->m_id;
        const float height = found[i]->GetWorldPosition().y;
        if (std::isfinite(height) && height > highest) highest = height;
    }
    return kept;
}

float CombatSpawnHeight(const GameplayRules& rules, float highest) {
    float height = kCombatDefaultSpawnHeight;
    // The mode's value is read only when the level gives none, and height keeps the default when
    // both reads fail. A level value of 80 with a highest point at 25 gives 105.
    if (!ReadFiniteFloat(rules.m_levelDef, "bonus_spawn_height", height))
        ReadFiniteFloat(rules.m_gameplayDef, "bonus_spawn_height", height);
    return height + highest;
}

int32_t CombatPickSpawnPoint(int32_t count, int32_t last) {
    // No point: nothing to draw from (never a division by a zero count).
    if (count <= 0) return -1;
    // The redraw needs at least two points: with a single point and last 0 it would loop for ever,
    // so that point is simply repeated. With two points and last 0 the answer is 1.
    int32_t g = Rand() % count;
    while (count >= 2 && g == last) g = Rand() % count;
    return g;
}

const char* CombatBonusDefName(const GameplayRules& rules) {
    const char* text = nullptr;
    if (rules.m_gameplayDef.GetString("bonus_def_name", text) && text != nullptr) return text;
    return kCombatDefaultBonusDef;
}

bool CombatPrecacheBonus(const char* defName) {
    EntityDefs* defs = GetEntityDefs();
    const EntityDef* def =
        defs != nullptr && defName != nullptr && defName[0] != '\0' ? defs->Find(defName) : nullptr;
    if (def == nullptr) return false;
    EntityDef::Precache(*def);
    CombatPrecacheDefByName(def->GetText("parachute_def"));
    CombatPrecacheDefByName(def->GetText("flare_def"));
    return true;
}

PhysBonus* CombatSpawnBonus(const char* defName) {
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr || defName == nullptr || defName[0] == '\0') return nullptr;
    BaseEntity* spawned = container->SpawnEntityByDefName(nullptr, defName);
    if (spawned == nullptr) return nullptr;
    PhysBonus* bonus = PhysBonus::Cast(spawned);
    if (bonus == nullptr) spawned->Remove();
    return bonus;
}

// The point's own y is ignored because height already includes the highest point. A physics
// failure is only logged and the bonus stays spawned.
void CombatDropBonusAt(PhysBonus& bonus, const Vec3& point, float height, const char* defName) {
    bonus.SetPos(Vec3{point.x, height, point.z});
    if (!bonus.InitPhysics()) KYV_LOG_ERROR("Can not create physics for bonus '%s'", defName);
}

BaseEntity* CombatLiveEntity(EntityId id) {
    BaseEntity* entity = EntityId::Get(id);
    return entity != nullptr && !entity->IsRemoved() ? entity : nullptr;
}

bool CombatBotIsStuck(Vehicle& vehicle) {
    return vehicle.m_airTime > kCombatOverturnedLimit || vehicle.CheckWheelFlagTimeout() ||
           vehicle.m_ai.stuckTime > kCombatStuckLimit;
}

void CombatHoldForRepair(Vehicle& vehicle, bool human) {
    vehicle.SetPlayerControl(human);
    vehicle.m_aiEnabled = false;
    vehicle.m_throttle = 0.0f;
    vehicle.m_handbrake = false;
    vehicle.m_boostPressed = false;
    vehicle.m_held = true;
}

// The guard must be built before anything is read from the block, since the constructor takes the
// copy. A missing slot is stored as zeros, which Restore does not write anywhere while the slot is
// still missing.
CombatNetBlockGuard::CombatNetBlockGuard(GameplayRules& rules) : m_rules(rules), m_stateId(rules.m_stateId) {
    for (int32_t racer = 0; racer < kRacerCount; ++racer) {
        const PlayerSlot* slot = CombatSlot(racer);
        m_place[racer] = slot != nullptr ? slot->m_place : 0;
        m_score[racer] = slot != nullptr ? slot->m_score : 0.0f;
        m_timerMode[racer] = rules.m_timerMode[racer];
        m_timerValue[racer] = rules.m_timerValue[racer];
    }
}

bool CombatNetBlockGuard::ReadBase(kyvNet::BitStreamDelta& stream) {
    // The base takes only known states: one it left in place marks a drop.
    constexpr uint32_t kCombatUnreadState = 0xFFFFFFFFu;
    m_rules.m_stateId = kCombatUnreadState;
    // The qualified name runs the base reader itself. A plain virtual call would reach the mode's
    // override, which builds a guard and calls back here without end.
    m_rules.GameplayRules::ReadNetState(stream);
    if (m_rules.m_stateId != kCombatUnreadState) return true;
    // The state id still holds the marker at this point, so a dropped block has to be undone
    // before returning.
    Restore();
    return false;
}

// Restoring twice is harmless, as the saved copy is not changed. That happens when ReadBase has
// already put the fields back and the mode's reader then refuses the block too.
void CombatNetBlockGuard::Restore() {
    m_rules.m_stateId = m_stateId;
    for (int32_t racer = 0; racer < kRacerCount; ++racer) {
        if (PlayerSlot* slot = CombatSlot(racer)) {
            slot->m_place = m_place[racer];
            slot->m_score = m_score[racer];
        }
        m_rules.m_timerMode[racer] = m_timerMode[racer];
        m_rules.m_timerValue[racer] = m_timerValue[racer];
    }
}

} // namespace kyv::ai
