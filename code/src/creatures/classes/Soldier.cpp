// Soldier: the class record, construction, the data description, spawn and
// load, the weapon (spawn, clip and trigger calls, drop), the aim, the attack
// readiness, the damage, death and fatality hooks and the frame commands.
// The grenades, the speech lines, the states and the leg IK live in their
// own files.
#include "creatures/classes/Soldier.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/monsters/Squad.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/WeaponBase.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsTraces.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "script/ScriptDict.h"
#include "world/ai/NavHulls.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"
#include "world/entity/Variant.h"

// Must stay a macro: __LINE__ has to expand where the error is logged, and inside a function it
// would give that function's own line.
#define SOLDIER_LOG_ERROR(...) ::kyv::LogPrint("Pelnor/Soldier", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

constexpr float kSoldierRadToDeg = 57.29578f;
constexpr float kSoldierDegToRad = 0.017453292f;

// Activities.
constexpr int32_t kSoldierActivityAggressiveIdle = 145;
constexpr int32_t kSoldierActivityFatality = 184;  // SOLDIER_FATALITY
constexpr int32_t kSoldierActivityFatality2 = 185; // SOLDIER_FATALITY2

// Frame commands (the sequences' command table).
constexpr int32_t kSoldierFrameAttack1 = 13;     // ai_attack1: the butt stroke
constexpr int32_t kSoldierFrameAttack2 = 14;     // ai_attack2: a single shot
constexpr int32_t kSoldierFrameAttack3 = 15;     // ai_attack3: the grenade's release
constexpr int32_t kSoldierFrameLegIkOn = 19;     // leg_ik_enable
constexpr int32_t kSoldierFrameLegIkOff = 20;    // leg_ik_disable
constexpr int32_t kSoldierFrameRagdoll = 25;     // start_ragdoll
constexpr int32_t kSoldierFrameAttack1Stop = 32; // ai_attack1_stop

// The aim: the barrel points more than 10 degrees away from the target
// (cos 10 degrees), the controllers' speed and limits.
constexpr float kSoldierAimConeCos = 0.9848f;
constexpr float kSoldierAimControllerSpeed = 180.0f;
constexpr float kSoldierAimPitchLimit = 40.0f;
constexpr float kSoldierAimYawLimit = 45.0f;
// The model's aim controllers (pose parameters "AimYaw" and "AimPitch").
constexpr int32_t kSoldierPoseAimYaw = 4;
// The aim reads and writes both controllers by index, not by name, so the model has to keep its
// pose parameters in this order.
constexpr int32_t kSoldierPoseAimPitch = 5;

// The line of fire: every kind of body of the trace-all groups; static
// geometry this close to the muzzle blocks it.
constexpr uint32_t kSoldierFireTraceKinds = 3u;
constexpr uint32_t kSoldierFireTraceMask = 0x10B3u;
constexpr float kSoldierStaticBlockDistance = 0.5f;
// The navigation hull whose characters are too small for the butt stroke.
constexpr int32_t kSoldierTinyHull = 2;

// The butt stroke: the swing's life, and how far it thrusts along the aim.
constexpr float kSoldierButtLife = 1.0f;
constexpr float kSoldierButtThrust = 0.3f;

// Accuracy of the burst's first and last shots.
constexpr float kSoldierDefaultMinAccuracy = 0.5f;
constexpr float kSoldierDefaultMaxAccuracy = 2.0f;
constexpr int32_t kSoldierDefaultMaxAccuracyShot = 15;

// Definition defaults.
constexpr float kSoldierDefaultButtDamage = 20.0f;
constexpr float kSoldierDefaultSectorToFace = 45.0f;
constexpr float kSoldierDefaultSectorToAim = 90.0f;
const char* const kSoldierDefaultWeapon = "Weapons_AKM";
constexpr float kSoldierDefaultDamageToThrow = 0.5f;
constexpr float kSoldierDefaultMaxExplosionImpulse = 10.0f;
constexpr float kSoldierDefaultSteamImpulse = 1.0f;
constexpr float kSoldierDefaultOtherImpulse = 5.0f;
// A dropped weapon waits this long out of sight before it is removed.
constexpr float kSoldierDroppedWeaponDelay = 40.0f;

// The spawn point is kept this far above the feet.
constexpr float kSoldierSpawnOriginRaise = 0.2f;

// Speech: a squad mate's death is announced in this window after it.
constexpr float kSoldierTeammateAnnounceFrom = 1.5f;
constexpr float kSoldierTeammateAnnounceTo = 5.0f;
// The lost-enemy line: the memory's newest entry no longer updated for
// this long, and seen within this long.
constexpr float kSoldierLostEnemyQuiet = 5.0f;
constexpr float kSoldierLostEnemySeen = 15.0f;

// Gibbing chances in 100, and the health below which they apply.
constexpr int32_t kSoldierGibExplosionChance = 50;
constexpr int32_t kSoldierGibHealthChance = 30;
constexpr float kSoldierGibCriticalHealth = -200.0f;
constexpr float kSoldierGibHealth = -100.0f;

// A blow from behind: the attacker's way to the soldier within 60 degrees
// of its facing.
constexpr float kSoldierBehindCos = 0.5f;
constexpr float kSoldierBehindScale = 4.0f;

// The stimulus kinds heard: sounds while holding the position, sounds and
// dangers otherwise.
constexpr int32_t kSoldierHeardHolding = 1;
// 5 is 1 | 4, so it adds the bit of kSoldierDangerCategory to the sounds. A soldier holding its
// position gets the mask 1 and is not drawn away by dangers.
constexpr int32_t kSoldierHeardFree = 5;
constexpr int32_t kSoldierDangerCategory = 4;

// Enemy preference: the giant is always taken on.
const char* const kSoldierGiantClass = "Colossus";

float SoldierNow() {
    return GetGameTimer().GetGameTime();
}

