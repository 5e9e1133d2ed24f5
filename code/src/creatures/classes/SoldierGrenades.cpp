// The soldier's hand grenades: whether a grenade can reach the enemy (the
// check of the state choice and the toss check), the launch velocity of a
// straight throw or of a lob over an apex under the ceiling, the test of
// the flight path, and the release at the throw animation's frame command.
#include <cmath>

#include "core/Cvar.h"
#include "core/Timer.h"
#include "creatures/classes/Soldier.h"
#include "creatures/monsters/Squad.h"
#include "creatures/weapons/Grenade.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptDict.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"

namespace kyv::game {

namespace {

constexpr const char* kSoldierGrenadeDefaultDef = "HandGrenade";
constexpr const char* kSoldierGrenadeDefaultBone = "r_hand_low_joint";

constexpr float kSoldierGrenadeThrowSpeed = 12.0f;
constexpr float kSoldierGrenadeApexSearch = 4.0f; // above the midpoint
constexpr float kSoldierGrenadeCeilingGap = 0.3f; // the apex stays this far under a ceiling
constexpr float kSoldierGrenadeMinRiseTime = 0.1f;
constexpr float kSoldierGrenadeMaxLobRise = 12.0f; // a target higher above the thrower is not lobbed at
constexpr float kSoldierGrenadeTargetRaise = 0.5f;
constexpr float kSoldierGrenadeMinDistance = 3.0f;
constexpr float kSoldierGrenadeMaxDistance = 25.0f;
constexpr float kSoldierGrenadeRecheckDelay = 1.0f;
constexpr float kSoldierGrenadeThrowDelay = 5.0f;
constexpr float kSoldierGrenadeHeadroom = 1.0f; // free space over the hand a lob needs

// Both kinds of body; the masks: groups 0, 1, 4, 5, 7 and 12 from the hand
// to the apex (and straight up from it), the same without the shields'
// group 7 from the apex down to the target.
constexpr uint32_t kSoldierGrenadeTraceKinds = 3u;
constexpr uint32_t kSoldierGrenadeRiseMask = 0x10B3u;
constexpr uint32_t kSoldierGrenadeFallMask = 0x1033u;

constexpr float kSoldierGrenadeDebugSeconds = 5.0f;
constexpr uint32_t kSoldierGrenadeDebugClear = 0xFF00FF00u;
constexpr uint32_t kSoldierGrenadeDebugBlocked = 0xFF00AA00u;

// Registered with the other cvars at start-up, so that it can be set before
// any soldier exists.
Cvar g_npcDbgGrenade("npc_dbgGrenade", "0", "Soldiers throw without using grenades up and draw their tosses",
                     CVAR_NOSAVE, 0, 1);

bool SoldierGrenadeDebug() {
    return g_npcDbgGrenade.GetInt() != 0;
}

float SoldierGrenadeNow() {
    return GetGameTimer().GetGameTime();
}

// One segment of a toss check, ignoring the soldier; drawn for 5 s under
// npc_dbgGrenade. True when it hits something.
bool SoldierGrenadeSegmentHits(Soldier& soldier, const Vec3& from, const Vec3& to, uint32_t mask,
                               TraceResult& hit) {
    TraceLineIgnoreEntity(&soldier, from, to, hit, kSoldierGrenadeTraceKinds, mask);
    const bool blocked = hit.m_hits != 0;
    if (SoldierGrenadeDebug())
        DebugDraw_AddLine(from, to, kSoldierGrenadeDebugSeconds, GetGameDebugShapes(),
                          blocked ? kSoldierGrenadeDebugBlocked : kSoldierGrenadeDebugClear);
    return blocked;
}

// The definition's text under key, the fallback when it has none.
const char* SoldierGrenadeDefText(const Soldier& soldier, const char* key, const char* fallback) {
    const ScriptDict* table = soldier.GetDefTable();
    const char* text = table != nullptr ? table->GetStringDef(key, fallback) : fallback;
    return text != nullptr ? text : fallback;
}

// The hand bone the grenade leaves from; -1 when the model has none.
int32_t SoldierGrenadeHandBone(const Soldier& soldier) {
    const int32_t bone =
        soldier.FindBone(SoldierGrenadeDefText(soldier, "grenade_bone", kSoldierGrenadeDefaultBone));
    return bone >= 0 && bone < soldier.m_boneCount ? bone : -1;
}

} // namespace

Cvar& NpcDebugGrenadeCvar() {
    return g_npcDbgGrenade;
}

Vec3 Soldier::GetTossOrigin() {
    const int32_t bone = SoldierGrenadeHandBone(*this);
    if (bone < 0) return GetEyePoint();
    return GetBoneWorldTransform(bone).GetTranslation();
}

bool Soldier::CanThrowGrenade(bool useRememberedPosition) {
    if (m_numGrenades < 1 && !SoldierGrenadeDebug()) return false;
    const float now = SoldierGrenadeNow();
    if (now < m_grenadeCheckTimer) return false;
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr) return false;

