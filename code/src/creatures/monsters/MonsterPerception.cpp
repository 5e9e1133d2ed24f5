// BaseMonster's senses: sight of the player, of other creatures and of the
// scripted enemy; hearing of the level's stimuli; the choice and upkeep of
// the enemy with the facts the states read; and the state the creature
// should be in. Sight and hearing run on full-think frames only; the memory
// upkeep and the enemy update run on every think.
#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/player/PlayerCharacter.h"
#include "physics/PhysicsTraces.h"
#include "world/ai/AIManager.h"
#include "world/ai/NavHulls.h"
#include "world/entity/RelationshipTable.h"
#include "world/entity/StateNames.h"
#include "world/game/OnFootPlayer.h"

namespace kyv::game {

using namespace ai;

namespace {

// The player and the other creatures have separate timers, so each look keeps its own pace. Looks
// run on full thinks only, so the real gap is often somewhat longer.
constexpr float kSensesPlayerLookPeriod = 0.2f;
constexpr float kSensesNpcLookPeriod = 0.3f;
// How long a line-of-sight answer between characters stands.
constexpr float kSensesSightCacheAge = 0.5f;
// Candidates seen within this many seconds of each other rank by distance.
constexpr float kSensesRecentWindow = 0.6f;
// An enemy unseen this long whose last known place was reached is given up.
constexpr float kSensesGiveUpUnseen = 3.0f;
// Compared with m_distToEnemy, which already has the enemy's half size taken off.
constexpr float kSensesGiveUpDistance = 1.0f;
// Stimulus kind bits (AiStimulus::category).
constexpr int32_t kSensesSound = 1;
constexpr int32_t kSensesCombat = 2;
constexpr int32_t kSensesDanger = 4;
// A stimulus type heard only by characters of kind 4.
constexpr int32_t kSensesType5 = 5;
constexpr int32_t kSensesKind5Listener = 4;
// The squad slot an investigation takes.
constexpr int32_t kSensesInvestigateSlot = 5;
// Every body that can stand in the way, character bodies excepted.
constexpr uint32_t kSensesTraceKinds = kTraceAllKinds;
constexpr uint32_t kSensesTraceMask = kTraceAllMask;
// These bits describe the current enemy and are cleared together when it changes or goes; bits 6
// and 7 must survive that.
constexpr uint8_t kSensesEnemyBits = 0x3F; // perception bits 0..5

float SensesNow() {
    return GetGameTimer().GetGameTime();
}

// The current on-foot player and the turret it uses (none while it uses
// none).
BaseEntity* SensesOnFootPlayer() {
    return ai::GetOnFootPlayerEntity();
}
BaseEntity* SensesPlayerTurret() {
    const PlayerCharacter* player = PlayerCharacter::Cast(SensesOnFootPlayer());
    return player != nullptr ? player->GetTurret() : nullptr;
}
bool SensesIsPlayerSide(const BaseEntity* entity) {
    // The null check is needed because the turret is null while none is used, and a null entity
    // would otherwise match it.
    return entity != nullptr && (entity == SensesOnFootPlayer() || entity == SensesPlayerTurret());
}

// One sight test: within the feel distance in any direction, or within the
// aware distance inside the view cone; then the line of sight.
bool SensesSees(BaseMonster& self, BaseEntity* target, float scale) {
    const Vec3 at = target->GetCenterPos();
    const float distance = (target->GetWorldPosition() - self.GetWorldPosition()).Length();
    // With a feel distance of 3, an aware distance of 20 and a scale of 0.5, a target is noticed
    // within 1.5 in any direction and within 10 inside the cone. CanSee comes last because it may
    // cost a ray.
    const bool inRange = distance < self.m_distToFeel * scale ||
                         (distance < self.m_distToAware * scale && self.IsInViewCone(at));
    return inRange && self.CanSee(target);
}

float SensesVisibilityScale(BaseEntity* entity) {
    // The player side and things that are not characters count at full distance; other characters
    // bring their own factor.
    if (SensesIsPlayerSide(entity)) return 1.0f;
    const BaseCharacter* character = BaseCharacter::Cast(entity);
    return character != nullptr ? character->GetVisibilityScale() : 1.0f;
}

// Which looks ran this frame.
struct SensesLooks {
    // A flag says that the look ran, not that it found something. All stay false on light thinks,
    // and SensesEnemyFacts then keeps its earlier seen and aware answers unless the enemy has just
    // changed.
    bool player = false;
    bool creatures = false;
    bool scripted = false;
};

void SensesLookAround(BaseMonster& self, float now, SensesLooks& looks) {
    BaseEntity* player = SensesOnFootPlayer();
    if (player != nullptr && now - self.m_timeLastLookPlayer > kSensesPlayerLookPeriod) {
        self.m_timeLastLookPlayer = now;
        looks.player = true;
        bool seen = false;
        // The turret is tested as well as the player, and seeing either one counts as seeing the
        // player.
        for (BaseEntity* target : {player, SensesPlayerTurret()}) {
            if (target == nullptr || !self.IsHostileTarget(target) || !SensesSees(self, target, 1.0f))
                continue;
            self.SeeEntity(target, target->GetWorldPosition(), &self, true, true);
            seen = true;
        }
        if (seen) {
            // The bit must be tested before it is set below: the output fires on the first
            // sighting and stays quiet for as long as the bit is kept.
            if ((self.m_memory & BaseMonster::kMemorySawPlayer) == 0)
                BaseEntity::FireOutput(self.m_firstTimeSeePlayerEvent, player, &self);
            self.m_memory |= BaseMonster::kMemorySawPlayer;
            self.m_ambush = false;
        }
    }

    if (now - self.m_timeLastLookNpc > kSensesNpcLookPeriod) {
        self.m_timeLastLookNpc = now;
        looks.creatures = true;
        if (AIManager* manager = GetAIManager()) {
            for (int32_t i = 0; i < manager->GetMonsterCount(); ++i) {
                AiCreature* listed = manager->GetMonster(i);
                BaseMonster* other =
                    listed != nullptr ? BaseMonster::Cast(&listed->GetCreatureEntity()) : nullptr;
                if (other == nullptr || other == &self || other->IsHiddenFromCreatures()) continue;
                // The other creature's own visibility factor scales both ranges, so the same
                // watcher notices some creatures earlier than others.
                if (!self.IsHostileTarget(other) || !SensesSees(self, other, other->GetVisibilityScale()))
                    continue;
                self.SeeEntity(other, other->GetWorldPosition(), &self, true, true);
                self.m_ambush = false;
            }
        }
    }

    BaseEntity* scripted = EntityId::Get(self.m_scriptedEnemy);
    // A scripted enemy that is a BaseMonster is left to the loop above. Any other is looked at on
    // every full think, without a period and without the hostility test.
    if (scripted != nullptr && BaseMonster::Cast(scripted) == nullptr) {
        looks.scripted = true;
        if (SensesSees(self, scripted, 1.0f)) {
            self.SeeEntity(scripted, scripted->GetWorldPosition(), &self, true, true);
            self.m_ambush = false;
        }
    }
}

void SensesHear(BaseMonster& self, float now) {
    // The heard bits describe one pass only, so they are cleared before any early return; on light
    // thinks this function is not called and they keep their last values.
    self.m_perceptionFlags = uint8_t(self.m_perceptionFlags & ~BaseMonster::kPerceptHeardKind1);
    self.m_hearingFlags =
        uint8_t(self.m_hearingFlags & ~(BaseMonster::kHearingKind4 | BaseMonster::kHearingKind2));
    // While locked, only the same sound from the same source may update the stored copy. If it is
    // gone or no longer audible the old copy stays, and no heard bit is set.
    if (self.m_bestSoundLocked) {
        const AiStimulus* again =
            AiStimuli::FindForSource(self.m_bestStimulus.sourceId, self.m_bestStimulus.kind, now);
        if (again != nullptr && self.IsStimulusAudible(*again)) self.m_bestStimulus = *again;
        return;
    }
    if (NpcIgnoreSoundsCvar().GetInt() != 0) return;
    // No best: no source and no kind (neither kind bits nor slot key).
    self.m_bestStimulus.sourceId = -1;
    self.m_bestStimulus.category = 0;
    self.m_bestStimulus.kind = 0;
    const int32_t mask = self.GetHeardStimulusMask();
    if (mask == 0) return;

    const Vec3 eye = self.GetEyePoint();
    // Starting below -1, the lowest priority GetStimulusPriority returns, lets the first audible
    // stimulus win whatever it is.
    int32_t bestPriority = -2;
    float bestDistance = FLT_MAX;
    int32_t slot = AiStimuli::Head();
    // The step count bounds the walk to the number of slots, so a list that linked back on itself
    // could not hang the think. The next slot is read before the skips below, which rely on it.
    for (int32_t steps = 0; slot != -1 && steps < AiStimuli::kSlots; ++steps) {
        const AiStimulus& stimulus = AiStimuli::Get(slot);
        slot = stimulus.next;
        if (!AiStimuli::IsActive(stimulus, now) || (stimulus.category & mask) == 0) continue;
        if (!self.IsStimulusAudible(stimulus)) continue;
        // The bits are collected from every audible stimulus, while only one is kept as best, so a
        // set bit alone does not tell what the best one is.
        if ((stimulus.category & kSensesSound) != 0)
            self.m_perceptionFlags = uint8_t(self.m_perceptionFlags | BaseMonster::kPerceptHeardKind1);
        if ((stimulus.category & kSensesCombat) != 0)
            self.m_hearingFlags = uint8_t(self.m_hearingFlags | BaseMonster::kHearingKind2);
        if ((stimulus.category & kSensesDanger) != 0) {
            self.m_hearingFlags = uint8_t(self.m_hearingFlags | BaseMonster::kHearingKind4);
            self.m_ambush = false;
        }
        const int32_t priority = self.GetStimulusPriority(stimulus);
        const float distance = (stimulus.GetPosition() - eye).Length();
        // Priority goes before distance: a danger sound at 20 units beats a neutral one at 3, and
        // between two neutral ones the nearer is kept.
        if (priority > bestPriority || (priority == bestPriority && distance < bestDistance)) {
            self.m_bestStimulus = stimulus;
            bestPriority = priority;
            bestDistance = distance;
        }
    }
}

// The enemy the creature should have now (null for none).
BaseEntity* SensesChooseEnemy(BaseMonster& self, float now) {
    BaseEntity* scripted = EntityId::Get(self.m_scriptedEnemy);
    // A live scripted enemy wins outright, whether or not it is remembered, hostile or ever seen.
    if (BaseMonster::IsLiveTarget(scripted)) return scripted;

    const Vec3 position = self.GetWorldPosition();
    BaseEntity* best = nullptr;
    const EntityMemoryEntry* bestEntry = nullptr;
    bool bestHeard = false;
    for (int32_t i = 0; i < self.m_entityMemory.GetCount(); ++i) {
        const EntityMemoryEntry& entry = self.m_entityMemory.GetEntryAt(i);
        BaseEntity* candidate = EntityId::Get(entry.id);
        // Entries for entities that no longer exist, that were given up, or whose notice time is
        // still ahead are passed over; the last lets a creature react with a delay.
        if (candidate == nullptr || entry.lost || entry.noticeTime > now) continue;
        if (!self.IsHostileTarget(candidate) || GetEntityRelationship(candidate, &self) == 0) continue;
        const bool heard = self.m_soundMemory.IsNear(candidate, entry.lastKnownPos);
        bool take = best == nullptr;
        if (!take) {
            if (heard && !bestHeard) continue; // unheard candidates rank first
            if (!heard && bestHeard) {
                take = true;
            } else if (BaseEntity* better = self.ChooseBetterEnemy(best, candidate);
                       better == best || better == candidate) {
                take = better == candidate;
            } else {
                const float later = entry.lastSeenTime - bestEntry->lastSeenTime;
                // A candidate seen at 10.0 beats one seen at 9.2 even if it is farther away.
                // Against one seen at 9.7 the difference is within 0.6, so the nearer last known
                // place decides.
                take =
                    later > kSensesRecentWindow || (std::fabs(later) <= kSensesRecentWindow &&
                                                    (entry.lastKnownPos - position).LengthSquared() <
                                                        (bestEntry->lastKnownPos - position).LengthSquared());
            }
        }
        if (take) {
            best = candidate;
            bestEntry = &entry;
            bestHeard = heard;
        }
    }
    return best;
}

void SensesUpdateEnemy(BaseMonster& self, float now) {
    if ((self.m_flags & BaseMonster::kFlagIgnoreEnemies) != 0) {
        self.DropEnemy();
        self.m_frameFlags = uint8_t(self.m_frameFlags & ~BaseMonster::kFrameEnemyChanged);
        return;
    }
    BaseEntity* current = self.GetEnemy();
    const EntityId oldId = self.m_enemy;
    // The memory bits, not the id, tell whether there was an enemy: an entity that has vanished
    // makes GetEnemy return null, and only these bits still show that something was lost.
    const bool hadEnemy =
        (self.m_memory & (BaseMonster::kMemoryEnemyNotPlayer | BaseMonster::kMemoryEnemyIsPlayer)) != 0;
    const bool oldWasPlayer = (self.m_memory & BaseMonster::kMemoryEnemyIsPlayer) != 0;
    const bool lost = hadEnemy && (current == nullptr || self.m_entityMemory.GetEntry(current) == nullptr);
    const bool flagged = !lost && current != nullptr && self.m_entityMemory.GetSecondFlag(current);
    // Losing the enemy or its second flag forces a choice on any think. A voluntary change waits
    // for a full think and is held back by m_skipChangeEnemy.
    const bool choose = lost || flagged || (!self.IsLightThinkFrame() && !self.m_skipChangeEnemy);
    if (!choose) return;

    BaseEntity* chosen = SensesChooseEnemy(self, now);
    // The same enemy needs no work unless it was lost. In that case the code goes on, so that the
    // memory bits are rewritten or the loss is reported.
    if (chosen == current && !lost) return;
    self.m_memory &= ~(BaseMonster::kMemoryEnemyNotPlayer | BaseMonster::kMemoryEnemyIsPlayer);
    // The second condition covers an enemy that has vanished: current and chosen are both null
    // then, but the old id still has to be removed.
    if (chosen != current || (chosen == nullptr && !oldId.IsNone())) {
        self.m_perceptionFlags = uint8_t(self.m_perceptionFlags & ~kSensesEnemyBits);
        self.ReleaseSquadSlot();
        self.m_enemy = chosen != nullptr ? chosen->m_id : EntityId();
        if (chosen != nullptr) {
            self.m_frameFlags = uint8_t(self.m_frameFlags | BaseMonster::kFrameEnemyChanged);
            // The callback runs once the new id and the changed mark are in place, but before the
            // player and not-player bits are written below.
            self.OnEnemyChanged();
        }
    }
    if (!oldId.IsNone()) self.m_memory &= ~BaseMonster::kMemoryEnemyAware;
    if (chosen != nullptr) {
        // Only the on-foot player itself gets the player bit; its turret counts as another enemy
        // here, unlike in SensesIsPlayerSide.
        self.m_memory |= chosen == SensesOnFootPlayer() ? BaseMonster::kMemoryEnemyIsPlayer
                                                        : BaseMonster::kMemoryEnemyNotPlayer;
        return;
    }
    if (flagged) self.OnEnemyLost();
    // Losing the player fires both outputs, this one first. The memory bits were cleared above, so
    // the next think finds no former enemy and neither output repeats.
    if (oldWasPlayer) BaseEntity::FireOutput(self.m_lostPlayerEvent, current, &self);
    BaseEntity::FireOutput(self.m_lostEnemyEvent, current, &self);
}

void SensesEnemyFacts(BaseMonster& self, const SensesLooks& looks, float now) {
    BaseEntity* enemy = self.GetEnemy();
    if (enemy == nullptr) {
        self.m_perceptionFlags = uint8_t(self.m_perceptionFlags & ~kSensesEnemyBits);
        return;
    }
    const EntityMemoryEntry* entry = self.m_entityMemory.GetEntry(enemy);
    if (entry == nullptr) {
        // A scripted enemy can be chosen without ever having been noticed, so it gets a memory
        // entry here; the facts below are read from that entry.
        self.SeeEntity(enemy, enemy->GetWorldPosition(), nullptr, false, false);
        entry = self.m_entityMemory.GetEntry(enemy);
        // A full memory takes no new entity: the facts stay as they were.
        if (entry == nullptr) return;
    }

    const bool enemyIsPlayer = SensesIsPlayerSide(enemy);
    BaseMonster* enemyCreature = BaseMonster::Cast(enemy);
    const bool lookedAtEnemy =
        enemyIsPlayer ? looks.player : (enemyCreature != nullptr ? looks.creatures : looks.scripted);
    // The seen and aware bits are renewed only when a look covered this kind of enemy or the enemy
    // is new. Otherwise a light think would wrongly turn them off.
    if ((self.m_frameFlags & BaseMonster::kFrameEnemyChanged) != 0 || lookedAtEnemy) {
        const float lookTime = enemyIsPlayer ? self.m_timeLastLookPlayer
                                             : (enemyCreature != nullptr ? self.m_timeLastLookNpc : now);
        // A sighting at or after the latest look's time means that this look found the enemy.
        // Scripted enemies have no timer of their own and are compared with the present time.
        const bool seen = entry->lastSeenTime >= lookTime;
        bool aware = seen;
        if (!aware) {
            const float distance = (enemy->GetWorldPosition() - self.GetWorldPosition()).Length();
            // Awareness drops the view cone: an enemy behind the creature, in range and in clear
            // line, is aware without being seen.
            aware = distance < self.m_distToAware * SensesVisibilityScale(enemy) && self.CanSee(enemy);
        }
        self.m_perceptionFlags = uint8_t(seen ? self.m_perceptionFlags | BaseMonster::kPerceptEnemySeen
                                              : self.m_perceptionFlags & ~BaseMonster::kPerceptEnemySeen);
        self.m_perceptionFlags = uint8_t(aware ? self.m_perceptionFlags | BaseMonster::kPerceptEnemyAware
                                               : self.m_perceptionFlags & ~BaseMonster::kPerceptEnemyAware);
        if (aware)
            self.m_memory |= BaseMonster::kMemoryEnemyAware;
        else
            self.m_memory &= ~BaseMonster::kMemoryEnemyAware;
    }
    self.m_enemyLastKnownPos = entry->lastKnownPos;

    // Characters with a valid hull use the size of that hull, everything else its own local
    // bounds.
    Vec3 half = (enemy->m_localBoundsMax - enemy->m_localBoundsMin) * 0.5f;
    const BaseCharacter* character = BaseCharacter::Cast(enemy);
    if ((enemyIsPlayer || enemyCreature != nullptr) && character != nullptr && character->m_hullType >= 0 &&
        character->m_hullType < kNavHullCount) {
        const BoundingBox& box = kNavHulls[character->m_hullType].bounds;
        half = (box.max - box.min) * 0.5f;
    }
    self.m_perceptionFlags = uint8_t(self.m_perceptionFlags & ~BaseMonster::kPerceptEnemyInFatality);
    if (enemyCreature != nullptr && (enemyCreature->m_flags & BaseMonster::kFlagFatality) != 0)
        self.m_perceptionFlags = uint8_t(self.m_perceptionFlags | BaseMonster::kPerceptEnemyInFatality);

    const Vec3 to = self.m_enemyLastKnownPos - self.GetWorldPosition();
    const float halfLength = half.Length();
    self.m_yawToEnemy = self.GetYawTo(self.m_enemyLastKnownPos);
    // The half diagonal stands in for the enemy's size. A hull of 1 by 2 by 1 has 1.22, so an
    // enemy 5 units away counts as 3.78; overlapping gives 0, never a negative distance.
    self.m_distToEnemy = std::fmax(0.0f, to.Length() - halfLength);
    self.m_distToEnemy2d = std::fmax(0.0f, std::sqrt(to.x * to.x + to.z * to.z) - halfLength);

    const bool faced = (self.m_perceptionFlags & BaseMonster::kPerceptEnemySeen) != 0 &&
                       std::fabs(self.m_yawToEnemy) < self.m_yawToFace;
    self.m_perceptionFlags = uint8_t(faced ? self.m_perceptionFlags | BaseMonster::kPerceptEnemyFaced
                                           : self.m_perceptionFlags & ~BaseMonster::kPerceptEnemyFaced);
    // The creature stands where it last knew the enemy to be and has not seen it for over 3
    // seconds. The entry is marked lost, and SensesChooseEnemy skips it from its next choice on.
    if (now - entry->lastSeenTime > kSensesGiveUpUnseen && self.m_distToEnemy < kSensesGiveUpDistance)
        self.m_entityMemory.SetLost(enemy);
    self.UpdateAttackReady();
}

} // namespace

void BaseMonster::UpdatePerception() {
    const float now = SensesNow();
    m_frameFlags =
        uint8_t(m_standingOnCollision ? m_frameFlags | kFrameStanding : m_frameFlags & ~kFrameStanding);
    SensesLooks looks;
    // The order below is fixed: the senses fill the memory, the enemy is chosen from it, and the
    // facts are then worked out for that choice. Computing the facts earlier would describe the
    // previous enemy.
    if (!IsLightThinkFrame()) {
        SensesLookAround(*this, now, looks);
        SensesHear(*this, now);
    }
    m_entityMemory.Refresh();
    SensesUpdateEnemy(*this, now);
    SensesEnemyFacts(*this, looks, now);
}

int32_t BaseMonster::SelectState() {
    // The first matching state wins, so danger comes before any fight. Both tests are needed: the
    // bit says that some danger was heard, the category that the stored stimulus, the one to take
    // cover from, is that kind.
    if ((m_hearingFlags & kHearingKind4) != 0 && (m_bestStimulus.category & kSensesDanger) != 0)
        return kStateTakeCoverFromBestSound;
    if ((m_perceptionFlags & kPerceptEnemyInFatality) != 0 || m_ambush) return kStateCombat;
    if (BaseEntity* enemy = GetEnemy()) {
        const bool seen = (m_perceptionFlags & kPerceptEnemySeen) != 0;
        if ((m_perceptionFlags & kPerceptCanAttack) != 0) return kStateMeleeAttack;
        // An enemy out of sight is sought only if a remembered sound lies near its last known
        // place. Otherwise the enemy is passed over and the hearing rules below decide.
        if (!seen && m_soundMemory.IsNear(enemy, m_enemyLastKnownPos)) return kStateSeek;
        if (seen) return kStateApproaching;
    }
    if ((m_perceptionFlags & kPerceptHeardKind1) == 0)
        return m_entityMemory.GetCount() > 0 ? kStateCombat : kStateIdle;
    // The slot is asked for only by the nearest squad member, because taking it changes squad
    // state. Everyone else, and a nearest member who finds the slot taken, just turns to the
    // sound.
    if (IsNearestSquadMember(m_bestStimulus.GetPosition(), true) &&
        TakeSquadSlot(kSensesInvestigateSlot, kSensesInvestigateSlot))
        return kStateInvestigateSound;
    return kStateFaceBestSound;
}

Vec3 BaseMonster::GetEyePoint() const {
    return GetEyePosition(const_cast<BaseMonster*>(this)->GetWorldPosition());
}

bool BaseMonster::CanSee(BaseEntity* target) {
    if (target == nullptr) return false;
    AIManager* manager = BaseCharacter::Cast(target) != nullptr ? GetAIManager() : nullptr;
    const float now = SensesNow();
    bool visible = false;
    // Answers about characters are shared through the manager for up to 0.5 s, so a target that
    // has just stepped behind a wall can still count as visible. Other targets are traced on each
    // call.
    if (manager != nullptr &&
        manager->LookupVisibility(target->m_id, m_id, now, kSensesSightCacheAge, visible))
        return visible;
    // Only the world and sight blockers stop the ray (creatures do not).
    const TraceFilterIgnoreUnflagged filter(this);
    TraceResult hit;
    TraceLine(&filter, GetEyePoint(), target->GetCenterPos(), hit, kSensesTraceKinds, kSensesTraceMask);
    // The ray ends inside the target, so hitting the target itself is as good as hitting nothing.
    visible = hit.m_hits == 0 || hit.m_entity == target;
    if (manager != nullptr) manager->StoreVisibility(target->m_id, m_id, visible, now);
    return visible;
}

bool BaseMonster::CanSeePoint(const Vec3& point) {
    const TraceFilterIgnoreUnflagged filter(this);
    TraceResult hit;
    TraceLine(&filter, GetEyePoint(), point, hit, kSensesTraceKinds, kSensesTraceMask);
    // There is no target to excuse here, so any hit blocks the view, and the answer is never
    // cached.
    return hit.m_hits == 0;
}

bool BaseMonster::IsHostileTarget(BaseEntity* entity) const {
    if (entity == this || !IsLiveTarget(entity)) return false;
    // With this bit set, relationships are ignored: every live entity is a target except the
    // player and its turret.
    if ((m_perceptionFlags & kPerceptSwarmIsolated) != 0) return !SensesIsPlayerSide(entity);
    const int32_t relationship = GetEntityRelationship(entity, this);
    // Relationship 2 is hostile at once; 1 becomes hostile only when the entity is already in this
    // creature's memory.
    return relationship == 2 || (relationship == 1 && m_entityMemory.Find(entity) >= 0);
}

bool BaseMonster::IsStimulusAudible(const AiStimulus& stimulus) const {
    // A creature never reacts to its own sounds. Danger is also ignored during a script lock,
    // whoever made it, and at other times when an ally made it.
    if (stimulus.sourceId == m_id.value) return false;
    if (IsScriptLocked()) {
        if ((stimulus.category & kSensesDanger) != 0) return false;
    } else if ((stimulus.category & kSensesDanger) != 0) {
        const BaseEntity* source = EntityId::Get(EntityId(stimulus.sourceId));
        if (source != nullptr && BaseEntity::IsAlly(this, source)) return false;
    }
    if (stimulus.kind == kSensesType5 && GetCharacterKind() != kSensesKind5Listener) return false;
    const float distance = (stimulus.GetPosition() - GetEyePoint()).Length();
    // The sensitivity stretches the sound's radius: a radius of 10 at a sensitivity of 1.5 is
    // heard up to 15 units from the eye point.
    return distance <= stimulus.radius * m_hearingSensitivity;
}

int32_t BaseMonster::GetStimulusPriority(const AiStimulus& stimulus) const {
    if ((stimulus.category & kSensesDanger) != 0) return 1;
    const BaseEntity* source = EntityId::Get(EntityId(stimulus.sourceId));
    // An ally's sound ranks below a stranger's, and a source that no longer exists counts as a
    // stranger.
    return source != nullptr && BaseEntity::IsAlly(this, source) ? -1 : 0;
}

bool BaseMonster::IsLiveTarget(BaseEntity* entity) {
    if (entity == nullptr || (entity->BaseEntity::m_flags & (kEntityDead | kEntityRemoved)) != 0) return false;
    const BaseMonster* creature = BaseMonster::Cast(entity);
    // Besides dead and removed entities, a deactivated creature is no target either; things that
    // are not creatures pass on their flags alone.
    return creature == nullptr || !creature->IsDeactivated();
}

void BaseMonster::DropEnemy() {
    // The enemy bits in m_memory stay set, so once enemies are no longer ignored, the next
    // SensesUpdateEnemy treats this as a lost enemy and chooses afresh.
    m_perceptionFlags = uint8_t(m_perceptionFlags & ~kSensesEnemyBits);
    ReleaseSquadSlot();
    m_enemy = EntityId();
}

} // namespace kyv::game