// Takes a direction, not a point: the matrix's translation is left out. The rows must be unit axes
// at right angles, or the result is scaled or skewed. The soldier faces along minus row 2, so a
// direction straight ahead comes out as (0, 0, -1).
Vec3 SoldierWorldToLocal(const Matrix4& world, const Vec3& direction) {
    return Vec3{Dot(direction, world.GetRow(0)), Dot(direction, world.GetRow(1)),
                Dot(direction, world.GetRow(2))};
}

// From current toward target (degrees) by at most step, the difference
// taken the short way round.
float SoldierApproachAngle(float current, float target, float step) {
    // From 170 toward -170 the plain difference is -340, which wraps to 20; with a step of 6 the
    // result is 176. The sum itself is not wrapped, so callers clamp it. The step must not be
    // negative, since std::clamp needs its bounds in order.
    const float delta = std::clamp(BaseCharacter::WrapYaw(target - current), -step, step);
    return current + delta;
}

using SoldierDesc = DataDescFor<Soldier>;
// Ties saved fields to their members, the ForceGrenade input to its method, and each state method
// to its name and id. Entries with kDescKeyed also name a definition key (do_patrol,
// hold_position, num_grenades); Spawn does not read those keys itself. Custom entries go through a
// serializer of their own.
constexpr DataDescEntry kSoldierEntries[] = {
    SoldierDesc::Field(&Soldier::m_rangedWeapon, "m_rangedWeapon", kDescSaved),
    SoldierDesc::Field(&Soldier::m_atomaticWeapon, "m_atomaticWeapon", kDescSaved),
    SoldierDesc::Custom<&Soldier::m_melee>("m_melee", kDescSaved, &g_meleeHitQuerySerializer),
    SoldierDesc::Field(&Soldier::m_doPatrol, "m_doPatrol", kDescKeyed | kDescSaved, "do_patrol"),
    SoldierDesc::Field(&Soldier::m_holdPosition, "m_holdPosition", kDescKeyed | kDescSaved, "hold_position"),
    SoldierDesc::Field(&Soldier::m_numGrenades, "m_numGrenades", kDescKeyed | kDescSaved, "num_grenades"),
    SoldierDesc::Field(&Soldier::m_spawnOrigin, "m_spawnOrigin", kDescSaved),
    SoldierDesc::Field(&Soldier::m_maxAimYaw, "m_maxAimYaw", kDescSaved),
    SoldierDesc::Field(&Soldier::m_curAimingDir, "m_curAimingDir", kDescSaved),
    SoldierDesc::Field(&Soldier::m_curAimingPoint, "m_curAimingPoint", kDescSaved),
    SoldierDesc::Field(&Soldier::m_weaponBlockedByFriend, "m_weaponBlockedByFriend", kDescSaved),
    SoldierDesc::Field(&Soldier::m_weaponBlockedByStatic, "m_weaponBlockedByStatic", kDescSaved),
    SoldierDesc::Field(&Soldier::m_timeLastHaveEnemy, "m_timeLastHaveEnemy", kDescSaved),
    SoldierDesc::Field(&Soldier::m_stepsToEvade, "m_stepsToEvade", kDescSaved),
    SoldierDesc::Field(&Soldier::m_voicePackIdx, "m_voicePackIdx", kDescSaved),
    SoldierDesc::Field(&Soldier::m_needToAnounceTeammateDeath, "m_needToAnounceTeammateDeath", kDescSaved),
    SoldierDesc::Field(&Soldier::m_lastTimeTeammateDied, "m_lastTimeTeammateDied", kDescSaved),
    SoldierDesc::Field(&Soldier::m_minFireTimeout, "m_minFireTimeout", kDescSaved),
    SoldierDesc::Field(&Soldier::m_maxFireTimeout, "m_maxFireTimeout", kDescSaved),
    SoldierDesc::Field(&Soldier::m_minNoFireTimeout, "m_minNoFireTimeout", kDescSaved),
    SoldierDesc::Field(&Soldier::m_maxNoFireTimeout, "m_maxNoFireTimeout", kDescSaved),
    SoldierDesc::Field(&Soldier::m_minAccuracy, "m_minAccuracy", kDescSaved),
    SoldierDesc::Field(&Soldier::m_maxAccuracy, "m_maxAccuracy", kDescSaved),
    SoldierDesc::Field(&Soldier::m_maxAccuracyShot, "m_maxAccuracyShot", kDescSaved),
    SoldierDesc::Custom<&Soldier::m_grenadeCheckTimer>("m_grenadeCheckTimer", kDescSaved,
                                                       &g_gameTimeSerializer),
    SoldierDesc::Field(&Soldier::m_vecTossVelocity, "m_vecTossVelocity", kDescSaved),
    SoldierDesc::Field(&Soldier::m_forceGrenadeTarget, "m_forceGrenadeTarget", kDescSaved),
    SoldierDesc::Field(&Soldier::m_lastDamageSource, "m_lastDamageSource", kDescSaved),
    SoldierDesc::Custom<&Soldier::m_legIK>("m_legIK", kDescSaved, &g_soldierLegIKSerializer),

    SoldierDesc::Input<&Soldier::ActionForceGrenade>("ActionForceGrenade", "ForceGrenade"),

    SoldierDesc::State<&Soldier::StateIdle>("StateIdle", "STATE_IDLE", kStateIdle),
    SoldierDesc::State<&Soldier::StatePatrol>("StatePatrol", "STATE_PATROL", kStatePatrol),
    SoldierDesc::State<&Soldier::StateRangeAttack>("StateRangeAttack", "STATE_RANGE_ATTACK",
                                                   kStateRangeAttack),
    SoldierDesc::State<&Soldier::StateEvade>("StateEvade", "STATE_EVADE", kStateEvade),
    SoldierDesc::State<&Soldier::StateMeleeAttack>("StateMeleeAttack", "STATE_MELEE_ATTACK",
                                                   kStateMeleeAttack),
    SoldierDesc::State<&Soldier::StateStandAimFire>("StateStandAimFire", "STATE_STAND_FIRE", kStateStandFire),
    SoldierDesc::State<&Soldier::StateApproaching>("StateApproaching", "STATE_APPROACHING",
                                                   kStateApproaching),
    SoldierDesc::State<&Soldier::StateTakeCover>("StateTakeCover", "STATE_TAKE_COVER", kStateTakeCover),
    SoldierDesc::State<&Soldier::StateTakeCoverShooting>(
        "StateTakeCoverShooting", "STATE_TAKE_COVER_SHOOTING", kStateTakeCoverShooting),
    SoldierDesc::State<&Soldier::StateTakeCoverFromDamage>(
        "StateTakeCoverFromDamage", "STATE_TAKE_COVER_FROM_DAMAGE", kStateTakeCoverFromDamage),
    SoldierDesc::State<&Soldier::StateTakeCoverFromBestSound>(
        "StateTakeCoverFromBestSound", "STATE_TAKE_COVER_FROM_BEST_SOUND", kStateTakeCoverFromBestSound),
    SoldierDesc::State<&Soldier::StateWaitInCover>("StateWaitInCover", "STATE_WAIT_IN_COVER",
                                                   kStateWaitInCover),
    SoldierDesc::State<&Soldier::StateEstablishLOS>("StateEstablishLOS", "STATE_ESTABLISH_LINE_OF_FIRE",
                                                    kStateEstablishLineOfFire),
    SoldierDesc::State<&Soldier::StatePressAttack>("StatePressAttack", "STATE_PRESS_ATTACK",
                                                   kStatePressAttack),
    SoldierDesc::State<&Soldier::StateReturnToIdle>("StateReturnToIdle", "STATE_RETURN_TO_IDLE",
                                                    kStateReturnToIdle),
    SoldierDesc::State<&Soldier::StateRoam>("StateRoam", "STATE_ROAM", kStateRoam),
    SoldierDesc::State<&Soldier::StateRetreat>("StateRetreat", "STATE_RETREAT", kStateRetreat),
    SoldierDesc::State<&Soldier::StateThrowGrenade>("StateThrowGrenade", "STATE_THROW", kStateThrow),
    SoldierDesc::State<&Soldier::StateHideAndReload>("StateHideAndReload", "STATE_HIDE_AND_RELOAD",
                                                     kStateHideAndReload),
    SoldierDesc::State<&Soldier::StateReload>("StateReload", "STATE_RELOAD", kStateReload),
    SoldierDesc::State<&Soldier::StateForceGrenade>("StateForceGrenade", "STATE_FORCE_GRENADE",
                                                    kStateForceGrenade),
};

