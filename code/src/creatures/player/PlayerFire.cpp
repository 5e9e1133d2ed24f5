// The on-foot player's aim trace and ranged fire: the line of sight from
// the current camera (the aim point and entity, aiming at an ally, a weapon
// pointing into a wall), the frame's fire update (the lowering timer, the
// firearm's own fire, automatic hand shots paid with weapon energy), the
// aimed single shot, releasing the trigger, and the hand shot itself: a
// plasma bolt from the fire joint towards the aim point. Main thread only.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/ImpulseSystem.h"
#include "core/PadRumble.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/BulletFiring.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "creatures/weapons/Shield.h"
#include "creatures/weapons/WeaponBase.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsTraces.h"
#include "render/Camera.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityDefs.h"

namespace kyv::game {

namespace {

// The aim traces select every kind of body (static and other) of the
// groups 0, 1, 4, 5 and 7.
constexpr uint32_t kPlayerFireTraceKinds = 3u;
constexpr uint32_t kPlayerFireTraceMask = 0xB3u;
// A body whose owner flags carry this bit (level geometry) names no
// entity under the crosshair.
constexpr uint32_t kPlayerFireNoAimOwnerFlag = 0x4u;
// Aim trace length without a firearm; with one, its range stretched by the
// factor but never shorter than the minimum.
constexpr float kPlayerFireAimLength = 300.0f;
constexpr float kPlayerFireRangeStretch = 1.1f;
constexpr float kPlayerFireMinRangedLength = 100.0f;
// How far ahead a miss puts the aim point.
constexpr float kPlayerFireMissDistance = 1000.0f;
// The point a weapon is held at: above the player's feet, then sideways to
// the right of the view. Closer than the reach to the aim point, the weapon
// counts as blocked by a wall; the firearm also when the line from it to
// the aim point is hit before the share of the way.
constexpr float kPlayerFireFirearmHeight = 1.4f;
constexpr float kPlayerFireFirearmSideWithSword = 0.1f;
constexpr float kPlayerFireFirearmSide = 0.35f;
constexpr float kPlayerFireHandsHeight = 1.3f;
constexpr float kPlayerFireHandsSide = 0.3f;
constexpr float kPlayerFireBlockReach = 0.9f;
constexpr float kPlayerFireBlockShare = 0.9f;
// The square-root guard of the camera direction's normalisation.
constexpr float kPlayerFireDirEpsilon = 1.1920929e-7f;
// Hand shots: the bolt starts this far behind the joint along its axis;
// the accuracy that divides the spread is at least the floor.
constexpr float kPlayerFireMuzzleBack = 0.2f;
constexpr float kPlayerFireMinAccuracy = 0.1f;
constexpr const char* kPlayerFireDefaultBolt = "DisrupterProjectile";
constexpr int32_t kPlayerFireSoundChannel = 3;
// A hand shot's rumble: both motors for 0.2 s.
constexpr float kPlayerFireRumbleSeconds = 0.2f;
constexpr uint16_t kPlayerFireRumbleSpeed = 19660;
// A hand shot is heard like a firearm's shot.
constexpr float kPlayerFireStimulusRadius = 20.0f;
constexpr int32_t kPlayerFireStimulusCategory = 1; // sound
constexpr float kPlayerFireStimulusSeconds = 0.5f;
constexpr int32_t kPlayerFireStimulusKey = 2; // weapon fire

// The current camera's position and unit view direction; false without a
// camera. The direction is zero when the camera's eye sits on its look-at
// point.
bool PlayerFireCameraRay(Vec3& position, Vec3& direction) {
    const Camera* camera = GetCurrentCamera();
    if (camera == nullptr) return false;
    position = camera->m_position;
    const Vec3 look = camera->m_target - camera->m_position;
    const float length = std::sqrt(look.LengthSquared() + kPlayerFireDirEpsilon);
    direction = look * (1.0f / length);
    // Not finite (a camera out of the world): no direction at all.
    if (!IsValidVec3(direction) || !IsValidVec3(position)) direction = Vec3{};
    return true;
}

bool PlayerFireIsZero(const Vec3& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// The player's def text of the key, null when absent.
const char* PlayerFireDefText(const ai::BaseEntity& player, const char* key) {
    return player.m_def != nullptr ? player.m_def->GetText(key) : nullptr;
}

// The entity a hit names under the crosshair: null when nothing was hit,
// the body has no owner, or the body is level geometry.
ai::BaseEntity* PlayerFireAimedEntity(const TraceResult& hit) {
    if (hit.m_hits == 0 || hit.m_entity == nullptr) return nullptr;
    if (hit.m_object != nullptr && (hit.m_object->m_ownerFlags & kPlayerFireNoAimOwnerFlag) != 0)
        return nullptr;
    return hit.m_entity;
}

// A living creature on the player's side.
bool PlayerFireIsFriendly(PlayerCharacter& player, ai::BaseEntity* entity) {
    if (entity == nullptr || (entity->m_flags & ai::kEntityDead) != 0) return false;
    if (!ai::BaseEntity::IsAlly(&player, entity)) return false;
    return BaseMonster::Cast(entity) != nullptr;
}

// Weapon energy refills at its rate, up to the capacity.
void PlayerFireRegenerate(PlayerCharacter& player, float delta) {
    player.m_weaponEnergy = std::min(player.m_weaponEnergy + player.m_weaponEnergyRegenerateRate * delta,
                                     player.m_weaponMaxEnergy);
}

} // namespace

// --- The aim trace --------------------------------------------------------------------------

Vec3 PlayerCharacter::GetCameraRayStart() const {
    Vec3 position;
    Vec3 direction;
    if (!PlayerFireCameraRay(position, direction)) return GetPosition();
    if (PlayerFireIsZero(direction)) return position;
    // The player's position projected onto the view ray; a player behind
    // the camera gives the camera itself.
    const float along = std::max(Dot(direction, GetPosition() - position), 0.0f);
    return position + direction * along;
}

void PlayerCharacter::UpdateAiming() {
    Vec3 cameraPosition;
    Vec3 direction;
    if (!PlayerFireCameraRay(cameraPosition, direction) || PlayerFireIsZero(direction)) return;
    const Vec3 start = ai::EntityId::Get(m_turret) != nullptr ? cameraPosition : GetCameraRayStart();

    WeaponBase* firearm = GetRangedWeapon();
    float length = kPlayerFireAimLength;
    if (firearm != nullptr)
        length = std::max(firearm->m_fireRange * kPlayerFireRangeStretch, kPlayerFireMinRangedLength);

    const TraceFilterIgnoreEntity filter(this);
    TraceResult hit;
    TraceLine(&filter, start, start + direction * length, hit, kPlayerFireTraceKinds, kPlayerFireTraceMask);
    if (hit.m_hits != 0) {
        ai::BaseEntity* aimed = PlayerFireAimedEntity(hit);
        m_aimingEntity = aimed != nullptr ? aimed->m_id : ai::EntityId{};
        m_aimingPoint = hit.m_point;
        m_aimingToFriendly = PlayerFireIsFriendly(*this, aimed);
    } else {
        m_aimingEntity = ai::EntityId{};
        m_aimingPoint = start + direction * kPlayerFireMissDistance;
        m_aimingToFriendly = false;
    }
    if (firearm != nullptr) firearm->m_npcAimingPoint = m_aimingPoint;
    if (Shield* shield = GetShield()) shield->m_aimingPoint = m_aimingPoint;

    // A weapon held right against a wall is lowered.
    const Vec3 side{m_cameraDir.z, 0.0f, -m_cameraDir.x};
    const Vec3 feet = GetPosition();
    if (firearm == nullptr) {
        const Vec3 hands = feet + Vec3{0.0f, kPlayerFireHandsHeight, 0.0f} + side * kPlayerFireHandsSide;
        m_weaponBlockedByWall = (m_aimingPoint - hands).Length() < kPlayerFireBlockReach;
        return;
    }
    const float sideOffset = m_useMeleeWeapon ? kPlayerFireFirearmSideWithSword : kPlayerFireFirearmSide;
    const Vec3 muzzle = feet + Vec3{0.0f, kPlayerFireFirearmHeight, 0.0f} + side * sideOffset;
    const float reach = (m_aimingPoint - muzzle).Length();
    if (reach < kPlayerFireBlockReach) {
        m_weaponBlockedByWall = true;
        return;
    }
    // The player's own bodies do not block its weapon.
    TraceResult wall;
    TraceLine(&filter, muzzle, m_aimingPoint, wall, kPlayerFireTraceKinds, kPlayerFireTraceMask);
    m_weaponBlockedByWall = wall.m_hits != 0 && wall.m_distance < kPlayerFireBlockShare * reach;
}

// --- Ranged fire ---------------------------------------------------------------------------

void PlayerCharacter::UpdateRangedFire() {
    const float delta = GetGameTimer().GetDelta();
    if (delta == 0.0f) return;

    if (m_isFiring)
        RestartWeaponLowerTimer();
    else if (m_weaponLowerTimer > 0.0f)
        m_weaponLowerTimer -= delta;

    WeaponBase* firearm = GetRangedWeapon();
    if (firearm != nullptr) firearm->UpdateFiring();

    m_timeFromLastShot += delta;
    if (firearm != nullptr) return;

    if (!(m_timeFromLastShot > m_timeBetweenShots)) return;
    if (!m_isFiring) {
        PlayerFireRegenerate(*this, delta);
        return;
    }
    if (!energizer) {
        // Not enough for a shot: the energy builds up instead.
        if (m_fireAutoEnergy > m_weaponEnergy) {
            PlayerFireRegenerate(*this, delta);
            return;
        }
        m_weaponEnergy -= m_fireAutoEnergy;
    }
    m_timeFromLastShot -= m_timeBetweenShots;
    // One shot a frame: a frame longer than the interval does not bank
    // shots for the next ones.
    if (m_timeFromLastShot > m_timeBetweenShots) m_timeFromLastShot = 0.0f;
    FireHandShot(false);
}

void PlayerCharacter::FireOnce() {
    if (WeaponBase* firearm = GetRangedWeapon()) {
        firearm->SetFire(true);
    } else {
        if (energizer) {
            FireHandShot(true);
        } else if (m_fireOnceEnergy > m_weaponEnergy) {
            PlaySoundFromDef("ability_failed_sound", kPlayerFireSoundChannel, 0u, 1.0f);
        } else {
            m_weaponEnergy -= m_fireOnceEnergy;
            FireHandShot(true);
        }
        m_timeFromLastShot = 0.0f;
    }
    RestartWeaponLowerTimer();
}

void PlayerCharacter::StopFiring() {
    if (WeaponBase* firearm = GetRangedWeapon()) firearm->SetFire(false);
    m_isFiring = false;
}

// --- Hand shots -----------------------------------------------------------------------------

void PlayerCharacter::FireHandShot(bool single) {
    if (m_fireJoint < 0 || m_fireJoint >= m_boneCount) return;
    const char* boltDef = PlayerFireDefText(*this, single ? "fire_once_def" : "fire_auto_def");
    if (boltDef == nullptr || boltDef[0] == '\0') boltDef = kPlayerFireDefaultBolt;
    DisrupterProjectile* bolt = SpawnDisrupterProjectile(boltDef);
    if (bolt == nullptr) return;

    // The bolt leaves a little behind the joint, along the joint's -Z axis.
    const Matrix4 joint = GetBoneWorldTransform(m_fireJoint);
    Vec3 axis = -joint.GetRow(2);
    axis = PlayerFireIsZero(axis) ? GetForward() : axis.GetNormalized();
    const Vec3 start = joint.GetTranslation() - axis * kPlayerFireMuzzleBack;
    // Towards the aim point; an aim point behind the joint (or on the
    // start itself) sends it straight along the axis.
    const Vec3 toAim = m_aimingPoint - start;
    Vec3 direction = axis;
    if (toAim.LengthSquared() > 0.0f && IsValidVec3(toAim)) {
        const Vec3 aimed = toAim.GetNormalized();
        if (!(Dot(aimed, axis) < 0.0f)) direction = aimed;
    }
    const float accuracy = std::max(GetAccuracy(), kPlayerFireMinAccuracy);
    direction = DisperseDirection(direction, m_shotDispersion / accuracy);

    bolt->SetOwner(this);
    Matrix4 placement = Matrix4::FromDirection(direction);
    placement.SetTranslation(start);
    bolt->SetTransform(placement);
    bolt->m_lanchedByPlayer = true;
    bolt->m_damageVal *= m_rangeDamageScale;

    PlaySoundFromDef(single ? "fire_once_sound" : "fire_auto_sound", kPlayerFireSoundChannel, 0u, 1.0f);
    if (ai::EffectEntity* effect =
            SpawnEffectEntityFromDef(single ? "fire_once_effect" : "fire_auto_effect", true)) {
        // Made at run time: a level save does not write it.
        effect->m_flags = uint8_t(effect->m_flags | ai::kEntityRuntime);
        BindChildToBone(m_fireJoint, effect, this);
    }

    const ImpulseSystem* impulses = ImpulseSystem::Get();
    GetRumbleManager().AddToPad(impulses != nullptr ? impulses->GetPrimaryPad() : 0, -1,
                                kPlayerFireRumbleSeconds, kPlayerFireRumbleSpeed, kPlayerFireRumbleSpeed);
    ai::AiStimuli::Add(this, start, kPlayerFireStimulusRadius, kPlayerFireStimulusCategory,
                       kPlayerFireStimulusSeconds, kPlayerFireStimulusKey, GetGameTimer().GetGameTime());
}

} // namespace kyv::game
