// The Turret: the class record, the data description with its output and
// script methods, spawn, the frame update (quadrant turn, return to rest,
// fire timer, shots, shake, rumble and sounds), posing the bones, one shot,
// use and ownership, damage passed to the user, and the save image.
#include "creatures/props/Turret.h"

#include <algorithm>
#include <cmath>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/ImpulseSystem.h"
#include "core/Log.h"
#include "core/PadRumble.h"
#include "core/Timer.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/BulletFiring.h"
#include "entities/Tracer.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsTraces.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/StateThread.h"
#include "world/game/GameViews.h"

// A macro and not a function, so that __LINE__ gives the line of the call.
#define TURRET_LOG_ERROR(...) ::kyv::LogPrint("Turret", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

// SetOwner adds this to the game time when the turret is let go: released at 10.0 with the
// default, it passes damage on until 10.5. The limits are those of a float, so a negative value is
// possible and ends the passing on at once.
Cvar g_cvarTurretDamageTimeout(
    "game_turretDamageTimeout", "0.5",
    "Seconds after a turret is let go during which its damage still reaches its user", CVAR_SAVED,
    -3.4028235e38f, 3.4028235e38f);

constexpr float kTurretDegToRad = 0.017453292f;
constexpr float kTurretHalfPi = 1.5707964f;
constexpr const char* kTurretFireBoneNames[Turret::kMaxFireBones] = {"Fire01", "Fire02", "Fire03", "Fire04"};
constexpr const char* kTurretRotBone = "Rot";
constexpr const char* kTurretAimBone = "Aim";
// A quadrant turn stops once the w components differ by no more than this.
constexpr float kTurretQuadrantEpsilon = 0.0001f;
// A free turret is at rest once pitch and yaw are within this.
constexpr float kTurretRestEpsilon = 0.01f;
// Return to rest: radians a second.
constexpr float kTurretReturnRate = 1.0f;
// Collision group and mask of the shell's ray.
constexpr uint32_t kTurretTraceKinds = 3u;
constexpr uint32_t kTurretTraceMask = 0x83u;
constexpr uint32_t kTurretDamageType = kDmgExplosiveBullet | kDmgAlwaysGib | kDmgIgnoreDamageScale;
constexpr uint32_t kTurretImpactParts = kEffectAll;
// The per-shot view shake's radius; the rumble's seconds.
constexpr float kTurretShakeRadius = 2.0f;
constexpr float kTurretRumbleSeconds = 0.2f;
// Play mode of the loop and tail sounds.
constexpr uint32_t kTurretSoundMode = 3;
constexpr uint32_t kTurretShotEffectFlag = kEntityRuntime;

float TurretNow() {
    return GetGameTimer().GetGameTime();
}

// Seconds between shots for a firing_rate key: 0 or less (or no number)
// keeps the class default, anything else is held to 1..1200 a minute.
// value moved towards 0 by at most step.
float TurretTowardsZero(float value, float step) {
    // The step is cut off at 0, so the value cannot swing past it: 0.03 with a step of 0.05
    // becomes 0, not -0.02. A value of 0 or NaN comes back unchanged.
    if (value > 0.0f) return std::max(value - step, 0.0f);
    if (value < 0.0f) return std::min(value + step, 0.0f);
    return value;
}

int32_t TurretRumblePad() {
    const ImpulseSystem* system = ImpulseSystem::Get();
    // Pad 0 stands in while there is no impulse system.
    return system != nullptr ? system->GetPrimaryPad() : 0;
}

// --- Script methods ------------------------------------------------------------------

Turret* TurretOf(IScriptMethodCall& call) {
    // Argument 0 is the object the method was called on. For an object that is not a turret the
    // cast gives null, and the three methods below then do nothing.
    return Turret::Cast(call.GetObject(0, Turret::ClassRecord()));
}

int TurretMethodSetQuadrant(IScriptMethodCall& call) {
    // The quadrant is argument 1, after the object. SetQuadrant holds it to 0..3, so it needs no
    // test here.
    if (Turret* self = TurretOf(call)) self->SetQuadrant(call.GetInt(1));
    return 0;
}

int TurretMethodTurnRight(IScriptMethodCall& call) {
    if (Turret* self = TurretOf(call)) self->TurnRight();
    return 0;
}

int TurretMethodTurnLeft(IScriptMethodCall& call) {
    if (Turret* self = TurretOf(call)) self->TurnLeft();
    return 0;
}

// The pair of nulls marks the end of the table, which is passed on without a length.
const ScriptExportEntry kTurretExports[] = {
    {"SetQuadrant", &TurretMethodSetQuadrant},
    {"TurnRight", &TurretMethodTurnRight},
    {"TurnLeft", &TurretMethodTurnLeft},
    {nullptr, nullptr},
};

// --- Data description ----------------------------------------------------------------