// The factory InstallSoldierClass hands to the class table. The new object belongs to whoever
// calls it.
kyvUnk* CreateSoldier() {
    return new Soldier();
}

} // namespace

// --- Class ---------------------------------------------------------------------------------

ClassInfo& Soldier::ClassRecord() {
    // The name is looked up at the first call only and the result is dereferenced at once, so the
    // class table must hold a "Soldier" row by then and keep it in place for the rest of the run.
    static ClassInfo& record = *FindGameClass("Soldier");
    return record;
}

// The class record is checked first because static_cast checks nothing itself; an object of
// another class gives null.
Soldier* Soldier::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Soldier*>(object) : nullptr;
}

// The body runs after BaseMonster's constructor, so the class and the two distances set here
// replace what the base left. The stroke's owner is set again in Spawn.
Soldier::Soldier() {
    SetClass(&ClassRecord());
    m_distToAttack = kDistToAttack;
    m_distToFeel = kDistToFeel;
    m_melee.Reset();
    m_melee.SetOwner(m_id);
}

Soldier::~Soldier() = default;

const DataDescHeader* Soldier::GetDataDesc() const {
    // Built once, at the first call, and chained to the base's description. The qualified call
    // matters: a virtual one would come back here while the static is still being built.
    static const DataDescHeader desc = MakeDataDesc(kSoldierEntries, "Soldier", BaseMonster::GetDataDesc());
    return &desc;
}

// --- Spawn and load ------------------------------------------------------------------------

void Soldier::Spawn(const ScriptDict& def) {
    BaseMonster::Spawn(def);
    // The stroke swings for this soldier (its id is known by now).
    m_melee.SetOwner(m_id);
    m_melee.SetDamage(ReadKeyFloat(def, "damage", kSoldierDefaultButtDamage));
    // The four fire timings pass their current value as the fallback, so an absent key keeps the
    // member's default. The accuracy keys below fall back to this file's constants instead.
    m_minFireTimeout = ReadKeyFloat(def, "time_to_fire_min", m_minFireTimeout);
    m_maxFireTimeout = ReadKeyFloat(def, "time_to_fire_max", m_maxFireTimeout);
    m_minNoFireTimeout = ReadKeyFloat(def, "time_to_pause_fire_min", m_minNoFireTimeout);
    m_maxNoFireTimeout = ReadKeyFloat(def, "time_to_pause_fire_max", m_maxNoFireTimeout);
    m_minAccuracy = ReadKeyFloat(def, "min_accuracy", kSoldierDefaultMinAccuracy);
    m_maxAccuracy = ReadKeyFloat(def, "max_accuracy", kSoldierDefaultMaxAccuracy);
    int32_t shot = kSoldierDefaultMaxAccuracyShot;
    // The constant is named again for the failure case, so whatever GetInt may have left in shot
    // is not used when it returns false.
    m_maxAccuracyShot = def.GetInt("max_accuracy_shot", shot) ? shot : kSoldierDefaultMaxAccuracyShot;
    // Both sectors are full angles; the aim's half sector is never narrower
    // than the facing's.
    const float sectorToFace = ReadKeyFloat(def, "sector_to_face", kSoldierDefaultSectorToFace);
    // The key gives the full angle: 45 becomes 22.5 to each side, and the facing test's cosine is
    // then about 0.924.
    m_yawToFace = sectorToFace * 0.5f;
    m_minDotProductToFace = std::cos(m_yawToFace * kSoldierDegToRad);
    const float sectorToAim = ReadKeyFloat(def, "sector_to_aim", kSoldierDefaultSectorToAim);
    // With the defaults this is max(45, 22.5) = 45. A sector_to_aim of 30 would give 15 and is
    // raised to 22.5; otherwise a soldier turned well enough toward its enemy could still fail the
    // sector test in UpdateAttackReady.
    m_maxAimYaw = std::max(sectorToAim * 0.5f, m_yawToFace);
    // Either 0 or 1, the range RestoreState enforces. The choice is saved, so a soldier keeps its
    // voice after a load.
    m_voicePackIdx = Rand() % 2;
}

