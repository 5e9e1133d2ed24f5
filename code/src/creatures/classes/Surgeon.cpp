// The Surgeon: the class record, the data description, construction, spawn,
// precache and post-load, frame commands, the claws' update, the attack
// readiness, the birth of Parasites, the state choice and its three states
// (the birth, the strike and the flight). Every state handler gets its stage
// and answers 1 (failed), 4 (wait), 0, 2 or 3 (finished) or 5 + k (continue
// at stage k on the next update); a handler that moves on within the same
// update sets the stage itself.
#include "creatures/classes/Surgeon.h"

#include <cmath>
#include <cstring>

#include "core/Cvar.h"
#include "core/FixedString.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/classes/Parasite.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "creatures/monsters/Squad.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "entities/SimpleGib.h"
#include "render/ModelManager.h"
#include "render/Sequence.h"
#include "script/ScriptDict.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

#define SURGEON_LOG_ERROR(...) ::kyv::LogPrint("Pelnor/Surgeon", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

// Activities the class asks for by id.
constexpr int32_t kSurgeonActIdle = 1;
constexpr int32_t kSurgeonActSpecAttack = 16;
constexpr int32_t kSurgeonActStandAttack = 26;

// Frame commands.
constexpr int32_t kSurgeonFrameClawStart = 31;
constexpr int32_t kSurgeonFrameClawStop = 32;

constexpr float kSurgeonClawLife = 1.0f;
constexpr uint32_t kSurgeonClawDamage = kDmgClub | kDmgCastTargetAway;

// The claws' default boxes.
constexpr Vec3 kSurgeonBox1Min{-0.8f, -0.1f, -0.2f};
constexpr Vec3 kSurgeonBox1Max{0.7f, 0.1f, 0.2f};
constexpr Vec3 kSurgeonBox2Min{-0.7f, -0.1f, -0.2f};
constexpr Vec3 kSurgeonBox2Max{0.8f, 0.1f, 0.2f};

// The birth: how long the Surgeon turns toward its enemy first.
constexpr float kSurgeonBirthWindUp = 0.5f;
// The strike turns toward the enemy during this much of the blow (seconds).
constexpr float kSurgeonStrikeTurn = 0.5f;
// After a strike, and for a flight: 3 s and up to 2 more.
constexpr float kSurgeonPauseBase = 3.0f;
constexpr float kSurgeonPauseSpread = 2.0f;
// The flight ends in combat once the enemy lies this close to the heading.
constexpr float kSurgeonFacedYaw = 5.0f;
constexpr float kSurgeonFacingWeight = 1.0f;
constexpr float kSurgeonFacingSeconds = 1.0f;

// Registered with the other cvars at start-up, so that it can be set before
// any Surgeon exists.
Cvar g_surgeonRotAndAttack("test_surgeonRotAndAttack", "1",
                           "Surgeons strike at any angle and turn toward the enemy during the blow",
                           CVAR_NOSAVE);

float SurgeonNow() {
    return GetGameTimer().GetGameTime();
}

// 3 s and up to 2 more, drawn at random.
float SurgeonPause() {
    return kSurgeonPauseBase + kSurgeonPauseSpread * float(Rand()) / float(kRandMax);
}

bool SurgeonPlays(const Surgeon& surgeon) {
    return surgeon.GetCurrentSequence() != nullptr && !surgeon.IsActivityFinished();
}

// The second claw's frame commands carry the text "2".
bool SurgeonSecondClaw(const SequenceFrameCommand& command) {
    return command.params != nullptr && std::strcmp(command.params, "2") == 0;
}

// A vector of the spawn parameters; an absent key, or one with a component
// that is not finite, keeps the fallback.
Vec3 SurgeonReadVector(const ScriptDict& def, const char* key, const Vec3& fallback) {
    Vec3 value = fallback;
    if (!def.GetVec3(key, value)) return fallback;
    if (!std::isfinite(value.x) || !std::isfinite(value.y) || !std::isfinite(value.z)) return fallback;
    return value;
}

// A bone name of the definition as an index; absent: the default name.
int32_t SurgeonBoneOf(const Surgeon& surgeon, const ScriptDict& def, const char* key, const char* fallback) {
    const char* name = def.GetStringDef(key, fallback);
    if (name == nullptr || name[0] == '\0' || surgeon.GetModel() == nullptr) return -1;
    return surgeon.FindBone(name);
}