using TurretDesc = DataDescFor<Turret>;
// m_equipedTimeout is a moment of game time, not a duration, and goes through the game time
// serializer. The fire bones, the shot effects and the muzzle light are not listed: SaveState
// writes them after this part.
constexpr DataDescEntry kTurretEntries[] = {
    TurretDesc::Field(&Turret::m_owner, "m_owner", kDescSaved),
    TurretDesc::Field(&Turret::m_equiped, "m_equiped", kDescSaved),
    TurretDesc::Custom<&Turret::m_equipedTimeout>("m_equipedTimeout", kDescSaved, &g_gameTimeSerializer),
    TurretDesc::Field(&Turret::m_curBarrel, "m_curBarrel", kDescSaved),
    TurretDesc::Field(&Turret::m_rotJoint, "m_rotJoint", kDescSaved),
    TurretDesc::Field(&Turret::m_aimJoint, "m_aimJoint", kDescSaved),
    TurretDesc::Field(&Turret::m_timeBetweenShots, "m_timeBetweenShots", kDescSaved),
    TurretDesc::Field(&Turret::m_shotDispersion, "m_shotDispersion", kDescSaved),
    TurretDesc::Field(&Turret::m_firingRange, "m_firingRange", kDescSaved),
    TurretDesc::Field(&Turret::m_shellSpeed, "m_shellSpeed", kDescSaved),
    TurretDesc::Field(&Turret::m_shellMass, "m_shellMass", kDescSaved),
    TurretDesc::Field(&Turret::m_shellDamage, "m_shellDamage", kDescSaved),
    TurretDesc::Field(&Turret::m_fire, "m_fire", kDescSaved),
    TurretDesc::Field(&Turret::m_timeFromLastShot, "m_timeFromLastShot", kDescSaved),
    TurretDesc::Field(&Turret::m_minPitch, "m_minPitch", kDescSaved),
    TurretDesc::Field(&Turret::m_maxPitch, "m_maxPitch", kDescSaved),
    TurretDesc::Field(&Turret::m_maxYaw, "m_maxYaw", kDescSaved),
    TurretDesc::Field(&Turret::m_yaw, "m_yaw", kDescSaved),
    TurretDesc::Field(&Turret::m_pitch, "m_pitch", kDescSaved),
    TurretDesc::Field(&Turret::m_shakeAmplitude, "m_shakeAmplitude", kDescSaved),
    TurretDesc::Field(&Turret::m_shakeFrequency, "m_shakeFrequency", kDescSaved),
    TurretDesc::Field(&Turret::m_playEndSound, "m_playEndSound", kDescSaved),
    TurretDesc::Field(&Turret::m_curQuadrant, "m_curQuadrant", kDescSaved),
    TurretDesc::Field(&Turret::m_quadrantRot, "m_quadrantRot", kDescSaved),
    TurretDesc::Field(&Turret::m_quadrantSpeed, "m_quadrantSpeed", kDescSaved),
    TurretDesc::Field(&Turret::m_feedbackForce, "m_feedbackForce", kDescSaved),
    TurretDesc::Output(&Turret::m_equipEvent, "m_equipEvent", "OnEquip"),
};

kyvUnk* CreateTurret() {
    return new Turret();
}

} // namespace

// Outside the unnamed namespace, and chained to AnimatedEntity's description so that the inherited
// members are covered too.
const DataDescHeader g_turretDataDesc = MakeDataDesc(kTurretEntries, "Turret", &g_animatedEntityDataDesc);

// --- Class ---------------------------------------------------------------------------

ClassInfo& Turret::ClassRecord() {
    // Bound on the first call, by which time InstallTurretClass must have filled the row.
    static ClassInfo& record = *FindGameClass("Turret");
    return record;
}

Turret* Turret::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Turret*>(object) : nullptr;
}

Cvar& Turret::DamageTimeoutCvar() {
    return g_cvarTurretDamageTimeout;
}

Turret::Turret() {
    SetClass(&ClassRecord());
    // A new turret is free and usable. SetOwner clears the free flag when someone takes it and
    // sets it again when it is let go.
    m_flags = uint8_t(m_flags | kFreeFlag | kEntityUsable);
    m_muzzleLight.m_innerRadiusLow = 3.5f;
    m_muzzleLight.m_innerRadiusHigh = 5.5f;
    m_muzzleLight.m_outerRadius = 8.0f;
    m_muzzleLight.m_nextFlashTime = 0.0f;
    // No light belongs to the turret until a shot flashes.
    m_muzzleLight.m_lightSlot = MuzzleFlashLight::kNoLight;
    // Update has work even without a user: it brings a free turret back to rest and closes the
    // sounds and the light after firing.
    SetUpdating(true);
}

Turret::~Turret() {
    m_equipEvent.Clear();
    // Switches the flash off with the turret, which may be destroyed in the middle of a burst.
    MuzzleFlashLight::SetOn(m_muzzleLight, false);
}

