#pragma once
// BaseCharacter: the walking-character base that the zombies, the creatures
// and the on-foot player derive from. An animated entity with a navigation
// hull, an eye and a view cone, gravity and a vertical speed, the elevator
// it stands on, one kinematic box body per model hit box (with a damage
// scale each), turning helpers, and the movement step every character runs
// once a frame over its capsule body (kyv::PhysicsCharacter).
//
// The entity's origin is the character's feet: the capsule body's feet
// position plus m_compensationalTranslationDown (the skin gap below the
// capsule), so that the model stands on what the body rests on. Placing the
// entity (SetPos, SetTransform, a level load) moves the body with it.
//
// The members of the record are saved through the data description; the
// body and the hit boxes are made again from the hull and the model. Not
// meant to be placed by itself: a derived class sets its hull in its
// constructor. Main thread only; changes to bodies are skipped while the
// physics world steps on another thread.
#include <cstdint>

#include "core/Math.h"
#include "render/RenderModel.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/EntityId.h"

namespace kyv {
class PhysicsCharacter;
class PhysicsObject;
struct CharacterMoveResult;
} // namespace kyv

namespace kyv::ai {
struct DamageInfo;
struct InputData;
} // namespace kyv::ai

namespace kyv::game {

// The data description of BaseCharacter (its saved members and the input
// Die), chained to the animated entity's; the characters chain theirs to it.
extern const ai::DataDescHeader g_baseCharacterDataDesc;

class BaseCharacter : public ai::AnimatedEntity {
public:
    static constexpr int32_t kNoHull = 7;
    static constexpr int32_t kDefaultClipMask = 2371;
    static constexpr float kMaxVerticalSpeed = 100.0f;
    // The push of the movement step for a body that is not dynamic takes the
    // definition's "mass", this by default.
    static constexpr float kDefaultMass = 80.0f;
    // A contact whose normal's up part is below this is a wall for the push.
    static constexpr float kWallNormalUp = 0.8f;
    static constexpr uint32_t kHitBoxDebugColour = 0xff00ff00u;
    static constexpr int32_t kMaxHitBoxes = int32_t(kMaxModelHitBoxes);

    // One hit box: its kinematic box body, the model hit box it stands for
    // and the scale the damage of a hit on it takes.
    struct HitBox {
        PhysicsObject* body = nullptr;
        int32_t modelHitBox = -1;
        float damageScale = 1.0f;
    };

    static ClassInfo& ClassRecord();
    static BaseCharacter* Cast(kyvUnk* object);

    BaseCharacter();
    // Destroys the hit boxes and the body.
    ~BaseCharacter() override;

    // --- Operations of the base entity ------------------------------------------
    const ai::DataDescHeader* GetDataDesc() const override;
    // The animated entity's spawn, then the keys wrap_world_transform,
    // eye_offset, eye_bone, view_segment, relationship_group and
    // hitbox_damage_scale (a table of scales by bone name, 1 for a bone it
    // does not name), m_compensationalTranslationDown, the capsule body of
    // the hull (none for hull 7 or without a physics world) and the hit
    // boxes of the model.
    void Spawn(const ScriptDict& def) override;
    void DrawDebug() override;
    // The world position raised by half the hull's height.
    Vec3 GetCenter() const override;
    // The body is the character's own: made at Spawn when the physics world
    // exists, else here (with the hit boxes). Answers false.
    bool InitPhysics() override;
    // Ends the touches, destroys the capsule body.
    void ReleasePhysics() override;
    // Resolves m_elevator, re-places the root bone and the hit boxes.
    void OnPhysicsMoved(PhysicsObject* body) override;
    // The body's feet follow the entity at once (no collision test).
    void SetPhysicsTransform(const Matrix4& matrix) override;
    void SetKinematicPhysicsTransform(const Matrix4& matrix) override;
    void OnBonesMovedPhysics(const ai::BoneBits& bones) override;
    // One byte: whether a body exists. On restore a byte 1 makes the body
    // again at the entity's place (when it has none), and the hit boxes of
    // the model when there are none (a loaded character is not spawned);
    // false when the byte is missing.
    bool SavePhysicsState(BinaryBuffer& image) override;
    bool RestorePhysicsState(BinaryBuffer& image) override;

    // --- Operations the character adds ------------------------------------------
    // 1 (the on-foot player answers 2).
    virtual int32_t GetCharacterKind() const;
    // 1.0: other characters' sight distances are multiplied by it.
    virtual float GetVisibilityScale() const;
    // Called by the movement step with the ground the body rests on:
    // m_elevator becomes the entity's id when it is an "Elevator", else -1.
    virtual void OnStandOn(BaseEntity* entity, float value, const Vec3& point);
    // Collision of the body on (group 6) or off (group 2); stored in
    // m_collisionEnabled.
    virtual void SetCollisionEnabled(bool on);
    // What the character met while moving (each entity once a step). The
    // zombies' "bumped" notification.
    virtual void OnTouchEntity(BaseEntity* entity);
    // Another character the step pushed, with the step's displacement.
    virtual void OnPushEntity(BaseEntity* entity, const Vec3& displacement);
    virtual void OnPushedBy(BaseCharacter* character);
    // 0.
    virtual int32_t ReservedQuery() const;
    // Multiplies the amount by the damage scale of the hit box whose body
    // the damage names (DamageHitBody); nothing with DMG_IGNORE_DAMAGE_SCALE
    // or for a body that is not one of this character's hit boxes. With
    // ai_debugHitBoxes the hit box is drawn with its name and scale.
    virtual void ApplyHitBoxDamageScale(ai::DamageInfo& damage);