// The base runs first, and when it fails the spawn origin and the patrol flag are left untouched.
bool Soldier::PostLoad() {
    if (!BaseMonster::PostLoad()) return false;
    m_spawnOrigin = GetWorldPosition() + Vec3{0.0f, kSoldierSpawnOriginRaise, 0.0f};
    // Holding the position wins when the definition or the level asks for both.
    if (m_holdPosition) m_doPatrol = false;
    return true;
}

bool Soldier::RestoreState(BinaryBuffer& image) {
    // The base's result is kept rather than returned at once, so the voice index is brought into
    // range even when the base reports a failure.
    const bool restored = BaseMonster::RestoreState(image);
    // The voice picks the lines' cue names.
    if (m_voicePackIdx < 0 || m_voicePackIdx > 1) m_voicePackIdx = 0;
    return restored;
}

void Soldier::SetRenderModel(RenderModel* model) {
    BaseMonster::SetRenderModel(model);
    m_legIK.SetFromModel(model);
}

// Arms the soldier: spawns the weapon its definition names, becomes its owner, hangs it on a bone,
// and derives the butt stroke's box and the firing mode from it. When no weapon results,
// m_rangedWeapon names nothing and the methods that ask GetWeapon take their path without one.
void Soldier::OnSpawned() {
    const ScriptDict* table = GetDefTable();
    // Two cases differ here: an absent key, or no definition table at all, gives the default
    // weapon, while a key that is present but empty gives none.
    const char* weaponDef = table != nullptr ? table->GetStringDef("ranged_weapon", kSoldierDefaultWeapon)
                                             : kSoldierDefaultWeapon;
    // An empty name is a soldier without a weapon.
    if (weaponDef == nullptr || weaponDef[0] == '\0') return;
    WeaponBase* weapon = SpawnRangedWeapon(weaponDef);
    if (weapon == nullptr) {
        SOLDIER_LOG_ERROR("'%s' Can't spawn weapon '%s'", GetDefName() != nullptr ? GetDefName() : "",
                          weaponDef);
        // A failed spawn is logged but not fatal: the soldier stays in the world unarmed.
        return;
    }
    // The id is kept, not the pointer. GetWeapon resolves it at each use, so a weapon removed by
    // others turns into none instead of a dangling pointer.
    m_rangedWeapon = weapon->m_id;
    // Held by a creature, the weapon reads its bullet_damage_npc.
    weapon->SetOwner(this);
    BindChildToBoneName(weapon->GetBindBone(), weapon, this);
    const Vec3& min = weapon->m_localBoundsMin;
    const Vec3& max = weapon->m_localBoundsMax;
    // The box is in the weapon's own space. Sideways it grows by 0.1 on both sides, but along y
    // both ends move up: bounds of -0.2..0.1 become 0.1..0.3. The bounds must be at least 0.1 high
    // in y, or the lower end would pass the upper.
    m_melee.SetBox(Vec3{min.x - 0.1f, min.y + 0.3f, min.z}, Vec3{max.x + 0.1f, max.y + 0.2f, max.z + 0.1f});
    // Read once and saved. Firing and the range test go by this flag, not by the weapon's mode, so
    // a later change of mode would have to update it too.
    m_atomaticWeapon = weapon->m_fireMode == WeaponBase::kFireModeAutomatic;
}

// --- The update ------------------------------------------------------------------------------

void Soldier::Update() {
    BaseMonster::Update();
    // A frame in which no game time passed leaves the legs as they are.
    if (GetGameTimer().GetDelta() != 0.0f) m_legIK.Update(*this, uint32_t(m_clipMask) & ~0x40u);
}

void Soldier::Think() {
    BaseMonster::Think();
    // The base's think can end with the soldier removed; nothing below may touch the weapon or
    // speak after that.
    if (IsRemoved()) return;
    if (WeaponBase* weapon = GetWeapon()) {
        weapon->UpdateFiring();
        m_melee.Update(weapon->GetWorldTransform(), GetGameTimer().GetDelta(), kDmgClub, 1.0f, this);
    }
    // The rest is speech. A soldier in ambush stays silent, but its weapon and stroke have been
    // updated above.
    if (m_ambush) return;
    const float now = SoldierNow();
    if (GetRunningStateId() != kStateHideAndReload) {
        // With an entry last updated at 100 s and last seen at 98 s, both tests hold between 105 s
        // and 113 s. The call is repeated at each think in that span, as nothing here remembers
        // that the line was said.
        const EntityMemoryEntry* recent = m_entityMemory.GetMostRecent();
        if (recent != nullptr && now - recent->lastUpdateTime > kSoldierLostEnemyQuiet &&
            now - recent->lastSeenTime < kSoldierLostEnemySeen)
            SayLostEnemy();
    }
    // A further death moves m_lastTimeTeammateDied and so restarts the wait: deaths at 10 s and 11
    // s give one announcement, from 12.5 s on. If the window passes unused, the flag stays set but
    // has no effect until the next death renews the time.
    if (m_needToAnounceTeammateDeath && now - m_lastTimeTeammateDied >= kSoldierTeammateAnnounceFrom &&
        now - m_lastTimeTeammateDied <= kSoldierTeammateAnnounceTo) {
        // Cleared before speaking, so one announcement uses up the request.
        m_needToAnounceTeammateDeath = false;
        Squad* squad = GetSquad();
        const int32_t living = squad != nullptr ? Squad::CountLivingMembersOf(squad) : 0;
        // Without a squad the count is 0, which takes the same line as two or more living members.
        if (living == 1)
            SayLeftAlone();
        else
            SayManDownGroup();
    }
}