const DataDescHeader* Turret::GetDataDesc() const {
    return &g_turretDataDesc;
}

const char* Turret::DefText(const char* key) const {
    if (m_def == nullptr) return nullptr;
    // An empty text counts as a missing key, so callers have a single null test to make. The text
    // still belongs to the definition's table.
    const char* text = m_def->m_table.GetStringDef(key, nullptr);
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

bool Turret::IsBoneIndex(int32_t bone) const {
    // The test to make before a bone index is used. It fails for -1, for an index past the
    // skeleton and for a turret without a skeleton model.
    return m_skeletonModel != nullptr && bone >= 0 && bone < m_boneCount;
}

int32_t Turret::GetFireBone(int32_t barrel) const {
    return barrel >= 0 && barrel < m_fireBoneCount ? m_fireBones[barrel] : -1;
}

EffectEntity* Turret::GetShotEffect(int32_t barrel) const {
    if (barrel < 0 || barrel >= m_shotEffectCount) return nullptr;
    // The effect is held by id and looked up at each use, so one that has been removed gives null
    // and the shot goes without it.
    return KyvCast<EffectEntity>(EntityId::Get(m_shotEffects[barrel]));
}

// --- Spawn ---------------------------------------------------------------------------

void Turret::Spawn(const ScriptDict& def) {
    AnimatedEntity::Spawn(def);
    const char* defName = GetDefName() != nullptr ? GetDefName() : "";
    // Nothing below works without bones, so the turret is removed at once.
    if (m_skeletonModel == nullptr) {
        TURRET_LOG_ERROR("%s: model not set", defName);
        BaseEntity::Remove();
        return;
    }

    m_fireBoneCount = 0;
    // The search ends at the first name that is missing, which keeps the barrels in one unbroken
    // row. A model with Fire01, Fire02 and Fire04 gets two barrels.
    for (const char* name : kTurretFireBoneNames) {
        const int32_t bone = FindBone(name);
        if (bone < 0) break;
        m_fireBones[m_fireBoneCount++] = bone;
    }
    // With barrels, the current one starts as the last, because FireShot steps on before it fires:
    // with four, (3 + 1) % 4 makes the first shot leave barrel 0. Without barrels the turret still
    // spawns and can be turned.
    if (m_fireBoneCount == 0)
        TURRET_LOG_ERROR("%s: Can't find fire joints ('%s'), turret can't fire", defName,
                         kTurretFireBoneNames[0]);
    else
        m_curBarrel = m_fireBoneCount - 1;

    m_rotJoint = FindBone(kTurretRotBone);
    if (m_rotJoint < 0)
        TURRET_LOG_ERROR("%s: Can't find rot joint ('%s'), turret can't turn", defName, kTurretRotBone);
    const int32_t aim = FindBone(kTurretAimBone);
    // A model without an Aim bone pitches on the Rot bone. PoseBones recognises this by the two
    // indices being equal.
    m_aimJoint = aim >= 0 ? aim : m_rotJoint;

    // The definition gives degrees and the members hold radians. The default is converted to
    // degrees first, so that a missing key leaves the member's value as it was, apart from
    // rounding.
    m_maxPitch = def.GetFloatDef("max_pitch", m_maxPitch / kTurretDegToRad) * kTurretDegToRad;
    m_minPitch = def.GetFloatDef("min_pitch", m_minPitch / kTurretDegToRad) * kTurretDegToRad;
    // std::clamp needs its lower bound to be no greater than its upper one. Taking the smaller of
    // the two keeps that true even when a definition has min_pitch above max_pitch.
    m_pitch = std::clamp(m_pitch, std::min(m_minPitch, m_maxPitch), m_maxPitch);
    m_maxYaw = def.GetFloatDef("max_yaw", m_maxYaw / kTurretDegToRad) * kTurretDegToRad;
    // Rates are given in shots a minute and kept as seconds between shots, hence the 60. The
    // second argument is the interval used when the key holds no usable rate.
    m_timeBetweenShots =
        ShotIntervalOfRate(def.GetFloatDef("firing_rate", kDefaultFiringRate), 60.0f / kDefaultFiringRate);
    m_shotDispersion =
        def.GetFloatDef("shot_dispersion", m_shotDispersion / kTurretDegToRad) * kTurretDegToRad;
    m_firingRange = def.GetFloatDef("firing_range", m_firingRange);
    m_shellSpeed = def.GetFloatDef("shell_speed", m_shellSpeed);
    m_shellMass = def.GetFloatDef("shell_mass", m_shellMass);
    m_shellDamage = def.GetFloatDef("shell_damage", m_shellDamage);
    m_quadrantSpeed = def.GetFloatDef("quadrant_change_speed", m_quadrantSpeed);
    const float force = def.GetFloatDef("feedback_force", m_feedbackForce);
    // The force is later scaled to a 16-bit motor speed, so it is kept within 0..1. NaN gets its
    // own test because std::clamp would let it through.
    m_feedbackForce = std::isnan(force) ? 0.0f : std::clamp(force, 0.0f, 1.0f);
    m_shakeAmplitude = def.GetFloatDef("shake_amplitude", m_shakeAmplitude);
    m_shakeFrequency = def.GetFloatDef("shake_frequency", m_shakeFrequency);

    const char* shotEffect = def.GetStringDef("shot_effect", nullptr);
    // A turret without a shot effect is complete at this point; nothing is logged for it.
    if (m_fireBoneCount == 0 || shotEffect == nullptr || shotEffect[0] == '\0') return;
    for (int32_t i = 0; i < m_fireBoneCount; ++i) {
        EffectEntity* effect = EffectEntity::Create();
        if (effect == nullptr) {
            TURRET_LOG_ERROR("'%s' Can't spawn shot effects", defName);
            break;
        }
        effect->m_flags = uint8_t(effect->m_flags | kTurretShotEffectFlag);
        effect->SetEffect(shotEffect);
        // The effect waits stopped on its bone until Update starts it after a shot from its
        // barrel.
        effect->Stop();
        BindChildToBone(m_fireBones[i], effect, this);
        // Effect i belongs to barrel i. The count is raised with each success and the loop ends at
        // the first failure, so the ids below the count have no gap.
        m_shotEffects[i] = effect->m_id;
        m_shotEffectCount = i + 1;
    }
}

// --- Quadrants -------------------------------------------------------------------------

void Turret::SetQuadrant(int32_t quadrant) {
    // Out of range values stop at the ends here, 7 becoming 3 and -1 becoming 0, whereas TurnRight
    // and TurnLeft go round. The turret does not jump: Update turns it towards the new quadrant.
    m_curQuadrant = std::clamp(quadrant, 0, 3);
}

void Turret::TurnRight() {
    // Wraps from 3 to 0. A value above 3 also goes to 0, so the result is back in range.
    m_curQuadrant = m_curQuadrant >= 3 ? 0 : m_curQuadrant + 1;
}

void Turret::TurnLeft() {
    // Wraps from 0 to 3, and a negative value goes to 3 as well.
    m_curQuadrant = m_curQuadrant <= 0 ? 3 : m_curQuadrant - 1;
}

// --- Update --------------------------------------------------------------------------

void Turret::Update() {
    UpdateAnimationIfVisible();
    const float delta = GetGameTimer().GetDelta();

    if (m_rotJoint >= 0) {
        // Any quadrant value turns by whole quarter turns; its remainder
        // keeps the angle small.
        const int32_t quarter = ((m_curQuadrant % 4) + 4) % 4;
        const Quat target = Quat::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, float(quarter) * kTurretHalfPi);
        // Comparing w alone is enough to tell the targets apart: the four quarter turns have w of
        // about 1, 0.707, 0 and -0.707.
        if (std::fabs(target.w - m_quadrantRot.w) > kTurretQuadrantEpsilon) {
            // t is the share of the remaining turn made in this frame, so the turn slows as it
            // nears its end. With a speed of 2 and a frame of 0.05 s, a tenth of the rest is
            // covered. The clamp keeps a long frame from overshooting, and a NaN leaves the
            // rotation where it is.
            const float t = std::clamp(m_quadrantSpeed * delta, 0.0f, 1.0f);
            m_quadrantRot = Quat::Slerp(m_quadrantRot, target, std::isnan(t) ? 0.0f : t);
            PoseBones();
        }
    }

    // Without a user the turret goes back to quadrant 0 and turns its pitch and yaw to 0 at 1
    // radian a second. The quadrant is changed after the turn above has run, so that turn starts
    // in the next frame.
    if (!m_equiped && (m_curQuadrant != 0 || std::fabs(m_pitch) > kTurretRestEpsilon ||
                       std::fabs(m_yaw) > kTurretRestEpsilon)) {
        m_curQuadrant = 0;
        const float step = delta * kTurretReturnRate;
        m_pitch = TurretTowardsZero(m_pitch, step);
        m_yaw = TurretTowardsZero(m_yaw, step);
        PoseBones();
    }

    // The timer stops once it has reached the interval, so a long pause does not save up a burst.
    // With 0.2 s between shots it may go from 0.19 to 0.206 and then stands still until a shot is
    // fired.
    if (m_timeFromLastShot < m_timeBetweenShots) m_timeFromLastShot += delta;

    if (m_fire) {
        if (m_timeFromLastShot >= m_timeBetweenShots) {
            // FireShot moves m_curBarrel on, so the effect and the flash come after it to belong
            // to the barrel that has just fired.
            const Vec3 muzzle = FireShot();
            // Subtracting the interval instead of setting 0 keeps the surplus: 0.206 leaves 0.006
            // for the next shot, so the rate does not sink with the frame length. One update fires
            // at most one shot.
            m_timeFromLastShot -= m_timeBetweenShots;
            if (EffectEntity* effect = GetShotEffect(m_curBarrel)) effect->Start(false);
            WeaponBase::UpdateMuzzleFlash(m_muzzleLight, muzzle);
        }
        // The shake and the rumble are given in each frame while the trigger is held, not just in
        // those with a shot.
        if (IPlayerView* view = GetPlayerView(0))
            view->AddShake(GetWorldPosition(), kTurretShakeRadius, m_shakeAmplitude, m_shakeFrequency,
                           m_timeBetweenShots, m_id.value);
        // Spawn has clamped this already, but a value from a save image has not passed through
        // there. Outside 0..1 the conversion to 16 bits below would be undefined. A force of 0.5
        // gives 32767, and 1 gives 65535.
        const float strength = std::isnan(m_feedbackForce) ? 0.0f : std::clamp(m_feedbackForce, 0.0f, 1.0f);
        const auto speed = uint16_t(strength * 65535.0f);
        GetRumbleManager().AddToPad(TurretRumblePad(), m_id.value, kTurretRumbleSeconds, speed, speed);
        // Started when it is not already playing, so the loop runs on across frames.
        // m_playEndSound remembers that a tail is owed.
        if (!IsSoundPlaying(kLoopSoundKey)) {
            PlaySoundFromDef("loop_sound", kLoopSoundKey, kTurretSoundMode, 1.0f);
            m_playEndSound = true;
        }
        // The closing work below belongs to frames without fire, so the loop sound and the muzzle
        // light live on until the trigger is released.
        return;
    }

    // Runs in the first update after firing ends: the loop stops, the tail plays once, and the
    // cleared mark keeps it from playing again.
    if (m_playEndSound) {
        if (m_soundEmitter != nullptr) m_soundEmitter->Stop(kLoopSoundKey);
        PlaySoundFromDef("tail_sound", kTailSoundKey, kTurretSoundMode, 1.0f);
        m_playEndSound = false;
    }
    MuzzleFlashLight::SetOn(m_muzzleLight, false);
}

