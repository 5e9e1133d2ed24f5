// The Parasite: the class record, the data description, construction, spawn,
// the birth, frame commands, contact, death and the burst, the attack
// readiness, the route movement, the state choice and its two states.
#include "creatures/classes/Parasite.h"

#include <cmath>

#include "core/Timer.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "render/Sequence.h"
#include "script/ScriptDict.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

using namespace ai;

namespace {

// Activities the class asks for by id.
constexpr int32_t kParasiteActBirth = 26; // STAND_ATTACK: the birth animation of its model
// Looped by MoveAlongRoute only while kMemoryRouteRetry is set, so a search still on its first try
// leaves the current activity alone.
constexpr int32_t kParasiteActAggressiveIdle = 145;

// Frame commands.
constexpr int32_t kParasiteFrameShow = 39;

// The squad slot of a sound's investigation.
constexpr int32_t kParasiteInvestigateSlot = 5;

float ParasiteNow() {
    return GetGameTimer().GetGameTime();
}

// Both tests are needed: with no current sequence there is no end to wait for, and StateBorn then
// goes on at once.
bool ParasitePlays(const Parasite& parasite) {
    return parasite.GetCurrentSequence() != nullptr && !parasite.IsActivityFinished();
}

using ParasiteDesc = DataDescFor<Parasite>;
// The two State rows tie the numbers passed to GotoState to their methods. The fields are saved
// but have no key, because Spawn reads them from the definition with its own defaults.
constexpr DataDescEntry kParasiteEntries[] = {
    ParasiteDesc::State<&Parasite::StateApproaching>("StateApproaching", "STATE_APPROACHING",
                                                     kStateApproaching),
    ParasiteDesc::State<&Parasite::StateBorn>("StateBorn", "STATE_BORN", kStateBorn),

    ParasiteDesc::Field(&Parasite::m_damage, "m_damage", kDescSaved),
    ParasiteDesc::Field(&Parasite::m_paralyzeTime, "m_paralyzeTime", kDescSaved),
    ParasiteDesc::Field(&Parasite::m_genesToInfect, "m_genesToInfect", kDescSaved),
};

kyvUnk* CreateParasite() {
    return new Parasite();
}

} // namespace

const DataDescHeader g_parasiteDataDesc = MakeDataDesc(kParasiteEntries, "Parasite", &g_baseMonsterDataDesc);

// --- Class ---------------------------------------------------------------------------

ClassInfo& Parasite::ClassRecord() {
    // Looked up on the first call and kept for the rest of the run. The result is dereferenced
    // unchecked, so the "Parasite" row must exist before the first Parasite is constructed or
    // cast.
    static ClassInfo& record = *FindGameClass("Parasite");
    return record;
}

Parasite* Parasite::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Parasite*>(object) : nullptr;
}

Parasite::Parasite() {
    SetClass(&ClassRecord());
    m_hullType = kHullType;
}

Parasite::~Parasite() = default;

const DataDescHeader* Parasite::GetDataDesc() const {
    return &g_parasiteDataDesc;
}

void Parasite::Spawn(const ScriptDict& def) {
    // The keys come first: BaseMonster's spawn runs OnSpawned with them set.
    m_damage = ReadKeyFloat(def, "damage", kDefaultDamage);
    m_paralyzeTime = ReadKeyFloat(def, "paralyze_time", kDefaultParalyzeTime);
    // The local keeps GetInt's output apart from the member, which is written only when the read
    // succeeds.
    int32_t genes = kDefaultGenesToInfect;
    if (def.GetInt("infect_genes", genes)) m_genesToInfect = genes;
    BaseMonster::Spawn(def);
}

// --- Leaving and stopping ------------------------------------------------------------------

int32_t Parasite::LeaveFor(int32_t state) {
    // Giving the squad slot back lets another member investigate a sound. Clear comes before
    // GotoState, as the other order would wipe the new request too. States return this answer
    // directly to the thread.
    m_bestSoundLocked = false;
    ReleaseSquadSlot();
    m_stateThread.Clear();
    return m_stateThread.GotoState(state, 0.0f);
}

// Replaces whatever goal navigation still has, so that a newborn plays its birth animation on the
// spot.
void Parasite::StopMoving() {
    MonsterGoal goal;
    goal.Init(kGoalNone);
    MonsterNavigation::SetGoal(goal, this, 0);
}

// --- Birth, contact, burst -------------------------------------------------------------

void Parasite::StartBorn() {
    LeaveFor(kStateBorn);
    SetHidden(true);
}

void Parasite::Touch(BaseEntity* entity) {
    // A Parasite that has burst meets nothing more, even later in the same
    // movement step.
    if (entity == nullptr || IsRemoved() || IsAlly(this, entity)) return;
    // The Parasite is passed for both entity arguments. The damage is dealt before the burst,
    // because the burst removes the Parasite that the record names. Burst(false) follows since
    // Killed has not run here and OnDeath is still due.
    DamageInfo damage;
    damage.Init(this, this, m_damage, kDmgGeneric);
    entity->TakeDamage(damage);
    Burst(false);
}

void Parasite::Burst(bool fromDeath) {
    // Makes a second burst do nothing, so gibs, OnDeath and the stimulus happen once even if the
    // contact's damage has already led to the Parasite's removal. Remove comes last, after the
    // position has been read for the stimulus.
    if (IsRemoved()) return;
    DamageInfo none;
    none.Clear();
    Gib(none);
    // A death through Killed has run OnDeath already.
    if (!fromDeath) OnDeath(this);
    AiStimuli::Add(this, GetWorldPosition(), kBurstStimulusRadius, kBurstStimulusCategory,
                   kBurstStimulusSeconds, kBurstStimulusKind, ParasiteNow());
    Remove();
}