// Works out the aim in two forms: m_curAimingDir, a direction in the soldier's own space that
// drives the pose parameters and the butt stroke, and m_curAimingPoint, a world position given to
// the weapon and traced to by UpdateAttackReady. With an enemy the direction leads to its last
// known place; without one it is straight ahead.
void Soldier::ThinkExtras() {
    const int32_t state = GetRunningStateId();
    BaseEntity* enemy = GetEnemy();
    // Leaving early freezes the aim, pose included: a burst whose enemy has just vanished goes on
    // pointing where it did instead of swinging back to the front.
    if (state == kStateRangeAttack && enemy == nullptr) return;
    if (state == kStateReturnToIdle && m_currentActivity == kSoldierActivityAggressiveIdle) return;
    // Without a weapon the aim keeps its last values.
    WeaponBase* weapon = GetWeapon();
    if (weapon == nullptr) return;

    const Matrix4 world = GetWorldTransform();
    const Matrix4 barrel = weapon->GetBarrelMatrix();
    const Vec3 muzzle = barrel.GetTranslation();
    Vec3 forward = -barrel.GetRow(2);
    const float forwardLength = forward.Length();
    // A barrel axis of zero length is left as it is, to avoid a division by zero.
    if (forwardLength > 0.0f) forward = forward * (1.0f / forwardLength);
    const Vec3 ahead = muzzle + forward * weapon->m_fireRange;

    Vec3 aimPoint = ahead;
    if (enemy != nullptr) {
        // The enemy's centre, where it was last known to be.
        const Vec3 target = m_enemyLastKnownPos + (enemy->GetCenter() - enemy->GetWorldPosition());
        Vec3 direction = target - GetAimOrigin();
        const float length = direction.Length();
        if (length > 0.0f) direction = direction * (1.0f / length);
        m_curAimingDir = SoldierWorldToLocal(world, direction);
        // The weapon gets the target itself only when the barrel already points within 10 degrees
        // of it. Until then it gets the point ahead at full range, so shots leave along the barrel
        // while the pose is still turning, not sideways out of it.
        if (Dot(direction, forward) > kSoldierAimConeCos) aimPoint = target;
    } else {
        // Straight ahead, which is pitch 0 and yaw 0 below, so the controllers ease back to the
        // middle.
        m_curAimingDir = Vec3{0.0f, 0.0f, -1.0f};
    }
    m_curAimingPoint = aimPoint;
    weapon->m_npcAimingPoint = aimPoint;

    // Rounding can push the y of a unit vector just past 1, where asin gives not-a-number; the
    // clamp prevents that.
    const float pitch = std::asin(std::clamp(m_curAimingDir.y, -1.0f, 1.0f)) * kSoldierRadToDeg;
    // The z is negated because forward is -z. A local direction of (0.5, 0, -0.866) gives
    // atan2(0.5, 0.866), a yaw of 30 degrees toward +x.
    const float yaw = std::atan2(m_curAimingDir.x, -m_curAimingDir.z) * kSoldierRadToDeg;
    // The speed is in degrees per second: a delta of 0.1 s allows 18 degrees.
    const float step = kSoldierAimControllerSpeed * GetGameTimer().GetDelta();
    m_aimPitch = std::clamp(SoldierApproachAngle(GetPoseParameter(kSoldierPoseAimPitch), pitch, step),
                            -kSoldierAimPitchLimit, kSoldierAimPitchLimit);
    // The step starts from the pose's present value, and the limit is applied after it. From 40
    // toward 60 with a step of 18 the approach gives 58, which is then held to 45.
    m_aimYaw = std::clamp(SoldierApproachAngle(GetPoseParameter(kSoldierPoseAimYaw), yaw, step),
                          -kSoldierAimYawLimit, kSoldierAimYawLimit);
    SetPoseParameter(kSoldierPoseAimPitch, m_aimPitch);
    SetPoseParameter(kSoldierPoseAimYaw, m_aimYaw);
}