// Turns m_yaw, m_pitch and m_quadrantRot into bone transforms. Changing those members moves
// nothing by itself, so Update and TurnAim call this after they have done so.
void Turret::PoseBones() {
    if (m_rotJoint < 0 && m_aimJoint < 0) return;
    const Matrix4 yaw = Matrix4::RotationY(m_yaw);
    const Matrix4 pitch = Matrix4::RotationX(m_pitch);
    // A copy is normalised, since interpolated or restored values may not have unit length and
    // would scale the bones. The member keeps its own value.
    Quat quadrant = m_quadrantRot;
    quadrant.Normalize();
    const Matrix4 turn = quadrant.ToMatrix();
    BoneBits moved = {};
    // One bit for each bone in words of 32: bone 37 sets bit 5 of word 1.
    const auto mark = [&moved](int32_t bone) { moved[uint32_t(bone) >> 5] |= 1u << (uint32_t(bone) & 31u); };
    // With no Aim bone of its own, the single bone has to take all three rotations, because
    // writing them one after the other would keep just the last.
    if (m_aimJoint == m_rotJoint) {
        if (!IsBoneIndex(m_rotJoint)) return;
        Matrix4 local = pitch * yaw * turn;
        // The rotation matrices have no offset, so the bone's own position is put back. Without it
        // the bone would jump to its parent's origin.
        local.SetTranslation(GetBoneLocalTransform(m_rotJoint).GetTranslation());
        SetBoneLocalTransform(m_rotJoint, local);
        mark(m_rotJoint);
    } else {
        // With two bones the pitch goes to Aim, and the yaw and quadrant go to Rot. Each index is
        // tested separately, so a missing one does not hold up the other.
        if (IsBoneIndex(m_aimJoint)) {
            Matrix4 local = pitch;
            local.SetTranslation(GetBoneLocalTransform(m_aimJoint).GetTranslation());
            SetBoneLocalTransform(m_aimJoint, local);
            mark(m_aimJoint);
        }
        if (IsBoneIndex(m_rotJoint)) {
            Matrix4 local = yaw * turn;
            local.SetTranslation(GetBoneLocalTransform(m_rotJoint).GetTranslation());
            SetBoneLocalTransform(m_rotJoint, local);
            mark(m_rotJoint);
        }
    }
    // Reported once, after the last write, with the bones that were really changed.
    OnBonesMoved(moved);
}