using SurgeonDesc = DataDescFor<Surgeon>;
constexpr DataDescEntry kSurgeonEntries[] = {
    SurgeonDesc::State<&Surgeon::StateBorn>("StateBorn", "STATE_BORN", kStateBorn),
    SurgeonDesc::State<&Surgeon::StateAttack>("StateAttack", "STATE_MELEE_ATTACK", kStateMeleeAttack),
    SurgeonDesc::State<&Surgeon::StateFlee>("StateFlee", "STATE_FLEE", kStateFlee),

    SurgeonDesc::Field(&Surgeon::m_leftBornBone, "m_leftBornBone", kDescSaved),
    SurgeonDesc::Field(&Surgeon::m_rightBornBone, "m_rightBornBone", kDescSaved),
    SurgeonDesc::Custom<&Surgeon::m_parasiteBornTimer>("m_parasiteBornTimer", kDescSaved,
                                                       &g_gameTimeSerializer),
    SurgeonDesc::Custom<&Surgeon::m_melee1>("m_melee1", kDescSaved, &g_meleeHitQuerySerializer),
    SurgeonDesc::Custom<&Surgeon::m_melee2>("m_melee2", kDescSaved, &g_meleeHitQuerySerializer),
    SurgeonDesc::Field(&Surgeon::m_meleeBone1, "m_meleeBone1", kDescSaved),
    SurgeonDesc::Field(&Surgeon::m_meleeBone2, "m_meleeBone2", kDescSaved),
    SurgeonDesc::Custom<&Surgeon::m_meleeAttackTimeout>("m_meleeAttackTimeout", kDescSaved,
                                                        &g_gameTimeSerializer),
};

kyvUnk* CreateSurgeon() {
    return new Surgeon();
}

} // namespace

const DataDescHeader g_surgeonDataDesc = MakeDataDesc(kSurgeonEntries, "Surgeon", &g_baseMonsterDataDesc);

// --- Class ---------------------------------------------------------------------------

ClassInfo& Surgeon::ClassRecord() {
    static ClassInfo& record = *FindGameClass("Surgeon");
    return record;
}

Surgeon* Surgeon::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Surgeon*>(object) : nullptr;
}

Cvar& Surgeon::RotAndAttackCvar() {
    return g_surgeonRotAndAttack;
}

Surgeon::Surgeon() {
    SetClass(&ClassRecord());
    m_hullType = kHullType;
    m_clipMask = kClipMask;
    m_glowFadeoutOnDeath = true;
    m_melee1.Reset();
    m_melee1.SetOwner(m_id);
    m_melee2.Reset();
    m_melee2.SetOwner(m_id);
}

Surgeon::~Surgeon() = default;

const DataDescHeader* Surgeon::GetDataDesc() const {
    return &g_surgeonDataDesc;
}

void Surgeon::Spawn(const ScriptDict& def) {
    BaseMonster::Spawn(def);
    m_leftBornBone = SurgeonBoneOf(*this, def, "parasit_born_bone", "LParasitBorn");
    m_rightBornBone = SurgeonBoneOf(*this, def, "parasit_born_bone2", "RParasitBorn");
    m_meleeBone1 = SurgeonBoneOf(*this, def, "melee_bone1", "LF22");
    m_meleeBone2 = SurgeonBoneOf(*this, def, "melee_bone2", "RF22");
    m_melee1.SetBox(SurgeonReadVector(def, "melee_box1_min", kSurgeonBox1Min),
                    SurgeonReadVector(def, "melee_box1_max", kSurgeonBox1Max));
    m_melee2.SetBox(SurgeonReadVector(def, "melee_box2_min", kSurgeonBox2Min),
                    SurgeonReadVector(def, "melee_box2_max", kSurgeonBox2Max));
    const float damage = ReadKeyFloat(def, "damage", kDefaultDamage);
    m_melee1.SetDamage(damage);
    m_melee2.SetDamage(damage);
    // The id is given after construction: the claws swing for the Surgeon.
    m_melee1.SetOwner(m_id);
    m_melee2.SetOwner(m_id);
}

void Surgeon::Precache() {
    BaseMonster::Precache();
    const EntityDefs* defs = GetEntityDefs();
    const EntityDef* parasite = defs != nullptr ? defs->GetAt(defs->FindEntry(kParasiteDef)) : nullptr;
    if (parasite == nullptr) {
        SURGEON_LOG_ERROR("PrecacheDef: Failed to find EntityDef '%s'", kParasiteDef);
        return;
    }
    if (ModelManager* models = ModelManager::Instance()) {
        if (const char* model = parasite->GetText("model")) models->Exists(model);
    }
    PrecacheGibs(parasite);
}

bool Surgeon::PostLoad() {
    const bool loaded = BaseMonster::PostLoad();
    if (loaded && GetSquad() == nullptr) SURGEON_LOG_ERROR("'%s' must be in squad", GetName());
    return loaded;
}

// --- Bones, leaving and stopping ------------------------------------------------------------

int32_t Surgeon::CheckedBone(int32_t bone) const {
    return bone >= 0 && bone < m_boneCount ? bone : -1;
}