// Decides the two attack bits of m_perceptionFlags: kPerceptCanAttack for the butt stroke and
// kPerceptFree for shooting. It traces toward the m_curAimingPoint that ThinkExtras left, so the
// line of fire is as fresh as the last aim.
void Soldier::UpdateAttackReady() {
    BaseEntity* enemy = GetEnemy();
    const bool seen = (m_perceptionFlags & kPerceptEnemySeen) != 0;
    const bool inSector = std::fabs(m_yawToEnemy) < m_maxAimYaw;

    bool melee = false;
    const BaseCharacter* character = BaseCharacter::Cast(enemy);
    if (character != nullptr && character->m_hullType != kSoldierTinyHull) {
        // The distance below is flat, so height is tested by itself: an enemy on a ledge a full
        // hull height above or below is out of the stroke's reach however near it stands.
        const float rise = std::fabs(m_enemyLastKnownPos.y - GetWorldPosition().y);
        melee = seen && m_distToEnemy2d < m_distToAttack && inSector && rise < Hull_GetHeight(m_hullType);
    }
    m_perceptionFlags =
        uint8_t(melee ? m_perceptionFlags | kPerceptCanAttack : m_perceptionFlags & ~kPerceptCanAttack);

    WeaponBase* weapon = GetWeapon();
    // Light think frames skip the trace and keep the two blocked flags of the last full one, which
    // the shooting test below goes on using.
    if (!IsLightThinkFrame()) {
        m_weaponBlockedByFriend = false;
        m_weaponBlockedByStatic = false;
        // A soldier holding its position makes no trace, and both flags then stay false: nothing
        // counts as blocking its fire.
        if (!m_holdPosition && weapon != nullptr) {
            TraceResult hit;
            TraceLineIgnoreEntity(this, GetAimOrigin(), m_curAimingPoint, hit, kSoldierFireTraceKinds,
                                  kSoldierFireTraceMask);
            if (hit.m_hits != 0) {
                // An ally in the line only sets its flag; the shooting test below looks at the
                // static flag alone.
                if (BaseCharacter::Cast(hit.m_entity) != nullptr && IsAlly(this, hit.m_entity))
                    m_weaponBlockedByFriend = true;
                // Level geometry has no owner entity.
                const bool fixed = hit.m_entity == nullptr ||
                                   (hit.m_object != nullptr && hit.m_object->IsStaticOrKinematic());
                // Only geometry right at the muzzle counts: a wall at 0.3 blocks, one at 3 does
                // not, even when it hides the enemy.
                if (fixed && hit.m_distance < kSoldierStaticBlockDistance) m_weaponBlockedByStatic = true;
            }
        }
    }

    bool ranged = !m_weaponBlockedByStatic && seen && inSector && !IsClipEmpty();
    // Range limits single-shot weapons only; an automatic one may open fire at an enemy beyond its
    // m_fireRange.
    if (ranged && weapon != nullptr && !m_atomaticWeapon) ranged = weapon->m_fireRange > m_distToEnemy;
    m_perceptionFlags =
        uint8_t(ranged ? m_perceptionFlags | kPerceptFree : m_perceptionFlags & ~kPerceptFree);
    m_timeLastHaveEnemy = SoldierNow();
}

// --- The weapon ------------------------------------------------------------------------------

WeaponBase* Soldier::GetWeapon() const {
    // Null when the soldier never had a weapon, has dropped it, or the id no longer names one.
    // Callers have to test the result at each use.
    return WeaponBase::Cast(EntityId::Get(m_rangedWeapon));
}

// Without a weapon the answer is false, here and in IsClipLow: an unarmed soldier does not count
// as needing a reload.
bool Soldier::IsClipEmpty() const {
    const WeaponBase* weapon = GetWeapon();
    return weapon != nullptr && weapon->m_ammoLeft <= 0;
}

bool Soldier::IsClipLow() const {
    const WeaponBase* weapon = GetWeapon();
    // A fifth of the clip or less: with a clip of 30, 6 rounds are low and 7 are not. An empty
    // clip is low too.
    return weapon != nullptr && float(weapon->m_ammoLeft) <= 0.2f * float(weapon->m_clipSize);
}

bool Soldier::RefillClip() {
    WeaponBase* weapon = GetWeapon();
    if (weapon == nullptr) return false;
    // The clip is filled outright, with no reserve to draw from; a negative clip size gives 0
    // rounds.
    weapon->m_ammoLeft = std::max(weapon->m_clipSize, 0);
    return true;
}

// Pulls the trigger of an automatic weapon, which stays pulled until StopFiring. Single-shot
// weapons get false here and are fired by the ai_attack2 frame command. The combat line is said
// whether or not the weapon accepted the pull.
bool Soldier::StartFiring() {
    WeaponBase* weapon = GetWeapon();
    if (weapon == nullptr || !m_atomaticWeapon) return false;
    const bool pulled = weapon->SetFire(true);
    SayCombat();
    return pulled;
}

// The result tells whether there is a weapon, not whether it had been firing.
bool Soldier::StopFiring() {
    WeaponBase* weapon = GetWeapon();
    if (weapon == nullptr) return false;
    weapon->SetFire(false);
    return true;
}

Vec3 Soldier::GetAimOrigin() {
    WeaponBase* weapon = GetWeapon();
    // The barrel's matrix is used as the origin only when its joint is a real bone of the weapon's
    // skeleton; otherwise the eye stands in for the muzzle.
    if (weapon == nullptr || weapon->m_barrelJointIdx < 0 || weapon->m_barrelJointIdx >= weapon->m_boneCount)
        return GetEyePoint();
    return weapon->GetBarrelMatrix().GetTranslation();
}

// Throws the weapon along the direction of the damage and gives it up for good. A second call
// finds no weapon and returns, so it does no harm when more than one path of a death asks for the
// drop.
void Soldier::DropWeapon(const DamageInfo& damage) {
    WeaponBase* weapon = GetWeapon();
    if (weapon == nullptr) return;
    float impulse = damage.m_amount * GetDefFloat("damage_to_throw", kSoldierDefaultDamageToThrow);
    if (damage.m_type == kDmgExplosion) {
        // With the defaults an explosion of 100 asks for 50 and is held to 10. The fmax comes
        // first because it also turns a not-a-number amount into 0.
        impulse = std::fmin(std::fmax(impulse, 0.0f),
                            GetDefFloat("max_explosion_impulse", kSoldierDefaultMaxExplosionImpulse));
    } else if (damage.m_type == kDmgSteam) {
        impulse = GetDefFloat("fixed_steam_impulse", kSoldierDefaultSteamImpulse);
    } else {
        impulse = std::fmin(std::fmax(impulse, 0.0f),
                            GetDefFloat("fixed_steam_impulse", kSoldierDefaultOtherImpulse));
    }
    Vec3 direction = damage.m_direction;
    const float length = direction.Length();
    // Damage without a direction drops the weapon with no push.
    direction = length > 0.0f ? direction * (1.0f / length) : Vec3{};
    // Unbound before the drop, so the weapon no longer hangs on the soldier's bone when it is
    // pushed away.
    RemoveChild(weapon);
    weapon->Drop(direction * impulse);
    AutoFadeRemoveList::Add(weapon, kSoldierDroppedWeaponDelay, -1.0f);
    // From here on GetWeapon returns null; the weapon is left to the fade list, which was just
    // given it.
    m_rangedWeapon = EntityId{};
}