// --- One shot --------------------------------------------------------------------------

Vec3 Turret::FireShot() {
    // Update calls this for a turret without barrels as well and then gets the origin as the
    // muzzle.
    if (m_fireBoneCount <= 0) return Vec3{};
    // A barrel index from a save image may lie anywhere: outside the barrels
    // the turn starts again from the first.
    const int32_t last =
        m_curBarrel >= 0 && m_curBarrel < m_fireBoneCount ? m_curBarrel : m_fireBoneCount - 1;
    // The barrels fire in turn: with three, the order is 0, 1, 2, 0.
    m_curBarrel = (last + 1) % m_fireBoneCount;
    const Matrix4& barrel = GetBoneWorldTransform(m_fireBones[m_curBarrel]);
    const Vec3 muzzle = barrel.GetTranslation();
    // The barrel points along the negative third axis of its bone. Dispersion is applied once, and
    // the ray, the push, the damage and the tracer share the resulting direction.
    const Vec3 direction = DisperseDirection(-barrel.GetRow(2), m_shotDispersion);
    const Vec3 end = muzzle + direction * m_firingRange;

    // The ray starts inside the turret's own model, so the turret and what is bound to it are left
    // out.
    const TraceFilterIgnoreHierarchy filter(this);
    TraceResult hit;
    TraceLine(&filter, muzzle, end, hit, kTurretTraceKinds, kTurretTraceMask);
    // With no hit the tracer flies the full range; a hit shortens it to the point struck.
    float distance = m_firingRange;
    if (hit.m_hits != 0) {
        distance = hit.m_distance;
        // The push is the shell's momentum: a mass of 0.1 at a speed of 300 gives an impulse of 30
        // along the shot.
        if (hit.m_object != nullptr)
            hit.m_object->AddForceAtPos(direction * (m_shellMass * m_shellSpeed), hit.m_point,
                                        ForceMode::Impulse);
        const int32_t bone =
            hit.m_entity != nullptr ? hit.m_entity->GetBoneOfPhysicsObject(hit.m_object) : -1;
        if (const char* impact = DefText("impact_type")) {
            if (hit.m_material != nullptr)
                hit.m_material->PlayEffect(hit.m_point, hit.m_normal, impact, hit.m_entity, bone,
                                           kTurretImpactParts);
        } else {
            TURRET_LOG_ERROR("'%s': no impact_type", GetDefName() != nullptr ? GetDefName() : "");
        }
        // An ally struck by the ray still gets the push and the impact effect, but no damage. The
        // turret and its last owner are both named in the damage; the owner is looked up by id and
        // may be gone.
        if (hit.m_entity != nullptr && !IsAlly(this, hit.m_entity)) {
            DamageInfo info;
            info.InitWithDir(direction, hit.m_point, m_shellDamage, this, EntityId::Get(m_owner),
                             kTurretDamageType);
            hit.m_entity->TakeDamage(info);
        }
    }

    const float speed = std::isnan(m_shellSpeed) ? 0.0f : std::clamp(m_shellSpeed, 0.0f, kMaxTracerSpeed);
    // Guards the division: a speed of 0, or one that was NaN or negative, gives no tracer. The ray
    // has already hit by now, so the tracer is for show. At a speed of 200 over 100 units it lives
    // 0.5 s.
    if (speed > 0.0f) {
        Matrix4 shot = Matrix4::FromDirection(direction);
        shot.SetTranslation(muzzle);
        Tracer::Spawn(DefText("tracer"), shot, speed, distance / speed);
    }
    // Update uses this point to place the muzzle flash.
    return muzzle;
}

