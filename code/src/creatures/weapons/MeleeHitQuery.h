#pragma once
// One tracked melee swing: a box carried by a moving transform (a blade's
// bone, a claw), the swing's remaining life, the last transform it was
// tested at, the direction it moves in and the entities it has hit. Each
// Update steps from the last transform to the new one (every 12 ms with
// sub-stepping); a step that moved 0.01 or more on some axis tests its box
// against the bodies of characters, hit boxes, props and vehicles, and
// damages each entity it meets once a swing (at most 16, never the owner or
// its hierarchy). The on-foot player is recorded through the first flag
// byte. A value type embedded by melee weapons and creatures; allocates
// nothing. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/EntityId.h"

namespace kyv {
class BinaryBuffer;
class Cvar;
} // namespace kyv

namespace kyv::ai {
class BaseEntity;
}

namespace kyv::game {

class MeleeHitQuery {
public:
    static constexpr int32_t kMaxHits = 16;
    // Flag bits: 0x10 sub-steps the swing; a reset sets 0x04, 0x08 and
    // 0x10 and keeps 0x80.
    static constexpr uint8_t kFlagSubSteps = 0x10;
    static constexpr uint8_t kResetFlags = 0x04 | 0x08 | 0x10;
    static constexpr uint8_t kKeptFlags = 0x80;
    // Sub-steps a second (one every 12 ms).
    static constexpr float kStepsPerSecond = 83.333336f;
    // The smallest move on some axis that tests the box.
    static constexpr float kMinMove = 0.01f;
    static constexpr float kResetHalfBox = 0.2f;
    // Debug drawing (cl_debugMelee): seconds, and the colours of the start,
    // the intermediate steps and the last step with and without new hits.
    static constexpr float kDebugDuration = 0.15f;
    static constexpr uint32_t kDebugStartColour = 0xFF008000u;
    static constexpr uint32_t kDebugStepColour = 0xFFAAAAAAu;
    static constexpr uint32_t kDebugHitColour = 0xFFFF0000u;
    static constexpr uint32_t kDebugMissColour = 0xFF00FF00u;
    // The bodies the box meets: non-static bodies of groups 0 (entity
    // bodies), 6 (characters), 7 (hit boxes) and 13 (vehicles).
    static constexpr uint32_t kBodyKinds = 2u;
    static constexpr uint32_t kBodyMask = 0x1u | 0x40u | 0x80u | 0x2000u;
    // The save image: flags (1), life, damage (4 each), box (24), the two
    // flag bytes, the previous hit count (4), the direction (12), the
    // transform (48), the hit count (4), then 4 bytes a hit id.
    static constexpr uint32_t kFixedSaveSize = 103;

    // Reset.
    MeleeHitQuery() { Reset(); }

    // Box ±0.2 round the origin, identity transform, no owner, no hits,
    // life and damage 0; the flags become 0x1C (0x80 kept).
    void Reset();
    // A new swing of the given life from the transform: no hits, direction
    // zero, both flag bytes cleared. cl_debugMelee draws the box there.
    void Start(float life, const Matrix4& transform);
    // Ends the swing (life 0); the hits stay readable.
    void Stop() { m_life = 0.0f; }
    // Advances the swing to the transform over dt seconds and answers the
    // hits added by this call. A life of 0 or less answers 0 and changes
    // nothing. The hits take damage of the query's damage x damageScale of
    // damageType, from the owner as inflictor and the attacker (the owner
    // when null). A dt that is negative or not finite counts as 0.
    int32_t Update(const Matrix4& transform, float dt, uint32_t damageType, float damageScale,
                   ai::BaseEntity* attacker);
    // A contact zone rather than a blow: spends dt of the life like Update,
    // then tests the box where the transform puts it (whether or not it
    // moved) and records every entity it meets that the swing has not hit
    // yet, without damage; the caller decides what a touch does. Answers the
    // hits added by this call (GetHitEntity reads them). A life of 0 or less
    // answers 0 and changes nothing; the direction is that of the last move
    // of 0.01 or more.
    int32_t Touch(const Matrix4& transform, float dt);
    // For the on-foot player the first flag byte; for others whether the
    // entity's id is in the hit list. False for null.
    bool WasHit(const ai::BaseEntity* entity) const;
    // The entity of the hit recorded index places after the previous
    // update's count; null when there is none or it is gone.
    ai::BaseEntity* GetHitEntity(int32_t index) const;