int32_t Surgeon::LeaveFor(int32_t state) {
    m_bestSoundLocked = false;
    ReleaseSquadSlot();
    m_stateThread.Clear();
    return m_stateThread.GotoState(state, 0.0f);
}

int32_t Surgeon::LeaveForNextUpdate(int32_t state) {
    LeaveFor(state);
    return kStateResultYield;
}

void Surgeon::StopMoving() {
    MonsterGoal goal;
    goal.Init(kGoalNone);
    MonsterNavigation::SetGoal(goal, this, 0);
}

void Surgeon::TurnToEnemy(float turnTime) {
    const Vec3 to = m_enemyLastKnownPos - GetWorldPosition();
    if (to.x != 0.0f || to.z != 0.0f) TurnToDirection(Vec3{to.x, 0.0f, to.z}, turnTime);
}

// --- Operations of the bases ---------------------------------------------------------------

void Surgeon::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    BaseMonster::HandleFrameCommand(command, seconds);
    if (command.command == kSurgeonFrameClawStart) {
        const bool second = SurgeonSecondClaw(command);
        const int32_t bone = CheckedBone(second ? m_meleeBone2 : m_meleeBone1);
        if (bone != -1) (second ? m_melee2 : m_melee1).Start(kSurgeonClawLife, GetBoneWorldTransform(bone));
    } else if (command.command == kSurgeonFrameClawStop) {
        (SurgeonSecondClaw(command) ? m_melee2 : m_melee1).Stop();
    }
}

int32_t Surgeon::GetCharacterKind() const {
    return kCharacterKind;
}

void Surgeon::PostThink() {
    BaseMonster::PostThink();
    const float dt = GetGameTimer().GetDelta();
    if (const int32_t bone = CheckedBone(m_meleeBone2); bone != -1)
        m_melee2.Update(GetBoneWorldTransform(bone), dt, kSurgeonClawDamage, 1.0f, this);
    if (const int32_t bone = CheckedBone(m_meleeBone1); bone != -1)
        m_melee1.Update(GetBoneWorldTransform(bone), dt, kSurgeonClawDamage, 1.0f, this);
}

void Surgeon::UpdateAttackReady() {
    m_perceptionFlags = uint8_t(m_perceptionFlags & ~kPerceptFree);
    bool ready = m_distToAttack > m_distToEnemy;
    if (g_surgeonRotAndAttack.GetInt() == 0) ready = ready && std::fabs(m_yawToEnemy) < kAttackYaw;
    m_perceptionFlags =
        uint8_t(ready ? m_perceptionFlags | kPerceptCanAttack : m_perceptionFlags & ~kPerceptCanAttack);
}

// --- Birth --------------------------------------------------------------------------------------

Matrix4 Surgeon::GetBirthTransform(int32_t bone) {
    // A model without the bone gives birth where the Surgeon stands, not at
    // the world's origin.
    const int32_t checked = CheckedBone(bone);
    return checked != -1 ? GetBoneWorldTransform(checked) : GetWorldTransform();
}

Parasite* Surgeon::GiveBirth(const Matrix4& transform) {
    EntityContainer* container = GetEntityContainer();
    BaseEntity* spawned = nullptr;
    if (container != nullptr) {
        // The name lives in a buffer the container reuses: kept here first.
        const FixedString<59> name(container->GenerateUniqueName(kParasiteDef));
        spawned = container->SpawnEntityByDefName(name.c_str(), kParasiteDef);
    }
    Parasite* parasite = Parasite::Cast(spawned);
    if (parasite == nullptr) {
        if (spawned != nullptr) spawned->Remove();
        SURGEON_LOG_ERROR("'%s' Can't spawn parasite", GetName());
        return nullptr;
    }
    parasite->SetTransform(transform);
    // A character makes its body at spawn when the world exists and answers
    // false either way: the body itself tells whether it is there.
    parasite->InitPhysics();
    if (parasite->GetCharacterBody() == nullptr) {
        parasite->Remove();
        SURGEON_LOG_ERROR("'%s' Can't create physics for parasite", GetName());
        return nullptr;
    }
    parasite->SetRelationshipGroup(m_relationshipGroup);
    parasite->StartBorn();
    if (Squad* squad = GetSquad()) Squad::AddMember(parasite, squad);
    m_parasiteBornTimer = SurgeonNow() + kBirthPeriod;
    return parasite;
}

// --- State choice ------------------------------------------------------------------------------

