#pragma once
// Hand-held melee weapons (the player's sword, the blades of creatures): the
// weapon's hit box carried by its hit bone and tracked through one swing by a
// MeleeHitQuery, the slash-tail ribbon between the hit bone and the tail
// bone, a blood-drops effect on the hit bone and a bloody skin. A weapon
// lying in the level is a usable dynamic body in collision group 4; a held
// one has no body, follows its holder's bone and is driven by the holder
// (UpdateHeld for creatures, StartSwing/UpdateSwing/UpdateTail for the
// player). Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "creatures/weapons/MeleeHitQuery.h"
#include "creatures/weapons/SlashTail.h"
#include "render/ModelInstance.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityId.h"

namespace kyv::game {

// A MeleeHitQuery member of a data description (custom type): the query's
// own save form; a restored query swings for the entity that holds it again
// (the owner is not in its image). Weapons and creatures share it.
class MeleeHitQuerySerializer final : public ai::DataDescSerializerT<ai::BaseEntity> {
public:
    constexpr MeleeHitQuerySerializer() = default;
    bool Save(const ai::DataDescContext<ai::BaseEntity>& context, BinaryBuffer& image) const override;
    bool Restore(const ai::DataDescContext<ai::BaseEntity>& context, BinaryBuffer& image) const override;
};
extern const MeleeHitQuerySerializer g_meleeHitQuerySerializer;

class MeleeWeaponBase : public ai::BaseEntity {
public:
    static constexpr int32_t kUseableMelee = 2;
    static constexpr uint8_t kUsableFlag = ai::kEntityUsable;
    // The query's flags: 0x01, 0x02 and 0x04, without sub-steps.
    static constexpr uint8_t kQueryFlags = 0x01 | 0x02 | 0x04;
    static constexpr float kSwingLife = 1.0f;
    static constexpr float kTailFeedTime = 1.0f;
    static constexpr uint32_t kTailColour = 0x70101015u;
    static constexpr int32_t kChangeSoundChannel = 3;
    static constexpr float kDefaultDamage = 1.0f;
    static constexpr const char* kBloodySkin = "bloody";

    static ClassInfo& ClassRecord();
    static MeleeWeaponBase* Cast(kyvUnk* object);

    MeleeWeaponBase();
    // Frees the ribbon.
    ~MeleeWeaponBase() override;

    const ai::DataDescHeader* GetDataDesc() const override;
    // BaseEntity's spawn, then: usable; the bloody skin; hit_bone (ERROR
    // "'%s': joint '%s' not found! weapon won't be able to hit!" and bone 0
    // when the model lacks it; bone 0 without the key); box_scale scales the
    // local bounds per axis; damage (1); the query's box (the bounds),
    // damage and flags; tail_bone (the model's last bone without the key, or
    // when the model lacks the bone); the blood_drops effect at rate 0 on the
    // hit bone; the ribbon's colour.
    void Spawn(const ScriptDict& defTable) override;
    // The base's, then the ribbon's drawing.
    void UpdateModelIfVisible() override;
    int32_t GetUseableType() const override { return kUseableMelee; }
    // Held: no body (true). Free: BaseEntity's body, in collision group 4.
    bool InitPhysics() override;

    // --- Added virtual operations, in their order ---------------------------
    // A creature holder's per-frame update: the swing steps with the hit
    // bone's world transform over the frame (damageType | sword, the scale,
    // the holder as attacker), then the ribbon is fed the hit and tail bones'
    // world positions.
    virtual void UpdateHeld(uint32_t damageType, float scale);
    // Sets (level >= 1) or clears the model instance's highlight bit.
    virtual void SetUseHighlight(int32_t level);
    // Hides or shows the weapon and its children; showing restarts the blood
    // drops at their rate, hiding stops them.
    virtual void SetHidden(bool hidden);

    // --- Non-virtual operations ---------------------------------------------
    // The holder's id (-1 for none); the body and its touches are released.
    void SetOwner(ai::BaseEntity* owner);
    ai::BaseEntity* GetOwner() const { return ai::EntityId::Get(m_owner); }
    // The swing and the ribbon stop, the blood drops stop; no holder; a
    // dynamic body again, shown, opaque, relationship group 0; a non-zero
    // velocity is given with a random spin (0..1 on each axis).
    void Drop(const Vec3& velocity);
    // The player's swing: the hit bone's local transform (identity for bone
    // 0 or none) times the hand matrix starts the query for 1 s; the ribbon
    // is fed until now + 1 s.
    void StartSwing(const Matrix4& hand);
    // A creature's swing: the same from the hit bone's world transform.
    void StartSwing();
    // The swing ends; an active ribbon stops.
    void StopSwing();
    // The player's swing step: the hit bone's transform in the weapon's
    // frame, carried by the hand matrix.
    void UpdateSwing(const Matrix4& hand, float step, uint32_t damageType, float scale);
    // The player's ribbon: the hit and tail bones carried the same way.
    void UpdateTail(const Matrix4& hand, float time, float step);
    // The effect's rate (at least 0); a positive rate puts on the bloody
    // skin once.
    void SetBloodDropsRate(float rate);
    // The def's change_sound on channel 3 at full volume (nothing without it).
    void PlayChangeSound();

    MeleeHitQuery& GetQuery() { return m_meleeAttack; }
    const MeleeHitQuery& GetQuery() const { return m_meleeAttack; }
    SlashTail& GetTail() { return m_slashTail; }

    // Saved members, in their order.
    ai::EntityId m_owner;
    MeleeHitQuery m_meleeAttack;
    SlashTail m_slashTail;
    int32_t m_hitBone = -1;
    int32_t m_tailBone = -1;
    int32_t m_bloodSkinIdx = -1;
    float m_bloodDropsRate = 0.0f;
    ai::EntityId m_bloodDrops;

private:
    // The bone's world matrix in the weapon's frame, carried by the hand.
    Matrix4 CarriedBy(int32_t bone, const Matrix4& hand);
};

// Fills the class table's MeleeWeaponBase row; false when it could not.
bool InstallMeleeWeaponClass();

} // namespace kyv::game
