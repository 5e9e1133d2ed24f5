// TriggerHurt: its damage list, its timing, its hits and its saved list.
#include "entities/TriggerHurt.h"

#include <cmath>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "physics/GameDebugShapes.h"
#include "render/DebugDraw.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/game/OnFootPlayer.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr uint32_t kToolTextureTriggerHurt = 1;
constexpr float kDebugUvScale = 0.5f;
constexpr float kDebugOpacity = 0.15f;
// Has to equal what SaveState writes for one entry, an id value and a float time; RestoreState
// checks the count and skips surplus entries by it.
constexpr uint32_t kSavedEntryBytes = 8;
// Keeps the divisor in Hurt above zero: a victim centred exactly on the trigger's origin gets a
// zero direction, not a division by zero.
constexpr float kDirectionEpsilon = 1.1920929e-7f;

using TriggerHurtDesc = DataDescFor<TriggerHurt>;
// The damage list is not in this table, which is why SaveState and RestoreState carry it
// themselves.
constexpr DataDescEntry kTriggerHurtEntries[] = {
    TriggerHurtDesc::Field(&TriggerHurt::m_maxDamage, "m_maxDamage", kDescKeyed, "max_damage_per_second"),
    TriggerHurtDesc::Field(&TriggerHurt::m_minDamage, "m_minDamage", kDescKeyed, "min_damage_per_second"),
    TriggerHurtDesc::Field(&TriggerHurt::m_damageType, "m_damageType", kDescKeyed, "damage_type"),
    TriggerHurtDesc::Output(&TriggerHurt::m_hurtPlayerEvent, "m_hurtPlayerEvent", "OnHurtPlayer"),
};
constinit const DataDescHeader kTriggerHurtDataDesc =
    MakeDataDesc(kTriggerHurtEntries, "TriggerHurt", &g_triggerBaseDataDesc);

kyvUnk* CreateTriggerHurt() { return new TriggerHurt(); }

bool IsDamageable(const BaseEntity& entity) { return (entity.m_flags & kEntityDamageable) != 0; }

} // namespace

ClassInfo& TriggerHurt::ClassRecord() {
    static ClassInfo& record = *FindGameClass("TriggerHurt");
    return record;
}

TriggerHurt* TriggerHurt::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<TriggerHurt*>(object) : nullptr;
}

TriggerHurt::TriggerHurt() { SetClass(&ClassRecord()); }

const DataDescHeader* TriggerHurt::GetDataDesc() const { return &kTriggerHurtDataDesc; }

// The flag is cleared after the base's Spawn so that nothing set there survives; IsDamageable then
// keeps this trigger out of other hurt triggers' lists.
void TriggerHurt::Spawn(const ScriptDict& defTable) {
    TriggerBase::Spawn(defTable);
    m_flags = uint8_t(m_flags & ~kEntityDamageable);
    SetUpdating(false);
}

void TriggerHurt::AddToDamageList(BaseEntity& entity) {
    // An entity already listed keeps its countdown, so touching again does not bring its next hit
    // forward.
    for (int32_t i = 0; i < m_damageCount; ++i)
        if (m_damage[i].id == entity.m_id) return;
    if (m_damageCount >= kMaxEntries) {
        KYV_LOG_ERROR("TriggerHurt::AddToDamageList: Too many entities in TriggerHurt '%s'", GetName());
        return;
    }
    m_damage[m_damageCount++] = DamageEntry{entity.m_id, 0.0f};
}

// The index must be below m_damageCount. Later entries move down one place, so a loop that removes
// entry i must look at i again before advancing.
void TriggerHurt::RemoveEntry(int32_t index) {
    for (int32_t i = index; i + 1 < m_damageCount; ++i) m_damage[i] = m_damage[i + 1];
    --m_damageCount;
}

// The switch, the damageable flag and the filter are tested only here; once listed, an entity is
// hit without asking them again.
void TriggerHurt::StartTouch(BaseEntity* other) {
    if (!m_active || other == nullptr || !IsDamageable(*other) || !PassesFilter(other)) return;
    AddToDamageList(*other);
    SetUpdating(true);
}

void TriggerHurt::EndTouch(BaseEntity* other) {
    if (other == nullptr) return;
    for (int32_t i = 0; i < m_damageCount; ++i) {
        if (m_damage[i].id != other->m_id) continue;
        // A time still at zero marks an entry no update has hit, as Update leaves a positive time
        // behind. The updating list is left to the next Update, which sees the empty list.
        if (m_damage[i].time <= 0.0f) Hurt(*other);
        RemoveEntry(i);
        return;
    }
}