int32_t Surgeon::SelectState() {
    if ((m_perceptionFlags & kPerceptEnemyInFatality) != 0 || m_ambush) return kStateCombat;
    if (GetEnemy() == nullptr) {
        if ((m_perceptionFlags & kPerceptHeardKind1) != 0) return kStateFaceBestSound;
        return m_entityMemory.GetCount() != 0 ? kStateCombat : kStateIdle;
    }
    if ((m_perceptionFlags & kPerceptCanAttack) != 0) return kStateMeleeAttack;
    const Squad* squad = GetSquad();
    if (squad != nullptr && SurgeonNow() >= m_parasiteBornTimer && squad->m_memberCount < kBroodLimit)
        return kStateBorn;
    return kStateFlee;
}

// --- States --------------------------------------------------------------------------------------

int32_t Surgeon::StateBorn(int32_t& stage) {
    // The brood joins the squad and its size decides the birth: without a
    // squad nothing is born and combat chooses again on the next update.
    Squad* squad = GetSquad();
    if (squad == nullptr && (stage == 0 || stage == 1)) return LeaveForNextUpdate(kStateCombat);
    switch (stage) {
    case 0:
        StopMoving();
        if (!SurgeonPlays(*this)) SetActivity(kSurgeonActIdle, false, true, false);
        m_stateTimer = SurgeonNow() + kSurgeonBirthWindUp;
        return StateContinueAt(1);
    case 1: {
        const float left = m_stateTimer - SurgeonNow();
        if (left > 0.0f && GetEnemy() != nullptr) {
            if (!SurgeonPlays(*this)) SetActivity(kSurgeonActIdle, false, true, false);
            TurnToEnemy(left);
            return kStateResultWait;
        }
        SetActivity(kSurgeonActSpecAttack, false, true, false);
        if (squad->m_memberCount == kSingleBirthSquad) {
            const bool atLeft = (Rand() & 1) != 0;
            GiveBirth(GetBirthTransform(atLeft ? m_leftBornBone : m_rightBornBone));
        } else {
            GiveBirth(GetBirthTransform(m_leftBornBone));
            GiveBirth(GetBirthTransform(m_rightBornBone));
        }
        return StateContinueAt(3);
    }
    case 3:
        if (SurgeonPlays(*this)) return kStateResultWait;
        return LeaveFor(kStateCombat);
    default:
        return kStateResultFailed;
    }
}

int32_t Surgeon::StateAttack(int32_t& stage) {
    switch (stage) {
    case 0:
        StopMoving();
        SetActivity(kSurgeonActStandAttack, false, true, false);
        return StateContinueAt(1);
    case 1: {
        if (SurgeonPlays(*this)) {
            if (g_surgeonRotAndAttack.GetInt() != 0 && GetEnemy() != nullptr && m_speedFactor != 0.0f) {
                // The time into the blow: the sequence's length at the
                // present speed times the cycle position.
                const float elapsed = m_sequence->duration * GetCycle() / m_speedFactor;
                if (elapsed < kSurgeonStrikeTurn) TurnToEnemy(kSurgeonStrikeTurn - elapsed);
            }
            return kStateResultWait;
        }
        m_meleeAttackTimeout = SurgeonNow() + SurgeonPause();
        return LeaveFor((Rand() & 1) != 0 ? kStateCombat : kStateFlee);
    }
    default:
        return kStateResultFailed;
    }
}

int32_t Surgeon::StateFlee(int32_t& stage) {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr ||
        ((m_perceptionFlags & kPerceptCanAttack) != 0 && SurgeonNow() >= m_meleeAttackTimeout))
        return LeaveFor(kStateCombat);
    switch (stage) {
    case 0:
        m_stateTimer = SurgeonNow() + SurgeonPause();
        stage = 1;
        [[fallthrough]];
    case 1: {
        const Vec3 position = GetWorldPosition();
        const Vec3 away{position.x - m_enemyLastKnownPos.x, 0.0f, position.z - m_enemyLastKnownPos.z};
        if (MonsterNavigation::SetRouteGoal(this, m_distToFlee, away)) return StateContinueAt(2);
        StopMoving();
        return StateContinueAt(3);
    }
    case 2:
        if (SurgeonNow() >= m_stateTimer) return LeaveFor(kStateCombat);
        if ((m_frameFlags & (kNavArrived | kNavFailed)) != 0) {
            m_facingTargets.AddEntity(enemy, kSurgeonFacingWeight, kSurgeonFacingSeconds);
            return StateContinueAt(1);
        }
        return kStateResultWait;
    case 3:
        if (std::fabs(m_yawToEnemy) < kSurgeonFacedYaw) return LeaveFor(kStateCombat);
        EnsureActivity(GetTurnActivity(m_yawToEnemy), true, true);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

// --- Installation ---------------------------------------------------------------------------

bool InstallSurgeonClass() {
    return InstallGameClass("Surgeon", sizeof(Surgeon), &CreateSurgeon, nullptr, nullptr);
}

} // namespace kyv::game
