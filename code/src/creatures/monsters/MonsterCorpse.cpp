// BaseMonster: the corpse's side of a harvest (user, genes, chest), the
// fatality queries, swarm isolation (the input, its start state, the
// countdown to the explosion and the highlight of the isolated creature)
// and the corpse's dissolve state.
#include <cmath>

#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/monsters/Squad.h"
#include "render/ModelInstance.h"
#include "script/ScriptDict.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/StateNames.h"

namespace kyv::game {

using namespace ai;

namespace {

// The entity flag of what the on-foot player may use (a harvestable corpse).
constexpr uint8_t kCorpseHarvestable = 0x80;

// Model-instance effect bits.
constexpr uint32_t kCorpseIsolationBit = 0x1000000u;
// The mask spans two adjacent bits, 0x1000000 and 0x2000000. Starting the highlight passes only
// the lower one as the value, and ending it passes 0 under the same mask.
constexpr uint32_t kCorpseIsolationBits = 0x3000000u;
// The dissolve pin and controller of the corpse's materials.
constexpr uint32_t kCorpseDissolvePin = 13;
constexpr uint32_t kCorpseDissolveController = 1;

constexpr float kCorpseDefaultDissolveTime = 5.0f;
constexpr float kCorpseForcedDissolveDelay = 1.0f;
// StateDissolve uses the seconds left directly as a fraction, which works only while this is 1.
// Another length would need a division there.
constexpr float kCorpseFadeSeconds = 1.0f;

constexpr float kCorpseFatalityHealthShare = 0.5f;
constexpr uint32_t kCorpseFatalityDamage = kDmgGeneric | kDmgNeverGib;
// RollGibOdds: the odds (Rand() % 100 below them) and the health limits.
constexpr int32_t kCorpseGibExplosionOdds = 50;
constexpr int32_t kCorpseGibOdds = 30;
// Used when RollGibOdds gets a nonzero flag; the milder limit below serves flag 0.
constexpr float kCorpseGibHealthKilling = -200.0f;
constexpr float kCorpseGibHealth = -100.0f;
constexpr float kCorpseFatalityMaxYaw = 75.0f;
constexpr float kCorpseFatalityMaxHeight = 0.2f;
constexpr Vec3 kCorpseFatalityDisp{0.0f, 0.0f, -1.5535f};

// The isolation's length, its warning (the last tenth) and the pulse speed.
constexpr float kCorpseIsolationSeconds = 10.0f;
constexpr float kCorpseWarningShare = 0.1f;
constexpr float kCorpsePulseRate = 4.0f;
constexpr float kCorpsePulseStart = 1e-6f;
// The relationship group of an isolated creature.
constexpr int32_t kCorpseIsolatedGroup = 31;
constexpr int32_t kCorpseActivitySwarmIsolate = 181;

constexpr int32_t kCorpseSoundKey = 0;
constexpr uint32_t kCorpseSoundMode = 3;

float CorpseNow() {
    return GetGameTimer().GetGameTime();
}

} // namespace

// --- The corpse -----------------------------------------------------------------------------

void BaseMonster::OnHarvested(BaseEntity* harvester) {
    // The output fires while the corpse is still flagged harvestable and still has its user; both
    // are cleared afterwards. StateDissolve's stage 1 waits for that cleared flag before it
    // dissolves a marked corpse early.
    FireOutput(m_harvestedEvent, harvester, this);
    BaseEntity::m_flags = uint8_t(BaseEntity::m_flags & ~kCorpseHarvestable);
    m_corpseUser = EntityId();
}

// The user is kept as an id and looked up again on each query, so no pointer is held between
// frames. Null clears it.
void BaseMonster::SetCorpseUser(BaseEntity* user) {
    m_corpseUser = user != nullptr ? user->m_id : EntityId();
}

BaseEntity* BaseMonster::GetCorpseUser() const {
    return EntityId::Get(m_corpseUser);
}

int32_t BaseMonster::GetCorpseGenes() const {
    const ScriptDict* table = GetDefTable();
    int32_t genes = 0;
    if (table == nullptr || !table->GetInt("corpse_genes", genes)) return 0;
    return genes;
}

Vec3 BaseMonster::GetChestPos() {
    // The bone index came from the model at spawn; a restored or changed
    // model may have fewer bones.
    if (m_corpseChestBone >= 0 && m_corpseChestBone < m_boneCount)
        return GetBoneWorldTransform(m_corpseChestBone).GetTranslation();
    return GetCenterPos();
}

void BaseMonster::SetHarvestHighlight(int32_t level) {
    if (m_modelInstance == nullptr) return;
    m_modelInstance->SetHighlighted(level > 0);
}

// --- Fatality -------------------------------------------------------------------------------

bool BaseMonster::CanDoFatality(BaseEntity* player) const {
    if (player == nullptr || HasFatality() == 0 || IsDead()) return false;
    if (DbgAlwaysFatalityCvar().GetInt() == 0) {
        const float share = GetDefFloat("fatality_health_percent", kCorpseFatalityHealthShare);
        // The share applies to maximum health: with the default 0.5 and a maximum of 80, health 40
        // passes and 41 does not. The negated comparison also refuses a NaN.
        if (!(m_health <= share * m_maxHealth)) return false;
    }
    const Vec3 at = player->GetWorldPosition();
    if (!(std::fabs(GetYawTo(at)) <= kCorpseFatalityMaxYaw)) return false;
    const float height = at.y - const_cast<BaseMonster*>(this)->GetWorldPosition().y;
    // The limit counts both ways, so a player standing 0.3 above or below is refused.
    return std::fabs(height) <= kCorpseFatalityMaxHeight;
}

// Kills with damage equal to the remaining health, typed never-gib so that RollGibOdds with flag 0
// answers false. With a character body the full harvest bookkeeping runs; without one only the
// output fires. The fatality bit is in the unqualified m_flags, a different field from
// BaseEntity::m_flags, which holds the harvestable bit.
void BaseMonster::FinishFatalityWithKill(BaseEntity* player) {
    DamageInfo damage;
    damage.Init(player, player, m_health, kCorpseFatalityDamage);
    Killed(damage);
    if (GetCharacterBody() != nullptr)
        OnHarvested(player);
    else
        FireOutput(m_harvestedEvent, player, this);
    m_flags = uint8_t(m_flags & ~kFlagFatality);
}

// A nonzero flag gives explosions their own 50 in 100 odds and ignores the never-gib bit; with
// flag 0 that bit wins even over always-gib. For plain damage at health -150, flag 0 rolls 30 in
// 100, while a nonzero flag answers false because -150 is not below -200.
bool BaseMonster::RollGibOdds(const DamageInfo& damage, int32_t flag) const {
    if (flag != 0) {
        if ((damage.m_type & kDmgAlwaysGib) != 0) return true;
        if ((damage.m_type & kDmgExplosion) != 0) return Rand() % 100 < kCorpseGibExplosionOdds;
        return m_health < kCorpseGibHealthKilling && Rand() % 100 < kCorpseGibOdds;
    }
    if ((damage.m_type & kDmgNeverGib) != 0) return false;
    if ((damage.m_type & kDmgAlwaysGib) != 0) return true;
    return m_health < kCorpseGibHealth && Rand() % 100 < kCorpseGibOdds;
}

Vec3 BaseMonster::GetFatalityDisp() const {
    const ScriptDict* table = GetDefTable();
    Vec3 disp;
    if (table == nullptr || !table->GetVec3("fatality_disp", disp) || !std::isfinite(disp.x) ||
        !std::isfinite(disp.y) || !std::isfinite(disp.z))
        return kCorpseFatalityDisp;
    return disp;
}

// --- Swarm isolation ------------------------------------------------------------------------

void BaseMonster::ActionIsolateFromSwarm(InputData& data) {
    (void)data;
    // A corpse is not isolated: its thread runs only the dissolve.
    if (IsDead() || (m_perceptionFlags & kPerceptSwarmIsolated) != 0) return;
    // Must be set before the state change, because the start state copies it into the running
    // timer.
    m_swarmIsolateFullTime = kCorpseIsolationSeconds;
    ChangeState(kStateSwarmIsolateStart, true);
}

// Counts the isolation down and answers true once it has killed the creature. For a 10 second
// isolation the pulse is kept alive until 1 second is left, then the warning ramp takes over.
bool BaseMonster::UpdateSwarmIsolation() {
    m_swarmIsolateTimer -= GetGameTimer().GetDelta();
    if (m_swarmIsolateTimer <= 0.0f) {
        // The player's explosion ends the isolation; no on-foot player is
        // known to the creatures, so the record names nobody.
        DamageInfo blast;
        blast.Init(nullptr, nullptr, m_health, kDmgExplosion | kDmgAlwaysGib);
        Killed(blast);
        return true;
    }
    const float warning = kCorpseWarningShare * m_swarmIsolateFullTime;
    if (m_swarmIsolateTimer > warning) {
        KeepIsolationHighlight();
        return false;
    }
    // Here 0 < timer <= warning, so warning is above 0.
    m_isolateHighlightTime = 0.0f;
    // The ramp runs from -0.25 at the start of the warning towards -0.8 at its end; with half the
    // warning left it is -0.525. It starts at the value where the full pulse is capped.
    if (m_modelInstance != nullptr)
        m_modelInstance->SetHighlightValue(-(0.25f + 0.55f * (1.0f - m_swarmIsolateTimer / warning)));
    return false;
}

// Renews the pulse for one more update. Zero means off and starts it with a tiny positive time; a
// negative time is one UpdateIsolationPulse has already used, and flipping its sign lets it keep
// growing.
void BaseMonster::KeepIsolationHighlight() {
    if (m_isolateHighlightTime == 0.0f) {
        m_isolateHighlightTime = kCorpsePulseStart;
        if (m_modelInstance != nullptr) m_modelInstance->SetEffectFlags(kCorpseIsolationBit, kCorpseIsolationBits);
    } else if (m_isolateHighlightTime < 0.0f) {
        m_isolateHighlightTime = -m_isolateHighlightTime;
    }
}

// The sign of the time tells whether the highlight was renewed. A positive time grows and is
// stored negated: 0.5 with a delta of 0.05 becomes -0.7, shown as -0.175. If nobody flips it back,
// the next update climbs to -0.5, and on reaching zero the effect is switched off. The cap at -1
// limits that fade to a quarter of a second.
void BaseMonster::UpdateIsolationPulse() {
    const float before = m_isolateHighlightTime;
    float value = before + kCorpsePulseRate * GetGameTimer().GetDelta();
    if ((before < 0.0f) == (value < 0.0f)) {
        if (value > 0.0f) value = -value;
        value = std::fmax(value, -1.0f);
        m_isolateHighlightTime = value;
        if (m_modelInstance != nullptr) m_modelInstance->SetHighlightValue(value * 0.25f);
        return;
    }
    if (m_modelInstance != nullptr) {
        m_modelInstance->SetEffectFlags(0u, kCorpseIsolationBits);
        m_modelInstance->SetHighlightValue(0.0f);
    }
    m_isolateHighlightTime = 0.0f;
}

int32_t BaseMonster::StateSwarmIsolateStart(int32_t& stage) {
    if (stage == 0) {
        m_goal.Init(kGoalNone);
        SetActivity(kCorpseActivitySwarmIsolate, false, true, false);
        // Set before the activity has finished, so a second isolate input arriving meanwhile is
        // ignored.
        m_perceptionFlags = uint8_t(m_perceptionFlags | kPerceptSwarmIsolated);
        if (Squad* squad = GetSquad()) {
            Squad::RemoveMember(squad, this, false);
            m_squad = EntityId();
        }
        m_swarmIsolateTimer = m_swarmIsolateFullTime;
        return StateContinueAt(1);
    }
    if (stage != 1) return kStateResultFailed;
    if (!IsActivityFinished()) return kStateResultWait;
    // The group changes only after the activity ends, just before combat starts.
    SetRelationshipGroup(kCorpseIsolatedGroup);
    return GoToState(kStateCombat);
}

// --- STATE_DISSOLVE -------------------------------------------------------------------------

int32_t BaseMonster::StateDissolve(int32_t& stage) {
    // Without a ragdoll there is nothing to fade, so the entity is removed at once, whatever the
    // stage.
    if (!HasRagdoll()) {
        Remove();
        return kStateResultQueued;
    }
    const float now = CorpseNow();
    switch (stage) {
    case 0: {
        const AIManager* manager = GetAIManager();
        // Forced dissolving skips stage 1, and with it the visibility check: the corpse goes after
        // one second even in view. m_notNeedDissolve exempts it.
        if (!m_notNeedDissolve && manager != nullptr && manager->m_forcedDissolving) {
            m_hearingFlags = uint8_t(m_hearingFlags & ~kHearingDissolveMark);
            BaseEntity::m_flags = uint8_t(BaseEntity::m_flags & ~kCorpseHarvestable);
            m_stateTimer = now + kCorpseForcedDissolveDelay;
            return StateContinueAt(2);
        }
        m_stateTimer = now + GetDefFloat("dissolve_time", kCorpseDefaultDissolveTime);
        return StateContinueAt(1);
    }
    case 1:
        // A marked corpse that is no longer harvestable dissolves at once. This is tested before
        // m_notNeedDissolve and visibility, so neither holds it back.
        if ((m_hearingFlags & kHearingDissolveMark) != 0 && (BaseEntity::m_flags & kCorpseHarvestable) == 0) {
            PlaySound(kCorpseSoundKey, "alien_dissolve", kCorpseSoundMode, 1.0f);
            return StateContinueAt(4);
        }
        if (m_notNeedDissolve) return kStateResultWait;
        if (IsVisible(kSeenViewMask)) {
            // Nobody sees a corpse vanish: the deadline moves on while drawn.
            m_stateTimer = now + GetDefFloat("dissolve_time", kCorpseDefaultDissolveTime);
            return kStateResultWait;
        }
        return now >= m_stateTimer ? StateContinueAt(4) : kStateResultWait;
    case 2:
        return now >= m_stateTimer ? StateContinueAt(4) : kStateResultWait;
    case 4:
        if (m_modelInstance != nullptr) {
            m_modelInstance->SetPin(kCorpseDissolvePin, 1);
            m_modelInstance->SetControllerValue(kCorpseDissolveController, -0.1f);
        }
        // Harvesting is closed off before the fade, since the entity is removed when it ends.
        BaseEntity::m_flags = uint8_t(BaseEntity::m_flags & ~kCorpseHarvestable);
        m_stateTimer = now + kCorpseFadeSeconds;
        return StateContinueAt(5);
    case 5:
        if (now >= m_stateTimer) {
            Remove();
            return kStateResultQueued;
        }
        // The controller rises from about 0 to 1 as the time runs out: with 0.25 seconds left it
        // is 0.75.
        if (m_modelInstance != nullptr)
            m_modelInstance->SetControllerValue(kCorpseDissolveController,
                                                1.0f - std::fmax(m_stateTimer - now, 0.0f));
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

} // namespace kyv::game