void TriggerHurt::Update() {
    const float delta = GetGameTimer().GetDelta();
    for (int32_t i = 0; i < m_damageCount;) {
        DamageEntry& entry = m_damage[i];
        entry.time -= delta;
        if (entry.time > 0.0f) {
            ++i;
            continue;
        }
        // The id is resolved only when a hit is due, so the entry of an entity that is gone may
        // stay until its countdown ends.
        BaseEntity* victim = EntityId::Get(entry.id);
        if (victim == nullptr) {
            RemoveEntry(i);
            continue;
        }
        // Set before the hit, so an EndTouch reached from inside Hurt finds a positive time and
        // does not hit twice. The overshoot is dropped: with 0.2 s frames the time runs 0.5, 0.3,
        // 0.1, -0.1, so hits come 0.6 s apart.
        entry.time = kHitInterval;
        Hurt(*victim);
        ++i;
    }
    if (m_damageCount == 0) SetUpdating(false);
}

void TriggerHurt::Hurt(BaseEntity& victim) {
    const Vec3 d = victim.GetCenter() - GetWorldTransform().GetTranslation();
    const Vec3 direction = d * (1.0f / std::sqrt(Dot(d, d) + kDirectionEpsilon));
    // Turns the type number into a one-bit mask: 3 gives 8. Numbers outside 0 to 31 give an empty
    // mask, since shifting by them would be undefined.
    const uint32_t type = m_damageType >= 0 && m_damageType < 32 ? 1u << m_damageType : 0u;
    DamageInfo damage;
    // The 0.5 is the share of a second one hit stands for and has to follow kHitInterval: 10 per
    // second makes 5 a hit.
    damage.InitWithDir(direction, Vec3{0.0f, 0.0f, 0.0f}, m_maxDamage * 0.5f, nullptr, this, type);
    victim.TakeDamage(damage);
    if (IsOnFootPlayer(&victim)) FireOutput(m_hurtPlayerEvent, &victim, this);
}

void TriggerHurt::Deactivate() {
    TriggerBase::Deactivate();
    // Entries still listed after the base's Deactivate go without a parting hit.
    m_damageCount = 0;
    SetUpdating(false);
}

void TriggerHurt::DrawDebug() {
    rend::Texture* texture = nullptr;
    if (const GameDebugShapes* shapes = GetGameDebugShapes())
        texture = shapes->GetToolTexture(kToolTextureTriggerHurt);
    rend::DebugDrawTexturedBox(BoundingBox{m_size * -0.5f, m_size * 0.5f}, GetWorldTransform(), texture,
                               kDebugUvScale, kDebugOpacity);
    // Calls Touchable's directly, because TriggerBase's would draw its own tool texture over this
    // one.
    Touchable::DrawDebug();
}

bool TriggerHurt::SaveState(BinaryBuffer& image) {
    if (!TriggerBase::SaveState(image)) return false;
    if (!image.WriteValue(uint32_t(m_damageCount))) return false;
    for (int32_t i = 0; i < m_damageCount; ++i) {
        if (!image.WriteValue(m_damage[i].id.value) || !image.WriteValue(m_damage[i].time)) return false;
    }
    return true;
}

bool TriggerHurt::RestoreState(BinaryBuffer& image) {
    if (!TriggerBase::RestoreState(image)) return false;
    uint32_t count = 0;
    if (!image.ReadValue(count)) return false;
    // Dividing the bytes left avoids the overflow a multiplication could have: 0x20000001 * 8
    // wraps to 8 in 32 bits.
    if (count > image.GetRemaining() / kSavedEntryBytes) return false;
    const uint32_t kept = count < uint32_t(kMaxEntries) ? count : uint32_t(kMaxEntries);
    m_damageCount = 0;
    for (uint32_t i = 0; i < kept; ++i) {
        DamageEntry entry;
        if (!image.ReadValue(entry.id.value) || !image.ReadValue(entry.time)) return false;
        // An infinite time would never count down; zero makes the entry due at the next update.
        if (!std::isfinite(entry.time)) entry.time = 0.0f;
        m_damage[m_damageCount++] = entry;
    }
    // Surplus entries are stepped over so that the next reader starts in the right place: of 70
    // saved, 64 are kept and 6 * 8 = 48 bytes skipped.
    if (!image.SetReadPos(image.GetReadPos() + (count - kept) * kSavedEntryBytes)) return false;
    // The pending hits go on from where they were saved.
    if (m_damageCount > 0) SetUpdating(true);
    return true;
}

bool InstallTriggerHurtClass() {
    return InstallGameClass("TriggerHurt", sizeof(TriggerHurt), &CreateTriggerHurt, nullptr, nullptr);
}

} // namespace kyv::game