// --- Use, ownership, aim ------------------------------------------------------------------

bool Turret::Use(BaseEntity* activator, BaseEntity* caller, int32_t value) {
    (void)caller, (void)value;
    PlayerCharacter* player = PlayerCharacter::GetCurrent();
    // Just the current player can take a turret, and not while he already has one. Other
    // activators, null among them, are turned away.
    if (player == nullptr || activator != player || player->GetTurret() != nullptr) return false;
    // The player's side carries out the taking; SetOwner is not called from here.
    player->TakeTurret(this);
    return false;
}

void Turret::SetOwner(BaseEntity* user) {
    if (user != nullptr) {
        m_flags = uint8_t(m_flags & ~kFreeFlag);
        // The turret joins its user's relationship group. Nothing here puts the old group back
        // when the turret is let go.
        SetRelationshipGroup(user->m_relationshipGroup);
        FireOutput(m_equipEvent, user, this);
        m_owner = user->m_id;
        m_equiped = true;
        return;
    }
    // m_owner is kept on purpose of the rule in TakeDamage: damage that arrives before the timeout
    // must still find the last user. That the turret is free shows in the flag and in m_equiped.
    m_flags = uint8_t(m_flags | kFreeFlag);
    m_fire = false;
    m_equiped = false;
    m_equipedTimeout = TurretNow() + g_cvarTurretDamageTimeout.GetFloat();
}