float Soldier::GetAccuracy(int32_t burstLength) const {
    if (burstLength <= 1) return m_minAccuracy;
    if (burstLength >= m_maxAccuracyShot) return m_maxAccuracy;
    return m_minAccuracy + (m_maxAccuracy - m_minAccuracy) * float(burstLength) / float(m_maxAccuracyShot);
}

int32_t Soldier::TranslateActivity(int32_t activity) const {
    WeaponBase* weapon = GetWeapon();
    if (weapon == nullptr) return activity;
    const int32_t translated = weapon->TranslateActivity(activity, true);
    // The weapon's variant is taken only when the soldier has a sequence for it; without this
    // check the soldier could be asked for an animation it lacks.
    return HasSequenceFor(translated) ? translated : activity;
}

// The weapon is an entity of its own and has to be hidden and shown along with its holder. The
// trigger is released on hiding, and showing does not pull it again.
void Soldier::OnActiveChanged(bool deactivated) {
    WeaponBase* weapon = GetWeapon();
    if (weapon == nullptr) return;
    if (deactivated) weapon->SetFire(false);
    weapon->SetHidden(deactivated);
}

// --- Damage, death, fatality -------------------------------------------------------------------

void Soldier::TakeDamage(const DamageInfo& damage) {
    // Noted before the base acts on the damage, so an enemy choice made there would already see it
    // in ChooseBetterEnemy. Damage without an attacker clears the source; a dead soldier keeps its
    // last one.
    if (!IsDead()) m_lastDamageSource = damage.m_attacker != nullptr ? damage.m_attacker->m_id : EntityId{};
    BaseMonster::TakeDamage(damage);
}

// Quadruples sword and club blows from behind, on top of the base's scaling. For a soldier at the
// origin facing -z, an attacker at (0, 0, 2) gives the way (0, 0, -1) and a dot product of 1, so
// 20 becomes 80; from the front the product is -1 and the amount stays.
void Soldier::ApplyHitBoxDamageScale(DamageInfo& damage) {
    BaseMonster::ApplyHitBoxDamageScale(damage);
    if ((damage.m_type & (kDmgSword | kDmgClub)) == 0) return;
    Vec3 way = damage.m_attacker != nullptr ? GetWorldPosition() - damage.m_attacker->GetWorldPosition()
                                            : damage.m_direction;
    way.y = 0.0f;
    const float length = way.Length();
    // Catches an attacker exactly above or below, where the flat way has no direction. Written as
    // a negation, the test also turns away a length that is not a number.
    if (!(length > 0.0f)) return;
    const Vec3 forward = -GetWorldTransform().GetRow(2);
    if (Dot(way * (1.0f / length), forward) > kSoldierBehindCos) damage.m_amount *= kSoldierBehindScale;
}

void Soldier::OnKilledEntity(BaseEntity* victim, const DamageInfo& damage) {
    BaseMonster::OnKilledEntity(victim, damage);
    // Its own death (start_ragdoll) is no kill to announce.
    if (victim != this) SayEnemyKilled();
}

bool Soldier::Gib(const DamageInfo& damage) {
    // Dropped first, so the weapon is no longer the soldier's child when the base breaks up the
    // body.
    DropWeapon(damage);
    return BaseMonster::Gib(damage);
}

void Soldier::Die(const DamageInfo& damage) {
    BaseMonster::Die(damage);
    SayDeath();
}

// The order decides: kDmgAlwaysGib beats all else, and kDmgNeverGib counts only when flag is 0. At
// a health of -150, a flag of 0 gives 30 chances in 100, while any other flag gives none unless
// the damage is an explosion, which has 50 at any health. Each call rolls anew, so asking twice
// can give two answers.
bool Soldier::CanGib(const DamageInfo& damage, int32_t flag) const {
    if ((damage.m_type & kDmgAlwaysGib) != 0) return true;
    if (flag != 0) {
        if ((damage.m_type & kDmgExplosion) != 0) return Rand() % 100 < kSoldierGibExplosionChance;
        return m_health < kSoldierGibCriticalHealth && Rand() % 100 < kSoldierGibHealthChance;
    }
    if ((damage.m_type & kDmgNeverGib) != 0) return false;
    return m_health < kSoldierGibHealth && Rand() % 100 < kSoldierGibHealthChance;
}

void Soldier::OnSquadMemberDied(BaseMonster* member) {
    (void)member;
    // A death during an ambush is not noted at all, so it is not announced later either.
    if (m_ambush) return;
    m_lastTimeTeammateDied = SoldierNow();
    m_needToAnounceTeammateDeath = true;
}

// Returns an activity rather than a yes or no: the second fatality while it is playing, otherwise
// the first. It is never 0, so a soldier always has one.
int32_t Soldier::HasFatality() const {
    return m_currentActivity == kSoldierActivityFatality2 ? kSoldierActivityFatality2
                                                          : kSoldierActivityFatality;
}

// Forces the convulsion state first; when accepted, that also ends the stroke and the fire through
// ChangeState. Then it plays one of the two fatalities at even odds. The flag set last stays up
// until FinishFatality clears it.
void Soldier::StartFatality(BaseEntity* player) {
    (void)player;
    ChangeState(kStateConvulsion, true);
    SetActivity(Rand() % 2 == 0 ? kSoldierActivityFatality : kSoldierActivityFatality2, false, true, false);
    m_flags = uint8_t(m_flags | kFlagFatality);
}

void Soldier::FinishFatality(BaseEntity* player) {
    // The animation's start_ragdoll command may already have killed the soldier, and it must not
    // die twice. Otherwise it dies by the player's hand of all its remaining health, marked
    // kDmgNeverGib so that CanGib, asked with a flag of 0, refuses and leaves a body to harvest.
    if (!IsDead()) {
        DamageInfo death;
        death.Init(player, player, m_health, kDmgGeneric | kDmgNeverGib);
        Killed(death);
    }
    OnHarvested(player);
    m_flags = uint8_t(m_flags & ~kFlagFatality);
}