    bool IsCollisionEnabled() const { return m_collisionEnabled; }

    // --- Death ---------------------------------------------------------------------
    // Killed with an empty damage record, when alive.
    void Kill();
    // Input "Die": Killed with 100 of DMG_GENERIC, when alive.
    void ActionDie(ai::InputData& data);

    // --- Movement ------------------------------------------------------------------
    // One frame's movement by the displacement (world, metres) with gravity,
    // slope pull, pushes and touches; the entity's position follows the
    // body. Nothing moves without a body or with collision off.
    void MoveStep(const Vec3& displacement, float dt);
    // m_elevMemory: the velocity of the elevator stood on, else zero.
    void UpdatePlatformVelocity();
    // The last step's result (contacts, touches, ground); cleared at every
    // step.
    const CharacterMoveResult& GetLastMove() const;

    // --- Turning ---------------------------------------------------------------------
    // Faces the direction at once, keeping the position.
    void FaceDirection(const Vec3& dir);
    // Turns by ComputeTurn(dir), the part dt / turnTime of it when turnTime
    // is above dt.
    void TurnToDirection(const Vec3& dir, float turnTime);
    // Turns by ComputeTurn(dir), at most degreesPerSecond x dt, about the
    // vertical axis.
    void TurnTowardsAtRate(const Vec3& dir, float degreesPerSecond);
    // Turns about the world's vertical axis by that many degrees (positive
    // turns the yaw up), keeping the position; nothing for 0 or a value that
    // is not finite.
    void TurnBy(float degrees);
    // Degrees: atan2(x, -z) of the direction.
    static float YawOf(const Vec3& dir);
    // Into -180..180 (360 added or taken away once).
    static float WrapYaw(float degrees);
    // The yaw of dir minus the character's yaw, wrapped.
    float ComputeTurn(const Vec3& dir) const;
    // The character's heading minus the heading toward the point, wrapped.
    float GetHeadingError(const Vec3& point) const;

    // --- Sight -----------------------------------------------------------------------
    // Without an eye bone: point raised by m_eyeOffset. With one: point plus
    // the eye bone's offset from the character's position.
    Vec3 GetEyePosition(const Vec3& point) const;
    // The cosine of the target's angle from the forward axis is above
    // m_halfAngleCos.
    bool IsInViewCone(const Vec3& target) const;

    // --- Hit boxes -------------------------------------------------------------------
    // Replaces the hit boxes by one kinematic box body per hit box of the
    // model (at most kMaxHitBoxes; a hit box whose bone the skeleton lacks
    // is left out), with the scales of the definition's hitbox_damage_scale
    // (null def: the entity's definition). Nothing while the world steps.
    void CreateHitBoxes(const ScriptDict* def);
    // Groups 7 (on) or 2 (off) with their masks.
    void EnableHitBoxes(bool on);
    // Each hit-box body to its bone's world matrix.
    void UpdateHitBoxes();
    void DestroyHitBoxes();
    int32_t GetHitBoxCount() const { return m_hitBoxCount; }
    const HitBox& GetHitBox(int32_t index) const { return m_hitBoxes[index]; }
    // The damage record's hit body: DamageInfo::m_reserved holds the body's
    // object id + 1 (0: none).
    static void SetDamageHitBody(ai::DamageInfo& damage, const PhysicsObject* body);
    static bool DamageNamesBody(const ai::DamageInfo& damage, const PhysicsObject* body);

    PhysicsCharacter* GetCharacterBody() const { return m_body; }

    // --- The record (saved through the data description) ------------------------
    int32_t m_hullType = kNoHull;
    float m_eyeOffset = 0.0f;
    int32_t m_eyeBone = -1;
    float m_halfAngleCos = 0.0f; // cos 90 degrees
    float m_verticalSpeed = 0.0f;
    bool m_gravityEnabled = true;
    Vec3 m_compensationalTranslationDown;
    int32_t m_clipMask = kDefaultClipMask;
    bool m_standingOnCollision = false;
    bool m_standingAux = false; // cleared with m_standingOnCollision
    bool m_collisionEnabled = true;
    ai::EntityId m_elevator;
    Vec3 m_elevMemory;

protected:
    // The capsule body of the hull at the entity's place; nothing for hull 7,
    // without a world, or when the body exists already.
    void CreateBody();
    // Bone 0 from the body's feet: the character's rotation, the feet plus
    // m_compensationalTranslationDown; then the hit boxes.
    void PlaceRootFromBody();

private:
    PhysicsCharacter* m_body = nullptr;
    CharacterMoveResult* m_move = nullptr; // the last step's result (owned)
    float m_mass = kDefaultMass;
    int32_t m_hitBoxCount = 0;
    HitBox m_hitBoxes[kMaxHitBoxes];
};

// Fills the class table's "BaseCharacter" row.
bool InstallBaseCharacterClass();

} // namespace kyv::game