void Turret::TurnAim(float yaw, float pitch) {
    // An infinite or NaN input from either axis drops the whole call, so neither angle is changed.
    if (!std::isfinite(yaw) || !std::isfinite(pitch)) return;
    // A positive yaw turns the barrels to the right: the Rot bone's turn
    // about +y is to the left.
    const float yawLimit = std::fabs(m_maxYaw);
    const float pitchLow = std::min(m_minPitch, m_maxPitch);
    const float newYaw = m_yaw - yaw;
    const float newPitch = m_pitch + pitch;
    // With a limit of 1.0, a yaw of -0.9 and an input of 0.3, the sum is -1.2 and is held at -1.0.
    // The stored angle could be NaN from a save image; it is reset to 0 here instead of staying
    // so.
    m_yaw = std::isnan(newYaw) ? 0.0f : std::clamp(newYaw, -yawLimit, yawLimit);
    m_pitch = std::isnan(newPitch) ? 0.0f : std::clamp(newPitch, pitchLow, m_maxPitch);
    PoseBones();
}

// Gives the Aim bone's position and its unit direction along the negative third axis. On false the
// two outputs are left untouched, so the caller has to test the result.
bool Turret::GetAimView(Vec3& position, Vec3& forward) {
    if (!IsBoneIndex(m_aimJoint)) return false;
    const Matrix4& aim = GetBoneWorldTransform(m_aimJoint);
    const Vec3 axis = -aim.GetRow(2);
    const float length = axis.Length();
    // Written as a negated comparison so that NaN fails it too. It also rules out a zero length
    // before the division below.
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    position = aim.GetTranslation();
    forward = axis * (1.0f / length);
    return true;
}

bool Turret::GetSightBarrel(int32_t barrel, Vec3& position, Vec3& forward) {
    // GetFireBone gives -1 for a barrel that does not exist, and the bone test then turns it down.
    // The rest works as in GetAimView, for a single barrel.
    const int32_t bone = GetFireBone(barrel);
    if (!IsBoneIndex(bone)) return false;
    const Matrix4& world = GetBoneWorldTransform(bone);
    const Vec3 axis = -world.GetRow(2);
    const float length = axis.Length();
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    position = world.GetTranslation();
    forward = axis * (1.0f / length);
    return true;
}

// --- Damage, physics, removal -----------------------------------------------------------

void Turret::TakeDamage(const DamageInfo& damage) {
    BaseEntity* user = GetPresentEntity(m_owner);
    // A turret is never a user (an owner read from a save image could name
    // one, and two turrets would pass the damage to each other for ever).
    if (user == nullptr || Turret::Cast(user) != nullptr) return;
    // Passes while someone is at the turret or the time since release is within the timeout. At
    // the exact moment of the timeout it has already ended.
    if (!m_equiped && !(TurretNow() < m_equipedTimeout)) return;
    // A copy, because the incoming damage is const. Apart from the amount, the user receives it as
    // it came.
    DamageInfo passed = damage;
    // `armour` is a factor on the damage and not a protection value: 0.25 turns 40 into 10.
    // Without a definition or the key the damage goes through whole.
    passed.m_amount =
        damage.m_amount * (m_def != nullptr ? m_def->m_table.GetFloatDef("armour", 1.0f) : 1.0f);
    user->TakeDamage(passed);
}

bool Turret::InitPhysics() {
    return false;
}

void Turret::Remove() {
    // Update will not run its closing branch for a removed turret, so the loop sound is stopped
    // here. No tail is played.
    if (m_soundEmitter != nullptr) m_soundEmitter->Stop(kLoopSoundKey);
    m_fire = false;
    BaseEntity::Remove();
}

bool Turret::PostLoad() {
    const bool loaded = AnimatedEntity::PostLoad();
    // The box is made equal on both sides in x and z, with the largest extent: x from -1 to 2 and
    // z from -0.5 to 3 become -3 to 3 in both. A quarter turn about the vertical axis then leaves
    // the box unchanged. The height stays as it was.
    const float reach = std::max({std::fabs(m_localBoundsMin.x), std::fabs(m_localBoundsMax.x),
                                  std::fabs(m_localBoundsMin.z), std::fabs(m_localBoundsMax.z)});
    SetLocalBounds(Vec3{-reach, m_localBoundsMin.y, -reach}, Vec3{reach, m_localBoundsMax.y, reach});
    return loaded;
}

// --- Save image --------------------------------------------------------------------------