// --- Hooks -------------------------------------------------------------------------------------

int32_t Soldier::GetCharacterKind() const {
    return kCharacterKind;
}

void Soldier::OnEnemyChanged() {
    SayNewEnemy();
}

void Soldier::OnPain() {
    SayPain();
}

// An accepted change ends the stroke and releases the trigger, so a state that fires has to start
// firing after it is entered. A refused change returns first and leaves both running.
bool Soldier::ChangeState(int32_t state, bool force) {
    if (!BaseMonster::ChangeState(state, force)) return false;
    m_melee.Stop();
    StopFiring();
    return true;
}

// Prefers the giant unless the other side has hurt this soldier last. A giant as best is kept, and
// a giant as candidate is taken, but in either case null comes back when the other one is
// m_lastDamageSource. Null states no preference, which is also the answer when neither is a giant
// or the class does not exist.
BaseEntity* Soldier::ChooseBetterEnemy(BaseEntity* best, BaseEntity* candidate) {
    // Asked for every pair of the enemy choice: the class's record is looked
    // up by name once (the table's records keep their place).
    static const ClassInfo* const giant = FindGameClass(kSoldierGiantClass);
    if (giant == nullptr) return nullptr;
    const bool candidateHurtUs = candidate != nullptr && candidate->m_id == m_lastDamageSource;
    if (best != nullptr && IsKindOf(best, *giant)) return candidateHurtUs ? nullptr : best;
    const bool bestHurtUs = best != nullptr && best->m_id == m_lastDamageSource;
    if (candidate != nullptr && IsKindOf(candidate, *giant) && !bestHurtUs) return candidate;
    return nullptr;
}

int32_t Soldier::GetHeardStimulusMask() const {
    return m_holdPosition ? kSoldierHeardHolding : kSoldierHeardFree;
}

// The grenade is tested first, so its category does not matter: 2 from anyone but an ally, 1 from
// an ally. Other dangers give 1 whoever made them. Plain sounds give 0, or -1 from an ally. A
// source that no longer resolves counts as no ally.
int32_t Soldier::GetStimulusPriority(const AiStimulus& stimulus) const {
    const BaseEntity* source = EntityId::Get(EntityId(stimulus.sourceId));
    const bool ally = source != nullptr && IsAlly(this, source);
    if (stimulus.kind == kGrenadeStimulusKey) return ally ? 1 : 2;
    if ((stimulus.category & kSoldierDangerCategory) != 0) return 1;
    return ally ? -1 : 0;
}

float Soldier::GetTurnSpeed() const {
    return kTurnSpeed;
}

void Soldier::ActionForceGrenade(InputData& data) {
    if (IsDead()) return;
    const char* name = data.value.ToString();
    if (name == nullptr || name[0] == '\0') return;
    BaseEntity* target = ActionEvent::FindTarget(name, data.activator, data.caller);
    if (target == nullptr) return;
    // Stored before the state is asked for, so the state finds its target. The change is not
    // forced, and when it is refused the target stays noted.
    m_forceGrenadeTarget = target->m_id;
    ChangeState(kStateForceGrenade, false);
}

// --- Frame commands ------------------------------------------------------------------------------

void Soldier::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    // The base sees every command first; the switch then adds the soldier's part to the ones it
    // knows.
    BaseMonster::HandleFrameCommand(command, seconds);
    switch (command.command) {
    case kSoldierFrameAttack1: {
        WeaponBase* weapon = GetWeapon();
        if (weapon == nullptr) break;
        // The stroke thrusts the weapon's box along the aim once.
        const Matrix4 from = weapon->GetWorldTransform();
        Matrix4 to = from;
        // The aim is kept in the soldier's space and has to be turned into the world's. With a
        // world aim of (0, 0, -1) and the weapon at (0, 1.2, 0), the box is swept to (0, 1.2,
        // -0.3).
        const Vec3 aim = GetWorldTransform().TransformVector(m_curAimingDir);
        to.SetTranslation(from.GetTranslation() + aim * kSoldierButtThrust);
        m_melee.Start(kSoldierButtLife, from);
        m_melee.Update(to, GetGameTimer().GetDelta(), kDmgClub, 1.0f, this);
        // The whole stroke happens within this one command, so it is ended here long before its
        // life of one second runs out.
        m_melee.Stop();
        break;
    }
    case kSoldierFrameAttack1Stop:
        m_melee.Stop();
        break;
    case kSoldierFrameAttack2: {
        WeaponBase* weapon = GetWeapon();
        // Automatic weapons are left out because StartFiring and StopFiring work their trigger; a
        // shot from the animation would interfere with the burst.
        if (weapon != nullptr && !m_atomaticWeapon) weapon->SetFire(true);
        break;
    }
    case kSoldierFrameAttack3:
        ThrowGrenade();
        break;
    case kSoldierFrameLegIkOn:
    case kSoldierFrameLegIkOff:
        if (command.params != nullptr)
            m_legIK.SetEnabledFromText(command.params, command.command == kSoldierFrameLegIkOn);
        break;
    case kSoldierFrameRagdoll:
        // The animation itself kills the soldier here, as its own attacker and with kDmgNeverGib.
        // OnKilledEntity knows this case and says no kill line, and FinishFatality then finds it
        // dead and does not kill it again.
        if (!IsDead()) {
            DamageInfo death;
            death.Init(this, this, 0.0f, kDmgGeneric | kDmgNeverGib);
            Killed(death);
        }
        break;
    default:
        break;
    }
}

// --- Installation --------------------------------------------------------------------------------

bool InstallSoldierClass() {
    // Gives the table the object's size and its factory under the same name that ClassRecord looks
    // up; the two strings have to match.
    return InstallGameClass("Soldier", sizeof(Soldier), &CreateSoldier, nullptr, nullptr);
}

} // namespace kyv::game