    // The save image (see above). RestoreState takes each item only while
    // the image holds it and answers false when it ends early. A hit count
    // outside 0..16, more ids than the bytes left hold, or a previous hit
    // count outside 0..hit count refuses the block: false, the query reset
    // (its owner kept, which the image does not hold).
    bool SaveState(BinaryBuffer& image) const;
    bool RestoreState(BinaryBuffer& image);

    void SetFlags(uint8_t flags) { m_flags = flags; }
    uint8_t GetFlags() const { return m_flags; }
    void SetBox(const Vec3& min, const Vec3& max) {
        m_boxMin = min;
        m_boxMax = max;
    }
    const Vec3& GetBoxMin() const { return m_boxMin; }
    const Vec3& GetBoxMax() const { return m_boxMax; }
    void SetOwner(ai::EntityId owner) { m_owner = owner; }
    ai::EntityId GetOwner() const { return m_owner; }
    // The bodies the box meets: body kinds (1 static and kinematic, 2 the
    // others) and collision group bits; kBodyKinds and kBodyMask unless the
    // owner chooses others (a ram that must notice walls). Not in the save
    // image and kept by Reset: the owner sets it at construction.
    void SetBodyFilter(uint32_t kinds, uint32_t mask) {
        m_bodyKinds = kinds;
        m_bodyMask = mask;
    }
    uint32_t GetBodyKinds() const { return m_bodyKinds; }
    uint32_t GetBodyMask() const { return m_bodyMask; }
    // Whether a step whose damage (damage x scale) is 0 still tests its box:
    // what it meets is recorded and takes no damage. Off by default (such a
    // step tests nothing). Not in the save image and kept by Reset.
    void SetRecordsWithoutDamage(bool on) { m_recordsWithoutDamage = on; }
    bool RecordsWithoutDamage() const { return m_recordsWithoutDamage; }
    void SetDamage(float damage) { m_damage = damage; }
    float GetDamage() const { return m_damage; }
    float GetLife() const { return m_life; }
    int32_t GetHitCount() const { return m_hitCount; }
    int32_t GetPrevHitCount() const { return m_prevHitCount; }
    ai::EntityId GetHitId(int32_t index) const {
        return index >= 0 && index < m_hitCount ? m_hits[index] : ai::EntityId{};
    }
    const Matrix4& GetPrevTransform() const { return m_prevTransform; }
    const Vec3& GetDirection() const { return m_direction; }
    bool WasPlayerHit() const { return m_playerHit != 0; }

    // cl_debugMelee (int 0..1, never saved).
    static Cvar& DebugCvar();

private:
    // The box at the step's transform against the bodies: every entity met
    // that may be hit is recorded and damaged.
    void HitAt(const Matrix4& step, const Vec3& position, float amount, uint32_t damageType,
               ai::BaseEntity* owner, ai::BaseEntity* attacker);
    // Whether the entity is recorded; records it (and the player's flag).
    bool Record(ai::BaseEntity* entity);

    uint8_t m_flags = kResetFlags;
    Vec3 m_boxMin;
    Vec3 m_boxMax;
    ai::EntityId m_owner;
    float m_damage = 0.0f;
    float m_life = 0.0f;
    int32_t m_hitCount = 0;
    ai::EntityId m_hits[kMaxHits];
    int32_t m_prevHitCount = 0;
    Matrix4 m_prevTransform;
    Vec3 m_direction;
    uint8_t m_playerHit = 0;
    uint8_t m_secondFlag = 0;
    uint32_t m_bodyKinds = kBodyKinds;
    uint32_t m_bodyMask = kBodyMask;
    bool m_recordsWithoutDamage = false;
};

} // namespace kyv::game