bool Turret::SaveState(BinaryBuffer& image) {
    bool written = AnimatedEntity::SaveState(image);
    // The write stands before the && so that it is made even after an earlier failure; the other
    // order would skip it. RestoreState reads the same values in this same order, so the two must
    // be changed together.
    written = image.WriteValue(m_fireBoneCount) && written;
    for (int32_t i = 0; i < m_fireBoneCount; ++i) written = image.WriteValue(m_fireBones[i]) && written;
    written = image.WriteValue(m_shotEffectCount) && written;
    // The count comes before the ids so that the reader knows how many follow.
    for (int32_t i = 0; i < m_shotEffectCount; ++i)
        written = image.WriteValue(m_shotEffects[i].value) && written;
    written = image.WriteValue(m_muzzleLight.m_innerRadiusLow) && written;
    written = image.WriteValue(m_muzzleLight.m_innerRadiusHigh) && written;
    written = image.WriteValue(m_muzzleLight.m_outerRadius) && written;
    return image.WriteValue(m_muzzleLight.m_nextFlashTime) && written;
}

bool Turret::RestoreState(BinaryBuffer& image) {
    bool whole = AnimatedEntity::RestoreState(image);
    // The joints the description brought back name bones of this skeleton
    // or none.
    if (m_rotJoint != -1 && !IsBoneIndex(m_rotJoint)) m_rotJoint = -1;
    if (m_aimJoint != -1 && !IsBoneIndex(m_aimJoint)) m_aimJoint = m_rotJoint;
    if (!whole) return false;

    int32_t boneCount = 0;
    if (!image.ReadValue(boneCount)) return false;
    // Tested before the loop, because the count sets how many entries are written into an array of
    // four.
    if (boneCount < 0 || boneCount > kMaxFireBones) {
        TURRET_LOG_ERROR("Turret '%s': saved fire bone count %d is outside 0..%d", GetName(), boneCount,
                         kMaxFireBones);
        return false;
    }
    int32_t bones[kMaxFireBones] = {-1, -1, -1, -1};
    for (int32_t i = 0; i < boneCount; ++i)
        if (!image.ReadValue(bones[i])) return false;
    int32_t effectCount = 0;
    if (!image.ReadValue(effectCount)) return false;
    if (effectCount < 0 || effectCount > kMaxFireBones) {
        TURRET_LOG_ERROR("Turret '%s': saved shot effect count %d is outside 0..%d", GetName(), effectCount,
                         kMaxFireBones);
        return false;
    }
    // All that follows is read into locals first. If a read fails, the function returns with the
    // barrels, effects and light as they were.
    EntityId effects[kMaxFireBones];
    for (int32_t i = 0; i < effectCount; ++i) {
        int32_t id = -1;
        if (!image.ReadValue(id)) return false;
        // An id that names no effect entity is none.
        effects[i] =
            KyvCast<EffectEntity>(EntityId::Get(EntityId(id))) != nullptr ? EntityId(id) : EntityId();
    }
    // Starts as a copy of the present light, and the reads stop at the first one that fails.
    MuzzleFlashLight light = m_muzzleLight;
    if (!image.ReadValue(light.m_innerRadiusLow) || !image.ReadValue(light.m_innerRadiusHigh) ||
        !image.ReadValue(light.m_outerRadius) || !image.ReadValue(light.m_nextFlashTime))
        return false;

    // A barrel whose bone lies outside the skeleton is dropped with its
    // shot effect.
    m_fireBoneCount = 0;
    // The lists are emptied to their full length, so no old bone or id is left behind a smaller
    // count.
    m_shotEffectCount = 0;
    for (int32_t i = 0; i < kMaxFireBones; ++i) {
        m_fireBones[i] = -1;
        m_shotEffects[i] = EntityId();
    }
    // Packs the barrels that remain and keeps each with its effect. Bones 5, 99, 7 on a skeleton
    // of 20 with effects a, b, c leave barrel 0 as bone 5 with a, and barrel 1 as bone 7 with c.
    for (int32_t i = 0; i < std::max(boneCount, effectCount); ++i) {
        if (i < boneCount && !IsBoneIndex(bones[i])) continue;
        // Taken before the bone count goes up, so that the effect lands at the same index as its
        // bone.
        const int32_t slot = std::max(m_fireBoneCount, m_shotEffectCount);
        if (i < boneCount) m_fireBones[m_fireBoneCount++] = bones[i];
        if (i < effectCount) {
            m_shotEffects[slot] = effects[i];
            m_shotEffectCount = slot + 1;
        }
    }
    // Copied one by one so that m_lightSlot stays that of this running turret; it is not part of
    // the image.
    m_muzzleLight.m_innerRadiusLow = light.m_innerRadiusLow;
    m_muzzleLight.m_innerRadiusHigh = light.m_innerRadiusHigh;
    m_muzzleLight.m_outerRadius = light.m_outerRadius;
    m_muzzleLight.m_nextFlashTime = light.m_nextFlashTime;
    return true;
}

// --- Installation ---------------------------------------------------------------------------

bool InstallTurretClass() {
    // Unlike the lever and the shield, the turret hands over a method table, which is how scripts
    // reach the quadrant calls.
    return InstallGameClass("Turret", sizeof(Turret), &CreateTurret, nullptr, kTurretExports);
}

} // namespace kyv::game
