// The melee hit query: the swing's steps, its box test against the bodies
// of the physics world, the hit list and its save image.
#include "creatures/weapons/MeleeHitQuery.h"

#include <cmath>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsOverlap.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/DamageInfo.h"
#include "world/game/OnFootPlayer.h"

namespace kyv::game {

using ai::BaseEntity;
using ai::EntityId;

namespace {

// Follows a box along a swing and turns the bodies it overlaps into a list of entities hit. Start
// fixes the first transform, then Update cuts the way to the new one into steps, and HitAt
// collects, records and damages what the box meets at a step. Touch shares the life, the hit list
// and Record, but tests one place and deals no damage. The count kept at the start of a call
// divides old hits from new ones, which is how GetHitEntity finds the latest. SaveState and
// RestoreState carry a swing over a saved game.
Cvar g_clDebugMelee("cl_debugMelee", "0", "Draws the melee weapons' hit boxes", CVAR_NOSAVE, 0, 1);
// Registered for the game's settings; nothing reads it.
Cvar g_gameBaseHitImpulse("game_baseHitImpulse", "200", "Impulse of a melee hit", CVAR_NOSAVE, -3.4028235e38f,
                          3.4028235e38f);

// Bounds the sub-step count: a caller's huge or broken dt must not turn
// into an unbounded loop or an out-of-range float-to-int conversion.
constexpr float kMeleeMaxSubSteps = 1000.0f;

// Axes are compared singly, not the length: a move of 0.009 on all three is about 0.0156 long and
// still does not count. A move that passes has a length of at least 0.01, so callers can divide by
// it.
bool MeleeMovedEnough(const Vec3& move) {
    return std::fabs(move.x) >= MeleeHitQuery::kMinMove || std::fabs(move.y) >= MeleeHitQuery::kMinMove ||
           std::fabs(move.z) >= MeleeHitQuery::kMinMove;
}

} // namespace

Cvar& MeleeHitQuery::DebugCvar() {
    return g_clDebugMelee;
}

void MeleeHitQuery::Reset() {
    // Flags 0xA1 become 0x80 | 0x1C = 0x9C. The old value is read here, so the constructor depends
    // on the member's initializer having run.
    m_flags = uint8_t((m_flags & kKeptFlags) | kResetFlags);
    m_boxMin = Vec3{-kResetHalfBox, -kResetHalfBox, -kResetHalfBox};
    m_boxMax = Vec3{kResetHalfBox, kResetHalfBox, kResetHalfBox};
    m_owner = EntityId{};
    m_damage = 0.0f;
    m_life = 0.0f;
    m_hitCount = 0;
    for (EntityId& id : m_hits) id = EntityId{};
    m_prevHitCount = 0;
    m_prevTransform = Matrix4::Identity();
    m_direction = Vec3{};
    m_playerHit = 0;
    m_secondFlag = 0;
}

// Box, damage, owner, flags and body filter are left as they were, so they must be set before the
// swing is used.
void MeleeHitQuery::Start(float life, const Matrix4& transform) {
    m_life = life;
    m_hitCount = 0;
    for (EntityId& id : m_hits) id = EntityId{};
    m_prevHitCount = 0;
    m_playerHit = 0;
    m_secondFlag = 0;
    // The first Update measures its move from here; without this the box would sweep from where
    // the last swing ended.
    m_prevTransform = transform;
    m_direction = Vec3{};
    if (g_clDebugMelee.GetInt() != 0)
        DebugDraw_AddTransformedAabb(m_boxMin, m_boxMax, transform, kDebugStartColour, kDebugDuration);
}

int32_t MeleeHitQuery::Update(const Matrix4& transform, float dt, uint32_t damageType, float damageScale,
                              BaseEntity* attacker) {
    // Written as a negation so that a NaN life also counts as ended.
    if (!(m_life > 0.0f)) return 0;
    // A negative dt would lengthen the swing, and a NaN would spread into the life and end it.
    if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
    // Life is spent before the test, so the call that uses it up still hits: with 0.01 left and a
    // dt of 0.016 this call sweeps and the next one answers 0.
    m_life -= dt;
    BaseEntity* owner = EntityId::Get(m_owner);
    if (attacker == nullptr) attacker = owner;
    const int32_t before = m_hitCount;
    // The hits of the previous update are read through GetHitEntity until
    // this one: its count starts here.
    m_prevHitCount = before;

    int32_t steps = 1;
    // A dt of 0.016 gives 1.33, so 2 steps; 0.033 gives 2.75, so 3. A dt of 0 gives no step at
    // all: the previous transform stays and the next call covers the move.
    if ((m_flags & kFlagSubSteps) != 0)
        steps = int32_t(std::ceil(std::fmin(dt * kStepsPerSecond, kMeleeMaxSubSteps)));

    // Every step interpolates from where the swing stood at the call.
    const Matrix4 start = m_prevTransform;
    const Quat fromRotation = Quat::FromMatrix(start);
    const Quat toRotation = Quat::FromMatrix(transform);
    const Vec3 fromPosition = start.GetTranslation();
    const Vec3 toPosition = transform.GetTranslation();
    const bool debug = g_clDebugMelee.GetInt() != 0;

    for (int32_t k = 1; k <= steps; ++k) {
        Matrix4 step = transform;
        // The last step keeps the given transform itself, so the swing ends exactly there without
        // interpolation error.
        if (k < steps) {
            const float t = float(k) / float(steps);
            step = Quat::Slerp(fromRotation, toRotation, t).ToMatrix();
            step.SetTranslation(fromPosition + (toPosition - fromPosition) * t);
        }
        const Vec3 position = step.GetTranslation();
        // Measured from the last step that counted, not from the last step. Moves of 0.004 on one
        // axis add up: 0.004 and 0.008 are passed over, 0.012 is tested.
        const Vec3 move = position - m_prevTransform.GetTranslation();
        if (MeleeMovedEnough(move) && m_hitCount < kMaxHits) {
            // HitAt puts this direction into the damage, so it must be set before the call.
            m_direction = move * (1.0f / std::sqrt(Dot(move, move)));
            m_prevTransform = step;
            const float amount = m_damage * damageScale;
            if (amount > 0.0f || m_recordsWithoutDamage)
                HitAt(step, position, amount, damageType, owner, attacker);
        }
        if (debug) {
            const uint32_t colour =
                k < steps ? kDebugStepColour : (m_hitCount > before ? kDebugHitColour : kDebugMissColour);
            DebugDraw_AddTransformedAabb(m_boxMin, m_boxMax, step, colour, kDebugDuration);
        }
    }
    return m_hitCount - before;
}

int32_t MeleeHitQuery::Touch(const Matrix4& transform, float dt) {
    if (!(m_life > 0.0f)) return 0;
    if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
    m_life -= dt;
    const int32_t before = m_hitCount;
    m_prevHitCount = before;
    const Vec3 move = transform.GetTranslation() - m_prevTransform.GetTranslation();
    // A smaller move keeps the earlier direction instead of replacing it with noise.
    if (MeleeMovedEnough(move)) m_direction = move * (1.0f / std::sqrt(Dot(move, move)));
    // Taken on every live call, unlike in Update, so small moves do not add up here.
    m_prevTransform = transform;
    if (m_hitCount >= kMaxHits) return 0;

    OverlapResultList found;
    PhysicsShared_OverlapOrientedBox(found, MakeOrientedBox(BoundingBox{m_boxMin, m_boxMax}, transform),
                                     kBodyKinds, kBodyMask);
    BaseEntity* owner = EntityId::Get(m_owner);
    for (uint32_t i = 0; i < found.m_count && m_hitCount < kMaxHits; ++i) {
        auto* entity =
            found.m_objects[i] != nullptr ? static_cast<BaseEntity*>(found.m_objects[i]->m_owner) : nullptr;
        if (entity == nullptr || entity->IsRemoved()) continue;
        if (owner != nullptr && BaseEntity::IsSameHierarchy(owner, entity)) continue;
        // An entity with several bodies in the box comes up several times; Record refuses the
        // repeats, so it fills one place.
        Record(entity);
    }
    if (g_clDebugMelee.GetInt() != 0)
        DebugDraw_AddTransformedAabb(m_boxMin, m_boxMax, transform,
                                     m_hitCount > before ? kDebugHitColour : kDebugMissColour,
                                     kDebugDuration);
    return m_hitCount - before;
}

void MeleeHitQuery::HitAt(const Matrix4& step, const Vec3& position, float amount, uint32_t damageType,
                          BaseEntity* owner, BaseEntity* attacker) {
    OverlapResultList found;
    PhysicsShared_OverlapOrientedBox(found, MakeOrientedBox(BoundingBox{m_boxMin, m_boxMax}, step),
                                     m_bodyKinds, m_bodyMask);
    // The entities first, by id: a damaged entity may die, release its
    // bodies and take others with it before the next one is reached.
    EntityId met[OverlapResultList::kCapacity];
    // Repeats of one entity are kept at this stage and fall out in the second loop through Record.
    uint32_t metCount = 0;
    for (uint32_t i = 0; i < found.m_count; ++i) {
        auto* entity =
            found.m_objects[i] != nullptr ? static_cast<BaseEntity*>(found.m_objects[i]->m_owner) : nullptr;
        if (entity == nullptr || entity->IsRemoved()) continue;
        if (owner != nullptr && BaseEntity::IsSameHierarchy(owner, entity)) continue;
        met[metCount++] = entity->m_id;
    }
    ai::DamageInfo damage;
    // One damage record serves all hits of the step; its position is the origin of the box's
    // transform, not a point of contact.
    damage.InitWithDir(m_direction, position, amount, owner, attacker, damageType);
    for (uint32_t i = 0; i < metCount && m_hitCount < kMaxHits; ++i) {
        BaseEntity* entity = EntityId::Get(met[i]);
        // The id is resolved again because an earlier hit may have removed this entity. Recording
        // comes before the damage, so the hit stays listed even if the entity dies of it.
        if (entity == nullptr || entity->IsRemoved() || !Record(entity)) continue;
        if (amount > 0.0f) entity->TakeDamage(damage);
    }
}

bool MeleeHitQuery::Record(BaseEntity* entity) {
    const bool player = ai::IsOnFootPlayer(entity);
    // The player is matched by the flag and not by id, so one swing takes a single player hit even
    // if the id differs.
    if (player ? m_playerHit != 0 : WasHit(entity)) return false;
    if (m_hitCount >= kMaxHits) return false;
    // The player's id goes in the list too, so it uses one of the 16 places and GetHitEntity can
    // answer it.
    m_hits[m_hitCount++] = entity->m_id;
    if (player) m_playerHit = 1;
    return true;
}

bool MeleeHitQuery::WasHit(const BaseEntity* entity) const {
    if (entity == nullptr) return false;
    if (ai::IsOnFootPlayer(entity)) return m_playerHit != 0;
    for (int32_t i = 0; i < m_hitCount; ++i)
        if (m_hits[i] == entity->m_id) return true;
    return false;
}

BaseEntity* MeleeHitQuery::GetHitEntity(int32_t index) const {
    // With a previous count of 2 and 5 hits, indices 0 to 2 read places 2 to 4 and index 3 answers
    // null.
    const int32_t at = m_prevHitCount + index;
    if (index < 0 || at < 0 || at >= m_hitCount) return nullptr;
    return EntityId::Get(m_hits[at]);
}

// The order is the format: RestoreState reads the same items in the same order. Three hits make
// 103 + 12 = 115 bytes.
bool MeleeHitQuery::SaveState(BinaryBuffer& image) const {
    bool ok = image.WriteByte(m_flags) && image.WriteValue(m_life) && image.WriteValue(m_damage);
    ok = ok && image.WriteVec3(m_boxMin) && image.WriteVec3(m_boxMax);
    ok = ok && image.WriteByte(m_playerHit) && image.WriteByte(m_secondFlag) &&
         image.WriteValue(m_prevHitCount);
    ok = ok && image.WriteVec3(m_direction) && image.WriteMatrix43(m_prevTransform);
    ok = ok && image.WriteValue(m_hitCount);
    for (int32_t i = 0; ok && i < m_hitCount; ++i) ok = image.WriteValue(m_hits[i].value);
    return ok;
}

bool MeleeHitQuery::RestoreState(BinaryBuffer& image) {
    // Read into a copy; the query takes it once it is known to be sound.
    MeleeHitQuery read = *this;
    // The copy began as the current query, so items a short image does not reach keep their
    // present values, as do the owner and the body filter.
    bool whole = image.ReadByte(read.m_flags) && image.ReadValue(read.m_life) &&
                 image.ReadValue(read.m_damage) && image.ReadVec3(read.m_boxMin) &&
                 image.ReadVec3(read.m_boxMax) && image.ReadByte(read.m_playerHit) &&
                 image.ReadByte(read.m_secondFlag) && image.ReadValue(read.m_prevHitCount) &&
                 image.ReadVec3(read.m_direction);
    if (whole) {
        // The rows that are there are taken (ReadMatrix43 stops at the first
        // missing one).
        whole = image.ReadMatrix43(read.m_prevTransform);
    }
    bool refused = false;
    if (whole) {
        int32_t count = 0;
        whole = image.ReadValue(count);
        if (whole) {
            // Checked before any id is read, so the loop cannot run past the array or the image. A
            // count of 5 needs 20 bytes; with 12 left the block is refused.
            if (count < 0 || count > kMaxHits || uint64_t(count) * 4u > image.GetRemaining()) {
                refused = true;
            } else {
                read.m_hitCount = count;
                for (int32_t i = 0; i < count; ++i) image.ReadValue(read.m_hits[i].value);
                for (int32_t i = count; i < kMaxHits; ++i) read.m_hits[i] = EntityId{};
            }
        }
    }
    // Runs for a short image too, where the hit count may still be the query's own. GetHitEntity
    // and the save rely on this range.
    if (read.m_prevHitCount < 0 || read.m_prevHitCount > read.m_hitCount) refused = true;
    if (refused) {
        // Reset clears the owner, so it is set aside first.
        const EntityId owner = m_owner;
        Reset();
        m_owner = owner;
        return false;
    }
    *this = read;
    // False here means the image ended early but what was read has been taken; a refused block has
    // already returned above.
    return whole;
}

} // namespace kyv::game
