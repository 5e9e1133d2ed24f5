// The melee weapon entity: spawn from its definition, the free and held
// states, the player's and the creatures' swings, the ribbon, the blood
// drops and the save image of its members.
#include "creatures/weapons/MeleeWeapon.h"

#include <cmath>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/ModelInstance.h"
#include "script/ScriptDict.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

// Runs a blade through its states: lying free with a physics body, held without one, and swinging.
// Spawn reads the definition and sets up the hit query, the ribbon and the blood drops; SetOwner
// gives up the body and Drop makes it again. A swing begins with StartSwing, which starts query
// and ribbon together, and is then advanced either by UpdateHeld from the weapon's own bones or by
// UpdateSwing and UpdateTail from a hand transform given by the caller. StopSwing ends both.
#define MELEE_WEAPON_LOG_ERROR(...)                                                                          \
    ::kyv::LogPrint("Pelnor/Weapons/MeleeWeaponBase", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

bool MeleeHitQuerySerializer::Save(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const {
    return static_cast<const MeleeHitQuery*>(context.member)->SaveState(image);
}

bool MeleeHitQuerySerializer::Restore(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const {
    auto* query = static_cast<MeleeHitQuery*>(context.member);
    const bool ok = query->RestoreState(image);
    // The image does not hold the owner. It is set even after a failed restore, since the query
    // uses it to leave the weapon's own hierarchy out and to name the inflictor.
    query->SetOwner(context.object->m_id);
    return ok;
}

constinit const MeleeHitQuerySerializer g_meleeHitQuerySerializer;

namespace {

class MeleeTailSerializer final : public DataDescSerializerT<BaseEntity> {
public:
    constexpr MeleeTailSerializer() = default;
    bool Save(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const override {
        return static_cast<const SlashTail*>(context.member)->SaveState(image);
    }
    bool Restore(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const override {
        return static_cast<SlashTail*>(context.member)->RestoreState(image);
    }
};

constinit const MeleeTailSerializer g_meleeTailSerializer;

using MeleeDesc = DataDescFor<MeleeWeaponBase>;
// What is saved beyond the base class's members. The skin index belongs here because
// SetBloodDropsRate sets it to -1 once used, and a loaded weapon must remember that.
constexpr DataDescEntry kMeleeWeaponEntries[] = {
    MeleeDesc::Field(&MeleeWeaponBase::m_owner, "m_owner", kDescSaved),
    MeleeDesc::Custom<&MeleeWeaponBase::m_meleeAttack>("m_meleeAttack", kDescSaved, &g_meleeHitQuerySerializer),
    MeleeDesc::Custom<&MeleeWeaponBase::m_slashTail>("m_slashTail", kDescSaved, &g_meleeTailSerializer),
    MeleeDesc::Field(&MeleeWeaponBase::m_hitBone, "m_hitBone", kDescSaved),
    MeleeDesc::Field(&MeleeWeaponBase::m_tailBone, "m_tailBone", kDescSaved),
    MeleeDesc::Field(&MeleeWeaponBase::m_bloodSkinIdx, "m_bloodSkinIdx", kDescSaved),
    MeleeDesc::Field(&MeleeWeaponBase::m_bloodDropsRate, "m_bloodDropsRate", kDescSaved),
    MeleeDesc::Field(&MeleeWeaponBase::m_bloodDrops, "m_bloodDrops", kDescSaved),
};

kyvUnk* CreateMeleeWeapon() {
    return new MeleeWeaponBase();
}

} // namespace

ClassInfo& MeleeWeaponBase::ClassRecord() {
    // Looked up once and kept. The result is dereferenced, so InstallMeleeWeaponClass must have
    // run before the first weapon is made or cast.
    static ClassInfo& record = *FindGameClass("MeleeWeaponBase");
    return record;
}

MeleeWeaponBase* MeleeWeaponBase::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<MeleeWeaponBase*>(object) : nullptr;
}

MeleeWeaponBase::MeleeWeaponBase() {
    SetClass(&ClassRecord());
    // Weapons do not stop lines of sight.
    m_flags2 = uint8_t(m_flags2 & ~kEntityBlocksSight);
}

MeleeWeaponBase::~MeleeWeaponBase() = default;

const DataDescHeader* MeleeWeaponBase::GetDataDesc() const {
    // Built on the first call and shared by all weapons, so the returned pointer stays valid.
    static const DataDescHeader desc =
        MakeDataDesc(kMeleeWeaponEntries, "MeleeWeaponBase", BaseEntity::GetDataDesc());
    return &desc;
}

void MeleeWeaponBase::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    m_flags = uint8_t(m_flags | kUsableFlag);
    const char* defName = GetDefName() != nullptr ? GetDefName() : "";
    if (GetModel() != nullptr) m_bloodSkinIdx = FindSkin(kBloodySkin);

    m_hitBone = 0;
    const char* hitBone = defTable.GetStringDef("hit_bone", nullptr);
    if (hitBone != nullptr && hitBone[0] != '\0') {
        m_hitBone = FindBone(hitBone);
        if (m_hitBone < 0) {
            MELEE_WEAPON_LOG_ERROR("'%s': joint '%s' not found! weapon won't be able to hit!", defName,
                                   hitBone);
            m_hitBone = 0;
        }
    }

    Vec3 scale;
    // The box is scaled about the local origin: bounds of -0.5 to 0.5 with a scale of 2 become -1
    // to 1. This must come before SetBox below, which copies these bounds into the hit query.
    if (defTable.GetVec3("box_scale", scale) && IsFinite(scale)) {
        const Vec3 min{m_localBoundsMin.x * scale.x, m_localBoundsMin.y * scale.y,
                       m_localBoundsMin.z * scale.z};
        const Vec3 max{m_localBoundsMax.x * scale.x, m_localBoundsMax.y * scale.y,
                       m_localBoundsMax.z * scale.z};
        SetLocalBounds(min, max);
    }
    float damage = kDefaultDamage;
    // A value that is not finite may already be in the variable, so the default is written again.
    if (!defTable.GetFloat("damage", damage) || !std::isfinite(damage)) damage = kDefaultDamage;
    // Reset comes first because it clears the box, damage and owner and changes the flags, all of
    // which are set right after it.
    m_meleeAttack.Reset();
    m_meleeAttack.SetFlags(kQueryFlags);
    m_meleeAttack.SetBox(m_localBoundsMin, m_localBoundsMax);
    m_meleeAttack.SetDamage(damage);
    m_meleeAttack.SetOwner(m_id);

    // The far end of the blade: the named bone, else the last one.
    m_tailBone = m_boneCount - 1;
    const char* tailBone = defTable.GetStringDef("tail_bone", nullptr);
    if (tailBone != nullptr && tailBone[0] != '\0') {
        const int32_t bone = FindBone(tailBone);
        // An unknown name leaves the last bone in place. A model without bones leaves -1.
        if (bone >= 0) m_tailBone = bone;
    }

    if (EffectEntity* drops = SpawnEffectEntityFromDef("blood_drops", false)) {
        // Made again with the weapon: the level file does not keep it.
        drops->m_flags = uint8_t(drops->m_flags | kEntityRuntime);
        // Nothing drips until SetBloodDropsRate gives a rate above 0.
        drops->SetRate(0.0f);
        // Needs the hit bone, so the drops are made after it has been resolved.
        BindChildToBone(m_hitBone, drops, this);
        m_bloodDrops = drops->m_id;
    }
    m_slashTail.SetColor(kTailColour);
}

void MeleeWeaponBase::UpdateModelIfVisible() {
    BaseEntity::UpdateModelIfVisible();
    m_slashTail.Draw();
}

bool MeleeWeaponBase::InitPhysics() {
    // A held weapon has no body of its own, and that counts as success. Drop therefore has to
    // clear the owner before it calls this.
    if (EntityId::IsValid(m_owner)) return true;
    const bool ok = BaseEntity::InitPhysics();
    if (m_physicsObject != nullptr && PhysicsWorld::IsCallAllowed())
        m_physicsObject->SetCollisionGroup(kPhysicsGroupDebris);
    return ok;
}

// Damage is tested at the bones' current world transforms, so the pose and the weapon's place must
// be up to date before the call. The sword bit is added to whatever type the caller gives.
void MeleeWeaponBase::UpdateHeld(uint32_t damageType, float scale) {
    const GameTimer& timer = GetGameTimer();
    // A bone outside the skeleton (or -1) answers the identity.
    const Matrix4 hit = GetBoneWorldTransform(m_hitBone);
    m_meleeAttack.Update(hit, timer.GetDelta(), damageType | kDmgSword, scale, GetOwner());
    const Vec3 tail = GetBoneWorldTransform(m_tailBone).GetTranslation();
    m_slashTail.Update(hit.GetTranslation(), tail, timer.GetGameTime(), timer.GetDelta());
}

void MeleeWeaponBase::SetUseHighlight(int32_t level) {
    if (m_modelInstance == nullptr) return;
    m_modelInstance->SetHighlighted(level >= 1);
}

void MeleeWeaponBase::SetHidden(bool hidden) {
    BaseEntity::SetHidden(hidden);
    // The effect is held by id and may be gone, so it is looked up at each use.
    auto* drops = KyvCast<EffectEntity>(EntityId::Get(m_bloodDrops));
    if (drops == nullptr) return;
    if (hidden) {
        drops->Stop();
        return;
    }
    drops->Restart(false);
    // Takes up the rate last given to SetBloodDropsRate; a negative one counts as 0.
    drops->SetRate(std::fmax(m_bloodDropsRate, 0.0f));
}

// Takes the weapon out of the physics world, for a null owner as well; Drop is the call that gives
// it a body again.
void MeleeWeaponBase::SetOwner(BaseEntity* owner) {
    m_owner = owner != nullptr ? owner->m_id : EntityId{};
    EndAllTouches();
    ReleasePhysics();
}

void MeleeWeaponBase::Drop(const Vec3& velocity) {
    StopSwing();
    if (auto* drops = KyvCast<EffectEntity>(EntityId::Get(m_bloodDrops))) drops->Stop();
    m_owner = EntityId{};
    // With these bits left set the new body would be static or kinematic and would not fall.
    m_physicsFlags &= ~(kDefPhysicsStatic | kDefPhysicsKinematic);
    InitPhysics();
    // The base version is called on purpose: this class's SetHidden would restart the drops just
    // stopped.
    BaseEntity::SetHidden(false);
    SetAlpha(1.0f);
    SetRelationshipGroup(0);
    // Comes after InitPhysics because the speeds need the new body. A zero velocity also leaves
    // out the random spin.
    if (velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f) {
        SetLinearVelocity(velocity);
        SetAngularVelocity(Vec3{RandUnit(), RandUnit(), RandUnit()});
    }
}

void MeleeWeaponBase::StartSwing(const Matrix4& hand) {
    // The hand transform stands for the weapon's own, so the bone is placed relative to it: a bone
    // at x = 1 and an unturned hand at x = 10 start the swing at x = 11. Bone 0 starts at the hand
    // itself.
    const Matrix4 bone = m_hitBone > 0 ? GetBoneLocalTransform(m_hitBone) : Matrix4::Identity();
    m_meleeAttack.Start(kSwingLife, bone * hand);
    // An end time on the game clock, not a duration, so UpdateTail must be given times from the
    // same clock.
    m_slashTail.Begin(GetGameTimer().GetGameTime() + kTailFeedTime);
}

void MeleeWeaponBase::StartSwing() {
    m_meleeAttack.Start(kSwingLife, GetBoneWorldTransform(m_hitBone));
    m_slashTail.Begin(GetGameTimer().GetGameTime() + kTailFeedTime);
}

void MeleeWeaponBase::StopSwing() {
    m_meleeAttack.Stop();
    if (m_slashTail.IsActive()) m_slashTail.Stop();
}

Matrix4 MeleeWeaponBase::CarriedBy(int32_t bone, const Matrix4& hand) {
    // Undoes the weapon's present transform and applies the hand's instead. With the weapon at x =
    // 5, the bone at x = 6 and the hand at x = 20, all unturned, the bone lands at x = 21.
    return GetBoneWorldTransform(bone) * GetWorldTransform().Inverse() * hand;
}

// The caller gives the time step, so a swing can be advanced in parts of a frame; the steps are
// what the swing's life is spent on.
void MeleeWeaponBase::UpdateSwing(const Matrix4& hand, float step, uint32_t damageType, float scale) {
    m_meleeAttack.Update(CarriedBy(m_hitBone, hand), step, damageType | kDmgSword, scale, GetOwner());
}

void MeleeWeaponBase::UpdateTail(const Matrix4& hand, float time, float step) {
    const Vec3 nearEdge = CarriedBy(m_hitBone, hand).GetTranslation();
    const Vec3 farEdge = CarriedBy(m_tailBone, hand).GetTranslation();
    m_slashTail.Update(nearEdge, farEdge, time, step);
}

void MeleeWeaponBase::SetBloodDropsRate(float rate) {
    // Kept as given, even when negative, for SetHidden to use later; the clamp applies to the
    // effect alone.
    m_bloodDropsRate = rate;
    if (auto* drops = KyvCast<EffectEntity>(EntityId::Get(m_bloodDrops)))
        drops->SetRate(std::fmax(rate, 0.0f));
    // The first rate above 0 changes to the bloody skin. Setting the index to -1 makes this happen
    // once, and a model without that skin, with a negative index, never changes.
    if (rate > 0.0f && m_bloodSkinIdx >= 0) {
        SetSkinIndex(m_bloodSkinIdx);
        m_bloodSkinIdx = -1;
    }
}

void MeleeWeaponBase::PlayChangeSound() {
    PlaySoundFromDef("change_sound", kChangeSoundChannel, 0u, 1.0f);
}

// The size and the factory must name the same class, and registration has to come before
// ClassRecord looks the name up.
bool InstallMeleeWeaponClass() {
    return InstallGameClass("MeleeWeaponBase", sizeof(MeleeWeaponBase), &CreateMeleeWeapon, nullptr, nullptr);
}

} // namespace kyv::game