// --- Operations of the bases ---------------------------------------------------------------

void Parasite::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    // BaseMonster handles the command first, whatever its number; 39 is an addition and not a
    // replacement.
    BaseMonster::HandleFrameCommand(command, seconds);
    if (command.command == kParasiteFrameShow) SetHidden(false);
}

int32_t Parasite::GetCharacterKind() const {
    return kCharacterKind;
}

void Parasite::OnPushEntity(BaseEntity* entity, const Vec3& displacement) {
    (void)displacement;
    // Contact counts the same whichever side moved, so this and OnPushedBy both end in Touch. If
    // both arrive for one meeting, the second finds the Parasite removed and does nothing.
    Touch(entity);
}

void Parasite::OnPushedBy(BaseCharacter* character) {
    Touch(character);
}

void Parasite::Die(const DamageInfo& damage) {
    (void)damage;
    Burst(true);
}

void Parasite::UpdateAttackReady() {
    // BaseMonster's version is not called. Only these two bits are dropped; the rest of the
    // perception flags stay for SelectState.
    m_perceptionFlags = uint8_t(m_perceptionFlags & ~(kPerceptCanAttack | kPerceptFree));
}

void Parasite::MoveAlongRoute() {
    if ((m_frameFlags & kNavRouteNeeded) != 0) {
        if ((m_memory & kMemoryRouteRetry) != 0) EnsureActivity(kParasiteActAggressiveIdle, true, true);
        return;
    }
    // Keeps the index below inside the route's array: a count of 0 would read element -1.
    if (m_route.m_count <= 0 || m_route.m_count > kNavPathPoints) return;
    // The route is stored with its next point last: with 3 points left that is element 2.
    const Vec3 next = m_route.m_points[m_route.m_count - 1].position;
    if (MonsterNavigation::IsFacingNextPoint(this)) {
        EnsureActivity(m_goal.activity, true, true);
        const Vec3 toward = next - GetWorldPosition();
        // A point straight above or below gives x = 0 and z = 0, which is no horizontal direction;
        // the heading then stays as it is.
        if (toward.x != 0.0f || toward.z != 0.0f)
            MonsterNavigation::FaceMoveDirection(Vec3::MakeHorizontalDir(toward.x, toward.z), this);
        return;
    }
    // Not facing the point yet: a turn on the spot, no step forward.
    EnsureActivity(GetTurnActivity(GetYawTo(next)), true, true);
}

// --- State choice --------------------------------------------------------------------------

int32_t Parasite::SelectState() {
    // The tests run in order of weight: fatality or ambush, then a known enemy, then a sound, then
    // remembered entities. An enemy whose last known place StateApproaching stored as unreachable
    // gives combat here, which keeps the chase from starting again at once.
    if ((m_perceptionFlags & kPerceptEnemyInFatality) != 0 || m_ambush) return kStateCombat;
    if (BaseEntity* enemy = GetEnemy()) {
        // An enemy heard near its last known place could not be reached.
        return m_soundMemory.IsNear(enemy, m_enemyLastKnownPos) ? kStateCombat : kStateApproaching;
    }
    if ((m_perceptionFlags & kPerceptHeardKind1) == 0)
        return m_entityMemory.GetCount() != 0 ? kStateCombat : kStateIdle;
    // The slot is asked for only after the distance test passes, so a farther member never
    // occupies it. LeaveFor gives it back. A Parasite that fails either test just turns to the
    // sound.
    if (IsNearestSquadMember(m_bestStimulus.GetPosition(), true) &&
        TakeSquadSlot(kParasiteInvestigateSlot, kParasiteInvestigateSlot))
        return kStateInvestigateSound;
    return kStateFaceBestSound;
}

// --- States --------------------------------------------------------------------------------------

int32_t Parasite::StateBorn(int32_t& stage) {
    // Stage 0 starts the animation and stage 1 waits for its end. Frame command 39 may show the
    // Parasite earlier; the SetHidden(false) in stage 1 makes sure it does not stay hidden when
    // the animation is missing or has no such command.
    switch (stage) {
    case 0:
        StopMoving();
        SetActivity(kParasiteActBirth, false, true, false);
        return StateContinueAt(1);
    case 1:
        if (ParasitePlays(*this)) return kStateResultWait;
        SetHidden(false);
        return LeaveFor(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

int32_t Parasite::StateApproaching(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    // Checked before the stage on each call, since the goal was set for the enemy of that moment
    // and must not be followed once the enemy is gone or replaced.
    if (enemy == nullptr || (m_frameFlags & kFrameEnemyChanged) != 0) return LeaveFor(kStateCombat);
    switch (stage) {
    case 0: {
        MonsterGoal goal;
        goal.Init(kGoalEnemy);
        goal.arriveDistance = kApproachArrival;
        MonsterNavigation::SetGoal(goal, this, 0);
        return StateContinueAt(1);
    }
    case 1:
        if ((m_frameFlags & kNavArrived) == 0) {
            if ((m_frameFlags & kNavFailed) == 0) return kStateResultWait;
            // Unreachable: the state choice waits in combat while this lasts.
            m_soundMemory.Add(m_enemyLastKnownPos, enemy);
            return LeaveFor(kStateCombat);
        }
        // Arriving without seeing the enemy means that its known place is out of date, so it is
        // marked lost before combat is chosen.
        if ((m_perceptionFlags & kPerceptEnemySeen) == 0) m_entityMemory.SetLost(enemy);
        return LeaveFor(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

// --- Installation ---------------------------------------------------------------------------

bool InstallParasiteClass() {
    // The name must be the one ClassRecord looks up, and the size must belong to the same class
    // that CreateParasite makes.
    return InstallGameClass("Parasite", sizeof(Parasite), &CreateParasite, nullptr, nullptr);
}

} // namespace kyv::game