    Vec3 target = useRememberedPosition ? m_entityMemory.GetLastPos(enemy) : m_enemyLastKnownPos;
    target.y += kSoldierGrenadeTargetRaise;
    const float distance = (target - GetWorldPosition()).Length();
    if (distance >= kSoldierGrenadeMinDistance && distance <= kSoldierGrenadeMaxDistance) {
        // A squad mate near the target would be caught by the blast.
        Squad* squad = GetSquad();
        if (squad == nullptr || Squad::FindMemberNear(squad, target) == nullptr) return CheckToss(target);
    }
    m_grenadeCheckTimer = now + kSoldierGrenadeRecheckDelay;
    return false;
}

bool Soldier::CheckToss(const Vec3& target) {
    m_grenadeCheckTimer = SoldierGrenadeNow() + kSoldierGrenadeRecheckDelay;
    m_vecTossVelocity = Vec3{};
    const Vec3 origin = GetTossOrigin();
    if (CanSeePoint(target)) return ComputeThrowVelocity(origin, target);
    // A lob needs room over the hand to rise.
    TraceResult hit;
    if (SoldierGrenadeSegmentHits(*this, origin, origin + Vec3{0.0f, kSoldierGrenadeHeadroom, 0.0f},
                                  kSoldierGrenadeRiseMask, hit))
        return false;
    return ComputeTossVelocity(origin, target);
}

bool Soldier::ComputeThrowVelocity(const Vec3& origin, const Vec3& target) {
    const Vec3 offset = target - origin;
    const float distance = offset.Length();
    // A target at the hand has no flight time: the velocity would be 0 / 0.
    if (!(distance > 0.0f)) return false;
    const float time = distance / kSoldierGrenadeThrowSpeed;
    const Vec3& gravity = PhysicsWorld::m_gravity;
    const Vec3 velocity = offset * (1.0f / time) - gravity * (time * 0.5f);
    const float half = time * 0.5f;
    const Vec3 apex = (origin + target) * 0.5f - gravity * (half * half * 0.5f);
    if (!IsTossPathClear(apex, origin, target)) return false;
    m_vecTossVelocity = velocity;
    return true;
}

bool Soldier::ComputeTossVelocity(const Vec3& origin, const Vec3& target) {
    if (target.y - origin.y > kSoldierGrenadeMaxLobRise) return false;
    const Vec3 middle = (origin + target) * 0.5f;
    TraceResult hit;
    const float apexHeight =
        SoldierGrenadeSegmentHits(*this, middle, middle + Vec3{0.0f, kSoldierGrenadeApexSearch, 0.0f},
                                  kSoldierGrenadeFallMask, hit)
            ? hit.m_point.y - kSoldierGrenadeCeilingGap
            : middle.y + kSoldierGrenadeApexSearch;
    if (apexHeight < origin.y || apexHeight < target.y) return false;

    const float gravity = std::fabs(PhysicsWorld::m_gravity.y);
    const float rise = std::sqrt(2.0f * (apexHeight - origin.y) / gravity);
    if (rise < kSoldierGrenadeMinRiseTime) return false;
    const float fall = std::sqrt(2.0f * (apexHeight - target.y) / gravity);
    const float flight = rise + fall;
    const Vec3 velocity{(target.x - origin.x) / flight, rise * gravity, (target.z - origin.z) / flight};
    const Vec3 apex{origin.x + velocity.x * rise, apexHeight, origin.z + velocity.z * rise};
    if (!IsTossPathClear(apex, origin, target)) return false;
    m_vecTossVelocity = velocity;
    return true;
}

bool Soldier::IsTossPathClear(const Vec3& apex, const Vec3& origin, const Vec3& target) {
    TraceResult hit;
    if (SoldierGrenadeSegmentHits(*this, origin, apex, kSoldierGrenadeRiseMask, hit)) return false;
    return !SoldierGrenadeSegmentHits(*this, apex, target, kSoldierGrenadeFallMask, hit);
}

void Soldier::ThrowGrenade() {
    // The throw is spent whatever the def makes of it.
    m_grenadeCheckTimer = SoldierGrenadeNow() + kSoldierGrenadeThrowDelay;
    if (!SoldierGrenadeDebug()) --m_numGrenades;

    ai::EntityContainer* container = ai::GetEntityContainer();
    const char* defName = SoldierGrenadeDefText(*this, "grenade_def", kSoldierGrenadeDefaultDef);
    if (container == nullptr || defName[0] == '\0') return;
    BaseEntity* entity = container->SpawnEntityByDefName(nullptr, defName);
    BaseGrenade* grenade = BaseGrenade::Cast(entity);
    if (grenade == nullptr) {
        if (entity != nullptr) entity->Remove();
        return;
    }
    // Made at run time with no name: the level's scene file does not hold it.
    grenade->m_flags = uint8_t(grenade->m_flags | ai::kEntityRuntime);
    // It leaves from the point the toss velocity was worked out for.
    const int32_t bone = SoldierGrenadeHandBone(*this);
    if (bone >= 0)
        grenade->SetTransform(GetBoneWorldTransform(bone));
    else
        grenade->SetPos(GetTossOrigin());
    grenade->Throw(m_vecTossVelocity, this);
    // A grenade its throw could not arm (no body: logged by the grenade)
    // would hang where the hand let go of it.
    if (grenade->m_owner != m_id) grenade->Remove();
}

} // namespace kyv::game
